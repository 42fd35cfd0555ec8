#pragma once

#include "platform/image/decoded_image.h"
#include "platform/image/image_loader.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

namespace image { class ImageLoader; }

// One item of the photo browser: a still image, an animated GIF, or the thumbnail that stands for a
// WebM video. It loads its image on demand through the image loader and tells every page and grid cell
// about it by notifications: "QZPHOTO_PROGRESS_NOTIFICATION" (object: {"progress": fraction, "photo":
// the photo}) while bytes arrive, and "QZPHOTO_LOADING_DID_END_NOTIFICATION" (object: the photo) on a
// later turn of the event loop once the load ended, with or without an image. Main thread only.
//
// Photos are shared: the screen that opens the browser makes them and hands them out, the browser keeps
// the ones near the page shown. Notification objects carry the photo as a QObject pointer; compare it by
// identity with `isPhotoObject`.
class QZPhoto : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *LoadingDidEndNotification = "QZPHOTO_LOADING_DID_END_NOTIFICATION";
    static constexpr const char *ProgressNotification = "QZPHOTO_PROGRESS_NOTIFICATION";

    // `loader` is the image loader the photo loads through (the shared one when null).
    explicit QZPhoto(const QUrl &url, image::ImageLoader *loader = nullptr, QObject *parent = nullptr);
    ~QZPhoto() override;
    static std::shared_ptr<QZPhoto> photoWithURL(const QUrl &url, image::ImageLoader *loader = nullptr);

    // Starts loading, or ends at once (still announced on a later turn) when the image is there; a second
    // call while a load runs does nothing (the running load announces its end).
    void loadUnderlyingImageAndNotify();
    void performLoadUnderlyingImageAndNotify();
    // Drops the image to free memory and stops a running download, whose answer is then never taken.
    void unloadUnderlyingImage();
    // Stops a running download without announcing an end.
    void cancelAnyLoading();

    image::DecodedImage underlyingImage() const { return m_underlyingImage; }
    // The device pixels a view fills with the picture (a grid cell's thumbnail): loads decode it cut to
    // them, so no larger picture is held than the view draws. Empty (the default): the whole picture.
    // Another size lets go of a picture decoded for the old one; the next load decodes it afresh.
    QSize fillPixelSize() const { return m_fillPixelSize; }
    void setFillPixelSize(const QSize &pixels);
    void setUnderlyingImage(const image::DecodedImage &image) { m_underlyingImage = image; }
    bool isLoadingInProgress() const { return m_loadingInProgress; }

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    QUrl photoURL() const { return m_photoURL; }
    bool isWebM() const { return m_isWebM; }
    void setIsWebM(bool webM) { m_isWebM = webM; }
    bool isGIF() const { return m_isGIF; }
    void setIsGIF(bool gif) { m_isGIF = gif; }
    QUrl webMURL() const { return m_webMURL; }
    void setWebMURL(const QUrl &url) { m_webMURL = url; }
    // Where the image loader's disk cache keeps the downloaded file (a local file's own path); set when
    // a load ends, also when it failed.
    QString cachedImagePath() const { return m_cachedImagePath; }
    void setCachedImagePath(const QString &path) { m_cachedImagePath = path; }

    void imageLoadingComplete();
    void postCompleteNotification();

    // Whether a notification's object (or a progress dictionary's "photo") is this photo.
    bool isPhotoObject(const QVariant &object) const;
    static QVariant notificationObject(const QZPhoto *photo);

    // The loader this photo loads through: the one it was made with while that exists, else the shared one.
    image::ImageLoader *imageLoader() const;

private:
    void loadingFailed();

    QPointer<image::ImageLoader> m_loader;
    bool m_loadingInProgress = false;
    image::LoadTicket m_webImageOperation;
    quint64 m_loadGeneration = 0;
    QSize m_fillPixelSize;
    image::DecodedImage m_underlyingImage;
    QString m_caption;
    QUrl m_photoURL;
    bool m_isWebM = false;
    bool m_isGIF = false;
    QUrl m_webMURL;
    QString m_cachedImagePath;
};

using QZPhotoPtr = std::shared_ptr<QZPhoto>;
