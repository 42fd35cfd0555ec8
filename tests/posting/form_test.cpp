// The posting form as a user meets it: the rows of each kind, editing through the field editor, the
// options bar with "sage", the checks before a captcha is asked for, the agreement, closing.

#include "posting_support.h"

#include "common/KVRSharedMethods.h"
#include "common/KVRThemedLabel.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/focus_frame.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/toolbar.h"
#include "theme/KVRColours.h"
#include "common/KVREULAViewController.h"

#include <QFile>
#include <cmath>
#include <QLineEdit>
#include <QTest>

namespace posting {
namespace {

class PostingFormTest : public PostingTest
{
protected:
    // The right-hand item of the form's navigation bar, which the first test confirms is titled
    // POST; the other tests press it to try a post.
    ui::BarButtonItem *postItem() { return form->navigationItem()->rightBarButtonItem(); }
};

TEST_F(PostingFormTest, ANewThreadFormHasSubjectCommentOptionsAndTheAttachmentHeader)
{
    open();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->navigationController()->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(form->title(), tr(QStringLiteral("NEW_THREAD")));
    EXPECT_EQ(form->navigationItem()->leftBarButtonItem()->title(), tr(QStringLiteral("CLOSE")));
    EXPECT_EQ(postItem()->title(), tr(QStringLiteral("POST")));

    // A new thread has three rows in section 0 (subject, comment, options), and section 1 has no
    // rows before anything is attached.
    ASSERT_EQ(table()->numberOfSections(), 2);
    ASSERT_EQ(table()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table()->numberOfRowsInSection(1), 0);
    EXPECT_EQ(table()->cellForRowAtIndexPath({0, 0}), form->subjectCell());
    EXPECT_EQ(table()->cellForRowAtIndexPath({0, 1}), form->commentCell());
    EXPECT_EQ(table()->cellForRowAtIndexPath({0, 2}), form->optionsCell());
    EXPECT_EQ(form->subjectLabel()->text(), tr(QStringLiteral("SUBJECT")));
    EXPECT_EQ(form->commentLabel()->text(), tr(QStringLiteral("COMMENT")));
    EXPECT_EQ(form->optionsLabel()->text(), tr(QStringLiteral("OPTIONS")));
    EXPECT_EQ(form->optionsTextField()->placeholder(), tr(QStringLiteral("ANONYMOUS")));
    // The subject row is checked at its 52-point height; the other rows in section 0 are not
    // measured here.
    EXPECT_DOUBLE_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 52.0);
    EXPECT_EQ(form->subjectCell()->accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator);

    // Every title is whole on screen, and the field starts right of its title.
    for (ui::Label *label : {static_cast<ui::Label *>(form->subjectLabel()), form->commentLabel(), form->optionsLabel()}) {
        EXPECT_TRUE(label->isVisible());
        // The one-point allowance absorbs rounding between the label's laid-out width and the
        // width it asks for, so only a title that would really be cut off fails.
        EXPECT_GE(label->width() + 1, label->sizeThatFits({1000, 100}).width()) << label->text().toStdString();
    }
    // The options field must start at least 8 points right of its title; the half-point slack
    // covers fractional layout positions.
    EXPECT_GE(form->optionsTextField()->frame().left(), form->optionsLabel()->frame().right() + 8 - 0.5);

    // Header and preview frames are only settled by a layout pass, so one is forced before their
    // geometry is read.
    form->view()->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(form->headerView()->frame().height(), 108.0);
    EXPECT_EQ(form->postImagePreview()->frame(), QRectF(7, 8, 92, 92));
    // With nothing attached, the details label shows three lines of "--", one per line of detail
    // it shows for a file.
    EXPECT_EQ(form->imageDetailsLabel()->text(), QStringLiteral("--\n--\n--"));
    EXPECT_TRUE(form->previewImage().isNull());
}

TEST_F(PostingFormTest, AReplyStartsWithTheQuotesAndHasNoSubject)
{
    // The first argument makes the form a reply to that thread, and the second prefills the
    // comment with the quotes.
    open(QStringLiteral("570368"), QStringLiteral(">>570370\n>>570371\n"));
    EXPECT_EQ(form->title(), tr(QStringLiteral("NEW_REPLY")));
    ASSERT_EQ(table()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(form->subjectCell(), nullptr);
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral(">>570370\n>>570371\n"));
    // The row preview turns each newline into a space and keeps the trailing one:
    // ">>570370\n>>570371\n" becomes ">>570370 >>570371 ".
    EXPECT_EQ(form->commentPreviewLabel()->text(), QStringLiteral(">>570370 >>570371 "));
    EXPECT_EQ(form->threadID(), QStringLiteral("570368"));
    EXPECT_EQ(form->board(), QStringLiteral("g"));

    // The quotes are there when the comment is opened for editing, and what is typed follows them.
    typeIntoField(form->commentCell(), QStringLiteral("agreed"));
    // Typed text is appended after the prefilled quotes rather than replacing them.
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral(">>570370\n>>570371\nagreed"));
}

TEST_F(PostingFormTest, LimitsComeFromTheBoardListUnlessTheOpenerSetAllThree)
{
    struct Case {
        const char *name;
        QString board;
        qint64 comment, file, webm;
        qint64 expectedComment, expectedFile, expectedWebm;
    };
    // The opener's values win only when all three are non-zero. In "one missing" the file size is
    // 0, so all three come from the list's entry for g (2000, 4096, 8192), not just the missing
    // one. A board absent from the list falls back to fixed defaults.
    const std::vector<Case> cases = {
        {"all set", QStringLiteral("g"), 100, 200, 300, 100, 200, 300},
        {"one missing", QStringLiteral("g"), 100, 0, 300, 2000, 4096, 8192},
        {"a board not in the list", QStringLiteral("zz"), 0, 0, 0, 2000, 3145728, 4194304},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVRCreateTableViewController *made = KVRSharedMethods::createThreadControllerWithBoard(c.board);
        EXPECT_EQ(made->board(), c.board);
        EXPECT_EQ(made->controllerType(), KVRCreateTableViewController::NewThread);
        EXPECT_EQ(made->delegate(), nullptr);
        made->setMaxCommentChars(c.comment);
        made->setMaxFileSize(c.file);
        made->setMaxWebMSize(c.webm);
        // The limits are checked only after the view is loaded, because that is when the form
        // settles which limits apply.
        made->view();
        EXPECT_EQ(made->maxCommentChars(), c.expectedComment);
        EXPECT_EQ(made->maxFileSize(), c.expectedFile);
        EXPECT_EQ(made->maxWebMSize(), c.expectedWebm);
        // The controller was created here and never presented, so the test deletes it itself.
        delete made;
    }
}

TEST_F(PostingFormTest, SubjectAndCommentAreWrittenInTheEditorAndPreviewedInTheirRows)
{
    open();
    clickRowOf(form->subjectCell());
    KVREditFieldViewController *editor = nullptr;
    // The editor arrives through an animated push, so the test polls; the lambda also stores the
    // editor it finds for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (editor = topEditor()) != nullptr; }));
    EXPECT_EQ(editor->title(), tr(QStringLiteral("EDIT_SUBJECT")));
    EXPECT_EQ(editor->fieldName(), QStringLiteral("subject"));
    // The field editor is given a 2000-character limit even when it edits the subject.
    EXPECT_EQ(editor->maxCommentCharacters(), 2000);
    typeText(editor->editTextView()->editor(), QStringLiteral("Desktop thread"));
    // Leaving the editor with a plain pop, not Done, must still carry the typed subject back to
    // the form.
    form->navigationController()->popViewController(true);
    ASSERT_TRUE(waitUntil([&] { return form->navigationController()->topViewController() == form; }));
    EXPECT_EQ(form->subjectPreviewLabel()->text(), QStringLiteral("Desktop thread"));
    // Coming back to the form leaves no row selected.
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());

    typeIntoField(form->commentCell(), QStringLiteral("first line\nsecond"));
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("first line\nsecond"));
    // As with the quotes, the newline shows as a space in the row preview, while the stored value
    // keeps it.
    EXPECT_EQ(form->commentPreviewLabel()->text(), QStringLiteral("first line second"));

    // Opening the comment again starts from what was written.
    clickRowOf(form->commentCell());
    ASSERT_TRUE(waitUntil([&] { return (editor = topEditor()) != nullptr; }));
    EXPECT_EQ(editor->title(), tr(QStringLiteral("EDIT_COMMENT")));
    EXPECT_EQ(editor->editTextView()->text(), QStringLiteral("first line\nsecond"));
}

TEST_F(PostingFormTest, DoneInTheEditorReturnsToTheFormWithTheTextKept)
{
    open();
    clickRowOf(form->commentCell());
    KVREditFieldViewController *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = topEditor()) != nullptr; }));
    typeText(editor->editTextView()->editor(), QStringLiteral("written, then done"));
    // A layout pass gives the Done button its geometry, so the visibility check and the mouse
    // clicks hit a real on-screen button.
    editor->view()->layoutIfNeeded();
    ui::Button *done = editor->doneItem()->button();
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(done->isVisible());
    // Clicked twice, as an impatient user does (the second lands while the editor leaves).
    QTest::mouseClick(done, Qt::LeftButton);
    QTest::mouseClick(done, Qt::LeftButton);
    // After the double click the form must be back on top with the text stored once, not lost and
    // not doubled by the second click.
    ASSERT_TRUE(waitUntil([&] { return form->navigationController()->topViewController() == form; }));
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QStringLiteral("written, then done"));
    EXPECT_EQ(form->commentPreviewLabel()->text(), QStringLiteral("written, then done"));
}

namespace {

// Relative luminance as defined for sRGB in WCAG: each channel is linearised (a plain ratio below
// 0.03928, a power curve above) and then weighted by 0.2126, 0.7152 and 0.0722.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG contrast ratio, from 1 for equal colours up to 21; black on white gives (1 + 0.05) / (0 +
// 0.05) = 21. The tests below require at least 4.5, the usual minimum for normal text.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The colour inside `area` that stands out most against `against`: the core of what is drawn there.
QColor strongest(const QImage &image, const QRect &area, const QColor &against)
{
    // Starting from `against` itself (ratio 1) means an area with nothing different in it returns
    // `against`. The strict comparison keeps the first pixel found among equally strong ones.
    QColor best = against;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (contrast(c, against) > contrast(best, against))
                best = c;
        }
    return best;
}

} // namespace

// Each colour scheme gets its own freshly opened form, and three things are measured on screen:
// the box's edge, the mark inside it and the details text.
TEST_F(PostingFormTest, TheAttachmentBoxReadsOnEveryScheme)
{
    auto &defaults = foundation::UserDefaults::standard();
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        // The scheme is written to the defaults and reloaded into the settings manager before the
        // form opens, so the form is built with that scheme's colours.
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        open();
        ui::View *header = form->headerView();
        header->layoutIfNeeded();
        // What the user sees there: the header over the screen's background, as the window paints it.
        const QImage shot = window->grab(QRect(header->mapTo(window, QPoint(0, 0)), header->size())).toImage();
        const qreal dpr = shot.devicePixelRatio();
        const QRect box = QRectF(form->postImagePreview()->frame()).toAlignedRect();
        // Takes header coordinates in logical points and scales them by the device pixel ratio to
        // read the right pixel.
        auto at = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * dpr), int(y * dpr))); };
        // One point in from the header's left edge lies outside the box, which the first test
        // places at x = 7, so this samples the background beside it.
        const QColor under = at(1, box.center().y());
        // The box's edge against what is under it: the ring around the black square.
        const QColor edge = strongest(shot, QRect(QPoint(int((box.left() - 4) * dpr), int(box.center().y() * dpr)),
                                                  QSize(int(4 * dpr), 1)),
                                      under);
        EXPECT_GE(contrast(edge, under), 4.5) << "box edge " << edge.name().toStdString() << " on "
                                             << under.name().toStdString();
        // Inside the empty box, what it offers reads against its black.
        const QColor inside = at(box.left() + 4, box.top() + 4);
        // The whole box is scanned for whatever stands out most from its own fill colour.
        const QColor mark = strongest(shot, QRect(QPoint(int(box.left() * dpr), int(box.top() * dpr)), box.size() * dpr), inside);
        EXPECT_GE(contrast(mark, inside), 4.5);
        // The details beside it.
        const QRect details = QRectF(form->imageDetailsLabel()->frame()).toAlignedRect();
        // The details label's frame is in header coordinates, so it is scaled the same way as the
        // box before it is scanned.
        const QColor text = strongest(shot, QRect(details.topLeft() * dpr, details.size() * dpr), under);
        EXPECT_GE(contrast(text, under), 4.5);
        // One scheme's grab is also saved as an image so it can be inspected.
        if (scheme == 2)
            shot.save(lumaret::test::outputPath(QStringLiteral("form-attachment-night.png")));
        // The form is closed and the wait lasts until nothing is presented, so the next scheme's
        // open() starts clean.
        form->dismissView();
        ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }));
    }
    // Scheme 0 is restored so later tests run with the default colours.
    defaults.setIntegerForKey(0, KVRSettingKey::StockThemeValue);
    KVRSettingsManager::sharedManager()->loadSettings();
}

TEST_F(PostingFormTest, SageFillsTheOptionsAndAnUnwrittenComment)
{
    struct Case {
        const char *name;
        std::optional<QString> comment;  // typed into the comment first; none: never opened
        QString expectedComment;
        bool commentPresent;
    };
    const std::vector<Case> cases = {
        {"no comment yet", std::nullopt, QStringLiteral("sage"), true},
        {"a written comment", QStringLiteral("hello"), QStringLiteral("hello"), true},
        {"a comment cleared to nothing", QString(), QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (c.comment)
            typeIntoField(form->commentCell(), *c.comment);
        form->optionsTextField()->becomeFirstResponder();
        // The keyboard bar exists only once the options field has focus, so the test waits for it.
        ASSERT_TRUE(waitUntil([&] { return form->keyboardBar() != nullptr; }));
        const std::vector<ui::BarButtonItem *> items = form->keyboardBar()->items();
        // The bar holds exactly three items: the sage button, a flexible space and Done.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0]->title(), QStringLiteral("sage"));
        EXPECT_TRUE(items[1]->isSpace());
        EXPECT_EQ(items[2]->title(), tr(QStringLiteral("DONE")));
        EXPECT_TRUE(form->keyboardBar()->isVisible());
        items[0]->trigger();
        EXPECT_EQ(form->optionsTextField()->text(), QStringLiteral("sage"));
        EXPECT_EQ(form->optionsText(), QStringLiteral("sage"));
        EXPECT_EQ(form->postSettings().contains(QStringLiteral("comment")), c.commentPresent);
        EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), c.expectedComment);
        EXPECT_EQ(form->commentPreviewLabel()->text(), c.expectedComment);
        // Close is pressed and the fixture's form pointer reads null once the form is gone, so
        // each case starts from a new form.
        form->navigationItem()->leftBarButtonItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return !form; }));
    }
}

TEST_F(PostingFormTest, APostMissingWhatItNeedsIsRefusedBeforeAnyCaptcha)
{
    struct Case {
        const char *name;
        bool reply;
        QString subject, comment;
        bool file;
        QString title, message;
    };
    // Each case names its alert title. All but the subject case expect the literal "Error"; the
    // subject case expects the translated ERROR title.
    const QString error = tr(QStringLiteral("ERROR"));
    const std::vector<Case> cases = {
        {"empty thread", false, {}, {}, false, QStringLiteral("Error"), tr(QStringLiteral("THREAD_COMPONENTS"))},
        {"thread without a file", false, {}, QStringLiteral("text"), false, QStringLiteral("Error"), tr(QStringLiteral("THREAD_COMPONENTS"))},
        {"thread with only a file", false, {}, {}, true, QStringLiteral("Error"), tr(QStringLiteral("THREAD_COMPONENTS"))},
        {"thread with a subject but no comment", false, QStringLiteral("subject"), {}, true, error,
         tr(QStringLiteral("NEW_THREADS_CONTAINING_A_SUBJECT_MUST_CONTAIN_A_COMMENT"))},
        {"empty reply", true, {}, {}, false, QStringLiteral("Error"), tr(QStringLiteral("REPLY_COMPONENTS"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty thread ID opens the form for a new thread; "123" makes it a reply.
        open(c.reply ? QStringLiteral("123") : QString());
        if (!c.subject.isEmpty())
            typeIntoField(form->subjectCell(), c.subject);
        if (!c.comment.isEmpty())
            typeIntoField(form->commentCell(), c.comment);
        if (c.file)
            attachPicture();
        // Requests left from attaching a picture are cleared, so only what pressing Post sends is
        // counted.
        board.clearRequests();
        postItem()->trigger();
        EXPECT_TRUE(answerAlert(c.title, c.message, tr(QStringLiteral("OK"))));
        // Events are pumped after the alert is answered, so any late captcha, request or progress
        // HUD would have time to show up and fail the checks below.
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(topPresented(form), nullptr) << "nothing but the alert was shown";
        EXPECT_TRUE(board.requests().isEmpty());
        EXPECT_EQ(form->progressHUD(), nullptr);
        form->navigationItem()->leftBarButtonItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return !form; }));
    }
}

TEST_F(PostingFormTest, TheAgreementIsShownOncePerFormAndPostingWaitsForIt)
{
    auto &defaults = foundation::UserDefaults::standard();
    // The stored agreement is cleared and reloaded, so the form finds it unagreed and presents the
    // agreement on opening.
    defaults.setBoolForKey(false, KVRSettingKey::AgreedToEULAv1);
    KVRSettingsManager::sharedManager()->loadSettings();
    open(QStringLiteral("123"), QStringLiteral("hi"));
    KVREULAViewController *eula = nullptr;
    // The agreement arrives as a navigation controller presented over the form, with the agreement
    // screen on top. The lambda also keeps that screen in `eula` for the steps that follow.
    auto agreementOnTop = [&] {
        auto *nav = qobject_cast<ui::NavigationController *>(topPresented(form));
        eula = nav ? qobject_cast<KVREULAViewController *>(nav->topViewController()) : nullptr;
        return eula != nullptr;
    };
    ASSERT_TRUE(waitUntil(agreementOnTop));
    EXPECT_TRUE(form->shownEULA());
    // Closed some other way than by agreeing: not agreed, and the form does not show it again by itself.
    eula->dismissViewController(true);
    ASSERT_TRUE(waitUntil([&] { return topPresented(form) == nullptr; }));
    // The pause gives the form a chance to present the agreement again by itself; the next line
    // checks that it did not.
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(topPresented(form), nullptr);

    // Posting asks again and goes no further.
    postItem()->trigger();
    ASSERT_TRUE(waitUntil(agreementOnTop));
    // Posting stopped at the agreement: no alert, such as a captcha prompt, has appeared yet.
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    // Agreeing asks for confirmation in an alert, and only pressing AGREE there records it.
    eula->agreeItem()->trigger();
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr(QStringLiteral("AGREE"))));
    ASSERT_TRUE(waitUntil([&] { return topPresented(form) == nullptr; }));
    // Agreement is recorded both in the settings manager and in the stored defaults.
    EXPECT_TRUE(KVRSettingsManager::sharedManager()->agreedToEULA());
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(KVRSettingKey::AgreedToEULAv1));
}

// With the keyboard alone: Tab reaches the form's Close, Post and attachment button, each drawn with the
// focus frame, and Space presses them (the attachment button offers where to attach from; Close closes).
TEST_F(PostingFormTest, TabReachesCloseTheAttachmentButtonAndPostAndSpacePressesThem)
{
    open();
    ASSERT_TRUE(form);
    // Qt gives keyboard focus only within the active window, so the window is activated before any
    // keys are sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && form->navigationController()->view()->isAncestorOf(QApplication::focusWidget()); }));
    QWidget *close = form->navigationItem()->leftBarButtonItem()->button();
    QWidget *post = postItem()->button();
    QWidget *attach = form->postImagePreview();
    ASSERT_TRUE(close && post && attach);
    std::vector<QWidget *> reached;
    // Twenty Tab presses bound the walk. Each press must keep focus inside the form, and each
    // target is recorded only the first time it is reached, along with its focus frame.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && form->navigationController()->view()->isAncestorOf(focus)) << "Tab left the form";
        if ((focus == close || focus == post || focus == attach) && std::find(reached.begin(), reached.end(), focus) == reached.end()) {
            EXPECT_TRUE(ui::focusFrameShown(focus));
            reached.push_back(focus);
        }
    }
    EXPECT_EQ(reached.size(), 3u) << "Close, Post and the attachment button are not all Tab stops";

    // Tab reached the attachment button in the walk above, so this loop ends there.
    while (QApplication::focusWidget() != attach)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(attach, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() != nullptr; })) << "Space on the attachment button offered nothing";
    // The choice of where to attach from is cancelled, and the test waits until no alert is left
    // before going on.
    ui::AlertController::topmost()->cancel();
    ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() == nullptr; }));

    // Focus must come back inside the form after the alert closes, before Tab is used again.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && form->navigationController()->view()->isAncestorOf(QApplication::focusWidget()); }));
    while (QApplication::focusWidget() != close)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(close, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr && !form; })) << "Space on Close did not close";
}

TEST_F(PostingFormTest, CloseDismissesAndTheNextFormStartsEmpty)
{
    open();
    typeIntoField(form->commentCell(), QStringLiteral("draft"));
    form->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr && !form; }));
    // A second open() builds a new form, and the draft typed into the closed one must not carry
    // over.
    open();
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), QString());
    EXPECT_EQ(form->commentPreviewLabel()->text(), QString());
}

} // namespace
} // namespace posting

namespace posting {
namespace {

TEST_F(PostingFormTest, ScreenshotOfAReplyWithAPictureAndItsEditor)
{
    open(QStringLiteral("57400001"), QStringLiteral(">>57400010\n>>57400015\n"));
    // A 160×90 PNG filled with a single colour is attached as desk.png.
    attachPicture(QStringLiteral("desk.png"), pngBytes(160, 90, QColor(70, 120, 200)));
    // The preview image is filled in asynchronously after attaching, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !form->previewImage().isNull(); }));
    form->optionsTextField()->setText(QStringLiteral("Anonymous desk"));
    form->view()->layoutIfNeeded();
    // The details sit beside the preview, inside the header, in full.
    const QRectF details = form->imageDetailsLabel()->frame();
    EXPECT_GE(details.left(), form->postImagePreview()->frame().right());
    EXPECT_LE(details.bottom(), form->headerView()->height());
    // The details label still holds three lines once a file is attached.
    EXPECT_EQ(form->imageDetailsLabel()->text().count(QLatin1Char('\n')), 2);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(lumaret::test::outputPath(QStringLiteral("posting-form.png")));

    clickRowOf(form->commentCell());
    ASSERT_TRUE(waitUntil([&] { return topEditor() != nullptr; }));
    typeText(topEditor()->editTextView()->editor(), QStringLiteral("Same distro here."));
    window->grab().save(lumaret::test::outputPath(QStringLiteral("posting-field-editor.png")));
    // The count includes the prefilled quotes: ">>57400010\n>>57400015\n" is 22 characters, and
    // "Same distro here." adds 17, giving 39 of the 2000 allowed.
    EXPECT_EQ(topEditor()->characterCountLabel()->text(), QStringLiteral("39/2000"));
}

} // namespace
} // namespace posting
