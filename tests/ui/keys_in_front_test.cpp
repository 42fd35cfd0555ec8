// The keys stay with the screen in front and reach what it holds: a focused field that goes (hidden, or its
// row scrolled out and reused) hands them on inside that screen, Tab brings each field of a long list into
// view (rows not made yet too) and wraps at its ends, and a key pressed while a screen slides is done once
// the slide ends.
#include "support/test_app.h"
#include "support/window_keys.h"

#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// A row holding a field, as a settings or form row does.
class FieldCell : public TableViewCell {
public:
    FieldCell(TableViewCellStyle style, const QString &identifier)
        : TableViewCell(style, identifier)
    {
        field = new QLineEdit(contentView());
        field->setGeometry(10, 4, 200, 30);
    }
    QLineEdit *field = nullptr;
};

// A list of `rows` rows, each with a field naming its row.
class FieldList : public TableViewController {
public:
    explicit FieldList(int rows) : m_rows(rows) { setTitle(QStringLiteral("Fields")); }

    void viewDidLoad() override
    {
        TableViewController::viewDidLoad();
        tableView()->registerClass<FieldCell>(QStringLiteral("Field"));
        tableView()->setRowHeight(44);
    }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return m_rows; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = static_cast<FieldCell *>(tv->dequeueReusableCell(QStringLiteral("Field"), ip));
        cell->field->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }

private:
    int m_rows;
};

// A screen with fields at the given places.
class Fields : public ViewController {
public:
    explicit Fields(int count) : m_count(count) {}
    std::vector<QLineEdit *> fields;

    void viewDidLoad() override
    {
        view()->setBackgroundColor(Qt::white);
        for (int i = 0; i < m_count; ++i) {
            auto *f = new QLineEdit(QStringLiteral("Field %1").arg(i), view());
            f->setGeometry(10, 80 + 50 * i, 200, 30);
            fields.push_back(f);
        }
    }

private:
    int m_count;
};

struct Shown {
    Window window;
    Fields *under = new Fields(2);
    NavigationController *nav = new NavigationController(under);

    Shown()
    {
        setAnimationsEnabled(false);
        window.resize(400, 600);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    static QWidget *focus() { return QApplication::focusWidget(); }
    bool keysIn(ViewController *screen) const
    {
        return focus() && screen->isViewLoaded() && screen->view()->isAncestorOf(focus());
    }
};

// The row of the list a widget is in.
int rowOf(TableView *list, QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *cell = qobject_cast<TableViewCell *>(p))
            if (auto ip = list->indexPathForCell(cell))
                return ip->row;
    return -1;
}

bool shownIn(TableView *list, QWidget *w)
{
    const QRect inList(w->mapTo(list, QPoint(0, 0)), w->size());
    return w->isVisible() && list->rect().contains(inList);
}

} // namespace

// A focused field of a presented screen that goes hands the keys to the next field of that screen, never to
// the screen it covers: hidden, or its row scrolled out of a list and reused.
TEST(KeysInFront, AFocusedFieldThatGoesHandsTheKeysOnInTheScreenInFront)
{
    {
        SCOPED_TRACE("a field hidden");
        Shown s;
        auto *front = new Fields(2);
        s.under->presentViewController(new NavigationController(front), false);
        front->fields[0]->setFocus(Qt::OtherFocusReason);
        ASSERT_EVENTUALLY(s.focus() == front->fields[0]);
        front->fields[0]->hide();
        EXPECT_EQ(s.focus(), front->fields[1]) << (s.focus() ? s.focus()->objectName().toStdString() : "none");
        EXPECT_FALSE(s.keysIn(s.under)) << "the keys went beneath";
    }
    {
        SCOPED_TRACE("a row scrolled out and reused");
        Shown s;
        auto *list = new FieldList(30);
        s.under->presentViewController(new NavigationController(list), false);
        list->tableView()->layoutIfNeeded();
        auto *first = static_cast<FieldCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(first);
        first->field->setFocus(Qt::OtherFocusReason);
        ASSERT_EVENTUALLY(s.focus() == first->field);
        list->tableView()->scrollToRowAtIndexPath({0, 29}, TableViewScrollPosition::Bottom, false);
        list->tableView()->layoutIfNeeded();
        ASSERT_FALSE(first->isVisible() && (list->tableView()->indexPathForCell(first) == IndexPath{0, 0}));
        EXPECT_TRUE(s.keysIn(list)) << "the keys left the list in front";
        EXPECT_FALSE(s.keysIn(s.under)) << "the keys went beneath";
    }
}

// In a list of 30 rows of fields, taller than the window, Tab goes through every row in order, each brought
// into view, and wraps from the last to the first; Shift+Tab goes back the same way.
TEST(KeysInFront, TabReachesEveryRowOfALongListAndWraps)
{
    Shown s;
    auto *list = new FieldList(30);
    s.under->presentViewController(new NavigationController(list), false);
    TableView *table = list->tableView();
    table->layoutIfNeeded();
    ASSERT_LT(table->visibleCells().size(), 20u) << "the list must be longer than the window";
    static_cast<FieldCell *>(table->cellForRowAtIndexPath({0, 0}))->field->setFocus(Qt::OtherFocusReason);
    ASSERT_EVENTUALLY(rowOf(table, s.focus()) == 0);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        for (int step = 1; step <= 31; ++step) {
            lumaret::test::pressInWindow(&s.window, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            // The list itself takes keys too: at the wrap Tab stops on it, then goes on to its first row.
            if (step % 30 == (forward ? 0 : 1) && s.focus() == table)
                lumaret::test::pressInWindow(&s.window, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            const int expected = forward ? step % 30 : (30 - step % 30) % 30;
            ASSERT_EQ(rowOf(table, s.focus()), expected) << "after " << step << " presses";
            EXPECT_TRUE(shownIn(table, s.focus())) << "row " << expected << " is not in view";
        }
        // Back at row 0 (forward) or row 29 (back) plus one: reset to row 0 for the way back.
        if (forward) {
            lumaret::test::pressInWindow(&s.window, Qt::Key_Tab, Qt::ShiftModifier);
            ASSERT_EQ(rowOf(table, s.focus()), 0);
        }
    }
}

// Escape and Alt+Left pressed while a pushed screen still slides in go back once it is in.
TEST(KeysInFront, AKeyPressedDuringASlideIsDoneWhenItEnds)
{
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        const Qt::Key key = modifiers == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_Left;
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Alt+Left");
        Shown s;
        setAnimationsEnabled(true);
        auto *pushed = new Fields(0);
        s.nav->pushViewController(pushed, true);
        ASSERT_TRUE(s.nav->isTransitioning());
        QTest::keyClick(s.window.windowHandle(), key, modifiers);
        EXPECT_EVENTUALLY(!s.nav->isTransitioning() && s.nav->viewControllers().size() == 1u);
        EXPECT_EQ(s.nav->topViewController(), s.under);
        setAnimationsEnabled(false);
    }
}
