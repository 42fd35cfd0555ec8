#pragma once

#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"

namespace ui {

// A controller whose view is a collection view over the layout it was made with, and which is the
// collection's data source and delegate. Subclasses override the operations they need.
class CollectionViewController : public ViewController, public CollectionViewDataSource, public CollectionViewDelegate {
    Q_OBJECT
public:
    // Takes ownership of the layout.
    explicit CollectionViewController(CollectionViewLayout *layout, QObject *parent = nullptr);
    ~CollectionViewController() override;

    CollectionView *collectionView();
    CollectionViewLayout *collectionViewLayout() const;

    // Whether each appearance deselects the selected items (by default it does).
    bool clearsSelectionOnViewWillAppear() const { return m_clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool c) { m_clearsSelection = c; }

    int collectionViewNumberOfItemsInSection(CollectionView *, int) override { return 0; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *, const IndexPath &) override { return nullptr; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QPointer<CollectionViewLayout> m_layout;
    bool m_clearsSelection = true;
};

} // namespace ui
