#pragma once

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace ui {

// A controller whose view is a table and which is the table's data source and delegate. Subclasses
// override the data source and delegate operations they need.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain, QObject *parent = nullptr);

    TableView *tableView();
    TableViewStyle tableStyle() const { return m_style; }

    bool clearsSelectionOnViewWillAppear() const { return m_clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool c) { m_clearsSelection = c; }

    RefreshControl *refreshControl() const;
    void setRefreshControl(RefreshControl *rc);

    void setEditing(bool editing, bool animated) override;

    int tableViewNumberOfRowsInSection(TableView *, int) override { return 0; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *, const IndexPath &) override { return nullptr; }

protected:
    void loadView() override;
    // The first appearance loads the table's data; each appearance clears the selection.
    void viewWillAppear(bool animated) override;

private:
    TableViewStyle m_style;
    bool m_clearsSelection = true;
    bool m_loadedOnce = false;
};

} // namespace ui
