/*
 * Implements a photo that loads its image through an image loader and announces the outcome by
 * notification. A load gets a fresh number, and every loader callback drops its answer unless the
 * photo still exists and that number is still current, so cancelling or unloading only needs to
 * bump it. Progress is posted at once; the end is posted on a later event-loop turn through a zero
 * timer, after the image and cached path are stored.
 */
#include "media/QZPhoto.h"

#include "platform/foundation/notification_center.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

QZPhoto::QZPhoto(const QUrl &url, image::ImageLoader *loader, QObject *parent)
    : QObject(parent)
    , m_loader(loader)
    , m_photoURL(url)
{
}

QZPhoto::~QZPhoto()
{
    // Stops a running download; the callbacks also hold only a QPointer, so they do nothing after
    // destruction.
    m_webImageOperation.cancel();
}

std::shared_ptr<QZPhoto> QZPhoto::photoWithURL(const QUrl &url, image::ImageLoader *loader)
{
    return std::make_shared<QZPhoto>(url, loader);
}

image::ImageLoader *QZPhoto::imageLoader() const
{
    // m_loader is a QPointer, so a destroyed loader falls back to the shared one.
    return m_loader ? m_loader.data() : image::ImageLoader::shared();
}

QVariant QZPhoto::notificationObject(const QZPhoto *photo)
{
    return QVariant::fromValue(static_cast<QObject *>(const_cast<QZPhoto *>(photo)));
}

bool QZPhoto::isPhotoObject(const QVariant &object) const
{
    // Compares identity only; a variant holding no QObject, or another photo, gives false.
    return object.canConvert<QObject *>() && object.value<QObject *>() == this;
}

void QZPhoto::loadUnderlyingImageAndNotify()
{
    if (m_loadingInProgress)
        return;
    m_loadingInProgress = true;
    // The image is already held: announce completion without reloading, which also clears the flag
    // just set.
    if (!m_underlyingImage.isNull()) {
        imageLoadingComplete();
        return;
    }
    performLoadUnderlyingImageAndNotify();
}

void QZPhoto::performLoadUnderlyingImageAndNotify()
{
    // An invalid or empty URL still announces an end, with an empty image, so observers never wait
    // forever.
    if (!m_photoURL.isValid() || m_photoURL.isEmpty()) {
        loadingFailed();
        return;
    }
    image::ImageLoader *loader = imageLoader();
    // Each load has its own number: an answer for an earlier, cancelled load is never taken.
    const quint64 generation = ++m_loadGeneration;
    QPointer<QZPhoto> self(this);
    auto ended = [self, generation](const image::DecodedImage &image) {
        if (!self || self->m_loadGeneration != generation)
            return;
        // Clearing the ticket marks that no download is running.
        self->m_webImageOperation = image::LoadTicket();
        self->m_underlyingImage = image;
        self->imageLoadingComplete();
        // Before observers hear of the end (that is a later turn), so they find the file.
        self->m_cachedImagePath = self->imageLoader()->diskCachePath(self->m_photoURL);
    };
    image::ImageRequest request(m_photoURL);
    request.fillPixels = m_fillPixelSize;
    m_webImageOperation = loader->load(
        request,
        [ended](const image::DecodedImage &image, image::ImageSource) { ended(image); },
        [ended](const image::LoadError &) { ended(image::DecodedImage()); },
        [self, generation](qint64 received, qint64 expected) {
            // An unknown or zero length would divide by zero; 512 of 2048 bytes gives 0.25.
            if (!self || self->m_loadGeneration != generation || expected < 1)
                return;
            const float fraction = float(received) / float(expected);
            QVariantMap info;
            info.insert(QStringLiteral("progress"), fraction);
            info.insert(QStringLiteral("photo"), notificationObject(self));
            foundation::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(ProgressNotification),
                                                                                 info);
        });
}

void QZPhoto::loadingFailed()
{
    m_underlyingImage = image::DecodedImage();
    m_loadingInProgress = false;
    imageLoadingComplete();
}

void QZPhoto::unloadUnderlyingImage()
{
    // A download still running for this photo would fill it again after it was let go.
    cancelAnyLoading();
    // cancelAnyLoading can return early, so the flag is reset here as well.
    m_loadingInProgress = false;
    if (m_underlyingImage.isNull())
        return;
    m_underlyingImage = image::DecodedImage();
    // Now nobody's but the loader's, which keeps only a budget of such pictures.
    imageLoader()->trimMemory();
}

void QZPhoto::setFillPixelSize(const QSize &pixels)
{
    if (pixels == m_fillPixelSize)
        return;
    m_fillPixelSize = pixels;
    // What is held or on its way was decoded for the old size.
    if (!m_underlyingImage.isNull() || m_loadingInProgress)
        unloadUnderlyingImage();
}

void QZPhoto::cancelAnyLoading()
{
    if (!m_webImageOperation.isValid() && !m_loadingInProgress)
        return;
    m_webImageOperation.cancel();
    // A load begun as number 3 now sees 4 and its late answer is ignored.
    ++m_loadGeneration;
    m_loadingInProgress = false;
}

void QZPhoto::imageLoadingComplete()
{
    m_loadingInProgress = false;
    // The timer is tied to this photo, so a photo destroyed first posts nothing.
    QTimer::singleShot(0, this, &QZPhoto::postCompleteNotification);
}

void QZPhoto::postCompleteNotification()
{
    foundation::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(LoadingDidEndNotification),
                                                                         notificationObject(this));
}
