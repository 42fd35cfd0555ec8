#pragma once

#include "platform/ui/bar_button_item.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/toolbar.h"

#include <QPointer>

// The catalogue's header: a toolbar with the search field and the sort button. The catalogue builds its
// contents the first time it shows it; they stay with the view across reuse.
class KVRSearchCollectionReusableView : public ui::CollectionReusableView
{
    Q_OBJECT

public:
    // The tag by which the catalogue finds its header in the grid.
    static constexpr int Tag = 4847;

    explicit KVRSearchCollectionReusableView(QWidget *parent = nullptr)
        : ui::CollectionReusableView(parent)
    {
    }

    ui::Toolbar *toolBar() const { return m_toolBar; }
    void setToolBar(ui::Toolbar *toolBar) { m_toolBar = toolBar; }
    ui::SearchBar *searchBar() const { return m_searchBar; }
    void setSearchBar(ui::SearchBar *searchBar) { m_searchBar = searchBar; }
    ui::BarButtonItem *sortButton() const { return m_sortButton; }
    void setSortButton(ui::BarButtonItem *sortButton) { m_sortButton = sortButton; }

    // The toolbar spans the header; the search field takes the width the sort button leaves.
    void layoutSubviews() override;

private:
    QPointer<ui::Toolbar> m_toolBar;
    QPointer<ui::SearchBar> m_searchBar;
    QPointer<ui::BarButtonItem> m_sortButton;
};
