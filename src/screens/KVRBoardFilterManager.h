#pragma once

#include "platform/ui/table_view_controller.h"

#include <QPointer>
#include <QStringList>

namespace ui {
class Label;
}

class KVRBoardFilterManager;

// Told after a term of a board was added or deleted.
class KVRBoardFilterManagerDelegate
{
public:
    virtual ~KVRBoardFilterManagerDelegate() = default;
    virtual void updateFiltersForFilterManager(KVRBoardFilterManager *manager) = 0;
};

// One board's filter terms: listed, added with the plus button, deleted by swiping (or the row's delete
// button). Every change goes to the settings store at once.
class KVRBoardFilterManager : public ui::TableViewController
{
    Q_OBJECT

public:
    // `initWithBoard:`
    explicit KVRBoardFilterManager(const QString &board, QObject *parent = nullptr);

    QString board() const { return m_board; }
    QStringList filters() const { return m_filters; }
    ui::Label *emptyLabel() const { return m_emptyLabel; }
    KVRBoardFilterManagerDelegate *delegate() const { return m_delegateObject ? m_delegate : nullptr; }
    // Held through its QObject: a delegate that is gone is not told.
    void setDelegate(KVRBoardFilterManagerDelegate *delegate, QObject *delegateObject);

    // Asks for a new term.
    void addFilter();
    // Stores the term for the board. A term that is empty or only white space is refused (false).
    bool addFilterForBoard(const QString &term, const QString &board);
    void loadFilters();
    void tryToNotifyDelegate();

    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath &indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return false; }

protected:
    void viewDidLoad() override;

private:
    QString m_board;
    QStringList m_filters;
    QPointer<ui::Label> m_emptyLabel;
    KVRBoardFilterManagerDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
};
