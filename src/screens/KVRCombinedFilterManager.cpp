/*
 * Lists the boards saved in user defaults. Each row is titled with its "title" and subtitled with
 * how many filter terms the settings store holds for its "board" code. Choosing a row pushes a
 * board filter manager for that code, with this screen as its delegate. Each change there calls
 * back into loadFilters(), which re-reads every board's terms and reloads the table so the counts
 * stay current.
 */
#include "screens/KVRCombinedFilterManager.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"


namespace {
const QString kBoardCell = QStringLiteral("BoardCell");
const QString kUserBoards = QStringLiteral("4ChanBoards");
} // namespace

// The style argument is ignored; the table is always grouped.
KVRCombinedFilterManager::KVRCombinedFilterManager(ui::TableViewStyle, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(foundation::tr(QStringLiteral("FILTERS")));
}

void KVRCombinedFilterManager::loadView()
{
    ui::TableViewController::loadView();
    // The Done button calls dismiss(), which closes the presented screen with animation.
    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem *) { dismiss(); }, this));
}

void KVRCombinedFilterManager::dismiss()
{
    dismissViewController(true);
}

void KVRCombinedFilterManager::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // A list of maps with "board" and "title" keys, read only here when the view loads.
    m_boards = foundation::UserDefaults::standard().objectForKey(kUserBoards).toList();
    loadFilters();
    tableView()->registerClass<ui::TableViewCell>(kBoardCell);
    m_emptyLabel = KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_BOARDS")), tableView());
    tableView()->setEmptyView(m_emptyLabel);
}

void KVRCombinedFilterManager::loadFilters()
{
    m_filters = KVRSettingsManager::sharedManager()->filters();
    // The table is reloaded only once the view exists; a first load reads the counts anyway.
    if (isViewLoaded())
        tableView()->reloadData();
}

QString KVRCombinedFilterManager::filterStringWithCount(qint64 count)
{
    // Example: a count of 1 picks "%li_FILTER", while 0 or 3 pick "%li_FILTERS". The translated
    // text then has "%li" replaced by the digits, e.g. "3".
    return foundation::tr(count == 1 ? QStringLiteral("%li_FILTER") : QStringLiteral("%li_FILTERS"))
        .replace(QStringLiteral("%li"), QString::number(count));
}

int KVRCombinedFilterManager::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    return int(m_boards.size());
}

ui::TableViewCell *KVRCombinedFilterManager::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                            const ui::IndexPath &indexPath)
{
    auto *cell = tableView->dequeueReusableCell(kBoardCell);
    // When no cell can be reused, one is created in the subtitle style so that the detail label
    // exists.
    if (!cell)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, kBoardCell);
    const QVariantMap board = m_boards.value(indexPath.row).toMap();
    const QString code = board.value(QStringLiteral("board")).toString();
    cell->textLabel()->setText(board.value(QStringLiteral("title")).toString());
    // A board with no terms, or whose value is not a string list, counts as 0.
    cell->detailTextLabel()->setText(filterStringWithCount(m_filters.value(code).toStringList().size()));
    cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    cell->textLabel()->setTextColor(KVRColours::labelTextColor());
    cell->detailTextLabel()->setTextColor(KVRColours::labelTextColor());
    return cell;
}

void KVRCombinedFilterManager::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const QString code = m_boards.value(indexPath.row).toMap().value(QStringLiteral("board")).toString();
    auto *manager = new KVRBoardFilterManager(code);
    // The screen is its own delegate object, so the pushed manager stops telling it once it is
    // destroyed.
    manager->setDelegate(this, this);
    navigationController()->pushViewController(manager, true);
}

void KVRCombinedFilterManager::updateFiltersForFilterManager(KVRBoardFilterManager *)
{
    loadFilters();
}
