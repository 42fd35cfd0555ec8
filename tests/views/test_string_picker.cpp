// The string picker sheet used with the mouse and the keyboard: a click marks a row and Done hands it over,
// a double click picks at once, arrows and Return pick by keyboard, Escape and Cancel give nothing; the sheet
// fits its window and scrolls a list longer than the window.
#include "platform/ui/button.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "platform/views/string_picker.h"
#include "support/test_app.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using lumaret::test::pumpEvents;

namespace {

// Records what the picker's callbacks reported. row starts at -2, outside any valid index, and
// done and cancelled are counts, so a callback that runs twice shows up.
struct Result {
    int row = -2;
    QString text;
    int cancelled = 0;
    int done = 0;
};

// Each test shows pickers over a root view controller in a 400×600 window. The callbacks write
// into the fixture's result, which therefore accumulates across every picker within one test.
class StringPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 600);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }

    // Presents a picker titled "Save into Album" without animation, then pumps events so it is
    // laid out before the test touches it. initial is the row marked at the start.
    views::StringPicker *show(const QStringList &rows, int initial = 0)
    {
        auto *picker = new views::StringPicker(
            QStringLiteral("Save into Album"), rows, initial,
            [this](int row, const QString &text) {
                result.row = row;
                result.text = text;
                ++result.done;
            },
            [this] { ++result.cancelled; });
        root->presentViewController(picker, false);
        pumpEvents(20);
        return picker;
    }
    static QWidget *rowWidget(views::StringPicker *picker, int row)
    {
        // Looks up section 0 at the given row. The 60-row test reads a null result as the row not
        // being on screen.
        return picker->tableView()->cellForRowAtIndexPath({0, row});
    }
    static ui::Button *button(views::StringPicker *picker, const QString &title)
    {
        // Searches all buttons under the sheet's view by their normal-state title. Returns the
        // first match, or null when none matches.
        for (ui::Button *b : picker->view()->findChildren<ui::Button *>())
            if (b->titleForState(ui::StateNormal) == title)
                return b;
        return nullptr;
    }

    ui::Window window;
    ui::ViewController *root = new ui::ViewController;
    Result result;
};

} // namespace

TEST_F(StringPickerTest, AClickMarksARowAndDoneHandsItOver)
{
    views::StringPicker *picker = show({QStringLiteral("[New Album]"), QStringLiteral("Cats"), QStringLiteral("Dogs")});
    EXPECT_EQ(views::StringPicker::topmost(), picker);
    // initial defaults to 0, so the first row starts out marked.
    EXPECT_EQ(picker->selectedRow(), 0);
    QWidget *dogs = rowWidget(picker, 2);
    ASSERT_NE(dogs, nullptr);
    QTest::mouseClick(dogs, Qt::LeftButton, {}, dogs->rect().center());
    EXPECT_EQ(picker->selectedRow(), 2);
    // A single click only marks the row; nothing is handed over yet.
    EXPECT_EQ(result.done, 0);
    ui::Button *done = button(picker, QStringLiteral("Done"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton, {}, done->rect().center());
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.row, 2);
    EXPECT_EQ(result.text, QStringLiteral("Dogs"));
    // Done both reports the row and dismisses the sheet, after which topmost() finds no picker.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(views::StringPicker::topmost(), nullptr);
}

TEST_F(StringPickerTest, ADoubleClickPicksAtOnceAndTheKeyboardWorksToo)
{
    views::StringPicker *picker = show({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    QWidget *two = rowWidget(picker, 1);
    ASSERT_NE(two, nullptr);
    QTest::mouseClick(two, Qt::LeftButton, {}, two->rect().center());
    // A second click on the same row right after the first counts as a double click, which picks
    // at once without Done.
    QTest::mouseClick(two, Qt::LeftButton, {}, two->rect().center());
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.text, QStringLiteral("Two"));

    // A fresh picker. result keeps counting, so done goes from 1 to 2.
    picker = show({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}, 0);
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Down); // no row past the last
    // From row 0, Down and Down reach row 2, and the third Down stays there, so Return picks
    // "Three".
    QTest::keyClick(picker->view(), Qt::Key_Return);
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(result.text, QStringLiteral("Three"));

    picker = show({QStringLiteral("One")});
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    EXPECT_EQ(result.cancelled, 1);
    // Escape cancels without picking, so done stays at 2.
    EXPECT_EQ(result.done, 2);

    picker = show({QStringLiteral("One")});
    ui::Button *cancel = button(picker, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    EXPECT_EQ(result.cancelled, 2);
    // Pressing again after the sheet closed does nothing.
    picker->pressDone();
    // pressDone on the dismissed picker adds nothing: done is still 2.
    EXPECT_EQ(result.done, 2);
}

TEST_F(StringPickerTest, TheSheetFitsItsWindowAndALongListScrolls)
{
    QStringList albums;
    // 60 rows, more than fit in a window 600 pixels high.
    for (int i = 0; i < 60; ++i)
        albums << QStringLiteral("Album %1").arg(i);
    views::StringPicker *picker = show(albums);
    const QRect sheet = picker->view()->geometry();
    // The sheet's rect must lie wholly inside the window. On failure its size is printed.
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(sheet)) << sheet.width() << "x" << sheet.height();
    ASSERT_NE(picker->tableView(), nullptr);
    // The table is shorter than 60 × 44 = 2640 pixels, so not every row fits and the list must
    // scroll.
    EXPECT_LT(picker->tableView()->height(), 60 * 44);
    // Marking the last row must scroll it into view, which the cell lookup below then shows.
    picker->selectRow(59);
    pumpEvents(20);
    EXPECT_NE(rowWidget(picker, 59), nullptr); // scrolled into view
    picker->pressDone();
    EXPECT_EQ(result.text, QStringLiteral("Album 59"));
}

TEST_F(StringPickerTest, TheKeysReachTheSheetWhereverTheFocusWasBeforeIt)
{
    auto *field = new QLineEdit(root->view());
    field->setGeometry(10, 10, 200, 30);
    field->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // keys are sent in order. done, cancelled and text are the fixture's running totals expected
    // after each case.
    struct Case { std::vector<Qt::Key> keys; int done; int cancelled; const char *text; };
    const Case cases[] = {
        {{Qt::Key_Down, Qt::Key_Return}, 1, 0, "Two"},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, 2, 0, "Three"},
        {{Qt::Key_Escape}, 2, 1, "Three"},
    };
    // Traced: case 1 (Down, Return) gives done 1 and "Two". Case 2 (Down, Down, Enter) gives done
    // 2 and "Three". Case 3 (Escape) gives cancelled 1 and leaves text at "Three" from before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The field takes focus before each sheet, so the keys start out aimed at it.
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        auto *picker = new views::StringPicker(
            QStringLiteral("Save into Album"), {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}, 0,
            [this](int row, const QString &text) {
                result.row = row;
                result.text = text;
                ++result.done;
            },
            [this] { ++result.cancelled; });
        // Presented with animation this time, so keys are sent only once the presentation has
        // finished.
        root->presentViewController(picker, true);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !picker->isBeingPresented(); }));
        for (Qt::Key key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return root->presentedViewController() == nullptr; }));
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_EQ(result.text, QString::fromLatin1(c.text));
        // An empty field shows that no key was typed behind the sheet.
        EXPECT_TRUE(field->text().isEmpty()) << "no key went into the field behind";
    }
}
