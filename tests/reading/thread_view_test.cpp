// The thread view against the fake board over real HTTP: loading, refreshing, a thread that is gone, the
// batches of rows, the refresh timer, reading positions, the cells and the colour schemes.
#include "thread_view_support.h"
#include "support/note_shown.h"
#include "support/short_waits.h"
#include "support/stepped_clock.h"
#include "support/window_keys.h"

#include "common/KVRButton.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/refresh_control.h"
#include "platform/text/font_loading.h"
#include "platform/views/navigation_progress_bar.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRThreadPreviousStateManager.h"
#include "support/painted_colours.h"
#include "support/painted_emphasis.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest/QTest>

using namespace threadview;
using lumaret::test::pumpEvents;

namespace {

const QByteArray kMonday = "Mon, 05 May 2014 10:00:00 GMT";
const QByteArray kTuesday = "Tue, 06 May 2014 10:00:00 GMT";

// The thread of the board fixture with posters' flags added: a known flag, and one the board lacks.
QVariantList flaggedThread()
{
    QVariantList posts = QJsonDocument::fromJson([] {
        QFile f(lumaret::test::fixturePath(QStringLiteral("board/g/thread/57400001.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }()).toVariant().toMap().value(QStringLiteral("posts")).toList();
    QVariantMap op = posts[0].toMap();
    op.insert(QStringLiteral("country"), QStringLiteral("GB"));
    op.insert(QStringLiteral("sub"), QStringLiteral("Flags and badges"));
    op.insert(QStringLiteral("closed"), 1);
    posts[0] = op;
    QVariantMap second = posts[1].toMap();
    second.insert(QStringLiteral("country"), QStringLiteral("ZZ")); // no such flag on the board
    posts[1] = second;
    return posts;
}

} // namespace

// ---- Loading ---------------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, FirstLoadShowsEveryPostInItsCellWithHeaderBadgeAndThumbnail)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"), QStringLiteral("g"), QStringLiteral("Line one\nline two"));
    EXPECT_EQ(vc->title(), QStringLiteral("Line one line two"));
    // Until the posts arrive: the loading view, disabled drawer, no pull-to-refresh.
    EXPECT_FALSE(vc->downButton()->isEnabled());
    EXPECT_EQ(vc->refreshControl(), nullptr);

    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    EXPECT_EQ(board.count("HEAD", threadPath("g", "100")), 1);
    EXPECT_EQ(board.count("GET", threadPath("g", "100")), 1);
    EXPECT_TRUE(vc->downButton()->isEnabled());
    ASSERT_NE(vc->refreshControl(), nullptr);
    EXPECT_FALSE(vc->refreshControl()->isRefreshing());
    EXPECT_FALSE(views::NavigationProgressBar::forNavigationController(nav)->isShowing());
    ASSERT_EVENTUALLY(vc->tableFooterButton()->titleForState(ui::StateNormal) == foundation::tr(QStringLiteral("REFRESH")));

    // Rows 0-2 are image, text, image posts in alternating shades.
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    auto *r0 = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 0}));
    auto *r1 = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 1}));
    auto *r2 = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(r0 && r1 && r2);
    EXPECT_EQ(r0->reuseIdentifier(), QStringLiteral("PostCell"));
    EXPECT_EQ(r1->reuseIdentifier(), QStringLiteral("TextCell"));
    EXPECT_EQ(r2->reuseIdentifier(), QStringLiteral("PostCell"));
    EXPECT_EQ(r0->backgroundColor(), KVRColours::threadCellColour());
    EXPECT_EQ(r1->backgroundColor(), KVRColours::darkThreadCellColour());
    EXPECT_EQ(r2->backgroundColor(), KVRColours::threadCellColour());
    // 11 rows: the footer continues with the dark shade.
    EXPECT_EQ(vc->tableFooterButton()->backgroundColor(), KVRColours::darkThreadCellColour());

    EXPECT_TRUE(r1->timeLabel()->text().contains(QStringLiteral("101")));
    EXPECT_TRUE(r1->replyLabel()->text().size() > 0);
    EXPECT_EQ(r1->replyLabel()->indexPath(), (ui::IndexPath{0, 1}));
    // No country code: the header line starts where a flag would be.
    EXPECT_EQ(r1->flagLeft(), 8);
    EXPECT_TRUE(r1->flagImageView()->image().isNull());

    auto *image = static_cast<KVRPostImageViewCell *>(r0);
    EXPECT_TRUE(image->imageInfoLabel()->text().startsWith(QStringLiteral("JPG\n")) ||
                image->imageInfoLabel()->text().startsWith(QStringLiteral("PNG\n")))
        << image->imageInfoLabel()->text().toStdString();
    // Rows are tall enough for the thumbnail and its two lines of file information.
    const QRectF info = image->imageInfoLabel()->frame().translated(image->thumbnailLayoutView()->frame().topLeft());
    EXPECT_LE(info.bottom(), image->contentView()->bounds().height());
    EXPECT_GE(table->rectForRowAtIndexPath({0, 0}).height(), KVRSettingsManager::sharedManager()->thumbnailSize() + 69);
}

// Once the posts show, nothing on the screen is left moving: the progress bar under the navigation bar
// is gone the moment the load is done, not faded out over the frames that follow.
TEST_F(ThreadViewTest, TheProgressBarIsGoneTheMomentThePostsShow)
{
    ui::setAnimationsEnabled(true);
    const auto off = qScopeGuard([] { ui::setAnimationsEnabled(false); });
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    views::NavigationProgressBar *bar = views::NavigationProgressBar::forNavigationController(nav);
    EXPECT_TRUE(bar->isShowing()) << "the thread is being asked for";
    EXPECT_FALSE(bar->isHidden());
    ASSERT_EVENTUALLY(rows(vc) == 11);
    EXPECT_FALSE(bar->isShowing());
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(ThreadViewTest, TheFirstScreenIsLaidOutBeforeItShowsAndALoadAskedForMeanwhileShowsThePostsFirst)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    // One pass of the event loop at a time, up to the pass that brings the posts.
    QDeadlineTimer deadline(110000);
    while (!(vc->threadDataSource() && vc->threadDataSource()->comments().size() == 11) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(vc->threadDataSource()->comments().size(), 11);
    // Their first screen is laid out over the next passes: until then the loading view stays.
    EXPECT_TRUE(vc->firstScreenPending());
    EXPECT_TRUE(vc->isLoading());
    EXPECT_EQ(rows(vc), 0);
    EXPECT_TRUE(vc->loadingView()->messageLabel()->isVisible());

    // A refresh asked for now shows the posts at once, then loads again.
    vc->loadPosts();
    EXPECT_EQ(rows(vc), 11);
    EXPECT_FALSE(vc->firstScreenPending());
    EXPECT_TRUE(vc->isLoading());
    ASSERT_TRUE(settle(vc, 11));
    EXPECT_EQ(board.count("HEAD", threadPath("g", "100")), 2);
    EXPECT_EQ(rows(vc), 11);

    // Left alone, a thread's first screen shows whole: every row on screen as tall as its post measures.
    QPointer<KVRPostViewController> other = open(QStringLiteral("100"));
    ASSERT_TRUE(settle(other, 11));
    ui::TableView *table = other->tableView();
    table->layoutIfNeeded();
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    for (const ui::IndexPath &ip : visible)
        EXPECT_EQ(table->rectForRowAtIndexPath(ip).height(), other->calculatedHeightForRowAtIndexPathManual(ip, true))
            << ip.row;
}

// On a machine so busy that a pass of the event loop has spent its time on setting up before it comes to
// the rows' quick guesses (as a loaded machine or a sanitized build does), the first screen still shows.
TEST_F(ThreadViewTest, TheFirstScreenShowsEvenWhenEveryPassOutlastsItsTime)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    // Set before the thread's answer can arrive: that comes through the event loop.
    vc->setFirstScreenPassBudget(0);
    ASSERT_WHEN(vc && vc->threadDataSource() && vc->threadDataSource()->comments().size() == 11);
    ASSERT_WHEN(rows(vc) == 11 && idle(vc));
    EXPECT_FALSE(vc->firstScreenPending());
    EXPECT_FALSE(vc->loadingView()->messageLabel()->isVisible());
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    auto *first = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(ThreadViewTest, EveryFontTheFirstRowsDrawInIsLoadedBeforeTheyShow)
{
    // Loading a font costs milliseconds: the rows' fonts are loaded one per pass while the thread comes
    // in, and the first screen shows once all of them are. A font the rows draw in that was missed (a
    // label's font, a comment's code) would be loaded in the pass that shows them.
    QVariantList posts = numberedPosts(12);
    for (int i = 0; i < posts.size(); ++i) {
        QVariantMap p = posts[i].toMap();
        p.insert(QStringLiteral("id"), QStringLiteral("Ab%1cdEF").arg(i));
        if (i % 2 == 1)
            p.insert(QStringLiteral("com"), p.value(QStringLiteral("com")).toString()
                                                + QStringLiteral("<br><pre>int main() { return %1; }</pre>").arg(i));
        posts[i] = p;
    }
    serve(QStringLiteral("300"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("300"));
    QDeadlineTimer deadline(110000);
    while (vc && rows(vc) == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(rows(vc), 12);
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_GE(visible.size(), 2u);
    bool sawCode = false;
    bool sawImage = false;
    for (const ui::IndexPath &ip : visible) {
        auto *cell = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath(ip));
        ASSERT_NE(cell, nullptr) << ip.row;
        std::vector<QFont> fonts = text::fontsIn(cell->timeLabel()->attributedText(), cell->timeLabel()->font());
        const KVRAttributedComment comment = vc->threadDataSource()->attributedComments().at(ip.row);
        ASSERT_TRUE(comment);
        const std::vector<QFont> commentFonts = text::fontsIn(*comment, cell->replyLabel()->font());
        sawCode = sawCode || commentFonts.size() > 1;
        fonts.insert(fonts.end(), commentFonts.begin(), commentFonts.end());
        ASSERT_FALSE(cell->userIDLabel()->isHidden()) << ip.row;
        fonts.push_back(cell->userIDLabel()->font());
        if (auto *image = qobject_cast<KVRPostImageViewCell *>(cell)) {
            sawImage = true;
            fonts.push_back(image->imageInfoLabel()->font());
        }
        for (const QFont &font : fonts)
            EXPECT_TRUE(text::isFontLoaded(font)) << "row " << ip.row << ": " << font.key().toStdString();
    }
    EXPECT_TRUE(sawCode);
    EXPECT_TRUE(sawImage);
}

// Emphasis is drawn in the post cell: the same letters bold (<b>, <strong>, the red ban note's <b>) are
// wider and darker than at normal weight, and italic ones lean, read off the label's pixels.
TEST_F(ThreadViewTest, BoldAndItalicAreDrawnInThePostCell)
{
    QVariantList posts = numberedPosts(2);
    QVariantMap reply = posts[1].toMap();
    reply.insert(QStringLiteral("com"), QStringLiteral("MMMMMM<br><b>MMMMMM</b><br><strong>MMMMMM</strong><br>"
                                                      "<b style=\"color: red;\">MMMMMM</b><br><i>llllll</i><br>llllll"));
    posts[1] = reply;
    serve(QStringLiteral("1000"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 2));
    vc->tableView()->layoutIfNeeded();
    auto *cell = qobject_cast<KVRBasePostCell *>(vc->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    const std::vector<lumaret::test::PaintedTextLine> lines = lumaret::test::paintedTextLines(cell->replyLabel());
    ASSERT_EQ(lines.size(), 6u) << cell->replyLabel()->text().toStdString();
    const lumaret::test::PaintedTextLine &plain = lines[0];
    for (int bold : {1, 2, 3}) {
        SCOPED_TRACE(bold);
        EXPECT_GT(lines[size_t(bold)].width(), plain.width() * 1.06) << "bold letters are wider";
    }
    EXPECT_GT(lines[1].ink, plain.ink * 1.25) << "bold strokes are thicker";
    EXPECT_GT(lines[2].ink, plain.ink * 1.25);
    EXPECT_GT(lines[4].slant, lines[5].slant + 0.7) << "italic letters lean right";
    EXPECT_LT(std::abs(lines[5].slant), 0.5) << "upright letters stand straight";
}

TEST_F(ThreadViewTest, AStickyClosedThreadOpenedWithoutItsListShowsLockAndPinOnItsFirstPost)
{
    // Opened by its address, a link or the board index, the screen is not told the thread is sticky: the
    // thread's own first post says so.
    QVariantList posts = threadFixturePosts(QStringLiteral("g_100.json"));
    QVariantMap op = posts[0].toMap();
    op.insert(QStringLiteral("sticky"), 1);
    op.insert(QStringLiteral("closed"), 1);
    posts[0] = op;
    serve(QStringLiteral("100"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"), QStringLiteral("g"), QStringLiteral("Rules"));
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    vc->tableView()->layoutIfNeeded();
    auto *first = qobject_cast<KVRBasePostCell *>(vc->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    int icons = 0;
    for (const text::AttributedString::Run &run : first->timeLabel()->attributedText().runs())
        icons += run.attributes.has(text::Attribute::Image) ? 1 : 0;
    EXPECT_EQ(icons, 2) << "the lock and the pin lead the first post's header";
}

TEST_F(ThreadViewTest, CellsShowFlagsAndPosterIDsAndForgetThemWhenReused)
{
    serve(QStringLiteral("57400001"), flaggedThread(), kMonday);
    // The opening post's flag comes slowly.
    board.setFault(QStringLiteral("/image/country/gb.gif"), lumaret::test::Fault::delayedBy(300));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"));
    ASSERT_TRUE(settle(vc, 6));
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    // Laying out may have measured the rows at a new width: the cells are dealt out again once those
    // heights land, so they are taken after that.
    ASSERT_EVENTUALLY(idle(vc));
    table->layoutIfNeeded();
    auto *op = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, 0}));
    auto *second = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(op && second);

    // Poster IDs show as badges 6 points wider than their text.
    EXPECT_FALSE(op->userIDLabel()->isHidden());
    EXPECT_EQ(op->userIDLabel()->text(), QStringLiteral("Ab3dE+9f"));
    const qreal textWidth = QFontMetricsF(op->userIDLabel()->font()).horizontalAdvance(QStringLiteral("Ab3dE+9f"));
    EXPECT_NEAR(op->userIDLabel()->sizeThatFits(QSizeF()).width(), std::ceil(textWidth) + 6, 1.0);
    // The locked opening post shows the lock image in front of the name; a reply only its capcode's.
    EXPECT_FALSE(second->timeLabel()->attributedText().string().startsWith(QChar(0xFFFC)));
    EXPECT_TRUE(op->timeLabel()->attributedText().string().startsWith(QChar(0xFFFC)));
    // A flag the board does not have shows the substitute, the header line staying right of it.
    ASSERT_EVENTUALLY(!second->flagImageView()->image().isNull());
    EXPECT_EQ(second->flagLeft(), 32);

    // The opening post's cell is reused for a post without country while its flag is still on the way:
    // the late flag must not land on it.
    vc->configureImageCellAtIndexPathForSizing(op, {0, 2}, false);
    EXPECT_EQ(op->flagLeft(), 8);
    pumpEvents(450);
    EXPECT_EQ(op->flagLeft(), 8);
    EXPECT_TRUE(op->flagImageView()->image().isNull());
    EXPECT_EQ(op->userIDLabel()->text(), QStringLiteral("Q1w2E3r4"));

    // Configured for the opening post again, the flag arrives.
    board.clearFaults();
    vc->configureImageCellAtIndexPathForSizing(op, {0, 0}, false);
    ASSERT_EVENTUALLY(!op->flagImageView()->image().isNull() && op->flagLeft() == 32);

    // The thumbnail arrives from the thumbnail host in place of the placeholder.
    ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/g/1399022071123s.jpg")) >= 1);
    ASSERT_EVENTUALLY(!op->postImageView()->imageForState(ui::StateNormal).isNull() &&
                      op->postImageView()->imageForState(ui::StateNormal) != vc->loadingImage());
}

// In a narrow window a header too long for its line beside a poster ID (a capcode, a long name) is drawn
// smaller so the post's number and age stay in view; in a wide one it keeps its size.
TEST_F(ThreadViewTest, AHeaderTooLongForANarrowWindowIsDrawnSmallerNotCut)
{
    serve(QStringLiteral("57400001"), flaggedThread(), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"));
    ASSERT_TRUE(settle(vc, 6));
    ui::TableView *table = vc->tableView();
    const auto headerOf = [&](int row) -> text::AttributedLabel * {
        table->layoutIfNeeded();
        auto *cell = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, row}));
        if (!cell)
            return nullptr;
        cell->layoutIfNeeded();
        return cell->timeLabel();
    };
    const auto oneLineWidth = [](const text::AttributedLabel *label) {
        return text::AttributedLabel::sizeThatFits(label->attributedText(), QWIDGETSIZE_MAX, label->font(), 1).width();
    };
    // The size the post's number is drawn at.
    const auto firstSize = [](const text::AttributedLabel *label) {
        qreal size = 0;
        const text::AttributedString &t = label->attributedText();
        const qsizetype number = t.string().indexOf(QStringLiteral("No.\u00A0"));
        t.enumerateAttributes({0, t.length()}, [&](text::Range r, const text::Attributes &a) {
            if (number >= r.location && number < r.location + r.length)
                size = a.font().pointSize;
        });
        return size;
    };
    // The moderator's post: capcode, name and number beside a poster ID.
    const int admin = 3;
    for (const int width : {320, 480, 320}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        pumpEvents(50);
        ASSERT_EVENTUALLY(idle(vc));
        table->scrollToRowAtIndexPath({0, admin}, ui::TableViewScrollPosition::Top, false);
        text::AttributedLabel *header = headerOf(admin);
        ASSERT_TRUE(header);
        ASSERT_TRUE(header->attributedText().string().contains(QStringLiteral("Admin")));
        EXPECT_TRUE(header->attributedText().string().contains(QStringLiteral("No.\u00A0")));
        EXPECT_LE(oneLineWidth(header), header->width() + 0.5) << "the header is cut at its end";
        if (width == 320)
            EXPECT_LT(firstSize(header), 10) << "the header was not made smaller";
        else
            EXPECT_EQ(firstSize(header), 10) << "a header that fits keeps its size";
        EXPECT_GE(firstSize(header), 10 * KVRBasePostCell::kLeastHeaderScale);
    }
}

// At the least window a name too long for the header's line even at its least size, beside a poster ID,
// gives way: it is cut short with an ellipsis, and the post's number and age show whole inside the row,
// left of the badge. So for the opening post behind its lock icon and flag, and for a reply.
TEST_F(ThreadViewTest, ALongNameBesideAPosterIDGivesWayToTheNumberAndAge)
{
    const QString longName = QStringLiteral("Reginald Algernon Fotheringay-Whitworth of the Very Long Name");
    QVariantList posts = flaggedThread();
    for (const int row : {0, 4}) {
        QVariantMap post = posts[row].toMap();
        post.insert(QStringLiteral("name"), longName);
        posts[row] = post;
    }
    serve(QStringLiteral("57400001"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"));
    ASSERT_TRUE(settle(vc, 6));
    window->resize(320, 800);
    pumpEvents(50);
    ASSERT_EVENTUALLY(idle(vc));
    ui::TableView *table = vc->tableView();
    for (const int row : {0, 4}) {
        SCOPED_TRACE(row);
        table->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Top, false);
        table->layoutIfNeeded();
        auto *cell = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        text::AttributedLabel *header = cell->timeLabel();
        ASSERT_FALSE(cell->userIDLabel()->isHidden());
        const QRect badge = cell->userIDLabel()->geometry();
        const QRect line = header->geometry();
        EXPECT_TRUE(cell->contentView()->rect().contains(line));
        EXPECT_LE(line.right(), badge.left()) << "the header runs under the badge";

        const QString shown = header->attributedText().string();
        const QString postNumber = vc->threadDataSource()->comments().at(row)->postID();
        const qsizetype number = shown.indexOf(postNumber);
        ASSERT_GT(number, 0) << "the number is gone: " << shown.toStdString();
        ASSERT_TRUE(shown.endsWith(QLatin1Char(')'))) << "the age is gone: " << shown.toStdString();
        // Every character from the number to the age's closing bracket is drawn, inside the label.
        for (qsizetype i = number; i < shown.size(); ++i) {
            const QRectF glyph = header->rectForCharacter(int(i));
            EXPECT_FALSE(glyph.isEmpty()) << "not drawn: " << QString(shown.at(i)).toStdString();
            EXPECT_TRUE(QRectF(header->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(glyph))
                << "drawn outside the header: " << QString(shown.at(i)).toStdString();
        }
        EXPECT_LE(text::AttributedLabel::sizeThatFits(header->attributedText(), QWIDGETSIZE_MAX, header->font(), 1).width(),
                  line.width() + 0.5);
        // The name gives way: its start shows, its end is cut with an ellipsis.
        EXPECT_TRUE(shown.contains(QStringLiteral("Reginald"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(longName)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << "no ellipsis: " << shown.toStdString();
        const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
        EXPECT_FALSE(header->rectForCharacter(int(ellipsis)).isEmpty());
    }
    window->grab().save(lumaret::test::outputPath(QStringLiteral("thread-long-name-320.png")));
}

TEST_F(ThreadViewTest, APostWhoseFileWasDeletedShowsItsTypeWithoutAZeroSize)
{
    // The board fixture's last post: the service sends "filedeleted" with a size of 0.
    const QVariantList posts = QJsonDocument::fromJson([] {
        QFile f(lumaret::test::fixturePath(QStringLiteral("board/g/thread/57400001.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }()).toVariant().toMap().value(QStringLiteral("posts")).toList();
    ASSERT_EQ(posts.size(), 6);
    ASSERT_EQ(posts[5].toMap().value(QStringLiteral("fsize")).toInt(), 0);
    serve(QStringLiteral("57400001"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"));
    ASSERT_TRUE(settle(vc, 6));
    ui::TableView *table = vc->tableView();
    table->scrollToRowAtIndexPath({0, 5}, ui::TableViewScrollPosition::Bottom, false);
    table->layoutIfNeeded();
    auto *deleted = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, 5}));
    auto *kept = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, 4}));
    ASSERT_TRUE(deleted && kept);
    EXPECT_EQ(deleted->imageInfoLabel()->text(), QStringLiteral("JPG"));
    EXPECT_EQ(kept->imageInfoLabel()->text(), QStringLiteral("WEBM\n2.00 MB"));
}

TEST_F(ThreadViewTest, RefreshWithNothingNewKeepsThePostsAndFetchesNothing)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    const KVRAttributedComment before = vc->threadDataSource()->attributedComments().at(1);

    vc->refreshControl()->userTriggered(); // the desktop's pull: F5 or the table's "Refresh"
    EXPECT_TRUE(vc->isLoading());
    // The service answers an unchanged thread with 304: one HEAD, and the reader hears at once.
    ASSERT_EVENTUALLY(board.count("HEAD", threadPath("g", "100")) >= 2 && idle(vc));
    pumpEvents(50);
    EXPECT_EQ(board.count("HEAD", threadPath("g", "100")), 2);
    EXPECT_EQ(board.count("GET", threadPath("g", "100")), 1);
    EXPECT_FALSE(vc->refreshControl()->isRefreshing());
    EXPECT_EQ(rows(vc), 11);
    EXPECT_EQ(vc->threadDataSource()->attributedComments().at(1), before);
}

TEST_F(ThreadViewTest, RefreshWithNewPostsByTheFooterButtonShowsThem)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    ASSERT_EVENTUALLY(vc->tableFooterButton()->titleForState(ui::StateNormal) == foundation::tr(QStringLiteral("REFRESH")));

    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100_refresh.json")), kTuesday);
    vc->tableFooterButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(settle(vc, 13));
    EXPECT_EQ(board.count("GET", threadPath("g", "100")), 2);
    EXPECT_EQ(vc->threadDataSource()->identifiers().last(), QStringLiteral("113"));
    vc->downButton()->trigger(); // the drawer's "down" button
    vc->tableView()->layoutIfNeeded();
    auto *last = qobject_cast<KVRBasePostCell *>(vc->tableView()->cellForRowAtIndexPath({0, 12}));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->timeLabel()->text().contains(QStringLiteral("113")));
    EXPECT_EQ(vc->tableFooterButton()->backgroundColor(), KVRColours::darkThreadCellColour());
}

TEST_F(ThreadViewTest, ReplyPostedScrollsToTheEndOnceNewPostsArrive)
{
    serve(QStringLiteral("1000"), numberedPosts(60), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_TRUE(settle(vc, 60));
    vc->tableView()->layoutIfNeeded();
    EXPECT_EQ(vc->tableView()->indexPathsForVisibleRows().front().row, 0);

    // Nothing new yet: the wish to scroll waits for the load that brings posts.
    vc->createdNewReply();
    ASSERT_EVENTUALLY(idle(vc));
    EXPECT_TRUE(vc->shouldScrollToBottom());
    serve(QStringLiteral("1000"), numberedPosts(61), kTuesday);
    vc->loadPosts();
    ASSERT_EVENTUALLY(rows(vc) == 61 && !vc->shouldScrollToBottom());
    vc->tableView()->layoutIfNeeded();
    const auto visible = vc->tableView()->indexPathsForVisibleRows();
    EXPECT_EQ(std::max_element(visible.begin(), visible.end())->row, 60);
}

// ---- Failures ---------------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, AThreadThatIsGoneEndsTheLoadingStateAndIsNotAskedForAgain)
{
    setAutoRefresh(true);
    board.removeContent(threadPath("g", "404"));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("404"));
    ASSERT_EVENTUALLY(vc->isThreadGone());
    EXPECT_FALSE(vc->isLoading());
    EXPECT_EQ(vc->loadingView()->messageLabel()->text(), foundation::tr(QStringLiteral("THREAD_GONE")));
    EXPECT_FALSE(vc->loadingView()->indicatorView()->isAnimating());
    EXPECT_FALSE(views::NavigationProgressBar::forNavigationController(nav)->isShowing());
    EXPECT_EQ(vc->refreshTimer(), nullptr);
    // A scheme change does not make the view pretend to load again.
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, 0);
    EXPECT_EQ(vc->loadingView()->messageLabel()->text(), foundation::tr(QStringLiteral("THREAD_GONE")));
    const int asked = threadRequests(QStringLiteral("404"));
    vc->refreshIfNotEmpty(); // what the timer would do
    pumpEvents(100);
    EXPECT_EQ(threadRequests(QStringLiteral("404")), asked);
}

// A thread deleted while the board is slow: its first answer is late, so the empty screen says the board is
// still being tried; a later try gets the 404 and the screen says the thread is gone, never "no connection".
// Shown posts stay while a late refresh goes on, and its 404 ends automatic refresh. The waits run on a
// clock the test moves on.
TEST_F(ThreadViewTest, AThreadGoneBehindALateFirstAnswerSaysItIsGone)
{
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds late(net::HttpClient::shared()->lateAnswerMs());
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    setAutoRefresh(true);
    const QString path = threadPath("g", "100");
    board.removeContent(path);
    board.setFault(path, lumaret::test::Fault::delayedBy(600000).limitedTo(1));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_WHEN(board.count("HEAD", path) == 1);
    clock.advance(late);
    ASSERT_EVENTUALLY(vc->loadingView() && vc->loadingView()->message() == foundation::tr(QStringLiteral("STILL_TRYING")));
    EXPECT_TRUE(vc->isLoading());
    EXPECT_TRUE(vc->loadingView()->messageLabel()->isVisible());
    EXPECT_TRUE(vc->loadingView()->indicatorView()->isAnimating());

    // The silent try runs out; the next one is answered with the 404.
    clock.advance(timeout - late);
    ASSERT_WHEN(!vc->isLoading());
    EXPECT_TRUE(vc->isThreadGone());
    EXPECT_EQ(vc->loadingView()->messageLabel()->text(), foundation::tr(QStringLiteral("THREAD_GONE")));
    EXPECT_FALSE(vc->loadingView()->indicatorView()->isAnimating());
    EXPECT_EQ(vc->refreshTimer(), nullptr);
    pumpEvents(300);
    EXPECT_EQ(vc->loadingView()->messageLabel()->text(), foundation::tr(QStringLiteral("THREAD_GONE")));
    EXPECT_EQ(board.count("HEAD", path), 2);
    EXPECT_EQ(board.count("GET", path), 0);
    nav->popViewController(false);

    // Open and read, then deleted while the board is slow: F5 keeps the posts and ends in "gone".
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    board.clearFaults();
    vc = open(QStringLiteral("100"));
    ASSERT_TRUE(settle(vc, 11));
    board.removeContent(path);
    board.setFault(path, lumaret::test::Fault::delayedBy(600000).limitedTo(1));
    const int asked = board.count("HEAD", path);
    vc->loadPosts();
    ASSERT_WHEN(board.count("HEAD", path) == asked + 1);
    clock.advance(late);
    EXPECT_EQ(rows(vc), 11) << "the posts went while the refresh was late";
    clock.advance(timeout - late);
    ASSERT_WHEN(!vc->isLoading());
    EXPECT_TRUE(vc->isThreadGone());
    EXPECT_EQ(rows(vc), 11);
    EXPECT_EQ(vc->refreshTimer(), nullptr);
    QStringList said;
    for (const KVRProgressHUD *overlay : nav->view()->findChildren<KVRProgressHUD *>())
        said << overlay->detailsLabelText();
    EXPECT_EQ(said, QStringList{foundation::tr(QStringLiteral("THREAD_GONE"))});
}

// The board answers the first try with a server fault and then says nothing: a server fault is no answer,
// so once the answer is late the empty screen says the board is still being tried, on screen, until a
// later try brings the posts. The waits run on a clock the test moves on, so the tries are counted per
// step of it.
TEST_F(ThreadViewTest, AServerFaultThenSilenceSaysItIsStillTrying)
{
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds late(net::HttpClient::shared()->lateAnswerMs());
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    const QString path = threadPath("g", "100");
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    board.addFault(path, lumaret::test::Fault::answering(503).onlyFor("HEAD").limitedTo(1));
    board.addFault(path, lumaret::test::Fault::delayedBy(600000).onlyFor("HEAD").limitedTo(1));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    const QString note = foundation::tr(QStringLiteral("STILL_TRYING"));
    // The fault is asked again at once; until the answer is late nothing is said.
    ASSERT_WHEN(board.count("HEAD", path) == 2);
    EXPECT_NE(vc->loadingView()->message(), note) << "said before the answer was late";
    clock.advance(late);
    ASSERT_WHEN(rows(vc) > 0 || vc->loadingView()->message() == note);
    ASSERT_EQ(rows(vc), 0) << "the posts came without the note";
    lumaret::test::expectNoteShown(vc->loadingView(), window, note);
    EXPECT_TRUE(vc->loadingView()->indicatorView()->isAnimating());
    EXPECT_EQ(board.count("HEAD", path), 2);

    // The silent try runs out and the third is answered.
    clock.advance(timeout - late);
    ASSERT_TRUE(settle(vc, 11));
    EXPECT_EQ(board.count("HEAD", path), 3);
}

// Back while the board is silent ends the load: no try goes out after it, whichever screen it was.
TEST_F(ThreadViewTest, BackDuringALoadEndsIt)
{
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    const QString path = threadPath("g", "100");
    board.setFault(path, lumaret::test::Fault::delayedBy(600000));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_WHEN(board.count("HEAD", path) == 1);
    nav->popViewController(false);
    ASSERT_EVENTUALLY(clock.running() == 0);   // no wait of the load is left to send a try
    clock.advance((1 + KVR4ChanAPI::kRetries) * timeout);
    lumaret::test::pumpEvents(300); // a try sent would reach the board meanwhile
    EXPECT_EQ(board.count("HEAD", path), 1) << "tries went out after Back";
}

// F5 or Ctrl+R while a load waits on a silent board starts it anew at once, before the first posts as
// after them: the new try is answered and shown, and the silent one is never heard of again.
TEST_F(ThreadViewTest, F5DuringASilentLoadStartsItAnew)
{
    const lumaret::test::ShortWaits waits(60000, 60000);
    const QString path = threadPath("g", "100");
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"F5", Qt::Key_F5, Qt::NoModifier}, {"Ctrl+R", Qt::Key_R, Qt::ControlModifier}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        board.clearRequests();
        serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
        board.setFault(path, lumaret::test::Fault::delayedBy(600000).onlyFor("HEAD").limitedTo(1));
        QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
        ASSERT_WHEN(board.count("HEAD", path) == 1);
        ASSERT_TRUE(vc->isLoading());
        lumaret::test::pressInWindow(window, k.key, k.modifiers);
        ASSERT_TRUE(waitUntil([&] { return board.count("HEAD", path) == 2; }, 3000)) << "the key sent nothing";
        ASSERT_TRUE(settle(vc, 11));

        // With the posts shown: the thread changed, the refresh waits on a silent board, the key asks anew.
        serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100_refresh.json")), kTuesday);
        board.setFault(path, lumaret::test::Fault::delayedBy(600000).onlyFor("HEAD").limitedTo(1));
        vc->loadPosts();
        ASSERT_WHEN(board.count("HEAD", path) == 3);
        ASSERT_TRUE(vc->refreshControl() && vc->refreshControl()->isRefreshing());
        lumaret::test::pressInWindow(window, k.key, k.modifiers);
        ASSERT_TRUE(waitUntil([&] { return board.count("HEAD", path) == 4; }, 3000)) << "the key sent nothing";
        ASSERT_WHEN(!vc->isLoading() && !vc->refreshControl()->isRefreshing());
        lumaret::test::pumpEvents(300);
        // One load at a time: one HEAD and one GET per answered load, nothing more.
        EXPECT_EQ(board.count("HEAD", path), 4);
        EXPECT_EQ(board.count("GET", path), 2);
        EXPECT_GT(rows(vc), 11) << "the refresh's new posts are not shown";
        nav->popViewController(false);
    }
}

// A board that never answers: each try is waited for until its time-out, on a clock the test moves on, and
// the next goes out at once; after the last the screen says so, in words that fit on it.
TEST_F(ThreadViewTest, ABoardThatNeverAnswersIsSaidToHaveNotAnswered)
{
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    const QString path = threadPath("g", "100");
    board.setFault(path, lumaret::test::Fault::delayedBy(600000));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    for (int tries = 1; tries <= 1 + KVR4ChanAPI::kRetries; ++tries) {
        SCOPED_TRACE(tries);
        ASSERT_WHEN(board.count("HEAD", path) == tries);
        EXPECT_TRUE(vc->isLoading());
        clock.advance(timeout - std::chrono::milliseconds(1));
        EXPECT_TRUE(vc->isLoading()) << "a try was given up before its time-out";
        clock.advance(std::chrono::milliseconds(1));
    }
    ASSERT_WHEN(!vc->isLoading());
    EXPECT_EQ(board.count("HEAD", path), 1 + KVR4ChanAPI::kRetries);
    lumaret::test::expectNoteShown(vc->loadingView(), window, foundation::tr(QStringLiteral("THREAD_NO_ANSWER")));
    EXPECT_FALSE(vc->loadingView()->indicatorView()->isAnimating());
}

TEST_F(ThreadViewTest, AThreadOpenedByLinkThatFailsToLoadIsTitledByWhatHappened)
{
    // A link or an address opens the thread before its title is known.
    const QString loading = foundation::tr(QStringLiteral("LOADING"));
    const struct {
        const char *thread;
        int status;
        QString title;
    } cases[] = {{"401", 404, foundation::tr(QStringLiteral("THREAD_NOT_FOUND"))},
                 {"402", 500, QStringLiteral("No. 402")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        const QString thread = QString::fromLatin1(c.thread);
        serve(thread, threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
        board.setFault(threadPath("g", thread), lumaret::test::Fault::answering(c.status));
        QPointer<KVRPostViewController> vc = open(thread, QStringLiteral("g"), loading);
        EXPECT_EQ(vc->title(), loading);
        ASSERT_EVENTUALLY(!vc->isLoading() && vc->loadingView()->messageLabel()->isVisible() &&
                          !vc->loadingView()->indicatorView()->isAnimating());
        EXPECT_EQ(vc->title(), c.title);
        // Once the posts come, the thread's own title replaces it.
        board.clearFaults();
        vc->loadingView()->retryButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
        ASSERT_TRUE(settle(vc, 11));
        EXPECT_NE(vc->title(), c.title);
        EXPECT_NE(vc->title(), loading);
        nav->popViewController(false);
    }
}

// Opened by a link, the thread takes the title its opening post gives once the posts are here, whatever
// that post's subject holds (an empty one, as older threads send, is none); the window's title keeps the
// poster's text to itself.
TEST_F(ThreadViewTest, AThreadOpenedByLinkTakesItsOpeningPostsTitle)
{
    const QString loading = foundation::tr(QStringLiteral("LOADING"));
    const QString app = QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const struct {
        const char *thread;
        QVariant subject;   // invalid: none
        QVariant comment;
        QString title;
        QString windowTitle;
    } cases[] = {
        {"411", QStringLiteral(""), QStringLiteral("a comment"), QStringLiteral("a comment"),
         QStringLiteral("/g/ \u2014 \u2068a comment\u2069") + app},
        {"412", QVariant(), QVariant(), QStringLiteral(""), QStringLiteral("/g/") + app},
        {"413", QVariant(), QStringLiteral("only a <b>comment</b>"), QStringLiteral("only a comment"),
         QStringLiteral("/g/ \u2014 \u2068only a comment\u2069") + app},
        {"414", QStringLiteral("Lumaret \u202Ereh tcej"), QStringLiteral("a comment"), QStringLiteral("Lumaret \u202Ereh tcej"),
         QStringLiteral("/g/ \u2014 \u2068Lumaret \u202Ereh tcej\u2069") + app},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        const QString thread = QString::fromLatin1(c.thread);
        QVariantList posts = threadFixturePosts(QStringLiteral("g_100.json"));
        QVariantMap op = posts[0].toMap();
        op.remove(QStringLiteral("sub"));
        op.remove(QStringLiteral("com"));
        if (c.subject.isValid())
            op.insert(QStringLiteral("sub"), c.subject);
        if (c.comment.isValid())
            op.insert(QStringLiteral("com"), c.comment);
        posts[0] = op;
        serve(thread, posts, kMonday);
        QPointer<KVRPostViewController> vc = open(thread, QStringLiteral("g"), loading);
        ASSERT_TRUE(settle(vc, 11));
        EXPECT_EQ(vc->title(), c.title);
        ASSERT_EVENTUALLY(window->windowTitle() == c.windowTitle);
        EXPECT_FALSE(window->windowTitle().contains(loading));
        nav->popViewController(false);
    }
}

TEST_F(ThreadViewTest, AFailedLoadEndsTheLoadingStateAndKeepsAutomaticRefreshAlive)
{
    setAutoRefresh(true, 10);
    const QString path = threadPath("g", "100");
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    board.setFault(path, lumaret::test::Fault::answering(500));
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_EVENTUALLY(!vc->isLoading() && vc->refreshTimer() != nullptr);
    EXPECT_EQ(rows(vc), 0);
    EXPECT_EQ(vc->loadingView()->messageLabel()->text(), foundation::tr(QStringLiteral("THREAD_LOAD_FAILED")));
    EXPECT_FALSE(vc->loadingView()->indicatorView()->isAnimating());
    EXPECT_EQ(vc->refreshTimer()->timeInterval(), 10);

    // The server recovers; the timer's next run loads the thread although nothing was shown yet.
    board.clearFault(path);
    vc->refreshIfNotEmpty();
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc) && vc->refreshTimer() != nullptr);

    // A refresh that fails leaves the posts shown and the timer armed.
    board.setFault(path, lumaret::test::Fault::answering(500));
    vc->loadPosts();
    ASSERT_EVENTUALLY(idle(vc));
    EXPECT_EQ(rows(vc), 11);
    EXPECT_NE(vc->refreshTimer(), nullptr);
    EXPECT_FALSE(vc->refreshControl()->isRefreshing());
}

// ---- Batches of rows ------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, LongThreadsShowFiveHundredRowsPerBatchThenTheFooterRefreshes)
{
    serve(QStringLiteral("1000"), numberedPosts(1200), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_EVENTUALLY(vc->threadDataSource() && vc->threadDataSource()->comments().size() == 1200 && idle(vc));
    ASSERT_EVENTUALLY(vc->tableFooterButton()->titleForState(ui::StateNormal) == foundation::tr(QStringLiteral("LOAD_MORE_COMMENTS")));
    EXPECT_EQ(rows(vc), 500);

    const struct {
        int rows;
        QString title;
    } steps[] = {{1000, foundation::tr(QStringLiteral("LOAD_MORE_COMMENTS"))}, {1200, foundation::tr(QStringLiteral("REFRESH"))}};
    for (const auto &step : steps) {
        vc->tableFooterButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(rows(vc), step.rows);
        EXPECT_EQ(vc->tableFooterButton()->titleForState(ui::StateNormal), step.title);
    }
    EXPECT_EQ(board.count("HEAD", threadPath("g", "1000")), 1);
    // Every post shown: the footer refreshes.
    vc->tableFooterButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    ASSERT_EVENTUALLY(board.count("HEAD", threadPath("g", "1000")) >= 2 && idle(vc));
    EXPECT_EQ(rows(vc), 1200);
    // Only the rows near the screen have cells.
    EXPECT_LT(vc->tableView()->liveCellCount(), 40);
}

// ---- The refresh timer ----------------------------------------------------------------------------------

TEST_F(ThreadViewTest, TheRefreshTimerIsArmedAndDroppedByTheSettings)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    pumpEvents(20); // the second half of the posts' arrival runs from the event loop
    EXPECT_EQ(vc->refreshTimer(), nullptr);

    setAutoRefresh(true, 15); // reloading the settings posts "Lumaret.UpdateThreadRefresh"
    ASSERT_NE(vc->refreshTimer(), nullptr);
    EXPECT_EQ(vc->refreshTimer()->timeInterval(), 15);
    EXPECT_FALSE(vc->refreshTimer()->repeats());

    // A load drops the timer while it runs and arms a new one when the answer (nothing new) arrives.
    vc->refreshIfNotEmpty();
    EXPECT_EQ(vc->refreshTimer(), nullptr);
    ASSERT_EVENTUALLY(idle(vc) && vc->refreshTimer() != nullptr);
    EXPECT_EQ(board.count("GET", threadPath("g", "100")), 1);

    // Switching automatic refresh off posts nothing: a timer already armed stays, but its run loads
    // nothing and arms no other.
    setAutoRefresh(false);
    const int asked = threadRequests(QStringLiteral("100"));
    vc->refreshIfNotEmpty();
    pumpEvents(50);
    EXPECT_EQ(threadRequests(QStringLiteral("100")), asked);
    setAutoRefresh(true, 3); // intervals under 10 seconds are raised to 10
    ASSERT_NE(vc->refreshTimer(), nullptr);
    EXPECT_EQ(vc->refreshTimer()->timeInterval(), 10);
}

TEST_F(ThreadViewTest, AViewThatLeftTheStackStopsItsTimerAndSendsNoMoreRequests)
{
    setAutoRefresh(true, 10);
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_TRUE(settle(vc, 11));
    ASSERT_NE(vc->refreshTimer(), nullptr);
    // The thread changed and a refresh is in flight when the user goes back.
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100_refresh.json")), kTuesday);
    board.setFault(threadPath("g", "100"), lumaret::test::Fault::delayedBy(150).onlyFor("HEAD").limitedTo(1));
    vc->loadPosts();
    KVRPostViewController *raw = vc.data();
    nav->popViewController(false);
    raw->setParent(window); // keep it alive past the pop to watch it
    EXPECT_TRUE(raw->hasLeftNavigationStack());
    EXPECT_EQ(raw->refreshTimer(), nullptr);
    pumpEvents(400);
    // The answer in flight shows nothing and arms nothing; the timer's action and a settings reload start
    // no load.
    EXPECT_EQ(raw->refreshTimer(), nullptr);
    EXPECT_EQ(rows(raw), 11);
    const int asked = threadRequests(QStringLiteral("100"));
    raw->refreshIfNotEmpty();
    raw->loadMoreComments();
    setAutoRefresh(true, 10);
    EXPECT_EQ(raw->refreshTimer(), nullptr);
    pumpEvents(100);
    EXPECT_EQ(threadRequests(QStringLiteral("100")), asked);
    delete raw;
}

// ---- Reading positions ----------------------------------------------------------------------------------

TEST_F(ThreadViewTest, ThePositionIsSavedOnLeavingAndRestoredOnReopening)
{
    serve(QStringLiteral("1000"), numberedPosts(1200), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_WHEN(rows(vc) == 500 && idle(vc));
    vc->loadMoreComments();
    ASSERT_EQ(rows(vc), 1000);
    for (int i = 0; i < 2; ++i) { // a user lands on the row after rows near it took their real heights
        vc->tableView()->scrollToRowAtIndexPath({0, 740}, ui::TableViewScrollPosition::Top, false);
        vc->tableView()->layoutIfNeeded();
    }
    nav->popViewController(false);

    KVRThreadPreviousStateManager::finishSaving();
    const auto root = foundation::Plist::readFile(KVRThreadPreviousStateManager::fullThreadStateFilePath());
    ASSERT_TRUE(root.has_value());
    const QVariantMap entry = root->toMap().value(QStringLiteral("g")).toList().value(0).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("Identifier")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(entry.value(QStringLiteral("LoadedComments")).toLongLong(), 1000);
    EXPECT_EQ(entry.value(QStringLiteral("CurrentComment")).toLongLong(), 740);

    QPointer<KVRPostViewController> again = open(QStringLiteral("1000"));
    EXPECT_EQ(again->loadedComments(), 1000);
    ASSERT_WHEN(rows(again) == 1000 && idle(again));
    again->tableView()->layoutIfNeeded();
    const auto visible = again->tableView()->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(std::min_element(visible.begin(), visible.end())->row, 740);
}

TEST_F(ThreadViewTest, RememberedRowsThatDoNotExistAreNotScrolledTo)
{
    serve(QStringLiteral("1000"), numberedPosts(40), kMonday);
    const struct {
        qint64 loaded;
        qint64 position;
        int expectedRows;
    } cases[] = {{1000, 5000, 40}, {500, -3, 40}, {-20, 10, 40}, {500, 39, 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        KVRThreadPreviousStateManager::setLoadedCountCurrentPositionForThreadBoard(c.loaded, c.position,
                                                                                  QStringLiteral("1000"),
                                                                                  QStringLiteral("g"));
        QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
        ASSERT_EVENTUALLY(rows(vc) == c.expectedRows && idle(vc));
        vc->tableView()->layoutIfNeeded();
        EXPECT_FALSE(vc->scrollToCachedPosition());
        const auto visible = vc->tableView()->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        const int top = std::min_element(visible.begin(), visible.end())->row;
        if (c.position >= 0 && c.position < c.expectedRows)
            EXPECT_GT(top, 0);
        else
            EXPECT_EQ(top, 0);
        vc->scrollDown(); // the drawer's "down" button with fewer rows than remembered
        nav->popViewController(false);
    }
}

// ---- Colour schemes -------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, ASchemeChangeWhileCoveredRecoloursTheCommentsWhenTheViewAppearsAgain)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setIntegerForKey(0, KVRSettingKey::StockThemeValue);
    KVRSettingsManager::sharedManager()->loadSettings();
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_EVENTUALLY(rows(vc) == 11 && idle(vc));
    const QColor oldText = vc->themeTextColour();

    // Runs in the old text colour and runs in another colour (links, quotes) of one comment.
    auto coloursOf = [&](int row) {
        QList<QRgb> colours;
        const KVRAttributedComment c = vc->threadDataSource()->attributedComments().at(row);
        for (const auto &run : c->runs())
            colours.append(run.attributes.has(text::Attribute::Foreground) ? run.attributes.foreground().rgba() : 0);
        return colours;
    };
    int row = -1;
    for (int r = 0; r < 11 && row < 0; ++r) {
        const QList<QRgb> c = coloursOf(r);
        if (c.contains(oldText.rgba()) && std::any_of(c.begin(), c.end(), [&](QRgb x) { return x && x != oldText.rgba(); }))
            row = r;
    }
    ASSERT_GE(row, 0) << "no comment with both plain text and a link";
    const QList<QRgb> before = coloursOf(row);

    nav->pushViewController(new ui::ViewController(), false);
    defaults.setIntegerForKey(2, KVRSettingKey::StockThemeValue);
    KVRSettingsManager::sharedManager()->loadSettings();
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, 2);
    const QColor newText = vc->themeTextColour();
    ASSERT_NE(newText.rgba(), oldText.rgba());
    EXPECT_TRUE(vc->needsThemeChange());
    EXPECT_EQ(coloursOf(row), before); // not while covered

    nav->popViewController(false);
    EXPECT_FALSE(vc->needsThemeChange());
    const QList<QRgb> after = coloursOf(row);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        if (before[i] == oldText.rgba())
            EXPECT_EQ(after[i], newText.rgba());
        else
            EXPECT_EQ(after[i], before[i]); // links and quotes keep their colours
    }
    vc->tableView()->layoutIfNeeded();
    EXPECT_EQ(vc->tableView()->cellForRowAtIndexPath({0, 1})->backgroundColor(), KVRColours::darkThreadCellColour());
}

// A /pol/ thread: posters' countries come from the countries' path, the board's own flags from the
// board-flag path; every row shows the picture the board has for it.
TEST_F(ThreadViewTest, PolFlagsOfCountriesAndOfTheBoardComeFromTheirOwnPaths)
{
    QPointer<KVRPostViewController> vc = open(QStringLiteral("71000001"), QStringLiteral("pol"));
    ASSERT_TRUE(settle(vc, 5));
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/image/country/gb.gif")) >= 1 &&
                      board.count("GET", QStringLiteral("/image/country/troll/pir.gif")) >= 1);
    EXPECT_EQ(board.count("GET", QStringLiteral("/image/country/troll/gb.gif")), 0);
    EXPECT_EQ(board.count("GET", QStringLiteral("/image/country/troll/de.gif")), 0);

    const QImage gb(lumaret::test::fixturePath(QStringLiteral("board/image/country/gb.gif")));
    ASSERT_FALSE(gb.isNull());
    auto *opening = qobject_cast<KVRBasePostCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(opening);
    ASSERT_EVENTUALLY(!opening->flagImageView()->image().isNull());
    EXPECT_EQ(opening->flagImageView()->image().convertToFormat(QImage::Format_ARGB32),
              gb.convertToFormat(QImage::Format_ARGB32))
        << "the opening post shows the United Kingdom's flag, not the unknown-flag picture";
}

// Flag codes of letters alone but of no length the service uses fetch nothing; the real one beside them
// still shows.
TEST_F(ThreadViewTest, FlagCodesTheServiceNeverSendsFetchNothing)
{
    QVariantList posts = threadFixturePosts(QStringLiteral("g_100.json"));
    const std::pair<const char *, QString> codes[] = {{"country", QStringLiteral("GB")},
                                                      {"country", QString(64, QLatin1Char('A'))},
                                                      {"country", QString(5000, QLatin1Char('Q'))},
                                                      {"board_flag", QString(64, QLatin1Char('K'))},
                                                      {"troll_country", QString(5000, QLatin1Char('Z'))}};
    for (int i = 0; i < int(std::size(codes)); ++i) {
        QVariantMap post = posts[i].toMap();
        post.insert(QString::fromLatin1(codes[i].first), codes[i].second);
        posts[i] = post;
    }
    serve(QStringLiteral("420"), posts, kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("420"));
    ASSERT_TRUE(settle(vc, 11));
    ui::TableView *table = vc->tableView();
    table->layoutIfNeeded();
    for (int row = 0; row < int(std::size(codes)); ++row)
        ASSERT_TRUE(table->cellForRowAtIndexPath({0, row})) << "row " << row << " is on screen";
    ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/image/country/gb.gif")) >= 1);
    pumpEvents(300);
    for (const auto &r : board.requests()) {
        if (r.path.startsWith(QStringLiteral("/image/"))) {
            EXPECT_EQ(r.path.toStdString(), "/image/country/gb.gif");
        }
    }
}

// One picture of a rendered thread per colour scheme, for a person to look at.
TEST_F(ThreadViewTest, ScreenshotPerColourScheme)
{
    serve(QStringLiteral("57400001"), flaggedThread(), kMonday);
    auto &defaults = foundation::UserDefaults::standard();
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"), QStringLiteral("g"),
                                                  QStringLiteral("Flags and badges"));
        ASSERT_TRUE(settle(vc, 6));
        vc->tableView()->layoutIfNeeded();
        // Wait for the thumbnails and flags of the rows on screen.
        ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/g/1399022200456s.jpg")) >= 1 &&
                          board.count("GET", QStringLiteral("/image/country/gb.gif")) >= 1);
        pumpEvents(200);
        pumpEvents(50);
        const QImage shot = window->snapshot();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("thread-scheme-%1.png").arg(scheme))));
        nav->popViewController(false);
    }
}

// The Thread Watcher alert is a panel of the scheme: its background the scheme's cell colour, its title
// and buttons in the scheme's text colour, never white with the toolkit's blue.
TEST_F(ThreadViewTest, TheThreadWatcherAlertPaintsInTheSchemesColours)
{
    serve(QStringLiteral("57400001"), flaggedThread(), kMonday);
    auto &defaults = foundation::UserDefaults::standard();
    const QColor systemBlue(0, 122, 255);
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        QPointer<KVRPostViewController> vc = open(QStringLiteral("57400001"));
        ASSERT_TRUE(settle(vc, 6));
        vc->addToWatcher();
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("THREAD_WATCHER")));
        pumpEvents(400);
        ui::Button *add = nullptr;
        for (ui::Button *b : alert->view()->findChildren<ui::Button *>())
            if (b->isVisible() && b->titleForState(ui::StateNormal) == foundation::tr(QStringLiteral("ADD")))
                add = b;
        ASSERT_TRUE(add);
        QWidget *panel = add->parentWidget();
        QWidget *top = panel->window();
        const QImage shot = top->grab().toImage();
        const QRect panelArea = QRect(panel->mapTo(top, QPoint(0, 0)), panel->size());
        const QRect buttonArea(add->mapTo(top, QPoint(0, 0)), add->size());
        const QColor cell = KVRColours::threadCellColourWithColourScheme(scheme);
        const QColor text = KVRColours::labelTextColorWithColourScheme(scheme);
        EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, panelArea.adjusted(12, 12, -12, -12), cell, 4), 0.6);
        EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, buttonArea, text, 40), 0.004);
        if (std::abs(text.hue() - systemBlue.hue()) > 20 || text.saturation() < 60) {
            EXPECT_EQ(lumaret::test::shareOfPixelsNear(shot, buttonArea, systemBlue, 40), 0.0);
        }
        // The title, above the buttons, in the text colour too.
        const QRect textBand(panelArea.left(), panelArea.top(), panelArea.width(), buttonArea.top() - panelArea.top());
        EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, textBand, text, 40), 0.01);
        EXPECT_TRUE(shot.copy(panelArea.adjusted(-10, -10, 10, 10))
                        .save(lumaret::test::outputPath(QStringLiteral("thread-watcher-alert-scheme-%1.png").arg(scheme))));
        ASSERT_TRUE(alert->pressButtonWithTitle(foundation::tr(QStringLiteral("CANCEL"))));
        pumpEvents(50);
        nav->popViewController(false);
    }
}

// ---- The drawer -----------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, TheMenuButtonDropsTheDrawerUnderTheBarAndLeavingTheThreadPutsItAway)
{
    serve(QStringLiteral("1000"), numberedPosts(80), kMonday);
    QPointer<KVRPostViewController> vc = open(QStringLiteral("1000"));
    ASSERT_EQ(vc->navigationItem()->rightBarButtonItem(), vc->menuButton());
    ASSERT_TRUE(settle(vc, 80));
    views::ToolbarDrawer *drawer = vc->drawer();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->items().size(), 11u);
    EXPECT_EQ(drawer->items()[6], vc->downButton());
    EXPECT_FALSE(drawer->isDrawerVisible());

    const qreal insetBefore = vc->tableView()->contentInset().top;
    vc->menuButton()->trigger();
    ASSERT_TRUE(drawer->isDrawerVisible());
    EXPECT_FALSE(drawer->isHidden());
    EXPECT_EQ(drawer->frame().top(), nav->navigationBar()->frame().bottom());
    EXPECT_EQ(vc->tableView()->contentInset().top, insetBefore + ui::Toolbar::Height);

    // "Down" goes to the last post.
    vc->downButton()->trigger();
    vc->tableView()->layoutIfNeeded();
    const auto visible = vc->tableView()->indexPathsForVisibleRows();
    EXPECT_EQ(std::max_element(visible.begin(), visible.end())->row, 79);

    vc->menuButton()->trigger();
    EXPECT_FALSE(drawer->isDrawerVisible());
    EXPECT_EQ(vc->tableView()->contentInset().top, insetBefore);

    vc->menuButton()->trigger();
    QPointer<views::ToolbarDrawer> guard(drawer);
    nav->popViewController(false);
    EXPECT_TRUE(!guard || guard->isHidden());
}

// A thread of long comments (each opens thousands of tags and closes others) left while its comments
// render: no comment starts rendering after the reader left, only those under way end.
TEST_F(ThreadViewTest, LeavingAThreadStopsRenderingItsComments)
{
    constexpr int kPosts = 600;
    QVariantList posts = numberedPosts(kPosts);
    const QString tags = QStringLiteral("<b>").repeated(2800) + QStringLiteral("</i>").repeated(2800);
    for (int i = 0; i < posts.size(); ++i) {
        QVariantMap p = posts[i].toMap();
        p.insert(QStringLiteral("com"), QStringLiteral("Post %1 ").arg(i) + tags);
        posts[i] = p;
    }
    serve("700", posts, "Mon, 01 Dec 2026 10:00:00 GMT");
    const quint64 before = KVRThreadDataSource::renderedCommentCount();
    QPointer<KVRPostViewController> vc = open("700");
    ASSERT_TRUE(vc && vc->threadDataSource());
    constexpr int kRenderThreads = 2;
    vc->threadDataSource()->setRenderThreadCount(kRenderThreads);
    ASSERT_WHEN(KVRThreadDataSource::renderedCommentCount() > before);

    nav->popViewController(false);
    const quint64 atLeaving = KVRThreadDataSource::renderedCommentCount();
    ASSERT_LT(atLeaving - before, quint64(kPosts)) << "the thread rendered whole before the reader left";
    ASSERT_WHEN(QThreadPool::globalInstance()->activeThreadCount() == 0);
    const quint64 after = KVRThreadDataSource::renderedCommentCount();
    EXPECT_LE(after - atLeaving, quint64(kRenderThreads)) << "comments rendered after leaving";
    EXPECT_FALSE(vc && rows(vc) > 0);
}
