// Sending a post from the form, as the captcha screen hands it a token: the fields and the file that reach
// the fake board, the overlay along the way, the service's answers as the user sees them, and what an
// accepted post does to the form and its opener.

#include "posting_support.h"
#include "support/environment.h"
#include "support/web_input.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "platform/views/progress_hud.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace posting {
namespace {

class RecordingOpener : public QObject, public KVRCreateTableViewControllerDelegate
{
public:
    int replies = 0;
    struct Thread {
        QString board;
        std::optional<QString> subject, comment;
        QString identifier;
        bool formStillPresented = false;
    };
    std::vector<Thread> threads;
    ui::ViewController *root = nullptr;

    void createdNewReply() override { ++replies; }
    void newThreadCreatedOnBoardSubjectCommentIdentifier(const QString &board, const std::optional<QString> &subject,
                                                         const std::optional<QString> &comment,
                                                         const QString &identifier) override
    {
        threads.push_back({board, subject, comment, identifier, root && root->presentedViewController()});
    }
};

class FormPostingTest : public PostingTest
{
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        opener.root = root;
    }

    void attach(const QByteArray &bytes, const QString &name = QStringLiteral("desk.png")) { attachPicture(name, bytes); }

    QList<lumaret::test::RecordedRequest> posts() const { return board.requests("POST", QStringLiteral("/g/post")); }

    views::ProgressHUD *hud() const { return form ? form->progressHUD() : nullptr; }
    ui::BarButtonItem *postItem() const { return form->navigationItem()->rightBarButtonItem(); }

    RecordingOpener opener;
};

TEST_F(FormPostingTest, AReplyReachesTheBoardWithTheFormsFieldsAndFileAndTheFormCloses)
{
    const QByteArray picture = pngBytes(64, 48, QColor(20, 140, 90));
    board.setNextPostNumber(57400777);
    open(QStringLiteral("57400001"), QStringLiteral(">>57400010\n>>57400015\n"), &opener);
    typeIntoField(form->commentCell(), QStringLiteral("Same here."));
    form->optionsTextField()->setText(QStringLiteral("Nom"));
    attach(picture);

    board.setFault(QStringLiteral("/g/post"), Fault::delayedBy(300).onlyFor("POST"));
    form->postWithCaptchaToken(QString::fromLatin1(FakeBoard::captchaToken()));
    ASSERT_TRUE(hud());
    EXPECT_TRUE(hud()->isShowing());
    EXPECT_EQ(hud()->detailsLabelText(), tr(QStringLiteral("POSTING")));
    EXPECT_FALSE(postItem()->isEnabled()) << "no second post while one is under way";

    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    const lumaret::test::RecordedRequest post = posts().first();
    EXPECT_EQ(post.formValue(QStringLiteral("mode")), QStringLiteral("regist"));
    EXPECT_EQ(post.formValue(QStringLiteral("resto")), QStringLiteral("57400001"));
    EXPECT_EQ(post.formValue(QStringLiteral("com")), QStringLiteral(">>57400010\n>>57400015\nSame here."));
    EXPECT_EQ(post.formValue(QStringLiteral("name")), QStringLiteral("Nom"));
    EXPECT_EQ(post.formValue(QStringLiteral("email")), QString());
    EXPECT_TRUE(post.formValue(QStringLiteral("sub")).isNull());
    EXPECT_EQ(post.formValue(QStringLiteral("MAX_FILE_SIZE")), QStringLiteral("4096"));
    EXPECT_EQ(post.formValue(QStringLiteral("g-recaptcha-response")), QString::fromLatin1(FakeBoard::captchaToken()));
    EXPECT_EQ(post.formValue(QStringLiteral("pwd")), KVRSettingsManager::sharedManager()->deletionPassword());
    const std::optional<lumaret::test::FormPart> file = post.formPart(QStringLiteral("upfile"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->value, picture);
    EXPECT_TRUE(file->fileName.startsWith(QStringLiteral("Jq_"))) << file->fileName.toStdString();
    EXPECT_TRUE(file->fileName.endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(post.header("Referer").isEmpty());

    // The tick and the new post's number, then the form closes and the thread view hears of the reply.
    ASSERT_TRUE(waitUntil([&] { return hud() && hud()->detailsLabelText().contains(QStringLiteral("57400777")); }));
    EXPECT_TRUE(hud()->detailsLabelText().startsWith(tr(QStringLiteral("POST_COMPLETE"))));
    EXPECT_EQ(hud()->mode(), views::ProgressHUD::Mode::CustomView);
    // Closing by hand now would leave the thread view unaware of the reply.
    EXPECT_FALSE(form->navigationItem()->leftBarButtonItem()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(opener.replies, 1);
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(FormPostingTest, ATokenDeliveredAgainSendsNothingMore)
{
    open(QStringLiteral("57400001"), QStringLiteral("once"), &opener);
    board.setFault(QStringLiteral("/g/post"), Fault::delayedBy(300).onlyFor("POST"));
    const QString token = QString::fromLatin1(FakeBoard::captchaToken());
    form->postWithCaptchaToken(token);
    form->postWithCaptchaToken(token);
    postItem()->trigger();  // disabled while the post is under way
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(posts().size(), 1);
    EXPECT_EQ(opener.replies, 1);
}

TEST_F(FormPostingTest, ARefusalIsShownAndTheFormKeepsEverything)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> page;  // none: the connection drops without an answer
        QString shown;
    };
    QFile banFile(lumaret::test::fixturePath(QStringLiteral("posting/banned.html")));
    ASSERT_TRUE(banFile.open(QIODevice::ReadOnly));
    const QByteArray banPage = banFile.readAll();
    const std::vector<Case> cases = {
        {"mistyped captcha", FakeBoard::postErrorPage(QStringLiteral("Error: You seem to have mistyped the CAPTCHA.")),
         tr(QStringLiteral("MISTYPED_CAPTCHA_ERROR"))},
        {"flood", FakeBoard::postErrorPage(QStringLiteral("Error: You must wait longer before posting a new thread.")),
         tr(QStringLiteral("WAIT_BEFORE_POSTING_A_THREAD"))},
        {"banned", QByteArray("<html><body><h2>Error: You are banned.</h2></body></html>"),
         tr(QStringLiteral("BANNED_USERS_CANNOT_POST"))},
        // The ban page's account of why and until when stays on the form (below); the overlay says the short.
        {"the ban page", banPage, tr(QStringLiteral("BANNED_USERS_CANNOT_POST"))},
        {"thread gone", FakeBoard::postErrorPage(QStringLiteral("Error: Specified thread does not exist.")),
         tr(QStringLiteral("THE_SPECIFIED_THREAD_DOES_NOT_EXIST"))},
        {"file too large", FakeBoard::postErrorPage(QStringLiteral("Error: File too large.")),
         tr(QStringLiteral("THE_UPLOADED_FILE_IS_TOO_LARGE."))},
        {"read and hung up without an answer", std::nullopt, tr(QStringLiteral("POST_NO_ANSWER"))},
    };
    open(QStringLiteral("57400001"), QStringLiteral("kept comment"), &opener);
    form->optionsTextField()->setText(QStringLiteral("kept name"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearFaults();
        if (c.page)
            board.setPostAnswer(QStringLiteral("/g/post"), *c.page);
        else
            board.setFault(QStringLiteral("/g/post"), Fault::hangingUp().onlyFor("POST"));
        const int before = posts().size();
        form->postWithCaptchaToken(QStringLiteral("token-%1").arg(before));
        ASSERT_TRUE(waitUntil([&] { return hud() && hud()->detailsLabelText() == c.shown; }))
            << (hud() ? hud()->detailsLabelText().toStdString() : std::string("no overlay"));
        EXPECT_EQ(hud()->mode(), views::ProgressHUD::Mode::CustomView);
        // The message fits in the overlay's box.
        hud()->layoutIfNeeded();
        EXPECT_TRUE(hud()->rect().contains(hud()->boxFrame().toRect()));
        EXPECT_TRUE(postItem()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));
        ASSERT_TRUE(form);
        EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("kept comment"));
        EXPECT_EQ(form->optionsText(), QStringLiteral("kept name"));
        EXPECT_EQ(posts().size(), before + 1) << "the post went on the wire once";
    }
    EXPECT_EQ(opener.replies, 0);
}

// What the board said at length (a ban's account, its own words for a refusal not known here) stays on
// the form, wrapped under the fields, visible and whole, after the overlay has gone and with nothing left
// to take it away, until the reader types, edits, changes the attachment or posts again. The short ban
// answer says once that the poster is banned.
TEST_F(FormPostingTest, WhatTheBoardSaidAtLengthStaysOnTheFormUntilTheReaderActs)
{
    QFile banFile(lumaret::test::fixturePath(QStringLiteral("posting/banned.html")));
    ASSERT_TRUE(banFile.open(QIODevice::ReadOnly));
    QFile shortBanFile(lumaret::test::fixturePath(QStringLiteral("posting/banned_short.html")));
    ASSERT_TRUE(shortBanFile.open(QIODevice::ReadOnly));
    const QString banWords = QStringLiteral(
        "You have been banned from /g/ for posting >>57400002, a violation of Rule 1: Keep threads on the board's "
        "topic. Your ban was filed on December 16th, 2026 and expires on December 19th, 2026, which is 3 days from "
        "now.");
    const QString ownWords = QStringLiteral("Error: You must wait at least 60 seconds before posting a reply.");
    // The footer under the fields that shows `text`, as the reader sees it.
    const auto noticeShown = [&](const QString &text) -> ui::Label * {
        for (auto *footer : form->tableView()->findChildren<ui::TableViewHeaderFooterView *>()) {
            if (footer->isVisible() && footer->textLabel()->isVisible() && footer->textLabel()->text() == text)
                return footer->textLabel();
        }
        return nullptr;
    };
    const auto expectWholeAndInView = [&](ui::Label *label, bool wraps) {
        ASSERT_TRUE(label);
        form->tableView()->layoutIfNeeded();
        QWidget *top = label->window();
        const QRect shown(label->mapTo(top, QPoint(0, 0)), label->size());
        const QRect table(form->tableView()->mapTo(top, QPoint(0, 0)), form->tableView()->size());
        EXPECT_TRUE(table.contains(shown)) << "the notice leaves the form";
        EXPECT_GE(label->height() + 0.5, label->sizeThatFits(QSizeF(label->width(), 0)).height())
            << "lines of the notice are cut off";
        if (wraps) {
            EXPECT_GT(label->height(), 1.5 * QFontMetricsF(label->font()).height())
                << "the account is wrapped over lines of the form's width";
        }
    };
    const auto refuse = [&](const QByteArray &page, const QString &headline, const QString &notice) {
        board.setPostAnswer(QStringLiteral("/g/post"), page);
        form->postWithCaptchaToken(QStringLiteral("token-%1").arg(board.requests("POST", "/g/post").size()));
        ASSERT_TRUE(waitUntil([&] { return hud() && hud()->detailsLabelText() == headline; }))
            << (hud() ? hud()->detailsLabelText().toStdString() : std::string("no overlay"));
        EXPECT_EQ(form->answerNotice(), notice);
        // The overlay goes at its time; what the board said stays, with nothing left that would take it away.
        ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(form->answerNotice(), notice);
    };

    open(QStringLiteral("57400001"), QStringLiteral("kept comment"), &opener);

    // A ban: the short in the overlay, the account on the form; typing a name takes it away.
    refuse(banFile.readAll(), tr(QStringLiteral("BANNED_USERS_CANNOT_POST")), banWords);
    expectWholeAndInView(noticeShown(banWords), true);
    form->optionsTextField()->becomeFirstResponder();
    QTest::keyClicks(form->optionsTextField()->lineEdit(), QStringLiteral("me"));
    EXPECT_EQ(form->optionsText(), QStringLiteral("me"));
    EXPECT_TRUE(form->optionsTextField()->lineEdit()->hasFocus()) << "typing goes on in the field";
    EXPECT_TRUE(form->answerNotice().isEmpty());
    EXPECT_FALSE(noticeShown(banWords));

    // A refusal in the board's own words: they stay until the comment is edited.
    refuse(FakeBoard::postErrorPage(QStringLiteral("You must wait at least 60 seconds before posting a reply.")),
           tr(QStringLiteral("POST_REFUSED")), ownWords);
    expectWholeAndInView(noticeShown(ownWords), false);
    typeIntoField(form->commentCell(), QStringLiteral(" more"));
    EXPECT_TRUE(form->answerNotice().isEmpty());
    EXPECT_FALSE(noticeShown(ownWords));

    // Posting again takes it away at once.
    refuse(FakeBoard::postErrorPage(QStringLiteral("You must wait at least 60 seconds before posting a reply.")),
           tr(QStringLiteral("POST_REFUSED")), ownWords);
    board.setPostAnswer(QStringLiteral("/g/post"), FakeBoard::postErrorPage(QStringLiteral("Error: File too large.")));
    form->postWithCaptchaToken(QStringLiteral("again"));
    EXPECT_TRUE(form->answerNotice().isEmpty());
    EXPECT_FALSE(noticeShown(ownWords));
    ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));

    // The short ban answer: said once, in the overlay, and nothing stays.
    refuse(shortBanFile.readAll(), tr(QStringLiteral("BANNED_USERS_CANNOT_POST")), QString());
    for (auto *footer : form->tableView()->findChildren<ui::TableViewHeaderFooterView *>())
        EXPECT_FALSE(footer->isVisible() && footer->textLabel()->text().contains(QLatin1String("banned")));
    EXPECT_TRUE(form->postValueForKey(QStringLiteral("comment")).contains(QLatin1String("kept comment")));
}

// A post whose connection is cut before anything of it went out (the secure channel hung up in its
// handshake) is told as not sent, never as "may have gone in"; the form keeps everything and can post again.
TEST_F(FormPostingTest, APostCutBeforeItWentOutIsToldAsNotSent)
{
    open(QStringLiteral("57400001"), QStringLiteral("kept comment"), &opener);
    form->optionsTextField()->setText(QStringLiteral("kept name"));
    const QString plist = qEnvironmentVariable("LUMARET_API_URLS");
    board.setFormScheme(QStringLiteral("https://"));
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    board.setHangsUpAtOnce(true);
    form->postWithCaptchaToken(QStringLiteral("token"));
    const QString said = tr(QStringLiteral("POST_NEVER_SENT")).arg(tr(QStringLiteral("NETWORK_NO_CONNECTION")));
    const bool told = waitUntil([&] { return hud() && hud()->detailsLabelText() == said; });
    board.setHangsUpAtOnce(false);
    board.setFormScheme(QStringLiteral("http://"));
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    ASSERT_TRUE(told) << (hud() ? hud()->detailsLabelText().toStdString() : std::string("no overlay"));
    EXPECT_EQ(hud()->mode(), views::ProgressHUD::Mode::CustomView);
    EXPECT_TRUE(postItem()->isEnabled());
    EXPECT_TRUE(posts().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("kept comment"));
    EXPECT_EQ(form->optionsText(), QStringLiteral("kept name"));

    // Sent again as it stands, it goes in.
    form->postWithCaptchaToken(QStringLiteral("token-2"));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    EXPECT_EQ(posts().first().formValue(QStringLiteral("com")), QStringLiteral("kept comment"));
}

// Against a server that never answers, a click on Close while "Posting" is up stops waiting at once: the
// form stays with everything typed and says the post may or may not have arrived; the next Close closes it.
// Close, clicked or pressed as Escape, while the post is on its way: the form stops waiting at once and keeps
// everything typed (Escape does not ask then: nothing is lost); the next Close closes it.
TEST_F(FormPostingTest, CloseWhilePostingStopsWaitingAtOnceAndKeepsTheForm)
{
    board.setFault(QStringLiteral("/g/post"), Fault::delayedBy(60000).onlyFor("POST"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "a click on Close");
        const qsizetype before = posts().size();
        open(QStringLiteral("57400001"), QStringLiteral("kept comment"), &opener);
        form->optionsTextField()->setText(QStringLiteral("kept name"));
        form->postWithCaptchaToken(QStringLiteral("token"));
        ASSERT_TRUE(waitUntil([&] { return posts().size() == before + 1; }));
        ASSERT_TRUE(hud());
        EXPECT_EQ(hud()->detailsLabelText(), tr(QStringLiteral("POSTING")));

        QElapsedTimer clock;
        clock.start();
        if (escape) {
            form->view()->setFocus();
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // A real click where Close is drawn, on whatever lies on top there.
            ui::Button *close =
                form->navigationController()->navigationBar()->buttonForItem(form->navigationItem()->leftBarButtonItem());
            ASSERT_TRUE(close);
            QWidget *top = close->window();
            const QPoint at = close->mapTo(top, close->rect().center());
            QWidget *hit = top->childAt(at);
            ASSERT_TRUE(hit);
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, at));
        }
        ASSERT_TRUE(waitUntil([&] { return hud() && hud()->detailsLabelText() == tr(QStringLiteral("POST_NO_ANSWER")); }, 3000))
            << (hud() ? hud()->detailsLabelText().toStdString() : std::string("no overlay"));
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(hud()->mode(), views::ProgressHUD::Mode::CustomView);
        ASSERT_TRUE(form);
        EXPECT_TRUE(root->presentedViewController());
        EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("kept comment"));
        EXPECT_EQ(form->optionsText(), QStringLiteral("kept name"));
        EXPECT_TRUE(postItem()->isEnabled());

        if (escape) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            // No longer waiting, the form holds unsent writing again: closing it by Escape asks first.
            ASSERT_TRUE(answerAlert(tr(QStringLiteral("DISCARD_WRITING_TITLE")), tr(QStringLiteral("DISCARD_WRITING_MESSAGE")),
                                    tr(QStringLiteral("DISCARD"))));
        } else {
            form->navigationItem()->leftBarButtonItem()->trigger();
        }
        ASSERT_TRUE(waitUntil([&] { return !form; }));
        EXPECT_EQ(posts().size(), before + 1);
        EXPECT_EQ(opener.replies, 0);
    }
}

TEST_F(FormPostingTest, AnAcceptedNewThreadClosesTheFormThenOpensOnceForItsNumber)
{
    board.setNextPostNumber(57500001);
    open(QString(), QString(), &opener);
    typeIntoField(form->subjectCell(), QStringLiteral("Desktop thread"));
    typeIntoField(form->commentCell(), QStringLiteral("Post yours"));
    attach(pngBytes(32, 32));
    form->postWithCaptchaToken(QString::fromLatin1(FakeBoard::captchaToken()));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    const lumaret::test::RecordedRequest post = posts().first();
    EXPECT_EQ(post.formValue(QStringLiteral("resto")), QString());
    EXPECT_EQ(post.formValue(QStringLiteral("sub")), QStringLiteral("Desktop thread"));
    ASSERT_TRUE(waitUntil([&] { return hud() && hud()->detailsLabelText().contains(QStringLiteral("57500001")); }));
    // A token arriving now is dropped: the thread is not posted twice.
    form->postWithCaptchaToken(QString::fromLatin1(FakeBoard::captchaToken()));
    ASSERT_TRUE(waitUntil([&] { return opener.threads.size() == 1; }));
    EXPECT_FALSE(opener.threads[0].formStillPresented) << "told after the form has closed";
    // The closed form is freed in a later turn of the event loop than the one that told the opener; on a
    // busy machine the wait above can end between the two.
    EXPECT_EVENTUALLY(!form);
    EXPECT_EQ(opener.threads[0].board, QStringLiteral("g"));
    EXPECT_EQ(opener.threads[0].subject, QStringLiteral("Desktop thread"));
    EXPECT_EQ(opener.threads[0].comment, QStringLiteral("Post yours"));
    EXPECT_EQ(opener.threads[0].identifier, QStringLiteral("57500001"));
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(FormPostingTest, TheLegacyPathPostsTheSameFormWithItsOwnUserAgent)
{
    foundation::UserDefaults::standard().setBoolForKey(true, KVRSettingKey::UseLegacyPost);
    KVRSettingsManager::sharedManager()->loadSettings();
    open(QStringLiteral("57400001"), QStringLiteral("legacy"), &opener);
    form->postWithCaptchaToken(QStringLiteral("legacy-token"));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    const lumaret::test::RecordedRequest post = posts().first();
    EXPECT_EQ(post.header("User-Agent"), QByteArray("iOS"));
    EXPECT_TRUE(post.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_EQ(post.formValue(QStringLiteral("com")), QStringLiteral("legacy"));
    EXPECT_EQ(post.formValue(QStringLiteral("upfile")), QString());
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_EQ(opener.replies, 1);
    foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseLegacyPost);
}

} // namespace
} // namespace posting

namespace posting {
namespace {

// The captcha screen over the form, with the fake board's stand-in widget in its page.
class FormCaptchaTest : public FormPostingTest
{
protected:
    KVREasyRecaptchaViewController *captchaShown()
    {
        KVREasyRecaptchaViewController *screen = nullptr;
        const bool shown = waitUntil([&] {
            auto *nav = qobject_cast<ui::NavigationController *>(topPresented(form));
            screen = nav ? qobject_cast<KVREasyRecaptchaViewController *>(nav->topViewController()) : nullptr;
            return screen && screen->webView();
        });
        EXPECT_TRUE(shown) << "no captcha screen over the form";
        if (!screen)
            return nullptr;
        EXPECT_EQ(screen, form->captchaScreen());
        EXPECT_EQ(screen->navigationController()->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
        EXPECT_TRUE(waitUntil([&] { return inPage(screen, "document.getElementById('stub-recaptcha-checkbox') !== null") == "true"; },
                              20000))
            << "the widget never appeared";
        return screen;
    }

    static QString inPage(KVREasyRecaptchaViewController *screen, const char *script)
    {
        return lumaret::test::runScript(*screen->webView(), QString::fromLatin1(script), true, 10000).text;
    }
};

TEST_F(FormCaptchaTest, PostAsksForTheCaptchaAndTheSolvedCaptchaSendsTheReply)
{
    board.setNextPostNumber(57400900);
    open(QStringLiteral("57400001"), QStringLiteral(">>57400010\n"), &opener);
    typeIntoField(form->commentCell(), QStringLiteral("solved"));
    postItem()->trigger();
    QPointer<KVREasyRecaptchaViewController> screen = captchaShown();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(posts().isEmpty());
    window->grab().save(lumaret::test::outputPath(QStringLiteral("posting-captcha-over-form.png")));

    inPage(screen, "document.getElementById('stub-recaptcha-checkbox').click();");
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }, 10000));
    EXPECT_FALSE(screen && screen->isViewVisible()) << "the captcha screen closed first";
    EXPECT_EQ(posts().first().formValue(QStringLiteral("g-recaptcha-response")), QString::fromLatin1(FakeBoard::captchaToken()));
    EXPECT_EQ(posts().first().formValue(QStringLiteral("com")), QStringLiteral(">>57400010\nsolved"));
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_EQ(opener.replies, 1);
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(FormCaptchaTest, CancellingTheCaptchaLeavesTheFormAsItWas)
{
    open(QStringLiteral("57400001"), QStringLiteral("not yet"), &opener);
    postItem()->trigger();
    KVREasyRecaptchaViewController *screen = captchaShown();
    ASSERT_TRUE(screen);
    screen->cancel();
    ASSERT_TRUE(waitUntil([&] { return topPresented(form) == nullptr; }));
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(hud(), nullptr);
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("not yet"));
    EXPECT_TRUE(postItem()->isEnabled());
    // POST asks for a new captcha.
    postItem()->trigger();
    EXPECT_TRUE(captchaShown());
}

} // namespace
} // namespace posting

#include "support/fake_captcha.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/image_view.h"

namespace posting {
namespace {

// The no-script captcha: a picture and an answer field in the form itself.
class FormNoScriptCaptchaTest : public FormPostingTest
{
protected:
    void SetUp() override
    {
        lumaret::test::setEnvironment("LUMARET_CAPTCHA", "noscript");
        FormPostingTest::SetUp();
        lumaret::test::noscript::install(board, QStringLiteral("challenge-1"), QStringLiteral("noscript-token"));
    }
    void TearDown() override
    {
        FormPostingTest::TearDown();
        lumaret::test::clearEnvironment("LUMARET_CAPTCHA");
    }
};

TEST_F(FormNoScriptCaptchaTest, TheTypedAnswerIsTradedForATokenThatSendsThePost)
{
    board.setNextPostNumber(57400950);
    open(QStringLiteral("57400001"), QStringLiteral("typed captcha"), &opener);
    ASSERT_EQ(table()->numberOfRowsInSection(1), 2);
    EXPECT_TRUE(form->tableViewTitleForFooterInSection(table(), 1).isEmpty());
    EXPECT_DOUBLE_EQ(table()->rectForRowAtIndexPath({1, 0}).height(), 75.0);
    EXPECT_DOUBLE_EQ(table()->rectForRowAtIndexPath({1, 1}).height(), 52.0);
    EXPECT_EQ(form->recaptchaTextField()->placeholder(), tr(QStringLiteral("RECAPTCHA")));
    // The picture arrives and the spinner stops.
    ASSERT_TRUE(waitUntil([&] { return !form->recaptchaImageView()->image().isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return !form->loadingIndicator()->isAnimating(); }));

    form->recaptchaTextField()->setText(QStringLiteral("some words"));
    postItem()->trigger();
    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->detailsLabelText(), tr(QStringLiteral("VALIDATING_RECAPTCHA")));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    EXPECT_EQ(posts().first().formValue(QStringLiteral("g-recaptcha-response")), QStringLiteral("noscript-token"));
    EXPECT_EQ(posts().first().formValue(QStringLiteral("com")), QStringLiteral("typed captcha"));
    ASSERT_TRUE(waitUntil([&] { return !form; }));
    EXPECT_EQ(opener.replies, 1);
}

TEST_F(FormNoScriptCaptchaTest, ACaptchaThatCannotBeLoadedSaysSoAndATapTriesAgain)
{
    board.setFault(QString::fromLatin1(lumaret::test::noscript::kPagePath), Fault::answering(500).limitedTo(1));
    open(QStringLiteral("57400001"), QStringLiteral("x"), &opener);
    ASSERT_TRUE(waitUntil([&] { return hud() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView; }));
    EXPECT_FALSE(hud()->detailsLabelText().isEmpty());
    EXPECT_FALSE(form->loadingIndicator()->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));
    QTest::mouseClick(form->recaptchaImageView(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form->recaptchaImageView()->image().isNull(); }));
}

} // namespace
} // namespace posting
