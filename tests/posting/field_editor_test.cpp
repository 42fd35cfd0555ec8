// The field editor as a user meets it: typing and pasting against the limit, the count on the bar, and
// the text handed back when going back.

#include "posting_support.h"

#include "platform/ui/toolbar.h"

#include <QApplication>
#include <QClipboard>

namespace posting {
namespace {

// Keeps every map handed back on dismissal, in order, so tests can check both how many arrived and
// what they hold.
class Recorder : public QObject, public KVREditFieldViewControllerDelegate
{
public:
    std::vector<QVariantMap> received;
    void editViewControllerDismissed(const QVariantMap &values) override { received.push_back(values); }
};

class FieldEditorTest : public ::testing::Test
{
protected:
    // The navigation controller starts with a plain root screen, so each pushed editor has
    // somewhere to go back to.
    void SetUp() override
    {
        window.resize(480, 640);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
    }

    // Configures an editor, pushes it without animation and waits for its text to take the keys.
    // The wait's result is ignored, so callers that need focus assert it themselves.
    KVREditFieldViewController *push(qint64 limit, const QString &text, const QString &field = QStringLiteral("comment"))
    {
        auto *editor = new KVREditFieldViewController;
        editor->setMyDelegate(&recorder);
        editor->setMaxCommentCharacters(limit);
        editor->setTitle(QStringLiteral("Comment"));
        editor->setTextFieldString(text);
        editor->setFieldName(field);
        nav->pushViewController(editor, false);
        waitUntil([&] { return editor->editTextView()->isFirstResponder(); });
        return editor;
    }

    // Uses the real clipboard and Ctrl+V, so the paste meets the same limit handling a user's
    // paste does.
    static void paste(KVREditFieldViewController *editor, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(editor->editTextView()->editor(), Qt::Key_V, Qt::ControlModifier);
    }

    static QString shown(KVREditFieldViewController *editor) { return editor->editTextView()->text(); }
    // The label reads "typed/limit", for example 9/10.
    static QString count(KVREditFieldViewController *editor) { return editor->characterCountLabel()->text(); }

    ui::Window window;
    ui::NavigationController *nav = new ui::NavigationController(new ui::ViewController);
    Recorder recorder;
};

TEST_F(FieldEditorTest, OpensWithTheKeyboardInTheTextAndTheCountOnTheBarBelowIt)
{
    KVREditFieldViewController *editor = push(0, QString());
    EXPECT_TRUE(editor->editTextView()->isFirstResponder());
    EXPECT_EQ(count(editor), QStringLiteral("0/2000"));  // a limit of 0 counts as 2000
    EXPECT_EQ(shown(editor), QString());
    editor->view()->layoutIfNeeded();
    // The bar sits flush with the bottom of the view, and the text fills from the top down to the
    // bar.
    const QRectF bar = editor->keyboardBar()->frame();
    const QRectF text = editor->editTextView()->frame();
    EXPECT_DOUBLE_EQ(bar.bottom(), editor->view()->bounds().bottom());
    EXPECT_DOUBLE_EQ(text.bottom(), bar.top());
    EXPECT_DOUBLE_EQ(text.top(), 0.0);
    EXPECT_TRUE(editor->characterCountLabel()->isVisible());
    // The label is at least as wide as its text needs, so the count is never cut.
    EXPECT_GE(editor->characterCountLabel()->width(), editor->characterCountLabel()->sizeThatFits({1000, 40}).width());

    // Done ends editing: the text gives up the keys.
    editor->doneItem()->trigger();
    EXPECT_FALSE(editor->editTextView()->isFirstResponder());
}

// Tab and Shift+Tab leave the text for the screen's other stops (its bar's buttons) and come round to it
// again, as from every other field: nothing is typed, the count stays.
TEST_F(FieldEditorTest, TabLeavesTheTextAndTypesNothing)
{
    // Starting with "Hi" gives a count of 2/2000.
    KVREditFieldViewController *editor = push(0, QStringLiteral("Hi"));
    ASSERT_TRUE(editor->editTextView()->isFirstResponder());
    QWidget *screen = editor->navigationController()->view();
    // Goes round forwards with Tab, then backwards with Shift+Tab.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        bool left = false, back = false;
        // Up to eight presses each way. left turns true at the first stop outside the text; back
        // turns true only on returning to the text after that.
        for (int i = 0; i < 8 && !back; ++i) {
            QWidget *from = QApplication::focusWidget();
            ASSERT_TRUE(from);
            QTest::keyClick(from, Qt::Key_Tab, modifiers);
            QWidget *to = QApplication::focusWidget();
            ASSERT_TRUE(to && screen->isAncestorOf(to)) << "the keys stay on the editor's screen";
            const bool inText = editor->editTextView()->isFirstResponder();
            left = left || !inText;
            back = left && inText;
        }
        EXPECT_TRUE(left) << "Tab never left the text";
        EXPECT_TRUE(back) << "Tab never came round to the text";
        EXPECT_EQ(shown(editor), QStringLiteral("Hi"));
        EXPECT_EQ(count(editor), QStringLiteral("2/2000"));
    }
}

TEST_F(FieldEditorTest, TheCountAtTheLimitShowsWhole)
{
    // 2000 characters at the default limit give the widest count, 2000/2000.
    KVREditFieldViewController *editor = push(0, QString(2000, QLatin1Char('x')));
    ASSERT_EQ(count(editor), QStringLiteral("2000/2000"));
    // Lets pending layout settle before measuring.
    lumaret::test::pumpEvents(50);
    editor->view()->layoutIfNeeded();
    ui::Label *label = editor->characterCountLabel();
    EXPECT_GE(label->width(), label->sizeThatFits({1000, 40}).width());
    // Within the bar and clear of Done.
    ui::Toolbar *bar = editor->keyboardBar();
    // The label's rectangle in the bar's coordinates.
    const QRect inBar(label->mapTo(bar, QPoint(0, 0)), label->size());
    EXPECT_TRUE(bar->rect().contains(inBar));
    QWidget *done = bar->widgetForItem(editor->doneItem());
    ASSERT_TRUE(done);
    EXPECT_FALSE(inBar.intersects(done->geometry()));

    // What is painted: as much ink as the whole text drawn with room to spare (an ellipsis has less).
    auto ink = [](QWidget *w) {
        // The label's own drawing on white, whatever the bar behind it.
        QImage shot(w->size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        w->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qAlpha(shot.pixel(x, y)) > 128 && qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
        return n;
    };
    // A separate label with the same font, colour and text, 40 wider than needed, so its text is
    // surely drawn whole.
    ui::Label whole;
    whole.setFont(label->font());
    whole.setTextColor(label->textColor());
    whole.setText(label->text());
    whole.setFrame(QRectF(0, 0, label->sizeThatFits({}).width() + 40, label->height()));
    const int expected = ink(&whole);
    // There must be real ink to compare against.
    ASSERT_GT(expected, 20);
    // Within a twentieth: an expected 400 allows 380 to 420.
    EXPECT_NEAR(ink(label), expected, expected / 20);
}

TEST_F(FieldEditorTest, TypingStopsAtTheLimitAndTheCountFollows)
{
    KVREditFieldViewController *editor = push(10, QString());
    QTest::keyClicks(editor->editTextView()->editor(), QStringLiteral("abcdefghi"));
    EXPECT_EQ(count(editor), QStringLiteral("9/10"));
    QTest::keyClicks(editor->editTextView()->editor(), QStringLiteral("j"));
    EXPECT_EQ(shown(editor), QStringLiteral("abcdefghij"));
    EXPECT_EQ(count(editor), QStringLiteral("10/10"));
    // An eleventh character is refused, and the count stays at 10/10.
    QTest::keyClicks(editor->editTextView()->editor(), QStringLiteral("k"));
    EXPECT_EQ(shown(editor), QStringLiteral("abcdefghij"));
    EXPECT_EQ(count(editor), QStringLiteral("10/10"));
    // Deleting makes room again.
    QTest::keyClick(editor->editTextView()->editor(), Qt::Key_Backspace);
    QTest::keyClicks(editor->editTextView()->editor(), QStringLiteral("z"));
    EXPECT_EQ(shown(editor), QStringLiteral("abcdefghiz"));
}

TEST_F(FieldEditorTest, APasteIsCutToTheRoomLeftAndNeverTakesEarlierText)
{
    struct Case {
        const char *name;
        qint64 limit;
        QString start;
        int cursor;
        QString pasted;
        QString expected;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    const std::vector<Case> cases = {
        {"long paste into an empty field", 2000, QString(), 0, QString(3000, QLatin1Char('x')), QString(2000, QLatin1Char('x'))},
        {"paste in the middle keeps the end", 12, QStringLiteral("hello world"), 5, QStringLiteral("XYZ"),
         QStringLiteral("helloX world")},
        {"a pair is not split at the cut", 5, QStringLiteral("abcd"), 4, emoji + QStringLiteral("x"), QStringLiteral("abcd")},
        {"a pair that fits is kept whole", 6, QStringLiteral("abcd"), 4, emoji + QStringLiteral("x"), QStringLiteral("abcd") + emoji},
        {"a start longer than the limit stays", 5, QStringLiteral("0123456789"), 10, QStringLiteral("more"),
         QStringLiteral("0123456789")},
    };
    // Traces: with limit 12, "hello world" leaves room for 1, so only X goes in at 5. With limit 5
    // and "abcd", room 1 cannot hold the two-unit emoji, so nothing is added. With limit 6 the
    // emoji fits and x does not. A 10-character start over limit 5 is kept and gets nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVREditFieldViewController *editor = push(c.limit, c.start);
        editor->editTextView()->setSelectedRange(c.cursor, 0);
        paste(editor, c.pasted);
        EXPECT_EQ(shown(editor), c.expected);
        // The count uses UTF-16 units, so the kept emoji case reads 6/6.
        EXPECT_EQ(count(editor), QStringLiteral("%1/%2").arg(c.expected.size()).arg(c.limit));
        // Each case's editor is taken off before the next one is pushed.
        nav->popViewController(false);
    }
}

TEST_F(FieldEditorTest, GoingBackHandsTheTextBackUnderTheFieldName)
{
    struct Case {
        QString typed;
        QString handedBack;
    };
    // Only spaces and tabs come back empty. Newlines, and text around other characters, come back
    // as typed, untrimmed.
    const std::vector<Case> cases = {
        {QStringLiteral("   "), QString()},
        {QStringLiteral(" \t "), QString()},
        {QStringLiteral("\n\n"), QStringLiteral("\n\n")},
        {QStringLiteral(" a "), QStringLiteral(" a ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        recorder.received.clear();
        KVREditFieldViewController *editor = push(100, QString(), QStringLiteral("subject"));
        typeText(editor->editTextView()->editor(), c.typed);
        // Covering the editor with another screen sends nothing.
        nav->pushViewController(new ui::ViewController, false);
        EXPECT_TRUE(recorder.received.empty());
        nav->popViewController(false);
        // The second pop takes the editor off, and only then does the single map arrive.
        nav->popViewController(false);
        ASSERT_EQ(recorder.received.size(), 1u);
        EXPECT_EQ(recorder.received[0], (QVariantMap{{QStringLiteral("subject"), c.handedBack}}));
    }
}

TEST_F(FieldEditorTest, AFieldWithoutANameComesBackAsUnknown)
{
    // No field name, limit or text is set before the editor is pushed.
    auto *editor = new KVREditFieldViewController;
    editor->setMyDelegate(&recorder);
    nav->pushViewController(editor, false);
    nav->popViewController(false);
    ASSERT_EQ(recorder.received.size(), 1u);
    // The missing name becomes this key, paired with an empty string.
    EXPECT_EQ(recorder.received[0], (QVariantMap{{QStringLiteral("<unknownfield>"), QString()}}));
}

} // namespace
} // namespace posting
