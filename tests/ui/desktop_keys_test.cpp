// The desktop's keys in a window, wherever the focus is: Ctrl+Q quits after what a close does, F5
// refreshes the screen in front as its pull-down does, Ctrl+F puts the cursor in its search field,
// Escape closes a screen that has nothing to go back to, Enter and Escape answer alerts and sheets.
#include "support/real_desktop.h"
#include "support/test_app.h"

#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/label.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// A screen with a refresh control, a search bar above its rows and a note of what happened to it.
class ListScreen : public TableViewController {
public:
    int refreshes = 0;
    int disappeared = 0;
    SearchBar *search = nullptr;

    void viewDidLoad() override
    {
        TableViewController::viewDidLoad();
        setTitle(QStringLiteral("List"));
        auto *rc = new RefreshControl;
        rc->addAction(ControlEvent::ValueChanged, [this] { ++refreshes; });
        setRefreshControl(rc);
        search = new SearchBar;
        search->setFrame(QRectF(0, 0, 300, SearchBar::Height));
        tableView()->setTableHeaderView(search);
    }
    void viewWillDisappear(bool animated) override
    {
        TableViewController::viewWillDisappear(animated);
        ++disappeared;
    }
};

struct Shown {
    Window window;
    ListScreen *list = new ListScreen;
    NavigationController *nav = new NavigationController(list);
    QLineEdit *elsewhere = nullptr;

    Shown()
    {
        window.resize(400, 600);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The keys go where the focus is, as they do for a user.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    // Focus in a field of the window that is not the list's.
    void focusElsewhere()
    {
        if (!elsewhere) {
            elsewhere = new QLineEdit(list->view());
            elsewhere->setGeometry(0, 500, 200, 30);
            elsewhere->show();
        }
        elsewhere->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    }
};

} // namespace

TEST(DesktopKeys, F5RefreshesTheScreenInFrontWhereverTheFocusIs)
{
    Shown s;
    s.focusElsewhere();
    Shown::press(Qt::Key_F5);
    EXPECT_EQ(s.list->refreshes, 1);
    EXPECT_TRUE(s.list->refreshControl()->isRefreshing());
    // While it refreshes, another F5 starts it anew (the screen's one load begins again); so does Ctrl+R.
    Shown::press(Qt::Key_F5);
    EXPECT_EQ(s.list->refreshes, 2);
    EXPECT_TRUE(s.list->refreshControl()->isRefreshing());
    Shown::press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(s.list->refreshes, 3);
    s.list->refreshControl()->endRefreshing();

    // A screen pushed over it without a pull-down: F5 does nothing to the one behind.
    auto *plain = new ViewController;
    s.nav->pushViewController(plain, false);
    plain->view()->setFocus();
    Shown::press(Qt::Key_F5);
    EXPECT_EQ(s.list->refreshes, 3);
    s.nav->popViewController(false);

    // An alert in front takes the keys: no refresh under it.
    auto *alert = new AlertController(QStringLiteral("Sure?"), QString(), AlertControllerStyle::Alert);
    alert->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel);
    alert->addAction(QStringLiteral("OK"), AlertActionStyle::Default);
    s.nav->presentViewController(alert, false);
    Shown::press(Qt::Key_F5);
    EXPECT_EQ(s.list->refreshes, 3);
    alert->cancel();
}

TEST(DesktopKeys, CtrlFPutsTheCursorInTheSearchField)
{
    Shown s;
    s.focusElsewhere();
    Shown::press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), s.list->search->searchField()->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rust"));
    EXPECT_EQ(s.list->search->text(), QStringLiteral("rust"));
}

TEST(DesktopKeys, EnterAndEscapeAnswerAlertsAndSheetsWhereTheFocusIs)
{
    struct Case {
        const char *name;
        AlertControllerStyle style;
        int key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"alert, Enter", AlertControllerStyle::Alert, Qt::Key_Return, "delete"},
        {"alert, keypad Enter", AlertControllerStyle::Alert, Qt::Key_Enter, "delete"},
        {"alert, Escape", AlertControllerStyle::Alert, Qt::Key_Escape, "cancel"},
        {"sheet, Enter", AlertControllerStyle::ActionSheet, Qt::Key_Return, "delete"},
        {"sheet, Escape", AlertControllerStyle::ActionSheet, Qt::Key_Escape, "cancel"},
    };
    Shown s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.focusElsewhere();
        std::vector<std::string> ran;
        auto *alert = new AlertController(QStringLiteral("Delete?"), QString(), c.style);
        alert->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel, [&](AlertAction *) { ran.push_back("cancel"); });
        auto *remove = alert->addAction(QStringLiteral("Delete"), AlertActionStyle::Destructive,
                                        [&](AlertAction *) { ran.push_back("delete"); });
        alert->setPreferredAction(remove);
        s.nav->presentViewController(alert, true);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !alert->isBeingPresented(); }));
        Shown::press(c.key);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !ran.empty(); }));
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return s.nav->presentedViewController() == nullptr; }));
    }

    // A message with one button: Escape and Enter both press it.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        s.focusElsewhere();
        bool pressed = false;
        auto *message = new AlertController(QStringLiteral("Error"), QStringLiteral("It failed."), AlertControllerStyle::Alert);
        message->addAction(QStringLiteral("OK"), AlertActionStyle::Default, [&](AlertAction *) { pressed = true; });
        s.nav->presentViewController(message, false);
        Shown::press(key);
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return pressed; })) << key;
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return s.nav->presentedViewController() == nullptr; }));
    }
}

TEST(DesktopKeys, EscapeAndEnterFindTheCancelAndTheChoiceWhateverStyleTheCancelIsDrawnIn)
{
    // Alerts whose "Cancel" only closes but is drawn in the default style, as some screens draw it:
    // Escape is that Cancel, Enter the one choice beside it (none when there are several).
    struct Case {
        const char *name;
        AlertControllerStyle style;
        std::vector<std::pair<QString, bool>> buttons;   // title, whether it acts
        int key;
        std::string ran;                                 // what ran ("" for nothing); the alert closes
        bool closes;
    };
    const QString cancel = QStringLiteral("Cancel");
    const std::vector<Case> cases = {
        {"watch: Escape", AlertControllerStyle::Alert, {{cancel, false}, {"Add", true}}, Qt::Key_Escape, "", true},
        {"watch: Enter", AlertControllerStyle::Alert, {{cancel, false}, {"Add", true}}, Qt::Key_Return, "Add", true},
        {"delete: Escape", AlertControllerStyle::Alert, {{"Delete", true}, {"Delete Image", true}, {cancel, false}},
         Qt::Key_Escape, "", true},
        {"delete: Enter has no one choice", AlertControllerStyle::Alert,
         {{"Delete", true}, {"Delete Image", true}, {cancel, false}}, Qt::Key_Return, "", false},
        {"sheet: Escape", AlertControllerStyle::ActionSheet, {{"Open", true}, {cancel, false}}, Qt::Key_Escape, "", true},
        {"sheet: Enter", AlertControllerStyle::ActionSheet, {{"Open", true}, {cancel, false}}, Qt::Key_Enter, "Open", true},
        {"two that act: Escape answers nothing", AlertControllerStyle::Alert, {{"Open", true}, {"Copy", true}},
         Qt::Key_Escape, "", false},
    };
    Shown s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.focusElsewhere();
        std::vector<std::string> ran;
        auto *alert = new AlertController(QStringLiteral("Sure?"), QString(), c.style);
        for (const auto &[title, acts] : c.buttons) {
            if (acts)
                alert->addAction(title, AlertActionStyle::Default, [&ran, title](AlertAction *) { ran.push_back(title.toStdString()); });
            else
                alert->addAction(title, AlertActionStyle::Default);
        }
        s.nav->presentViewController(alert, true);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !alert->isBeingPresented(); }));
        Shown::press(c.key);
        if (c.closes) {
            ASSERT_TRUE(lumaret::test::waitUntil([&] { return s.nav->presentedViewController() == nullptr; }));
        } else {
            lumaret::test::pumpEvents(50);
            EXPECT_EQ(s.nav->presentedViewController(), alert) << "the alert stays for a choice";
        }
        lumaret::test::pumpEvents(20);
        EXPECT_EQ(ran, c.ran.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ran});
        EXPECT_EQ(s.nav->topViewController(), s.list) << "nothing went back under the alert";
        if (!c.closes) {
            s.nav->dismissViewController(false);
            ASSERT_TRUE(lumaret::test::waitUntil([&] { return s.nav->presentedViewController() == nullptr; }));
        }
    }
}

TEST(DesktopKeys, EscapeGoesBackThenPressesAPresentedScreensCancelOrDoneItem)
{
    // Which item of a presented screen Escape presses, when it has nothing to go back to.
    struct Case {
        const char *name;
        bool cancel;          // a Cancel item on the left
        bool cancelEnabled;
        const char *titled;   // an item of the screen's own title standing for Cancel ("Close"), or none
        bool done;            // a Done item on the right
        std::string pressed;  // what Escape pressed
    };
    const std::vector<Case> cases = {
        {"Cancel and Done", true, true, nullptr, true, "cancel"},
        {"Done only", false, true, nullptr, true, "done"},
        {"a disabled Cancel", true, false, nullptr, true, "done"},
        {"a Close of the screen's own", false, true, "Close", true, "close"},
        {"neither", false, true, nullptr, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        std::string pressed;
        auto *sheet = new ViewController;
        sheet->setTitle(QStringLiteral("Sheet"));
        auto *sheetNav = new NavigationController(sheet);
        if (c.cancel) {
            auto *cancel = new BarButtonItem(BarButtonSystemItem::Cancel, [&](BarButtonItem *) { pressed += "cancel"; });
            cancel->setEnabled(c.cancelEnabled);
            sheet->navigationItem()->setLeftBarButtonItem(cancel);
        }
        if (c.titled) {
            auto *close = new BarButtonItem(QString::fromLatin1(c.titled), BarButtonItemStyle::Plain,
                                            [&](BarButtonItem *) { pressed += "close"; });
            close->setRole(BarButtonItemRole::Cancel);
            sheet->navigationItem()->setLeftBarButtonItem(close);
        }
        if (c.done)
            sheet->navigationItem()->setRightBarButtonItem(
                new BarButtonItem(BarButtonSystemItem::Done, [&](BarButtonItem *) { pressed += "done"; }));
        s.nav->presentViewController(sheetNav, false);
        // A screen pushed on the sheet: the first Escape goes back to the sheet's first screen.
        auto *second = new ViewController;
        sheetNav->pushViewController(second, false);
        second->view()->setFocus();
        Shown::press(Qt::Key_Escape);
        EXPECT_EQ(sheetNav->topViewController(), sheet);
        EXPECT_EQ(pressed, "");
        sheet->view()->setFocus();
        Shown::press(Qt::Key_Escape);
        EXPECT_EQ(pressed, c.pressed);
    }
}

TEST(DesktopKeys, EscapeOnAScreenThatIsNotPresentedPressesNoDone)
{
    // A list of the window's own (a tab's) ends its editing with a Done item: Escape does not press it.
    Shown s;
    int done = 0;
    s.list->navigationItem()->setRightBarButtonItem(new BarButtonItem(BarButtonSystemItem::Done, [&](BarButtonItem *) { ++done; }));
    s.list->view()->setFocus();
    Shown::press(Qt::Key_Escape);
    EXPECT_EQ(done, 0);
}

// Whatever presented screen goes (an alert, an action sheet, a sheet of its own, a screen over the whole
// window), and however it goes, the keys come back to the screen in front: to the field they were in before,
// or, when that is gone, to the screen itself, where Escape and the arrows reach it.
TEST(DesktopKeys, KeysReturnToTheScreenInFrontWhenAPresentedScreenGoes)
{
    struct Case {
        const char *name;
        std::function<ViewController *()> make;
        bool fieldGoes;  // the field that had the keys is gone meanwhile
    };
    const auto alert = [](AlertControllerStyle style) {
        return [style]() -> ViewController * {
            auto *a = new AlertController(QStringLiteral("Sure?"), QString(), style);
            a->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel);
            a->addAction(QStringLiteral("OK"), AlertActionStyle::Default);
            return a;
        };
    };
    const auto sheet = [](ModalPresentationStyle style) {
        return [style]() -> ViewController * {
            auto *screen = new ViewController;
            screen->navigationItem()->setLeftBarButtonItem(new BarButtonItem(BarButtonSystemItem::Cancel, [screen](BarButtonItem *) {
                screen->dismissViewController(true);
            }));
            auto *nav = new NavigationController(screen);
            nav->setModalPresentationStyle(style);
            auto *field = new QLineEdit(screen->view());
            field->setGeometry(10, 60, 200, 30);
            return nav;
        };
    };
    const std::vector<Case> cases = {
        {"an alert", alert(AlertControllerStyle::Alert), false},
        {"an action sheet", alert(AlertControllerStyle::ActionSheet), false},
        {"a form sheet, its field typed in", sheet(ModalPresentationStyle::FormSheet), false},
        {"a screen over the whole window", sheet(ModalPresentationStyle::FullScreen), false},
        {"an alert, the field gone meanwhile", alert(AlertControllerStyle::Alert), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        s.focusElsewhere();
        ViewController *presented = c.make();
        s.nav->presentViewController(presented, false);
        ASSERT_EVENTUALLY(!presented->isBeingPresented());
        // The presented screen takes the keys (an alert itself; a sheet's field when the user clicks in it).
        if (auto *field = presented->view()->findChild<QLineEdit *>()) {
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("typed"));
        }
        ASSERT_TRUE(QApplication::focusWidget() && presented->view()->isAncestorOf(QApplication::focusWidget()));
        if (c.fieldGoes)
            delete s.elsewhere;
        // Escape leaves the sheet's field first, then presses its Cancel; an alert cancels at once.
        for (int i = 0; i < 3 && s.nav->presentedViewController(); ++i)
            Shown::press(Qt::Key_Escape);
        ASSERT_EVENTUALLY(s.nav->presentedViewController() == nullptr);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "the keys go nowhere";
        if (c.fieldGoes)
            EXPECT_EQ(focus, s.list->view());
        else
            EXPECT_EQ(focus, s.elsewhere);
        // The keys reach the screen: F5 refreshes it.
        Shown::press(Qt::Key_F5);
        EXPECT_EQ(s.list->refreshes, 1);
    }
}

TEST(DesktopKeys, CtrlQClosesTheWindowAsAClose)
{
    const QString key = QStringLiteral("TestWindowFrame");
    foundation::UserDefaults::standard().removeObjectForKey(key);
    Shown s;
    s.window.setFrameAutosaveName(key);
    s.focusElsewhere();
    Shown::press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(s.window.isVisible());
    // What a close does: the screen left the window and the window's frame was stored.
    EXPECT_EQ(s.list->disappeared, 1);
    const QVariantMap stored = foundation::UserDefaults::standard().dictionaryForKey(key);
    EXPECT_EQ(stored.value(QStringLiteral("width")).toInt(), s.window.width());
    EXPECT_EQ(stored.value(QStringLiteral("height")).toInt(), s.window.height());
    foundation::UserDefaults::standard().removeObjectForKey(key);
}

// The screen in front owns the keys: one presented, pushed or chosen by its tab takes them (its list here),
// and they go back to the list underneath when it goes, so Page Down and the arrows move what is in front.
TEST(DesktopKeys, TheScreenThatComesInFrontTakesTheKeysAndGivesThemBack)
{
    struct Case {
        const char *name;
        // Brings `front` in front of the list (its stack's root); answers how to take it away again.
        std::function<std::function<void()>(Shown &, ListScreen *front)> bring;
    };
    const auto presentAs = [](ModalPresentationStyle style) {
        return [style](Shown &s, ListScreen *front) -> std::function<void()> {
            front->navigationItem()->setLeftBarButtonItem(new BarButtonItem(BarButtonSystemItem::Cancel, [front](BarButtonItem *) {
                front->dismissViewController(false);
            }));
            auto *stack = new NavigationController(front);
            stack->setModalPresentationStyle(style);
            s.nav->presentViewController(stack, false);
            return [] { Shown::press(Qt::Key_Escape); };
        };
    };
    const std::vector<Case> cases = {
        {"presented over the whole window", presentAs(ModalPresentationStyle::FullScreen)},
        {"presented as a form sheet", presentAs(ModalPresentationStyle::FormSheet)},
        {"pushed", [](Shown &s, ListScreen *front) -> std::function<void()> {
             s.nav->pushViewController(front, false);
             return [] { Shown::press(Qt::Key_Escape); };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        s.list->tableView()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), s.list->tableView());
        QPointer<ListScreen> front = new ListScreen;
        const std::function<void()> takeAway = c.bring(s, front);
        ASSERT_EVENTUALLY(front->isViewVisible() && QApplication::focusWidget() == front->tableView());
        takeAway();
        ASSERT_EVENTUALLY(!front || !front->isViewVisible());
        ASSERT_EVENTUALLY(QApplication::focusWidget() == s.list->tableView());
    }
}

TEST(DesktopKeys, ATabChosenWithTheMouseTakesTheKeys)
{
    Window window;
    window.resize(400, 600);
    auto *first = new ListScreen;
    auto *second = new ListScreen;
    auto *tabs = new TabBarController;
    tabs->setViewControllers({new NavigationController(first), new NavigationController(second)});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EVENTUALLY(QApplication::focusWidget() == first->tableView());
    for (int tab : {1, 0, 1}) {
        SCOPED_TRACE(tab);
        TabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rectForItem(tab).center().toPoint());
        ListScreen *chosen = tab == 1 ? second : first;
        ASSERT_EVENTUALLY(QApplication::focusWidget() == chosen->tableView());
    }
}

namespace {

// A long list of plain rows.
class RowsScreen : public TableViewController {
public:
    void viewDidLoad() override
    {
        TableViewController::viewDidLoad();
        tableView()->registerClass<TableViewCell>(QStringLiteral("Row"));
    }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return 300; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        TableViewCell *cell = tv->dequeueReusableCell(QStringLiteral("Row"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }
};

} // namespace

// On a real desktop, the list of a tab chosen with the mouse takes the arrows and Page Down at once.
DESKTOP_TEST(DesktopKeys, TheListOfATabClickedTakesTheKeys)
{
    Window window;
    window.resize(400, 600);
    window.move(40, 40);
    auto *first = new RowsScreen;
    auto *second = new RowsScreen;
    first->setTitle(QStringLiteral("First"));
    second->setTitle(QStringLiteral("Second"));
    auto *tabs = new TabBarController;
    tabs->setViewControllers({new NavigationController(first), new NavigationController(second)});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    for (int tab : {1, 0, 1}) {
        SCOPED_TRACE(tab);
        RowsScreen *chosen = tab == 1 ? second : first;
        TabBar *bar = tabs->tabBar();
        ASSERT_TRUE(lumaret::test::clickOnScreen(bar, bar->rectForItem(tab).center().toPoint()));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return tabs->selectedViewController() == chosen->navigationController(); }, 10000));
        // The keys go once the desktop has made the clicked window the active one and the list holds them.
        ASSERT_TRUE(lumaret::test::waitUntil([&] {
            QWidget *focus = QApplication::focusWidget();
            return window.isActiveWindow() && focus && (focus == chosen->tableView() || chosen->tableView()->isAncestorOf(focus));
        }, 30000)) << "the chosen list does not hold the keys";
        const qreal before = chosen->tableView()->contentOffset().y();
        ASSERT_TRUE(key("Next"));
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return chosen->tableView()->contentOffset().y() > before + 100; }, 10000))
            << "Page Down left the list at " << chosen->tableView()->contentOffset().y();
        // The arrow moves the list's current row on.
        const std::optional<IndexPath> paged = chosen->tableView()->currentIndexPath();
        ASSERT_TRUE(paged);
        ASSERT_TRUE(key("Down"));
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return chosen->tableView()->currentIndexPath() == IndexPath{0, paged->row + 1}; }, 10000))
            << "the arrow left the current row at " << chosen->tableView()->currentIndexPath().value_or(IndexPath{-1, -1}).row;
    }
}
