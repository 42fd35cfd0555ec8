// The posting form's side of sending a post: the captcha, the request, the overlay along it, and what an
// answer does to the form.

#include "posting/KVRCreateTableViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/image/view_loading.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "posting/KVRCaptchaCells.h"
#include "posting/KVRPostRequest.h"

namespace {

// A refusal stays long enough to be read: a second, and more for a longer sentence of the service.
double secondsToRead(const QString &message)
{
    return qBound(1.0, 0.06 * double(message.size()), 6.0);
}

} // namespace

KVRPostContent KVRCreateTableViewController::postContent() const
{
    KVRPostContent content;
    content.board = m_board;
    content.threadID = m_controllerType == Reply ? m_threadID : QString();
    content.name = optionsText();
    content.subject = m_controllerType == NewThread ? postValueForKey(QStringLiteral("subject")) : QString();
    content.comment = postValueForKey(QStringLiteral("comment"));
    content.maxFileSize = m_maxFileSize;
    if (m_postAttachment && m_postAttachment->hasData()) {
        content.fileData = *m_postAttachment->data();
        content.fileExtension = m_postAttachment->extension();
        content.fileMimeType = m_postAttachment->mimeType();
    }
    return content;
}

void KVRCreateTableViewController::postWithCaptchaToken(const QString &token)
{
    // One attempt at a time: a token that arrives while a post is under way (a repeated callback) is dropped.
    if (token.isEmpty() || (m_request && m_request->isSending()) || m_accepted)
        return;
    setAnswerNotice({});
    showHUDWithDetail(foundation::tr(QStringLiteral("PREPARING...")));
    createNewReplyWithResponse(token);
}

void KVRCreateTableViewController::createNewReplyWithResponse(const QString &token)
{
    changeHUDText({{QStringLiteral("string"), foundation::tr(QStringLiteral("POSTING"))}});
    if (m_request)
        m_request->deleteLater();
    m_request = new KVRPostRequest(postContent(), this);
    connect(m_request, &KVRPostRequest::sending, this, [this] {
        changeHUDText({{QStringLiteral("string"), foundation::tr(QStringLiteral("POSTING"))}});
    });
    connect(m_request, &KVRPostRequest::finished, this, &KVRCreateTableViewController::handlePostAnswer);
    navigationItem()->rightBarButtonItem()->setEnabled(false);
    m_request->createNewReplyWithResponse(token);
}

void KVRCreateTableViewController::handlePostAnswer(const KVRPostAnswer &answer)
{
    // The answer to a repeated call on a request already used; the first call's answer comes on its own.
    if (answer.kind == KVRPostAnswer::Kind::AlreadySent)
        return;
    const QImage image = ui::imageNamed(answer.hudImageName());
    if (!answer.accepted()) {
        navigationItem()->rightBarButtonItem()->setEnabled(true);
        // A captcha answers once: the next attempt needs a new one.
        if (!usesWebCaptcha())
            reloadNoScriptCaptcha();
        // What the board said at length stays on the form until the reader acts on it; the overlay gives
        // the short of it for the time it takes to read that.
        setAnswerNotice(answer.account);
        const QString message = answer.account.isEmpty() || answer.kind != KVRPostAnswer::Kind::Unknown
                                    ? answer.userMessage()
                                    : foundation::tr(QStringLiteral("POST_REFUSED"));
        changeHUDText({{QStringLiteral("string"), message}, {QStringLiteral("image"), image}});
        QPointer<KVRCreateTableViewController> self(this);
        QPointer<views::ProgressHUD> hud = m_progressHUD;
        foundation::dispatchMainAfter(secondsToRead(message), [self, hud] {
            if (self && self->m_progressHUD == hud)
                self->removeHUD();
            else if (hud)
                hud->hide(true);
        });
        return;
    }
    foundation::log(QStringLiteral("SUCCESSFUL"));
    // Until the form has closed and its opener heard of the post, it is not closed another way.
    navigationItem()->leftBarButtonItem()->setEnabled(false);
    QString complete = foundation::tr(QStringLiteral("POST_COMPLETE"));
    const QString number = m_controllerType == NewThread ? answer.threadNumber : answer.postNumber;
    if (!number.isEmpty())
        complete += QStringLiteral("\n") + foundation::tr(QStringLiteral("NO. %@")).replace(QStringLiteral("%@"), number);
    changeHUDText({{QStringLiteral("string"), complete}, {QStringLiteral("image"), image}});
    QPointer<KVRCreateTableViewController> self(this);
    if (m_controllerType == Reply) {
        m_accepted = true;
        // The tick and the number stay a moment, then the form closes.
        foundation::dispatchMainAfter(1.0, [self] {
            if (self)
                self->handleCreatedReply();
        });
        return;
    }
    if (answer.threadNumber.isEmpty()) {
        // Posted, but the new thread cannot be opened: the form stays, and POST stays off so the same
        // thread is not posted twice.
        foundation::log(QStringLiteral("Failed to obtain thread URL."));
        m_accepted = true;
        foundation::dispatchMainAfter(1.0, [self] {
            if (!self)
                return;
            self->removeHUD();
            self->navigationItem()->leftBarButtonItem()->setEnabled(true);
        });
        return;
    }
    m_accepted = true;
    const QString thread = answer.threadNumber;
    foundation::dispatchMainAfter(1.0, [self, thread] {
        if (self)
            self->handleCreatedThreadWithNumber(thread);
    });
}

void KVRCreateTableViewController::handleCreatedReply()
{
    removeHUD();
    if (auto *delegate = dynamic_cast<KVRCreateTableViewControllerDelegate *>(m_delegate.data()))
        delegate->createdNewReply();
    else
        foundation::log(QStringLiteral("ERROR: createdNewReply not implemented in delegate."));
    dismissView();
}

void KVRCreateTableViewController::handleCreatedThreadWithNumber(const QString &thread)
{
    removeHUD();
    const QString board = m_board;
    const std::optional<QString> subject = m_postSettings.contains(QStringLiteral("subject"))
                                               ? std::optional<QString>(postValueForKey(QStringLiteral("subject")))
                                               : std::nullopt;
    const std::optional<QString> comment = m_postSettings.contains(QStringLiteral("comment"))
                                               ? std::optional<QString>(postValueForKey(QStringLiteral("comment")))
                                               : std::nullopt;
    QPointer<QObject> delegate = m_delegate;
    cancelFetch(false);
    dismissViewController(true, [delegate, board, subject, comment, thread] {
        foundation::log(QStringLiteral("delegate"));
        if (auto *d = dynamic_cast<KVRCreateTableViewControllerDelegate *>(delegate.data()))
            d->newThreadCreatedOnBoardSubjectCommentIdentifier(board, subject, comment, thread);
    });
}

// ---- The no-script captcha -------------------------------------------------------------------------------

void KVRCreateTableViewController::reloadNoScriptCaptcha()
{
    if (m_loadingIndicator)
        m_loadingIndicator->startAnimating();
    if (m_recaptchaManager)
        m_recaptchaManager->loadRecaptcha();
}

void KVRCreateTableViewController::validateCaptcha()
{
    foundation::log(QStringLiteral("VALIDATE"));
    m_recaptchaManager->getCaptchaHashWithResponse(m_recaptchaTextField ? m_recaptchaTextField->text() : QString());
}

void KVRCreateTableViewController::recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *,
                                                                                     const image::ImageRequest &request)
{
    foundation::log(QStringLiteral("Finished loading."));
    showCaptchaPicture(m_recaptchaImageView, m_loadingIndicator, m_recaptchaTextField, request);
}

void KVRCreateTableViewController::recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *, const QString &token)
{
    foundation::log(QStringLiteral("Succeeded."));
    if (token.isEmpty() || (m_request && m_request->isSending()) || m_accepted)
        return;
    if (!m_progressHUD)
        showHUDWithDetail(foundation::tr(QStringLiteral("VALIDATING_RECAPTCHA")));
    createNewReplyWithResponse(token);
}

void KVRCreateTableViewController::recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *,
                                                                                  const QString &message, qint32)
{
    foundation::log(QStringLiteral("Failed with error: %1").arg(message));
    if (m_loadingIndicator)
        m_loadingIndicator->stopAnimating();
    // Also a captcha that could not be loaded says why; a tap on the picture asks for another.
    if (!m_progressHUD)
        showHUDWithDetail(QString());
    showErrorHUDWithMessage(message);
}
