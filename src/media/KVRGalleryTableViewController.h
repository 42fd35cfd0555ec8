#pragma once

#include "common/KVRThemedLabel.h"
#include "media/KVRGalleryStorage.h"
#include "media/QZPhoto.h"
#include "media/QZPhotoBrowser.h"
#include "media/QZPhotoBrowserDelegate.h"
#include "platform/ui/table_view_controller.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <optional>

class KVRPicturesSaveOutcome;
class QFileSystemWatcher;
class QTimer;


namespace foundation { struct Notification; }
namespace ui {
class ImageView;
class Label;
}
namespace views { class ProgressHUD; }

// Who asked the gallery for a file to attach (picker mode): told the file the user picked. A WebM pick
// hands over the video file itself.
class KVRGalleryTableViewControllerDelegate
{
public:
    virtual ~KVRGalleryTableViewControllerDelegate() = default;
    // A delegate that takes no picks answers false and is not asked.
    virtual bool implementsSelectedPhotoWithPathIsWebM() const { return true; }
    virtual void selectedPhotoWithPathIsWebM(const QString &path, bool isWebM) = 0;
};

// One album in the list: its preview thumbnail, its name and its number of files.
class KVRGalleryTableViewCell : public ui::TableViewCell
{
    Q_OBJECT

public:
    static constexpr qreal AlbumNameFontSize = 17;
    static constexpr qreal FileCountFontSize = 13;

    KVRGalleryTableViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent = nullptr);

    ui::ImageView *thumbnail() const { return m_thumbnail; }
    KVRThemedLabel *albumName() const { return m_albumName; }
    KVRThemedLabel *fileCount() const { return m_fileCount; }

    void layoutSubviews() override;

private:
    ui::ImageView *m_thumbnail = nullptr;
    KVRThemedLabel *m_albumName = nullptr;
    KVRThemedLabel *m_fileCount = nullptr;
};

// The gallery of albums. Three modes (`galleryType`, set before the screen loads):
//   0  the gallery tab: albums made, renamed and deleted; an album opens in the photo browser on its
//      grid, where media are selected, saved into Pictures, moved to another album and deleted;
//   1  a picker for the posting form: an album opens in the browser in picker mode and its Done button
//      hands the file shown to `delegate` (see `presentPickerFrom`);
//   2  the target chooser of a move: tapping an album moves `movingMedia` there.
// The albums are the folders under the gallery root (KVRGalleryStorage); every disk operation runs on
// the gallery's worker thread and the screen takes the answer on the main thread.
class KVRGalleryTableViewController : public ui::TableViewController, public QZPhotoBrowserDelegate
{
    Q_OBJECT

public:
    enum GalleryType { Browse = 0, Picker = 1, MoveTarget = 2 };

    // One ticked item of the open album: its position, its thumbnail's file address and the media file
    // itself (a WebM item's video).
    struct SelectedItem {
        quint64 index = 0;
        QUrl thumbnailPath;
        QUrl photoPath;
    };
    using Selection = QMap<quint64, SelectedItem>;

    explicit KVRGalleryTableViewController(QObject *parent = nullptr);
    ~KVRGalleryTableViewController() override;

    // Documents/Lumaret/Gallery; nothing is created.
    static QString galleryRootDirectory();
    // The album folders in the order the file system lists them: path texts (QString) when `asPaths`,
    // file addresses (QUrl) otherwise. The root is created when missing; when that fails an "ERROR"
    // alert tells the user why and there is no answer. Runs on the calling thread.
    static std::optional<QVariantList> galleryDirectoriesStringFormat(bool asPaths);

    // The posting form's way in: a picker (mode 1) in its own navigation stack, presented by
    // `presenter`; `delegate` hears of the file picked. The picker closes itself (Cancel, or the
    // browser's Done after a pick). Answers the picker.
    static KVRGalleryTableViewController *presentPickerFrom(ui::ViewController *presenter,
                                                            KVRGalleryTableViewControllerDelegate *delegate);

    int galleryType() const { return m_galleryType; }
    void setGalleryType(int type) { m_galleryType = type; }
    KVRGalleryTableViewControllerDelegate *delegate() const;
    void setDelegate(KVRGalleryTableViewControllerDelegate *delegate);
    const Selection &movingMedia() const { return m_movingMedia; }
    void setMovingMedia(const Selection &media) { m_movingMedia = media; }
    KVRGalleryTableViewController *parentGallery() const { return m_parentGallery; }
    void setParentGallery(KVRGalleryTableViewController *gallery) { m_parentGallery = gallery; }
    QZPhotoBrowser *moveGallery() const { return m_moveGallery; }
    void setMoveGallery(QZPhotoBrowser *browser) { m_moveGallery = browser; }

    // The album list (the rows) and the open album's media.
    const QList<KVRGalleryStorage::AlbumSummary> &directoryInfo() const { return m_directoryInfo; }
    // The open album's media, in listing order: the item (a WebM shows its thumbnail and carries its
    // video's address) and its thumbnail, made on first use.
    quint64 numberOfItems() const { return quint64(m_media.size()); }
    QZPhotoPtr imageAtIndex(quint64 index);
    QZPhotoPtr thumbnailAtIndex(quint64 index);
    const Selection &selectedMedia() const { return m_selectedMedia; }
    std::optional<ui::IndexPath> currentIndexPath() const { return m_currentIndexPath; }
    QString currentAlbumPath() const { return m_currentAlbumPath; }
    QZPhotoBrowser *browser() const { return m_browser; }
    ui::Label *emptyLabel() const { return m_emptyLabel; }
    // Whether the album list has been read at least once since the last change asked for it.
    bool isLoadingAlbums() const { return m_pendingListLoads > 0; }
    bool isBusy() const { return m_pendingListLoads > 0 || m_pendingWork > 0; }

    // Reads the album list again (off the main thread); with a sender the refresh control shows it.
    void loadTableViewData(QObject *sender = nullptr);
    // Opens the album of that row in the photo browser, on its grid, once its media are listed.
    void showGalleryAtIndexPathAnimated(const ui::IndexPath &indexPath, bool animated);
    // Lists the open album again and shows it in the browser (closing the browser when nothing is left).
    void reloadPhotos();

    void showAddDirectoryAlert();
    void showRenameDirectoryWithPathAlert(const QString &albumPath);
    void addDirectoryWithName(const QString &name);
    void renameDirectoryToNameOldDirectoryPath(const QString &name, const QString &oldPath);
    // Asks first, then deletes the album of that row with everything in it.
    void confirmDeleteAlbumAtIndexPath(const ui::IndexPath &indexPath);
    void moveMediaToBaseDirectory(const QString &targetAlbum);
    void dismiss();
    void displayErrorWithString(const QString &message);

    // Table
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 100; }
    bool tableViewCanEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *, ui::TableViewCellEditingStyle,
                                                      const ui::IndexPath &) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override;

    // QZPhotoBrowserDelegate
    unsigned implementedOperations() const override;
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    void photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 index, bool selected) override;
    bool photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index) override;
    quint64 numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    void photoBrowserDidCancelImageSelection(QZPhotoBrowser *) override;
    void photoBrowserDidPopViewController(QZPhotoBrowser *) override;
    void photoBrowserDeletePhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    void photoBrowserDeletedLastPhotoAtIndexAnimated(QZPhotoBrowser *, quint64 index, bool animated) override;
    void photoBrowserMoveButtonPressed(QZPhotoBrowser *) override;
    void photoBrowserDownloadButtonPressedLocallyBarButtonItem(QZPhotoBrowser *, bool locally, ui::BarButtonItem *) override;
    void photoBrowserPressedDoneButtonAtIndex(QZPhotoBrowser *, quint64 index) override;

Q_SIGNALS:
    // The album list was read and shown.
    void albumsLoaded();
    // The open album's media were listed again and handed to the browser.
    void photosReloaded();
    // A save into Pictures ended: how many files were saved and how many failed.
    void saveFinished(int saved, int failed);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void completeSimpleThemeChange(const foundation::Notification &);
    void setThemeWithColourScheme(int scheme);
    void deselectTableCellAnimated(bool animated);
    // An alert with one text field; `done` gets what was typed when `button` is pressed.
    void showNameAlert(const QString &title, const QString &placeholder, const QString &button,
                       std::function<void(const QString &)> done);
    void applyAlbums(const QList<KVRGalleryStorage::AlbumSummary> &albums);
    void prepareRowFonts();
    void openBrowser(const ui::IndexPath &indexPath, const QString &albumPath,
                     const QList<KVRGalleryStorage::MediaEntry> &media, bool animated);
    void setMedia(const QList<KVRGalleryStorage::MediaEntry> &media);
    // The album's browser is gone: its listing and photos go with it.
    void releaseAlbum();
    SelectedItem itemAtIndex(quint64 index) const;
    void deleteItems(QZPhotoBrowser *browser, const QList<KVRGalleryStorage::MediaFiles> &items);
    void afterMediaChanged(QZPhotoBrowser *browser);
    void saveNext(QPointer<views::ProgressHUD> hud, QStringList stack, int index, KVRPicturesSaveOutcome outcome);
    void completeSaving(QPointer<views::ProgressHUD> hud, const KVRPicturesSaveOutcome &outcome);
    bool albumIsOpenInABrowser(const QString &albumPath) const;
    // The list follows the folders: the root, each album and its thumbnails are watched, and a change
    // reads the list again a moment later (once for a burst of files), or when the list shows next.
    void watchAlbums(const QList<KVRGalleryStorage::AlbumSummary> &albums);
    // Reads the album list; with `onlyWhenChanged` the rows stay as they are when nothing they show changed.
    void readAlbums(QObject *sender, bool onlyWhenChanged);
    void albumsChangedOnDisk();
    void beginWork() { ++m_pendingWork; }
    void endWork() { --m_pendingWork; }

    int m_galleryType = Browse;
    QList<KVRGalleryStorage::AlbumSummary> m_directoryInfo;
    Selection m_selectedMedia;
    QList<QZPhotoPtr> m_images;
    QList<QZPhotoPtr> m_thumbnails;
    QList<KVRGalleryStorage::MediaEntry> m_media;
    std::optional<ui::IndexPath> m_currentIndexPath;
    QString m_currentAlbumPath;
    ui::Label *m_emptyLabel = nullptr;
    QPointer<QZPhotoBrowser> m_browser;
    Selection m_movingMedia;
    KVRGalleryTableViewControllerDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QPointer<KVRGalleryTableViewController> m_parentGallery;
    QPointer<QZPhotoBrowser> m_moveGallery;
    int m_pendingListLoads = 0;
    int m_pendingWork = 0;
    bool m_opening = false;
    QFileSystemWatcher *m_albumWatcher = nullptr;
    QTimer *m_albumChangeDelay = nullptr;
    bool m_albumsStale = false;
    QStringList m_presentPreviews;
};
