// Tab and Shift+Tab walk the screen in front only: the widgets of a presented screen, a sheet, an alert or a
// popup menu, in reading order, wrapping inside it; never the screen beneath.
#include "support/test_app.h"
#include "support/window_keys.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_order.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/views/popup_menu.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// A screen of fields placed at the frames given, made in the order given (not the order they are read in).
class FieldsScreen : public ViewController {
public:
    explicit FieldsScreen(std::vector<QRect> frames)
        : m_frames(std::move(frames))
    {
    }
    std::vector<QLineEdit *> fields;

protected:
    void viewDidLoad() override
    {
        for (size_t i = 0; i < m_frames.size(); ++i) {
            auto *field = new QLineEdit(view());
            field->setObjectName(QStringLiteral("field%1").arg(i));
            field->setGeometry(m_frames[i]);
            field->show();
            fields.push_back(field);
        }
    }

private:
    std::vector<QRect> m_frames;
};

struct Shown {
    Window window;
    FieldsScreen *under = new FieldsScreen({QRect(10, 10, 200, 30), QRect(10, 60, 200, 30)});
    NavigationController *nav = new NavigationController(under);

    Shown()
    {
        window.resize(400, 600);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget *focus() const { return QApplication::focusWidget(); }
    void tab(bool forward = true)
    {
        lumaret::test::pressInWindow(&window, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }
    bool focusIsIn(QWidget *area) const { return focus() && (focus() == area || area->isAncestorOf(focus())); }
};

} // namespace

// Reading order, not the order the widgets were made in: top to bottom, then left to right, container by
// container; what is hidden, disabled or takes no keys by Tab is passed over, and a widget whose keys go to a
// focus proxy is one stop.
TEST(TabOrder, WalksShownWidgetsThatTakeKeysInReadingOrder)
{
    QWidget scope;
    scope.resize(400, 400);
    const auto field = [&](QWidget *parent, QRect at, const char *name) {
        auto *f = new QLineEdit(parent);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(at);
        return f;
    };
    QLineEdit *bottom = field(&scope, QRect(10, 300, 100, 20), "bottom");
    QLineEdit *topRight = field(&scope, QRect(200, 10, 100, 20), "topRight");
    QLineEdit *topLeft = field(&scope, QRect(10, 10, 100, 20), "topLeft");
    auto *box = new QWidget(&scope);
    box->setGeometry(0, 100, 400, 150);
    QLineEdit *inBoxLower = field(box, QRect(10, 80, 100, 20), "inBoxLower");
    QLineEdit *inBoxUpper = field(box, QRect(10, 10, 100, 20), "inBoxUpper");
    QLineEdit *hidden = field(&scope, QRect(10, 50, 100, 20), "hidden");
    hidden->setHidden(true);
    QLineEdit *disabled = field(&scope, QRect(10, 60, 100, 20), "disabled");
    disabled->setEnabled(false);
    QLineEdit *noTab = field(&scope, QRect(10, 70, 100, 20), "noTab");
    noTab->setFocusPolicy(Qt::ClickFocus);
    QLineEdit *outOfSight = field(&scope, QRect(10, 500, 100, 20), "outOfSight");
    // A wrapper whose keys go to a field inside it.
    auto *wrapper = new QWidget(&scope);
    wrapper->setGeometry(0, 260, 400, 30);
    wrapper->setFocusPolicy(Qt::StrongFocus);
    QLineEdit *proxied = field(wrapper, QRect(10, 5, 100, 20), "proxied");
    wrapper->setFocusProxy(proxied);
    scope.show();
    Q_UNUSED(outOfSight);

    const std::vector<QWidget *> expected{topLeft, topRight, inBoxUpper, inBoxLower, proxied, bottom};
    EXPECT_EQ(tabOrder(&scope), expected);
    // Onwards and back, wrapping at both ends.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(nextTabStop(&scope, expected[i], true), expected[(i + 1) % expected.size()]) << i;
        EXPECT_EQ(nextTabStop(&scope, expected[i], false), expected[(i + expected.size() - 1) % expected.size()]) << i;
    }
    // From a widget that is no stop (the box) the walk goes on from where it stands; from outside, at an end.
    EXPECT_EQ(nextTabStop(&scope, box, true), inBoxUpper);
    EXPECT_EQ(nextTabStop(&scope, box, false), topRight);
    QWidget elsewhere;
    EXPECT_EQ(nextTabStop(&scope, &elsewhere, true), topLeft);
    EXPECT_EQ(nextTabStop(&scope, &elsewhere, false), bottom);
    EXPECT_EQ(nextTabStop(&scope, nullptr, true), topLeft);
    // A single stop is its own next; none at all is none.
    QWidget single;
    single.resize(100, 100);
    QLineEdit *only = field(&single, QRect(0, 0, 50, 20), "only");
    single.show();
    EXPECT_EQ(nextTabStop(&single, only, true), only);
    only->setHidden(true);
    EXPECT_EQ(nextTabStop(&single, only, true), nullptr);
}

// Real Tab and Shift+Tab presses in a window, many times round, on every kind of screen in front: the keys
// stay in front and visit each of its fields in reading order; the screen beneath is never reached. When the
// screen in front goes, Tab walks the screen beneath again.
TEST(TabOrder, TabAndShiftTabStayInTheScreenInFront)
{
    struct Case {
        const char *name;
        ModalPresentationStyle style;
        bool withStack;
    };
    const std::vector<Case> cases = {
        {"full screen in a navigation stack", ModalPresentationStyle::FullScreen, true},
        {"form sheet in a navigation stack", ModalPresentationStyle::FormSheet, true},
        {"form sheet alone", ModalPresentationStyle::FormSheet, false},
        {"over the full screen", ModalPresentationStyle::OverFullScreen, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        s.under->fields[0]->setFocus();
        // Made lower field first: reading order is not the order of making.
        auto *front = new FieldsScreen({QRect(10, 200, 150, 30), QRect(10, 100, 150, 30), QRect(200, 100, 150, 30)});
        ViewController *presented = front;
        if (c.withStack)
            presented = new NavigationController(front);
        presented->setModalPresentationStyle(c.style);
        s.nav->presentViewController(presented, false);
        ASSERT_EVENTUALLY(front->isViewVisible() && s.focusIsIn(front->view()));
        const std::vector<QWidget *> order{front->fields[1], front->fields[2], front->fields[0]};
        front->fields[1]->setFocus();
        for (int i = 1; i <= 7; ++i) {
            s.tab();
            ASSERT_EQ(s.focus(), order[size_t(i % 3)]) << "Tab " << i << " went to " << (s.focus() ? s.focus()->objectName().toStdString() : "nothing");
        }
        for (int i = 1; i <= 7; ++i) {
            s.tab(false);
            ASSERT_EQ(s.focus(), order[size_t((7 - i) % 3)]) << "Shift+Tab " << i;
        }
        presented->dismissViewController(false);
        ASSERT_EVENTUALLY(!front->isViewVisible() && s.focusIsIn(s.under->view()));
        s.under->fields[0]->setFocus();
        s.tab();
        EXPECT_EQ(s.focus(), s.under->fields[1]);
        s.tab();
        EXPECT_EQ(s.focus(), s.under->fields[0]);
    }
}

// An alert over a presented screen is in front of both: Tab walks its field and itself only. A popup menu
// keeps the keys while it is up, and once it is gone Tab walks the screen again.
TEST(TabOrder, AnAlertAndAPopupMenuKeepTabToThemselves)
{
    Shown s;
    auto *front = new FieldsScreen({QRect(10, 100, 150, 30), QRect(10, 200, 150, 30)});
    front->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    s.nav->presentViewController(front, false);
    ASSERT_EVENTUALLY(front->isViewVisible() && s.focusIsIn(front->view()));

    auto *alert = AlertController::alertControllerWithTitle(QStringLiteral("Title"), QStringLiteral("Message"), AlertControllerStyle::Alert);
    alert->addTextField();
    alert->addAction(QStringLiteral("OK"), AlertActionStyle::Cancel);
    QPointer<AlertController> guard(alert);
    front->presentViewController(alert, false);
    ASSERT_EVENTUALLY(alert->isViewVisible() && s.focusIsIn(alert->view()));
    for (int i = 0; i < 6; ++i) {
        s.tab(i % 2 == 0);
        ASSERT_TRUE(s.focusIsIn(alert->view())) << "Tab " << i << " left the alert for " << (s.focus() ? s.focus()->metaObject()->className() : "nothing");
    }
    // Both the alert and its field are reached.
    QWidget *first = s.focus();
    s.tab();
    EXPECT_NE(s.focus(), first);
    EXPECT_TRUE(s.focusIsIn(alert->view()));
    alert->dismissViewController(false);
    ASSERT_EVENTUALLY(!guard || !guard->isViewVisible());

    auto *menu = new views::PopupMenu({std::make_shared<views::PopupMenuItem>(QStringLiteral("One"), QImage(), nullptr)});
    QPointer<views::PopupMenu> menuGuard(menu);
    menu->showInView(front->view(), QRectF(10, 150, 100, 20), false);
    ASSERT_TRUE(s.focus() && !s.focusIsIn(front->view()));
    QWidget *menuKeys = s.focus();
    for (int i = 0; i < 4; ++i) {
        s.tab(i % 2 == 0);
        ASSERT_EQ(s.focus(), menuKeys) << "Tab " << i << " left the menu";
    }
    menu->dismissAnimated(false);
    ASSERT_EVENTUALLY(s.focusIsIn(front->view()));
    s.tab();
    EXPECT_TRUE(s.focusIsIn(front->view()));
}
