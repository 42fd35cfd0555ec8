#include "media/KVRThreadPhotoList.h"

#include "app/KVRNavigationControllers.h"
#include "platform/text/html_renderer.h"
#include "media/QZPhotoBrowser.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_bar.h"
#include "theme/KVRColours.h"

#include <QFileInfo>

KVRThreadPhotoList::KVRThreadPhotoList(ui::ViewController *screen)
    : QObject(screen)
    , m_screen(screen)
{
}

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
    ui::ViewController *from = presenter();
    if (!from)
        return nullptr;
    m_images.clear();
    m_thumbnails.clear();
    qsizetype start = -1;
    for (const KVRThreadObjectPtr &thread : threads) {
        if (!thread || thread->imageURL().isEmpty())
            continue;
        if (thread.get() == tapped || (tapped && thread->threadID() == tapped->threadID()))
            start = start < 0 ? m_images.size() : start;
        // The extension as the service gives it (".jpg") or, when the thread has none, the address's.
        QString extension = thread->imageExtension();
        if (extension.isEmpty())
            extension = QFileInfo(thread->imageURL().path()).suffix();
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        QZPhotoPtr photo;
        if (extension.toLower() == QLatin1String("webm")) {
            photo = QZPhoto::photoWithURL(thread->thumbnailURL());
            photo->setIsWebM(true);
            photo->setWebMURL(thread->imageURL());
        } else {
            photo = QZPhoto::photoWithURL(thread->imageURL());
            photo->setIsGIF(extension.toLower() == QLatin1String("gif"));
        }
        const QString name = thread->imageFilename().isEmpty() ? QFileInfo(thread->imageURL().path()).completeBaseName()
                                                               : text::unescapeHTMLEntities(thread->imageFilename());
        photo->setCaption(QStringLiteral("%1.%2").arg(name, extension));
        m_images << photo;
        m_thumbnails << QZPhoto::photoWithURL(thread->thumbnailURL());
    }
    if (m_images.isEmpty())
        return nullptr;

    auto *browser = new QZPhotoBrowser(this);
    browser->setCurrentPhotoIndex(quint64(qMax<qsizetype>(0, start)));
    browser->displayActionButton = true;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->setZoomPhotosToFill(true);
    browser->alwaysShowControls = false;
    browser->enableGrid = true;
    browser->startOnGrid = false;
    browser->showSaveMediaButton = true;
    browser->showDownloadButton = false;
    browser->showSelectionButton = true;
    m_photoBrowserQueue.clear();

    auto *nav = new ui::NavigationController(browser);
    nav->navigationBar()->setTitleColor(Qt::white);
    browser->setModalAnimation();
    KVRColours::colouriseStatusBarWithColour(Qt::white);
    from->presentViewController(nav, ui::areAnimationsEnabled());
    return browser;
}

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
    return index < quint64(m_images.size()) ? m_images.at(qsizetype(index)) : QZPhotoPtr();
}

QZPhotoPtr KVRThreadPhotoList::photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    return index < quint64(m_thumbnails.size()) ? m_thumbnails.at(qsizetype(index)) : QZPhotoPtr();
}

void KVRThreadPhotoList::photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 index, bool selected)
{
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

void KVRThreadPhotoList::photoBrowserDidFinishModalPresentation(QZPhotoBrowser *)
{
    if (ui::ViewController *from = presenter())
        from->dismissViewController(ui::areAnimationsEnabled());
}
