#include "platform/ui/collection_view_controller.h"

namespace ui {

CollectionViewController::CollectionViewController(CollectionViewLayout *layout, QObject *parent)
    : ViewController(parent)
    , m_layout(layout)
{
    // Until the view exists the controller keeps the layout.
    if (layout && !layout->parent())
        layout->setParent(this);
}

CollectionViewController::~CollectionViewController()
{
    // The view may outlive this object for a moment (deleted later); it must not call a data source that is gone.
    if (isViewLoaded()) {
        // The grid goes with this object: hidden at once, its tiles are put away without one repaint each.
        collectionView()->hide();
        collectionView()->setDelegate(nullptr);
        collectionView()->setDataSource(nullptr);
    }
}

void CollectionViewController::loadView()
{
    auto *cv = new CollectionView(nullptr);
    if (m_layout) {
        m_layout->setParent(nullptr);
        cv->setCollectionViewLayout(m_layout);
    }
    cv->setDataSource(this);
    cv->setDelegate(this);
    setView(cv);
}

CollectionView *CollectionViewController::collectionView()
{
    return static_cast<CollectionView *>(view());
}

CollectionViewLayout *CollectionViewController::collectionViewLayout() const
{
    return m_layout;
}

void CollectionViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (m_clearsSelection)
        for (const IndexPath &ip : collectionView()->indexPathsForSelectedItems())
            collectionView()->deselectItemAtIndexPath(ip, animated);
}

} // namespace ui
