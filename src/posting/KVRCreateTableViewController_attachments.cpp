// The posting form's attachment: the header that shows it, the source sheet and the four sources.

#include "posting/KVRCreateTableViewController.h"

#include "common/KVRSharedMethods.h"
#include "common/KVRThemedLabel.h"
#include "common/KVRUitilities.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/views/circular_progress_view.h"
#include "theme/KVRColours.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QThreadPool>


namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Files larger than this are not read into memory at all: no board takes anything near it.
constexpr qint64 kLargestReadableFile = 64LL * 1024 * 1024;

// What the background decode hands back to the main thread; an empty pixelSize is how the caller
// learns the bytes are not a picture.
struct DecodedPreview {
    QImage image;      // scaled down to the preview's size
    QSizeF pixelSize;  // the picture's own size; empty when the bytes are no picture
};

// Decoding a whole photo takes far longer than a frame: done on the background queue.
DecodedPreview decodePreview(const QByteArray &data)
{
    // The size is read from the image header before any decode, so that only a scaled-down picture
    // is decoded. Auto-transform applies the picture's own orientation.
    DecodedPreview result;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        result.pixelSize = size;
        // Fits the picture within 184x184 keeping its proportions: 4000x3000 becomes 184x138. A
        // 100x80 picture scales up to 184x147, so the width check leaves it at its own size.
        const QSize target = size.scaled(QSize(184, 184), Qt::KeepAspectRatio);
        if (target.width() < size.width())
            reader.setScaledSize(target);
    }
    result.image = reader.read();
    // When the header gave no size but the decode still worked, the decoded image's size stands
    // in, so such bytes still count as a picture.
    if (!size.isValid() && !result.image.isNull())
        result.pixelSize = result.image.size();
    return result;
}

} // namespace

// ---- The header ------------------------------------------------------------------------------------------

void KVRCreateTableViewController::setImageDetailsWithAttachment(const std::optional<KVRPostAttachment> &attachment)
{
    // The details are redrawn for every attachment, and also when there is none; the size check
    // runs only when there are bytes to check.
    showAttachmentDetails(attachment);
    if (attachment && attachment->hasData())
        determineUploadCompatibility();
}

void KVRCreateTableViewController::showAttachmentDetails(const std::optional<KVRPostAttachment> &attachment)
{
    // Each call takes a new preview ticket, so a background decode started for an earlier
    // attachment finds a different number when it returns and is ignored.
    const quint64 previewTicket = ++m_previewTicket;
    if (!attachment || !attachment->hasData()) {
        // No file: three lines of dashes, the same three lines the details use (dimensions, size,
        // type).
        m_imageDetailsLabel->setText(QStringLiteral("--\n--\n--"));
        setPreviewImage(QImage());
        m_headerView->setNeedsLayout();
        return;
    }
    // The bytes are captured by value into the background task, which therefore does not depend on
    // m_postAttachment staying the same.
    const QByteArray data = *attachment->data();
    const QString sizeText = KVRUitilities::transformedValue(double(data.size()));
    // A webm gets a fixed video thumbnail and only its size; it is never handed to the picture
    // decoder.
    if (attachment->extension() == QLatin1String("webm")) {
        setPreviewImage(ui::imageNamed(QStringLiteral("VideoThumb")));
        m_imageDetailsLabel->setText(sizeText);
        m_headerView->setNeedsLayout();
    } else {
        // Shown at once with the size; the picture and its dimensions follow once decoded.
        setPreviewImage(QImage());
        const QString extension = attachment->extension().toUpper();
        // The first line holds "…" until the dimensions are known, e.g. "…\n2.1 MB\nPNG".
        m_imageDetailsLabel->setText(QStringLiteral("…\n%1\n%2").arg(sizeText, extension));
        QPointer<KVRCreateTableViewController> self(this);
        // The application object lives on the main thread, so the queued invokeMethod runs the
        // result handler there; self is a QPointer because the form may have closed during the
        // decode.
        QObject *receiver = QCoreApplication::instance();
        QThreadPool::globalInstance()->start([self, receiver, data, sizeText, extension, previewTicket] {
            const DecodedPreview preview = decodePreview(data);
            QMetaObject::invokeMethod(receiver, [self, preview, sizeText, extension, previewTicket] {
                // A result is dropped if the form is gone or a newer attachment has since been
                // shown.
                if (!self || self->m_previewTicket != previewTicket)
                    return;
                if (preview.pixelSize.isEmpty()) {
                    // Bytes no picture reader takes: the board would refuse them too.
                    self->supplyAttachment(self->nextTicket(), std::nullopt);
                    self->showTypeError();
                    return;
                }
                self->setPreviewImage(preview.image);
                // Dimensions are printed without decimals because pixelSize is a QSizeF: 1920x1080
                // gives "1920x1080\n<size>\nPNG".
                self->m_imageDetailsLabel->setText(QStringLiteral("%1x%2\n%3\n%4")
                                                       .arg(preview.pixelSize.width(), 0, 'f', 0)
                                                       .arg(preview.pixelSize.height(), 0, 'f', 0)
                                                       .arg(sizeText, extension));
                self->m_headerView->setNeedsLayout();
            }, Qt::QueuedConnection);
        });
        // The header is laid out now for the placeholder text; the decode result asks for a layout
        // again when it arrives.
        m_headerView->setNeedsLayout();
    }
}

// The limit is chosen by extension: webm uses the WebM limit, anything else the file limit. A file
// exactly at the limit passes; only a larger one raises the warning, and the attachment is kept
// either way.
void KVRCreateTableViewController::determineUploadCompatibility()
{
    if (!m_postAttachment || !m_postAttachment->hasData())
        return;
    const qint64 limit =
        m_postAttachment->extension().toLower() == QLatin1String("webm") ? m_maxWebMSize : m_maxFileSize;
    if (m_postAttachment->data()->size() <= limit)
        return;
    auto *alert = ui::AlertController::alertControllerWithTitle(
        foundation::tr(QStringLiteral("WARNING")), foundation::tr(QStringLiteral("THE_SELECTED_MEDIA_SIZE_IS_LARGER_THAN_ALLOWED_BY_CURRENT_BOARD.")),
        ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Cancel);
    presentOnTop(alert);
}

// Tickets come from nextTicket and grow by one per choice. For example, a file picked from
// Pictures takes ticket 3, then Delete takes 4. If the file read finishes after the delete, 3 < 4
// and the read is dropped. An equal ticket is still accepted.
bool KVRCreateTableViewController::supplyAttachment(quint64 ticket, const std::optional<KVRPostAttachment> &attachment)
{
    // The source chosen last wins, whichever finishes last: an earlier choice that arrives late is dropped.
    if (ticket < m_suppliedTicket)
        return false;
    m_suppliedTicket = ticket;
    // A fetch started before this choice is stopped without redrawing the header, because
    // setImageDetailsWithAttachment redraws it just below.
    if (m_fetch && m_fetch->ticket < ticket)
        cancelFetch(false);
    m_postAttachment = attachment;
    setImageDetailsWithAttachment(m_postAttachment);
    // Emitted for removal too, so listeners see every change, including to no file.
    emit attachmentChanged();
    return true;
}

// ---- The source sheet ------------------------------------------------------------------------------------

void KVRCreateTableViewController::selectImageSource()
{
    // The sheet lists Cancel, Delete when it applies, then the four sources; each source replaces
    // whatever is attached.
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("SELECT_SOURCE")), QString(),
                                                                ui::AlertControllerStyle::ActionSheet);
    QPointer<KVRCreateTableViewController> self(this);
    // Wraps a member function into an action handler that calls it only while the form still
    // exists, since the sheet can outlive the form.
    auto run = [self](void (KVRCreateTableViewController::*action)()) {
        return [self, action](ui::AlertAction *) {
            if (self)
                (self.data()->*action)();
        };
    };
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    // Delete acts on a file attached or on one still being fetched; with neither it would do nothing.
    if ((m_postAttachment && m_postAttachment->hasData()) || m_fetch)
        sheet->addAction(foundation::tr(QStringLiteral("DELETE")), ui::AlertActionStyle::Destructive,
                         run(&KVRCreateTableViewController::deleteImage));
    sheet->addAction(foundation::tr(QStringLiteral("CAMERA_ROLL")), ui::AlertActionStyle::Default,
                     run(&KVRCreateTableViewController::openImage));
    sheet->addAction(foundation::tr(QStringLiteral("GALLERY")), ui::AlertActionStyle::Default,
                     run(&KVRCreateTableViewController::openGallery));
    sheet->addAction(foundation::tr(QStringLiteral("GOOGLE_IMAGES")), ui::AlertActionStyle::Default,
                     run(&KVRCreateTableViewController::downloaImageFromGoogleImages));
    sheet->addAction(foundation::tr(QStringLiteral("CLIPBOARD_URL")), ui::AlertActionStyle::Default,
                     run(&KVRCreateTableViewController::downloadImageFromClipboardURL));
    presentOnTop(sheet);
}

// Removal goes through the ticket path like any source, so a read or fetch begun earlier cannot
// bring a file back, and a running fetch is stopped because its ticket is lower.
void KVRCreateTableViewController::deleteImage()
{
    supplyAttachment(nextTicket(), std::nullopt);
}

// ---- The Pictures folder ---------------------------------------------------------------------------------

void KVRCreateTableViewController::openImage()
{
    auto *picker = new sys::ImagePickerController;
    picker->setAllowsEditing(true);
    // The picker reports back through imagePickerControllerDidFinishPickingMediaWithInfo.
    picker->setDelegate(this);
    picker->navigationBar()->setBarTintColor(KVRColours::threadCellColour());
    picker->navigationBar()->setTintColor(m_themeTextColour);
    presentOnTop(picker);
}

void KVRCreateTableViewController::imagePickerControllerDidFinishPickingMediaWithInfo(sys::ImagePickerController *picker,
                                                                                     const QVariantMap &info)
{
    if (picker)
        picker->dismissViewController(true);
    // The extension is the suffix of the reference address's path; it decides later whether the
    // file is treated as webm or as a picture.
    const QUrl reference = info.value(sys::ImagePickerReferenceURL).toUrl();
    readFileIntoAttachment(reference, QFileInfo(reference.path()).suffix());
}

void KVRCreateTableViewController::readFileIntoAttachment(const QUrl &fileURL, const QString &extension)
{
    // The ticket is taken when the read starts, not when it ends, so the order of the user's
    // choices decides which file wins.
    const quint64 ticket = nextTicket();
    QPointer<KVRCreateTableViewController> self(this);
    // At most kLargestReadableFile bytes are read. The form is passed as the callback's context
    // object, and the QPointer check inside covers a form that has closed.
    sys::ImagePickerController::readAssetForURL(
        fileURL, kLargestReadableFile,
        [self, ticket, extension](const QByteArray &data, const QString &error) {
            if (!self)
                return;
            if (!error.isEmpty()) {
                // A failed read only shows the error; the ticket is never supplied, so the current
                // attachment stays as it was.
                foundation::log(QStringLiteral("ERROR."));
                self->showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")),
                                                   foundation::tr(QStringLiteral("ATTACHMENT_NOT_READ_%@")).replace(QStringLiteral("%@"), error));
                return;
            }
            self->supplyAttachment(ticket, KVRPostAttachment(data, extension));
        },
        this);
}

// ---- The gallery -----------------------------------------------------------------------------------------

void KVRCreateTableViewController::openGallery()
{
    // The gallery is wrapped in a navigation controller of its own; a picked item comes back
    // through selectedPhotoWithPathIsWebM.
    auto *gallery = new KVRGalleryTableViewController;
    auto *navigation = new ui::NavigationController(gallery);
    gallery->setDelegate(this);
    gallery->setGalleryType(KVRGalleryTableViewController::Picker);
    presentOnTop(navigation);
}

void KVRCreateTableViewController::selectedPhotoWithPathIsWebM(const QString &path, bool isWebM)
{
    // The flag is not used: the extension from the path decides how the file is handled, as it
    // does for Pictures.
    Q_UNUSED(isWebM);
    readFileIntoAttachment(QUrl::fromLocalFile(path), QFileInfo(path).suffix());
}

// ---- Addresses: the clipboard and the web image search ---------------------------------------------------

void KVRCreateTableViewController::downloadImageFromClipboardURL()
{
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    // A bare word such as "cat.png" parses as a valid relative address with no scheme and is
    // refused here. The web-address check that follows narrows what is accepted to http and https.
    const QUrl url(text, QUrl::StrictMode);
    // The clipboard may hold anything, a password among it: only an address is written to the log.
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")), foundation::tr(QStringLiteral("CLIPBOARD_HAS_NO_ADDRESS")));
        return;
    }
    downloadIfSizeAppropriateFromURL(url);
}

void KVRCreateTableViewController::downloaImageFromGoogleImages()
{
    ZVModalWebViewController *browser = KVRColours::modalWebControllerWithURL(imageSearchURL());
    browser->setModalDelegate(this);
    presentOnTop(browser);
}

void KVRCreateTableViewController::selectedModalImageWithURLString(const QString &urlString)
{
    // The browser closes itself right after this call: what follows (an alert among it) waits for that.
    QPointer<KVRCreateTableViewController> self(this);
    // A string that does not parse strictly gives an invalid address, which the web-address check
    // then refuses with an alert.
    const QUrl url(urlString.trimmed(), QUrl::StrictMode);
    foundation::dispatchMainAsync([self, url] {
        if (self)
            self->downloadIfSizeAppropriateFromURL(url);
    });
}

void KVRCreateTableViewController::showSizeWarning()
{
    showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("WARNING")), foundation::tr(QStringLiteral("SIZE_TOO_LARGE")));
}

void KVRCreateTableViewController::showTypeError()
{
    showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")), foundation::tr(QStringLiteral("NOT_A_BOARD_MEDIA_FILE")));
}

// Cancelling the handle and clearing m_fetch makes any late callback find no fetch, or a different
// ticket, and return. restoreDetails is false when the caller redraws the header itself right
// after.
void KVRCreateTableViewController::cancelFetch(bool restoreDetails)
{
    if (!m_fetch)
        return;
    m_fetch->handle.cancel();
    m_fetch.reset();
    if (m_fetchProgress)
        m_fetchProgress->setHidden(true);
    // The header showed the fetch's progress: it shows the attachment again.
    if (restoreDetails && m_imageDetailsLabel)
        showAttachmentDetails(m_postAttachment);
}

// A HEAD request checks the type and size first, then a GET fetches with a byte cap; the two share
// one ticket and one Fetch record.
void KVRCreateTableViewController::downloadIfSizeAppropriateFromURL(const QUrl &url)
{
    // Only web addresses: a file:, qrc: or data: address from the clipboard or a page would hand this
    // computer's own files (or the program's) to the service.
    if (!isWebAddress(url)) {
        foundation::log(QStringLiteral("Refused an attachment address that is not a web address: %1").arg(url.scheme()));
        showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")), foundation::tr(QStringLiteral("ATTACHMENT_ADDRESS_NOT_WEB")));
        return;
    }
    // User info is removed before logging, so a name or password inside the address never reaches
    // the log.
    foundation::log(QStringLiteral("Attachment address: %1").arg(url.toDisplayString(QUrl::RemoveUserInfo)));
    // Only one fetch runs at a time: a new address stops the old one and restores the header
    // before its own progress shows.
    cancelFetch();
    const quint64 ticket = nextTicket();

    const QString extension = QFileInfo(url.path()).suffix();
    // With no recognised extension, the larger of the two limits applies. For example, a 4 MB file
    // limit and a 3 MB WebM limit give 4 MB for ".../image?id=7".
    qint64 limit = qMax(m_maxFileSize, m_maxWebMSize);
    if (KVRPostAttachment::imageExtensions().contains(extension.toLower()))
        limit = m_maxFileSize;
    else if (extension == QLatin1String("webm"))
        limit = m_maxWebMSize;

    // m_fetch is set before the request starts, so Delete in the sheet and isFetchingAttachment
    // see the fetch at once; the handle is filled in below.
    m_fetch = Fetch{ticket, {}};
    // A total of -1 shows an empty bar with only the received count.
    showFetchProgress(0, -1);
    QPointer<KVRCreateTableViewController> self(this);
    m_fetch->handle = net::HttpClient::shared()->head(
        url, net::RequestOptions{},
        [self, url, limit, ticket](const net::HttpResponse &response) {
            // A response for a cancelled or replaced fetch, or for a closed form, is ignored.
            if (!self || !self->m_fetch || self->m_fetch->ticket != ticket)
                return;
            bool knownLength = false;
            // knownLength stays false when the header is missing or is not a number; the size
            // check below then waits for the GET's cap.
            const qint64 expected = response.header("Content-Length").trimmed().toLongLong(&knownLength);
            foundation::log(QStringLiteral("Content-length: %1").arg(knownLength ? expected : -1));
            qint64 fetchLimit = limit;
            // A Content-Type overrides the limit chosen from the extension. When the header is
            // missing, the extension's limit stands and nothing is refused for its type.
            if (response.hasHeader("Content-Type")) {
                const QString type = response.headerText("Content-Type");
                if (KVRPostAttachment::imageMIMEs().contains(type)) {
                    fetchLimit = self->m_maxFileSize;
                } else if (type == QLatin1String("video/webm")) {
                    fetchLimit = self->m_maxWebMSize;
                } else {
                    self->cancelFetch();
                    self->showTypeError();
                    return;
                }
            }
            // Refused only when the length is known and over the limit; a length equal to the
            // limit goes on to the GET.
            if (knownLength && expected > fetchLimit) {
                self->cancelFetch();
                self->showSizeWarning();
                return;
            }
            self->fetchWithLimit(url, fetchLimit, ticket);
        },
        [self, ticket](const net::HttpError &error) {
            // Logged even when the form is gone; fetchFailed drops a stale ticket.
            foundation::log(QStringLiteral("Error: %1").arg(error.message));
            if (self)
                self->fetchFailed(ticket, KVRSharedMethods::messageForNetworkError(error));
        });
}

void KVRCreateTableViewController::fetchWithLimit(const QUrl &url, qint64 limit, quint64 ticket)
{
    QPointer<KVRCreateTableViewController> self(this);
    net::RequestOptions options;
    // Whatever the HEAD said, no more than the limit is ever taken in.
    options.maxBodyBytes = limit;
    // The GET's handle replaces the HEAD's in m_fetch, so cancelFetch now stops the download.
    m_fetch->handle = net::HttpClient::shared()->get(
        url, options,
        [self, url, ticket](const net::HttpResponse &, const QByteArray &data) {
            foundation::log(QStringLiteral("Success"));
            if (!self || !self->m_fetch || self->m_fetch->ticket != ticket)
                return;
            // The progress is hidden without redrawing the header, because supplyAttachment
            // redraws it next.
            self->cancelFetch(false);
            const QString extension = QFileInfo(url.path()).suffix().toLower();
            const bool known = KVRPostAttachment::imageExtensions().contains(extension)
                               || extension == QLatin1String("webm");
            // An unknown or missing extension is stored as "jpg", so the bytes go through the
            // picture decode. If they are not a picture, showAttachmentDetails removes them and
            // shows the type error.
            self->supplyAttachment(ticket, KVRPostAttachment(data, known ? extension : QStringLiteral("jpg")));
        },
        [self, ticket](const net::HttpError &error) {
            foundation::log(QStringLiteral("Failure"));
            if (!self || !self->m_fetch || self->m_fetch->ticket != ticket)
                return;
            // TooLarge arrives when the body passes maxBodyBytes; it is reported as the size
            // warning, not as a network error.
            if (error.kind == net::HttpError::Kind::TooLarge) {
                self->cancelFetch();
                self->showSizeWarning();
                return;
            }
            self->fetchFailed(ticket, KVRSharedMethods::messageForNetworkError(error));
        },
        [self, ticket](qint64 received, qint64 total) {
            // Progress from a replaced fetch is ignored, so two downloads never take turns drawing
            // the bar.
            if (self && self->m_fetch && self->m_fetch->ticket == ticket)
                self->showFetchProgress(received, total);
        });
}

// Stale failures are ignored. cancelFetch restores the attachment's details before the alert,
// which puts the reason in place of "%@".
void KVRCreateTableViewController::fetchFailed(quint64 ticket, const QString &reason)
{
    if (!m_fetch || m_fetch->ticket != ticket)
        return;
    cancelFetch();
    showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")),
                                 foundation::tr(QStringLiteral("ATTACHMENT_NOT_DOWNLOADED_%@")).replace(QStringLiteral("%@"), reason));
}

void KVRCreateTableViewController::showFetchProgress(qint64 received, qint64 total)
{
    if (!m_fetchProgress)
        return;
    m_fetchProgress->setHidden(false);
    m_fetchProgress->raise();
    // For example, 512 KB of 2 MB gives 0.25. An unknown or zero total keeps the bar at 0 and
    // shows only the received count.
    m_fetchProgress->setProgress(total > 0 ? double(received) / double(total) : 0.0);
    const QString progress = total > 0 ? QStringLiteral("%1 / %2").arg(KVRUitilities::transformedValue(double(received)),
                                                                        KVRUitilities::transformedValue(double(total)))
                                       : KVRUitilities::transformedValue(double(received));
    // The details label shows the download line until cancelFetch or a new attachment redraws it.
    m_imageDetailsLabel->setText(foundation::tr(QStringLiteral("DOWNLOADING_ATTACHMENT")) + QLatin1Char('\n') + progress.trimmed());
    m_headerView->setNeedsLayout();
}
