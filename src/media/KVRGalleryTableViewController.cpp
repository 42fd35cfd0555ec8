/*
 * Lists the album folders of the gallery storage as rows with a preview, a name and a file count,
 * and opens an album in a QZPhotoBrowser for which this controller is delegate and data source.
 * Album lists and album media are read through KVRGalleryStorage::run: a worker function builds
 * the result, and a reply applies it here. The shown list is m_directoryInfo, the open album is
 * m_media and m_currentAlbumPath, and ticks are m_selectedMedia keyed by photo index. A
 * QFileSystemWatcher and a single-shot timer read the list again after changes on disk. The
 * gallery type picks the mode (Browse, Picker or MoveTarget) and must be set before the view
 * loads.
 */
#include "media/KVRGalleryTableViewController.h"
#include "media/KVRPicturesSaveOutcome.h"

#include "common/KVRNavigationControllers.h"
#include "common/KVRSharedMethods.h"
#include "media/QZGridViewController.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/image/view_loading.h"
#include "platform/system/photo_library.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/views/progress_hud.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace {

// Reuse identifier for the album rows; viewDidLoad registers KVRGalleryTableViewCell under it and
// cellForRow casts what it dequeues, so both must use this one name.
const QString kGalleryCell = QStringLiteral("GalleryCell");
// How long the list waits after a change in the albums' folders before reading them again.
constexpr int kAlbumChangeDelayMs = 250;

// Reports an error when no controller instance is at hand: the alert goes on the key window's top
// controller, or into the log when there is no window or root controller.
void showGalleryError(const QString &description)
{
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *top = window ? window->rootViewController() : nullptr;
    // Follows the chain of presented controllers so the alert is presented by the one at its end,
    // which has nothing over it yet.
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    if (!top) {
        foundation::log(QStringLiteral("Gallery error: %1").arg(description));
        return;
    }
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), description,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    top->presentViewController(alert, true);
}

// Every gallery screen alive, so none deletes an album another one shows in its browser.
QList<QPointer<KVRGalleryTableViewController>> &liveGalleries()
{
    // Function-local static shared by every instance; the QPointer entries read null once their
    // gallery is destroyed, and the destructor also prunes them.
    static QList<QPointer<KVRGalleryTableViewController>> galleries;
    return galleries;
}

QString pathOf(const QUrl &url)
{
    // Non-file URLs give an empty path; the delete and move lists take it as it is, and the save
    // loop skips it.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

// ---- Cell -----------------------------------------------------------------------------------------------

KVRGalleryTableViewCell::KVRGalleryTableViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    // The three subviews are children of contentView; their frames are set only in layoutSubviews,
    // and the font sizes are the constants prepareRowFonts loads early.
    m_thumbnail = new ui::ImageView(contentView());
    m_thumbnail->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_thumbnail->setClipsToBounds(true);
    m_albumName = new KVRThemedLabel(contentView());
    m_albumName->setSystemFontSize(AlbumNameFontSize);
    m_fileCount = new KVRThemedLabel(contentView());
    m_fileCount->setSystemFontSize(FileCountFontSize);
}

void KVRGalleryTableViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QRectF bounds = contentView()->bounds();
    // Worked layout: the thumbnail is 90 by 90 at (6, 6), so the text starts at 96 + 6 = 102, and
    // a content width of 320 leaves 320 - 102 - 6 = 212 for the labels, clamped at 0. The name
    // sits at y = 31 and the count 1 point below the name, each as tall as its text needs within
    // 1000.
    m_thumbnail->setFrame(QRectF(6, 6, 90, 90));
    const qreal left = m_thumbnail->frame().right() + 6;
    const qreal width = qMax<qreal>(0, bounds.width() - left - 6);
    const qreal nameHeight = m_albumName->sizeThatFits(QSizeF(width, 1000)).height();
    m_albumName->setFrame(QRectF(left, 31, width, nameHeight));
    const qreal countHeight = m_fileCount->sizeThatFits(QSizeF(width, 1000)).height();
    m_fileCount->setFrame(QRectF(left, m_albumName->frame().bottom() + 1, width, countHeight));
}

// ---- Screen ---------------------------------------------------------------------------------------------

KVRGalleryTableViewController::KVRGalleryTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    // Joins liveGalleries at construction, so albumIsOpenInABrowser on any gallery sees this one's
    // browser.
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("GALLERY")), ui::imageNamed(QStringLiteral("Gallery")),
                                    ui::imageNamed(QStringLiteral("Gallery-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
    liveGalleries().append(this);
}

KVRGalleryTableViewController::~KVRGalleryTableViewController()
{
    // Drops this entry and any entries of galleries already gone. The browser's delegate is
    // cleared only while it still names this controller, so a browser that outlives it is left
    // with no delegate rather than a dangling one.
    liveGalleries().removeAll(this);
    liveGalleries().removeAll(nullptr);
    if (m_browser && m_browser->delegate() == this)
        m_browser->setDelegate(nullptr);
}

QString KVRGalleryTableViewController::galleryRootDirectory()
{
    return KVRGalleryStorage::rootDirectory();
}

// Reads the album paths synchronously on the calling thread. On failure the error is shown and
// nullopt is returned; with no albums the result is an empty list. asPaths chooses QString paths
// or file QUrls for the entries.
std::optional<QVariantList> KVRGalleryTableViewController::galleryDirectoriesStringFormat(bool asPaths)
{
    QString error;
    const std::optional<QStringList> paths = KVRGalleryStorage::albumPaths(&error);
    if (!paths) {
        showGalleryError(error);
        return std::nullopt;
    }
    QVariantList albums;
    for (const QString &path : *paths) {
        if (asPaths)
            albums.append(path);
        else
            albums.append(QUrl::fromLocalFile(path));
    }
    return albums;
}

KVRGalleryTableViewController *KVRGalleryTableViewController::presentPickerFrom(ui::ViewController *presenter,
                                                                                KVRGalleryTableViewControllerDelegate *delegate)
{
    // The type is set before the view loads, because viewDidLoad reads it to choose the bar
    // buttons. The picker is wrapped in a navigation controller because openBrowser does nothing
    // without one.
    auto *picker = new KVRGalleryTableViewController;
    picker->setGalleryType(Picker);
    picker->setDelegate(delegate);
    auto *nav = new ui::NavigationController(picker);
    presenter->presentViewController(nav, true);
    return picker;
}

KVRGalleryTableViewControllerDelegate *KVRGalleryTableViewController::delegate() const
{
    // A QObject delegate that has been destroyed reads as null here through m_delegateObject; a
    // delegate that is not a QObject is returned as stored, with no such check.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void KVRGalleryTableViewController::setDelegate(KVRGalleryTableViewControllerDelegate *delegate)
{
    // The dynamic_cast decides which kind of delegate this is; a null delegate leaves both the
    // pointer and the flag cleared.
    m_delegate = delegate;
    auto *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

void KVRGalleryTableViewController::viewDidLoad()
{
    // The cell class is registered before anything can reload the table, and the bar buttons are
    // chosen from m_galleryType, so the type must already be set.
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    table->registerClass<KVRGalleryTableViewCell>(kGalleryCell);

    auto *refresh = new ui::BarButtonItem(ui::BarButtonSystemItem::Refresh,
                                          [this](ui::BarButtonItem *sender) { loadTableViewData(sender); }, this);
    auto *add = new ui::BarButtonItem(ui::BarButtonSystemItem::Add, [this](ui::BarButtonItem *) { showAddDirectoryAlert(); }, this);
    // A picker gets only Refresh; Browse and MoveTarget also get Add, which asks for a new album's
    // name.
    if (m_galleryType == Picker)
        navigationItem()->setRightBarButtonItems({refresh});
    else
        navigationItem()->setRightBarButtonItems({add, refresh});

    table->setAlwaysBounceVertical(false);
    // The placeholder starts hidden; applyAlbums makes it the table's empty view once the first
    // read has returned.
    m_emptyLabel = KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_MEDIA")), view());
    m_emptyLabel->setNumberOfLines(0);
    m_emptyLabel->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // The list says it has no albums once it has read them, not while it reads them (see applyAlbums).
    m_emptyLabel->setParent(view());
    m_emptyLabel->hide();
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // In edit mode a tap still selects, and tableViewDidSelectRowAtIndexPath turns that into a
    // rename.
    table->setAllowsSelectionDuringEditing(true);

    // Picker and MoveTarget screens are presented modally, so they get Cancel; Browse gets the
    // edit button, whose Delete style reaches tableViewCommitEditingStyleForRowAtIndexPath.
    if (m_galleryType == Picker || m_galleryType == MoveTarget) {
        auto *cancel = new ui::BarButtonItem(foundation::tr(QStringLiteral("CANCEL")), ui::BarButtonItemStyle::Plain,
                                             [this](ui::BarButtonItem *) { dismiss(); }, this);
        cancel->setRole(ui::BarButtonItemRole::Cancel);
        navigationItem()->setLeftBarButtonItem(cancel);
    } else
        navigationItem()->setLeftBarButtonItem(editButtonItem());

    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::ChangeTheme, [this](const foundation::Notification &n) { completeSimpleThemeChange(n); });

    auto *rc = new ui::RefreshControl;
    // Pull-to-refresh passes the control itself as sender, so readAlbums leaves an already
    // spinning control alone.
    rc->addAction(ui::ControlEvent::ValueChanged, [this, rc] { loadTableViewData(rc); });
    setRefreshControl(rc);

    // Applies the current theme once; the view is loaded by now, so the table's background is set
    // and its rows are reloaded.
    completeSimpleThemeChange({});
    // The watcher and the timer are made before the first read is applied; applyAlbums queues
    // watchAlbums, and albumsChangedOnDisk dereferences the timer.
    m_albumWatcher = new QFileSystemWatcher(this);
    connect(m_albumWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { albumsChangedOnDisk(); });
    m_albumChangeDelay = new QTimer(this);
    m_albumChangeDelay->setSingleShot(true);
    m_albumChangeDelay->setInterval(kAlbumChangeDelayMs);
    // Reads caused by the disk ask for onlyWhenChanged, so an unchanged list is not reloaded.
    connect(m_albumChangeDelay, &QTimer::timeout, this, [this] { readAlbums(nullptr, true); });
    // First read: onlyWhenChanged is false, so even an empty result is applied and the empty label
    // can show.
    loadTableViewData(nullptr);
    prepareRowFonts();
}

void KVRGalleryTableViewController::albumsChangedOnDisk()
{
    // A list nobody sees is read when it shows again; one on screen a moment after the last change, so a
    // download of a whole thread reads it a few times, not once a file.
    if (!isViewVisible()) {
        // The stale flag is consumed by viewWillAppear, which reads the list once instead of once
        // per change.
        m_albumsStale = true;
        return;
    }
    // An active timer is not restarted: changes within 250 ms of the first fold into the single
    // read it ends with, and a change after it fires starts another.
    if (!m_albumChangeDelay->isActive())
        m_albumChangeDelay->start();
}

void KVRGalleryTableViewController::watchAlbums(const QList<KVRGalleryStorage::AlbumSummary> &albums)
{
    if (!m_albumWatcher)
        return;
    // Wanted are the root, each album's folder and each album's thumbnail folder; with two albums
    // that is 5 paths.
    QSet<QString> wanted{KVRGalleryStorage::rootDirectory()};
    for (const KVRGalleryStorage::AlbumSummary &album : albums) {
        wanted << album.directoryPath
               << KVRGalleryStorage::pathInFolder(album.directoryPath, KVRGalleryStorage::thumbnailFolderName());
    }
    // What stays watched is taken out of `wanted`, which keeps what is to be added.
    const QStringList watched = m_albumWatcher->directories();
    QStringList gone;
    for (const QString &path : watched)
        if (!wanted.remove(path))
            gone << path;
    if (!gone.isEmpty())
        m_albumWatcher->removePaths(gone);
    // A folder not there (an album without thumbnails yet) is not watched; its album's folder tells
    // when it is made.
    if (!wanted.isEmpty())
        m_albumWatcher->addPaths(wanted.values());
}

void KVRGalleryTableViewController::prepareRowFonts()
{
    // Loading a font of a new size costs a few milliseconds (matching it among the system's fonts). The
    // rows' two sizes are loaded in the turns the worker spends reading the albums, one a turn, rather
    // than both in the turn that shows the rows. Fonts are kept for the process, so once is enough.
    static bool prepared = false;
    // std::exchange returns the old value: the first call anywhere in the process goes on and sets
    // the flag, every later call returns here.
    if (std::exchange(prepared, true))
        return;
    // A throwaway label sized with the row's font size makes the font load; its measured size is
    // not used.
    auto measure = [](qreal pointSize) {
        ui::Label probe;
        probe.setSystemFontSize(pointSize);
        probe.setText(QStringLiteral("Album 0123456789"));
        probe.sizeThatFits(QSizeF(300, 1000));
    };
    // Two queued hops, so each font size loads in its own turn of the event loop after viewDidLoad
    // returns; with this as the context object, a hop whose controller is already gone does not
    // run.
    QMetaObject::invokeMethod(this, [this, measure] {
        measure(KVRGalleryTableViewCell::AlbumNameFontSize);
        QMetaObject::invokeMethod(this, [measure] { measure(KVRGalleryTableViewCell::FileCountFontSize); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void KVRGalleryTableViewController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // Clears the stale flag and, when it was set, reads the list with onlyWhenChanged, so an
    // unchanged list keeps its rows.
    if (std::exchange(m_albumsStale, false))
        readAlbums(nullptr, true);
    // openBrowser sets the bar's title to white; these lines put back the theme's colours when the
    // list shows again.
    if (ui::NavigationController *nav = navigationController()) {
        ui::NavigationBar *bar = nav->navigationBar();
        bar->setBarTintColor(KVRColours::threadCellColour());
        bar->setTintColor(KVRColours::labelTextColor());
        bar->setTitleColor(KVRColours::labelTextColor());
    }
    // A row tapped to open an album, or to rename one, is still selected when the list comes back.
    deselectTableCellAnimated(animated);
    if (m_galleryType == Browse)
        editButtonItem()->setTintColor(KVRColours::labelTextColor());
}

void KVRGalleryTableViewController::completeSimpleThemeChange(const foundation::Notification &)
{
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

void KVRGalleryTableViewController::setThemeWithColourScheme(int scheme)
{
    // The scheme is handed to KVRColours first; every colour below is read after that call.
    KVRColours::getTextColoursAndThemeWithScheme(scheme);
    if (ui::RefreshControl *rc = refreshControl()) {
        rc->setBackgroundColor(KVRColours::backgroundColour());
        rc->setTintColor(KVRColours::labelTextColor());
    }
    if (m_emptyLabel)
        m_emptyLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.5));
    if (isViewLoaded()) {
        tableView()->setBackgroundColor(KVRColours::backgroundColour());
        // cellForRow sets each cell's background, so reloading is what recolours rows already on
        // screen.
        tableView()->reloadData();
    }
}

void KVRGalleryTableViewController::deselectTableCellAnimated(bool animated)
{
    // Before the view loads there is no table and so nothing selected.
    if (!isViewLoaded())
        return;
    if (const auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

void KVRGalleryTableViewController::dismiss()
{
    dismissViewController(true);
}

void KVRGalleryTableViewController::displayErrorWithString(const QString &message)
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), message,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    // An album's browser covers the list: the alert goes over what the user sees.
    ui::ViewController *presenter = this;
    if (m_browser && m_browser->navigationController() == navigationController() && m_browser->isViewVisible())
        presenter = m_browser->showingGridView() ? static_cast<ui::ViewController *>(m_browser->gridController()) : m_browser.data();
    presenter->presentViewController(alert, true);
}

// ---- Album list -----------------------------------------------------------------------------------------

void KVRGalleryTableViewController::loadTableViewData(QObject *sender)
{
    // A read asked for by the user or by a change made here is always applied, even when the list
    // is unchanged.
    readAlbums(sender, false);
}

void KVRGalleryTableViewController::readAlbums(QObject *sender, bool onlyWhenChanged)
{
    // A sender marks a read the user asked for, which starts the spinner. Reads are counted, and
    // the spinner stops only when the last one returns: a pull and then a tap on Refresh make 2;
    // the first reply leaves 1 and the spinner turning, the second reaches 0 and stops it.
    ui::RefreshControl *rc = refreshControl();
    if (sender && rc && !rc->isRefreshing())
        rc->beginRefreshing();
    ++m_pendingListLoads;
    struct Listing {
        bool ok = true;
        QString error;
        QList<KVRGalleryStorage::AlbumSummary> albums;
        QStringList previews;   // the previews that are there (a thumbnail may come after its file)
    };
    // The first lambda runs through the storage worker and touches no member; the second receives
    // its Listing back here.
    KVRGalleryStorage::run<Listing>(this, [] {
        Listing listing;
        const std::optional<QStringList> paths = KVRGalleryStorage::albumPaths(&listing.error);
        // On failure the album list stays empty, so applying it empties the rows.
        listing.ok = paths.has_value();
        if (paths)
            listing.albums = KVRGalleryStorage::directoryInfoFromSubdirectories(*paths);
        // Only previews that exist are recorded, so a thumbnail written after its album was last
        // read changes the listing even when the summaries compare equal.
        for (const KVRGalleryStorage::AlbumSummary &album : std::as_const(listing.albums))
            if (!album.previewFile.isEmpty() && QFileInfo::exists(album.previewFile))
                listing.previews << album.previewFile;
        // Drawn here, once, so the list's cells find the picture ready rather than drawing it in a turn.
        ui::imageNamed(QStringLiteral("GalleryPlaceholder"));
        return listing;
    }, [this, onlyWhenChanged](Listing listing) {
        --m_pendingListLoads;
        if (ui::RefreshControl *control = refreshControl(); control && m_pendingListLoads == 0)
            control->endRefreshing();
        // A change in the folders that the rows do not show (a hidden file, a file being written) leaves
        // the list as the reader has it.
        const bool same = listing.ok && listing.albums == m_directoryInfo && listing.previews == m_presentPreviews;
        m_presentPreviews = listing.previews;
        if (onlyWhenChanged && same)
            return;
        if (!listing.ok)
            displayErrorWithString(listing.error);
        // After an error the empty result is still applied, so the rows match what could be read.
        applyAlbums(listing.albums);
    });
}

void KVRGalleryTableViewController::applyAlbums(const QList<KVRGalleryStorage::AlbumSummary> &albums)
{
    // Stored even before the view loads, so the row count is right when the table first asks.
    m_directoryInfo = albums;
    // Watching takes a system call per folder: done in a turn of its own, after the rows are shown.
    QMetaObject::invokeMethod(this, [this] { watchAlbums(m_directoryInfo); }, Qt::QueuedConnection);
    if (!isViewLoaded())
        return;
    // With no rows the table does not bounce, and the empty label stands still.
    tableView()->setAlwaysBounceVertical(!m_directoryInfo.isEmpty());
    if (m_emptyLabel && !tableView()->emptyView())
        tableView()->setEmptyView(m_emptyLabel);
    tableView()->reloadData();
    Q_EMIT albumsLoaded();
}

int KVRGalleryTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    // Every change to m_directoryInfo is followed by a reload or a row deletion, so this count
    // matches the table.
    return int(m_directoryInfo.size());
}

ui::TableViewCell *KVRGalleryTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // The cast relies on viewDidLoad having registered KVRGalleryTableViewCell under this
    // identifier.
    auto *cell = static_cast<KVRGalleryTableViewCell *>(table->dequeueReusableCell(kGalleryCell, ip));
    const KVRGalleryStorage::AlbumSummary &album = m_directoryInfo.at(ip.row);
    cell->albumName()->setText(album.directoryName);
    cell->fileCount()->setText(QString::number(album.directoryContents));
    cell->setBackgroundColor(KVRColours::backgroundColour());
    const QImage placeholder = ui::imageNamed(QStringLiteral("GalleryPlaceholder"));
    // A reused cell may have a load from its last row under way; it is cancelled before the
    // placeholder is set.
    if (album.previewFile.isEmpty()) {
        image::cancelImageLoad(cell->thumbnail());
        cell->thumbnail()->setImage(placeholder);
    } else {
        // Read and decoded off the main thread; the placeholder stays when there is no thumbnail.
        image::setImageWithRequest(cell->thumbnail(), image::ImageRequest(QUrl::fromLocalFile(album.previewFile)), placeholder);
    }
    cell->setNeedsLayout();
    return cell;
}

void KVRGalleryTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // Guards an index path that is out of range for the current list.
    if (ip.row < 0 || ip.row >= m_directoryInfo.size())
        return;
    const QString path = m_directoryInfo.at(ip.row).directoryPath;
    // Checked before editing: a move chooser never renames, and tapping a row moves the chosen
    // media into that album.
    if (m_galleryType == MoveTarget) {
        foundation::log(QStringLiteral("Move: %1").arg(QUrl::fromLocalFile(path).toString()));
        table->deselectRowAtIndexPath(ip, true);
        moveMediaToBaseDirectory(path);
        return;
    }
    // In Browse edit mode a tap renames instead of opening the album.
    if (table->isEditing()) {
        showRenameDirectoryWithPathAlert(path);
        foundation::log(path);
        return;
    }
    showGalleryAtIndexPathAnimated(ip, true);
}

void KVRGalleryTableViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *, ui::TableViewCellEditingStyle style,
                                                                                const ui::IndexPath &ip)
{
    if (style == ui::TableViewCellEditingStyle::Delete)
        confirmDeleteAlbumAtIndexPath(ip);
}

bool KVRGalleryTableViewController::albumIsOpenInABrowser(const QString &albumPath) const
{
    // Checks every live gallery, this one included; a browser counts only while it has a
    // navigation controller, so one still alive but out of its navigation stack does not block the
    // delete.
    for (const QPointer<KVRGalleryTableViewController> &gallery : liveGalleries()) {
        if (!gallery || !gallery->m_browser || gallery->m_currentAlbumPath != albumPath)
            continue;
        if (gallery->m_browser->navigationController())
            return true;
    }
    return false;
}

void KVRGalleryTableViewController::confirmDeleteAlbumAtIndexPath(const ui::IndexPath &ip)
{
    if (ip.row < 0 || ip.row >= m_directoryInfo.size())
        return;
    // Copied by value: the question stays up while the list may be read again, so the path, not
    // the row, is carried into the reply.
    const KVRGalleryStorage::AlbumSummary album = m_directoryInfo.at(ip.row);
    if (albumIsOpenInABrowser(album.directoryPath)) {
        displayErrorWithString(foundation::tr(QStringLiteral("ALBUM_IS_OPEN")).arg(album.directoryName));
        return;
    }
    // The singular key is used only for exactly 1 file; 0 and 2 or more take the plural.
    const QString message = foundation::tr(album.directoryContents == 1 ? QStringLiteral("DELETE_ALBUM_%1_%2_FILE")
                                                                        : QStringLiteral("DELETE_ALBUM_%1_%2_FILES"))
                                .arg(album.directoryName)
                                .arg(album.directoryContents);
    auto *confirm = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("DELETE_ALBUM")), message,
                                                                  ui::AlertControllerStyle::Alert);
    confirm->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    // The alert may outlive this controller; every use below checks the guarded pointer first.
    QPointer<KVRGalleryTableViewController> self(this);
    const QString path = album.directoryPath;
    confirm->addAction(foundation::tr(QStringLiteral("DELETE")), ui::AlertActionStyle::Destructive, [self, path](ui::AlertAction *) {
        if (!self)
            return;
        // Asked again: a browser may have opened the album while the question was up.
        if (self->albumIsOpenInABrowser(path)) {
            self->displayErrorWithString(foundation::tr(QStringLiteral("ALBUM_IS_OPEN")).arg(QFileInfo(path).fileName()));
            return;
        }
        // Each beginWork in this class is matched by endWork at the start of its reply.
        self->beginWork();
        KVRGalleryStorage::run<KVRGalleryStorage::AlbumResult>(self, [path] { return KVRGalleryStorage::deleteAlbum(path); },
                                                               [self, path](KVRGalleryStorage::AlbumResult result) {
            self->endWork();
            if (!result.ok()) {
                self->displayErrorWithString(result.message);
                return;
            }
            // The row of that album wherever it is now; the list may have been read again meanwhile.
            for (qsizetype row = 0; row < self->m_directoryInfo.size(); ++row) {
                if (self->m_directoryInfo.at(row).directoryPath != path)
                    continue;
                self->m_directoryInfo.removeAt(row);
                self->tableView()->deleteRowsAtIndexPaths({ui::IndexPath::forRow(int(row), 0)}, ui::TableViewRowAnimation::Fade);
                break;
            }
            self->tableView()->setAlwaysBounceVertical(!self->m_directoryInfo.isEmpty());
            Q_EMIT self->albumsLoaded();
        });
    });
    presentViewController(confirm, true);
}

void KVRGalleryTableViewController::showNameAlert(const QString &title, const QString &placeholder, const QString &button,
                                                  std::function<void(const QString &)> done)
{
    // Asks for one name; done receives the field's text only when both controller and alert still
    // exist and the alert still has its text field.
    auto *alert = ui::AlertController::alertControllerWithTitle(title, QString(), ui::AlertControllerStyle::Alert);
    alert->addTextField([placeholder](ui::TextField *field) {
        field->setPlaceholder(placeholder);
        field->setAutocapitalizationEnabled(true);
    });
    QPointer<KVRGalleryTableViewController> self(this);
    QPointer<ui::AlertController> guard(alert);
    // Cancel deselects the row that a rename in edit mode left selected.
    alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel, [self](ui::AlertAction *) {
        if (self)
            self->deselectTableCellAnimated(true);
    });
    auto *action = alert->addAction(button, ui::AlertActionStyle::Default, [self, guard, done](ui::AlertAction *) {
        if (self && guard && !guard->textFields().empty())
            done(guard->textFields().front()->text());
    });
    alert->setPreferredAction(action);
    presentViewController(alert, true);
}

void KVRGalleryTableViewController::showAddDirectoryAlert()
{
    showNameAlert(foundation::tr(QStringLiteral("CREATE_ALBUM")), foundation::tr(QStringLiteral("TITLE")),
                  foundation::tr(QStringLiteral("CREATE")), [this](const QString &name) { addDirectoryWithName(name); });
}

void KVRGalleryTableViewController::showRenameDirectoryWithPathAlert(const QString &albumPath)
{
    // The placeholder shows the album's current folder name.
    showNameAlert(foundation::tr(QStringLiteral("RENAME_ALBUM")), QFileInfo(albumPath).fileName(),
                  foundation::tr(QStringLiteral("RENAME")),
                  [this, albumPath](const QString &name) { renameDirectoryToNameOldDirectoryPath(name, albumPath); });
}

void KVRGalleryTableViewController::addDirectoryWithName(const QString &name)
{
    // Done reads the list again; InvalidName and Failed show the storage's message; BlankName and
    // AlreadyExists close quietly. The row is deselected in every case.
    beginWork();
    KVRGalleryStorage::run<KVRGalleryStorage::AlbumResult>(this, [name] { return KVRGalleryStorage::createAlbum(name); },
                                                           [this](KVRGalleryStorage::AlbumResult result) {
        endWork();
        deselectTableCellAnimated(true);
        switch (result.status) {
        case KVRGalleryStorage::AlbumResult::Status::Done:
            loadTableViewData(nullptr);
            break;
        case KVRGalleryStorage::AlbumResult::Status::InvalidName:
        case KVRGalleryStorage::AlbumResult::Status::Failed:
            displayErrorWithString(result.message);
            break;
        case KVRGalleryStorage::AlbumResult::Status::BlankName:
        case KVRGalleryStorage::AlbumResult::Status::AlreadyExists:
            break;
        }
    });
}

void KVRGalleryTableViewController::renameDirectoryToNameOldDirectoryPath(const QString &name, const QString &oldPath)
{
    // Unlike creating, BlankName and AlreadyExists leave the tapped row selected; the other
    // outcomes deselect it.
    beginWork();
    KVRGalleryStorage::run<KVRGalleryStorage::AlbumResult>(this, [name, oldPath] { return KVRGalleryStorage::renameAlbum(oldPath, name); },
                                                           [this](KVRGalleryStorage::AlbumResult result) {
        endWork();
        switch (result.status) {
        case KVRGalleryStorage::AlbumResult::Status::Done:
            deselectTableCellAnimated(true);
            loadTableViewData(nullptr);
            break;
        case KVRGalleryStorage::AlbumResult::Status::InvalidName:
        case KVRGalleryStorage::AlbumResult::Status::Failed:
            deselectTableCellAnimated(true);
            displayErrorWithString(result.message);
            break;
        case KVRGalleryStorage::AlbumResult::Status::BlankName:
        case KVRGalleryStorage::AlbumResult::Status::AlreadyExists:
            break;
        }
    });
}

// ---- Opening an album -----------------------------------------------------------------------------------

void KVRGalleryTableViewController::showGalleryAtIndexPathAnimated(const ui::IndexPath &ip, bool animated)
{
    // m_opening ignores further taps until the album's media is back; the reply clears it even
    // when no browser is opened.
    if (m_opening || ip.row < 0 || ip.row >= m_directoryInfo.size())
        return;
    m_opening = true;
    const QString album = m_directoryInfo.at(ip.row).directoryPath;
    KVRGalleryStorage::run<QList<KVRGalleryStorage::MediaEntry>>(this, [album] {
        // The browser's and grid's bar and cell pictures are drawn here too, not while the album opens.
        QZPhotoBrowser::preparePictures();
        // The media list is read on the worker, so an album of thousands does not hold up the main
        // thread before the browser shows.
        return KVRGalleryStorage::albumMedia(album);
    },
                                                                 [this, ip, album, animated](QList<KVRGalleryStorage::MediaEntry> media) {
        m_opening = false;
        openBrowser(ip, album, media, animated);
    });
}

void KVRGalleryTableViewController::setMedia(const QList<KVRGalleryStorage::MediaEntry> &media)
{
    // The photo slots start empty with one per file: an album of 3000 makes 3000 null pointers,
    // and items are built only for indices the browser asks for.
    m_media = media;
    // Items are made when the browser first asks for them: an album of thousands opens at once.
    m_images = QList<QZPhotoPtr>(media.size());
    m_thumbnails = QList<QZPhotoPtr>(media.size());
}

// Clearing the album path also makes reloadPhotos return at once and makes later replies for the
// old album see a different path and drop their result.
void KVRGalleryTableViewController::releaseAlbum()
{
    // An album of thousands holds as many photos and entries; a closed one is read afresh when it opens
    // again, and no later change on disk reads it back in meanwhile.
    m_media.clear();
    m_images.clear();
    m_thumbnails.clear();
    m_selectedMedia.clear();
    m_currentAlbumPath.clear();
}

QZPhotoPtr KVRGalleryTableViewController::imageAtIndex(quint64 index)
{
    // Out of range, including after releaseAlbum, returns null; otherwise each slot is built once
    // and then reused.
    if (index >= quint64(m_media.size()))
        return nullptr;
    QZPhotoPtr &item = m_images[qsizetype(index)];
    if (!item) {
        const KVRGalleryStorage::MediaEntry &entry = m_media.at(qsizetype(index));
        if (entry.isWebM) {
            // A video shows its thumbnail and plays its file.
            item = QZPhoto::photoWithURL(QUrl::fromLocalFile(entry.thumbnailPath));
            item->setIsWebM(true);
            item->setWebMURL(QUrl::fromLocalFile(entry.path));
        } else {
            item = QZPhoto::photoWithURL(QUrl::fromLocalFile(entry.path));
        }
    }
    return item;
}

// Each slot is filled once from the entry's thumbnail file, as imageAtIndex fills the photo slots.
QZPhotoPtr KVRGalleryTableViewController::thumbnailAtIndex(quint64 index)
{
    if (index >= quint64(m_media.size()))
        return nullptr;
    QZPhotoPtr &item = m_thumbnails[qsizetype(index)];
    if (!item)
        item = QZPhoto::photoWithURL(QUrl::fromLocalFile(m_media.at(qsizetype(index)).thumbnailPath));
    return item;
}

// No bounds check here; every caller checks the index against m_media first.
KVRGalleryTableViewController::SelectedItem KVRGalleryTableViewController::itemAtIndex(quint64 index) const
{
    const KVRGalleryStorage::MediaEntry &entry = m_media.at(qsizetype(index));
    return {index, QUrl::fromLocalFile(entry.thumbnailPath), QUrl::fromLocalFile(entry.path)};
}

void KVRGalleryTableViewController::openBrowser(const ui::IndexPath &ip, const QString &albumPath,
                                                const QList<KVRGalleryStorage::MediaEntry> &media, bool animated)
{
    ui::NavigationController *nav = navigationController();
    // Without a navigation controller nothing opens, and the album state is left as it was.
    if (!nav)
        return;
    // Set before the browser is made, because its data-source calls read m_media and the album
    // path.
    m_currentIndexPath = ip;
    m_currentAlbumPath = albumPath;
    m_selectedMedia.clear();
    setMedia(media);

    // Parented to this controller; a picker shows Done and no selection button, every other type
    // shows the selection button, and all start on the grid.
    auto *browser = new QZPhotoBrowser(this);
    browser->disableInteractiveSwipeGesture = true;
    browser->pickerMode = m_galleryType == Picker;
    browser->showDoneButton = m_galleryType == Picker;
    browser->showSelectionButton = m_galleryType != Picker;
    browser->displayActionButton = false;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->setZoomPhotosToFill(true);
    browser->alwaysShowControls = false;
    browser->enableGrid = true;
    browser->startOnGrid = true;
    browser->showSaveMediaButton = true;
    browser->showDeleteMediaButton = true;
    browser->showMoveButton = true;
    browser->setDelegate(this);
    browser->applyColourScheme(QColor::fromRgbF(1, 1, 1, 1));
    m_browser = browser;
    // When the browser is destroyed, the album's lists are freed, but only if no newer browser has
    // replaced it.
    connect(browser, &QObject::destroyed, this, [this] {
        // Unless another browser has opened meanwhile (the pointer is cleared before this is called).
        if (!m_browser)
            releaseAlbum();
    });

    nav->navigationBar()->setTitleColor(Qt::white);
    nav->pushViewController(browser, animated);
}

void KVRGalleryTableViewController::reloadPhotos()
{
    if (m_currentAlbumPath.isEmpty())
        return;
    QPointer<QZPhotoBrowser> browser = m_browser;
    if (browser)
        browser->refreshDataSource();
    const QString album = m_currentAlbumPath;
    beginWork();
    KVRGalleryStorage::run<QList<KVRGalleryStorage::MediaEntry>>(this, [album] {
        // The browser's and grid's bar and cell pictures are drawn here too, not while the album opens.
        QZPhotoBrowser::preparePictures();
        return KVRGalleryStorage::albumMedia(album);
    },
                                                                 [this, browser, album](QList<KVRGalleryStorage::MediaEntry> media) {
        endWork();
        if (album != m_currentAlbumPath)
            return;
        setMedia(media);
        afterMediaChanged(browser);
        Q_EMIT photosReloaded();
    });
}

void KVRGalleryTableViewController::afterMediaChanged(QZPhotoBrowser *browser)
{
    // Positions changed: ticks kept now would point at other files.
    m_selectedMedia.clear();
    if (!browser)
        return;
    if (m_media.isEmpty()) {
        // Nothing is left to show: back to the albums.
        photoBrowserDeletedLastPhotoAtIndexAnimated(browser, 0, true);
        return;
    }
    browser->reloadData();
    browser->setSelectionModeOn(false);
    if (QZGridViewController *grid = browser->gridController(); grid && grid->collectionView())
        grid->collectionView()->reloadData();
}

// ---- The browser's data source and selection ------------------------------------------------------------

unsigned KVRGalleryTableViewController::implementedOperations() const
{
    // The flags name the optional delegate calls this class answers; a call left out of the mask
    // is not handled here.
    return ThumbPhotoAtIndex | IsPhotoSelectedAtIndex | PhotoAtIndexSelectedChanged | DeletePhotoAtIndex
         | DeletedLastPhotoAtIndexAnimated | DownloadButtonPressedLocally | DidCancelImageSelection | DidPopViewController
         | PressedDoneButtonAtIndex | MoveButtonPressed | NumberOfSelectedPhotos;
}

quint64 KVRGalleryTableViewController::numberOfPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_media.size());
}

QZPhotoPtr KVRGalleryTableViewController::photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    return imageAtIndex(index);
}

QZPhotoPtr KVRGalleryTableViewController::photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    return thumbnailAtIndex(index);
}

void KVRGalleryTableViewController::photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 index, bool selected)
{
    // Unticking removes the key whether or not it is in range; ticking is checked against the open
    // album first.
    if (!selected) {
        m_selectedMedia.remove(index);
        return;
    }
    if (index >= quint64(m_media.size()))
        return;
    m_selectedMedia.insert(index, itemAtIndex(index));
}

bool KVRGalleryTableViewController::photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index)
{
    // Keyed by photo index: the browser's ticks stay valid only until the media are read again.
    return m_selectedMedia.contains(index);
}

quint64 KVRGalleryTableViewController::numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_selectedMedia.size());
}

void KVRGalleryTableViewController::photoBrowserDidCancelImageSelection(QZPhotoBrowser *)
{
    // Logs the ticked indices before they are dropped.
    QStringList ticked;
    for (const SelectedItem &item : std::as_const(m_selectedMedia))
        ticked << QString::number(item.index);
    foundation::log(QStringLiteral("Selection cancelled: %1").arg(ticked.join(QStringLiteral(", "))));
    m_selectedMedia.clear();
}

void KVRGalleryTableViewController::photoBrowserDidPopViewController(QZPhotoBrowser *)
{
    m_selectedMedia.clear();
    foundation::log(QStringLiteral("DID POP!"));
}

void KVRGalleryTableViewController::photoBrowserDeletedLastPhotoAtIndexAnimated(QZPhotoBrowser *browser, quint64, bool animated)
{
    ui::NavigationController *nav = navigationController();
    // Pops only when that browser is the top controller, so a later push or a browser already gone
    // is left alone.
    if (nav && browser && nav->topViewController() == browser)
        nav->popViewController(animated);
}

// ---- Delete ---------------------------------------------------------------------------------------------

void KVRGalleryTableViewController::photoBrowserDeletePhotoAtIndex(QZPhotoBrowser *browser, quint64 index)
{
    // What is ticked is what goes; only with nothing ticked does the photo on screen go (never the grid's).
    QList<KVRGalleryStorage::MediaFiles> items;
    if (!m_selectedMedia.isEmpty()) {
        for (const SelectedItem &item : std::as_const(m_selectedMedia))
            items.append({pathOf(item.photoPath), pathOf(item.thumbnailPath)});
    } else if (!browser->showingGridView() && index < quint64(m_media.size())) {
        const SelectedItem item = itemAtIndex(index);
        items.append({pathOf(item.photoPath), pathOf(item.thumbnailPath)});
    }
    if (items.isEmpty())
        return;

    auto *sheet = new ui::AlertController(QString(), QString(), ui::AlertControllerStyle::ActionSheet);
    QPointer<KVRGalleryTableViewController> self(this);
    QPointer<QZPhotoBrowser> guard(browser);
    sheet->addAction(foundation::tr(items.size() > 1 ? QStringLiteral("DELETE_PHOTOS") : QStringLiteral("DELETE_PHOTO")),
                     ui::AlertActionStyle::Destructive, [self, guard, items](ui::AlertAction *) {
        if (self)
            self->deleteItems(guard, items);
    });
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    ui::ViewController *presenter = browser->showingGridView() ? static_cast<ui::ViewController *>(browser->gridController()) : browser;
    presenter->presentViewController(sheet, true);
}

void KVRGalleryTableViewController::deleteItems(QZPhotoBrowser *browser, const QList<KVRGalleryStorage::MediaFiles> &items)
{
    QPointer<QZPhotoBrowser> guard(browser);
    // The album is read again in the same worker call, right after the deletion, so the reply
    // shows what is left on disk.
    const QString album = m_currentAlbumPath;
    struct Outcome {
        KVRGalleryStorage::BatchResult result;
        QList<KVRGalleryStorage::MediaEntry> media;
    };
    beginWork();
    KVRGalleryStorage::run<Outcome>(this, [items, album] {
        Outcome outcome;
        outcome.result = KVRGalleryStorage::deleteMedia(items);
        outcome.media = KVRGalleryStorage::albumMedia(album);
        return outcome;
    }, [this, guard, album](Outcome outcome) {
        endWork();
        // The media are applied only if the album is still the one open; the album list is always
        // read again, since its file count changed.
        if (album == m_currentAlbumPath) {
            setMedia(outcome.media);
            afterMediaChanged(guard);
        }
        loadTableViewData(nullptr);
        if (!outcome.result.ok())
            displayErrorWithString(foundation::tr(QStringLiteral("UNABLE_TO_DELETE_MEDIA")));
        Q_EMIT photosReloaded();
    });
}

// ---- Move -----------------------------------------------------------------------------------------------

void KVRGalleryTableViewController::photoBrowserMoveButtonPressed(QZPhotoBrowser *browser)
{
    // Copies the ticks, so the chooser works on a fixed set even if the browser's ticks change.
    Selection moving = m_selectedMedia;
    // Nothing ticked on a photo's page: the photo shown is the one to move.
    if (moving.isEmpty() && !browser->showingGridView()) {
        const quint64 index = browser->currentIndex();
        if (index < quint64(m_media.size()))
            moving.insert(index, itemAtIndex(index));
    }
    if (moving.isEmpty())
        return;
    // The chooser is a MoveTarget gallery that knows its parent gallery and that browser, and is
    // presented modally by this controller.
    auto *chooser = new KVRGalleryTableViewController;
    chooser->setGalleryType(MoveTarget);
    chooser->setMovingMedia(moving);
    chooser->setParentGallery(this);
    chooser->setMoveGallery(browser);
    auto *nav = new ui::NavigationController(chooser);
    presentViewController(nav, true);
}

void KVRGalleryTableViewController::moveMediaToBaseDirectory(const QString &targetAlbum)
{
    // Runs in the chooser, with the media it was given; the parent gallery refreshes afterwards.
    QList<KVRGalleryStorage::MediaFiles> items;
    for (const SelectedItem &item : std::as_const(m_movingMedia))
        items.append({pathOf(item.photoPath), pathOf(item.thumbnailPath)});
    beginWork();
    KVRGalleryStorage::run<KVRGalleryStorage::BatchResult>(this, [items, targetAlbum] {
        return KVRGalleryStorage::moveMedia(items, targetAlbum);
    }, [this](KVRGalleryStorage::BatchResult result) {
        endWork();
        m_movingMedia.clear();
        QPointer<KVRGalleryTableViewController> parent = m_parentGallery;
        QPointer<QZPhotoBrowser> browser = m_moveGallery;
        const bool failed = !result.ok();
        // Captures only guarded pointers and a flag, since the chooser may already be gone when it
        // runs.
        auto afterwards = [parent, browser, failed] {
            if (browser)
                browser->setSelectionModeOn(false);
            if (parent) {
                parent->reloadPhotos();
                parent->loadTableViewData(nullptr);
                if (failed)
                    parent->displayErrorWithString(foundation::tr(QStringLiteral("ERROR_MOVING_FILES.")));
            }
        };
        // When presented, the parent refreshes and may show its error only after the chooser's
        // dismissal finishes.
        if (m_galleryType == MoveTarget && presentingViewController())
            dismissViewController(true, afterwards);
        else
            afterwards();
    });
}

// ---- Save into Pictures ---------------------------------------------------------------------------------

void KVRGalleryTableViewController::photoBrowserDownloadButtonPressedLocallyBarButtonItem(QZPhotoBrowser *browser, bool locally,
                                                                                        ui::BarButtonItem *)
{
    // Only ticked media are saved. With nothing ticked the stack is empty, and saveNext finishes
    // at once.
    QStringList stack;
    KVRPicturesSaveOutcome outcome;
    for (const SelectedItem &selected : std::as_const(m_selectedMedia)) {
        const QZPhotoPtr item = imageAtIndex(selected.index);
        if (!item)
            continue;
        // Only saving locally leaves out videos; they count as failures and are reported at the
        // end.
        if (locally && item->isWebM()) {
            // Pictures takes pictures: a video cannot go there, and the user hears so at the end.
            outcome.addFailure(KVRPicturesSaveOutcome::videoReason());
            continue;
        }
        if (const QString path = pathOf(item->photoURL()); !path.isEmpty())
            stack << path;
    }
    // The HUD lives on the browser's view and removes itself from it when hidden.
    auto *hud = new views::ProgressHUD(browser->view());
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setMode(views::ProgressHUD::Mode::Determinate);
    hud->setProgress(0);
    hud->setLabelText(foundation::tr(QStringLiteral("SAVING...")));
    hud->raise();
    hud->show(true);
    saveNext(hud, stack, 0, outcome);
}

void KVRGalleryTableViewController::saveNext(QPointer<views::ProgressHUD> hud, QStringList stack, int index,
                                             KVRPicturesSaveOutcome outcome)
{
    // Ends the chain once every index is used; with 3 files that is on the call with index 3.
    if (index >= stack.size()) {
        completeSaving(hud, outcome);
        return;
    }
    QPointer<KVRGalleryTableViewController> self(this);
    const QString path = stack.at(index);
    // One file after another: the next starts only when the library answered for this one.
    sys::PhotoLibrary::writeImageFileToSavedPhotosAlbum(path, QFileInfo(path).fileName(),
                                                        [self, hud, stack, index, outcome](const QString &written, const QString &error) mutable {
        if (!self)
            return;
        if (!written.isEmpty()) {
            outcome.addSaved();
        } else {
            outcome.addFailure(error);
            foundation::log(QStringLiteral("Saving %1 to Pictures failed: %2").arg(stack.at(index), error));
        }
        if (hud)
            hud->setProgress(float(index + 1) / float(stack.size()));
        self->saveNext(hud, stack, index + 1, outcome);
    }, this);
}

void KVRGalleryTableViewController::completeSaving(QPointer<views::ProgressHUD> hud, const KVRPicturesSaveOutcome &outcome)
{
    // The signal reports the counts before the HUD changes; with failures the HUD goes away at
    // once and the message stays until dismissed.
    Q_EMIT saveFinished(outcome.saved(), outcome.failed());
    if (outcome.hasFailures()) {
        // How many were left out and why, in the photo browser's words, until the reader answers it.
        if (hud)
            hud->hide(true);
        displayErrorWithString(outcome.message());
        return;
    }
    if (!hud)
        return;
    // Full success turns the HUD into a tick with SAVED before it hides.
    hud->setProgress(1);
    hud->setCustomView(new ui::ImageView(ui::imageNamed(QStringLiteral("Tick.png"))));
    hud->setMode(views::ProgressHUD::Mode::CustomView);
    hud->setLabelText(foundation::tr(QStringLiteral("SAVED")));
    hud->hide(true, 1.0);
}

// ---- Picking --------------------------------------------------------------------------------------------

void KVRGalleryTableViewController::photoBrowserPressedDoneButtonAtIndex(QZPhotoBrowser *, quint64 index)
{
    // Sends the file's path and whether it is a video to the delegate when it implements the call;
    // a QObject delegate that is gone reads as null and is skipped.
    if (index >= quint64(m_media.size()))
        return;
    const KVRGalleryStorage::MediaEntry &item = m_media.at(qsizetype(index));
    KVRGalleryTableViewControllerDelegate *d = delegate();
    if (d && d->implementsSelectedPhotoWithPathIsWebM())
        d->selectedPhotoWithPathIsWebM(item.path, item.isWebM);
}
