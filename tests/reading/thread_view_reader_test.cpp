// What a reader sees of the thread view in a real window: a failed first load that says why and can be
// tried again, rows exactly as tall as their comments, the footer button's title, the reading position
// kept when the window closes, and the place kept when rows load after the window was resized.
#include "thread_view_support.h"

#include "common/KVRLoadingDataView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/ui/button.h"
#include "common/KVRButton.h"
#include "platform/ui/label.h"
#include "platform/ui/refresh_control.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRThreadPreviousStateManager.h"
#include "platform/views/toolbar_drawer.h"
#include "support/inside_window.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

#include <QFontMetricsF>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace threadview;
using lumaret::test::pumpEvents;

namespace {

const QByteArray kMonday = "Mon, 05 May 2014 10:00:00 GMT";

// A label shows its whole text: it is on screen, inside its container, and at least as large as its text
// laid out at its width.
void expectReadable(ui::Label *label, ui::View *container)
{
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    const QRectF f = label->frame();
    EXPECT_GE(f.left(), 0);
    EXPECT_LE(f.right(), container->bounds().width() + 0.5);
    const QSizeF needed = label->sizeThatFits(QSizeF(f.width(), 0));
    EXPECT_GE(f.width() + 0.5, needed.width()) << label->text().toStdString();
    EXPECT_GE(f.height() + 0.5, needed.height()) << label->text().toStdString();
    // Nothing is lost to elision: one line of the message would not fit, so it wraps.
    const qreal oneLine = QFontMetricsF(label->font()).horizontalAdvance(label->text());
    if (oneLine > f.width() + 0.5) {
        EXPECT_GT(needed.height(), QFontMetricsF(label->font()).height() * 1.5);
    }
}

// The row the reader sees first and how far below the table's top edge its top lies.
std::pair<int, qreal> firstVisibleRow(ui::TableView *table)
{
    auto rows = table->indexPathsForVisibleRows();
    std::sort(rows.begin(), rows.end());
    const qreal top = table->contentOffset().y() + table->contentInset().top;
    for (const ui::IndexPath &ip : rows) {
        const QRectF r = table->rectForRowAtIndexPath(ip);
        if (r.bottom() > top + 1)
            return {ip.row, r.top() - top};
    }
    return {-1, 0};
}

} // namespace

TEST_F(ThreadViewTest, AFailedFirstLoadSaysWhyReadablyAndCanBeTriedAgain)
{
    const struct {
        const char *name;
        int status;
        const char *message;
    } cases[] = {{"gone", 404, "THREAD_GONE"}, {"server error", 500, "THREAD_LOAD_FAILED"}};
    int number = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString thread = QString::number(++number);
        serve(thread, threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
        board.setFault(threadPath("g", thread), lumaret::test::Fault::answering(c.status));
        QPointer<KVRPostViewController> vc = open(thread);
        ASSERT_EVENTUALLY(!vc->isLoading() && board.requests().size() > 0);
        pumpEvents(30);
        KVRLoadingDataView *loading = vc->loadingView();
        ASSERT_TRUE(loading->isVisible());
        EXPECT_EQ(loading->messageLabel()->text(), foundation::tr(QString::fromLatin1(c.message)));
        expectReadable(loading->messageLabel(), loading);
        EXPECT_FALSE(loading->indicatorView()->isVisible() && loading->indicatorView()->isAnimating());

        // The way to try again sits under the message, its title whole.
        ui::Button *retry = loading->retryButton();
        ASSERT_NE(retry, nullptr);
        ASSERT_TRUE(retry->isVisible());
        EXPECT_GE(retry->frame().top(), loading->messageLabel()->frame().bottom());
        EXPECT_EQ(retry->titleForState(ui::StateNormal), foundation::tr(QStringLiteral("TRY_AGAIN")));
        expectReadable(retry->titleLabel(), retry);
        // F5 works from the empty screen as well.
        ASSERT_NE(vc->refreshControl(), nullptr);

        // The window narrows: the message wraps and stays whole.
        window->resize(260, 800);
        pumpEvents(30);
        expectReadable(loading->messageLabel(), loading);
        window->resize(480, 800);
        pumpEvents(30);

        // The server is back; the button loads the thread.
        board.clearFaults();
        retry->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
        EXPECT_FALSE(retry->isVisible());
        ASSERT_TRUE(settle(vc, 11));
        EXPECT_FALSE(loading->isVisible());
        nav->popViewController(false);
    }
}

TEST_F(ThreadViewTest, EveryRowIsAsTallAsItsDrawnCommentPlusTheMargins)
{
    // A size far from the desktop's default font, and comments with blank lines between paragraphs.
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setIntegerForKey(20, KVRSettingKey::FontSize);
    KVRSettingsManager::sharedManager()->loadSettings();
    QVariantList posts = numberedPosts(12);
    for (int i = 0; i < posts.size(); ++i) {
        QVariantMap p = posts[i].toMap();
        p.insert(QStringLiteral("com"), QStringLiteral("first<br><br>second%1<br><br><br>third<br>").arg(QString(i, u'!')));
        posts[i] = p;
    }
    serve(QStringLiteral("1000"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 12));
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    const qreal s = KVRSettingsManager::sharedManager()->fontSize();
    int checked = 0;
    for (ui::TableViewCell *c : table->visibleCells()) {
        auto *cell = qobject_cast<KVRBasePostCell *>(c);
        ASSERT_NE(cell, nullptr);
        cell->layoutIfNeeded();
        const ui::IndexPath ip = cell->replyLabel()->indexPath();
        KVRZelAttributedLabel *label = cell->replyLabel();
        SCOPED_TRACE(ip.row);
        // What the label draws, in its own font at its own width.
        const qreal drawn = std::ceil(label->sizeThatFits(QSizeF(label->width(), 0)).height());
        const qreal row = table->rectForRowAtIndexPath(ip).height();
        if (cell->reuseIdentifier() == QStringLiteral("TextCell")) {
            EXPECT_NEAR(row, drawn + 25 + 1.12 * s, 1.0);
            ++checked;
        } else {
            EXPECT_GE(row, drawn + 25 + 1.12 * s - 1.0);
        }
        // The whole comment shows inside the row.
        EXPECT_GE(label->height() + 0.5, drawn);
    }
    EXPECT_GE(checked, 2);
}

TEST_F(ThreadViewTest, TheFooterTitleIsWholeAndCentredAtTheWindowsWidths)
{
    serve(QStringLiteral("1000"), numberedPosts(600), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 500));
    ASSERT_EVENTUALLY(vc->tableFooterButton()->titleForState(ui::StateNormal) == foundation::tr(QStringLiteral("LOAD_MORE_COMMENTS")));
    for (int width : {480, 320, 900}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        pumpEvents(30);
        // Down to the end of the rows, where the footer is.
        for (int i = 0; i < 3; ++i) {
            vc->tableView()->setContentOffset(QPointF(0, 1e9), false);
            vc->tableView()->layoutIfNeeded();
        }
        ui::Button *button = vc->tableFooterButton();
        ASSERT_TRUE(button->isVisible());
        EXPECT_NEAR(button->width(), vc->tableView()->width(), 0.5);
        ui::Label *title = button->titleLabel();
        const qreal needed = QFontMetricsF(title->font()).horizontalAdvance(title->text());
        // The label is wide enough for its text, and the text's middle is the button's middle.
        EXPECT_GE(title->frame().width() + 0.5, std::ceil(needed));
        EXPECT_NEAR(title->frame().center().x(), button->bounds().center().x(), 1.0);
    }
}

TEST_F(ThreadViewTest, ClosingTheWindowKeepsTheReadingPosition)
{
    serve(QStringLiteral("1000"), numberedPosts(700), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 500));
    for (int i = 0; i < 2; ++i) {
        vc->tableView()->scrollToRowAtIndexPath({0, 321}, ui::TableViewScrollPosition::Top, false);
        vc->tableView()->layoutIfNeeded();
    }
    window->close();

    KVRThreadPreviousStateManager::finishSaving();
    const auto root = foundation::Plist::readFile(KVRThreadPreviousStateManager::fullThreadStateFilePath());
    ASSERT_TRUE(root.has_value());
    const QVariantMap entry = root->toMap().value(QStringLiteral("g")).toList().value(0).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("Identifier")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(entry.value(QStringLiteral("CurrentComment")).toLongLong(), 321);
}

TEST_F(ThreadViewTest, LoadingMoreAfterAResizeKeepsTheRowTheReaderWasOn)
{
    serve(QStringLiteral("1000"), numberedPosts(1200), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 500));
    ui::TableView *table = vc->tableView();
    // Read a while, then make the window narrower (longer rows) and wider again, and go on reading.
    table->scrollToRowAtIndexPath({0, 250}, ui::TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    window->resize(300, 800);
    pumpEvents(30);
    table->scrollToRowAtIndexPath({0, 490}, ui::TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    const auto before = firstVisibleRow(table);
    ASSERT_GE(before.first, 480);

    vc->loadMoreComments();
    table->layoutIfNeeded();
    EXPECT_EQ(rows(vc), 1000);
    const auto after = firstVisibleRow(table);
    EXPECT_EQ(after.first, before.first);
    EXPECT_NEAR(after.second, before.second, 1.0);
}

namespace {

// How strongly a widget's picture stands out from its background: the largest colour distance from the
// colour of its top-left corner.
int ink(QWidget *widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                             std::abs(qBlue(p) - qBlue(background))});
        }
    return most;
}

} // namespace

TEST_F(ThreadViewTest, TheDrawersDisabledButtonsLookDisabled)
{
    serve(QStringLiteral("1000"), numberedPosts(20), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 20));
    vc->menuButton()->trigger();
    views::ToolbarDrawer *drawer = vc->drawer();
    ASSERT_TRUE(drawer->isDrawerVisible());
    pumpEvents(30);
    ASSERT_TRUE(vc->downButton()->isEnabled());
    QWidget *down = drawer->widgetForItem(vc->downButton());
    ASSERT_NE(down, nullptr);
    const int enabledInk = ink(down);
    EXPECT_GT(enabledInk, 60);
    // Every button that cannot act yet is drawn faintly; every one that can, as strongly as "down".
    int disabled = 0;
    for (ui::BarButtonItem *item : {vc->informationButton(), vc->downloadButton(), vc->watchButton(), vc->shareButton(),
                                    vc->addButton()}) {
        QWidget *w = drawer->widgetForItem(item);
        ASSERT_NE(w, nullptr);
        if (item->isEnabled()) {
            EXPECT_GT(ink(w), enabledInk / 2);
        } else {
            EXPECT_LT(ink(w), enabledInk / 2);
            ++disabled;
        }
    }
    // Before a thread's posts are here none of them can act: all are drawn faintly.
    vc->enableDrawerButtons(false);
    pumpEvents(30);
    for (ui::BarButtonItem *item : {vc->informationButton(), vc->downloadButton(), vc->watchButton(), vc->shareButton(),
                                    vc->addButton(), vc->downButton()}) {
        ASSERT_FALSE(item->isEnabled());
        QWidget *w = drawer->widgetForItem(item);
        ASSERT_NE(w, nullptr);
        EXPECT_LT(ink(w), enabledInk / 2);
        ++disabled;
    }
    EXPECT_GT(disabled, 0);
}

// At the window's least size the drawer's buttons, Reply the last of them, and the bar above them lie whole
// inside the window.
TEST_F(ThreadViewTest, AtTheLeastWindowSizeTheDrawersButtonsShowWhole)
{
    window->resize(320, 480);
    serve(QStringLiteral("1000"), numberedPosts(20), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 20));
    vc->menuButton()->trigger();
    views::ToolbarDrawer *drawer = vc->drawer();
    ASSERT_TRUE(drawer->isDrawerVisible());
    pumpEvents(30);
    ASSERT_EQ(window->size(), QSize(320, 480));
    QWidget *reply = drawer->widgetForItem(vc->addButton());
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(window->rect().contains(QRect(reply->mapTo(window, QPoint(0, 0)), reply->size()))) << "Reply is cut off";
    EXPECT_GE(lumaret::test::expectControlsInsideWindow(drawer), 6);
    lumaret::test::expectControlsInsideWindow(vc->navigationController()->navigationBar());
}

// The window resized while the reply form lies over the thread: the drawer under the form follows the
// window's width as it does in view, and once the form is gone it spans the window, its buttons inside it.
TEST_F(ThreadViewTest, TheDrawerFollowsTheWindowsWidthUnderTheReplyForm)
{
    // Agreed to already: the form opens without the agreement over it.
    auto &defaults = foundation::UserDefaults::standard();
    const bool agreed = defaults.boolForKey(KVRSettingKey::AgreedToEULAv1);
    const auto restore = qScopeGuard([&] {
        defaults.setBoolForKey(agreed, KVRSettingKey::AgreedToEULAv1);
        KVRSettingsManager::sharedManager()->loadSettings();
    });
    defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
    KVRSettingsManager::sharedManager()->loadSettings();
    window->resize(480, 600);
    serve(QStringLiteral("1000"), numberedPosts(20), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 20));
    vc->menuButton()->trigger();
    views::ToolbarDrawer *drawer = vc->drawer();
    ASSERT_TRUE(drawer->isDrawerVisible());
    pumpEvents(30);
    for (const int width : {320, 700, 340}) {
        SCOPED_TRACE(width);
        vc->addButton()->trigger();
        ASSERT_EVENTUALLY(vc->presentedViewController() && !vc->presentedViewController()->isBeingPresented());
        window->resize(width, 600);
        pumpEvents(50);
        ASSERT_EQ(window->width(), width);
        EXPECT_EQ(drawer->width(), width) << "under the form";
        auto *stack = qobject_cast<ui::NavigationController *>(vc->presentedViewController());
        ASSERT_NE(stack, nullptr);
        auto *form = qobject_cast<KVRCreateTableViewController *>(stack->topViewController());
        ASSERT_NE(form, nullptr);
        form->dismissView(); // its Close
        ASSERT_EVENTUALLY(!vc->presentedViewController());
        pumpEvents(30);
        ASSERT_TRUE(drawer->isVisibleTo(window));
        const QRect shown(drawer->mapTo(window, QPoint(0, 0)), drawer->size());
        EXPECT_EQ(shown, QRect(0, shown.top(), width, shown.height())) << "the drawer does not span the window";
        QWidget *reply = drawer->widgetForItem(vc->addButton());
        ASSERT_NE(reply, nullptr);
        EXPECT_TRUE(window->rect().contains(QRect(reply->mapTo(window, QPoint(0, 0)), reply->size()))) << "Reply is cut off";
        EXPECT_GE(lumaret::test::expectControlsInsideWindow(drawer), 6);
    }
}

TEST_F(ThreadViewTest, APressedLinkIsHighlightedAndThumbnailsHaveRoundedCorners)
{
    serve(QStringLiteral("1000"), numberedPosts(6), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 6));
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();

    // Every comment starts with a quote link (">>1000"): pressing it fills grey behind it until released.
    auto *cell = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    KVRZelAttributedLabel *label = cell->replyLabel();
    const QRectF glyph = label->rectForCharacter(2);
    ASSERT_FALSE(glyph.isEmpty());
    ASSERT_FALSE(label->linkAtPoint(glyph.center()).isEmpty());
    const QImage before = label->grab().toImage();
    QTest::mousePress(label, Qt::LeftButton, {}, glyph.center().toPoint());
    const QImage pressed = label->grab().toImage();
    QTest::mouseRelease(label, Qt::LeftButton, {}, glyph.center().toPoint());
    const QImage after = label->grab().toImage();
    // A spot inside the link's box but between glyph strokes: the fill shows there only while pressed.
    int changed = 0;
    const QRect box = glyph.toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            changed += before.pixel(x, y) != pressed.pixel(x, y);
    EXPECT_GT(changed, box.width() * box.height() / 3);
    EXPECT_EQ(after, before);

    // The thumbnail of an image post: black, with its corners cut round (the row's colour shows there).
    auto *image = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(image, nullptr);
    KVRButton *thumb = image->postImageView();
    EXPECT_EQ(thumb->cornerRadius(), 3);
    const QImage shot = image->grab().toImage();
    const QPoint corner = thumb->mapTo(image, QPoint(0, 0));
    const QPoint edge = thumb->mapTo(image, QPoint(thumb->width() / 2, 0));
    EXPECT_EQ(QColor(shot.pixel(corner)), image->backgroundColor());
    EXPECT_NE(QColor(shot.pixel(edge)), image->backgroundColor());
}

// Every row's height is worked out off the main thread, after a load and after a resize: rows far from the
// screen end up exactly as tall as their content, and the row the reader is on stays where it was.
TEST_F(ThreadViewTest, RowsFarFromTheScreenTakeTheirExactHeightsAfterAResize)
{
    serve(QStringLiteral("1000"), numberedPosts(600), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 500));
    ui::TableView *table = vc->tableView();
    table->scrollToRowAtIndexPath({0, 100}, ui::TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    const auto expected = [&](int row) {
        const qreal s = KVRSettingsManager::sharedManager()->fontSize();
        const bool image = vc->threadDataSource()->postTypes().at(row) == 1;
        return KVRPostViewController::rowHeightFor(vc->threadDataSource()->attributedComments().at(row).get(), image,
                                                   image ? vc->labelWidth() : vc->textLabelWidth(), s,
                                                   KVRBasePostCell::timeLabelHeightForFontSize(s),
                                                   KVRSettingsManager::sharedManager()->thumbnailSize(),
                                                   KVRZelAttributedLabel::commentFontOfSize(s));
    };
    for (int width : {260, 700}) {
        SCOPED_TRACE(width);
        const auto before = firstVisibleRow(table);
        window->resize(width, 800);
        pumpEvents(20);
        ASSERT_EVENTUALLY(table->rectForRowAtIndexPath({0, 480}).height() == expected(480) &&
                          table->rectForRowAtIndexPath({0, 3}).height() == expected(3));
        table->layoutIfNeeded();
        EXPECT_EQ(firstVisibleRow(table).first, before.first);
    }
}

TEST_F(ThreadViewTest, TheDrawersPictureButtonsSayTheirNamesAsTooltips)
{
    serve(QStringLiteral("1000"), numberedPosts(6), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 6));
    vc->menuButton()->trigger();
    views::ToolbarDrawer *drawer = vc->drawer();
    ASSERT_TRUE(drawer->isDrawerVisible());
    pumpEvents(30);
    const struct {
        ui::BarButtonItem *item;
        const char *key;
    } buttons[] = {{vc->informationButton(), "THREAD_INFORMATION"}, {vc->downloadButton(), "DOWNLOAD_ALL_MEDIA"},
                   {vc->watchButton(), "WATCH_THREAD"},             {vc->downButton(), "JUMP_TO_END"},
                   {vc->shareButton(), "SHARE"},                    {vc->addButton(), "REPLY"}};
    QSet<QString> names;
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.key);
        QWidget *w = drawer->widgetForItem(b.item);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        const QString name = foundation::tr(QString::fromLatin1(b.key));
        // The string table has a text of its own for it, not the bare key.
        EXPECT_NE(name, QString::fromLatin1(b.key));
        EXPECT_EQ(w->toolTip(), name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), int(std::size(buttons)));
}
