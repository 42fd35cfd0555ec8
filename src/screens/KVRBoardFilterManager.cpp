/*
 * Shows one board's filter terms in an always-editing table whose rows mirror m_filters, a copy of
 * the settings store's list for that board. The plus button opens an alert whose Add action stores
 * the term through addFilterForBoard(). A delete commit removes the term from the store by index.
 * Each change goes to the store first, then the delegate is told, and then the rows are rebuilt
 * from the store's list.
 */
#include "screens/KVRBoardFilterManager.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"


namespace {
const QString kFilterCell = QStringLiteral("FilterCell");
}

KVRBoardFilterManager::KVRBoardFilterManager(const QString &board, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
    , m_board(board)
{
    // Titled with the board code between slashes, e.g. "/a/" for board "a".
    setTitle(QStringLiteral("/%1/").arg(board));
    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Add, [this](ui::BarButtonItem *) { addFilter(); }, this));
}

void KVRBoardFilterManager::setDelegate(KVRBoardFilterManagerDelegate *delegate, QObject *delegateObject)
{
    m_delegate = delegate;
    m_delegateObject = delegateObject;
}

void KVRBoardFilterManager::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->registerClass<ui::TableViewCell>(kFilterCell);
    // Every term shows the kit's delete control: deleting needs no hidden gesture.
    tableView()->setEditing(true);
    loadFilters();
    m_emptyLabel = KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_FILTERS")), tableView());
    tableView()->setEmptyView(m_emptyLabel);
}

void KVRBoardFilterManager::loadFilters()
{
    // A copy: the table reads rows only from it, so it must be reloaded after every change to the
    // store.
    m_filters = KVRSettingsManager::sharedManager()->filtersForBoard(m_board);
}

void KVRBoardFilterManager::addFilter()
{
    auto *alert = ui::AlertController::alertControllerWithTitle(
        foundation::tr(QStringLiteral("ADD_FILTER")), foundation::tr(QStringLiteral("ENTER_FILTER_TERMS")), ui::AlertControllerStyle::Alert);
    alert->addTextField();
    alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    // Both are held weakly. If the screen or the alert is destroyed before Add is tapped, the
    // action does nothing.
    QPointer<KVRBoardFilterManager> self(this);
    QPointer<ui::AlertController> weakAlert(alert);
    alert->addAction(foundation::tr(QStringLiteral("ADD")), ui::AlertActionStyle::Default, [self, weakAlert](ui::AlertAction *) {
        if (!self || !weakAlert || weakAlert->textFields().empty())
            return;
        // The term is stored as typed, spaces included.
        self->addFilterForBoard(weakAlert->textFields().front()->text(), self->m_board);
    });
    presentViewController(alert, true);
}

bool KVRBoardFilterManager::addFilterForBoard(const QString &term, const QString &board)
{
    // A term of only white space would match nearly every thread; it is refused like the empty one.
    if (term.trimmed().isEmpty())
        return false;
    KVRSettingsManager::sharedManager()->addFilterForBoard(term, board);
    tryToNotifyDelegate();
    loadFilters();
    tableView()->reloadData();
    return true;
}

void KVRBoardFilterManager::tryToNotifyDelegate()
{
    // delegate() returns null once the delegate's QObject is destroyed, so a screen that is gone
    // is skipped.
    if (KVRBoardFilterManagerDelegate *d = delegate())
        d->updateFiltersForFilterManager(this);
}

int KVRBoardFilterManager::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    return int(m_filters.size());
}

ui::TableViewCell *KVRBoardFilterManager::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                         const ui::IndexPath &indexPath)
{
    ui::TableViewCell *cell = tableView->dequeueReusableCell(kFilterCell, indexPath);
    // value() yields an empty string for a row past the list instead of failing.
    cell->textLabel()->setText(m_filters.value(indexPath.row));
    cell->textLabel()->setTextColor(KVRColours::labelTextColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

void KVRBoardFilterManager::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *tableView,
                                                                         ui::TableViewCellEditingStyle style,
                                                                         const ui::IndexPath &indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    foundation::log(QStringLiteral("Delete"));
    const int row = indexPath.row;
    const QStringList stored = KVRSettingsManager::sharedManager()->filtersForBoard(m_board);
    // The row must still name the stored term at that place; otherwise the list changed under the
    // reader and the row would delete another term.
    if (row < 0 || row >= m_filters.size() || row >= stored.size() || stored.at(row) != m_filters.at(row)) {
        foundation::log(QStringLiteral("Filter list changed; nothing deleted."));
        loadFilters();
        tableView->reloadData();
        return;
    }
    // The store's term at this index was just checked against the row, so the index removes the
    // term shown.
    KVRSettingsManager::sharedManager()->removeFilterAtIndexForBoard(row, m_board);
    tryToNotifyDelegate();
    // The model drops the row before the table is told, so the count it reports agrees with the
    // table after the deletion.
    m_filters.removeAt(row);
    tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Automatic);
    // Re-reading the store keeps m_filters equal to what is actually stored after the removal.
    loadFilters();
}
