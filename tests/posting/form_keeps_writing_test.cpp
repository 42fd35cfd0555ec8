// Escape never throws a written post away: in any field of the form it only leaves the field, and closing
// the form by Escape asks first (Keep Writing, Discard), as quitting and closing the window do. A form with
// nothing written still closes at once.
// Also on real window systems, with the reader's own key presses and clicks.

#include "posting_support.h"
#include "support/environment.h"
#include "support/fake_captcha.h"
#include "support/real_desktop.h"

#include "common/KVRSharedMethods.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>

namespace posting {
namespace {

class FormKeepsWritingTest : public PostingTest
{
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Escape where the keys are, as the reader presses it.
    static ::testing::AssertionResult pressWhereTheKeysAre(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return ::testing::AssertionFailure() << "no widget has the keys";
        QTest::keyClick(focus, key, modifiers);
        return ::testing::AssertionSuccess();
    }

    static ui::AlertController *question()
    {
        ui::AlertController *alert = ui::AlertController::topmost();
        return alert && alert->title() == tr(QStringLiteral("DISCARD_WRITING_TITLE")) ? alert : nullptr;
    }

    static QString focusedText()
    {
        QWidget *focus = QApplication::focusWidget();
        if (qobject_cast<QLineEdit *>(focus))
            return QStringLiteral("a one-line field");
        if (qobject_cast<QPlainTextEdit *>(focus))
            return QStringLiteral("a text area");
        return QString();
    }

    // The form is still shown, in front, with everything as written.
    void expectTheFormKeeps(const QString &subject, const QString &comment, const QString &options)
    {
        ASSERT_TRUE(form);
        EXPECT_EQ(root->presentedViewController(), form->navigationController());
        EXPECT_EQ(form->navigationController()->topViewController(), form);
        EXPECT_EQ(form->postValueForKey(QStringLiteral("subject")), subject);
        EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), comment);
        EXPECT_EQ(form->commentPreviewLabel()->text(), KVRSharedMethods::stringByRemovingLinesFromString(comment));
        EXPECT_EQ(form->optionsText(), options);
        EXPECT_TRUE(form->optionsTextField()->isVisible());
    }
};

// In each field of the form, with a comment written, the first Escape leaves the field (and a field editor's
// second goes back to the form): the comment and the rest stay; only the next Escape asks about closing.
TEST_F(FormKeepsWritingTest, EscapeInEveryFieldLeavesTheFieldAndKeepsTheComment)
{
    struct Case {
        const char *name;
        bool reply;
        // Puts the keys in the field and types in it; answers the Escapes that bring the reader back to the
        // form itself.
        std::function<int()> enter;
        QString subject, options;
        QString addedToComment;
    };
    const auto typeInOptions = [this] {
        QLineEdit *edit = form->optionsTextField()->lineEdit();
        edit->setFocus(Qt::MouseFocusReason);
        typeText(edit, QStringLiteral("Name"));
        return 1;
    };
    const auto typeInEditor = [this](ui::TableViewCell *(KVRCreateTableViewController::*cell)() const, QString text) {
        return [this, cell, text] {
            clickRowOf((form->*cell)());
            KVREditFieldViewController *editor = nullptr;
            waitUntil([&] { return (editor = topEditor()) && editor->isViewVisible(); });
            if (!editor)
                return -1;
            // The editor opens with the keys in its text, the cursor after what it holds.
            if (!waitUntil([&] { return QApplication::focusWidget() == editor->editTextView()->editor(); }))
                return -1;
            typeText(editor->editTextView()->editor(), text);
            return 2;
        };
    };
    const std::vector<Case> cases = {
        {"the Options (name) field of a new thread", false, typeInOptions, QString(), QStringLiteral("Name"), QString()},
        {"the Options (name) field of a reply", true, typeInOptions, QString(), QStringLiteral("Name"), QString()},
        {"the subject's editor", false, typeInEditor(&KVRCreateTableViewController::subjectCell, QStringLiteral("Subject")),
         QStringLiteral("Subject"), QString(), QString()},
        {"the comment's editor", true, typeInEditor(&KVRCreateTableViewController::commentCell, QStringLiteral(" more")),
         QString(), QString(), QStringLiteral(" more")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.reply ? QStringLiteral("57400001") : QString());
        typeIntoField(form->commentCell(), QStringLiteral("a comment"));
        const int escapes = c.enter();
        ASSERT_GT(escapes, 0);
        const QString comment = QStringLiteral("a comment") + c.addedToComment;
        for (int i = 0; i < escapes; ++i) {
            ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
            lumaret::test::pumpEvents(50);
            EXPECT_EQ(question(), nullptr) << "Escape " << i + 1 << " asked about closing";
            ASSERT_TRUE(form) << "Escape " << i + 1 << " closed the form";
        }
        ASSERT_TRUE(waitUntil([&] { return form->navigationController()->topViewController() == form; }));
        ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(c.subject, comment, c.options));
        EXPECT_EQ(focusedText(), QString()) << "the keys are still in " << focusedText().toStdString();

        // The next Escape asks; the question is answered by Discard, as a reader closing on purpose does.
        ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        ASSERT_TRUE(question()->pressButtonWithTitle(tr(QStringLiteral("DISCARD"))));
        ASSERT_TRUE(waitUntil([&] { return !form && root->presentedViewController() == nullptr; }));
    }
}

// Closing by Escape asks; Keep Writing (clicked, or Escape or Enter in the question) keeps everything, Discard
// closes the form, and the next one starts empty.
TEST_F(FormKeepsWritingTest, ClosingByEscapeAsksAndOnlyDiscardCloses)
{
    open();
    typeIntoField(form->subjectCell(), QStringLiteral("A subject"));
    typeIntoField(form->commentCell(), QStringLiteral("A comment\nof two lines"));
    form->optionsTextField()->setText(QStringLiteral("sage"));
    attachPicture();
    form->view()->setFocus();
    const QString comment = QStringLiteral("A comment\nof two lines");

    struct Keep {
        const char *name;
        std::function<bool(ui::AlertController *)> answer;
    };
    const std::vector<Keep> keeps = {
        {"a click on Keep Writing", [](ui::AlertController *a) { return a->pressButtonWithTitle(tr(QStringLiteral("KEEP_WRITING"))); }},
        {"Escape in the question", [](ui::AlertController *) { return bool(pressWhereTheKeysAre(Qt::Key_Escape)); }},
        {"Enter in the question", [](ui::AlertController *) { return bool(pressWhereTheKeysAre(Qt::Key_Return)); }},
    };
    for (const Keep &k : keeps) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
        ui::AlertController *alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = question()) && alert->isViewVisible(); }));
        EXPECT_EQ(alert->message(), tr(QStringLiteral("DISCARD_WRITING_MESSAGE")));
        EXPECT_EQ(alert->buttonTitles(), (QStringList{tr(QStringLiteral("KEEP_WRITING")), tr(QStringLiteral("DISCARD"))}));
        ASSERT_TRUE(k.answer(alert));
        ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() == nullptr; }));
        lumaret::test::pumpEvents(50);
        ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(QStringLiteral("A subject"), comment, QStringLiteral("sage")));
        EXPECT_TRUE(form->postAttachment() && form->postAttachment()->hasData());
    }

    ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    ASSERT_TRUE(question()->pressButtonWithTitle(tr(QStringLiteral("DISCARD"))));
    ASSERT_TRUE(waitUntil([&] { return !form && root->presentedViewController() == nullptr; }));
    open();
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QString());
    EXPECT_EQ(form->optionsText(), QString());
}

// Quitting by Ctrl+Q, or closing the window, with a post being written asks first: Keep Writing leaves the
// window open with everything in it, Discard closes it.
TEST_F(FormKeepsWritingTest, QuittingOrClosingTheWindowWithWritingAsksFirst)
{
    struct Case {
        const char *name;
        std::function<void(ui::Window *)> close;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Q", [](ui::Window *) { ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Q, Qt::ControlModifier)); }},
        {"the window's close", [](ui::Window *w) { w->close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!window->isVisible()) {
            // A window of its own, as at start.
            delete window;
            window = new ui::Window();
            window->resize(600, 800);
            root = new ui::ViewController;
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        }
        open();
        typeIntoField(form->commentCell(), QStringLiteral("not sent yet"));
        form->view()->setFocus();
        c.close(window);
        ASSERT_TRUE(waitUntil([&] { return question() && question()->isViewVisible(); }));
        EXPECT_TRUE(window->isVisible());
        ASSERT_TRUE(question()->pressButtonWithTitle(tr(QStringLiteral("KEEP_WRITING"))));
        ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() == nullptr; }));
        EXPECT_TRUE(window->isVisible());
        ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(QString(), QStringLiteral("not sent yet"), QString()));

        form->view()->setFocus();
        c.close(window);
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        ASSERT_TRUE(question()->pressButtonWithTitle(tr(QStringLiteral("DISCARD"))));
        EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    }
}

// With nothing written (a reply holding only the quotes it opened with counts as nothing) Escape closes the
// form at once, from the form and from its Options field, as before.
TEST_F(FormKeepsWritingTest, AFormWithNothingWrittenClosesByEscapeAtOnce)
{
    struct Case {
        const char *name;
        QString thread, quotes;
        bool fromOptions;
    };
    const std::vector<Case> cases = {
        {"an empty new thread", QString(), QString(), false},
        {"an empty new thread, from its Options field", QString(), QString(), true},
        {"a reply with its starting quotes", QStringLiteral("57400001"), QStringLiteral(">>57400010\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.thread, c.quotes);
        if (c.fromOptions)
            form->optionsTextField()->lineEdit()->setFocus(Qt::MouseFocusReason);
        else
            form->view()->setFocus();
        ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
        ASSERT_TRUE(waitUntil([&] { return !form && root->presentedViewController() == nullptr; }));
        EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    }
}

// The no-script captcha's answer field, in the form itself: Escape there leaves it and keeps the comment.
class FormKeepsWritingNoScriptTest : public FormKeepsWritingTest
{
protected:
    void SetUp() override
    {
        lumaret::test::setEnvironment("LUMARET_CAPTCHA", "noscript");
        FormKeepsWritingTest::SetUp();
        lumaret::test::noscript::install(board);
    }
    void TearDown() override
    {
        FormKeepsWritingTest::TearDown();
        lumaret::test::clearEnvironment("LUMARET_CAPTCHA");
    }
};

TEST_F(FormKeepsWritingNoScriptTest, EscapeInTheCaptchaAnswerLeavesTheFieldAndKeepsTheComment)
{
    open(QStringLiteral("57400001"));
    typeIntoField(form->commentCell(), QStringLiteral("a comment"));
    ASSERT_TRUE(form->recaptchaTextField());
    QLineEdit *answer = form->recaptchaTextField()->lineEdit();
    answer->setFocus(Qt::MouseFocusReason);
    typeText(answer, QStringLiteral("two words"));
    ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(question(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(QString(), QStringLiteral("a comment"), QString()));
    EXPECT_EQ(form->recaptchaTextField()->text(), QStringLiteral("two words"));
    EXPECT_EQ(focusedText(), QString());
    ASSERT_TRUE(pressWhereTheKeysAre(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([&] { return question() != nullptr; }));
    EXPECT_TRUE(form);
}

// The "sage | Done" bar is the keyboard's: it shows while the Options field (or the captcha's answer) is
// being typed in and goes however the field is left (Escape, Tab or Shift+Tab out of the fields, Done); the
// next field typed in gets it anew.
TEST_F(FormKeepsWritingNoScriptTest, TheKeyboardBarGoesWhenItsFieldIsLeft)
{
    open(QStringLiteral("57400001"));
    // With writing on the form, Escape in a field only leaves the field.
    typeIntoField(form->commentCell(), QStringLiteral("a comment"));
    ASSERT_TRUE(form->recaptchaTextField());
    ui::TextField *options = form->optionsTextField();
    ui::TextField *answer = form->recaptchaTextField();
    const auto barShown = [&] { return form->keyboardBar() && form->keyboardBar()->isVisible(); };
    const auto barGone = [&] { return !barShown() && form->tableView()->tableFooterView() == nullptr; };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers] { ASSERT_TRUE(pressWhereTheKeysAre(key, modifiers)); };
    };
    const auto done = [&] {
        ASSERT_TRUE(barShown());
        form->keyboardBar()->items().back()->trigger();
    };
    struct Way {
        const char *name;
        ui::TextField *field;
        std::function<void()> leave;
        ui::TextField *next;  // the field typed in next, none when the keys left the fields
    };
    const std::vector<Way> ways{
        {"Escape in Options", options, press(Qt::Key_Escape), nullptr},
        {"Escape in the answer", answer, press(Qt::Key_Escape), nullptr},
        {"Done in Options", options, done, nullptr},
        {"Done in the answer", answer, done, nullptr},
        {"Shift+Tab from Options to the list", options, press(Qt::Key_Tab, Qt::ShiftModifier), nullptr},
        {"Tab from the answer round to the list", answer, press(Qt::Key_Tab), nullptr},
        {"Tab from Options to the answer", options, press(Qt::Key_Tab), answer},
        {"Shift+Tab from the answer to Options", answer, press(Qt::Key_Tab, Qt::ShiftModifier), options},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(form);
        way.field->lineEdit()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil(barShown));
        QPointer<ui::Toolbar> bar = form->keyboardBar();
        way.leave();
        ASSERT_FALSE(way.field->lineEdit()->hasFocus()) << "the field was not left";
        if (way.next) {
            EXPECT_TRUE(way.next->lineEdit()->hasFocus());
            EXPECT_TRUE(waitUntil([&] { return !bar && barShown(); })) << "the next field has no bar of its own";
            EXPECT_EQ(form->tableView()->tableFooterView(), form->keyboardBar());
            way.next->resignFirstResponder();
        }
        EXPECT_TRUE(waitUntil(barGone)) << "the bar stayed after the field was left";
        EXPECT_TRUE(form);
    }
}

namespace desktop {

bool press(const char *key) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(key)}); }

bool clickOn(QWidget *widget) { return lumaret::test::clickOnScreen(widget, widget->rect().center()); }

ui::Button *buttonTitled(ui::ViewController *alert, const QString &title)
{
    for (ui::Button *b : alert->view()->findChildren<ui::Button *>())
        if (b->currentTitle() == title && b->isVisible())
            return b;
    return nullptr;
}

} // namespace desktop

// The comment written in its editor and a name in Options, by keys: no Escape in any field closes the form;
// closing by Escape asks, Escape in the question keeps everything, a click on Discard closes.
DESKTOP_TEST_F(FormKeepsWritingTest, RealKeysNeverCloseAFormWithWriting)
{
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(desktop::clickOn(form->commentCell()));
    KVREditFieldViewController *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = topEditor()) && editor->isViewVisible(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor->editTextView()->editor(); }, 20000));
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("typed here")}));
    ASSERT_TRUE(waitUntil([&] { return editor->editTextView()->text() == QStringLiteral("typed here"); }, 20000))
        << editor->editTextView()->text().toStdString();
    // Out of the text, back to the form.
    ASSERT_TRUE(desktop::press("Escape"));
    ASSERT_TRUE(desktop::press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return form && form->navigationController()->topViewController() == form; }, 20000));
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("typed here"));

    QLineEdit *options = form->optionsTextField()->lineEdit();
    ASSERT_TRUE(desktop::clickOn(options));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == options; }, 20000));
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Name")}));
    ASSERT_TRUE(waitUntil([&] { return form->optionsText() == QStringLiteral("Name"); }, 20000));
    ASSERT_TRUE(desktop::press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != options; }, 20000));
    lumaret::test::pumpEvents(300);
    ASSERT_TRUE(form) << "Escape in Options closed the form";
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(QString(), QStringLiteral("typed here"), QStringLiteral("Name")));

    // Closing by Escape asks; Escape in the question keeps writing.
    ASSERT_TRUE(desktop::press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return question() && question()->isViewVisible(); }, 20000));
    // The question holds the keys once it has appeared.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *keys = QApplication::focusWidget();
        return question() && keys && (keys == question()->view() || question()->view()->isAncestorOf(keys));
    }, 20000));
    ASSERT_TRUE(desktop::press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() == nullptr; }, 20000));
    lumaret::test::pumpEvents(300);
    ASSERT_NO_FATAL_FAILURE(expectTheFormKeeps(QString(), QStringLiteral("typed here"), QStringLiteral("Name")));

    // Asked again, a click on Discard closes the form.
    ASSERT_TRUE(desktop::press("Escape"));
    ui::AlertController *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = question()) && alert->isViewVisible(); }, 20000));
    lumaret::test::pumpEvents(300);
    ui::Button *discard = desktop::buttonTitled(alert, tr(QStringLiteral("DISCARD")));
    ASSERT_TRUE(discard);
    ASSERT_TRUE(desktop::clickOn(discard));
    EXPECT_TRUE(waitUntil([&] { return !form && root->presentedViewController() == nullptr; }, 20000));
}

} // namespace
} // namespace posting
