// A double click opens a screen once: whatever opened the screen (a row, a bar button, a button on a
// presented screen), the second press of the double click opens nothing more, with or without the slide
// of the opening; one Escape returns to where the reader was, and a later click opens again.
#include "support/test_app.h"
#include "support/window_keys.h"

#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/window.h"

#include <QPointer>
#include <functional>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// A list whose rows and whose bar button open another list of the same kind, and whose second bar button
// presents a screen with a button at the same place that presents another one.
class Opener : public TableViewController {
public:
    explicit Opener(int depth) : m_depth(depth) { setTitle(QStringLiteral("Screen %1").arg(depth)); }

    void viewDidLoad() override
    {
        TableViewController::viewDidLoad();
        tableView()->registerClass<TableViewCell>(QStringLiteral("Row"));
        auto *next = new BarButtonItem(QStringLiteral("Next"), BarButtonItemStyle::Plain,
                                       [this](BarButtonItem *) { push(); }, this);
        auto *write = new BarButtonItem(QStringLiteral("Write"), BarButtonItemStyle::Plain,
                                        [this](BarButtonItem *) { presentSheet(); }, this);
        navigationItem()->setRightBarButtonItems({next, write});
    }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return 12; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        TableViewCell *cell = tv->dequeueReusableCell(QStringLiteral("Row"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &) override { push(); }

    void push() { navigationController()->pushViewController(new Opener(m_depth + 1), areAnimationsEnabled()); }
    void presentSheet();

private:
    int m_depth;
};

// A presented screen with a Cancel item and a button that presents another one like it.
class Sheet : public ViewController {
public:
    Button *button = nullptr;

    void viewDidLoad() override
    {
        setTitle(QStringLiteral("Sheet"));
        view()->setBackgroundColor(Qt::white);
        button = new Button(view());
        button->setTitle(QStringLiteral("Open"), StateNormal);
        button->setFrame(QRectF(100, 200, 160, 60));
        button->addAction(ControlEvent::TouchUpInside, [this](Control *) { presentOver(this); });
        auto *cancel = new BarButtonItem(BarButtonSystemItem::Cancel,
                                         [this](BarButtonItem *) { dismissViewController(areAnimationsEnabled()); }, this);
        navigationItem()->setLeftBarButtonItem(cancel);
    }

    static void presentOver(ViewController *screen)
    {
        screen->presentViewController(new NavigationController(new Sheet), areAnimationsEnabled());
    }
};

void Opener::presentSheet() { Sheet::presentOver(this); }

struct Shown {
    Window window;
    Opener *root = new Opener(0);
    NavigationController *nav = new NavigationController(root);

    Shown()
    {
        window.resize(480, 700);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QPoint inWindow(QWidget *w, QPoint at) const { return w->mapTo(&window, at); }

    void settle()
    {
        ASSERT_EVENTUALLY(!nav->isTransitioning() && [this] {
            for (ViewController *p = nav->presentedViewController(); p; p = p->presentedViewController())
                if (p->isBeingPresented() || p->isBeingDismissed())
                    return false;
            return true;
        }());
        lumaret::test::pumpEvents(5);
    }
};

// Where an opener is pressed, in the window.
struct Case {
    const char *name;
    bool presents;
    // Whether the screen opened shows the same opener at the same place.
    bool opensItsKind;
    std::function<QPoint(Shown &)> where;
};

QPoint rowOf(Shown &s)
{
    auto *top = static_cast<Opener *>(s.nav->topViewController());
    top->tableView()->layoutIfNeeded();
    TableViewCell *cell = top->tableView()->cellForRowAtIndexPath({0, 3});
    return s.inWindow(cell, cell->rect().center());
}

QPoint barButtonOf(Shown &s, int item)
{
    NavigationBar *bar = s.nav->navigationBar();
    bar->layoutIfNeeded();
    Button *b = bar->buttonForItem(s.nav->topViewController()->navigationItem()->rightBarButtonItems().at(item));
    return s.inWindow(b, b->rect().center());
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"a row", false, true, [](Shown &s) { return rowOf(s); }},
        {"a bar button that pushes", false, true, [](Shown &s) { return barButtonOf(s, 0); }},
        {"a bar button that presents", true, false, [](Shown &s) { return barButtonOf(s, 1); }},
        {"a button on a presented screen", true, true,
         [](Shown &s) {
             if (!s.nav->presentedViewController()) {
                 static_cast<Opener *>(s.nav->topViewController())->presentSheet();
                 s.settle();
             }
             auto *sheet = static_cast<Sheet *>(static_cast<NavigationController *>(s.nav->presentedViewController())->topViewController());
             return s.inWindow(sheet->button, sheet->button->rect().center());
         }},
    };
    return all;
}

// How many screens are open over the root: pushed, or presented over the list.
int opened(Shown &s)
{
    int count = int(s.nav->viewControllers().size()) - 1;
    for (ViewController *p = s.nav->presentedViewController(); p; p = p->presentedViewController())
        ++count;
    return count;
}

} // namespace

TEST(DoubleClickOpening, TheSecondPressOfADoubleClickOpensNothingMoreAndOneEscapeReturns)
{
    for (const bool animated : {false, true}) {
        for (const Case &opener : cases()) {
            SCOPED_TRACE(std::string(opener.name) + (animated ? ", sliding" : ", at once"));
            Shown s;
            const QPoint at = opener.where(s);
            const int before = opened(s);
            setAnimationsEnabled(animated);
            QTest::mouseDClick(s.window.windowHandle(), Qt::LeftButton, {}, at);
            s.settle();
            EXPECT_EQ(opened(s), before + 1) << "the double click opened " << opened(s) - before << " screens";
            if (!opener.presents) {
                EXPECT_EQ(s.nav->viewControllers().size(), 2u);
                EXPECT_EQ(s.nav->navigationBar()->backButton()->currentTitle(), QStringLiteral("‹ Screen 0"))
                    << "the back button reads the screen the reader came from";
            }

            // One Escape returns to where the reader was.
            lumaret::test::pressInWindow(&s.window, Qt::Key_Escape);
            s.settle();
            EXPECT_EQ(opened(s), before) << "one Escape left " << opened(s) - before << " screens open";

            // A later click opens again, and a click of its own on the screen it opened opens one more.
            const QPoint again = opener.where(s);
            QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, again);
            s.settle();
            EXPECT_EQ(opened(s), before + 1);
            if (!opener.opensItsKind) {
                setAnimationsEnabled(false);
                continue;
            }
            const QPoint onNew = opener.where(s);
            QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, onNew);
            s.settle();
            EXPECT_EQ(opened(s), before + 2) << "a click of its own was taken for part of the one before";
            setAnimationsEnabled(false);
        }
    }
}
