// The board index over real HTTP against the fake board: pages one at a time from the bottom, the last
// page, refreshes, failures, hidden and filtered threads, the thread options and opening a thread.
#include "browsing_support.h"
#include "support/stepped_clock.h"
#include "support/header_line.h"
#include "support/log_capture.h"
#include "support/painted_colours.h"
#include "support/painted_lines.h"
#include "support/short_waits.h"
#include "support/window_keys.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewCell.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "common/KVRSharedMethods.h"
#include "media/QZPhotoBrowser.h"
#include "posting/KVRReportViewController.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/label.h"
#include "reading/KVRPostViewController.h"
#include "service/KVR4ChanAPI.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QJsonArray>
#include <QLineEdit>
#include <QJsonObject>
#include <QFontMetricsF>
#include <cmath>

using namespace browsing;

namespace {

QStringList threadNumbersOnPage(int page)
{
    QFile file(lumaret::test::fixturePath(QStringLiteral("board/g/%1.json").arg(page)));
    file.open(QIODevice::ReadOnly);
    QStringList numbers;
    for (const QJsonValue &t : QJsonDocument::fromJson(file.readAll()).object().value("threads").toArray())
        numbers << QString::number(t.toObject().value("posts").toArray().first().toObject().value("no").toInteger());
    return numbers;
}

// A page of `count` threads numbered from `first`, each with a title saying which page it is on.
QByteArray pageJSON(int first, int count, const QString &label = QStringLiteral("Thread"))
{
    QJsonArray threads;
    for (int i = 0; i < count; ++i) {
        QJsonObject op{{"no", first + i}, {"name", "Anonymous"}, {"sub", QStringLiteral("%1 %2").arg(label).arg(first + i)},
                       {"com", "Body"}, {"time", 1399022000 - i}, {"resto", 0}, {"replies", i}, {"images", 1},
                       {"tim", 1399022071123LL}, {"ext", ".png"}, {"filename", "file"}};
        threads.append(QJsonObject{{"posts", QJsonArray{op}}});
    }
    return QJsonDocument(QJsonObject{{"threads", threads}}).toJson(QJsonDocument::Compact);
}

class BoardIndexTest : public BrowsingTest
{
protected:
    KVRThreadViewController *open(const QString &code = QStringLiteral("g"), qint64 pages = 10)
    {
        root = new ui::ViewController;
        show(root);
        index = new KVRThreadViewController(code, pages);
        nav->pushViewController(index, false);
        return index;
    }

    int rows() const { return index->tableView()->numberOfRowsInSection(0); }
    int gets(int page) const { return board.count("GET", QStringLiteral("/g/%1.json").arg(page)); }
    QStringList shownNumbers() const
    {
        QStringList numbers;
        for (const KVRThreadObjectPtr &t : index->threads())
            numbers << t->threadID();
        return numbers;
    }

    // Scrolls to the very end and lets the table come to rest, as a reader stopping at the bottom.
    void scrollToBottom()
    {
        // Rows are measured as they come into view, so the end moves until every row there is measured.
        ui::TableView *table = index->tableView();
        for (int i = 0; i < 5; ++i) {
            table->layoutIfNeeded();
            table->setContentOffset(table->maximumContentOffset());
            table->layoutIfNeeded();
            if (table->contentOffset() == table->maximumContentOffset())
                break;
        }
        lumaret::test::pumpEvents(KVRThreadViewController::kScrollSettleMs + 60);
    }

    bool idle() const { return !index->isLoadingPage(); }

    KVRThreadViewCell *cellAt(int row) const
    {
        index->tableView()->layoutIfNeeded();
        return qobject_cast<KVRThreadViewCell *>(index->tableView()->cellForRowAtIndexPath({0, row}));
    }

    ui::ViewController *root = nullptr;
    QPointer<KVRThreadViewController> index;
};

TEST_F(BoardIndexTest, PagesLoadOneAtATimeFromTheBottomUntilTheLast)
{
    lumaret::test::LogCapture log;
    open();
    // Page 1 holds two threads: too few to fill the window, so page 2 follows by itself.
    ASSERT_EVENTUALLY(gets(2) == 1 && idle() && rows() > 2);
    EXPECT_EQ(gets(1), 1);
    EXPECT_EQ(gets(3), 0);
    // Page 2 repeats a thread of page 1: it is shown once, where it first came.
    const QStringList page1 = threadNumbersOnPage(1);
    QStringList expected = page1;
    for (const QString &n : threadNumbersOnPage(2))
        if (!expected.contains(n))
            expected << n;
    EXPECT_EQ(shownNumbers(), expected);
    EXPECT_TRUE(log.contains("Ignored duplicate thread with ID: 57400001"));

    // Stopping with less than half the footer in view loads nothing.
    ui::TableView *table = index->tableView();
    table->setContentOffset(QPointF(0, table->maximumContentOffset().y() - KVRThreadViewController::kFooterHeight * 0.5 - 10));
    lumaret::test::pumpEvents(KVRThreadViewController::kScrollSettleMs + 60);
    EXPECT_EQ(gets(3), 0);

    for (int page = 3; page <= 10; ++page) {
        SCOPED_TRACE(page);
        scrollToBottom();
        ASSERT_EVENTUALLY(gets(page) == 1 && idle());
        EXPECT_EQ(index->page(), page + 1);
        EXPECT_EQ(gets(page + 1), 0);
    }
    EXPECT_EQ(rows(), 2 + 14 + 8 * 15);
    EXPECT_FALSE(index->loadedAllPagesLabel()->isVisible());

    // Past the last page the footer says so, and nothing more is asked for.
    scrollToBottom();
    scrollToBottom();
    EXPECT_TRUE(index->loadedAllPagesLabel()->isVisible());
    EXPECT_EQ(index->loadedAllPagesLabel()->text(), foundation::tr("LOADED_ALL_PAGES"));
    EXPECT_FALSE(index->spinner()->isVisible());
    EXPECT_EQ(gets(11), 0);
}

TEST_F(BoardIndexTest, ABoardOfOnePageOrNoneShowsPageOneWithoutFooter)
{
    for (qint64 pages : {1, 0}) {
        SCOPED_TRACE(pages);
        board.clearRequests();
        open("g", pages);
        ASSERT_EVENTUALLY(rows() == 2 && idle());
        EXPECT_FALSE(index->spinner());
        EXPECT_FALSE(index->tableView()->tableFooterView());
        scrollToBottom();
        EXPECT_EQ(gets(1), 1);
        EXPECT_EQ(gets(2), 0);
    }
}

// A refresh while a bottom load is on its way: the late page never lands after the new first page.
TEST_F(BoardIndexTest, ARefreshDuringABottomLoadKeepsTheNewListInOrder)
{
    board.setContent("/g/1.json", pageJSON(1000, 15, "First"));
    board.setContent("/g/2.json", pageJSON(2000, 15, "Second"));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    board.setFault("/g/2.json", Fault::delayedBy(800));
    scrollToBottom();
    ASSERT_EVENTUALLY(gets(2) == 1);
    EXPECT_TRUE(index->spinner()->isAnimating());

    board.setContent("/g/1.json", pageJSON(3000, 15, "Fresh"));
    index->tableView()->setContentOffset(QPointF(0, 0));   // a pull starts at the top
    ASSERT_TRUE(index->refreshControl());
    index->refreshControl()->userTriggered();   // F5, a wheel pull past the top, or "Refresh"
    ASSERT_EVENTUALLY(shownNumbers().value(0) == "3000" && idle());
    lumaret::test::pumpEvents(1200);   // the old page 2 answer arrives meanwhile
    EXPECT_EQ(rows(), 15);
    for (const QString &n : shownNumbers())
        EXPECT_TRUE(n.startsWith("30")) << n.toStdString();
    EXPECT_FALSE(index->refreshControl()->isRefreshing());

    // The new load goes on with its own page 2, de-duplicated afresh.
    board.clearFaults();
    scrollToBottom();
    ASSERT_EVENTUALLY(rows() == 30 && idle());
    EXPECT_EQ(shownNumbers().value(15), "2000");
}

TEST_F(BoardIndexTest, AFailedBottomLoadStopsItsSpinnerAndCanBeTriedAgain)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    board.setFault("/g/2.json", Fault::answering(500));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    scrollToBottom();
    ASSERT_EVENTUALLY(gets(2) == 1 + KVR4ChanAPI::kRetries && idle());   // the client's own retries, then the failure
    EXPECT_FALSE(index->spinner()->isAnimating());
    EXPECT_TRUE(index->retryButton()->isVisible());
    EXPECT_EQ(index->page(), 2);
    EXPECT_EQ(rows(), 15);

    board.clearFaults();
    board.clearRequests();
    index->retryButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    EXPECT_EQ(rows(), 30);
    EXPECT_TRUE(index->spinner()->isVisible());
}

// The footer says "Scroll to the bottom to try again": the reader scrolls away and back down, and the page
// that failed is asked for again; staying where the failure left the list asks for nothing.
TEST_F(BoardIndexTest, AFailedBottomLoadIsTriedAgainWhenTheReaderScrollsBackToTheBottom)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    board.setFault("/g/2.json", Fault::answering(500));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    scrollToBottom();
    ASSERT_EVENTUALLY(gets(2) == 1 + KVR4ChanAPI::kRetries && idle());
    ASSERT_TRUE(index->retryButton()->isVisible());
    board.clearFaults();
    board.clearRequests();
    scrollToBottom();
    lumaret::test::pumpEvents(200);
    EXPECT_EQ(gets(2), 0) << "no retry without the reader scrolling";

    ui::TableView *table = index->tableView();
    table->setContentOffset(QPointF(0, table->maximumContentOffset().y() - 200));
    lumaret::test::pumpEvents(KVRThreadViewController::kScrollSettleMs + 60);
    EXPECT_EQ(gets(2), 0);
    scrollToBottom();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    EXPECT_EQ(rows(), 30);
    EXPECT_FALSE(index->retryButton()->isVisible());
}

// A board that takes the request and does not answer: once the first answer is late the empty index says
// it is still trying, with its spinner going, while the page's tries go on; the page a later try gets
// replaces the note, and no failure is ever said.
TEST_F(BoardIndexTest, ABoardThatDoesNotAnswerSaysItIsStillTryingAndALaterAnswerReplacesTheNote)
{
    // The waits run on a clock the test moves on.
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds late(net::HttpClient::shared()->lateAnswerMs());
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    board.setContent("/g/1.json", pageJSON(1000, 15));
    board.setFault("/g/1.json", Fault::delayedBy(600000).limitedTo(2));
    open();
    ASSERT_EVENTUALLY(gets(1) == 1);
    clock.advance(late);
    ASSERT_EVENTUALLY(index->loadingView() && index->loadingView()->message() == foundation::tr("STILL_TRYING"));
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(index->loadingView()->indicatorView()->isAnimating());
    expectNoteShown(index->loadingView(), window, foundation::tr("STILL_TRYING"));

    // Two silent tries run out; the third is answered.
    clock.advance(timeout - late);
    ASSERT_EVENTUALLY(gets(1) == 2);
    clock.advance(timeout);

    QStringList said;
    ASSERT_EVENTUALLY([&] {
        if (rows() == 0 && said.value(said.size() - 1) != index->loadingView()->message())
            said << index->loadingView()->message();
        return rows() == 15 && idle();
    }());
    EXPECT_FALSE(index->loadingView()->isVisible()) << "the rows replaced the note";
    EXPECT_EQ(gets(1), 3);
    EXPECT_EQ(said, QStringList{foundation::tr("STILL_TRYING")}) << "something else was said before the rows came";
}

// A silent board: F5 while the first page waits starts the load anew at once and only the new try's page is
// shown; Back while a page waits ends the load, no try going out after it; a board that never answers
// says so in the index's place.
TEST_F(BoardIndexTest, F5StartsASilentLoadAnewBackEndsItAndABoardThatNeverAnswersSaysSo)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    {
        const lumaret::test::ShortWaits waits(60000, 60000);
        board.setFault("/g/1.json", Fault::delayedBy(600000).limitedTo(1));
        open();
        ASSERT_EVENTUALLY(gets(1) == 1);
        lumaret::test::pressInWindow(window, Qt::Key_F5);
        ASSERT_TRUE(waitUntil([&] { return gets(1) == 2; }, 3000)) << "F5 sent nothing";
        ASSERT_EVENTUALLY(rows() == 15);
        lumaret::test::pumpEvents(200);
        EXPECT_EQ(gets(1), 2);
        EXPECT_EQ(shownNumbers().size(), 15);
    }

    // The tries' waits run on a clock the test moves on: each try is counted as it goes out.
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    board.setFault("/g/1.json", Fault::delayedBy(600000));
    board.clearRequests();
    open();
    ASSERT_EVENTUALLY(gets(1) == 1);
    nav->popViewController(false);
    ASSERT_EVENTUALLY(clock.running() == 0);   // no wait of the load is left to send a try
    clock.advance((1 + KVR4ChanAPI::kRetries) * timeout);
    lumaret::test::pumpEvents(300); // a try sent would reach the board meanwhile
    EXPECT_EQ(gets(1), 1) << "tries went out after Back";

    board.clearRequests();
    open();
    for (int tries = 1; tries <= 1 + KVR4ChanAPI::kRetries; ++tries) {
        SCOPED_TRACE(tries);
        ASSERT_EVENTUALLY(gets(1) == tries);
        clock.advance(timeout);
    }
    const QString said = foundation::tr("NETWORK_NO_ANSWER") + QLatin1Char('\n') + foundation::tr("PULL_TO_RETRY");
    ASSERT_EVENTUALLY(index->loadingView() && index->loadingView()->message() == said);
    EXPECT_EQ(gets(1), 1 + KVR4ChanAPI::kRetries);
    expectNoteShown(index->loadingView(), window, said);
}

TEST_F(BoardIndexTest, AFailedFirstPageShowsTheErrorAndARefreshLoadsIt)
{
    board.setFault("/g/1.json", Fault::answering(404));
    open();
    ASSERT_EVENTUALLY(gets(1) >= 1 && idle());
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(gets(1), 1) << "a 404 is an answer: not asked again";
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(index->page(), 1);
    board.clearFaults();
    ASSERT_TRUE(index->refreshControl());
    index->refreshControl()->userTriggered();
    ASSERT_EVENTUALLY(rows() > 2 && idle());
}

// An empty board index says why it is empty once, inside the screen, in a reader's words, with a button
// that tries again. Only a failed connection or a server fault is asked again.
TEST_F(BoardIndexTest, AFailedFirstPageLeavesItsReasonAndATryAgainButtonOnTheEmptyScreen)
{
    struct Case {
        const char *name;
        Fault fault;
        int sent;
        QString says;
    } cases[] = {
        {"not found", Fault::answering(404), 1, foundation::tr("NETWORK_BOARD_NOT_FOUND")},
        {"server fault", Fault::answering(500), 1 + KVR4ChanAPI::kRetries,
         QStringLiteral("The board's server had a problem (500). Try again later.")},
        {"not JSON", Fault::withBody("<html>busy</html>"), 1, QStringLiteral("The board sent something this app cannot read.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearRequests();
        board.setFault("/g/1.json", c.fault);
        open();
        ASSERT_EVENTUALLY(gets(1) >= 1 && idle());
        lumaret::test::pumpEvents(100);
        EXPECT_EQ(gets(1), c.sent);
        auto *empty = qobject_cast<KVRLoadingDataView *>(index->tableView()->emptyView());
        ASSERT_TRUE(empty);
        ASSERT_TRUE(empty->isVisible());
        ui::Label *message = empty->messageLabel();
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->isVisible());
        EXPECT_EQ(message->text(), c.says + QLatin1Char('\n') + foundation::tr("PULL_TO_RETRY"));
        EXPECT_TRUE(nav->view()->findChildren<KVRProgressHUD *>().isEmpty()) << "said once, in its place";
        const QRect inScreen = QRect(message->mapTo(index->view(), QPoint(0, 0)), message->size());
        EXPECT_TRUE(index->view()->rect().contains(inScreen)) << "the message fits the screen";
        EXPECT_GE(message->height() + 1, message->sizeThatFits(QSizeF(message->width(), 0)).height());
        ASSERT_TRUE(empty->retryButton() && empty->retryButton()->isVisible());
    }
    board.setFault("/g/1.json", Fault::answering(404));
    open();
    ASSERT_EVENTUALLY(gets(1) >= 1 && idle());
    auto *empty = qobject_cast<KVRLoadingDataView *>(index->tableView()->emptyView());
    ASSERT_TRUE(empty);
    ui::Button *retry = empty->retryButton();
    ASSERT_TRUE(retry);
    ASSERT_TRUE(retry->isVisible());

    board.clearFaults();
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    ASSERT_EVENTUALLY(rows() > 2 && idle());
    // A later load shows the loading text again, not the old failure.
    EXPECT_EQ(empty->message(), foundation::tr("LOADING"));
}

TEST_F(BoardIndexTest, HiddenAndFilteredThreadsNeverAppear)
{
    auto &settings = *KVRSettingsManager::sharedManager();
    settings.hideThreadBoard("57311523", "g");
    settings.addFilterForBoard("DESKTOP", "g");        // "Desktop thread", any letter case
    settings.addFilterForBoard("privacy", "tv");       // another board's term changes nothing here
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    const QStringList shown = shownNumbers();
    EXPECT_FALSE(shown.contains("57311523"));
    EXPECT_FALSE(shown.contains("57400001"));
    for (const KVRThreadObjectPtr &t : index->threads())
        EXPECT_FALSE(t->title().contains("desktop", Qt::CaseInsensitive)) << t->title().toStdString();
    // A subject of page 2 matched by the other board's term is still there.
    bool privacy = false;
    for (const KVRThreadObjectPtr &t : index->threads())
        privacy |= t->title().contains("Privacy");
    EXPECT_TRUE(privacy);
}

// Right-click (the long press) on the third row hides exactly that thread, and it stays away.
TEST_F(BoardIndexTest, HidingAThreadFromItsOptionsRemovesExactlyThatThread)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    KVRThreadViewCell *third = cellAt(2);
    ASSERT_TRUE(third);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 30), third->mapToGlobal(QPoint(100, 30)));
    QApplication::sendEvent(third, &click);
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), foundation::tr("THREAD_OPTIONS"));
    // The table moves under the open sheet: the action still belongs to the thread that was pressed.
    board.setContent("/g/1.json", pageJSON(999, 16));
    index->refreshControl()->userTriggered();
    ASSERT_EVENTUALLY(rows() == 16 && idle());
    ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr("HIDE")));
    EXPECT_EQ(rows(), 15);
    EXPECT_FALSE(shownNumbers().contains("1002"));
    EXPECT_TRUE(shownNumbers().contains("1001"));
    EXPECT_TRUE(shownNumbers().contains("1003"));
    EXPECT_EQ(KVRSettingsManager::sharedManager()->hiddenThreadsForBoard("g").value_or(QStringList()),
              QStringList({"1002"}));
    index->refreshControl()->userTriggered();
    ASSERT_EVENTUALLY(!index->refreshControl()->isRefreshing() && idle());
    EXPECT_FALSE(shownNumbers().contains("1002"));
    EXPECT_EQ(rows(), 15);
}

// A press that moves the list is a drag, however slowly it goes and wherever on the row it starts (the
// title, the header line with the name, number and age): it scrolls the rows, opens nothing and offers no
// sheet. Held still, it offers the thread's options. Real mouse events, through the window.
TEST_F(BoardIndexTest, ASlowDragOnARowScrollsAndOffersNoSheet)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const SlowDrag quick{"a quick drag of 50 points", 50, 0, false};
    std::vector<SlowDrag> drags = slowDrags();
    drags.push_back(quick);
    for (const bool onHeader : {false, true})
    for (const SlowDrag &drag : drags) {
        SCOPED_TRACE(drag.name);
        SCOPED_TRACE(onHeader ? "on the header line" : "on the title");
        ui::TableView *table = index->tableView();
        table->setContentOffset(QPointF(0, 100), false);
        KVRThreadViewCell *row = cellAt(4);
        ASSERT_TRUE(row);
        ui::LongPressGestureRecognizer *press = longPressOn(row);
        ASSERT_TRUE(press);
        const qreal offset = table->contentOffset().y();
        QWidget *header = row->nameLabel();
        const QPoint at = onHeader ? header->mapTo(window, QPoint(qMin(40, header->width() / 2), header->height() / 2))
                                   : row->mapTo(window, QPoint(row->width() * 2 / 3, row->height() / 2));
        ASSERT_EQ(window->childAt(at), onHeader ? header : window->childAt(at)) << "the press lands on the header";
        dragSlowly(window, at, drag, press);
        if (drag.offersSheet) {
            ASSERT_TRUE(ui::AlertController::topmost()) << "a press held still offers the thread's options";
            EXPECT_EQ(ui::AlertController::topmost()->title(), foundation::tr("THREAD_OPTIONS"));
            ui::AlertController::topmost()->pressButtonWithTitle(foundation::tr("CANCEL"));
            EXPECT_EQ(table->contentOffset().y(), offset);
        } else {
            EXPECT_FALSE(ui::AlertController::topmost()) << "the drag offered the thread's options";
            EXPECT_NEAR(table->contentOffset().y(), offset + drag.before + drag.after, 2.0) << "the rows followed the pointer";
        }
        EXPECT_EQ(nav->topViewController(), index.data()) << "the press opened the thread";
        ASSERT_EVENTUALLY(!ui::AlertController::topmost());
    }
}

TEST_F(BoardIndexTest, SearchFiltersTitlesAndLoadsNothingFromTheBottom)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    index->searchBar()->setText("thread 100");
    index->searchBarTextDidChange(index->searchBar(), "thread 100");
    EXPECT_EQ(rows(), 10);   // 1000 … 1009
    scrollToBottom();
    EXPECT_EQ(gets(2), 0);
    // A row of the results opens the thread it shows.
    index->tableView()->userSelectRowAtIndexPath({0, 3});
    auto *thread = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->detailItem().value("number").toString(), "1003");
}

// Typed as a reader types: the rows shown always hold the field's text, and with nothing matching the
// field stays on screen (with the keyboard) above a note that says so.
TEST_F(BoardIndexTest, LiveSearchKeepsTheFieldWhenNothingMatchesAndLosesNoKey)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ui::SearchBar *search = index->searchBar();
    QLineEdit *field = search->searchField()->lineEdit();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    auto typeKeys = [](const QString &keys) {
        for (const QChar k : keys) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), k.toLatin1());
            lumaret::test::pumpEvents(1);
        }
    };
    auto shownMatch = [&](const QString &term) {
        for (const KVRThreadObjectPtr &t : index->searchResults())
            if (!t->title().contains(term, Qt::CaseInsensitive))
                return false;
        return true;
    };
    // What the reader sees where the field is: the field itself, not a note laid over it.
    auto fieldShows = [&] {
        lumaret::test::pumpEvents(5);
        const QPoint centre = field->mapTo(window, field->rect().center());
        QWidget *there = window->childAt(centre);
        return there && (there == field || field->isAncestorOf(there) || search->isAncestorOf(there));
    };
    KVRLoadingDataView *note = index->loadingView();

    typeKeys(QStringLiteral("thread 100"));
    EXPECT_EQ(search->text(), QStringLiteral("thread 100"));
    EXPECT_EQ(rows(), 10);
    EXPECT_TRUE(shownMatch(QStringLiteral("thread 100")));
    EXPECT_TRUE(fieldShows());

    typeKeys(QStringLiteral("x"));
    EXPECT_EQ(search->text(), QStringLiteral("thread 100x"));
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(fieldShows()) << "the field went under the empty list's note";
    EXPECT_TRUE(field->hasFocus());
    expectNoteShown(note, window, QStringLiteral("No threads match your search."));
    EXPECT_GE(note->frame().top(), search->mapTo(index->tableView(), QPoint(0, search->height())).y());

    // The reader goes on typing: nothing is lost, and the rows follow the field.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Backspace);
    typeKeys(QStringLiteral("7"));
    EXPECT_EQ(search->text(), QStringLiteral("thread 1007"));
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(shownMatch(QStringLiteral("thread 1007")));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(fieldShows());

    // Emptied, the field shows every thread again, still on screen.
    for (int i = 0; i < 11; ++i)
        QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Backspace);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(rows(), 15);
    EXPECT_TRUE(fieldShows());
}

// Searching shows Cancel beside the field, in the scheme's text colour; Cancel ends the search: the
// field is emptied and left, every thread shows again and Cancel goes.
TEST_F(BoardIndexTest, SearchingShowsACancelThatEndsTheSearch)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() >= 15 && idle());
    const int all = rows();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ui::SearchBar *search = index->searchBar();
    QLineEdit *field = search->searchField()->lineEdit();
    auto shownCancel = [&]() -> ui::Button * {
        for (ui::Button *b : search->findChildren<ui::Button *>())
            if (b->isVisible() && b->titleForState(ui::StateNormal) == QStringLiteral("Cancel"))
                return b;
        return nullptr;
    };
    EXPECT_FALSE(shownCancel());
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("thread 100"));
    lumaret::test::pumpEvents(50);
    ASSERT_EQ(rows(), 10);
    ui::Button *cancel = shownCancel();
    ASSERT_TRUE(cancel) << "the field being typed in shows its Cancel";
    // Whole, beside the field, and painted in the scheme's text colour.
    const QRect area(cancel->mapTo(window, QPoint(0, 0)), cancel->size());
    EXPECT_TRUE(window->rect().contains(area));
    EXPECT_LE(field->mapTo(window, QPoint(field->width(), 0)).x(), area.left());
    const QImage shot = window->snapshot();
    EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, area, KVRColours::labelTextColor(), 40), 0.02);

    QTest::mouseClick(cancel, Qt::LeftButton);
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(search->text(), QString());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(shownCancel());
    EXPECT_EQ(rows(), all);
}

TEST_F(BoardIndexTest, ARowOpensTheThreadWithItsReference)
{
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    index->tableView()->userSelectRowAtIndexPath({0, 1});
    auto *thread = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_TRUE(thread);
    const QVariantMap reference = thread->detailItem();
    EXPECT_EQ(reference.keys(), QStringList({"board", "colourScheme", "htmlTitle", "number", "subtitle", "thumbnailURL"}));
    EXPECT_EQ(reference.value("board").toString(), "g");
    EXPECT_EQ(reference.value("number").toString(), "57400001");
    EXPECT_EQ(reference.value("subtitle").toString(), "Desktop thread");
    EXPECT_EQ(reference.value("htmlTitle").toString(), "Desktop thread");
    EXPECT_EQ(reference.value("colourScheme").toLongLong(), KVRSettingsManager::sharedManager()->currentTheme());
    EXPECT_TRUE(reference.value("thumbnailURL").toString().endsWith("/g/1399022071123s.jpg"));
    // A thread without a picture hands on the null object.
    EXPECT_EQ(KVRThreadViewController::prepareThreadReference("g", *index->threads().first())
                  .value("thumbnailURL").typeId(), QMetaType::Nullptr);
    // The thread view reads it.
    ASSERT_EVENTUALLY(thread->tableView()->numberOfRowsInSection(0) > 0);
}

TEST_F(BoardIndexTest, RowsShowTheThreadSummary)
{
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    KVRThreadViewCell *sticky = cellAt(0);
    ASSERT_TRUE(sticky);
    EXPECT_EQ(sticky->title()->text(), "The /g/ Wiki");
    EXPECT_EQ(sticky->repliesImagesCount()->text(), "1 reply, 0 images.");
    EXPECT_TRUE(sticky->nameLabel()->attributedText().string().contains("57311523"));
    EXPECT_EQ(sticky->flagLeft(), KVRThreadViewCell::kFlagLeftWithoutFlag);
    EXPECT_FALSE(sticky->thumbnailImageView()->userInteractionEnabled());
    KVRThreadViewCell *desktop = cellAt(1);
    EXPECT_EQ(desktop->repliesImagesCount()->text(), "5 replies, 2 images.");
    EXPECT_EQ(desktop->thumbnailImageView()->frame().size(), QSizeF(70, 70));
    EXPECT_GE(desktop->title()->frame().left(), desktop->thumbnailImageView()->frame().right() + 8);
    // A thread whose file was deleted shows the missing picture once its thumbnail fails to load.
    const int deleted = int(shownNumbers().indexOf("57410267"));
    ASSERT_GE(deleted, 0);
    index->tableView()->scrollToRowAtIndexPath({0, deleted}, ui::TableViewScrollPosition::Middle, false);
    KVRThreadViewCell *missing = cellAt(deleted);
    ASSERT_TRUE(missing);
    const QImage thread404 = ui::imageNamed("Thread404.png");
    ASSERT_FALSE(thread404.isNull());
    EXPECT_EVENTUALLY(missing->thumbnailImageView()->imageForState(ui::StateNormal) == thread404);
    index->tableView()->setContentOffset(QPointF(0, 0));

    // Row heights: a one-line title gives its line and 49 points (at least 70), a very long one 200.
    QFont font = QApplication::font();
    font.setPointSizeF(KVRSettingsManager::sharedManager()->fontSize());
    const qreal line = std::ceil(QFontMetricsF(font).boundingRect(QRectF(0, 0, 1000, 1000), Qt::TextWordWrap, "Desktop thread").height());
    EXPECT_EQ(index->tableViewHeightForRowAtIndexPath(index->tableView(), {0, 1}), std::max<qreal>(70, line + 49));
    QJsonObject op{{"no", 5}, {"sub", QString("word ").repeated(400)}, {"time", 1399022000}};
    board.setContent("/g/1.json", QJsonDocument(QJsonObject{{"threads", QJsonArray{QJsonObject{{"posts", QJsonArray{op}}}}}}).toJson());
    index->tableView()->setContentOffset(QPointF(0, 0));
    index->refreshControl()->userTriggered();
    ASSERT_EVENTUALLY(shownNumbers().value(0) == "5" && idle());
    EXPECT_EQ(index->tableViewHeightForRowAtIndexPath(index->tableView(), {0, 0}), 200);
    EXPECT_EQ(cellAt(0)->frame().height(), 200);
}

// A header too long for its line (icons, a capcode) wraps: the number and age stay in view above the title,
// and the row grows by what the header needs.
TEST_F(BoardIndexTest, ALongHeaderWrapsAboveTheTitleAndTheRowMakesRoomForIt)
{
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    for (const int width : {480, 360, 300}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        lumaret::test::pumpEvents(50);
        index->view()->layoutIfNeeded();
        KVRThreadViewCell *sticky = cellAt(0);
        ASSERT_TRUE(sticky);
        sticky->layoutIfNeeded();
        text::AttributedLabel *header = sticky->nameLabel();
        ASSERT_TRUE(header->attributedText().string().contains("57311523"));
        // The label keeps its one-line frame plus every further line the header wraps to ...
        const qreal wrapped = header->sizeThatFits(QSizeF(header->width(), 0)).height();
        const qreal oneLine = header->sizeThatFits(QSizeF(1e6, 0)).height();
        if (width <= 360) {
            EXPECT_GT(wrapped, oneLine); // this header does wrap here
        EXPECT_GE(header->height() + 0.5, 14 + (wrapped - oneLine));
        }
        // ... and the title starts below it, with its own height left inside the row.
        EXPECT_GE(sticky->title()->frame().top() + 0.5, header->geometry().bottom());
        const QFontMetricsF titleMetrics(sticky->title()->font());
        EXPECT_GE(sticky->title()->frame().height() + 0.5, titleMetrics.height());
        EXPECT_LE(sticky->title()->frame().bottom(), sticky->repliesImagesCount()->frame().top() + 0.5);
    }
}

// However narrow the window, the thread's number and its age each show whole on one line of the header:
// where the header wraps, it wraps before them, never inside "(12 y)".
TEST_F(BoardIndexTest, TheNumberAndAgeNeverBreakInsideThemselves)
{
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    for (int width = 300; width <= 380; width += 2) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        lumaret::test::pumpEvents(20);
        index->view()->layoutIfNeeded();
        int rowsSeen = 0;
        for (const ui::IndexPath &ip : index->tableView()->indexPathsForVisibleRows()) {
            KVRThreadViewCell *row = cellAt(ip.row);
            ASSERT_TRUE(row);
            row->layoutIfNeeded();
            SCOPED_TRACE(row->nameLabel()->attributedText().string().toStdString());
            lumaret::test::expectNumberAndAgeWhole(row->nameLabel());
            ++rowsSeen;
        }
        EXPECT_GE(rowsSeen, 3);
        if (HasFailure()) {
            window->grab().save(lumaret::test::outputPath(QStringLiteral("index-age-%1.png").arg(width)));
            break;
        }
    }
}

// A new text size reaches rows already made when they are filled again, and their heights with it.
// A sticky's title runs long (the whole opening post when it has no subject): at a large text size its row
// reaches its greatest height and shows the lines that fit whole, not one cut through its middle.
TEST_F(BoardIndexTest, ALongStickyTitleAtTextSize16ShowsWholeLinesOnly)
{
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(16, KVRSettingKey::FontSize, true);
    const QString rules = QString(QStringLiteral("Read the rules and the wiki before you post a new thread here. ")).repeated(12);
    QJsonObject sticky{{"no", 900}, {"name", "Anonymous"}, {"com", rules}, {"time", 1399022000}, {"resto", 0},
                       {"sticky", 1}, {"closed", 1}, {"replies", 0}, {"images", 0}};
    QJsonArray threads{QJsonObject{{"posts", QJsonArray{sticky}}}};
    for (const QJsonValue &t : QJsonDocument::fromJson(pageJSON(1000, 5)).object().value("threads").toArray())
        threads.append(t);
    board.setContent("/g/1.json", QJsonDocument(QJsonObject{{"threads", threads}}).toJson(QJsonDocument::Compact));
    open();
    // The next page may come in behind the first: the rows wanted are the first page's.
    ASSERT_EVENTUALLY(rows() >= 6 && idle());
    EXPECT_EQ(index->tableView()->rectForRowAtIndexPath({0, 0}).height(), 200);
    KVRThreadViewCell *row = cellAt(0);
    ASSERT_TRUE(row);
    ui::Label *title = row->title();
    EXPECT_EQ(title->font().pointSizeF(), 16);
    ASSERT_GT(title->sizeThatFits(QSizeF(title->width(), 0)).height(), title->height())
        << "the title needs more room than its row gives it";
    const lumaret::test::PaintedLines painted = lumaret::test::paintedLines(title);
    ASSERT_GE(painted.lastInkRow, 0);
    EXPECT_LE(painted.lastInkRow, painted.wholeLineBottom + 1) << "a line cut through its middle is painted";
    EXPECT_GT(painted.lastInkRow, painted.wholeLineBottom - 2 * QFontMetricsF(title->font()).height())
        << "the last whole line is left empty";
}

TEST_F(BoardIndexTest, AStickyModeratorsHeaderWithIconsIsNotCutAtTheBottom)
{
    // Lock, pin and capcode icons lead the header of a sticky, closed moderator's thread and stand taller than its
    // text: the header's line grows with them, and the title starts below it instead of over the name's descenders.
    QJsonObject op{{"no", 900}, {"name", "Anonymous"}, {"capcode", "mod"}, {"sub", "The /g/ Wiki"},
                   {"com", "Rules"}, {"time", 1399022000}, {"resto", 0}, {"sticky", 1}, {"closed", 1},
                   {"replies", 1}, {"images", 0}};
    QJsonArray threads{QJsonObject{{"posts", QJsonArray{op}}}};
    for (const QJsonValue &t : QJsonDocument::fromJson(pageJSON(1000, 3)).object().value("threads").toArray())
        threads.append(t);
    board.setContent("/g/1.json", QJsonDocument(QJsonObject{{"threads", threads}}).toJson(QJsonDocument::Compact));
    open();
    ASSERT_EVENTUALLY(rows() >= 4 && idle()) << rows() << " rows, idle " << idle();
    KVRThreadViewCell *sticky = cellAt(0), *plain = cellAt(1);
    ASSERT_TRUE(sticky && plain);
    const auto needed = [](text::AttributedLabel *name) {
        return text::AttributedLabel::sizeThatFits(name->attributedText(), name->width(), name->font()).height();
    };
    EXPECT_GE(sticky->nameLabel()->height() - plain->nameLabel()->height() + 0.5,
              needed(sticky->nameLabel()) - needed(plain->nameLabel()))
        << "the icons make the header's line taller than the row gives it, so its text is cut at the bottom";
    for (KVRThreadViewCell *row : {sticky, plain})
        EXPECT_LE(row->nameLabel()->geometry().bottom(), row->title()->geometry().top())
            << "the title is laid over the header";
}

TEST_F(BoardIndexTest, RowsTakeANewTextSizeWhenFilledAgain)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    KVRThreadViewCell *cell = cellAt(0);
    ASSERT_TRUE(cell);
    const qreal before = cell->title()->font().pointSizeF();
    const qreal heightBefore = index->tableViewHeightForRowAtIndexPath(index->tableView(), {0, 0});
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(18, KVRSettingKey::FontSize, true);
    index->tableView()->reloadData();
    cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_NE(before, 18);
    EXPECT_EQ(cell->title()->font().pointSizeF(), 18);
    EXPECT_GT(index->tableViewHeightForRowAtIndexPath(index->tableView(), {0, 0}), heightBefore);
}

// Rows reused while flags are still loading: every row ends with the flag of the thread it shows, or none.
TEST_F(BoardIndexTest, FlagsLandOnlyOnTheRowsOfTheirThreads)
{
    QJsonArray threads;
    for (int i = 0; i < 40; ++i) {
        QJsonObject op{{"no", 7000 + i}, {"name", "Anonymous"}, {"sub", QStringLiteral("Thread %1").arg(i)},
                       {"time", 1399022000 - i}, {"resto", 0}};
        if (i % 2 == 0)
            op.insert("country", "GB");
        threads.append(QJsonObject{{"posts", QJsonArray{op}}});
    }
    board.setContent("/pol/1.json", QJsonDocument(QJsonObject{{"threads", threads}}).toJson());
    board.setFault("/image/country/gb.gif", Fault::delayedBy(150));
    open("pol", 1);
    ASSERT_EVENTUALLY(rows() == 40 && idle());
    ui::TableView *table = index->tableView();
    // Scroll down and back while the flags are on their way, so rows are handed to other threads.
    for (int step = 0; step < 12; ++step) {
        table->setContentOffset(QPointF(0, (step % 4) * 300.0));
        table->layoutIfNeeded();
        lumaret::test::pumpEvents(20);
    }
    lumaret::test::pumpEvents(600);
    table->layoutIfNeeded();
    int checked = 0;
    for (const ui::IndexPath &ip : table->indexPathsForVisibleRows()) {
        auto *cell = qobject_cast<KVRThreadViewCell *>(table->cellForRowAtIndexPath(ip));
        ASSERT_TRUE(cell);
        const bool flagged = ip.row % 2 == 0;
        SCOPED_TRACE(ip.row);
        EXPECT_EQ(cell->flagLeft(), flagged ? KVRThreadViewCell::kFlagLeftWithFlag : KVRThreadViewCell::kFlagLeftWithoutFlag);
        EXPECT_EQ(cell->flagImageView()->image().isNull(), !flagged);
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

TEST_F(BoardIndexTest, TheUnreadableBoardShowsAnErrorAndLeaves)
{
    open("f", 10);
    ASSERT_EVENTUALLY(nav->topViewController() == root);
    EXPECT_EQ(board.requests().size(), 0);
}

// Switching to the catalogue replaces exactly this screen; opened from a catalogue, the index replaces
// exactly the catalogue under it.
TEST_F(BoardIndexTest, SwitchingViewsReplacesExactlyTheScreenItCameFrom)
{
    auto *other = new KVRCatalogueCollectionViewController;
    other->setBoard("jp");
    root = new ui::ViewController;
    show(root);
    nav->pushViewController(other, false);
    auto *catalogue = new KVRCatalogueCollectionViewController;
    catalogue->setBoard("g");
    nav->pushViewController(catalogue, false);
    index = new KVRThreadViewController("g", 10);
    index->setFromCatalogueView(true);
    nav->pushViewController(index, false);
    ASSERT_EVENTUALLY(nav->viewControllers().size() == 3);
    EXPECT_EQ(nav->viewControllers()[1], other);
    EXPECT_EQ(nav->viewControllers()[2], index);

    index->navigationItem()->rightBarButtonItems().back()->trigger();
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(nav->viewControllers()[1], other);
    auto *shown = qobject_cast<KVRCatalogueCollectionViewController *>(nav->topViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->board(), "g");
    EXPECT_EQ(shown->maxPages(), 10);
}

} // namespace

TEST_F(BoardIndexTest, AThumbnailOpensTheBoardsPicturesAtItsThread)
{
    open();
    ASSERT_EVENTUALLY(gets(2) == 1 && idle());
    int withImages = 0;
    for (const KVRThreadObjectPtr &t : index->threads())
        withImages += t->imageURL().isEmpty() ? 0 : 1;
    ASSERT_GE(withImages, 2);
    KVRThreadViewCell *second = cellAt(2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->thumbnailImageView()->userInteractionEnabled());
    QTest::mouseClick(second->thumbnailImageView(), Qt::LeftButton, {}, QPoint(20, 20));

    auto *presented = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_TRUE(presented);
    auto *browser = qobject_cast<QZPhotoBrowser *>(presented->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->currentIndex(), 1u) << "the second thread with a picture";
    EXPECT_EQ(browser->numberOfPhotos(), quint64(withImages));
    EXPECT_EQ(browser->title(), QStringLiteral("2 of %1").arg(withImages));
    const QZPhotoPtr photo = index->photoList()->images().at(1);
    EXPECT_EQ(photo->photoURL(), index->threads().at(2)->imageURL());
    EXPECT_FALSE(photo->caption().startsWith(QLatin1Char('.')));
    EXPECT_TRUE(photo->caption().endsWith(QLatin1Char('.') + QFileInfo(photo->photoURL().path()).suffix()));

    // Done closes it again.
    browser->doneButton()->trigger();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// Thread numbers go into addresses: a thread whose number is not plain digits (a trailing line break
// included) is left out of the index.
TEST_F(BoardIndexTest, ThreadsWithoutAProperNumberAreLeftOut)
{
    QJsonArray threads;
    for (const QJsonValue &no : {QJsonValue(1001), QJsonValue("1002\n"), QJsonValue("1003\nX-Injected: 1"),
                                 QJsonValue("x"), QJsonValue(-4), QJsonValue("1006")}) {
        const QJsonObject op{{"no", no}, {"sub", "s"}, {"com", "c"}, {"time", 1399022000}};
        threads.append(QJsonObject{{"posts", QJsonArray{op}}});
    }
    board.setContent("/g/1.json", QJsonDocument(QJsonObject{{"threads", threads}}).toJson(QJsonDocument::Compact));
    open(QStringLiteral("g"), 1);
    ASSERT_EVENTUALLY(idle() && rows() > 0);
    EXPECT_EQ(shownNumbers(), (QStringList{"1001", "1006"}));
}

// Rows are filled again after every reload (a refresh, the next page, scrolling): a reused row's
// thumbnail still opens the pictures, once.
TEST_F(BoardIndexTest, AReusedRowsThumbnailStillOpensThePictures)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    board.setContent("/g/2.json", pageJSON(2000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    QPointer<KVRThreadViewCell> before = cellAt(2);
    ASSERT_TRUE(before);

    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(reload);
        board.setContent("/g/1.json", pageJSON(3000 + reload * 100, 15));
        index->tableView()->setContentOffset(QPointF(0, 0));
        ASSERT_TRUE(index->refreshControl());
        index->refreshControl()->userTriggered();
        ASSERT_EVENTUALLY(shownNumbers().value(0) == QString::number(3000 + reload * 100) && idle());
    }
    KVRThreadViewCell *row = cellAt(2);
    ASSERT_TRUE(row);
    EXPECT_EQ(row, before.data()) << "the row was not reused; the test shows nothing";
    ASSERT_TRUE(row->thumbnailImageView()->userInteractionEnabled());
    QTest::mouseClick(row->thumbnailImageView(), Qt::LeftButton, {}, QPoint(20, 20));
    auto *presented = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_TRUE(presented) << "the click did nothing";
    auto *browser = qobject_cast<QZPhotoBrowser *>(presented->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->currentIndex(), 2u);
    EXPECT_EQ(index->photoList()->images().at(2)->photoURL(), index->threads().at(2)->imageURL());
    browser->doneButton()->trigger();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// The options of a thread also report it: the report screen opens for that thread's number.
TEST_F(BoardIndexTest, ReportingAThreadFromItsOptionsOpensTheReportScreenForIt)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    open();
    ASSERT_EVENTUALLY(rows() == 15 && idle());
    KVRThreadViewCell *second = cellAt(1);
    ASSERT_TRUE(second);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 30), second->mapToGlobal(QPoint(100, 30)));
    QApplication::sendEvent(second, &click);
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr("REPORT")));
    lumaret::test::pumpEvents(50);
    auto *presented = dynamic_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_TRUE(presented);
    auto *report = dynamic_cast<KVRReportViewController *>(presented->topViewController());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->board(), "g");
    EXPECT_EQ(report->postIdentifier(), "1001");
    EXPECT_EQ(rows(), 15) << "reporting hides nothing";
}

// Ctrl+F and typing while the first page is on its way: once it lands, the rows shown are those whose
// titles hold what was typed (or the note that none does, under the field), the field still shows holding
// the text and keeps the keys, and F5 brings the same back.
TEST_F(BoardIndexTest, TextTypedWhileTheIndexLoadsFiltersItOnceItLands)
{
    board.setContent("/g/1.json", pageJSON(1000, 15));
    struct Case {
        const char *typed;
        int shown;
    };
    const Case cases[] = {{"thread 100", 10}, {"zfsq", 0}};
    for (const Case &typed : cases) {
        SCOPED_TRACE(typed.typed);
        board.clearRequests();
        board.setFault(QStringLiteral("/g/1.json"), Fault::delayedBy(2500).limitedTo(1));
        open();
        ASSERT_EVENTUALLY(gets(1) == 1);
        lumaret::test::pressInWindow(window, Qt::Key_F, Qt::ControlModifier);
        QLineEdit *field = index->searchBar()->searchField()->lineEdit();
        ASSERT_EVENTUALLY(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed.typed));
        ASSERT_TRUE(index->isLoadingPage()) << "typed after the page landed: the case is not tried";
        // While the page is on its way, the field shows what is typed, above the note that it loads.
        index->tableView()->layoutIfNeeded();
        lumaret::test::pumpEvents(5);
        ASSERT_TRUE(index->isLoadingPage());
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->text(), QString::fromLatin1(typed.typed));
        EXPECT_EQ(window->childAt(field->mapTo(window, field->rect().center())), field) << "the loading view covers the field";
        expectNoteShown(index->loadingView(), window, foundation::tr("LOADING"));

        const auto expectShown = [&] {
            index->tableView()->layoutIfNeeded();
            lumaret::test::pumpEvents(5);
            EXPECT_EQ(field->text(), QString::fromLatin1(typed.typed));
            const QPoint middle = field->mapTo(window, field->rect().center());
            EXPECT_EQ(window->childAt(middle), field) << "something covers the field";
            EXPECT_TRUE(field->hasFocus()) << "the field lost the keys";
            EXPECT_EQ(rows(), typed.shown);
            for (const KVRThreadObjectPtr &t : index->searchResults())
                EXPECT_TRUE(t->title().contains(QString::fromLatin1(typed.typed), Qt::CaseInsensitive));
            if (typed.shown > 0) {
                KVRThreadViewCell *cell = cellAt(0);
                ASSERT_TRUE(cell);
                const QPoint centre = cell->mapTo(window, cell->rect().center());
                EXPECT_TRUE(cell->isAncestorOf(window->childAt(centre)) || window->childAt(centre) == cell)
                    << "the first row is covered";
            } else {
                expectNoteShown(index->loadingView(), window, foundation::tr("NO_RESULTS_FOUND"));
            }
        };
        ASSERT_EVENTUALLY(idle() && gets(1) == 1 && !index->threads().isEmpty());
        expectShown();

        lumaret::test::pressInWindow(window, Qt::Key_F5);
        ASSERT_EVENTUALLY(gets(1) == 2 && idle());
        expectShown();
        nav->popToRootViewController(false);
        ASSERT_EVENTUALLY(!index);
    }
}
