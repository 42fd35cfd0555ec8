/*
 * Builds the photo browser's lists from threads or from plain pictures, and serves them back to
 * the browser as its delegate. openOverThreads turns each thread with an image into a Picture.
 * openOverPictures turns Pictures into parallel photo and thumbnail lists, clears the ticks and
 * presents the browser. The browser then reads counts, photos and thumbnails by index and reports
 * ticks, which m_photoBrowserQueue keeps in the order they were made. Each opening replaces what
 * the previous one built.
 */
#include "media/KVRThreadPhotoList.h"

#include "common/KVRNavigationControllers.h"
#include "platform/text/html_renderer.h"
#include "media/QZPhotoBrowser.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_bar.h"
#include "theme/KVRColours.h"

#include <QFileInfo>
#include <algorithm>

// The list is parented to the screen; m_screen is a QPointer, so it reads null if the screen goes
// first.
KVRThreadPhotoList::KVRThreadPhotoList(ui::ViewController *screen)
    : QObject(screen)
    , m_screen(screen)
{
}

// Answers the navigation controller when the screen has one, else the screen itself, and null once
// the screen is gone.
ui::ViewController *KVRThreadPhotoList::presenter() const
{
    if (!m_screen)
        return nullptr;
    if (ui::ViewController *nav = m_screen->navigationController())
        return nav;
    return m_screen;
}

QZPhotoBrowser *KVRThreadPhotoList::openOverThreads(const QList<KVRThreadObjectPtr> &threads, const KVRThreadObject *tapped)
{
    QList<Picture> pictures;
    // Stays -1 until the tapped thread is met. Threads without an image are skipped before the
    // check, so start counts pictures, not threads.
    qsizetype start = -1;
    for (const KVRThreadObjectPtr &thread : threads) {
        if (!thread || thread->imageURL().isEmpty())
            continue;
        // A thread matches by pointer or, for another object of the same thread, by threadID, and
        // only the first match counts. Threads A (no image), B and C with C tapped give start 1.
        if (start < 0 && (thread.get() == tapped || (tapped && thread->threadID() == tapped->threadID())))
            start = pictures.size();
        Picture picture{thread->imageURL(), thread->thumbnailURL(), QString(), thread->imageExtension()};
        const QString extension = extensionOf(picture.extension, picture.image);
        // Without a given filename, the caption takes the image address's name without its last
        // suffix, so /i/123.jpg gives 123. A given filename is unescaped from HTML entities.
        const QString name = thread->imageFilename().isEmpty() ? QFileInfo(thread->imageURL().path()).completeBaseName()
                                                               : text::unescapeHTMLEntities(thread->imageFilename());
        picture.caption = QStringLiteral("%1.%2").arg(name, extension);
        pictures << picture;
    }
    // When no tapped thread was found, start stays -1 and is raised to 0.
    return openOverPictures(pictures, qMax<qsizetype>(0, start));
}

QString KVRThreadPhotoList::extensionOf(const QString &given, const QUrl &image)
{
    // Given ".jpg" this answers jpg; given nothing and the address /a/b.webm it answers webm. Only
    // one leading dot is removed.
    QString extension = given;
    if (extension.isEmpty())
        extension = QFileInfo(image.path()).suffix();
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension;
}

QZPhotoPtr KVRThreadPhotoList::photoOf(const QUrl &image, const QUrl &thumbnail, const QString &extension)
{
    QZPhotoPtr photo;
    // The comparison ignores case, so WEBM counts too. The photo's own address is the thumbnail,
    // and the video's address is carried alongside.
    if (extension.compare(QLatin1String("webm"), Qt::CaseInsensitive) == 0) {
        photo = QZPhoto::photoWithURL(thumbnail);
        photo->setIsWebM(true);
        photo->setWebMURL(image);
    } else {
        photo = QZPhoto::photoWithURL(image);
        photo->setIsGIF(extension.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0);
    }
    return photo;
}

QZPhotoBrowser *KVRThreadPhotoList::presentBrowser(ui::ViewController *screen, QZPhotoBrowserDelegate *delegate,
                                                   qsizetype start, bool offersDownload)
{
    // The same choice presenter() makes, so the dismissal later comes from the same controller.
    ui::ViewController *from = screen->navigationController() ? screen->navigationController() : screen;
    auto *browser = new QZPhotoBrowser(delegate);
    browser->displayActionButton = true;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->setZoomPhotosToFill(true);
    browser->alwaysShowControls = false;
    browser->enableGrid = true;
    browser->startOnGrid = false;
    browser->showSaveMediaButton = true;
    browser->showDownloadButton = offersDownload;
    browser->showSelectionButton = true;
    // A negative start is raised to 0 before the unsigned cast, which would otherwise wrap to a
    // huge index.
    browser->setCurrentPhotoIndex(quint64(std::max<qsizetype>(0, start)));

    auto *nav = new KVRLightNavigationController(browser);
    nav->navigationBar()->setTitleColor(Qt::white);
    browser->setModalAnimation();
    KVRColours::colouriseStatusBarWithColour(Qt::white);
    from->presentViewController(nav, ui::areAnimationsEnabled());
    return browser;
}

QZPhotoBrowser *KVRThreadPhotoList::openOverPictures(const QList<Picture> &pictures, qsizetype start)
{
    // Nothing opens without a screen or without pictures, and the lists keep what the previous
    // opening left.
    if (!m_screen || pictures.isEmpty())
        return nullptr;
    m_images.clear();
    m_thumbnails.clear();
    for (const Picture &picture : pictures) {
        // Each thumbnail entry is a plain photo of the thumbnail address, even for a WebM whose
        // main photo already uses that address.
        QZPhotoPtr photo = photoOf(picture.image, picture.thumbnail, extensionOf(picture.extension, picture.image));
        if (!picture.caption.isEmpty())
            photo->setCaption(picture.caption);
        m_images << photo;
        m_thumbnails << QZPhoto::photoWithURL(picture.thumbnail);
    }
    // Earlier ticks are indices into the old lists, so they are dropped.
    m_photoBrowserQueue.clear();
    // start is clamped to the last index: 5 pictures with start 9 gives 4. The list itself is the
    // browser's delegate.
    return presentBrowser(m_screen, this, qMin(start, m_images.size() - 1), false);
}

// One bit mask naming the optional delegate calls this class answers.
unsigned KVRThreadPhotoList::implementedOperations() const
{
    return ThumbPhotoAtIndex | PhotoAtIndexSelectedChanged | IsPhotoSelectedAtIndex | NumberOfSelectedPhotos
           | DidCancelImageSelection | DidFinishModalPresentation;
}

quint64 KVRThreadPhotoList::numberOfPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_images.size());
}

QZPhotoPtr KVRThreadPhotoList::photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    // An index past the end answers a null photo.
    return index < quint64(m_images.size()) ? m_images.at(qsizetype(index)) : QZPhotoPtr();
}

QZPhotoPtr KVRThreadPhotoList::photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    return index < quint64(m_thumbnails.size()) ? m_thumbnails.at(qsizetype(index)) : QZPhotoPtr();
}

void KVRThreadPhotoList::photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 index, bool selected)
{
    // Removing first keeps each index at most once and moves a re-ticked index to the end of the
    // queue.
    m_photoBrowserQueue.removeAll(index);
    if (selected)
        m_photoBrowserQueue.append(index);
}

bool KVRThreadPhotoList::photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index)
{
    return m_photoBrowserQueue.contains(index);
}

quint64 KVRThreadPhotoList::numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_photoBrowserQueue.size());
}

void KVRThreadPhotoList::photoBrowserDidCancelImageSelection(QZPhotoBrowser *)
{
    m_photoBrowserQueue.clear();
}

// Dismisses through the same presenter the browser was shown from, if the screen still exists.
void KVRThreadPhotoList::photoBrowserDidFinishModalPresentation(QZPhotoBrowser *)
{
    if (ui::ViewController *from = presenter())
        from->dismissViewController(ui::areAnimationsEnabled());
}
