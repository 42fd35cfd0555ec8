// The single-post view over the thread pipeline's data from the fake board, opened as the thread view
// opens it: in a navigation controller, with the slide-up transition, over a window.
#include "reading/thread_view_support.h"
#include "support/header_line.h"

#include "common/KVRButton.h"
#include "common/WMTModalTransition.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "reading/KVRRoundedLabel.h"
#include "reading/KVRScrollableSinglePostViewController.h"
#include "reading/KVRZelAttributedLabel.h"
#include "support/painted_emphasis.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>

using namespace threadview;

namespace {

// Builds one post as the board's JSON gives it. Post 1000 is the opening post (resto 0), and every
// other number replies to 1000. The time is 1399000000 plus the number, so 1002 gets 1399001002.
// Only withFile adds the file fields.
QVariantMap post(qint64 no, const QString &comment, bool withFile = false)
{
    QVariantMap p;
    p.insert(QStringLiteral("no"), no);
    p.insert(QStringLiteral("resto"), no == 1000 ? 0 : 1000);
    p.insert(QStringLiteral("time"), 1399000000 + no);
    p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
    p.insert(QStringLiteral("com"), comment);
    if (withFile) {
        p.insert(QStringLiteral("tim"), 1399022071123LL);
        p.insert(QStringLiteral("ext"), QStringLiteral(".png"));
        p.insert(QStringLiteral("filename"), QStringLiteral("picture"));
        p.insert(QStringLiteral("fsize"), 20480);
        p.insert(QStringLiteral("w"), 400);
        p.insert(QStringLiteral("h"), 300);
    }
    return p;
}

// The thread every test starts from, in row order. 1000 has a PNG. 1001 quotes 1000 and has a
// spoiler and a link to post 1000 of thread 555. 1002 quotes 1001 and 9999, a number no post here
// has. 1003 quotes 1002. 1004 holds a bare web address. 1005 has four lines (plain, bold, italic,
// plain) for the emphasis test.
QVariantList thread()
{
    return {post(1000, QStringLiteral("The opening post"), true),
            post(1001, QStringLiteral("<a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br>Agreed, and <s>a secret</s>"
                                      "<br><a href=\"/g/thread/555#p1000\" class=\"quotelink\">&gt;&gt;&gt;/g/555</a>")),
            post(1002, QStringLiteral("<a href=\"#p1001\" class=\"quotelink\">&gt;&gt;1001</a><br>"
                                      "<a href=\"#p9999\" class=\"quotelink\">&gt;&gt;9999</a><br>Third")),
            post(1003, QStringLiteral("<a href=\"#p1002\" class=\"quotelink\">&gt;&gt;1002</a> fourth")),
            post(1004, QStringLiteral("See https://example.com/page for it")),
            post(1005, QStringLiteral("MMMMMM<br><b>MMMMMM</b><br><i>llllll</i><br>llllll"))};
}

// Counts each delivery of posts to the delegate. Each finished loadPosts adds one, so tests wait
// on the count to know a load has ended.
struct Loaded : KVRThreadDataSourceDelegate {
    int loads = 0;
    void dataSourceReceivedPosts(KVRThreadDataSource *) override { ++loads; }
};

// The address of the link drawn over `text` in the view's comment.
QString linkOver(KVRScrollableSinglePostViewController *view, const QString &text)
{
    // The link is read at the first character of the first match of text in the label's plain
    // string, so text must be distinctive enough to land on the intended link. When text is absent
    // the result is an empty string.
    const text::AttributedString s = view->commentLabel()->attributedText();
    const qsizetype at = s.string().indexOf(text);
    return at < 0 ? QString() : s.linkAtIndex(int(at));
}

// Each test starts with thread 1000 served and loaded once into dataSource, with loaded as its
// delegate; present() then shows single posts from that source.
class SinglePostViewTest : public ThreadViewTest
{
protected:
    void SetUp() override
    {
        ThreadViewTest::SetUp();
        serve(QStringLiteral("1000"), thread(), "Sun, 13 Dec 2026 10:00:00 GMT");
        dataSource = std::make_shared<KVRThreadDataSource>(QStringLiteral("g"), QStringLiteral("1000"));
        dataSource->setDelegate(&loaded);
        dataSource->loadPosts();
        // loadPosts delivers asynchronously; waiting for the first delivery means every test sees
        // the six rows before presenting anything.
        ASSERT_WHEN(loaded.loads == 1);
    }
    void TearDown() override
    {
        // The source is shared and views may still hold it, so its delegate is cleared before the
        // fixture's loaded member goes away with the fixture.
        dataSource->setDelegate(nullptr);
        ThreadViewTest::TearDown();
    }

    // Presents the view for `number` as the thread view does.
    KVRScrollableSinglePostViewController *present(const QString &number)
    {
        // The row is found by post number; a number that is not in the thread gives -1.
        const qint64 row = dataSource->identifiers().indexOf(number);
        auto *view = new KVRScrollableSinglePostViewController;
        // A row whose post type is 1 is shown with reply type 0, and any other row with reply type
        // 1.
        view->setReplyType(dataSource->postTypes().value(row) == 1 ? 0 : 1);
        view->setThreadDataSource(dataSource);
        view->setReplyIndex(row);
        view->setThread(QStringLiteral("1000"));
        view->setMaxCommentChars(2000);
        view->setDelegate(root);
        // The view sits in its own navigation controller, so following a quote can push further
        // single-post views onto the same stack.
        auto *stack = new ui::NavigationController(view);
        // The slide-up transition is set once the stack exists and before it is presented; the
        // first test checks that the presented stack carries it.
        view->setModalAnimation();
        nav->presentViewController(stack, true);
        // Laying out at once lets tests read frames and geometry as soon as present() returns.
        view->view()->layoutIfNeeded();
        return view;
    }

    // Null when nothing is presented or the presented controller is not a navigation controller.
    ui::NavigationController *presentedStack() const { return qobject_cast<ui::NavigationController *>(nav->presentedViewController()); }
    // The single-post view on top of the presented stack. Null when there is no stack or its top
    // is another kind of controller.
    KVRScrollableSinglePostViewController *top() const
    {
        auto *stack = presentedStack();
        return stack ? qobject_cast<KVRScrollableSinglePostViewController *>(stack->topViewController()) : nullptr;
    }

    Loaded loaded;
    std::shared_ptr<KVRThreadDataSource> dataSource;
};

} // namespace

TEST_F(SinglePostViewTest, APostWithAFileShowsItsThumbnailSizeAndCommentBesideIt)
{
    // 1000 has a file: a 60 by 60 thumbnail 8 from the left, so the comment starts at 8 + 60 + 8 =
    // 76.
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1000"));
    ASSERT_EQ(presentedStack()->viewControllers().size(), 1u);
    EXPECT_NE(wmt_modalTransition(presentedStack()), nullptr) << "shown with the slide-up transition";
    EXPECT_EQ(view->title(), QStringLiteral(">>1000"));
    ASSERT_NE(view->thumbnailImageView(), nullptr);
    // The thumbnail's y is read back from itself, so only its x and size are pinned.
    EXPECT_EQ(view->thumbnailImageView()->frame(), QRectF(8, view->thumbnailImageView()->frame().y(), 60, 60));
    // The size label reads the extension in capitals, a line break, then the data source's size
    // string for row 0.
    EXPECT_EQ(view->imageSizeLabel()->text(), QStringLiteral("PNG\n%1").arg(dataSource->comments().at(0)->fileSize()));
    EXPECT_TRUE(view->imageSizeLabel()->isVisible());
    EXPECT_EQ(view->commentLabel()->geometry().left(), 76) << "the comment 8 points right of the thumbnail";
    EXPECT_TRUE(view->commentLabel()->attributedText().string().contains(QStringLiteral("The opening post")));
    EXPECT_EQ(view->flagLeft(), 8) << "no flag: the header starts 8 from the edge";
    EXPECT_EQ(view->timeLabel()->geometry().left(), 8);
    EXPECT_TRUE(view->timeLabel()->attributedText().string().contains(QStringLiteral("1000")));
    EXPECT_GT(view->timeLabel()->width(), 0);
    // The thumbnail image arrives after the view is shown, hence the eventual check before the
    // screenshot.
    ASSERT_EVENTUALLY(!view->thumbnailImageView()->imageForState(ui::StateNormal).isNull());
    window->grab().save(lumaret::test::outputPath(QStringLiteral("single-post-view-file.png")));
}

TEST_F(SinglePostViewTest, ATextPostHasNoThumbnailAndItsCommentStartsAtTheEdge)
{
    // 1002 has no file, so neither the thumbnail nor the size label is made, and the comment takes
    // the thumbnail's place at 8.
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1002"));
    EXPECT_EQ(view->thumbnailImageView(), nullptr);
    EXPECT_EQ(view->imageSizeLabel(), nullptr);
    EXPECT_EQ(view->commentLabel()->geometry().left(), 8);
    EXPECT_TRUE(view->commentLabel()->attributedText().string().contains(QStringLiteral("Third")));
    window->grab().save(lumaret::test::outputPath(QStringLiteral("single-post-view-text.png")));
}

TEST_F(SinglePostViewTest, AQuoteChainPushesAndALinkBackPopsAndCancelClosesTheStack)
{
    // The chain runs 1003 quotes 1002, and 1002 quotes 1001; each followed quote pushes a view
    // onto the presented stack.
    KVRScrollableSinglePostViewController *first = present(QStringLiteral("1003"));
    const QString toSecond = linkOver(first, QStringLiteral(">>1002"));
    // Quotes within the thread carry applewebdata addresses. The test hands that address straight
    // to the link handler instead of clicking.
    ASSERT_TRUE(toSecond.startsWith(QStringLiteral("applewebdata://"))) << toSecond.toStdString();
    first->attributedLabelDidSelectLinkWithURL(first->commentLabel(), toSecond);
    ASSERT_EQ(presentedStack()->viewControllers().size(), 2u);
    KVRScrollableSinglePostViewController *second = top();
    EXPECT_EQ(second->postNumber(), QStringLiteral("1002"));
    // The pushed view keeps the post it was reached from as its parent.
    EXPECT_EQ(second->parentIdentifier(), QStringLiteral("1003"));
    EXPECT_EQ(second->replyType(), 1);

    // On to 1001, then a link back to 1002 pops instead of pushing a third.
    second->attributedLabelDidSelectLinkWithURL(second->commentLabel(), linkOver(second, QStringLiteral(">>1001")));
    ASSERT_EQ(presentedStack()->viewControllers().size(), 3u);
    KVRScrollableSinglePostViewController *third = top();
    EXPECT_EQ(third->title(), QStringLiteral(">>1001"));
    // A link to the post that pushed this view goes back to it.
    third->showSingleCommentViewWithSeparatedArray({QStringLiteral("0"), QStringLiteral("1002")});
    // Showing 1002, the post of the view beneath, pops back to it instead of pushing. The pop is
    // animated, hence the eventual wait.
    ASSERT_EVENTUALLY(presentedStack()->viewControllers().size() == 2u);
    EXPECT_EQ(top(), second);

    // Cancel on a pushed view closes the whole stack.
    second->navigationItem()->rightBarButtonItems().front()->trigger();
    EXPECT_EVENTUALLY(nav->presentedViewController() == nullptr);
}

TEST_F(SinglePostViewTest, APostNotInThisThreadSaysSoEvenWhenItsNumberIsHere)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1002"));
    // 9999 is quoted by 1002 but no post here has it, so an error alert with a single OK appears
    // instead of a push.
    view->attributedLabelDidSelectLinkWithURL(view->commentLabel(), linkOver(view, QStringLiteral(">>9999")));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *alert = ui::AlertController::topmost();
    EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("ERROR")));
    EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("NOT_FOUND_IN_THREAD")));
    EXPECT_EQ(alert->buttonTitles(), QStringList{foundation::tr(QStringLiteral("OK"))});
    ASSERT_TRUE(alert->pressButtonWithTitle(foundation::tr(QStringLiteral("OK"))));
    // After OK the stack still holds only the first view.
    EXPECT_EQ(presentedStack()->viewControllers().size(), 1u);

    // 1001 links to post 1000 of another thread: this thread has a 1000 too, but that is not the post meant.
    view->attributedLabelDidSelectLinkWithURL(view->commentLabel(), linkOver(view, QStringLiteral(">>1001")));
    KVRScrollableSinglePostViewController *second = top();
    // The cross-thread quote keeps the other thread's path in its address, unlike the quotes
    // within this thread.
    const QString crossThread = linkOver(second, QStringLiteral(">>>/g/555"));
    ASSERT_TRUE(crossThread.contains(QStringLiteral("/g/thread/555"))) << crossThread.toStdString();
    second->attributedLabelDidSelectLinkWithURL(second->commentLabel(), crossThread);
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    EXPECT_EQ(ui::AlertController::topmost()->message(), foundation::tr(QStringLiteral("NOT_FOUND_IN_THREAD")));
    // Only the alert appears. The stack keeps its two views, so this thread's own 1000 was not
    // pushed.
    EXPECT_EQ(presentedStack()->viewControllers().size(), 2u);
}

TEST_F(SinglePostViewTest, ASpoilerIsRevealedHereAndInThePipeline)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1001"));
    // 1001's spoiler text is hidden in the first rendering.
    EXPECT_FALSE(view->commentLabel()->attributedText().string().contains(QStringLiteral("a secret")));
    const text::AttributedString s = view->commentLabel()->attributedText();
    QString spoiler;
    // Scans character by character for the first link whose address carries FT_INDEX:, the form a
    // spoiler's link takes here. The loop stops as soon as one is found.
    for (int i = 0; i < s.string().size() && spoiler.isEmpty(); ++i)
        if (s.linkAtIndex(i).contains(QStringLiteral("FT_INDEX:")))
            spoiler = s.linkAtIndex(i);
    ASSERT_FALSE(spoiler.isEmpty());
    view->attributedLabelDidSelectLinkWithURL(view->commentLabel(), spoiler);
    EXPECT_TRUE(view->commentLabel()->attributedText().string().contains(QStringLiteral("a secret")));
    // Revealing also changes the data source's attributed comment for row 1, so the thread's own
    // pipeline holds the revealed text too.
    EXPECT_TRUE(dataSource->attributedComments().at(1)->string().contains(QStringLiteral("a secret")));
}

TEST_F(SinglePostViewTest, ARefreshThatMovesPostsKeepsThisPostsComment)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1002"));
    // 1001 is deleted, so 1002 moves up a row; 1002 now has a spoiler of its own.
    QVariantList changed = thread();
    // Removing index 1 drops 1001, so changed[1] is now 1002, whose comment gets a spoiler
    // appended.
    changed.removeAt(1);
    QVariantMap third = changed[1].toMap();
    third.insert(QStringLiteral("com"), third.value(QStringLiteral("com")).toString() + QStringLiteral("<br><s>hidden two</s>"));
    changed[1] = third;
    serve(QStringLiteral("1000"), changed, "Sun, 13 Dec 2026 11:00:00 GMT");
    dataSource->loadPosts();
    ASSERT_WHEN(loaded.loads == 2);
    // 1002 moved from row 2 to row 1, and the view's currentRow follows it by post number rather
    // than keeping the old row.
    ASSERT_EQ(dataSource->identifiers().indexOf(QStringLiteral("1002")), 1);
    EXPECT_EQ(view->currentRow(), 1);
    // Revealing goes to this post wherever it now stands, and its own comment is shown again.
    view->attributedLabelDidSelectLinkWithURL(view->commentLabel(), QStringLiteral("applewebdata://0/FT_INDEX:0"));
    const QString shown = view->commentLabel()->attributedText().string();
    EXPECT_TRUE(shown.contains(QStringLiteral("Third"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("hidden two"))) << shown.toStdString();
    EXPECT_TRUE(view->timeLabel()->attributedText().string().contains(QStringLiteral("1002")));

    // A post that left the thread: revealing does nothing and nothing breaks.
    serve(QStringLiteral("1000"), {thread().at(0)}, "Sun, 13 Dec 2026 12:00:00 GMT");
    dataSource->loadPosts();
    ASSERT_WHEN(loaded.loads == 3);
    EXPECT_EQ(view->currentRow(), -1);
    view->attributedLabelDidSelectLinkWithURL(view->commentLabel(), QStringLiteral("applewebdata://0/FT_INDEX:0"));
    // With no row the reveal is ignored, and the label keeps 1002's last comment.
    EXPECT_TRUE(view->commentLabel()->attributedText().string().contains(QStringLiteral("hidden two")));
}

// As in the thread view, a right click on a web link offers what holding it offers: the link sheet.
TEST_F(SinglePostViewTest, ARightClickOnAWebLinkOffersTheLinkSheet)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1004"));
    KVRZelAttributedLabel *label = view->commentLabel();
    const qsizetype at = label->attributedText().string().indexOf(QStringLiteral("example.com"));
    ASSERT_GE(at, 0);
    // The point is the centre of the third character of example.com, well inside the link. The
    // next assertion checks the label agrees a link lies there before clicking.
    const QPoint onLink = label->rectForCharacter(int(at) + 2).center().toPoint();
    ASSERT_FALSE(label->linkAtPoint(onLink).isEmpty());
    // A context menu event sent straight to the label stands for the right click; pumping events
    // then lets the sheet be presented.
    QContextMenuEvent click(QContextMenuEvent::Mouse, onLink, label->mapToGlobal(onLink));
    QApplication::sendEvent(label, &click);
    lumaret::test::pumpEvents(10);
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr) << "a right click on the link did nothing";
    EXPECT_TRUE(sheet->buttonTitles().contains(foundation::tr(QStringLiteral("COPY_URL"))));
    // Dismissed without animation, so the next check starts with no alert on screen.
    sheet->dismissViewController(false);
    lumaret::test::pumpEvents(10);

    // Off the link a right click offers nothing.
    const QPoint word = label->rectForCharacter(1).center().toPoint();
    QContextMenuEvent off(QContextMenuEvent::Mouse, word, label->mapToGlobal(word));
    QApplication::sendEvent(label, &off);
    lumaret::test::pumpEvents(10);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
}

// The file's type and size stand on two whole lines under the thumbnail, whatever the font's width.
TEST_F(SinglePostViewTest, TheSizeLabelKeepsTheSizeOnOneLine)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1000"));
    ui::Label *size = view->imageSizeLabel();
    ASSERT_NE(size, nullptr);
    const QString sizeText = dataSource->comments().at(0)->fileSize();
    const QFontMetricsF metrics(size->font());
    const qreal line = metrics.lineSpacing();
    // The type and the size make two lines, about two line spacings tall. Staying under 2.5 shows
    // the size did not wrap onto a third.
    EXPECT_LT(size->frame().height(), 2.5 * line) << "the size wraps: " << size->text().toStdString();
    // The half-point slack absorbs rounding between the label's frame and the font's measured
    // advance of the size string.
    EXPECT_GE(size->frame().width() + 0.5, metrics.horizontalAdvance(sizeText)) << "the size does not fit its line";
    const QRectF thumbnail = view->thumbnailImageView()->frame();
    EXPECT_NEAR(size->frame().center().x(), thumbnail.center().x(), 1.0) << "centred under the thumbnail";
    EXPECT_GE(size->frame().left(), 0);
    // The label must fit between the window edge and the comment's left.
    EXPECT_LE(size->frame().right(), view->commentLabel()->geometry().left());
}

// However wide the size is in the font at hand, its painted text keeps clear of the window's edge and
// leaves a gap before the comment.
TEST_F(SinglePostViewTest, AWideFileSizeKeepsAMarginAndAGapBeforeTheComment)
{
    struct Case { qint64 bytes; const char *shown; };
    // Each case pairs a byte count with its displayed size. 138148 / 1024 gives 134.91 KB, 20480 /
    // 1024 gives 20 KB, and 3999999 / 1048576 gives about 3.81 MB. Only the part before the space
    // is checked against the data source.
    const Case cases[] = {{138148, "134.91 KB"}, {20480, "20 KB"}, {3999999, "3.81 MB"}};
    int number = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        QVariantList posts = thread();
        QVariantMap first = posts[0].toMap();
        first.insert(QStringLiteral("fsize"), c.bytes);
        posts[0] = first;
        // Each case uses its own thread number, 3001 to 3003, and a fresh data source, so no
        // earlier load's posts stand in for this case's.
        const QString thread = QString::number(++number);
        serve(thread, posts, "Sun, 13 Dec 2026 10:00:00 GMT");
        Loaded loads;
        // The outgoing source's delegate is cleared before the source is replaced, as in TearDown.
        dataSource->setDelegate(nullptr);
        dataSource = std::make_shared<KVRThreadDataSource>(QStringLiteral("g"), thread);
        dataSource->setDelegate(&loads);
        dataSource->loadPosts();
        ASSERT_WHEN(loads.loads == 1);
        ASSERT_TRUE(dataSource->comments().at(0)->fileSize().startsWith(QString::fromLatin1(c.shown).section(' ', 0, 0)));

        KVRScrollableSinglePostViewController *view = present(QStringLiteral("1000"));
        ASSERT_EVENTUALLY(!presentedStack()->isBeingPresented());
        // Presentation must have ended and painting settled before the page is grabbed.
        lumaret::test::pumpEvents(50);
        ui::Label *size = view->imageSizeLabel();
        ASSERT_NE(size, nullptr);
        QWidget *page = view->view();
        const QImage shot = page->grab().toImage();
        // The size label's rectangle in the page's coordinates; its rows are the ones scanned for
        // ink.
        const QRect band(size->mapTo(page, QPoint(0, 0)), size->size());
        const int commentLeft = view->commentLabel()->mapTo(page, QPoint(0, 0)).x();
        // The background is sampled 3 pixels above the band, just right of its left edge, where
        // the size's text is not painted.
        const QColor background = shot.pixelColor(band.left() + 1, band.top() - 3);
        // The columns of the band where the size's letters are painted.
        int inkLeft = shot.width(), inkRight = -1;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = 0; x < commentLeft + 20 && x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                // A pixel counts as ink when its lightness differs from the background's by more
                // than 60.
                if (std::abs(p.lightness() - background.lightness()) > 60) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        ASSERT_GE(inkRight, 0) << "the size is painted";
        // The painted text must start at least 4 pixels in from the edge and end at least 4 before
        // the comment.
        EXPECT_GE(inkLeft, 4) << "clear of the window's edge";
        EXPECT_LE(inkRight, commentLeft - 4) << "a gap before the comment";
        EXPECT_EQ(view->thumbnailImageView()->frame().width(), 60);
        EXPECT_NEAR(view->thumbnailImageView()->frame().center().x(), size->frame().center().x(), 1.0)
            << "the size stays centred under the thumbnail";
        shot.save(lumaret::test::outputPath(QStringLiteral("single-post-size-%1.png").arg(c.bytes)));
        // Dismissed without animation, so the next case presents on a clear navigation controller.
        nav->dismissViewController(false);
        lumaret::test::pumpEvents(20);
    }
}

// The single post draws its comment's emphasis as the thread view's cell does: bold wider and darker,
// italic leaning, read off the label's pixels.
TEST_F(SinglePostViewTest, BoldAndItalicAreDrawnAsInTheThreadView)
{
    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1005"));
    view->view()->layoutIfNeeded();
    const std::vector<lumaret::test::PaintedTextLine> lines = lumaret::test::paintedTextLines(view->commentLabel());
    // One painted line is expected per br-separated line; the label text is printed on failure.
    ASSERT_EQ(lines.size(), 4u) << view->commentLabel()->text().toStdString();
    // Lines pair the same letters, so bold must paint over 6% wider and with over 25% more ink
    // than the plain M line. Italic must lean more than the plain l line by over 0.7.
    EXPECT_GT(lines[1].width(), lines[0].width() * 1.06);
    EXPECT_GT(lines[1].ink, lines[0].ink * 1.25);
    EXPECT_GT(lines[2].slant, lines[3].slant + 0.7);
}

// At the least window a long name beside the poster ID wraps in the room left of the badge, and the
// header is as tall as its lines there: the post's number and age show whole, none of it under the badge.
TEST_F(SinglePostViewTest, ALongNameBesideAPosterIDKeepsTheNumberAndAgeInView)
{
    // At 320 wide the long name cannot fit on one line beside the ID badge.
    window->resize(320, 600);
    QVariantList posts = thread();
    // posts[3] is 1003. It gets the long name and a poster ID, which brings up the badge.
    QVariantMap reply = posts[3].toMap();
    reply.insert(QStringLiteral("name"), QStringLiteral("Reginald Algernon Fotheringay-Whitworth"));
    reply.insert(QStringLiteral("id"), QStringLiteral("Ab3dE+9f"));
    posts[3] = reply;
    // Served as thread 1100 with a new data source, so the fixture's thread 1000 is left as it
    // was.
    serve(QStringLiteral("1100"), posts, "Sun, 13 Dec 2026 10:00:00 GMT");
    Loaded loads;
    dataSource->setDelegate(nullptr);
    dataSource = std::make_shared<KVRThreadDataSource>(QStringLiteral("g"), QStringLiteral("1100"));
    dataSource->setDelegate(&loads);
    dataSource->loadPosts();
    ASSERT_WHEN(loads.loads == 1);

    KVRScrollableSinglePostViewController *view = present(QStringLiteral("1003"));
    ASSERT_EVENTUALLY(!presentedStack()->isBeingPresented());
    lumaret::test::pumpEvents(30);
    view->view()->layoutIfNeeded();
    ASSERT_EQ(window->width(), 320);
    text::AttributedLabel *header = view->timeLabel();
    ASSERT_FALSE(view->userIDLabel()->isHidden());
    // The header must end left of the badge and above the comment, so any wrapping made it taller
    // rather than running under either.
    EXPECT_LE(header->geometry().right(), view->userIDLabel()->geometry().left()) << "the header runs under the badge";
    EXPECT_TRUE(header->attributedText().string().contains(QStringLiteral("Fotheringay")));
    lumaret::test::expectNumberAndAgeWhole(header);
    EXPECT_LE(header->geometry().bottom(), view->commentLabel()->geometry().top()) << "the header runs into the comment";
}
