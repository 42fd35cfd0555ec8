#pragma once

#include "platform/ui/table_view_controller.h"
#include "screens/KVRBoardFilterManager.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

// The reader's boards with the number of filter terms of each; choosing one opens its terms. Presented
// from the settings inside a navigation controller, closed by its done button.
class KVRCombinedFilterManager : public ui::TableViewController, public KVRBoardFilterManagerDelegate
{
    Q_OBJECT

public:
    // `initWithStyle:` — always a grouped table titled "FILTERS".
    explicit KVRCombinedFilterManager(ui::TableViewStyle style = ui::TableViewStyle::Grouped, QObject *parent = nullptr);

    QVariantList boards() const { return m_boards; }
    QVariantMap filters() const { return m_filters; }
    ui::Label *emptyLabel() const { return m_emptyLabel; }

    void dismiss();
    // Escape closes the screen as its button does.
    void loadFilters();
    // "%li_FILTER" for exactly one, "%li_FILTERS" otherwise, filled with the count.
    static QString filterStringWithCount(qint64 count);

    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void updateFiltersForFilterManager(KVRBoardFilterManager *manager) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QVariantList m_boards;
    QVariantMap m_filters;
    QPointer<ui::Label> m_emptyLabel;
};
