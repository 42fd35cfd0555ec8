// The thread view's deletion of the user's posts and its share menu, over real HTTP against the fake board.
#include "thread_view_support.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/views/progress_hud.h"
#include "support/fake_desktop_opener.h"
#include "support/log_capture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

using namespace threadview;
using foundation::tr;

namespace {

// Served as the thread's Last-Modified value; openThread hands it to serve so the board has a
// modification time to answer with.
const QByteArray kMonday = "Mon, 01 Dec 2026 10:00:00 GMT";

// The fields of a URL-encoded body, in order.
QList<QPair<QString, QString>> fields(const QByteArray &body)
{
    QUrlQuery query;
    // QUrlQuery does not read '+' as a space, so form encoding's '+' is turned into a space first;
    // an encoded plus stays encoded until decoding, so "pwd=a+b%2Bc" yields "a b+c".
    query.setQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    // queryItems keeps the body's order, so comparing against a list also checks the order of the
    // fields.
    return query.queryItems(QUrl::FullyDecoded);
}

} // namespace

// Adds to ThreadViewTest the thread opened by each test here, a lookup of the view's progress
// overlay, the stored deletion password and a capture of log lines.
class ThreadViewSharingTest : public ThreadViewTest
{
protected:

    // A thread 1000 of 7 posts on /g/ (posts 1000, 1003 and 1006 carry a file).
    QPointer<KVRPostViewController> openThread()
    {
        serve("1000", numberedPosts(7), kMonday);
        QPointer<KVRPostViewController> vc = open("1000");
        // EXPECT rather than ASSERT, so the view is returned even when loading fell short; callers
        // only assert that it still exists.
        EXPECT_TRUE(settle(vc, 7));
        return vc;
    }

    // Yields nullptr when no overlay is on the view; the tests rely on that to tell the overlay
    // has ended.
    views::ProgressHUD *hud(KVRPostViewController *vc) const { return views::ProgressHUD::HUDForView(vc->view()); }

    // Read from the settings manager at each call, so the expected form fields follow whatever
    // password it holds.
    static QString password() { return KVRSettingsManager::sharedManager()->deletionPassword(); }

    // Gathers log lines for the whole test; the deletion test scans every one for the password.
    lumaret::test::LogCapture log;
};

TEST_F(ThreadViewSharingTest, DeletingAsksHowAndOffersTheFileOnlyForAPostWithAFile)
{
    QPointer<KVRPostViewController> vc = openThread();
    ASSERT_TRUE(vc);
    // Row 0 is post 1000, which carries a file, so the image-only choice is expected; row 1 is
    // post 1001, which has none.
    struct Case {
        int row;
        QString post;
        QStringList buttons;
    } cases[] = {
        {0, "1000", {tr("DELETE"), tr("DELETE_POST_IMAGE"), tr("CANCEL")}},
        {1, "1001", {tr("DELETE"), tr("CANCEL")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.post.toStdString());
        vc->deletePostForIdentifierIndexPath(c.post, c.row);
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), tr("DELETE_POST"));
        EXPECT_EQ(alert->message(), tr("NOTE_STICKIES"));
        EXPECT_EQ(alert->buttonTitles(), c.buttons);
        ASSERT_TRUE(alert->pressButtonWithTitle(tr("CANCEL")));
        // Lets the cancelled alert go away, so the next case's topmost() finds its own alert and
        // not this one.
        lumaret::test::pumpEvents(50);
    }
    EXPECT_EQ(board.count("POST", "/g/imgboard.php"), 0) << "cancelling sends nothing";
    EXPECT_EQ(hud(vc), nullptr);
}

TEST_F(ThreadViewSharingTest, ThePostOrOnlyItsFileIsDeletedWithTheStoredPassword)
{
    QPointer<KVRPostViewController> vc = openThread();
    ASSERT_TRUE(vc);
    struct Case {
        QString button;
        QList<QPair<QString, QString>> expected;
    } cases[] = {
        {tr("DELETE"), {{"1003", "delete"}, {"mode", "usrdel"}, {"res", "1000"}, {"pwd", password()}}},
        {tr("DELETE_POST_IMAGE"),
         {{"1003", "delete"}, {"mode", "usrdel"}, {"res", "1000"}, {"onlyimgdel", "on"}, {"pwd", password()}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        // Cleared for each case, so the count of one POST below belongs to this case alone.
        board.clearRequests();
        // Post 1003 sits at row 3 and carries a file, so both delete buttons are offered.
        vc->deletePostForIdentifierIndexPath(QStringLiteral("1003"), 3);
        ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(c.button));
        views::ProgressHUD *overlay = hud(vc);
        ASSERT_NE(overlay, nullptr);
        // Checked straight after the press, while the request is still on its way.
        EXPECT_EQ(overlay->labelText(), QStringLiteral("Deleting..."));
        ASSERT_EVENTUALLY(board.count("POST", "/g/imgboard.php") == 1);
        const lumaret::test::RecordedRequest request = board.requests("POST", "/g/imgboard.php").first();
        // The expected lists put the post number with "delete" first, then mode, the thread number
        // under res, onlyimgdel only for the file case, and the password last.
        EXPECT_EQ(fields(request.body), c.expected);
        EXPECT_TRUE(request.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
        // The service's "Updating index..." page: done, said with the tick, and the overlay ends.
        ASSERT_EVENTUALLY(overlay->mode() == views::ProgressHUD::Mode::CustomView);
        EXPECT_EQ(overlay->labelText(), tr("DELETED"));
        // The overlay takes itself away after showing the result; waiting for that keeps the next
        // case's lookup from finding this overlay.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return hud(vc) == nullptr; })) << "the overlay stays";
    }
    // A deletion does not reload the thread, so the row count is unchanged.
    EXPECT_EQ(rows(vc), 7) << "the post stays listed until the next refresh";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(password())) << "the password was logged: " << line.toStdString();
}

TEST_F(ThreadViewSharingTest, EveryAnswerOfTheServiceReachesTheUser)
{
    QPointer<KVRPostViewController> vc = openThread();
    ASSERT_TRUE(vc);
    // Wraps a message in the errmsg span of an error page, so the view must read the message out
    // of that element.
    const auto errorPage = [](const char *message) {
        return QByteArray("<html><head><title>4chan - Error</title></head><body><table><tr><td>"
                          "<span id=\"errmsg\" style=\"color: red;\">")
            + message + "</span><br><br>[<a href=\"javascript:history.back()\">Return</a>]</td></tr></table></body></html>";
    };
    struct Case {
        const char *name;
        std::optional<QByteArray> page;   // none: the fault decides
        lumaret::test::Fault fault;
        bool done;
        QString message;
    } cases[] = {
        {"done", QByteArray("<html><head><title>Updating index...</title></head><body>Updating index...</body></html>"),
         {}, true, QString()},
        {"wrong password", errorPage("Error: Password incorrect."), {}, false, tr("INCORRECT_PASSWORD")},
        {"too soon", errorPage("Error: You must wait longer before deleting this post."), {}, false,
         tr("WAIT_BEFORE_DELETING")},
        {"both, the earlier wins", errorPage("Error: Password incorrect. Error: You cannot delete a post this old."), {},
         false, tr("INCORRECT_PASSWORD")},
        {"unknown page", QByteArray("<html><body>Welcome to the new site!</body></html>"), {}, false,
         tr("UNKNOWN_ERROR")},
        {"500", std::nullopt, lumaret::test::Fault::answering(500), false, tr("UNKNOWN_ERROR")},
        {"read and hung up without an answer", std::nullopt, lumaret::test::Fault::hangingUp(), false,
         tr("DELETE_NO_ANSWER")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers from the previous case are cleared, so a page answer is not masked by an
        // earlier fault.
        board.clearFaults();
        board.clearRequests();
        if (c.page)
            board.setPostAnswer(QStringLiteral("/g/imgboard.php"), *c.page);
        else
            board.setFault(QStringLiteral("/g/imgboard.php"), c.fault);
        // Starts the deletion directly, with no confirmation alert, so the overlay is there at
        // once.
        vc->deletePostImageOnlyForIdentifier(false, QStringLiteral("1001"));
        views::ProgressHUD *overlay = hud(vc);
        ASSERT_NE(overlay, nullptr);
        ASSERT_EVENTUALLY(overlay->mode() == views::ProgressHUD::Mode::CustomView);
        EXPECT_EQ(overlay->labelText(), c.done ? tr("DELETED") : tr("ERROR"));
        EXPECT_EQ(overlay->detailsLabelText(), c.message);
        // A new message is laid out before the overlay is next painted; on a busy machine the check can come
        // between the two.
        overlay->layoutIfNeeded();
        EXPECT_TRUE(overlay->isVisible()) << "the overlay went before its answer could be read";
        // The done case has an empty message, so only then may the details label stay hidden.
        EXPECT_TRUE(overlay->detailsLabel()->isVisible() || c.message.isEmpty());
        // The result overlay's custom view is taken to be an image view, whose picture must be the
        // tick on success and the cross otherwise.
        const QImage shown = dynamic_cast<ui::ImageView *>(overlay->customView())->image();
        EXPECT_EQ(shown, ui::imageNamed(c.done ? QStringLiteral("Tick.png") : QStringLiteral("Cross.png")));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return hud(vc) == nullptr; })) << "the overlay stays";
        // Exactly one POST even after a 500 or a hang-up: the deletion is not sent again.
        EXPECT_EQ(board.count("POST", QStringLiteral("/g/imgboard.php")), 1) << "one deletion on the wire";
    }
}

// A deletion whose connection is cut before anything of it went out (the secure channel hung up in its
// handshake) is told as not sent, never as "may have been deleted".
TEST_F(ThreadViewSharingTest, ADeletionCutBeforeItWentOutIsToldAsNotSent)
{
    // The plist path SetUp placed in the environment; it is rewritten in place, so the view picks
    // up https form addresses.
    const QString plist = qEnvironmentVariable("LUMARET_API_URLS");
    board.setFormScheme(QStringLiteral("https://"));
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    QPointer<KVRPostViewController> vc = openThread();
    // No ASSERT before the restore below, so a failure here cannot skip putting the http scheme
    // and plist back; results are kept and checked afterwards.
    const bool loadEnded = vc && rows(vc) == 7;
    QString said;
    if (loadEnded) {
        board.clearRequests();
        board.setHangsUpAtOnce(true);
        vc->deletePostImageOnlyForIdentifier(false, QStringLiteral("1001"));
        views::ProgressHUD *overlay = hud(vc);
        // waitUntil without ASSERT for the same reason; said stays empty if no result shows, and
        // fails the check at the end.
        if (overlay && waitUntil([&] { return overlay->mode() == views::ProgressHUD::Mode::CustomView; })) {
            said = overlay->detailsLabelText();
            EXPECT_EQ(overlay->labelText(), tr("ERROR"));
        }
    }
    // The board's settings are restored before any assertion can end the test.
    board.setHangsUpAtOnce(false);
    board.setFormScheme(QStringLiteral("http://"));
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    ASSERT_TRUE(loadEnded);
    // The never-sent text takes the no-connection text as its argument.
    EXPECT_EQ(said, tr("DELETE_NEVER_SENT").arg(tr("NETWORK_NO_CONNECTION")));
    // The board recorded no request at all, since nothing got past the cut handshake.
    EXPECT_TRUE(board.requests().isEmpty());
}

TEST_F(ThreadViewSharingTest, TheShareMenuCopiesOrOpensThePostsAndTheThreadsAddress)
{
    QPointer<KVRPostViewController> vc = openThread();
    ASSERT_TRUE(vc);
    lumaret::test::FakeDesktopOpener browser;
    // The thread's address from the board's host and port, ending in a slash; shared reply
    // addresses append to it.
    const QString thread = QStringLiteral("http://%1/g/thread/1000/").arg(board.hostAndPort());
    EXPECT_EQ(vc->postURLString(), thread);
    struct Case {
        std::function<void()> share;
        QString address;
    } cases[] = {
        // Two slashes before "q", as addresses shared before always had.
        {[&] { vc->shareLinkToReply(QStringLiteral("1003")); }, thread + QStringLiteral("/q#1003")},
        {[&] {
             // The share button is reached through the menu, so the menu is triggered first; an
             // ASSERT here only leaves the lambda.
             vc->menuButton()->trigger();
             ASSERT_TRUE(vc->shareButton()->isEnabled());
             vc->shareButton()->trigger();
         },
         thread},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        c.share();
        ui::AlertController *sheet = ui::AlertController::topmost();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), c.address);
        EXPECT_EQ(sheet->buttonTitles(), (QStringList{tr("COPY_URL"), tr("Open in Safari"), tr("CANCEL")}));
        ASSERT_TRUE(sheet->pressButtonWithTitle(tr("COPY_URL")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address);
        // Lets the sheet go away before the same share is started again below.
        lumaret::test::pumpEvents(50);

        c.share();
        ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("Open in Safari")));
        // The opening arrives asynchronously, hence the wait.
        ASSERT_EVENTUALLY(browser.opened().size() == 1);
        EXPECT_EQ(browser.opened().first().toString(QUrl::FullyEncoded), c.address);
        // Cleared so the next case's count of one covers only its own opening.
        browser.clear();
        lumaret::test::pumpEvents(50);
    }

    // With no browser that takes it, the address is offered for copying.
    browser.setTakes(false);
    // The loop's first case copied the same address, so clearing keeps the final check from
    // passing on that old copy.
    QGuiApplication::clipboard()->clear();
    vc->shareLinkToReply(QStringLiteral("1003"));
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("Open in Safari")));
    // Waits for an alert-style controller, unlike the share sheet, which appears once no browser
    // takes the address.
    ASSERT_EVENTUALLY(ui::AlertController::topmost() && ui::AlertController::topmost()->preferredStyle() == ui::AlertControllerStyle::Alert);
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("COPY_URL")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), thread + QStringLiteral("/q#1003"));
}

