// Alerts answered through their buttons, tab badges, and gesture recognisers fired by real mouse
// events with their payload.
#include "support/event_counter.h"
#include "support/painted_colours.h"
#include "support/test_app.h"
#include "support/window_mouse.h"

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace ui;

namespace {
struct Shown {
    Window window;
    ViewController *root = new ViewController;
    Shown()
    {
        window.resize(400, 600);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
};
} // namespace

TEST(Alert, IsFoundOnScreenAndAnsweredByButtonTitle)
{
    Shown s;
    std::vector<std::string> ran;
    auto *alert = new AlertController(QStringLiteral("Delete album?"), QStringLiteral("Its 3 pictures go too."),
                                      AlertControllerStyle::Alert);
    alert->addAction(QStringLiteral("Delete"), AlertActionStyle::Destructive, [&](AlertAction *) {
        ran.push_back("delete");
        // By now the alert is gone: the handler may present the next screen.
        EXPECT_EQ(s.root->presentedViewController(), nullptr);
    });
    alert->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel, [&](AlertAction *) { ran.push_back("cancel"); });
    s.root->presentViewController(alert, true);

    AlertController *shown = AlertController::topmost();
    ASSERT_EQ(shown, alert);
    EXPECT_EQ(shown->title(), QStringLiteral("Delete album?"));
    EXPECT_EQ(shown->message(), QStringLiteral("Its 3 pictures go too."));
    EXPECT_EQ(shown->buttonTitles(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
    EXPECT_TRUE(alert->view()->isVisible());
    EXPECT_FALSE(shown->pressButtonWithTitle(QStringLiteral("OK"))) << "no such button";
    EXPECT_TRUE(ran.empty());

    EXPECT_TRUE(shown->pressButtonWithTitle(QStringLiteral("Delete")));
    EXPECT_EQ(ran, std::vector<std::string>{"delete"});
    EXPECT_EQ(AlertController::topmost(), nullptr);
}

TEST(Alert, ActionSheetPutsCancelLastAndEscapeCancels)
{
    Shown s;
    std::vector<std::string> ran;
    auto *sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    sheet->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel, [&](AlertAction *) { ran.push_back("cancel"); });
    sheet->addAction(QStringLiteral("Save"), AlertActionStyle::Default, [&](AlertAction *) { ran.push_back("save"); });
    sheet->addAction(QStringLiteral("Share"), AlertActionStyle::Default, [&](AlertAction *) { ran.push_back("share"); });
    s.root->presentViewController(sheet, false);
    EXPECT_EQ(AlertController::topmost()->buttonTitles(),
              (QStringList{QStringLiteral("Save"), QStringLiteral("Share"), QStringLiteral("Cancel")}));
    QTest::keyClick(sheet->view(), Qt::Key_Escape);
    EXPECT_EQ(ran, std::vector<std::string>{"cancel"});
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
}

TEST(Alert, TextFieldsKeepWhatTheUserTyped)
{
    Shown s;
    QString typed;
    auto *alert = new AlertController(QStringLiteral("New album"), QString(), AlertControllerStyle::Alert);
    alert->addTextField([](TextField *f) { f->setPlaceholder(QStringLiteral("Name")); });
    alert->addAction(QStringLiteral("Create"), AlertActionStyle::Default,
                     [&](AlertAction *) { typed = alert->textFields().front()->text(); });
    s.root->presentViewController(alert, false);
    QTest::keyClicks(alert->textFields().front()->lineEdit(), QStringLiteral("Walls"));
    // Return presses the only default button.
    QTest::keyClick(alert->view(), Qt::Key_Return);
    EXPECT_EQ(typed, QStringLiteral("Walls"));
}

TEST(TabBar, BadgeIsDrawnAndAnEmptyValueClearsIt)
{
    Window window;
    auto *tabs = new TabBarController;
    auto *downloads = new ViewController;
    downloads->setTabBarItem(new TabBarItem(TabBarSystemItem::Downloads, 0));
    auto *boards = new ViewController;
    boards->setTitle(QStringLiteral("Boards"));
    tabs->setViewControllers({boards, downloads});
    window.resize(400, 600);
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();

    TabBarItem *item = tabs->tabBar()->items().at(1);
    ASSERT_EQ(item, downloads->tabBarItem());
    EXPECT_EQ(tabs->tabBar()->items().at(0)->title(), QStringLiteral("Boards"));
    const QImage plain = tabs->tabBar()->snapshot();
    item->setBadgeValue(QStringLiteral("3"));
    EXPECT_TRUE(item->hasBadge());
    const QImage badged = tabs->tabBar()->snapshot();
    EXPECT_NE(plain, badged);
    // The badge is red, over the item's picture.
    const QRect itemRect = tabs->tabBar()->rectForItem(1).toRect();
    bool red = false;
    for (int x = itemRect.left(); x < itemRect.right() && !red; ++x)
        for (int y = 0; y < 22 && !red; ++y)
            red = badged.pixelColor(x * badged.width() / tabs->tabBar()->width(), y * badged.height() / tabs->tabBar()->height()) == QColor(255, 59, 48);
    EXPECT_TRUE(red);

    item->setBadgeValue(QString());
    EXPECT_FALSE(item->hasBadge());
    EXPECT_EQ(tabs->tabBar()->snapshot(), plain);
}

TEST(Gestures, TapFromAMouseClickCarriesItsPayloadAndCancelsTheViewsOwnClick)
{
    Window window;
    window.resize(300, 300);
    auto *cellLike = new View(&window);
    cellLike->setFrame(QRectF(20, 20, 200, 100));
    window.show();

    std::vector<QVariant> payloads;
    std::vector<QPointF> where;
    auto *tap = new TapGestureRecognizer([&](GestureRecognizer *g) {
        payloads.push_back(g->data());
        where.push_back(g->locationInView(&window));
    });
    tap->setData(QVariant::fromValue(IndexPath{0, 7}));
    cellLike->addGestureRecognizer(tap);

    QTest::mouseClick(cellLike, Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].value<IndexPath>(), (IndexPath{0, 7}));
    EXPECT_EQ(where[0], QPointF(70, 60));

    // A reused cell keeps its recogniser; the payload is whatever was set last.
    tap->setData(QVariant::fromValue(IndexPath{0, 9}));
    QTest::mouseClick(cellLike, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1].value<IndexPath>(), (IndexPath{0, 9}));

    // A drag is not a tap.
    QTest::mousePress(cellLike, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(cellLike, QPoint(80, 10));
    QTest::mouseRelease(cellLike, Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_EQ(payloads.size(), 2u);
}

TEST(Gestures, DoubleTapAndSwipeAndLongPressFromMouseEvents)
{
    Window window;
    window.resize(300, 300);
    auto *v = new View(&window);
    v->setFrame(QRectF(0, 0, 300, 300));
    window.show();

    int doubles = 0, singles = 0, swipes = 0;
    std::vector<GestureRecognizerState> pressStates;
    auto *dbl = new TapGestureRecognizer([&](GestureRecognizer *) { ++doubles; });
    dbl->setNumberOfTapsRequired(2);
    auto *single = new TapGestureRecognizer([&](GestureRecognizer *) { ++singles; });
    single->requireGestureRecognizerToFail(dbl);
    auto *swipe = new SwipeGestureRecognizer([&](GestureRecognizer *) { ++swipes; });
    swipe->setDirection(SwipeLeft);
    auto *press = new LongPressGestureRecognizer([&](GestureRecognizer *g) { pressStates.push_back(g->state()); });
    press->setMinimumPressDuration(0.05);
    for (GestureRecognizer *g : std::initializer_list<GestureRecognizer *>{dbl, single, swipe, press})
        v->addGestureRecognizer(g);

    QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(doubles, 1);
    lumaret::test::pumpEvents(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(singles, 0) << "the single tap waited for the double and stood down";

    QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(200, 200));
    ASSERT_EVENTUALLY(singles == 1);

    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(250, 50));
    QTest::mouseMove(v, QPoint(200, 52));
    QTest::mouseMove(v, QPoint(150, 55));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(150, 55));
    EXPECT_EQ(swipes, 1);

    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(40, 250));
    ASSERT_EVENTUALLY(!pressStates.empty());
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(40, 250));
    EXPECT_EQ(pressStates, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Ended}));
}

// A press on a busy machine: its timer runs out while moves made well within its duration still wait to be
// delivered. The press's own events tell how long it had lasted: one that moved beyond the allowed movement
// within its duration is no long press, however late its moves came; one held still is.
TEST(Gestures, ALongPressIsTimedByItsEventsNotByTheirDelivery)
{
    Window window;
    window.resize(300, 300);
    auto *v = new View(&window);
    v->setFrame(QRectF(0, 0, 300, 300));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<GestureRecognizerState> states;
    auto *press = new LongPressGestureRecognizer([&](GestureRecognizer *g) { states.push_back(g->state()); });
    v->addGestureRecognizer(press);
    const int duration = int(press->minimumPressDuration() * 1000);

    lumaret::test::pressAt(&window, {100, 100});
    // The main thread is busy past the press's duration before the moves, made at once, are delivered.
    QThread::msleep(duration + 200);
    lumaret::test::moveTo(&window, {100, 96});   // within the allowed movement: the late timer runs after it
    lumaret::test::moveTo(&window, {100, 70});
    lumaret::test::releaseAt(&window, {100, 70});
    EXPECT_TRUE(states.empty()) << "a press that moved away within its duration was taken for a long press";

    lumaret::test::pressAt(&window, {100, 100});
    ASSERT_EVENTUALLY(!press->isTimingPress());
    lumaret::test::releaseAt(&window, {100, 100});
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Ended}));
}

TEST(Gestures, PanReportsTranslationAndSwallowsTheDrag)
{
    Window window;
    window.resize(300, 300);
    auto *v = new View(&window);
    v->setFrame(QRectF(0, 0, 300, 300));
    window.show();
    std::vector<std::pair<GestureRecognizerState, QPointF>> seen;
    auto *pan = new PanGestureRecognizer([&](GestureRecognizer *g) {
        seen.emplace_back(g->state(), static_cast<PanGestureRecognizer *>(g)->translationInView());
    });
    v->addGestureRecognizer(pan);
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(v, QPoint(103, 101));
    EXPECT_TRUE(seen.empty()) << "a jitter is not a pan";
    QTest::mouseMove(v, QPoint(100, 140));
    QTest::mouseMove(v, QPoint(100, 180));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(100, 190));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, GestureRecognizerState::Began);
    EXPECT_EQ(seen[0].second, QPointF(0, 40));
    EXPECT_EQ(seen[1].first, GestureRecognizerState::Changed);
    EXPECT_EQ(seen[2].first, GestureRecognizerState::Ended);
    EXPECT_EQ(seen[2].second, QPointF(0, 90));
}

// The delegate is asked before a typed change lands: the field still answers the old text, the range and
// the replacement describe the change, and a refusal leaves the old text.
TEST(TextField, TheDelegateSeesTheChangeBeforeItLands)
{
    struct Recorder : TextFieldDelegate {
        QStringList seen;
        bool allow = true;
        bool textFieldShouldChangeCharactersInRange(TextField *f, int location, int length, const QString &r) override
        {
            seen << QStringLiteral("%1|%2,%3|%4").arg(f->text()).arg(location).arg(length).arg(r);
            return allow;
        }
    } recorder;
    Shown shown;
    auto *field = new TextField;
    shown.root->view()->addSubview(field);
    field->setDelegate(&recorder);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(recorder.seen, QStringList({"|0,0|a", "a|1,0|b", "ab|1,1|"}));
    recorder.allow = false;
    QTest::keyClicks(field->lineEdit(), QStringLiteral("z"));
    EXPECT_EQ(field->text(), "a");
}

TEST(Bars, AnItemDestroyedWhileShownLeavesTheBarsAndTheRestStaysLaidOut)
{
    // The bars hear of the item while it is being destroyed: they must drop it without treating the
    // half-destroyed object as an item (the sanitized build reports any such cast).
    ui::Toolbar toolbar;
    toolbar.resize(320, int(ui::Toolbar::Height));
    auto *refresh = new ui::BarButtonItem(QStringLiteral("Refresh"), ui::BarButtonItemStyle::Plain);
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace);
    auto *watch = new ui::BarButtonItem(QStringLiteral("Watch"), ui::BarButtonItemStyle::Plain);
    toolbar.setItems({refresh, space, watch});
    toolbar.show();
    ASSERT_NE(toolbar.widgetForItem(watch), nullptr);
    delete refresh;
    ASSERT_EQ(toolbar.items(), (std::vector<ui::BarButtonItem *>{space, watch}));
    QWidget *shown = toolbar.widgetForItem(watch);
    ASSERT_NE(shown, nullptr);
    // The flexible space still pushes the remaining item to the right edge.
    EXPECT_GT(shown->geometry().left(), 160);
    EXPECT_LE(shown->geometry().right(), 320);

    ui::NavigationItem item;
    auto *left = new ui::BarButtonItem(QStringLiteral("Edit"), ui::BarButtonItemStyle::Plain);
    auto *right = new ui::BarButtonItem(QStringLiteral("Add"), ui::BarButtonItemStyle::Plain);
    item.setLeftBarButtonItem(left);
    item.setRightBarButtonItem(right);
    int changes = 0;
    QObject::connect(&item, &ui::NavigationItem::changed, [&] { ++changes; });
    delete left;
    EXPECT_EQ(item.leftBarButtonItem(), nullptr);
    EXPECT_EQ(item.rightBarButtonItem(), right);
    EXPECT_EQ(changes, 1);
    delete space;
    delete watch;
}

TEST(Bars, SwitchingAnItemOnAndOffTakesEffectOnTheButtonShownWithoutRemakingTheBar)
{
    ui::Toolbar toolbar;
    toolbar.resize(320, int(ui::Toolbar::Height));
    auto *refresh = new ui::BarButtonItem(QStringLiteral("Refresh"), ui::BarButtonItemStyle::Plain);
    auto *watch = new ui::BarButtonItem(QStringLiteral("Watch"), ui::BarButtonItemStyle::Plain);
    toolbar.setItems({refresh, watch});
    toolbar.show();
    QWidget *shown = toolbar.widgetForItem(watch);
    ASSERT_NE(shown, nullptr);
    const QRect place = shown->geometry();
    for (bool enabled : {false, true, false}) {
        watch->setEnabled(enabled);
        // The same button, in the same place, takes the state: a click reaches it only when enabled.
        EXPECT_EQ(toolbar.widgetForItem(watch), shown);
        EXPECT_EQ(shown->geometry(), place);
        EXPECT_EQ(shown->isEnabled(), enabled);
    }
    delete refresh;
    delete watch;
}

TEST(Views, ARoundedViewFillsAsItsRoundedOutlineDoes)
{
    // A tile: plain fill in the middle, antialiased corners, nothing outside the outline.
    for (const QSize size : {QSize(147, 260), QSize(40, 9), QSize(30, 30)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        ui::View view;
        view.resize(size);
        view.setBackgroundColor(QColor(214, 218, 240));
        view.setCornerRadius(4);
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);

        QImage outline(size, QImage::Format_ARGB32_Premultiplied);
        outline.fill(Qt::transparent);
        QPainter p(&outline);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 4, 4);
        p.fillPath(path, QColor(214, 218, 240));
        p.end();

        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = outline.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
        EXPECT_EQ(drawn.pixelColor(size.width() / 2, size.height() / 2), QColor(214, 218, 240));
    }
}

TEST(Buttons, ASystemButtonsTitleTakesATintSetAfterItOnItselfOrAbove)
{
    // Red, then green on the button, then the button's own tint cleared so the superview's blue shows;
    // each after the title was set, as a screen restyling itself does.
    ui::View holder;
    holder.resize(160, 44);
    holder.setBackgroundColor(Qt::white);
    auto *button = new Button(ButtonType::System, &holder);
    button->setFrame(QRectF(0, 0, 160, 44));
    button->setTitle(QStringLiteral("Cancel Cancel"));
    holder.layoutIfNeeded();
    const auto paintedShare = [&](const QColor &c) {
        QImage drawn(holder.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        holder.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        return lumaret::test::shareOfPixelsNear(drawn, drawn.rect(), c, 40);
    };
    button->setTintColor(QColor(220, 0, 0));
    EXPECT_GT(paintedShare(QColor(220, 0, 0)), 0.01);
    button->setTintColor(QColor(0, 160, 0));
    EXPECT_GT(paintedShare(QColor(0, 160, 0)), 0.01);
    EXPECT_EQ(paintedShare(QColor(220, 0, 0)), 0.0);
    holder.setTintColor(QColor(0, 0, 230));
    EXPECT_EQ(paintedShare(QColor(0, 0, 230)), 0.0);   // the button's own tint holds over its superview's
    button->setTintColor(QColor());
    EXPECT_GT(paintedShare(QColor(0, 0, 230)), 0.01);
    holder.setTintColor(QColor(220, 0, 0));
    EXPECT_GT(paintedShare(QColor(220, 0, 0)), 0.01);
    EXPECT_EQ(paintedShare(QColor(0, 0, 230)), 0.0);
}

// A text view squeezed narrower than its scroll bar (a bar sliding away, a very narrow window) must come to
// rest: the editor would otherwise show the bar for the wrapped text, lose the width to it, hide it, and go
// round again for as long as the view stays that narrow. At a usable width the bar still comes when needed.
TEST(TextView, NarrowerThanItsScrollBarComesToRest)
{
    Shown s;
    auto *text = new TextView;
    s.root->view()->addSubview(text);
    text->setEditable(false);
    text->setText(QStringLiteral("picture.png\n(20.00 KB, 400x300)"));
    text->setFrame(QRectF(10, 10, 8, 76));
    text->show();
    QScrollBar *bar = text->editor()->verticalScrollBar();
    lumaret::test::pumpEvents(100);

    lumaret::test::EventCounter flips{QEvent::Show, QEvent::Hide};
    bar->installEventFilter(&flips);
    lumaret::test::pumpEvents(200);
    EXPECT_EQ(flips.count, 0) << "the scroll bar kept appearing and going";

    QString lines;
    for (int i = 0; i < 30; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    text->setText(lines);
    text->setFrame(QRectF(10, 10, 300, 76));
    ASSERT_EVENTUALLY(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    bar->removeEventFilter(&flips);
}

// The wheel's frames are drawn once and copied after: what shows still follows its colour and turns.
TEST(Spinner, TurnsAndTakesANewColourWhileItsFramesAreKept)
{
    ui::View holder;
    holder.resize(60, 60);
    holder.setBackgroundColor(Qt::white);
    auto *spinner = new ActivityIndicatorView(ActivityIndicatorStyle::WhiteLarge, &holder);
    spinner->setColor(QColor(200, 0, 0));
    spinner->startAnimating();
    const auto drawn = [&] {
        QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        holder.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage first = drawn();
    EXPECT_GT(lumaret::test::shareOfPixelsNear(first, QRect(0, 0, 37, 37), QColor(200, 0, 0), 30), 0.03);
    lumaret::test::pumpEvents(200);
    const QImage later = drawn();
    EXPECT_NE(first, later) << "the wheel did not turn";
    lumaret::test::pumpEvents(200);
    spinner->setColor(QColor(0, 0, 200));
    const QImage blue = drawn();
    EXPECT_GT(lumaret::test::shareOfPixelsNear(blue, QRect(0, 0, 37, 37), QColor(0, 0, 200), 30), 0.03);
    EXPECT_EQ(lumaret::test::shareOfPixelsNear(blue, QRect(0, 0, 37, 37), QColor(200, 0, 0), 30), 0.0);
}

// A picture drawn smaller than it is is kept scaled between paints: what shows follows every change of the
// picture, of the view's size and of its content mode.
TEST(Views, AnImageViewDrawnSmallerShowsEachNewPictureAndSize)
{
    QWidget host;
    host.resize(300, 300);
    auto *view = new ui::ImageView(&host);
    view->setFrame(QRectF(0, 0, 100, 100));
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Left half red, right half blue, four times the view's size.
    auto picture = [](const QColor &left, const QColor &right) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.fillRect(0, 0, 200, 400, left);
        p.fillRect(200, 0, 200, 400, right);
        return image;
    };
    auto drawn = [&] {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    using lumaret::test::shareOfPixelsNear;
    view->setImage(picture(Qt::red, Qt::blue));
    QImage shown = drawn();
    EXPECT_GT(shareOfPixelsNear(shown, QRect(5, 5, 40, 90), Qt::red), 0.95);
    EXPECT_GT(shareOfPixelsNear(shown, QRect(55, 5, 40, 90), Qt::blue), 0.95);
    EXPECT_GT(shareOfPixelsNear(shown, QRect(105, 5, 90, 90), Qt::white), 0.99) << "drawn past the view";

    view->setImage(picture(Qt::green, Qt::blue));
    shown = drawn();
    EXPECT_GT(shareOfPixelsNear(shown, QRect(5, 5, 40, 90), Qt::green), 0.95) << "the old picture stayed";

    view->setFrame(QRectF(0, 0, 200, 100));  // aspect fit: 100 x 100 in the middle
    shown = drawn();
    EXPECT_GT(shareOfPixelsNear(shown, QRect(5, 5, 40, 90), Qt::white), 0.99);
    EXPECT_GT(shareOfPixelsNear(shown, QRect(55, 5, 40, 90), Qt::green), 0.95);
    EXPECT_GT(shareOfPixelsNear(shown, QRect(105, 5, 40, 90), Qt::blue), 0.95);

    view->setContentMode(ui::ContentMode::ScaleToFill);
    view->update();
    shown = drawn();
    EXPECT_GT(shareOfPixelsNear(shown, QRect(5, 5, 90, 90), Qt::green), 0.95);
    EXPECT_GT(shareOfPixelsNear(shown, QRect(105, 5, 90, 90), Qt::blue), 0.95);
}

TEST(Views, ALabelKeepingItsTextPictureDrawsAsOneThatDrawsEachTimeAndFollowsEveryChange)
{
    // Drawn over an opaque background, as a tile's labels are: the kept picture must give the same
    // pixels as drawing the text, also after each thing the text's look depends on changed.
    auto drawn = [](ui::Label &label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(214, 218, 240));
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    ui::Label kept, plain;
    kept.setKeepsTextPicture(true);
    const std::vector<std::function<void(ui::Label &)>> changes = {
        [](ui::Label &l) { l.setText(QStringLiteral("12 / 3")); },
        [](ui::Label &l) { l.setText(QStringLiteral("A title on two lines that wraps")); },
        [](ui::Label &l) { l.setNumberOfLines(0); },
        [](ui::Label &l) { l.setTextColor(QColor(160, 20, 30)); },
        [](ui::Label &l) { l.setTextAlignment(ui::TextAlignment::Center); },
        [](ui::Label &l) { l.setSystemFontSize(17, true); },
        [](ui::Label &l) { l.resize(90, 60); },
        [](ui::Label &l) { l.setText(QString()); },
    };
    for (ui::Label *l : {&kept, &plain}) {
        l->resize(140, 40);
        l->setSystemFontSize(12);
    }
    QImage before = drawn(kept);
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i](kept);
        changes[i](plain);
        const QImage now = drawn(kept);
        EXPECT_EQ(now, drawn(plain));
        EXPECT_NE(now, before); // the change shows: no stale picture
        EXPECT_EQ(drawn(kept), now); // and drawing again from the picture gives the same
        before = now;
    }
}
