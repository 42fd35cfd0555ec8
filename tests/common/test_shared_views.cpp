// The shared views and payload controls, used as a screen uses them: built, shown, tapped.
#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "common/KVRTableViewCell.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view.h"
#include "platform/views/circular_progress_view.h"
#include "settings/KVRSettingsManager.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using lumaret::test::outputPath;

// Animations are switched off before each test, so showing, hiding and their completions finish
// inside the calls, which several checks rely on.
class SharedViews : public testing::Test {
protected:
    void SetUp() override { ui::setAnimationsEnabled(false); }

    // A shown top-level view the size of a phone screen.
    std::unique_ptr<ui::View> makeScreen()
    {
        // A 320 by 480 view shown as a top-level window; its centre x of 160 is what the layout
        // checks expect.
        auto screen = std::make_unique<ui::View>(QRectF(0, 0, 320, 480));
        screen->show();
        return screen;
    }
};

// Supplies 20 rows whose cells come from the "Cell" identifier registered by the test, and records
// each selected index path in order.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return 20; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip) override
    {
        auto *cell = table->dequeueReusableCell("Cell", ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override { selected.push_back(ip); }
    std::vector<ui::IndexPath> selected;
};

// Each type is checked for which subviews it makes and where they sit: the first one 15 points
// from the top and centred, the message 15 below it; type 7 matches none of the named types, so it
// makes neither view and puts the message at 15.
TEST_F(SharedViews, LoadingViewLaysOutEachType)
{
    auto screen = makeScreen();
    struct Case {
        qint32 type;
        bool indicator, progress, progressVisible;
    };
    const Case cases[] = {
        {KVRLoadingDataView::ActivityIndicator, true, false, false},
        {KVRLoadingDataView::CircularProgress, false, true, true},
        {KVRLoadingDataView::Both, true, true, false},
        {7, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        auto *loading = new KVRLoadingDataView(QStringLiteral("Loading..."), screen.get());
        loading->setFrame(screen->bounds());
        loading->setType(c.type);
        loading->setupViews();
        loading->show();

        EXPECT_EQ(loading->indicatorView() != nullptr, c.indicator);
        EXPECT_EQ(loading->progressView() != nullptr, c.progress);
        ASSERT_TRUE(loading->messageLabel());
        EXPECT_EQ(loading->messageLabel()->text(), QStringLiteral("Loading..."));
        EXPECT_TRUE(loading->messageLabel()->isVisible());
        // The indicator if there is one, else the ring; for type 7 both are null and the
        // message-only branch is taken.
        ui::View *anchor = c.indicator ? static_cast<ui::View *>(loading->indicatorView())
                                       : static_cast<ui::View *>(loading->progressView());
        if (anchor) {
            EXPECT_DOUBLE_EQ(anchor->frame().top(), 15);
            EXPECT_NEAR(anchor->frame().center().x(), 160, 0.5);
            EXPECT_DOUBLE_EQ(loading->messageLabel()->frame().top(), anchor->frame().bottom() + 15);
        } else {
            EXPECT_DOUBLE_EQ(loading->messageLabel()->frame().top(), 15);
        }
        if (c.progress) {
            EXPECT_EQ(loading->progressView()->isVisible(), c.progressVisible);
            EXPECT_DOUBLE_EQ(loading->progressView()->progress(), 0);
        }
        // With Both the ring takes the indicator's frame; a ring on its own is 50 by 50.
        if (c.type == KVRLoadingDataView::Both) {
            EXPECT_EQ(loading->progressView()->frame(), loading->indicatorView()->frame());
        } else if (c.progress) {
            EXPECT_EQ(loading->progressView()->frame().size(), QSizeF(50, 50));
        }

        // Starting hides the ring for every type and resets it; stopping hides the message.
        loading->setProgressAnimated(0.6, false);
        loading->startAnimating();
        if (c.progress) {
            EXPECT_FALSE(loading->progressView()->isVisible());
            EXPECT_DOUBLE_EQ(loading->progressView()->progress(), 0);
        }
        if (c.indicator) {
            EXPECT_TRUE(loading->indicatorView()->isAnimating());
        }
        loading->setMessage(QStringLiteral("Parsing"));
        EXPECT_EQ(loading->messageLabel()->text(), QStringLiteral("Parsing"));
        loading->stopAnimating();
        EXPECT_FALSE(loading->messageLabel()->isVisible());
        if (c.indicator) {
            EXPECT_FALSE(loading->indicatorView()->isAnimating());
        }
        // Deleted each time round, so the next type starts from a new view on the same screen.
        delete loading;
    }
}

TEST_F(SharedViews, LoadingViewFollowsThemeChanges)
{
    auto screen = makeScreen();
    // The scheme is set before the view is built, so it starts with scheme 0's colours.
    KVRColours::setAppearanceSettingsWithScheme(0);
    auto *loading = new KVRLoadingDataView(QStringLiteral("Loading..."), screen.get());
    loading->setFrame(screen->bounds());
    loading->setType(KVRLoadingDataView::Both);
    loading->setupViews();
    EXPECT_EQ(loading->messageLabel()->textColor(), QColor(128, 0, 0));
    EXPECT_EQ(loading->backgroundColor(), QColor(255, 255, 238));

    // What the settings screen does when the user picks "Night".
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(2, KVRSettingKey::StockThemeValue, true);
    KVRColours::setAppearanceSettingsWithScheme(2);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, 2);

    const QColor white(255, 255, 255);
    EXPECT_EQ(loading->themeTextColour(), white);
    EXPECT_EQ(loading->messageLabel()->textColor(), white);
    EXPECT_EQ(loading->indicatorView()->color(), white);
    EXPECT_EQ(loading->progressView()->progressTintColor(), white);
    // The expected track is the text colour at 0.3 alpha.
    QColor track = white;
    track.setAlphaF(0.3f);
    EXPECT_EQ(loading->progressView()->trackTintColor(), track);
    EXPECT_EQ(loading->backgroundColor(), QColor(29, 31, 33));

    // A view made without message does not follow the notification.
    auto *plain = new KVRLoadingDataView(screen.get());
    plain->setThemeWithColourScheme(2);
    KVRColours::setAppearanceSettingsWithScheme(0);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, 0);
    EXPECT_EQ(plain->themeTextColour(), white);
    EXPECT_EQ(loading->themeTextColour(), QColor(128, 0, 0));
}

TEST_F(SharedViews, ButtonDeliversItsPayloadOnATap)
{
    auto screen = makeScreen();
    auto *button = new KVRButton(screen.get());
    button->setFrame(QRectF(20, 20, 120, 80));
    button->setImage(ui::imageNamed(QStringLiteral("Tick.png")));
    button->setData(QVariant::fromValue(ui::IndexPath::forRow(7, 0)));
    button->show();
    std::vector<QVariant> received;
    // The action reads data() at tap time, so a payload replaced later is the one delivered.
    button->addAction(ui::ControlEvent::TouchUpInside, [&](ui::Control *sender) {
        received.push_back(static_cast<KVRButton *>(sender)->data());
    });

    // (60, 40) and later (10, 10) both lie inside the 120 by 80 button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(60, 40));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].value<ui::IndexPath>(), ui::IndexPath::forRow(7, 0));

    // A reused cell replaces the payload; the next tap carries the new one.
    button->setData(QStringLiteral("board"));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].toString(), QStringLiteral("board"));

    // The image view fills the button and shows the picture aspect-fit, unless told otherwise.
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame(), button->bounds());
    EXPECT_EQ(button->imageView()->contentMode(), ui::ContentMode::ScaleAspectFit);
    // Setting the content mode on the button passes it on to its image view.
    button->setContentMode(ui::ContentMode::ScaleAspectFill);
    EXPECT_EQ(button->imageView()->contentMode(), ui::ContentMode::ScaleAspectFill);
    EXPECT_EQ(button->contentMode(), ui::ContentMode::ScaleAspectFill);
}

TEST_F(SharedViews, RecognisersDeliverTheirPayload)
{
    auto screen = makeScreen();
    auto *target = new ui::View(QRectF(0, 0, 320, 200), screen.get());
    target->show();
    QVariant tapped, pressed, swiped;

    auto *tap = new KVRTapGestureRecognizer([&](ui::GestureRecognizer *r) { tapped = r->data(); });
    // The callback fires for more than one state; only Began records the payload.
    auto *longPress = new KVRLongPressGestureRecognizer([&](ui::GestureRecognizer *r) {
        if (r->state() == ui::GestureRecognizerState::Began)
            pressed = r->data();
    });
    auto *swipe = new KVRSwipeGestureRecognizer([&](ui::GestureRecognizer *r) { swiped = r->data(); });
    EXPECT_FALSE(tap->data().isValid()); // no payload until one is set
    tap->setData(QVariant::fromValue(ui::IndexPath::forRow(1, 0)));
    tap->setData(QVariant::fromValue(ui::IndexPath::forRow(3, 0))); // the last one set counts
    longPress->setData(QStringLiteral("long"));
    // A 0.05 s minimum keeps the wait for the press short.
    longPress->setMinimumPressDuration(0.05);
    swipe->setData(42);
    // The moves go from x 250 to 120, right to left, to match SwipeLeft.
    swipe->setDirection(ui::SwipeLeft);

    target->addGestureRecognizer(tap);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EVENTUALLY(tapped.isValid());
    EXPECT_EQ(tapped.value<ui::IndexPath>(), ui::IndexPath::forRow(3, 0));
    // Each recogniser is removed after its check, so only one is on the target at a time.
    target->removeGestureRecognizer(tap);

    target->addGestureRecognizer(longPress);
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EVENTUALLY(pressed.isValid());
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(pressed.toString(), QStringLiteral("long"));
    target->removeGestureRecognizer(longPress);

    target->addGestureRecognizer(swipe);
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(250, 100));
    QTest::mouseMove(target, QPoint(200, 100));
    QTest::mouseMove(target, QPoint(120, 100));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(120, 100));
    ASSERT_EVENTUALLY(swiped.isValid());
    EXPECT_EQ(swiped.toInt(), 42);
}

TEST_F(SharedViews, OverlayLetsTouchesThroughOnlyWhenAskedTo)
{
    auto screen = makeScreen();
    Rows rows;
    auto *table = new ui::TableView(ui::TableViewStyle::Plain, screen.get());
    table->setFrame(screen->bounds());
    table->registerClass<KVRTableViewCell>(QStringLiteral("Cell"));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->show();
    table->reloadData();
    table->layoutIfNeeded();

    auto *hud = KVRProgressHUD::showHUDAddedTo(screen.get(), false);
    hud->setMode(views::ProgressHUD::Mode::Text);
    hud->setLabelText(QStringLiteral("Posted"));
    EXPECT_FALSE(hud->shouldIgnoreTouches());
    // The table's frame equals the screen's bounds, so the row centre in table coordinates is also
    // the point on the screen.
    const QPoint rowTwo = table->rectForRowAtIndexPath(ui::IndexPath::forRow(2, 0)).center().toPoint();

    // The overlay covers the table: a tap on it lands on the overlay.
    QWidget *hit = screen->childAt(rowTwo);
    EXPECT_TRUE(hit == hud || hud->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(screen.get(), rowTwo));
    EXPECT_TRUE(rows.selected.empty());

    // With touches ignored, the hit test passes through the overlay to the table row, which then
    // gets selected.
    hud->setShouldIgnoreTouches(true);
    hit = screen->childAt(rowTwo);
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit == hud || hud->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(screen.get(), rowTwo));
    ASSERT_EQ(rows.selected.size(), 1u);
    EXPECT_EQ(rows.selected[0], ui::IndexPath::forRow(2, 0));
}

TEST_F(SharedViews, OverlayShowsTheOutcomeImageAndRemovesItself)
{
    auto screen = makeScreen();
    screen->setBackgroundColor(QColor(238, 242, 255));
    for (const char *imageName : {"Tick.png", "Cross.png"}) {
        SCOPED_TRACE(imageName);
        const QImage image = ui::imageNamed(QString::fromLatin1(imageName));
        ASSERT_FALSE(image.isNull());
        // Removal on hide deletes the overlay; the QPointer shows that once it has happened.
        QPointer<KVRProgressHUD> hud = new KVRProgressHUD(screen.get());
        hud->setRemoveFromSuperViewOnHide(true);
        hud->show(true);
        EXPECT_TRUE(hud->isVisible());
        EXPECT_EQ(hud->frame(), screen->bounds());

        // What a failed or successful deletion shows.
        hud->setLabelText(QStringLiteral("Error"));
        hud->setDetailsLabelText(QStringLiteral("You must wait longer before deleting this post."));
        hud->setCustomView(new ui::ImageView(image));
        hud->setMode(views::ProgressHUD::Mode::CustomView);
        hud->layoutIfNeeded();
        auto *imageView = qobject_cast<ui::ImageView *>(hud->customView());
        ASSERT_TRUE(imageView);
        EXPECT_TRUE(imageView->isVisible());
        EXPECT_EQ(imageView->image(), image);
        // Image, title and details all sit inside the box, stacked top to bottom in that order.
        EXPECT_TRUE(hud->boxFrame().contains(imageView->frame()));
        EXPECT_TRUE(hud->boxFrame().contains(hud->label()->frame()));
        EXPECT_TRUE(hud->boxFrame().contains(hud->detailsLabel()->frame()));
        EXPECT_LT(imageView->frame().bottom(), hud->label()->frame().top());
        EXPECT_LT(hud->label()->frame().bottom(), hud->detailsLabel()->frame().top());
        const QImage shot = screen->grab().toImage();
        shot.save(outputPath(QStringLiteral("hud-%1").arg(QString::fromLatin1(imageName))));
        // The box is drawn dark over the light screen.
        EXPECT_LT(qGray(shot.pixel(hud->boxFrame().topLeft().toPoint() + QPoint(12, 12))), 60);

        bool completed = false;
        // Animations are off, so the completion runs before hide returns.
        hud->hide(true, [&] { completed = true; });
        EXPECT_TRUE(completed);
        // Tested through the pointer first, since the overlay may already be gone.
        EXPECT_FALSE(hud && hud->isVisible());
        EXPECT_EVENTUALLY(hud.isNull());
    }
}

TEST_F(SharedViews, OverlayRepaintsItsBoxWhenItsMessageChangesAfterShowing)
{
    // What a slow refusal does: "Posting…" shown, then the outcome with a long message in its place.
    auto screen = makeScreen();
    screen->setBackgroundColor(QColor(238, 242, 255));
    auto *hud = KVRProgressHUD::showHUDAddedTo(screen.get(), false);
    hud->setLabelText(QStringLiteral("Posting…"));
    // Waits until the window is exposed and painted, so the first, smaller box is really on screen
    // before the content changes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    lumaret::test::pumpEvents(50);
    const QRectF before = hud->boxFrame();

    hud->setCustomView(new ui::ImageView(ui::imageNamed(QStringLiteral("Cross.png"))));
    hud->setMode(views::ProgressHUD::Mode::CustomView);
    hud->setLabelText(QStringLiteral("Error"));
    hud->setDetailsLabelText(QStringLiteral("You must wait longer before posting a new thread."));
    // Lets the relayout and repaint that follow the changes happen.
    lumaret::test::pumpEvents(100);
    const QRectF box = hud->boxFrame();
    // Asserted, since the pixel checks only mean something if the box grew.
    ASSERT_GT(box.width(), before.width());
    ASSERT_GT(box.height(), before.height());

    // What is on the screen, not a fresh rendering: the window's own painted pixels.
    const QImage shown = screen->windowHandle()->screen()->grabWindow(screen->winId()).toImage();
    shown.save(outputPath(QStringLiteral("hud-after-change.png")));
    // Points are scaled to image pixels: at a ratio of 2, point (100, 50) reads pixel (200, 100).
    const qreal dpr = shown.devicePixelRatio();
    auto grey = [&](QPointF p) { return qGray(shown.pixel((p * dpr).toPoint())); };
    // Dark all over the new box (its rounded corners left out), light just outside it.
    for (qreal fx : {0.0, 0.25, 0.5, 0.75, 1.0})
        for (qreal fy : {0.0, 0.5, 1.0}) {
            // Inset 12 points to leave the rounded corners out; samples fall on a grid of 5 by 3
            // fractions of the inset box.
            const QRectF inner = box.adjusted(12, 12, -12, -12);
            const QPointF p(inner.left() + fx * inner.width(), inner.top() + fy * inner.height());
            // Points on the text are skipped, since the glyphs are light.
            if (hud->detailsLabel()->frame().contains(p) || hud->label()->frame().contains(p))
                continue;
            EXPECT_LT(grey(p), 90) << p.x() << "," << p.y();
        }
    // Three points outside the box, the light screen colour must show.
    EXPECT_GT(grey(QPointF(box.left() - 3, box.center().y())), 200);
    EXPECT_GT(grey(QPointF(box.center().x(), box.bottom() + 3)), 200);
    // The message's ends lie inside the painted box.
    const QRectF details = hud->detailsLabel()->frame();
    EXPECT_TRUE(box.contains(details));
    // Two points past each end of the details text is still dark, so the box reaches beyond the
    // message.
    EXPECT_LT(grey(QPointF(details.left() - 2, details.center().y())), 90);
    EXPECT_LT(grey(QPointF(details.right() + 2, details.center().y())), 90);
}

// One overlay is reused across every mode; each mode must still have exactly one spinner and one
// ring, showing only the one that belongs to it.
TEST_F(SharedViews, OverlayShowsOneIndicatorPerMode)
{
    auto screen = makeScreen();
    auto *hud = KVRProgressHUD::showHUDAddedTo(screen.get(), false);
    hud->setLabelText(QStringLiteral("Saving…"));
    hud->setCustomView(new ui::ImageView(ui::imageNamed(QStringLiteral("Tick.png"))));
    hud->setMinSize(QSizeF(120, 120));
    using Mode = views::ProgressHUD::Mode;
    for (Mode mode : {Mode::Indeterminate, Mode::Determinate, Mode::CustomView, Mode::Text}) {
        SCOPED_TRACE(int(mode));
        hud->setMode(mode);
        // Set in every mode, so the hidden ring still holds 0.25.
        hud->setProgress(0.25);
        hud->layoutIfNeeded();
        const auto spinners = hud->findChildren<ui::ActivityIndicatorView *>();
        ASSERT_EQ(spinners.size(), 1);
        EXPECT_EQ(spinners[0]->isVisible(), mode == Mode::Indeterminate);
        EXPECT_EQ(spinners[0]->isAnimating(), mode == Mode::Indeterminate);
        const auto rings = hud->findChildren<views::CircularProgressView *>();
        ASSERT_EQ(rings.size(), 1);
        EXPECT_EQ(rings[0]->isVisible(), mode == Mode::Determinate);
        EXPECT_DOUBLE_EQ(rings[0]->progress(), 0.25);
        EXPECT_EQ(hud->customView()->isVisible(), mode == Mode::CustomView);
        EXPECT_TRUE(hud->label()->isVisible());
        EXPECT_FALSE(hud->detailsLabel()->isVisible()); // no details text
        EXPECT_GE(hud->boxFrame().width(), 120);
        EXPECT_GE(hud->boxFrame().height(), 120);
        EXPECT_EQ(hud->boxFrame().center(), screen->bounds().center());
    }
    EXPECT_EQ(views::ProgressHUD::HUDForView(screen.get()), hud);
    // Hidden after a delay, as the message overlays are.
    hud->hide(true, 0.02);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EVENTUALLY(!hud->isVisible());
}

TEST_F(SharedViews, OverlayKeepsItsMinimumShowTime)
{
    auto screen = makeScreen();
    auto *hud = KVRProgressHUD::showHUDAddedTo(screen.get(), false);
    hud->setMinShowTime(0.15);
    hud->setLabelText(QStringLiteral("Saving…"));
    bool hidden = false;
    // Asked to hide before the 0.15 s minimum has passed, it stays visible and runs the completion
    // only once that time is up.
    hud->hide(false, [&] { hidden = true; });
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(hud->isVisible());
    ASSERT_EVENTUALLY(hidden);
    EXPECT_FALSE(hud->isVisible());

    // A delayed hide is dropped when the overlay is shown again meanwhile.
    hud->show(false);
    hud->hide(false, 0.05);
    hud->show(false);
    // 120 ms is well past the 0.05 s delay, so still being visible means the second show dropped
    // the delayed hide.
    lumaret::test::pumpEvents(120);
    EXPECT_TRUE(hud->isVisible());
}

} // namespace

// Rings are drawn once and kept by their look; each ring must still show its own progress, colour and size.
TEST_F(SharedViews, ProgressRingsShowTheirOwnStateWhenDrawnFromKeptPictures)
{
    // Rendered onto black, so anything the ring does not paint reads dark.
    auto grab = [](views::CircularProgressView &ring) {
        QImage image(ring.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        ring.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Top-right quarter (arc from twelve o'clock clockwise) and bottom-left (filled only past half way).
    auto onRing = [](const QImage &image, qreal angleDegrees) {
        // For a 40-wide image r is 18, two pixels inside the edge, within the 4-pixel ring.
        const qreal r = (image.width() - 4) / 2.0;
        const qreal a = qDegreesToRadians(angleDegrees);
        // Angles run clockwise from twelve o'clock: 90 gives pixel (38, 20), 270 gives (2, 20),
        // 180 gives (20, 38).
        return image.pixelColor(int(image.width() / 2.0 + r * std::sin(a)), int(image.height() / 2.0 - r * std::cos(a)));
    };
    views::CircularProgressView a(QRectF(0, 0, 40, 40)), b(QRectF(0, 0, 40, 40));
    for (auto *ring : {&a, &b}) {
        ring->setThickness(4);
        ring->setProgressTintColor(Qt::white);
    }
    a.setProgress(0.5);
    b.setProgress(0.5);
    const QImage half = grab(a);
    // Two rings with the same state produce identical images.
    EXPECT_EQ(grab(b), half) << "equal rings look the same";
    EXPECT_GT(onRing(half, 90).lightness(), 200) << "filled at three o'clock";
    EXPECT_LT(onRing(half, 270).lightness(), 150) << "only the track at nine o'clock";

    b.setProgress(0);
    const QImage empty = grab(b);
    // Lighter than the black background but darker than a filled arc: the track without any
    // progress.
    EXPECT_LT(onRing(empty, 90).lightness(), 150) << "a ring set back to nothing shows no arc";
    EXPECT_GT(onRing(empty, 90).lightness(), 20) << "but still its track";
    // Rendering a again after b changed shows that each ring keeps its own progress.
    EXPECT_EQ(grab(a), half) << "the other ring keeps its own progress";

    b.setProgress(1);
    EXPECT_GT(onRing(grab(b), 270).lightness(), 200) << "full";

    b.setProgressTintColor(Qt::red);
    const QColor red = onRing(grab(b), 180);
    EXPECT_GT(red.red(), 200);
    // Low green at the bottom means the ring is drawn in the new red, not the earlier white.
    EXPECT_LT(red.green(), 60) << "a new colour is drawn, not the kept white ring";

    // Pixel (20, 2) at the top centre is inside a 4-thick ring; after thinning to 1 it goes dark
    // while row 0 stays lit.
    EXPECT_GT(grab(b).pixelColor(20, 2).red(), 200) << "the thick ring covers two pixels below its top";
    b.setThickness(1);
    const QImage thin = grab(b);
    EXPECT_LT(thin.pixelColor(20, 2).red(), 60) << "a thinner ring is drawn anew, leaving that dark";
    EXPECT_GT(thin.pixelColor(20, 0).red(), 60) << "its line runs along the top";
}
