/*
 * Builds its own TableView in loadView and sets itself as that table's data source and delegate,
 * so its other methods reach the table through the cast in tableView(). Editing changes go to both
 * the controller and the table, and each appearance deselects the selected rows unless that is
 * turned off.
 */
#include "platform/ui/table_view_controller.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style, QObject *parent)
    : ViewController(parent)
    , m_style(style)
{
}

void TableViewController::loadView()
{
    auto *table = new TableView(m_style);
    table->setDataSource(this);
    table->setDelegate(this);
    setView(table);
}

TableView *TableViewController::tableView()
{
    // The static_cast relies on loadView having installed a TableView as the view.
    return static_cast<TableView *>(view());
}

RefreshControl *TableViewController::refreshControl() const
{
    // Before the view is loaded this answers null without touching view(); setRefreshControl has
    // no such check.
    return isViewLoaded() ? static_cast<TableView *>(const_cast<TableViewController *>(this)->view())->refreshControl() : nullptr;
}

void TableViewController::setRefreshControl(RefreshControl *rc)
{
    tableView()->setRefreshControl(rc);
}

void TableViewController::setEditing(bool editing, bool animated)
{
    ViewController::setEditing(editing, animated);
    tableView()->setEditing(editing, animated);
}

void TableViewController::viewWillAppear(bool animated)
{
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        tableView()->layoutIfNeeded();
    }
    if (m_clearsSelection)
        for (const IndexPath &ip : tableView()->indexPathsForSelectedRows())
            tableView()->deselectRowAtIndexPath(ip, animated);
}

} // namespace ui
