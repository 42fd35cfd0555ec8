/*
 * Runs the downloads tab: a table with two sections, the shared queue's downloads (one row each
 * with a spinner and the file name) and its recent failures, newest first. The screen becomes the
 * queue's delegate when its view loads and gives that up on destruction only if it still holds it.
 * Rows and downloads point at each other: a row keeps its download, and the download keeps its row
 * through setCell. detach and showDownload keep both links in step when rows are reused or take
 * another download. Progress turns the linked row's spinner, while ends and "DownloadsUpdated"
 * posts fold into one queued reload while the view is visible.
 */
#include "media/KVRDownloaderTableViewController.h"

#include "common/KVRSharedMethods.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/tab_bar.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QFileInfo>

namespace {

// Reuse identifiers registered in viewDidLoad: live queue rows use KVRDownloadTableViewCell,
// failure rows use plain subtitle cells.
const QString kDownloadCell = QStringLiteral("DownloadCell");
const QString kFailedDownloadCell = QStringLiteral("FailedDownloadCell");
constexpr qreal kRowHeight = 60;
// The margin around spinner and label; a content view 60 tall leaves them 60 - 2 * 8 = 44 of
// height.
constexpr qreal kInset = 8;

// Every use goes to the one process-wide queue, so this screen sees the same list and failures as
// the rest of the app.
DownloadManager *queue()
{
    return DownloadManager::sharedManager();
}

} // namespace

// ---- Row -----------------------------------------------------------------------------------------------

KVRDownloadTableViewCell::KVRDownloadTableViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    m_downloadIndicator = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray, contentView());
    m_downloadIndicator->setHidesWhenStopped(true);
    m_fileNameLabel = new KVRThemedLabel(contentView());
}

// The indicator sits at the left at its own size, centred in the row's height less the insets; the name
// takes the rest of the row after a gap.
void KVRDownloadTableViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QRectF bounds = contentView()->rect();
    // Clamped at zero so a row shorter than both insets never gets negative geometry.
    const qreal height = std::max<qreal>(0, bounds.height() - 2 * kInset);
    const QSizeF spinner = m_downloadIndicator->sizeThatFits(QSizeF(height, height));
    // Example: height 44 and a spinner fitting 20x20 gives side 20, placed at y = 8 + (44 - 20) /
    // 2 = 20; the label then starts at x = 36 and is width - 44 wide.
    const qreal side = std::min(height, std::max(spinner.width(), spinner.height()));
    m_downloadIndicator->setGeometry(QRectF(kInset, kInset + (height - side) / 2, side, side).toRect());
    const qreal left = 2 * kInset + side;
    m_fileNameLabel->setGeometry(QRectF(left, kInset, std::max<qreal>(0, bounds.width() - left - kInset), height).toRect());
}

// Clears the download's back-link only while it still names this row, so a row that lost its
// download to another row leaves that row's link intact.
void KVRDownloadTableViewCell::detach()
{
    if (m_download && m_download->cell() == this)
        m_download->setCell(nullptr);
    m_download = nullptr;
}

void KVRDownloadTableViewCell::showDownload(Download *download)
{
    // Showing the same download again keeps its link; a different one first releases the old
    // download.
    if (m_download != download)
        detach();
    m_download = download;
    if (!download) {
        m_fileNameLabel->setText(QString());
        m_downloadIndicator->stopAnimating();
        return;
    }
    // A download shown by another row before leaves that row, which must not turn for it any more.
    if (auto *previous = qobject_cast<KVRDownloadTableViewCell *>(download->cell()); previous && previous != this)
        previous->detach();
    download->setCell(this);
    m_fileNameLabel->setText(QFileInfo(download->filename()).fileName());
    // A row made again for a download that is already receiving turns at once; any other row is still.
    if (download->isDownloading() && download->progressContentLength() > 0)
        m_downloadIndicator->startAnimating();
    else
        m_downloadIndicator->stopAnimating();
}

// Stops the spinner and unlinks, so progress for the old download cannot turn a row that now shows
// something else.
void KVRDownloadTableViewCell::prepareForReuse()
{
    ui::TableViewCell::prepareForReuse();
    m_downloadIndicator->stopAnimating();
    m_downloadIndicator->setHidesWhenStopped(true);
    detach();
}

// ---- Screen --------------------------------------------------------------------------------------------

KVRDownloaderTableViewController::KVRDownloaderTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(ui::TabBarSystemItem::Downloads, 0, this);
    setTabBarItem(item);
    setTitle(item->title());
}

KVRDownloaderTableViewController::~KVRDownloaderTableViewController()
{
    // Clears the queue's delegate only if it is still this screen, leaving any delegate set since
    // then in place.
    if (queue()->delegate() == this)
        queue()->setDelegate(nullptr);
}

void KVRDownloaderTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();

    m_emptyLabel =
        KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_ACTIVE_DOWNLOADS")), view());
    table->setEmptyView(m_emptyLabel);
    table->registerClass<KVRDownloadTableViewCell>(kDownloadCell);
    table->registerClass(kFailedDownloadCell, [] {
        auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, kFailedDownloadCell);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    });
    table->setRowHeight(kRowHeight);

    // Set only once the view exists, so progress and end callbacks always find a table to update.
    queue()->setDelegate(this);

    m_cancelAllButton = new ui::BarButtonItem(foundation::tr(QStringLiteral("CANCEL_ALL")), ui::BarButtonItemStyle::Plain,
                                              [this](ui::BarButtonItem *) { cancelAll(); }, this);
    navigationItem()->setRightBarButtonItem(m_cancelAllButton);
    // Gives the separator and button their state before any row is counted.
    updateForContents();

    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::ChangeTheme, [this](const foundation::Notification &n) { completeSimpleThemeChange(n); });
    // Applies the current theme once at once, since the notification comes only on a change.
    completeSimpleThemeChange({});
    // Files queued while the tab is showing appear at once; many changes in a row redraw once.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::DownloadsUpdated, [this](const foundation::Notification &) { scheduleReload(); });
}

// Three downloads ending in one turn give one reload: the first call queues it, the others return
// on the flag. While the tab is hidden nothing is queued; viewDidAppear reloads instead.
void KVRDownloaderTableViewController::scheduleReload()
{
    if (m_reloadScheduled || !isViewVisible())
        return;
    m_reloadScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        // The flag is cleared before reloading, so a change made during the reload queues another.
        m_reloadScheduled = false;
        reloadIfFocused();
    }, Qt::QueuedConnection);
}

void KVRDownloaderTableViewController::viewDidAppear(bool animated)
{
    ui::TableViewController::viewDidAppear(animated);
    // A full reload here picks up every change skipped by scheduleReload while the tab was hidden.
    tableView()->reloadData();
}

void KVRDownloaderTableViewController::completeSimpleThemeChange(const foundation::Notification &)
{
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

void KVRDownloaderTableViewController::setThemeWithColourScheme(int)
{
    if (m_emptyLabel)
        m_emptyLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.5));
}

void KVRDownloaderTableViewController::cancelAll()
{
    // Cancelling first, then clearing failures, leaves both sections empty for the reload that
    // follows at once.
    queue()->cancelAll();
    queue()->clearRecentFailures();
    tableView()->reloadSections({QueueSection, FailedSection}, ui::TableViewRowAnimation::Automatic);
}

int KVRDownloaderTableViewController::numberOfSectionsInTableView(ui::TableView *)
{
    return 2;
}

void KVRDownloaderTableViewController::updateForContents()
{
    // "Empty" means both sections have no rows; either list alone keeps separators and the button
    // on.
    const bool empty = queue()->downloads().isEmpty() && queue()->recentFailures().isEmpty();
    tableView()->setSeparatorStyle(empty ? ui::TableViewSeparatorStyle::None : ui::TableViewSeparatorStyle::SingleLine);
    // "Cancel All" acts only on downloads waiting or running and on failures listed.
    if (m_cancelAllButton)
        m_cancelAllButton->setEnabled(!empty);
}

int KVRDownloaderTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    // Called while counting rows so separators and the button follow every reload; it runs once
    // per section.
    updateForContents();
    if (section == QueueSection)
        return int(queue()->downloads().size());
    return int(queue()->recentFailures().size());
}

QString KVRDownloaderTableViewController::tableViewTitleForHeaderInSection(ui::TableView *, int section)
{
    // The queue section never has a header; the failures section has one only when it has rows.
    if (section == FailedSection && !queue()->recentFailures().isEmpty())
        return foundation::tr(QStringLiteral("FAILED_DOWNLOADS"));
    return {};
}

qreal KVRDownloaderTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kRowHeight;
}

ui::TableViewCell *KVRDownloaderTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                                   const ui::IndexPath &indexPath)
{
    if (indexPath.section == FailedSection) {
        // Newest failure first: the one the user most likely came to see.
        const QList<DownloadFailure> failures = queue()->recentFailures();
        // Rows count from the newest: with 3 failures, row 0 reads index 2 and row 2 reads index
        // 0. value() gives an empty failure if the list shrank since the count.
        const DownloadFailure failure = failures.value(failures.size() - 1 - indexPath.row);
        ui::TableViewCell *cell = tableView->dequeueReusableCell(kFailedDownloadCell, indexPath);
        cell->setBackgroundColor(KVRColours::redCellColour());
        cell->textLabel()->setText(QFileInfo(failure.filename).fileName());
        cell->textLabel()->setTextColor(KVRColours::labelTextColor());
        cell->detailTextLabel()->setText(failure.message);
        cell->detailTextLabel()->setTextColor(KVRColours::labelTextColorWithAlpha(0.75));
        return cell;
    }
    // The cast holds because kDownloadCell was registered with KVRDownloadTableViewCell.
    auto *cell = static_cast<KVRDownloadTableViewCell *>(tableView->dequeueReusableCell(kDownloadCell, indexPath));
    cell->downloadIndicator()->setColor(KVRColours::labelTextColor());
    // value() answers null past the end of the list, which showDownload turns into a blank, still
    // row.
    cell->showDownload(queue()->downloads().value(indexPath.row));
    return cell;
}

void KVRDownloaderTableViewController::downloadManagerDownloadDidReceiveData(DownloadManager *, Download *download)
{
    updateProgressViewForDownload(download);
}

void KVRDownloaderTableViewController::updateProgressViewForDownload(Download *download)
{
    // The row is found through the download's back-link; a row now showing another download is
    // skipped and logged.
    auto *cell = qobject_cast<KVRDownloadTableViewCell *>(download->cell());
    if (!cell || cell->download() != download) {
        foundation::log(QStringLiteral("No cell or cell was dereferenced."));
        return;
    }
    // Checked first so the spinner is started once, not again for every piece that arrives.
    if (!cell->downloadIndicator()->isAnimating())
        cell->downloadIndicator()->startAnimating();
}

// Downloads that end in the same turn (a queue of small files) are shown gone in one reload.
void KVRDownloaderTableViewController::downloadManagerDownloadDidFail(DownloadManager *, Download *)
{
    scheduleReload();
}

void KVRDownloaderTableViewController::downloadManagerDownloadDidFinishLoading(DownloadManager *, Download *)
{
    scheduleReload();
}

void KVRDownloaderTableViewController::reloadIfFocused()
{
    // Checked again because the tab may be hidden between scheduling and this queued call.
    if (isViewLoaded() && isViewVisible())
        tableView()->reloadData();
}
