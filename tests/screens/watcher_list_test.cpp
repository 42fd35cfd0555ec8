// The watcher list as a user meets it: in a navigation stack in a window, its check talking to the fake
// board over real HTTP.
#include "watcher_support.h"
#include "support/log_capture.h"

#include "browsing/KVRThreadViewCell.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view.h"

#include <QFontMetricsF>
#include "platform/ui/window.h"
#include "media/QZPhoto.h"
#include "media/QZPhotoBrowser.h"
#include "reading/KVRPostViewController.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "theme/KVRColours.h"

#include <QKeyEvent>
#include <QTest>

#include "support/header_line.h"
#include "support/painted_lines.h"

using namespace watcher;

namespace {

const QByteArray kMonday = "Mon, 01 Dec 2026 10:00:00 GMT";
const QByteArray kTuesday = "Tue, 02 Dec 2026 10:00:00 GMT";

class WatcherListTest : public WatcherBoardTest
{
protected:
    void SetUp() override
    {
        WatcherBoardTest::SetUp();
        KVRThreadWatcher::sharedWatcher()->setDelegate(nullptr);
        window = new ui::Window();
        window->resize(480, 800);
    }

    void TearDown() override
    {
        delete window;
        WatcherBoardTest::TearDown();
    }

    // Shows the watcher tab's screen; it checks the watched threads as it loads.
    void show()
    {
        list = new KVRThreadWatcherTableViewController;
        nav = new ui::NavigationController(list);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        lumaret::test::pumpEvents(20);
    }

    ui::TableView *table() const { return list->tableView(); }
    int rows() const { return table()->numberOfRowsInSection(0); }
    // A reload drops the table's cells until its next layout: the cell is taken after laying out, and is
    // null only for a row that is not on screen.
    KVRThreadViewCell *cell(int row) const
    {
        table()->layoutIfNeeded();
        return qobject_cast<KVRThreadViewCell *>(table()->cellForRowAtIndexPath({0, row}));
    }
    QColor background(int row) const { return cell(row)->backgroundColor(); }
    QStringList titlesOnScreen() const
    {
        QStringList out;
        for (int row = 0; row < rows(); ++row)
            out << cell(row)->title()->text();
        return out;
    }
    bool checksDone() const { return KVRThreadWatcher::sharedWatcher()->runningChecks() == 0; }

    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;
    KVRThreadWatcherTableViewController *list = nullptr;
};

} // namespace

TEST_F(WatcherListTest, AnEmptyWatcherShowsItsPlaceholderWithoutSeparators)
{
    show();
    EXPECT_EQ(rows(), 0);
    ASSERT_NE(list->emptyLabel(), nullptr);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), foundation::tr(QStringLiteral("NO_WATCHED_THREADS")));
    // The whole text is shown: it wraps inside the label, which lies within the screen.
    ui::Label *label = list->emptyLabel();
    EXPECT_LE(label->frame().width(), table()->bounds().width());
    EXPECT_EQ(label->numberOfLines(), 0);
    const QSizeF needed = label->sizeThatFits(QSizeF(label->frame().width(), 1e6));
    EXPECT_LE(needed.width(), label->frame().width());
    EXPECT_LE(needed.height(), label->frame().height());
    EXPECT_GT(needed.height(), QFontMetricsF(label->font()).height() * 1.5); // more than one line
    EXPECT_EQ(table()->separatorStyle(), ui::TableViewSeparatorStyle::None);
    EXPECT_EQ(list->title(), foundation::tr(QStringLiteral("WATCHER")));
    EXPECT_TRUE(board.requests().isEmpty()); // nothing to check
}

TEST_F(WatcherListTest, ChecksOnLoadAndShowsNewsGreenGoneRedAndTheRestPlain)
{
    serve("100", 3, 1, kMonday);
    serve("200", 3, 1, kMonday);
    serve("300", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"100", "200", "300"})
        w->addThreadWithDictionaryTriggerDelegate(record(QString::fromLatin1(no), "g", true, kMonday), false);
    serve("200", 8, 2, kTuesday);
    board.removeContent(path("300"));

    show();
    ASSERT_EVENTUALLY(checksDone() && w->unviewedThreads() == 1 && stored("300").contains("has404d"));
    ASSERT_EVENTUALLY(rows() == 3 && cell(0) && cell(0)->title()->text() == QStringLiteral("Thread 200"));
    EXPECT_EQ(titlesOnScreen(), (QStringList{"Thread 200", "Thread 100", "Thread 300"}));
    EXPECT_EQ(background(0), KVRColours::greenCellColour());
    EXPECT_EQ(background(1), KVRColours::threadCellColour());
    EXPECT_EQ(background(2), KVRColours::redCellColour());
    EXPECT_EQ(cell(0)->repliesImagesCount()->text().left(2), QStringLiteral("8 "));
    EXPECT_TRUE(cell(0)->repliesImagesCount()->text().contains(QStringLiteral(", 2 ")));
    EXPECT_EQ(table()->separatorStyle(), ui::TableViewSeparatorStyle::SingleLine);
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 70); // one-line title

    // The refresh button checks again; F5 too.
    board.clearRequests();
    list->navigationItem()->rightBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(board.count("HEAD", path("100")) == 1);
    EXPECT_EQ(board.count("HEAD", path("300")), 0); // gone threads are not asked again
    ASSERT_EVENTUALLY(checksDone());
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(table(), &f5);
    ASSERT_EVENTUALLY(board.count("HEAD", path("100")) == 2);
    ASSERT_EVENTUALLY(checksDone());
    EXPECT_FALSE(table()->refreshControl()->isRefreshing());
}

// A check asks about one thread at a time, spaced: when it takes long the list says which thread it is at,
// in a line above the rows, and the line goes when the check ends. Refresh while it runs starts no other.
TEST_F(WatcherListTest, ALongCheckSaysWhichThreadItIsAt)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->setRequestSpacing(std::chrono::milliseconds(400));
    for (int i = 1; i <= 8; ++i) {
        const QString no = QString::number(100 + i);
        serve(no, 3, 1, kMonday);
        w->addThreadWithDictionaryTriggerDelegate(record(no, "g", true, kMonday), false);
    }
    show();
    EXPECT_FALSE(list->roundProgressLabel()) << "not for a short while";
    ASSERT_TRUE(waitUntil([&] { return list->roundProgressLabel() != nullptr; }, 6000));
    ui::Label *line = list->roundProgressLabel();
    EXPECT_TRUE(line->isVisible());
    const std::optional<KVRThreadWatcher::RoundProgress> at = w->roundProgress();
    ASSERT_TRUE(at);
    EXPECT_EQ(line->text(), QStringLiteral("Checking /g/%1 (%2 of 8)\u2026").arg(at->identifier).arg(at->index + 1));
    EXPECT_LE(line->sizeThatFits(QSizeF(1e6, 0)).width(), table()->bounds().width() + 1) << "the line fits";
    const int sent = board.requests().size();
    list->navigationItem()->rightBarButtonItem()->trigger();   // refresh while it runs
    ASSERT_TRUE(waitUntil([&] { return checksDone(); }, 10000));
    lumaret::test::pumpEvents(50);
    EXPECT_FALSE(list->roundProgressLabel());
    EXPECT_EQ(board.requests().size(), 8) << "one HEAD per thread, joined by the refresh (" << sent << " before it)";
}

TEST_F(WatcherListTest, OpeningAThreadMarksItViewedAndPushesTheThreadView)
{
    serve("100", 3, 1, kTuesday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    QVariantMap r = record("100", "g", false, kTuesday);
    r.insert("subject", "Cats");
    r.insert("locked", true);
    w->addThreadWithDictionaryTriggerDelegate(r, false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    ASSERT_EQ(background(0), KVRColours::greenCellColour());
    EXPECT_EQ(w->unviewedThreads(), 1);

    lumaret::test::LogCapture log;
    table()->userSelectRowAtIndexPath({0, 0});
    EXPECT_TRUE(log.contains(QStringLiteral("SETTING VIEWED.")));
    EXPECT_EQ(w->unviewedThreads(), 0);
    EXPECT_TRUE(fileRecords().first().toMap().value("Viewed").toBool());
    auto *thread = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->detailItem().value("board"), QStringLiteral("g"));
    EXPECT_EQ(thread->detailItem().value("number"), QStringLiteral("100"));
    EXPECT_EQ(thread->detailItem().value("subtitle"), QStringLiteral("Thread 100"));
    EXPECT_EQ(thread->subject(), QStringLiteral("Cats"));
    EXPECT_TRUE(thread->threadLocked());
    EXPECT_EQ(thread->maxCommentChars(), 2000);

    nav->popViewController(false);
    lumaret::test::pumpEvents(20);
    EXPECT_EQ(background(0), KVRColours::threadCellColour());
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
}

TEST_F(WatcherListTest, AGoneThreadShowsTheErrorInsteadOfOpening)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    QVariantMap r = record("100");
    r.insert("has404d", true);
    w->addThreadWithDictionaryTriggerDelegate(r, false);
    show();
    table()->userSelectRowAtIndexPath({0, 0});
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("Error")));
    EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("ERROR_404")));
    ASSERT_TRUE(alert->pressButtonWithTitle(foundation::tr(QStringLiteral("OK"))));
    lumaret::test::pumpEvents(20);
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
    EXPECT_EQ(rows(), 1);
}

TEST_F(WatcherListTest, DeletingRowsRemovesTheirRecordsFromTheFileAtOnce)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"1", "2", "3"}) {
        serve(no, 3, 1, kMonday);
        w->addThreadWithDictionaryTriggerDelegate(record(QString::fromLatin1(no), "g", true, kMonday), false);
    }
    show();
    ASSERT_EVENTUALLY(checksDone());

    // The delete button of a row (as its context menu and edit mode offer it).
    table()->userCommitDeleteForRowAtIndexPath({0, 1});
    EXPECT_EQ(titlesOnScreen(), (QStringList{"Thread 1", "Thread 3"}));
    EXPECT_EQ(numbers(fileRecords()), (QStringList{"1", "3"}));

    // The Delete key on the selected row.
    table()->selectRowAtIndexPath({0, 1}, false, ui::TableViewScrollPosition::None);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(table(), &del);
    EXPECT_EQ(titlesOnScreen(), QStringList{"Thread 1"});

    // Edit mode from the bar's Edit button, then the last row.
    list->navigationItem()->leftBarButtonItem()->trigger();
    EXPECT_TRUE(table()->isEditing());
    table()->userCommitDeleteForRowAtIndexPath({0, 0});
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(fileRecords().isEmpty());
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(table()->separatorStyle(), ui::TableViewSeparatorStyle::None);
}

TEST_F(WatcherListTest, RowsShowFlagsThumbnailsAndHeightsAsTheRecordsSay)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"1", "2", "3"})
        serve(no, 3, 1, kMonday);
    QVariantMap noThumb = record("1", "g", true, kMonday);
    noThumb.remove("thumbnailURL");
    w->addThreadWithDictionaryTriggerDelegate(noThumb, false);
    QVariantMap tall = record("2", "g", true, kMonday);
    tall.insert("htmlTitle", QStringLiteral("one<br>two<br>three<br>four<br>five<br>six<br>seven<br>eight"));
    w->addThreadWithDictionaryTriggerDelegate(tall, false);
    QVariantMap flagged = record("3", "g", true, kMonday);
    flagged.insert("countryCode", "NZ");
    flagged.insert("countryURL", board.url("/image/country/nz.gif").toString());
    w->addThreadWithDictionaryTriggerDelegate(flagged, false);
    show();
    ASSERT_EVENTUALLY(checksDone());

    EXPECT_FALSE(cell(0)->thumbnailImageView()->userInteractionEnabled());
    EXPECT_FALSE(cell(0)->thumbnailImageView()->imageForState(ui::StateNormal).isNull());
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 70);
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 1}).height(), 200);
    // The flag is asked for from its address and the name moves right once a flag is shown (the stand-in
    // flag, as the board has none).
    ASSERT_EVENTUALLY(cell(2) && cell(2)->flagLeft() == KVRThreadViewCell::kFlagLeftWithFlag);
    EXPECT_GE(board.count("GET", "/image/country/nz.gif"), 1);
    EXPECT_EQ(cell(0)->flagLeft(), KVRThreadViewCell::kFlagLeftWithoutFlag);
}

// A check that changes many threads at once: once it is over, the rows show the watcher's order, each
// thread's new figures and colour, and the file holds the same order.
TEST_F(WatcherListTest, AfterACheckOfManyThreadsTheRowsAndTheFileFollowTheWatchersOrder)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    QStringList changed;
    for (int i = 1; i <= 9; ++i) {
        const QString no = QString::number(i);
        serve(no, 3, 1, kMonday);
        w->addThreadWithDictionaryTriggerDelegate(record(no, "g", true, kMonday), false);
        if (i % 2) {
            serve(no, 10 + i, 2, kTuesday);
            changed << no;
        }
    }
    show();
    ASSERT_EVENTUALLY(checksDone() && w->unviewedThreads() == changed.size());
    // Unviewed first, in the order the watcher's sorts leave them (a change is removed and added again, and
    // each of the two sorts reverses the unviewed records), then the viewed ones in their order.
    const QStringList expected{"1", "3", "5", "7", "9", "2", "4", "6", "8"};
    ASSERT_EQ(storedNumbers(), expected);
    ASSERT_EVENTUALLY(rows() == 9 && cell(4) && cell(4)->title()->text() == QStringLiteral("Thread 9"));
    QStringList titles;
    for (const QString &no : expected)
        titles << QStringLiteral("Thread %1").arg(no);
    EXPECT_EQ(titlesOnScreen(), titles);
    for (int row = 0; row < rows(); ++row) {
        const bool isNew = changed.contains(expected.at(row));
        EXPECT_EQ(background(row), isNew ? KVRColours::greenCellColour() : KVRColours::threadCellColour()) << row;
        const QString replies = QString::number(isNew ? 10 + expected.at(row).toInt() : 3) + u' ';
        EXPECT_TRUE(cell(row)->repliesImagesCount()->text().startsWith(replies)) << row;
    }
    EXPECT_EQ(numbers(fileRecords()), expected);
}

// The header line above a title wraps when the poster's name does not fit: the row grows by what the
// header takes, so the title keeps at least one whole line, whatever the window's width and after the
// name changed; a row whose header fits again is back to its one-line height.
TEST_F(WatcherListTest, ARowGrowsWithItsWrappedHeaderAcrossWidthsAndRenames)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    const QString longName = QStringLiteral("A poster whose name runs on and on well past one line");
    for (const char *no : {"1", "2", "3"})
        serve(no, 3, 1, kMonday);
    w->addThreadWithDictionaryTriggerDelegate(record("1", "g", true, kMonday), false);
    QVariantMap named = record("2", "g", true, kMonday);
    named.insert("name", longName);
    w->addThreadWithDictionaryTriggerDelegate(named, false);
    w->addThreadWithDictionaryTriggerDelegate(record("3", "g", true, kMonday), false);
    show();
    ASSERT_EVENTUALLY(checksDone());

    auto titleRoom = [&](int row) {
        lumaret::test::pumpEvents(20);
        return cell(row)->title()->height();
    };
    struct Step {
        const char *what;
        int width;
        bool renameThird;
    };
    for (const Step &step : {Step{"narrow", 320, false}, Step{"renamed", 320, true}, Step{"wide again", 900, true}}) {
        if (step.renameThird) {
            QVariantMap renamed = record("3", "g", true, kMonday);
            renamed.insert("name", longName);
            w->addThreadWithDictionaryTriggerDelegate(renamed, false);
        }
        window->resize(step.width, 800);
        ASSERT_EVENTUALLY(table()->bounds().width() == step.width && rows() == 3) << step.what;
        ASSERT_EQ(storedNumbers(), (QStringList{"1", "2", "3"}));
        // The first thread's header is short: its title has the room of a one-line row. The others give
        // their titles as much (a pixel aside for rounding), however many lines their headers take.
        const qreal room = titleRoom(0);
        EXPECT_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 70) << step.what;
        for (int row = 1; row < 3; ++row)
            EXPECT_GE(titleRoom(row), room - 1) << step.what << ", row " << row;
    }
    // At 900 the long names fit on one line: their rows are one-line rows again.
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 1}).height(), 70);
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 2}).height(), 70);
}

// In editing a row's content loses the delete control's room and gains its arrow's: a header that just
// fitted may wrap, and the row grows for it then too, so the title keeps its line; out of editing the row
// is measured for its width again.
TEST_F(WatcherListTest, InEditingARowIsMeasuredForTheRoomItsContentHasThere)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"1", "2"})
        serve(no, 3, 1, kMonday);
    w->addThreadWithDictionaryTriggerDelegate(record("1", "g", true, kMonday), false);
    QVariantMap named = record("2", "g", true, kMonday);
    named.insert("name", QStringLiteral("A poster whose name runs on and on well past one line"));
    w->addThreadWithDictionaryTriggerDelegate(named, false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    auto setWidth = [&](int width) {
        window->resize(width, 800);
        return waitUntil([&] { return table()->bounds().width() == width && rows() == 2; });
    };
    auto rowHeight = [&] { return table()->rectForRowAtIndexPath({0, 1}).height(); };
    // The narrowest window at which the long name's header fits on one line, out of editing.
    int fits = 0;
    for (int width = 400; width <= 1200 && !fits; width += 16) {
        ASSERT_TRUE(setWidth(width));
        if (rowHeight() == 70)
            fits = width;
    }
    ASSERT_GT(fits, 400) << "the name wraps on a narrow window";
    while (true) {
        ASSERT_TRUE(setWidth(fits - 1));
        if (rowHeight() != 70)
            break;
        --fits;
    }
    ASSERT_TRUE(setWidth(fits));
    ASSERT_EQ(rowHeight(), 70);

    // Just wider than that, in editing and out of it, the title has the room of a one-line row.
    for (int width = fits; width < fits + 8; ++width) {
        for (bool editing : {true, false}) {
            ASSERT_TRUE(setWidth(width));
            list->setEditing(editing, false);
            lumaret::test::pumpEvents(20);
            ASSERT_TRUE(cell(0) && cell(1));
            EXPECT_GE(cell(1)->title()->height(), cell(0)->title()->height() - 1)
                << "width " << width << (editing ? ", editing" : "");
        }
    }
}

// A title that wraps to more lines than its row has room for shows the lines that fit whole, the last one
// ending in "…", instead of a line cut through its middle at the row's counts.
TEST_F(WatcherListTest, AWrappedTitleShowsWholeLinesEndingInAnEllipsis)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    serve("1", 3, 1, kMonday);
    QVariantMap wrapped = record("1", "g", true, kMonday);
    wrapped.insert("htmlTitle", QString(QStringLiteral("Mechanical keyboards and their switches ")).repeated(6));
    w->addThreadWithDictionaryTriggerDelegate(wrapped, false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    KVRThreadViewCell *row = cell(0);
    ASSERT_NE(row, nullptr);
    ui::Label *title = row->title();
    ASSERT_GT(title->sizeThatFits(QSizeF(title->width(), 0)).height(), title->height())
        << "the title needs more room than its row gives it";
    const lumaret::test::PaintedLines painted = lumaret::test::paintedLines(title);
    ASSERT_GE(painted.lastInkRow, 0);
    EXPECT_LE(painted.lastInkRow, painted.wholeLineBottom + 1) << "a line cut through its middle is painted";
}

// A header too long for its line (a long name, a capcode, the sticky and closed marks) wraps on a narrow
// window: the row grows by what the header needs, and the title starts below it with the room it had.
TEST_F(WatcherListTest, AWrappedHeaderPushesTheTitleDownAndTheRowGrows)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    serve("57311523", 3, 1, kMonday);
    QVariantMap r = record("57311523", "g", true, kMonday);
    r.insert("name", QStringLiteral("A rather long poster name"));
    r.insert("capcodeValue", quint32(2));
    r.insert("sticky", true);
    r.insert("locked", true);
    w->addThreadWithDictionaryTriggerDelegate(r, false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    qreal titleRoom = 0, rowHeight = 0, headerHeight = 0;
    for (const int width : {480, 320}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        lumaret::test::pumpEvents(50);
        list->view()->layoutIfNeeded();
        KVRThreadViewCell *row = cell(0);
        ASSERT_NE(row, nullptr);
        row->layoutIfNeeded();
        text::AttributedLabel *header = row->nameLabel();
        ASSERT_TRUE(header->attributedText().string().contains("57311523"));
        const qreal wrapped = header->sizeThatFits(QSizeF(header->width(), 0)).height();
        const qreal height = table()->rectForRowAtIndexPath({0, 0}).height();
        EXPECT_EQ(row->frame().height(), height);
        EXPECT_GE(header->height() + 0.5, wrapped) << "the header's last line is cut";
        EXPECT_GE(row->title()->frame().top() + 0.5, header->geometry().bottom()) << "the title lies over the header";
        EXPECT_LE(row->title()->frame().bottom(), height + 0.5) << "the title runs out of its row";
        if (width == 480) {
            titleRoom = row->title()->frame().height();
            rowHeight = height;
            headerHeight = wrapped;
        } else {
            EXPECT_GT(wrapped, headerHeight); // this header wraps to more lines here
            EXPECT_GE(height + 0.5, rowHeight + (wrapped - headerHeight)) << "the row did not grow by the wrapped lines";
            EXPECT_GE(row->title()->frame().height() + 0.5, titleRoom) << "the wrapped header took the title's room";
        }
    }
}

// However narrow the window, a watched thread's number and age each show whole on one line of its header,
// a long name and icons before them or not: the header wraps before them, never inside "(12 y)".
TEST_F(WatcherListTest, TheNumberAndAgeNeverBreakInsideThemselves)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    serve("57311523", 3, 1, kMonday);
    serve("57311524", 3, 1, kMonday);
    QVariantMap r = record("57311523", "g", true, kMonday);
    r.insert("name", QStringLiteral("A rather long poster name"));
    r.insert("capcodeValue", quint32(2));
    r.insert("sticky", true);
    r.insert("locked", true);
    w->addThreadWithDictionaryTriggerDelegate(r, false);
    w->addThreadWithDictionaryTriggerDelegate(record("57311524", "g", true, kMonday), false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    for (int width = 300; width <= 380; width += 2) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        lumaret::test::pumpEvents(20);
        list->view()->layoutIfNeeded();
        for (const int index : {0, 1}) {
            KVRThreadViewCell *row = cell(index);
            ASSERT_NE(row, nullptr);
            row->layoutIfNeeded();
            SCOPED_TRACE(row->nameLabel()->attributedText().string().toStdString());
            lumaret::test::expectNumberAndAgeWhole(row->nameLabel());
        }
        if (HasFailure()) {
            window->grab().save(lumaret::test::outputPath(QStringLiteral("watcher-age-%1.png").arg(width)));
            break;
        }
    }
}

TEST_F(WatcherListTest, APicturesClickOpensTheWatchedThreadsPicturesAtItsOwn)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    const QString media = board.url(QStringLiteral("/g/")).toString();
    // Five threads; the first has no picture, the fourth is a WebM (its extension in capitals).
    for (int i = 1; i <= 5; ++i) {
        const QString no = QString::number(i);
        serve(no, 3, 1, kMonday);
        QVariantMap r = record(no, "g", true, kMonday);
        if (i != 1) {
            r.insert("imageURL", media + (i == 4 ? QStringLiteral("%1.WEBM") : QStringLiteral("%1.png")).arg(i));
            r.insert("thumbnailURL", media + QStringLiteral("%1s.jpg").arg(i));
        }
        w->addThreadWithDictionaryTriggerDelegate(r, false);
    }
    show();
    ASSERT_EVENTUALLY(checksDone());

    // The first thread's picture opens nothing.
    ASSERT_TRUE(cell(0)->thumbnailImageView()->userInteractionEnabled());
    cell(0)->thumbnailImageView()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    cell(2)->thumbnailImageView()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    auto *presented = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto *browser = qobject_cast<QZPhotoBrowser *>(presented->topViewController());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->numberOfPhotos(), 4u);
    EXPECT_EQ(browser->currentIndex(), 1u);
    ASSERT_EQ(list->images().size(), 4);
    EXPECT_EQ(list->images().at(1)->photoURL(), QUrl(media + QStringLiteral("3.png")));
    EXPECT_TRUE(list->images().at(2)->isWebM());
    EXPECT_EQ(list->images().at(2)->webMURL(), QUrl(media + QStringLiteral("4.WEBM")));
    EXPECT_EQ(list->images().at(2)->photoURL(), QUrl(media + QStringLiteral("4s.jpg")));
    EXPECT_EQ(list->thumbnails().at(0)->photoURL(), QUrl(media + QStringLiteral("2s.jpg")));

    // Selection goes through the screen; closing the browser dismisses it.
    QZPhotoBrowserDelegate *pictures = browser->delegate();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->photoBrowserPhotoAtIndex(browser, 1), list->images().at(1));
    pictures->photoBrowserPhotoAtIndexSelectedChanged(browser, 3, true);
    EXPECT_TRUE(pictures->photoBrowserIsPhotoSelectedAtIndex(browser, 3));
    EXPECT_EQ(pictures->numberOfSelectedPhotosInPhotoBrowser(browser), 1u);
    EXPECT_EQ(list->photoBrowserQueue(), QList<quint64>{3});
    pictures->photoBrowserDidCancelImageSelection(browser);
    EXPECT_EQ(pictures->numberOfSelectedPhotosInPhotoBrowser(browser), 0u);
    EXPECT_EQ(pictures->photoBrowserPhotoAtIndex(browser, 4), nullptr);
    pictures->photoBrowserDidFinishModalPresentation(browser);
    lumaret::test::pumpEvents(20);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}


// Records watched before titles were bounded keep a whole opening post as their title markup: the rows
// show the stored title while the long markup renders off the main thread, then the title made from it.
TEST_F(WatcherListTest, ARecordWithAHugeTitleMarkupShowsItsTitleMadeFromTheStart)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    serve("1", 3, 1, kMonday);
    serve("2", 3, 1, kMonday);
    QVariantMap huge = record("1", "g", true, kMonday);
    huge.insert("htmlTitle", QStringLiteral("Opening <b>words</b> ") + QStringLiteral("<b>").repeated(30000)
                                 + QStringLiteral("</i>").repeated(30000));
    huge.insert("title", QStringLiteral("Opening words"));
    w->addThreadWithDictionaryTriggerDelegate(huge, false);
    QVariantMap plain = record("2", "g", true, kMonday);
    plain.insert("htmlTitle", QStringLiteral("Plain <i>title</i>"));
    w->addThreadWithDictionaryTriggerDelegate(plain, false);
    show();
    ASSERT_EVENTUALLY(checksDone());
    ASSERT_EVENTUALLY(list->titles().contains(QStringLiteral("Opening words") + QChar(0x2026)));
    ASSERT_EVENTUALLY(titlesOnScreen().contains(QStringLiteral("Opening words") + QChar(0x2026)));
    EXPECT_TRUE(titlesOnScreen().contains(QStringLiteral("Plain title")));
}
