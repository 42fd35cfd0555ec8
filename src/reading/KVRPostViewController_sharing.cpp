// The thread view's post deletion, sharing and reporting.
#include "reading/KVRPostViewController.h"

#include "common/KVRSharedMethods.h"
#include "common/ZVWebViewControllerActivity.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/net/http_client.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/views/progress_hud.h"
#include "posting/KVRReportViewController.h"
#include "reading/KVRPopupMenuItem.h"
#include "settings/KVRSettingsManager.h"

#include <QPointer>

namespace {

// How the service answered a deletion.
struct DeletionOutcome {
    bool done = false;
    QString messageKey;   // for a refusal
};

// The service answers a deletion with a page: a refusal names its reason; a deletion that went through
// is the "Updating index..." page. Anything else did not visibly delete anything.
DeletionOutcome deletionOutcomeFromAnswer(const QByteArray &page)
{
    // Refusals are checked before the success marker, so a page carrying both a refusal text and
    // "Updating index" counts as refused.
    static const std::pair<const char *, const char *> refusals[] = {
        {"Error: You must wait longer before deleting this post.", "WAIT_BEFORE_DELETING"},
        {"Error: Password incorrect.", "INCORRECT_PASSWORD"},
        {"Error: You cannot delete a post this old.", "CANNOT_DELETE_POST_THIS_OLD"},
        {"Error: Our system thinks your post is spam.", "SPAM_ERROR"},
    };
    for (const auto &[text, key] : refusals) {
        if (page.contains(text))
            return {false, QString::fromLatin1(key)};
    }
    if (page.contains("Updating index"))
        return {true, QString()};
    // Any page matching none of the known texts, empty ones included, is reported as an unknown
    // error rather than success.
    return {false, QStringLiteral("UNKNOWN_ERROR")};
}

// How long an outcome with something to read stays on screen.
constexpr double kOutcomeSeconds = 2.0;

} // namespace

// ---- Deleting -------------------------------------------------------------------------------------------

void KVRPostViewController::deleteWithPopupMenuItem(KVRPopupMenuItem *item)
{
    // A null menu item is ignored; otherwise the item's row decides whether the image-only choice
    // is offered.
    if (item)
        deletePostForIdentifierIndexPath(item->identifier(), item->indexPath().row);
}

void KVRPostViewController::deletePostForIdentifierIndexPath(const QString &identifier, int row)
{
    // Asks before deleting; each action re-enters through a weak pointer, because the alert can
    // outlive this controller and a tap after it is destroyed must do nothing.
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("DELETE_POST")),
                                                                foundation::tr(QStringLiteral("NOTE_STICKIES")),
                                                                ui::AlertControllerStyle::Alert);
    QPointer<KVRPostViewController> self(this);
    alert->addAction(foundation::tr(QStringLiteral("DELETE")), ui::AlertActionStyle::Default,
                     [self, identifier](ui::AlertAction *) {
                         if (self)
                             self->deletePostImageOnlyForIdentifier(false, identifier);
                     });
    // The image-only choice appears only when the row is in range and its post type is 1, the type
    // the table also treats as a post with a file; a missing data source or an out-of-range row
    // offers whole-post deletion alone.
    const bool hasFile = m_threadDataSource && row >= 0 && row < m_threadDataSource->postTypes().size()
        && m_threadDataSource->postTypes().at(row) == 1;
    if (hasFile) {
        alert->addAction(foundation::tr(QStringLiteral("DELETE_POST_IMAGE")), ui::AlertActionStyle::Default,
                         [self, identifier](ui::AlertAction *) {
                             if (self)
                                 self->deletePostImageOnlyForIdentifier(true, identifier);
                         });
    }
    // Cancel carries no handler, so choosing it only dismisses the alert.
    alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Default);
    presentViewController(alert, true);
}

void KVRPostViewController::deletePostImageOnlyForIdentifier(bool imageOnly, const QString &identifier)
{
    const QUrl address(m_api->deletionURLWithBoard(m_board));
    // The password is the one sent with every post of the user; it is never written to the log.
    net::FormBody body = net::FormBody::urlEncoded();
    // The post number itself is the field name and "delete" its value; "res" then names the thread
    // the post belongs to.
    body.addField(identifier, QStringLiteral("delete"));
    body.addField(QStringLiteral("mode"), QStringLiteral("usrdel"));
    body.addField(QStringLiteral("res"), m_thread);
    if (imageOnly)
        body.addField(QStringLiteral("onlyimgdel"), QStringLiteral("on"));
    // Sent on each deletion, so a password changed in settings applies to the next request without
    // any other step.
    body.addField(QStringLiteral("pwd"), KVRSettingsManager::sharedManager()->deletionPassword());

    // The HUD is held weakly: the callbacks below may land after the view has removed it.
    QPointer<views::ProgressHUD> hud = views::ProgressHUD::showHUDAddedTo(view(), true);
    hud->setLabelText(QStringLiteral("Deleting..."));
    hud->setRemoveFromSuperViewOnHide(true);

    // Turns an outcome into the HUD's tick or cross and hides it after kOutcomeSeconds; when the
    // HUD is already gone, nothing is shown.
    const auto finish = [hud](const DeletionOutcome &outcome) {
        if (!hud)
            return;
        if (outcome.done) {
            setSuccessfulTitleTextMessageTextWithHUD(true, foundation::tr(QStringLiteral("DELETED")), QString(), hud);
        } else {
            setSuccessfulTitleTextMessageTextWithHUD(false, foundation::tr(QStringLiteral("ERROR")),
                                                     foundation::tr(outcome.messageKey), hud);
        }
        hud->hide(true, kOutcomeSeconds);
    };
    // Any answer page goes through deletionOutcomeFromAnswer; only transport-level failures reach
    // the error handler.
    net::HttpClient::shared()->post(
        address, body, net::RequestOptions{},
        [finish](const net::HttpResponse &, const QByteArray &page) { finish(deletionOutcomeFromAnswer(page)); },
        [finish, hud](const net::HttpError &error) {
            foundation::log(error.message);
            // Sent with no answer: the post may be gone. Never sent, or refused with an error status:
            // nothing is known to be deleted.
            if (error.kind == net::HttpError::Kind::NoAnswer) {
                finish({false, QStringLiteral("DELETE_NO_ANSWER")});
            } else if (error.neverSent() && hud) {
                finish({false, QStringLiteral("UNKNOWN_ERROR")});
                // Runs after finish so this formatted network message replaces the generic details
                // finish just set.
                hud->setDetailsLabelText(foundation::tr(QStringLiteral("DELETE_NEVER_SENT"))
                                             .arg(KVRSharedMethods::messageForNetworkError(error)));
            } else {
                finish({false, QStringLiteral("UNKNOWN_ERROR")});
            }
        });
}

// Sets both labels, then swaps the spinner for the tick or cross image; the mode must become
// CustomView for that image to show.
void KVRPostViewController::setSuccessfulTitleTextMessageTextWithHUD(bool successful, const QString &title,
                                                                     const QString &message, views::ProgressHUD *hud)
{
    if (!hud)
        return;
    hud->setLabelText(title);
    hud->setDetailsLabelText(message);
    hud->setCustomView(new ui::ImageView(ui::imageNamed(successful ? QStringLiteral("Tick.png")
                                                                   : QStringLiteral("Cross.png"))));
    hud->setMode(views::ProgressHUD::Mode::CustomView);
}

// ---- Sharing --------------------------------------------------------------------------------------------

QString KVRPostViewController::postURLString() const
{
    // The boards web site's address is the basic referrer's: scheme and host.
    const KVR4ChanAPI &api = m_api ? *m_api : KVR4ChanAPI::sharedInstance();
    // Built from fixed pieces: for board "g" and thread "123", everything after the referrer is
    // "/g/thread/123/", always with a trailing slash.
    return api.basicReferrerURL() + QLatin1Char('/') + m_board + QStringLiteral("/thread/") + m_thread
        + QLatin1Char('/');
}

void KVRPostViewController::shareLinkWithMenuItem(KVRPopupMenuItem *item)
{
    if (item)
        shareLinkToReply(item->identifier());
}

void KVRPostViewController::shareLink()
{
    // No post number means the link points at the thread itself.
    shareLinkToReply(std::nullopt);
}

void KVRPostViewController::shareLinkToReply(const std::optional<QString> &postNumber)
{
    // A post's address keeps the two slashes before "q" that addresses shared earlier carry.
    const QString link = postNumber ? QStringLiteral("%1/q#%2").arg(postURLString(), *postNumber) : postURLString();
    const QUrl url(link);
    // The desktop has no share sheet: the menu copies the address or hands it to the system browser.
    auto *sheet = ui::AlertController::alertControllerWithTitle(link, QString(), ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("COPY_URL")), ui::AlertActionStyle::Default,
                     [url](ui::AlertAction *) { KVRSharedMethods::copyURLToPasteboard(url); });
    // The activity is shared with the action's handler, so it stays alive as long as the sheet can
    // still run it.
    auto browser = std::make_shared<ZVWebViewControllerActivitySafari>();
    // The browser entry is only added when the activity accepts the address; otherwise the sheet
    // offers copying and cancel alone.
    if (browser->canPerformWithActivityItems({url})) {
        browser->prepareWithActivityItems({url});
        browser->setPresenter(this);
        sheet->addAction(browser->activityTitle(), ui::AlertActionStyle::Default,
                         [browser](ui::AlertAction *) { browser->performActivity(); });
    }
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    presentViewController(sheet, true);
}

// ---- Reporting ------------------------------------------------------------------------------------------

void KVRPostViewController::reportWithPopupMenuItem(KVRPopupMenuItem *item)
{
    // The report screen gets this board and the post's identifier; a null item presents nothing.
    if (item)
        KVRReportViewController::presentOver(this, m_board, item->identifier());
}
