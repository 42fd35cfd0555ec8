#pragma once

#include "media/QZPhotoBrowserDelegate.h"
#include "model/KVRThreadObject.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QZPhotoBrowser;
namespace ui { class ViewController; }

// The photos of a list of threads (the catalogue, the board index, the watched threads) for the photo
// browser: one photo per thread with an image, in list order (a WebM thread shows its thumbnail and
// carries the video's address), their thumbnails, and the positions the reader ticks. Rebuilt on every
// thumbnail click.
class KVRThreadPhotoList : public QObject, public QZPhotoBrowserDelegate
{
    Q_OBJECT

public:
    explicit KVRThreadPhotoList(ui::ViewController *screen);

    // Opens the browser over `threads` at the tapped thread (at the first photo when it has none) and
    // presents it from the screen's navigation stack with the slide-up transition. Answers the browser.
    QZPhotoBrowser *openOverThreads(const QList<KVRThreadObjectPtr> &threads, const KVRThreadObject *tapped);

    // One thread's picture where the list has no thread objects (the watcher's records).
    struct Picture {
        QUrl image;
        QUrl thumbnail;
        QString caption;   // none when empty
        QString extension; // as the service gives it, with or without its dot; the address's when empty
    };
    // Opens the browser over `pictures` at `start` and presents it as openOverThreads does.
    QZPhotoBrowser *openOverPictures(const QList<Picture> &pictures, qsizetype start);

    // The extension of a posted file as the service gives it (".jpg", "jpg") or, when it gives none, the
    // file address's; without its dot.
    static QString extensionOf(const QString &given, const QUrl &image);
    // One posted file's photo: a WebM shows its thumbnail and carries the video's address, a GIF plays.
    static QZPhotoPtr photoOf(const QUrl &image, const QUrl &thumbnail, const QString &extension);
    // The browser over a thread's media as every thread screen shows it (action button, arrows, zoomed to
    // fill, the grid a tap away, saving; `offersDownload` adds the download button), starting at `start`,
    // presented from the screen's navigation stack with white bars and the slide-up transition.
    static QZPhotoBrowser *presentBrowser(ui::ViewController *screen, QZPhotoBrowserDelegate *delegate,
                                          qsizetype start, bool offersDownload);

    const QList<QZPhotoPtr> &images() const { return m_images; }
    const QList<QZPhotoPtr> &thumbnails() const { return m_thumbnails; }
    const QList<quint64> &photoBrowserQueue() const { return m_photoBrowserQueue; }

    unsigned implementedOperations() const override;
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    void photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 index, bool selected) override;
    bool photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index) override;
    quint64 numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    void photoBrowserDidCancelImageSelection(QZPhotoBrowser *) override;
    void photoBrowserDidFinishModalPresentation(QZPhotoBrowser *) override;

private:
    ui::ViewController *presenter() const;

    QPointer<ui::ViewController> m_screen;
    QList<QZPhotoPtr> m_images;
    QList<QZPhotoPtr> m_thumbnails;
    QList<quint64> m_photoBrowserQueue;
};
