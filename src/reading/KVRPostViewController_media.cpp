// The thread view's media: the photo browser over every image, GIF and WebM video of the thread, the
// reverse image search sheet of a held thumbnail, and downloading the thread's media into an album of
// the gallery (new or existing) or into the Pictures folder through the shared download queue.
#include "reading/KVRPostViewController.h"

#include "common/KVRNavigationControllers.h"
#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRProgressHUD.h"
#include "common/KVRSharedMethods.h"
#include "common/WMTModalTransition.h"
#include "common/ZVWebViewController.h"
#include "media/DownloadManager.h"
#include "media/KVRGalleryStorage.h"
#include "media/KVRPicturesSaveBatch.h"
#include "media/KVRThreadPhotoList.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/text/html_renderer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/views/string_picker.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

// Reduces a post to the extension its photo and caption use, taken from the post's stated image
// extension and its image address together.
QString extensionOf(const KVRPostObject &post)
{
    return KVRThreadPhotoList::extensionOf(post.imageExtension(), post.imageURL());
}

// The temporary folders of Pictures-mode downloads, each removed once no queued download is meant for
// it any more. Kept apart from any screen, so a folder goes even when its thread view closed first.
class TemporaryFolders : public QObject
{
public:
    // One instance per process, created on first use and parented to the application object, so it
    // lives as long as the application does.
    static TemporaryFolders &shared()
    {
        static TemporaryFolders *folders = new TemporaryFolders(QCoreApplication::instance());
        return *folders;
    }

    // Called after the batch's downloads are queued. The sweep that follows at once keeps the
    // folder while those downloads are in the queue, and removes a folder none of them points
    // into.
    void watch(const QString &folder)
    {
        m_folders.append(folder);
        sweep();
    }

private:
    explicit TemporaryFolders(QObject *parent)
        : QObject(parent)
    {
        // Every change to the download queue runs a sweep, so a folder is removed soon after the
        // last download meant for it leaves the queue.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, KVRNotification::DownloadsUpdated, [this](const foundation::Notification &) { sweep(); });
    }

    void sweep()
    {
        const QList<Download *> queued = DownloadManager::sharedManager()->downloads();
        // Walks backwards so that removeAt does not shift the folders still to be checked.
        for (qsizetype i = m_folders.size() - 1; i >= 0; --i) {
            // The trailing slash keeps one folder from matching another that shares its start: a
            // watched "1.5" does not hold on to a download saved under "1.50/".
            const QString prefix = m_folders.at(i) + QLatin1Char('/');
            const bool inUse = std::any_of(queued.begin(), queued.end(),
                                           [&prefix](Download *d) { return d && d->filename().startsWith(prefix); });
            if (inUse)
                continue;
            // Removes the folder and everything in it; the folder is then dropped from the list
            // whatever the removal returned.
            QDir(m_folders.at(i)).removeRecursively();
            m_folders.removeAt(i);
        }
    }

    QStringList m_folders;
};

// Alerts and overlays go over what the user sees: the browser (its grid when that shows) when it is
// open, else the thread.
ui::ViewController *presenterFor(KVRPostViewController *view)
{
    // An alert presented from the browser while its grid shows would sit under the grid, so the
    // grid controller presents instead.
    if (QZPhotoBrowser *browser = view->photoBrowser(); browser && browser->isViewVisible())
        return browser->showingGridView() ? static_cast<ui::ViewController *>(browser->gridController()) : browser;
    return view;
}

} // namespace

// ---- The photo browser -----------------------------------------------------------------------------------

QZPhotoBrowser *KVRPostViewController::photoBrowser() const
{
    return m_photoBrowser.data();
}

// Rebuilds the browser's lists from the thread's current comments on each tap, so photos match the
// thread as it is now.
void KVRPostViewController::imageTapped(ui::Button *button)
{
    auto *payload = qobject_cast<KVRButton *>(button);
    // The tapped post travels in the button's data; a plain button or a missing data source opens
    // nothing.
    if (!payload || !m_threadDataSource)
        return;
    const KVRPostObjectPtr tapped = payload->data().value<KVRPostObjectPtr>();

    // The three lists are parallel: the photo, its post number and its thumbnail share one index,
    // which the other callbacks rely on.
    m_images.clear();
    m_imagePostIDs.clear();
    m_thumbnails.clear();
    // Stays -1 when the tapped post has no place among the photos.
    qsizetype start = -1;
    for (const KVRPostObjectPtr &post : m_threadDataSource->comments()) {
        if (!post || post->imageURL().isEmpty())
            continue;
        QZPhotoPtr photo = KVRThreadPhotoList::photoOf(post->imageURL(), post->thumbnailURL(), extensionOf(*post));
        photo->setCaption(QStringLiteral("%1.%2").arg(text::unescapeHTMLEntities(post->imageFilename()), extensionOf(*post)));
        // The tapped post is matched by object or by post number, and only its first match sets
        // the start.
        if (start < 0 && tapped && (post == tapped || post->postID() == tapped->postID()))
            start = m_images.size();
        m_images << photo;
        m_imagePostIDs << post->postID();
        m_thumbnails << QZPhoto::photoWithURL(post->thumbnailURL());
    }
    // A thread with no images opens no browser.
    if (m_images.isEmpty())
        return;

    // Selected indices point into the lists just replaced, so the selection starts empty.
    m_photoBrowserQueue.clear();
    m_photoBrowser = KVRThreadPhotoList::presentBrowser(this, this, start, true);
}

// A bit mask of the optional browser callbacks this controller answers, built from the flags
// below.
unsigned KVRPostViewController::implementedOperations() const
{
    return ThumbPhotoAtIndex | IsPhotoSelectedAtIndex | PhotoAtIndexSelectedChanged | DidFinishModalPresentation
           | DownloadButtonPressedLocally | DidCancelImageSelection | NumberOfSelectedPhotos;
}

quint64 KVRPostViewController::numberOfPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_images.size());
}

// Each photo request brings the download button back in step with the selection.
QZPhotoPtr KVRPostViewController::photoBrowserPhotoAtIndex(QZPhotoBrowser *browser, quint64 index)
{
    disableDownloadButtonWithPhotoBrowser(browser);
    // An index past the list gives a null photo rather than reading out of range.
    return index < quint64(m_images.size()) ? m_images.at(qsizetype(index)) : QZPhotoPtr();
}

QZPhotoPtr KVRPostViewController::photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    return index < quint64(m_thumbnails.size()) ? m_thumbnails.at(qsizetype(index)) : QZPhotoPtr();
}

// The selection count is the number of indices queued for download.
quint64 KVRPostViewController::numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_photoBrowserQueue.size());
}

bool KVRPostViewController::photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index)
{
    return m_photoBrowserQueue.contains(index);
}

// Removing before appending keeps each index in the queue at most once; selecting it again moves
// it to the end, and downloads follow queue order.
void KVRPostViewController::photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *browser, quint64 index, bool selected)
{
    m_photoBrowserQueue.removeAll(index);
    if (selected)
        m_photoBrowserQueue.append(index);
    disableDownloadButtonWithPhotoBrowser(browser);
}

void KVRPostViewController::photoBrowserDidCancelImageSelection(QZPhotoBrowser *browser)
{
    m_photoBrowserQueue.clear();
    disableDownloadButtonWithPhotoBrowser(browser);
}

// The browser's download button is enabled only while at least one photo is selected.
void KVRPostViewController::disableDownloadButtonWithPhotoBrowser(QZPhotoBrowser *browser)
{
    if (browser && browser->downloadBarButton())
        browser->downloadBarButton()->setEnabled(!m_photoBrowserQueue.isEmpty());
}

// Back at the post of the photo shown. The photo is found again by its post's number, not its position:
// a refresh while the browser was open may have removed posts, and then positions point elsewhere. A post
// that is gone gives way to the nearest one before it that is still there.
void KVRPostViewController::photoBrowserDidFinishModalPresentation(QZPhotoBrowser *browser)
{
    // Works on a copy of the comments as they are now, which may differ from when the browser
    // opened.
    const QList<KVRPostObjectPtr> comments = m_threadDataSource ? m_threadDataSource->comments() : QList<KVRPostObjectPtr>();
    if (browser && !comments.isEmpty() && !m_imagePostIDs.isEmpty()) {
        // Clamps the browser's index to the last photo, in case the browser reports one past the
        // recorded post numbers.
        const qsizetype index = std::min<qsizetype>(qsizetype(browser->currentIndex()), m_imagePostIDs.size() - 1);
        const qint64 number = m_imagePostIDs.at(index).toLongLong();
        int row = -1;
        // Relies on comments rising by post number: keeps the last row whose number is not above
        // the target. With numbers 10, 12 and 15 and a shown post 13 that has gone, the row of 12
        // is kept.
        for (int i = 0; i < comments.size(); ++i) {
            const qint64 here = comments.at(i)->postID().toLongLong();
            if (here > number)
                break;
            row = i;
        }
        // When every comment's number is above the target the row stays -1 and becomes 0, the
        // first post.
        row = std::clamp(row, 0, int(comments.size()) - 1);
        // Rows past those already loaded are loaded first, up to and including this row, so the
        // scroll has a row to reach.
        if (row >= m_loadedComments)
            loadMoreCommentsToNumber(row + 1);
        if (row < tableView()->numberOfRowsInSection(0))
            tableView()->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Top, false);
    }
    // Dismisses through the navigation controller when there is one.
    ui::ViewController *from = navigationController() ? static_cast<ui::ViewController *>(navigationController()) : this;
    from->dismissViewController(ui::areAnimationsEnabled());
}

// ---- Reverse image search ------------------------------------------------------------------------------

void KVRPostViewController::imageHeld(ui::GestureRecognizer *recognizer)
{
    // A long press reports several states; acting only on Began opens the sheet once per hold.
    if (!recognizer || recognizer->state() != ui::GestureRecognizerState::Began)
        return;
    showImageSourceSheetAtIndexPath(recognizer->data().value<ui::IndexPath>());
}

void KVRPostViewController::showImageSourceSheetAtIndexPath(const ui::IndexPath &indexPath)
{
    // The index path comes from the recogniser's data and may be stale after a refresh, so it is
    // checked against the comments.
    if (!m_threadDataSource || indexPath.row < 0 || indexPath.row >= m_threadDataSource->comments().size())
        return;
    const KVRPostObjectPtr post = m_threadDataSource->comments().at(indexPath.row);
    // The search sites come from a bundled property list of label to address; a missing or
    // unreadable file gives an empty map and a sheet with Cancel only.
    const QVariantMap sources = foundation::Plist::readFile(
        foundation::Bundle::main().pathForResource(QStringLiteral("ImageSource"), QStringLiteral("plist")))
                                    .value_or(QVariant())
                                    .toMap();
    const QString title = QStringLiteral("%1.%2").arg(text::unescapeHTMLEntities(post->imageFilename()), extensionOf(*post));
    auto *sheet = new ui::AlertController(title, QString(), ui::AlertControllerStyle::ActionSheet);
    // Actions hold a guarded pointer, so a choice made after the view is gone does nothing.
    QPointer<KVRPostViewController> self(this);
    QStringList offered;
    // The labels in the order the list keeps them; a site listed under two labels is offered once.
    for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
        const QString address = it.value().toString();
        if (address.isEmpty() || offered.contains(address))
            continue;
        offered << address;
        // Each address is filled with this post's addresses once, when the sheet is built.
        const QUrl url = sourceURLByReplacingPlaceholdersInAddressPostObject(address, *post);
        sheet->addAction(it.key(), ui::AlertActionStyle::Default, [self, url](ui::AlertAction *) {
            if (self)
                self->openWebViewWithURL(url);
        });
    }
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    presentViewController(sheet, true);
}

QUrl KVRPostViewController::sourceURLByReplacingPlaceholdersInAddressPostObject(const QString &address,
                                                                                const KVRPostObject &post)
{
    // The post's address is fully encoded and then percent-encoded again, so reserved characters
    // such as "/" and "?" become escapes like "%2F" and the whole address fits as one value inside
    // the search site's address.
    const auto escaped = [](const QUrl &url) { return QString::fromLatin1(QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded))); };
    QString filled = address;
    filled.replace(QStringLiteral("%TURL"), escaped(post.thumbnailURL()));
    filled.replace(QStringLiteral("%URL"), escaped(post.imageURL()));
    // Returns the filled address as a URL; any other text in the address is left as written.
    return QUrl(filled);
}

void KVRPostViewController::openWebViewWithURL(const QUrl &url)
{
    // Only web pages open here.
    const QString scheme = url.scheme().toLower();
    // Invalid addresses and non-web schemes are ignored without a message.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    presentViewController(KVRColours::modalWebControllerWithURL(url), true);
}

// ---- Downloads -----------------------------------------------------------------------------------------

void KVRPostViewController::downloadMedia(ui::BarButtonItem *)
{
    // No entries are passed, so a picked album receives every image of the thread, taken from the
    // comments when the download starts.
    QPointer<KVRPostViewController> self(this);
    downloadMediaInArrayOriginUseDarkTheme(std::nullopt, false, [self](views::StringPicker *picker) {
        if (self && picker)
            self->presentViewController(picker, true);
    });
}

// With locally set the selection goes to Pictures; otherwise the album picker opens over the
// browser.
void KVRPostViewController::photoBrowserDownloadButtonPressedLocallyBarButtonItem(QZPhotoBrowser *browser, bool locally,
                                                                                 ui::BarButtonItem *)
{
    QList<QVariantMap> entries;
    KVRPicturesSaveOutcome leftOut;
    // Goes through the selection in the order the photos were selected.
    for (quint64 index : std::as_const(m_photoBrowserQueue)) {
        // An index no longer inside the photo list is skipped.
        if (index >= quint64(m_images.size()))
            continue;
        const QZPhotoPtr photo = m_images.at(qsizetype(index));
        // A video cannot go into Pictures: the reader hears so with the rest of the outcome.
        if (locally && photo->isWebM()) {
            leftOut.addFailure(KVRPicturesSaveOutcome::videoReason());
            continue;
        }
        // A photo without a thumbnail gets an empty thumbnail address.
        const QZPhotoPtr thumbnail = index < quint64(m_thumbnails.size()) ? m_thumbnails.at(qsizetype(index)) : QZPhotoPtr();
        // A video is fetched from its WebM address, a picture from its photo address.
        entries.append({{QStringLiteral("image"), photo->isWebM() ? photo->webMURL() : photo->photoURL()},
                        {QStringLiteral("thumbnail"), thumbnail ? thumbnail->photoURL() : QUrl()}});
    }
    if (locally) {
        // When every selected item was a video nothing is queued, and only the failure is shown.
        if (entries.isEmpty() && leftOut.hasFailures()) {
            showFailedSave(leftOut);
            return;
        }
        QPointer<KVRPostViewController> self(this);
        // Each Pictures batch gets a fresh temporary folder. The video failures already counted
        // travel with the batch, so the final outcome includes them.
        startDownloadsWithAlbumPathDownloadsArrayToCameraRoll(temporaryPath(), entries, true, [self](int queued) {
            if (self)
                self->showQueuedOutcome(queued, presenterFor(self));
        }, leftOut, [self](const KVRPicturesSaveOutcome &outcome) {
            if (self && outcome.hasFailures())
                self->showFailedSave(outcome);
        });
        return;
    }
    // The picker is handed to the browser if it still exists; otherwise nobody takes the picker,
    // so it is deleted here.
    QPointer<QZPhotoBrowser> target(browser);
    downloadMediaInArrayOriginUseDarkTheme(entries, true, [target](views::StringPicker *picker) {
        if (target && picker)
            target->showPickerSheet(picker);
        else
            delete picker;
    });
}

void KVRPostViewController::downloadMediaInArrayOriginUseDarkTheme(const DownloadEntries &entries, bool useDarkTheme,
                                                                   std::function<void(views::StringPicker *)> ready)
{
    // The album listing run off the main thread: albums is empty when listing failed, and error
    // then says why.
    struct Listing {
        std::optional<QStringList> albums;
        QString error;
    };
    QPointer<KVRPostViewController> self(this);
    // The listing runs on the gallery's worker and the result comes back to the second function
    // with this controller as context.
    KVRGalleryStorage::run<Listing>(this, [] {
        Listing listing;
        listing.albums = KVRGalleryStorage::albumPaths(&listing.error);
        return listing;
    }, [self, entries, useDarkTheme, ready](Listing listing) {
        if (!self)
            return;
        // A failed listing is reported, yet the picker still opens with the create row alone.
        if (!listing.albums) {
            // Only a new album can be offered; the user learns why the others are missing.
            auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")),
                                                                        listing.error, ui::AlertControllerStyle::Alert);
            alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
            self->presentViewController(alert, true);
        }
        // Row 0 is always the create row with an empty path; album i follows at row i + 1, so
        // paths and names stay parallel.
        QStringList paths{QString()};
        QStringList names{QStringLiteral("[%1]").arg(foundation::tr(QStringLiteral("CREATE_DIRECTORY")))};
        for (const QString &path : listing.albums.value_or(QStringList())) {
            paths << path;
            names << QFileInfo(path).fileName();
        }
        QPointer<KVRPostViewController> owner(self);
        auto *picker = new views::StringPicker(
            foundation::tr(QStringLiteral("SELECT_DIRECTORY")), names, 0,
            [owner, paths, names, entries](int row, const QString &name) {
                if (!owner)
                    return;
                if (row == 0) {
                    owner->showCreateNewAlbumAlertWithDownloads(entries);
                    return;
                }
                // An album's index is found again by its name; a name not in the list gives -1,
                // which the handler refuses.
                owner->pickedPathIndexForDownloadDirectoryPathsDirectoryNamesDownloadsArray(int(names.indexOf(name)), paths,
                                                                                          names, entries);
            });
        if (useDarkTheme) {
            // Colour scheme 2 is used for the picker opened from the photo browser; the thread
            // view keeps the current scheme.
            picker->setTitleColor(KVRColours::labelTextColorWithColourScheme(2));
            picker->setRowColor(KVRColours::labelTextColorWithColourScheme(2));
            picker->setSheetBackgroundColor(KVRColours::threadCellColourWithColourScheme(2));
            picker->setButtonColor(KVRColours::labelTextColorWithColourScheme(2));
        } else {
            picker->setTitleColor(KVRColours::labelTextColor());
            picker->setRowColor(KVRColours::labelTextColor());
            picker->setSheetBackgroundColor(KVRColours::threadCellColour());
        }
        // The picker goes to the caller, which presents it or deletes it.
        ready(picker);
    });
}

void KVRPostViewController::showCreateNewAlbumAlertWithDownloads(const DownloadEntries &entries)
{
    // Asks for a title in one text field, with Cancel and Create.
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("CREATE_ALBUM")), QString(),
                                                                ui::AlertControllerStyle::Alert);
    alert->addTextField([](ui::TextField *field) {
        field->setPlaceholder(foundation::tr(QStringLiteral("TITLE")));
        field->setAutocapitalizationEnabled(true);
    });
    alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    QPointer<KVRPostViewController> self(this);
    // The alert is guarded so the field is read, when Create is tapped, only if the alert still
    // exists.
    QPointer<ui::AlertController> guard(alert);
    auto *create = alert->addAction(foundation::tr(QStringLiteral("CREATE")), ui::AlertActionStyle::Default,
                                    [self, guard, entries](ui::AlertAction *) {
        if (self && guard && !guard->textFields().empty())
            self->createAlbumWithNameDownloadsArray(guard->textFields().front()->text(), entries);
    });
    // Create is the preferred action of the alert.
    alert->setPreferredAction(create);
    // Presented over the browser or its grid when they show, so the alert is not hidden behind
    // them.
    presenterFor(this)->presentViewController(alert, true);
}

// The album is made (or found) by the gallery's storage, which refuses names that would lead outside the
// gallery; a blank name is refused too, since files saved into the gallery's root belong to no album and
// would never be shown. Nothing is queued unless the album is there.
void KVRPostViewController::createAlbumWithNameDownloadsArray(const QString &name, const DownloadEntries &entries)
{
    QPointer<KVRPostViewController> self(this);
    // The album is made on the gallery's worker, and the result returns to this controller on
    // completion.
    KVRGalleryStorage::run<KVRGalleryStorage::AlbumResult>(this, [name] {
        return KVRGalleryStorage::createAlbum(name, true);
    }, [self, entries](KVRGalleryStorage::AlbumResult result) {
        if (!self)
            return;
        QString problem;
        switch (result.status) {
        case KVRGalleryStorage::AlbumResult::Status::Done:
        // An album that already exists is used as it is, so downloads go into it.
        case KVRGalleryStorage::AlbumResult::Status::AlreadyExists: {
            QPointer<KVRPostViewController> owner(self);
            // Album mode, so each image is queued with its thumbnail.
            self->startDownloadsWithAlbumPathDownloadsArrayToCameraRoll(result.path, entries, false, [owner](int queued) {
                if (owner)
                    owner->showQueuedOutcome(queued, presenterFor(owner));
            });
            return;
        }
        // A blank name has its own translated message; the other refusals carry the storage's
        // message.
        case KVRGalleryStorage::AlbumResult::Status::BlankName:
            problem = foundation::tr(QStringLiteral("ALBUM_NAME_BLANK"));
            break;
        case KVRGalleryStorage::AlbumResult::Status::InvalidName:
        case KVRGalleryStorage::AlbumResult::Status::Failed:
            problem = result.message;
            break;
        }
        foundation::log(QStringLiteral("error"));
        auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), problem,
                                                                    ui::AlertControllerStyle::Alert);
        alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
        // Errors are presented over whatever is on screen now, which may be the browser.
        presenterFor(self)->presentViewController(alert, true);
    });
}

// Only the album's name is used; the path is rebuilt from the gallery root.
void KVRPostViewController::pickedPathIndexForDownloadDirectoryPathsDirectoryNamesDownloadsArray(
    int index, const QStringList &paths, const QStringList &names, const DownloadEntries &entries)
{
    Q_UNUSED(paths)
    if (index <= 0 || index >= names.size())
        return;
    QPointer<KVRPostViewController> self(this);
    startDownloadsWithAlbumPathDownloadsArrayToCameraRoll(albumPathFromIndexDirectoryNames(index, names), entries, false,
                                                          [self](int queued) {
        if (self)
            self->showQueuedOutcome(queued, presenterFor(self));
    });
}

QString KVRPostViewController::albumPathFromIndexDirectoryNames(int index, const QStringList &names)
{
    // Joins the gallery's root with the album name through the storage, which decides how that
    // name is placed in the folder.
    return KVRGalleryStorage::pathInFolder(KVRGalleryStorage::rootDirectory(), names.value(index));
}

QString KVRPostViewController::temporaryPath()
{
    // The time in seconds with its milliseconds as a fraction; %f writes six decimals, so 1234.567
    // s names the folder "1234.567000", and a clash gives "1234.567000-2".
    const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QString path = QDir(foundation::Paths::temporaryDirectory()).filePath(QString::asprintf("%f", seconds));
    // Two batches within the same microsecond still get folders of their own.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(foundation::Paths::temporaryDirectory()).filePath(QString::asprintf("%f-%d", seconds, n));
    // The folder is created before it is returned, so downloads have a place to go.
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

void KVRPostViewController::startDownloadsWithAlbumPathDownloadsArrayToCameraRoll(
    const QString &albumPath, const DownloadEntries &entries, bool toCameraRoll, std::function<void(int)> done,
    const KVRPicturesSaveOutcome &leftOut, std::function<void(const KVRPicturesSaveOutcome &)> saved)
{
    QList<QUrl> images;
    QList<QUrl> thumbnails;
    const QString thumbnailFolder = QDir(albumPath).filePath(KVRGalleryStorage::thumbnailFolderName());
    // Pictures mode takes the image addresses only; no thumbnail is saved.
    if (toCameraRoll) {
        for (const QVariantMap &entry : entries.value_or(QList<QVariantMap>()))
            images << entry.value(QStringLiteral("image")).toUrl();
        foundation::log(QStringLiteral("To camera roll:\n%1").arg(images.size()));
    } else if (entries && !entries->isEmpty()) {
        for (const QVariantMap &entry : *entries) {
            images << entry.value(QStringLiteral("image")).toUrl();
            thumbnails << entry.value(QStringLiteral("thumbnail")).toUrl();
        }
    } else if (m_threadDataSource) {
        for (const KVRPostObjectPtr &post : m_threadDataSource->comments()) {
            if (!post || post->imageURL().isEmpty())
                continue;
            images << post->imageURL();
            thumbnails << post->thumbnailURL();
        }
    }
    // The loop below reads thumbnails.at(i) for each image in album mode, so unequal lists end
    // here, reporting 0 queued.
    if (!toCameraRoll && images.size() != thumbnails.size()) {
        foundation::log(QStringLiteral("Thumbnail mismatch."));
        if (done)
            done(0);
        return;
    }

    // Which files are already there is asked of the disk on the gallery's worker (a file no download of
    // this version wrote is judged by its structure); the queue is filled on the main thread in the order given. The
    // files go into the queue even when this screen is gone by then: the reader asked for them.
    struct Wanted {
        // One file to fetch: where it goes and where it comes from. Thumbnails are flagged so they
        // are left out of the queued count.
        QString destination;
        QUrl url;
        bool thumbnail = false;
    };
    QList<Wanted> wanted;
    for (qsizetype i = 0; i < images.size(); ++i) {
        // The name comes from the service's address: reduced to safe characters, it stays in the folder.
        wanted.append({DownloadManager::destinationInFolder(albumPath, images.at(i)), images.at(i)});
        if (!toCameraRoll)
            wanted.append({DownloadManager::destinationInFolder(thumbnailFolder, thumbnails.at(i)), thumbnails.at(i), true});
    }
    // Nothing is captured by reference or through this controller, which is what lets the
    // completion run after the screen is gone.
    KVRGalleryStorage::run<QList<Wanted>>(nullptr, [wanted] {
        QList<Wanted> missing;
        // A file cut short by an older version is not "already there": its download replaces it.
        for (const Wanted &w : wanted)
            if (!w.destination.isEmpty() && !DownloadManager::isAlreadyThere(w.destination))
                missing.append(w);
        return missing;
    }, [albumPath, toCameraRoll, done = std::move(done), leftOut, saved = std::move(saved)](const QList<Wanted> &missing) {
        DownloadManager *queue = DownloadManager::sharedManager();
        // A batch is made only for Pictures mode with a callback; it gathers the result of each
        // queued download, together with the failures already counted, and reports through saved.
        KVRPicturesSaveBatch *batch = toCameraRoll && saved ? new KVRPicturesSaveBatch(queue, leftOut, saved) : nullptr;
        int asked = 0;
        for (const Wanted &w : missing) {
            Download *download = queue->addDownloadWithFilenameURLSaveToCameraRollOnCompletion(w.destination, w.url,
                                                                                              toCameraRoll);
            if (batch)
                batch->add(download);
            // Only images are counted: three missing images with their three thumbnails report 3.
            if (!w.thumbnail)
                ++asked;
        }
        // Watched only after the downloads are queued, so the first sweep finds them and keeps the
        // folder.
        if (toCameraRoll)
            TemporaryFolders::shared().watch(albumPath);
        // Called with the number of images queued, which is 0 when every file was already there.
        if (done)
            done(asked);
        // Sealed after every download is added, so the batch reports only once the whole set is
        // known.
        if (batch)
            batch->seal();
    });
}

// Sends the failure to the browser when it shows; otherwise it appears over the thread.
void KVRPostViewController::showFailedSave(const KVRPicturesSaveOutcome &outcome)
{
    // As the photo browser says it: the counts and the reason, in an alert that stays until answered.
    if (QZPhotoBrowser *browser = photoBrowser(); browser && browser->isViewVisible()) {
        browser->showFailedSave(outcome);
        return;
    }
    KVRSharedMethods::showErrorMessageViewController(outcome.message(), presenterFor(this));
}

// The progress overlay: how many files went into the queue (the Downloads tab's badge follows them).
void KVRPostViewController::showQueuedOutcome(int queued, ui::ViewController *over)
{
    // Nothing is shown over a controller whose view is not loaded.
    if (!over || !over->isViewLoaded())
        return;
    KVRProgressHUD *hud = KVRProgressHUD::showHUDAddedTo(over->view(), true);
    hud->setShouldIgnoreTouches(true);
    hud->setMode(views::ProgressHUD::Mode::CustomView);
    // A tick when at least one file was queued, a cross when none was.
    hud->setCustomView(new ui::ImageView(ui::imageNamed(queued > 0 ? QStringLiteral("Tick.png") : QStringLiteral("Cross.png"))));
    // Picks the singular or plural key and puts the count in place of "%li": 1 gives the
    // one-download text, 4 the plural text with 4.
    hud->setLabelText(queued > 0 ? foundation::tr(queued == 1 ? QStringLiteral("%li_DOWNLOAD_QUEUED")
                                                              : QStringLiteral("%li_DOWNLOADS_QUEUED"))
                                       .replace(QStringLiteral("%li"), QString::number(queued))
                                 : foundation::tr(QStringLiteral("NOTHING_TO_DOWNLOAD")));
    hud->setRemoveFromSuperViewOnHide(true);
    // Hides with animation after 1.5 seconds and is then removed from its view.
    hud->hide(true, 1.5);
}
