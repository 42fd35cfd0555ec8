/*
 * Shows the shared watcher's list of watched threads as a table, one row per record map (board,
 * number, HTML and plain titles, counts, flags, thumbnail), all read from a screen-owned copy that
 * loadThreadsFromWatcher replaces whole. Watcher notices and the delegate callback refresh that
 * copy and go through scheduleReload, which folds a burst of notices into one later reload; while
 * a deletion runs, its own row batch shows the change instead. Titles rendered from HTML are
 * cached, and long ones are rendered off the main thread under a generation number so stale
 * results are dropped. Row heights add a cached title height to a per-thread header height, which
 * is measured again only when its texts, icons or width change, and are then clamped to 70–200. A
 * selected row opens the thread, and a thumbnail opens a photo list over every watched thread's
 * picture.
 */
#include "screens/KVRThreadWatcherTableViewController.h"

#include "browsing/KVRThreadViewCell.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRSharedMethods.h"
#include "media/KVRThreadPhotoList.h"
#include "common/KVRUitilities.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/view_loading.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/tab_bar.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>

namespace {

// Reuse identifier registered in viewDidLoad and used to dequeue; the dequeued cell is then cast
// statically to KVRThreadViewCell, so both uses must name the same class.
const QString kThreadCell = QStringLiteral("ThreadCell");
// Dynamic property stamped on each cell as "board/number", so flag callbacks that finish late can
// check that the reused cell still shows the record they started for.
const char *const kRecordProperty = "watchedThreadNumber";

// A missing key yields a null QVariant, which is handed to UserDefaults::boolValue as it is.
bool isTrue(const QVariantMap &record, const QString &key)
{
    return foundation::UserDefaults::boolValue(record.value(key));
}

} // namespace

// Only the tab bar item is built here, with localised title and normal/selected images, and the
// controller takes the same title; views are set up in viewDidLoad.
KVRThreadWatcherTableViewController::KVRThreadWatcherTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("WATCHER")),
                                    ui::imageNamed(QStringLiteral("ThreadWatcher")),
                                    ui::imageNamed(QStringLiteral("ThreadWatcher-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}

KVRThreadWatcherTableViewController::~KVRThreadWatcherTableViewController()
{
    // The delegate is cleared only if it still points here, so another screen that became the
    // delegate later keeps it.
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    if (watcher->delegate() == this)
        watcher->setDelegate(nullptr);
}

void KVRThreadWatcherTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();

    // The refresh button does a discreet refresh: the list is copied and redrawn and a check
    // starts, without showing the refresh control.
    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Refresh, [this](ui::BarButtonItem *) { discreetRefresh(); }, this));
    navigationItem()->setLeftBarButtonItem(editButtonItem());
    // Must come before any dequeue in tableViewCellForRowAtIndexPath.
    table->registerClass<KVRThreadViewCell>(kThreadCell);
    // Provisional colour; setThemeWithColourScheme below replaces it once the current theme is
    // read.
    m_themeTextColour = KVRColours::labelTextColor();

    m_emptyLabel = KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_WATCHED_THREADS")),
                                                                   view());
    // The placeholder is two sentences: it wraps within the screen instead of being cut.
    m_emptyLabel->setNumberOfLines(0);
    m_emptyLabel->setLineBreakMode(ui::LineBreakMode::WordWrap);
    table->setEmptyView(m_emptyLabel);
    table->setTableFooterView(new ui::View(QRectF()));

    auto *rc = new ui::RefreshControl;
    // A pull calls refreshTable, which wraps discreetRefresh between beginning and ending the
    // control's refreshing state.
    rc->addAction(ui::ControlEvent::ValueChanged, [this] { refreshTable(); });
    setRefreshControl(rc);

    auto &center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, KVRNotification::ChangeTheme,
                       [this](const foundation::Notification &n) { completeSimpleThemeChange(n); });
    // The theme notice only covers later changes, so the current theme is applied once here.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));

    // Made the delegate before the first check so watchedThreadsUpdated reaches this screen; the
    // destructor undoes it. The progress signal drives the header label shown during long checks.
    KVRThreadWatcher::sharedWatcher()->setDelegate(this);
    connect(KVRThreadWatcher::sharedWatcher(), &KVRThreadWatcher::roundProgressChanged, this,
            &KVRThreadWatcherTableViewController::showRoundProgress);
    center.addObserver(this, KVRNotification::UpdatedWatcher,
                       [this](const foundation::Notification &n) { reloadTableFromNotification(n); });
    // First fill: copy the list, redraw, start a check.
    discreetRefresh();
}

void KVRThreadWatcherTableViewController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // Asked of the watcher on every appearance, not only on the first load.
    KVRThreadWatcher::sharedWatcher()->showUnreadableListNotice();
    // A row selected to open a thread stays selected after the push; the selection is cleared as
    // the list comes back.
    desellectCellAnimated(animated);
}

void KVRThreadWatcherTableViewController::viewDidLayoutSubviews()
{
    ui::TableViewController::viewDidLayoutSubviews();
    // A header wraps by the width: rows are measured again when the window's width changes.
    const qreal width = tableView()->bounds().width();
    if (width == m_laidOutWidth)
        return;
    // m_laidOutWidth starts at -1, so the first layout only records the width. A later change, say
    // from 375 to 667, reloads a non-empty table so calculatedHeightAtIndexPath measures headers
    // against the new width.
    const bool measured = m_laidOutWidth >= 0;
    m_laidOutWidth = width;
    if (measured && !m_threads.isEmpty())
        tableView()->reloadData();
}

void KVRThreadWatcherTableViewController::desellectCellAnimated(bool animated)
{
    if (const auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

// ---- The list ------------------------------------------------------------------------------------------

void KVRThreadWatcherTableViewController::loadThreadsFromWatcher()
{
    // Titles are rebuilt right after the copy so m_titles stays index-aligned with m_threads;
    // cells and heights read both by row.
    m_threads = KVRThreadWatcher::sharedWatcher()->watchedThreads();
    updateTitles();
}

void KVRThreadWatcherTableViewController::updateTitles()
{
    // Titles are rendered from HTML; a record's title does not change with its figures, so each one is
    // rendered once and kept while it may still be on the list. Markup as short as a subject's or a short
    // comment's renders in microseconds, here; a long one (an opening post of any length) is rendered off
    // the main thread, the record's stored plain title standing in for it meanwhile.
    constexpr qsizetype kShortMarkup = 2048;
    // Bound on the cache: with 10 threads it is cleared once it holds more than 84 titles,
    // dropping ones no longer listed; listed ones are rendered again below.
    if (m_renderedTitles.size() > 2 * m_threads.size() + 64)
        m_renderedTitles.clear();
    QStringList titles;
    QStringList longMarkup;
    titles.reserve(m_threads.size());
    for (const QVariant &record : std::as_const(m_threads)) {
        const QVariantMap map = record.toMap();
        const QString html = map.value(QStringLiteral("htmlTitle")).toString();
        auto known = m_renderedTitles.constFind(html);
        // Markup of at most 2048 characters is rendered here and cached; a longer one that is not
        // cached yet falls through to the placeholder.
        if (known == m_renderedTitles.cend() && html.size() <= kShortMarkup)
            known = m_renderedTitles.insert(
                html, KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(html, QVariant(), true));
        if (known != m_renderedTitles.cend()) {
            titles << *known;
            continue;
        }
        // Several records may share one long markup; it is sent for rendering once.
        if (!longMarkup.contains(html))
            longMarkup << html;
        // Placeholder until the background rendering comes back: the stored plain title, limited.
        titles << KVRSharedMethods::limitedTitleText(map.value(QStringLiteral("title")).toString());
    }
    m_titles = titles;
    if (longMarkup.isEmpty())
        return;
    // Each request gets a new generation, and longTitlesRendered drops any result that is not from
    // the latest one, so an older batch that finishes after a newer one cannot overwrite it.
    const quint64 generation = ++m_titleGeneration;
    // The background block reads only the captured markup list and no member; the guarded pointer
    // stops the main-thread step if the controller was destroyed meanwhile.
    QPointer<KVRThreadWatcherTableViewController> self(this);
    foundation::dispatchBackground([self, generation, longMarkup] {
        auto rendered = std::make_shared<QHash<QString, QString>>();
        for (const QString &html : longMarkup)
            rendered->insert(html, KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(html, QVariant(), true));
        foundation::dispatchMainAsync([self, generation, rendered] {
            if (self)
                self->longTitlesRendered(generation, *rendered);
        });
    });
}

void KVRThreadWatcherTableViewController::longTitlesRendered(quint64 generation, const QHash<QString, QString> &titles)
{
    // A newer rendering has been requested since; its results will come in their own call.
    if (generation != m_titleGeneration)
        return;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        m_renderedTitles.insert(it.key(), it.value());
    // updateTitles now finds these titles in the cache. If the list changed meanwhile, long markup
    // still missing is sent off again under a new generation.
    updateTitles();
    // Before the view exists the titles are only kept; the first load reads them.
    if (isViewLoaded())
        scheduleReload();
}

void KVRThreadWatcherTableViewController::reloadTable()
{
    ui::TableView *table = tableView();
    const bool rows = !m_threads.isEmpty();
    // With no rows there is neither bounce nor separators, so the empty label stands alone.
    table->setAlwaysBounceVertical(rows);
    table->setSeparatorStyle(rows ? ui::TableViewSeparatorStyle::SingleLine : ui::TableViewSeparatorStyle::None);
    table->reloadData();
}

void KVRThreadWatcherTableViewController::showRoundProgress()
{
    // A check asks about one thread a second: when it takes long, the list says where it is.
    const std::optional<KVRThreadWatcher::RoundProgress> progress = KVRThreadWatcher::sharedWatcher()->roundProgress();
    // Nothing is shown for the first 2000 ms of a round. When no round runs any more, a header
    // that was shown is taken away.
    if (!progress || progress->elapsedMs < kLongRoundMs) {
        if (!progress && m_roundLabel)
            tableView()->setTableHeaderView(nullptr);
        return;
    }
    if (!m_roundLabel) {
        m_roundLabel = new ui::Label;
        // Created once, 28 high and as wide as the table, following its width through the
        // autoresizing mask.
        m_roundLabel->setFrame(QRectF(0, 0, tableView()->bounds().width(), 28));
        m_roundLabel->setAutoresizingMask(ui::FlexibleWidth);
        m_roundLabel->setTextAlignment(ui::TextAlignment::Center);
        m_roundLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.6));
        m_roundLabel->setAdjustsFontSizeToFitWidth(true);
        tableView()->setTableHeaderView(m_roundLabel);
    }
    // The index is zero-based: board "g", identifier "123", index 4 of 10 fills the localised
    // format with "/g/123", 5 and 10.
    m_roundLabel->setText(foundation::tr(QStringLiteral("WATCHER_CHECKING"))
                              .arg(QStringLiteral("/%1/%2").arg(progress->board, progress->identifier))
                              .arg(progress->index + 1)
                              .arg(progress->count));
}

void KVRThreadWatcherTableViewController::discreetRefresh()
{
    // Order matters: the table is redrawn from a fresh copy first; the check's results arrive
    // afterwards through notices and the delegate.
    loadThreadsFromWatcher();
    reloadTable();
    checkForUpdates();
}

void KVRThreadWatcherTableViewController::refreshTable()
{
    ui::RefreshControl *rc = refreshControl();
    // A pull has already put the control into refreshing; only other callers need to begin it
    // here.
    if (rc && !rc->isRefreshing())
        rc->beginRefreshing();
    discreetRefresh();
    // Ended as soon as discreetRefresh returns.
    if (rc)
        rc->endRefreshing();
}

void KVRThreadWatcherTableViewController::checkForUpdates()
{
    KVRThreadWatcher::sharedWatcher()->checkForUpdates();
}

void KVRThreadWatcherTableViewController::reloadTableFromNotification(const foundation::Notification &)
{
    // The copy is refreshed even during a deletion, so the row count the batch ends with matches
    // the data source.
    loadThreadsFromWatcher();
    // A deletion shows the new list through its own batch of row changes.
    if (m_deleting)
        return;
    if (isViewLoaded() && view()->window() && view()->isVisible())
        foundation::log(QStringLiteral("Visible."));
    else
        foundation::log(QStringLiteral("Not visible."));
    // Before the view exists nothing is drawn; viewDidLoad loads the copy itself.
    if (isViewLoaded())
        scheduleReload();
}

void KVRThreadWatcherTableViewController::scheduleReload()
{
    // A check changes many records in a row and every change is announced (an add twice): the table is
    // reloaded once, after the burst, not once per notice, and in a turn of its own, apart from the
    // answer that brought the change.
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    foundation::inLaterTurn(this, [this] {
        // Cleared before reloading, so notices that arrive during the reload schedule one more.
        m_reloadScheduled = false;
        // A deletion running when the turn comes shows its rows itself; the reload is skipped.
        if (!m_deleting)
            reloadTable();
    });
}

void KVRThreadWatcherTableViewController::watchedThreadsUpdated()
{
    // The watcher calls on the main thread, at the end of a check's last step; the list may have changed
    // since the last notice. The table follows in a turn of its own, as after every notice.
    if (!isViewLoaded() || m_deleting)
        return;
    loadThreadsFromWatcher();
    scheduleReload();
}

// ---- Colours -------------------------------------------------------------------------------------------

void KVRThreadWatcherTableViewController::completeSimpleThemeChange(const foundation::Notification &)
{
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

void KVRThreadWatcherTableViewController::setThemeWithColourScheme(int scheme)
{
    // Cached so cells are painted without asking the colour source per row; a change reloads the
    // rows below.
    m_themeTextColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
    m_nameLabelColour = KVRColours::nameColour();
    m_redCellBackground = KVRColours::redCellColour();
    m_greenCellBackground = KVRColours::greenCellColour();
    // The label exists only after viewDidLoad; the guarded pointer is null before it.
    if (m_emptyLabel)
        m_emptyLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.5));
    // Cells take these colours only when reconfigured, so a loaded table redraws every row.
    if (isViewLoaded())
        tableView()->reloadData();
}

// ---- Rows ----------------------------------------------------------------------------------------------

int KVRThreadWatcherTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    return int(m_threads.size());
}

ui::TableViewCell *KVRThreadWatcherTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                                       const ui::IndexPath &indexPath)
{
    // Dequeued first, so even an out-of-range row gets a cell back.
    auto *cell = static_cast<KVRThreadViewCell *>(tableView->dequeueReusableCell(kThreadCell, indexPath));
    if (indexPath.row < 0 || indexPath.row >= m_threads.size())
        return cell;
    const QVariantMap record = m_threads.at(indexPath.row).toMap();
    // textForm gives the number in the same text form used by the height cache keys and by
    // deletion.
    const QString number = KVRThreadWatcher::textForm(record.value(QStringLiteral("no")));
    const QString board = record.value(QStringLiteral("board")).toString();
    cell->setBoard(board);
    // Stamped before the flag load starts, so its callbacks compare against this record.
    cell->setProperty(kRecordProperty, QString(board + u'/' + number));

    cell->applyFontSize();
    cell->title()->setVerticalAlignment(KVRTitleLabel::Middle);
    cell->title()->setTextColor(m_themeTextColour);
    // value() yields an empty string should the titles be shorter than the list.
    cell->title()->setText(m_titles.value(indexPath.row));

    ui::ImageView *flag = cell->flagImageView();
    const QString countryCode = record.value(QStringLiteral("countryCode")).toString();
    if (!countryCode.isEmpty()) {
        // The callbacks act only while the row still shows this record.
        QPointer<KVRThreadViewCell> weak(cell);
        const QString key = cell->property(kRecordProperty).toString();
        // Compares the cell's key at callback time with the key captured now: a cell reused for
        // another thread ignores the result.
        auto stillShows = [weak, key] { return weak && weak->property(kRecordProperty).toString() == key; };
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            countryCode, QUrl(record.value(QStringLiteral("countryURL")).toString()), flag,
            board == QLatin1String("pol"),
            [weak, stillShows](const QImage &) {
                // A loaded flag moves the title to the with-flag offset; a failure, below, to the
                // without-flag one. Each is set only when it differs.
                if (stillShows() && weak->flagLeft() != KVRThreadViewCell::kFlagLeftWithFlag)
                    weak->setFlagLeft(KVRThreadViewCell::kFlagLeftWithFlag);
            },
            [weak, stillShows] {
                if (stillShows() && weak->flagLeft() != KVRThreadViewCell::kFlagLeftWithoutFlag)
                    weak->setFlagLeft(KVRThreadViewCell::kFlagLeftWithoutFlag);
            });
    } else {
        // A reused cell may still have a flag load running for its previous record; it is
        // cancelled so a late image cannot land on this row.
        image::cancelImageLoad(flag);
        flag->setImage(QImage());
        if (cell->flagLeft() != KVRThreadViewCell::kFlagLeftWithoutFlag)
            cell->setFlagLeft(KVRThreadViewCell::kFlagLeftWithoutFlag);
    }

    cell->nameLabel()->setAttributedText(headerForRecord(record));

    const qint64 replies = record.value(QStringLiteral("replies")).toLongLong();
    const qint64 images = record.value(QStringLiteral("images")).toLongLong();
    // For 12 replies and 3 images this gives "12 replies, 3 images." with the words chosen for the
    // counts by KVRUitilities.
    cell->repliesImagesCount()->setText(QStringLiteral("%1 %2, %3 %4.")
                                            .arg(replies)
                                            .arg(KVRUitilities::repliesStringWithCount(replies))
                                            .arg(images)
                                            .arg(KVRUitilities::imagesStringWithCount(images)));

    KVRButton *thumbnail = cell->thumbnailImageView();
    if (record.contains(QStringLiteral("thumbnailURL"))) {
        image::setImageWithRequest(thumbnail, ui::StateNormal,
                                   image::ImageRequest(QUrl(record.value(QStringLiteral("thumbnailURL")).toString())),
                                   ui::imageNamed(QStringLiteral("LoadingThumbnail.png")));
        // The record rides on the button and is read at the tap, so a reused button always opens
        // its current thread.
        thumbnail->setData(record);
        thumbnail->setUserInteractionEnabled(true);
        // Reused rows keep their button: one action, reading the record the button carries at the click.
        if (!thumbnail->hasActions(ui::ControlEvent::TouchUpInside)) {
            QPointer<KVRThreadWatcherTableViewController> self(this);
            QPointer<KVRButton> button(thumbnail);
            thumbnail->addAction(ui::ControlEvent::TouchUpInside, [self, button] {
                if (self && button)
                    self->imageTapped(button);
            });
        }
    } else {
        // No thumbnail: any pending load for the previous record is cancelled and the button is
        // disabled with its data cleared, so taps do nothing.
        image::cancelImageLoad(thumbnail, ui::StateNormal);
        thumbnail->setImage(ui::imageNamed(QStringLiteral("Thread404.png")), ui::StateNormal);
        thumbnail->setUserInteractionEnabled(false);
        thumbnail->setData(QVariant());
    }

    // A thread that 404'd is red whether or not it was viewed; otherwise viewed rows get the
    // ordinary colour and unviewed ones green.
    if (isTrue(record, QStringLiteral("has404d")))
        cell->setBackgroundColor(m_redCellBackground);
    else if (isTrue(record, QStringLiteral("Viewed")))
        cell->setBackgroundColor(KVRColours::threadCellColour());
    else
        cell->setBackgroundColor(m_greenCellBackground);
    cell->setNeedsLayout();
    return cell;
}

void KVRThreadWatcherTableViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *,
                                                                                     ui::TableViewCell *cell,
                                                                                     const ui::IndexPath &)
{
    // Zero insets on every row as it is about to be shown.
    cell->setSeparatorInset(ui::EdgeInsets{});
}

text::AttributedString KVRThreadWatcherTableViewController::headerForRecord(const QVariantMap &record) const
{
    // The capcode is read as a long long and narrowed to int.
    const int capcode = int(record.value(QStringLiteral("capcodeValue")).toLongLong());
    text::AttributedString header = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        record.value(QStringLiteral("name")).toString(),
        KVRSharedMethods::timeDifferenceBetweenStart(record.value(QStringLiteral("date")).toDateTime(),
                                                     QDateTime::currentDateTimeUtc()),
        KVRThreadWatcher::textForm(record.value(QStringLiteral("no"))), m_nameLabelColour, m_themeTextColour, capcode);
    // The lock and sticky icons are added to the header built above.
    KVRSharedMethods::appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(
        capcode, isTrue(record, QStringLiteral("locked")), isTrue(record, QStringLiteral("sticky")), header);
    return header;
}

qreal KVRThreadWatcherTableViewController::calculatedHeightAtIndexPath(const ui::IndexPath &indexPath) const
{
    // 17 layout points: one layout point is one pixel here, so a one-line title gives the 70-point row.
    const QString title = m_titles.value(indexPath.row);
    // Title heights are cached by plain title text, shared by every row with the same title.
    auto known = m_titleHeights.constFind(title);
    if (known == m_titleHeights.cend()) {
        QFont font = QApplication::font();
        font.setPixelSize(17);
        const QFontMetricsF metrics(font);
        // One line per line of the title: long titles are not wrapped for the height.
        const QRectF r = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft, title);
        // The cache is cleared once it holds more than 4096 titles; entries are measured again as
        // needed.
        if (m_titleHeights.size() > 4096)
            m_titleHeights.clear();
        // If one line measures 21 pixels, the title height is 21 + 49 = 70.
        known = m_titleHeights.insert(title, std::ceil(r.height()) + 49);
    }
    // The header line above the title takes what it needs in the row (a long name or capcode wraps on a
    // narrow window), as the board index's rows do: the title is not laid over it.
    if (indexPath.row < 0 || indexPath.row >= m_threads.size() || !isViewLoaded())
        return *known;
    const QVariantMap record = m_threads.at(indexPath.row).toMap();
    // tableView() is not const; only the bounds and editing state are read.
    ui::TableView *table = const_cast<KVRThreadWatcherTableViewController *>(this)->tableView();
    // Never below zero, even on a table narrower than the label edges.
    qreal titleWidth = std::max<qreal>(0, table->bounds().width() - KVRThreadViewController::kThreadLabelEdges);
    // In editing a row gives up the delete control's room at its left and takes back its accessory's at the
    // right: its header may wrap where it did not, and the row grows for it.
    if (table->isEditing())
        titleWidth = std::max<qreal>(0, titleWidth - (ui::TableViewCell::EditControlWidth - ui::TableViewCell::AccessoryWidth));
    const bool flag = !record.value(QStringLiteral("countryCode")).toString().isEmpty();
    const qreal headerWidth = KVRThreadViewCell::headerWidthForTitleWidth(titleWidth, flag);
    // Everything the header's height follows: its texts (the age among them), its icons and its width.
    const QString number = KVRThreadWatcher::textForm(record.value(QStringLiteral("no")));
    // Fingerprint of everything the header's height depends on; the age text is part of it, so a
    // header is measured again once its relative time reads differently. Unit separators keep
    // adjacent fields from running together.
    const QString measuredFrom =
        QStringList{record.value(QStringLiteral("name")).toString(),
                    KVRSharedMethods::timeDifferenceBetweenStart(record.value(QStringLiteral("date")).toDateTime(),
                                                                 QDateTime::currentDateTimeUtc()),
                    number, QString::number(record.value(QStringLiteral("capcodeValue")).toLongLong()),
                    isTrue(record, QStringLiteral("locked")) ? QStringLiteral("L") : QString(),
                    isTrue(record, QStringLiteral("sticky")) ? QStringLiteral("S") : QString(),
                    QString::number(headerWidth)}
            .join(QChar(0x1f));
    const QString thread = record.value(QStringLiteral("board")).toString() + u'/' + number;
    auto header = m_headerHeights.find(thread);
    // Measured again on a miss or when the fingerprint no longer matches.
    if (header == m_headerHeights.end() || header->measuredFrom != measuredFrom) {
        // Cleared when it grows past twice the list plus 64, dropping threads no longer watched.
        if (m_headerHeights.size() > 2 * m_threads.size() + 64)
            m_headerHeights.clear();
        header = m_headerHeights.insert(
            thread, HeaderHeight{measuredFrom, KVRThreadViewCell::extraHeaderHeight(headerForRecord(record), headerWidth)});
    }
    return *known + header->extra;
}

void KVRThreadWatcherTableViewController::setEditing(bool editing, bool animated)
{
    // Compared before the base call, since afterwards isEditing already reports the new state.
    const bool changed = editing != isEditing();
    ui::TableViewController::setEditing(editing, animated);
    // The rows' content is narrower in editing, wider after it: each row is measured again for it.
    if (changed && isViewLoaded())
        scheduleReload();
}

qreal KVRThreadWatcherTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *,
                                                                            const ui::IndexPath &indexPath)
{
    // A calculated 230 becomes 200 and a 50 becomes 70.
    return std::clamp<qreal>(calculatedHeightAtIndexPath(indexPath), 70, 200);
}

std::optional<qreal> KVRThreadWatcherTableViewController::tableViewEstimatedHeightForRowAtIndexPath(
    ui::TableView *, const ui::IndexPath &indexPath)
{
    // A reload measures only the rows on screen; the others keep the height last measured for their
    // thread (exact unless its header changed meanwhile) and are measured again when they come on screen.
    if (indexPath.row < 0 || indexPath.row >= m_threads.size())
        return 70;
    const QVariantMap record = m_threads.at(indexPath.row).toMap();
    const auto title = m_titleHeights.constFind(m_titles.value(indexPath.row));
    const auto header = m_headerHeights.constFind(record.value(QStringLiteral("board")).toString() + u'/'
                                                  + KVRThreadWatcher::textForm(record.value(QStringLiteral("no"))));
    // A row not yet measured for its title or its header is estimated at 70.
    if (title == m_titleHeights.cend() || header == m_headerHeights.cend())
        return 70;
    return std::clamp<qreal>(*title + header->extra, 70, 200);
}

// ---- Opening and deleting ------------------------------------------------------------------------------

QVariantMap KVRThreadWatcherTableViewController::prepareWithThread(const QVariantMap &record)
{
    // The map the post view controller is built from: board, number in text form, the current
    // theme, the plain title as subtitle and the thumbnail address.
    return QVariantMap{
        {QStringLiteral("board"), record.value(QStringLiteral("board"))},
        {QStringLiteral("number"), KVRThreadWatcher::textForm(record.value(QStringLiteral("no")))},
        {QStringLiteral("colourScheme"), qint32(KVRSettingsManager::sharedManager()->currentTheme())},
        {QStringLiteral("subtitle"), record.value(QStringLiteral("title")).toString()},
        {QStringLiteral("thumbnailURL"), record.value(QStringLiteral("thumbnailURL")).toString()},
    };
}

void KVRThreadWatcherTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *,
                                                                           const ui::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= m_threads.size())
        return;
    const QVariantMap record = m_threads.at(indexPath.row).toMap();
    // A 404'd thread is not opened; the alert's OK deselects the row, if the screen still exists.
    if (isTrue(record, QStringLiteral("has404d"))) {
        auto *alert = ui::AlertController::alertControllerWithTitle(
            foundation::tr(QStringLiteral("Error")), foundation::tr(QStringLiteral("ERROR_404")),
            ui::AlertControllerStyle::Alert);
        QPointer<KVRThreadWatcherTableViewController> self(this);
        alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
            if (self)
                self->desellectCellAnimated(true);
        });
        presentViewController(alert, true);
        return;
    }
    // The watcher is updated first and the copy reloaded, so the row shows as viewed when the list
    // comes back; the record used below is the earlier copy, which still has every field needed.
    if (!isTrue(record, QStringLiteral("Viewed"))) {
        foundation::log(QStringLiteral("SETTING VIEWED."));
        KVRThreadWatcher::sharedWatcher()->setThreadViewedWithDictionary(record);
        loadThreadsFromWatcher();
    }

    const QString board = record.value(QStringLiteral("board")).toString();
    auto *thread = new KVRPostViewController(prepareWithThread(record));
    qint64 maxCommentChars = 0;
    qint64 maxFileSize = 0;
    qint64 maxWebMSize = 0;
    // Each limit starts at 0, and 0 reaches the thread screen if the call leaves it unset.
    KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(board, &maxCommentChars,
                                                                                    &maxFileSize, &maxWebMSize);
    thread->setMaxCommentChars(maxCommentChars);
    thread->setMaxFileSize(maxFileSize);
    thread->setMaxWebMSize(maxWebMSize);
    thread->setSubject(record.value(QStringLiteral("subject")).toString());
    thread->setHasSetTitle(true);
    thread->setThreadLocked(isTrue(record, QStringLiteral("locked")));
    // Without a navigation controller the thread screen is deleted rather than left with no owner.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(thread, ui::areAnimationsEnabled());
    else
        delete thread;
}

void KVRThreadWatcherTableViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    ui::TableView *tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath &indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete || indexPath.row < 0 || indexPath.row >= m_threads.size())
        return;
    const QVariantMap record = m_threads.at(indexPath.row).toMap();
    // Raised before removal, so watcher notices raised during it only refresh the copy and
    // scheduled reloads skip, leaving the row change to this batch.
    m_deleting = true;
    tableView->beginUpdates();
    KVRThreadWatcher::sharedWatcher()->removeThreadFromBoardWithIdentifierTriggerDelegate(
        KVRThreadWatcher::textForm(record.value(QStringLiteral("board"))),
        KVRThreadWatcher::textForm(record.value(QStringLiteral("no"))), false);
    // The copy must already hold one row fewer when the batch ends, or the table's row count would
    // not match the data source after the delete.
    loadThreadsFromWatcher();
    tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Automatic);
    tableView->endUpdates();
    m_deleting = false;
    // Separators and bounce follow the new row count.
    const bool rows = !m_threads.isEmpty();
    tableView->setAlwaysBounceVertical(rows);
    tableView->setSeparatorStyle(rows ? ui::TableViewSeparatorStyle::SingleLine : ui::TableViewSeparatorStyle::None);
}

// ---- The photo browser over the watched threads' pictures -------------------------------------------

void KVRThreadWatcherTableViewController::imageTapped(KVRButton *button)
{
    const QVariantMap tapped = button->data().toMap();
    QList<KVRThreadPhotoList::Picture> pictures;
    qsizetype start = -1;
    for (const QVariant &entry : std::as_const(m_threads)) {
        const QVariantMap record = entry.toMap();
        const QString imageText = record.value(QStringLiteral("imageURL")).toString();
        // Only records whose imageURL is a non-empty string count; others add no picture.
        if (record.value(QStringLiteral("imageURL")).typeId() != QMetaType::QString || imageText.isEmpty())
            continue;
        // start is an index into the pictures, not into the list: with threads A (no image), B and
        // C, tapping C gives 1.
        if (start < 0 && KVRThreadWatcher::textForm(record.value(QStringLiteral("no")))
                                 == KVRThreadWatcher::textForm(tapped.value(QStringLiteral("no")))
            && record.value(QStringLiteral("board")) == tapped.value(QStringLiteral("board")))
            start = pictures.size();
        pictures << KVRThreadPhotoList::Picture{QUrl(imageText),
                                                QUrl(record.value(QStringLiteral("thumbnailURL")).toString()), QString(),
                                                QString()};
    }
    // A thread without a picture of its own opens nothing.
    if (start < 0)
        return;
    // Created once and kept, so images(), thumbnails() and the queue report the last browser
    // opened.
    if (!m_photoList)
        m_photoList = new KVRThreadPhotoList(this);
    m_photoList->openOverPictures(pictures, start);
}

QList<QZPhotoPtr> KVRThreadWatcherTableViewController::images() const
{
    // Before any thumbnail has been tapped these give empty lists.
    return m_photoList ? m_photoList->images() : QList<QZPhotoPtr>();
}

QList<QZPhotoPtr> KVRThreadWatcherTableViewController::thumbnails() const
{
    return m_photoList ? m_photoList->thumbnails() : QList<QZPhotoPtr>();
}

QList<quint64> KVRThreadWatcherTableViewController::photoBrowserQueue() const
{
    return m_photoList ? m_photoList->photoBrowserQueue() : QList<quint64>();
}
