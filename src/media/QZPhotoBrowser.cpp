/*
 * Shows a delegate-supplied run of photos as side-by-side zoomable pages, with a translucent
 * toolbar and navigation bar, an optional thumbnail grid, per-photo selection, saving to Pictures,
 * a copy sheet, and drag-down dismissal. The photo count and photo objects are fetched lazily from
 * the delegate and cached in m_photos and m_thumbPhotos, which reloadData resizes and empties.
 * tilePages places recycled QZZoomingScrollView pages over the visible range. Scrolling sets
 * m_currentPageIndex, and didStartViewingPageAtIndex then keeps only the current photo and its
 * neighbours. Pictures load asynchronously and reach the pages through the loading-did-end
 * notification. Bars hide on a single-shot timer and come back on a click, a pointer move or a
 * key.
 */
#include "media/QZPhotoBrowser.h"

#include "common/KVRSharedMethods.h"
#include "common/WMTModalTransition.h"
#include "media/KVRPicturesSaveOutcome.h"
#include "media/KVRWebMViewController.h"
#include "media/QZCaptionView.h"
#include "media/QZZoomingScrollView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/whole_file.h"
#include "platform/image/view_loading.h"
#include "platform/net/http_client.h"
#include "platform/system/photo_library.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/toolbar.h"
#include "platform/views/progress_hud.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>



namespace {

// Frames are rounded outwards to whole points.
QRectF integral(const QRectF &r)
{
    // Left and top round down and right and bottom round up, so the result always covers the
    // input: left 10.4 with width 20.2 (right 30.6) becomes left 10 with width 21.
    const qreal x1 = std::floor(r.left()), y1 = std::floor(r.top());
    const qreal x2 = std::ceil(r.right()), y2 = std::ceil(r.bottom());
    return QRectF(x1, y1, x2 - x1, y2 - y1);
}

// Each call makes a new item with no parent; rebuildToolbar gives any parentless item the browser
// as its parent.
ui::BarButtonItem *flexibleSpace()
{
    return new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace);
}

} // namespace

// Hiding the bars is driven by one single-shot timer, which hideControlsAfterDelay restarts and
// cancelControlHiding stops. Each loading-did-end notification is routed by its object to
// handlePhotoLoadingDidEnd, which matches that object against the photos on visible pages. The
// destructor removes the observer.
QZPhotoBrowser::QZPhotoBrowser(QZPhotoBrowserDelegate *delegate, QObject *parent)
    : KVRInteractiveModalViewController(parent)
{
    // The delegate is stored through setDelegate so that a QObject-based delegate can later be
    // detected as destroyed.
    setDelegate(delegate);
    setHidesBottomBarWhenPushed(true);
    m_controlVisibilityTimer.setSingleShot(true);
    connect(&m_controlVisibilityTimer, &QTimer::timeout, this, &QZPhotoBrowser::hideControls);
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QZPhoto::LoadingDidEndNotification),
        [this](const foundation::Notification &n) { handlePhotoLoadingDidEnd(n.object.value<QObject *>()); });
}

// Tears down in order: the paging view's scroll callbacks are cut, the notification observer is
// removed, the photos' pictures are unloaded, and only then are the loaders' memory caches
// cleared.
QZPhotoBrowser::~QZPhotoBrowser()
{
    // Detached first, so nothing the paging view does while it is destroyed calls back into a
    // browser that is half destroyed.
    if (m_pagingScrollView)
        m_pagingScrollView->setScrollDelegate(nullptr);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The pictures decoded for the browser go: the shared loader's, and those of any loader a photo was made with.
    std::vector<image::ImageLoader *> loaders{image::ImageLoader::shared()};
    // Each distinct loader is listed once, so no loader's memory is cleared twice; the shared
    // loader is always on the list.
    for (const std::vector<QZPhotoPtr> *photos : {&m_photos, &m_thumbPhotos})
        for (const QZPhotoPtr &p : *photos)
            if (p && std::find(loaders.begin(), loaders.end(), p->imageLoader()) == loaders.end())
                loaders.push_back(p->imageLoader());
    // Nothing is preserved here, not even the current page's picture, because the browser is
    // going.
    releaseAllUnderlyingPhotos(false);
    for (image::ImageLoader *loader : loaders)
        loader->clearMemory();
}

// Asks for every picture the pages and bars use, and for the white-tinted forms the bars paint.
// The results are thrown away, so the calls are made only for whatever effect they have inside the
// image functions.
void QZPhotoBrowser::preparePictures()
{
    for (const char *name : {"SaveMedia.png", "PlayButton.png", "Gallery", "Download.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemGrid.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineLeft.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineRight.png",
                             "QZPhotoBrowser.bundle/images/ImageSelectedOff.png",
                             "QZPhotoBrowser.bundle/images/ImageSelectedOn.png",
                             "QZPhotoBrowser.bundle/images/ImageSelectedSmallOff.png",
                             "QZPhotoBrowser.bundle/images/ImageSelectedSmallOn.png",
                             "QZPhotoBrowser.bundle/images/ImageError.png"})
        ui::imageNamed(QString::fromLatin1(name));
    // The bars' pictures as the white bars paint them.
    for (const char *name : {"SaveMedia.png", "Gallery", "Download.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemGrid.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineLeft.png",
                             "QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineRight.png"})
        ui::tintedImage(ui::imageNamed(QString::fromLatin1(name)), Qt::white);
    // The system items' pictures get the same white tint as the named bar pictures above.
    for (ui::BarButtonSystemItem item : {ui::BarButtonSystemItem::Trash, ui::BarButtonSystemItem::Organize,
                                         ui::BarButtonSystemItem::Action})
        ui::tintedImage(ui::BarButtonItem::systemImage(item), Qt::white);
}

// A delegate that is not a QObject cannot be tracked, so it is returned exactly as it was set.
QZPhotoBrowserDelegate *QZPhotoBrowser::delegate() const
{
    // Held weakly: a delegate that is gone is not called.
    if (m_delegate && dynamic_cast<QObject *>(m_delegate) && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

// m_delegateObject is null whenever the delegate is not a QObject; delegate() relies on that to
// tell an untracked delegate from a destroyed one.
void QZPhotoBrowser::setDelegate(QZPhotoBrowserDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
}

namespace {

// Hands the browser the pointer's moves over its view: a move goes only to widgets that track the
// pointer, and the photos' widgets do not, so the moves are read where every event passes.
class PointerWatcher : public QObject
{
public:
    // Installed on the whole application and parented to the browser, so it is destroyed with the
    // browser, and Qt drops the filter of a destroyed object.
    PointerWatcher(QZPhotoBrowser *browser, std::function<void(const QPoint &)> moved)
        : QObject(browser)
        , m_browser(browser)
        , m_moved(std::move(moved))
    {
        QApplication::instance()->installEventFilter(this);
    }

protected:
    // Only watches events and never consumes one: every path returns false, so the move still
    // reaches its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type is tested before anything else, so the view is never touched for other events;
        // an unloaded view has nothing to watch.
        if (event->type() != QEvent::MouseMove || !watched->isWidgetType() || !m_browser->isViewLoaded())
            return false;
        auto *move = static_cast<QMouseEvent *>(event);
        QWidget *root = m_browser->view();
        auto *widget = static_cast<QWidget *>(watched);
        // Only moves with no button held count, because a drag turns pages rather than bringing
        // the bars back. The global position is passed so that moves over different widgets can be
        // compared.
        if (move->buttons() == Qt::NoButton && root->isVisible() && (widget == root || root->isAncestorOf(widget)))
            m_moved(move->globalPosition().toPoint());
        return false;
    }

private:
    QZPhotoBrowser *m_browser;
    std::function<void(const QPoint &)> m_moved;
};

} // namespace

// ---- View set-up and appearance ----

void QZPhotoBrowser::viewDidLoad()
{
    // Starting on the grid implies the grid, and the grid needs a delegate that supplies
    // thumbnails. Without one, both flags end false: startOnGrid true without thumbnails gives
    // enableGrid false and startOnGrid false.
    QZPhotoBrowserDelegate *d = delegate();
    if (startOnGrid)
        enableGrid = true;
    if (enableGrid)
        enableGrid = d && d->implements(QZPhotoBrowserDelegate::ThumbPhotoAtIndex);
    if (!enableGrid)
        startOnGrid = false;

    ui::View *root = view();
    root->setBackgroundColor(Qt::black);
    // The browser filters its own view's keys: Escape and the page-turning keys are handled in
    // eventFilter.
    root->installEventFilter(this);
    // The watcher is owned by the browser through its QObject parent; nothing else keeps a pointer
    // to it.
    new PointerWatcher(this, [this](const QPoint &global) { pointerMoved(global); });

    // The paging view is PagePadding wider than the view on each side (see
    // frameForPagingScrollView), which leaves a gap between neighbouring pages.
    m_pagingScrollView = new ui::PagedScrollView(root);
    m_pagingScrollView->setFrame(frameForPagingScrollView());
    m_pagingScrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_pagingScrollView->setScrollDelegate(this);
    m_pagingScrollView->setBackgroundColor(Qt::black);
    // Set again once reloadData has sized the photo arrays and performLayout runs.
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    m_pagingScrollView->show();

    m_toolbar = new ui::Toolbar(root);
    m_toolbar->setFrame(frameForToolbar());
    m_toolbar->setTintColor(Qt::white);
    m_toolbar->setBarTintColor(QColor());
    m_toolbar->setBarStyle(ui::BarStyle::Black);
    m_toolbar->setTranslucent(true);
    m_toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // The arrows and the share item are made once here and reused by every toolbar rebuild;
    // rebuildToolbar never deletes them.
    if (displayNavArrows) {
        m_previousButton = new ui::BarButtonItem(
            ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineLeft.png")),
            ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { gotoPreviousPage(); }, this);
        m_nextButton = new ui::BarButtonItem(
            ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/UIBarButtonItemArrowOutlineRight.png")),
            ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { gotoNextPage(); }, this);
        m_previousButton->setAccessibilityLabel(foundation::tr(QStringLiteral("PREVIOUS_PHOTO")));
        m_nextButton->setAccessibilityLabel(foundation::tr(QStringLiteral("NEXT_PHOTO")));
    }
    if (displayActionButton)
        m_actionButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Action,
                                               [this](ui::BarButtonItem *sender) { actionButtonPressed(sender); }, this);

    // Asks the delegate for the count, sizes the arrays, then builds the bars and tiles the first
    // pages through performLayout.
    reloadData();

    if (enableSwipeToDismiss) {
        // A drag down that nothing else takes (the pages turn sideways, a zoomed photo pans) closes.
        m_pagingScrollView->setUnclaimedDragHandler(
            [this](ui::ScrollView::DragPhase phase, const QPointF &t, const QPointF &v) { pannedDown(phase, t, v); });
    }
}

// Restyles the status and navigation bars for the dark browser each time the view appears, and
// starts the hide timer.
void QZPhotoBrowser::viewWillAppear(bool animated)
{
    KVRInteractiveModalViewController::viewWillAppear(animated);
    applyColourScheme(Qt::white);
    ui::NavigationController *nav = navigationController();
    const bool isRoot = nav && !nav->viewControllers().empty() && nav->viewControllers().front() == this;
    // The look beneath is saved only when the browser was pushed under another screen (not the
    // root) and is not already active, so a return from a screen the browser presented does not
    // save the browser's own bar.
    if (!m_viewIsActive && nav && !isRoot)
        storePreviousNavBarAppearance();
    setNavBarAppearance();
    hideControlsAfterDelay();
    // Opens straight on the grid, without animation, on the first appearance only; later
    // appearances keep whatever was showing.
    if (!m_viewHasAppearedInitially && startOnGrid)
        showGrid(false);
    m_viewHasAppearedInitially = true;
    if (ui::NavigationBar *bar = navigationBarIfAny())
        bar->setTitleColor(Qt::white);
}

void QZPhotoBrowser::viewDidAppear(bool animated)
{
    KVRInteractiveModalViewController::viewDidAppear(animated);
    m_viewIsActive = true;
}

// Key focus goes to the grid's collection view while the grid is visible, and to the paging view
// otherwise.
QWidget *QZPhotoBrowser::viewForKeys()
{
    if (m_gridController && m_gridController->collectionView() && m_gridController->collectionView()->isVisible())
        return m_gridController->collectionView();
    if (m_pagingScrollView)
        return m_pagingScrollView;
    return KVRInteractiveModalViewController::viewForKeys();
}

// The browser counts as popped when a navigation controller remains but the browser is neither its
// root nor anywhere on its stack. Only then is the previous bar look restored and the delegate
// told.
void QZPhotoBrowser::viewWillDisappear(bool animated)
{
    ui::NavigationController *nav = navigationController();
    if (nav) {
        const auto stack = nav->viewControllers();
        const bool isRoot = !stack.empty() && stack.front() == this;
        const bool onStack = std::find(stack.begin(), stack.end(), this) != stack.end();
        if (!isRoot && !onStack) {
            if (ui::NavigationBar *bar = navigationBarIfAny())
                bar->setTitleColor(KVRColours::labelTextColor());
            m_viewIsActive = false;
            restorePreviousNavBarAppearance();
            applyColourScheme(KVRColours::labelTextColor());
            if (QZPhotoBrowserDelegate *d = delegate(); d && d->implements(QZPhotoBrowserDelegate::DidPopViewController))
                d->photoBrowserDidPopViewController(this);
        }
    }
    // Pending delayed calls are cancelled so none runs after the browser has gone from the screen.
    cancelPreviousPerformRequests();
    // Bars are left shown with no timer restarted, so the navigation bar's alpha, which the hiding
    // animation lowers, is back at 1 for the next screen.
    setControlsHiddenAnimatedPermanent(false, false, true);
    KVRInteractiveModalViewController::viewWillDisappear(animated);
}

void QZPhotoBrowser::viewDidDisappear(bool animated)
{
    KVRInteractiveModalViewController::viewDidDisappear(animated);
    m_viewIsActive = false;
}

// An instance can be placed once: removal from a parent (parent null) marks it, and any later
// placement under a parent logs a critical message.
void QZPhotoBrowser::willMoveToParentViewController(ui::ViewController *parent)
{
    KVRInteractiveModalViewController::willMoveToParentViewController(parent);
    if (parent && m_hasBelongedToViewController)
        qCritical("QZPhotoBrowser Instance Reuse: QZPhotoBrowser instances cannot be reused.");
    if (!parent)
        m_hasBelongedToViewController = true;
}

// Null when the browser is not inside a navigation controller; callers skip their bar work then.
ui::NavigationBar *QZPhotoBrowser::navigationBarIfAny() const
{
    ui::NavigationController *nav = navigationController();
    return nav ? nav->navigationBar() : nullptr;
}

// Forces the bar visible, white-tinted, translucent and black-styled; appearanceDidChange is
// called last so the bar repaints with all of these at once.
void QZPhotoBrowser::setNavBarAppearance()
{
    ui::NavigationController *nav = navigationController();
    if (!nav)
        return;
    nav->setNavigationBarHidden(false);
    ui::NavigationBar *bar = nav->navigationBar();
    bar->setTintColor(Qt::white);
    bar->setBarTintColor(QColor());
    bar->setTranslucent(true);
    bar->setBarStyle(ui::BarStyle::Black);
    bar->appearanceDidChange();
}

// Saves every property that setNavBarAppearance and the hiding animation change, so
// restorePreviousNavBarAppearance can put each one back.
void QZPhotoBrowser::storePreviousNavBarAppearance()
{
    ui::NavigationController *nav = navigationController();
    // Kept from the first appearance only: coming back from a screen the browser presented (the gallery's
    // move chooser) must not take the browser's own dark bar for the look of the screen beneath.
    if (!nav || m_didSavePreviousStateOfNavBar)
        return;
    ui::NavigationBar *bar = nav->navigationBar();
    m_didSavePreviousStateOfNavBar = true;
    m_previousNavBarBarTintColor = bar->barTintColor();
    m_previousNavBarTranslucent = bar->isTranslucent();
    m_previousNavBarTintColor = bar->View::tintColor();
    m_previousNavBarHidden = nav->isNavigationBarHidden();
    m_previousNavBarStyle = int(bar->barStyle());
    m_previousNavBarTitleColor = bar->titleColor();
}

// Does nothing unless a look was saved. It also puts alpha and interaction back, since the hidden
// bars may have left them at 0 and off.
void QZPhotoBrowser::restorePreviousNavBarAppearance()
{
    ui::NavigationController *nav = navigationController();
    if (!m_didSavePreviousStateOfNavBar || !nav)
        return;
    ui::NavigationBar *bar = nav->navigationBar();
    nav->setNavigationBarHidden(m_previousNavBarHidden, true);
    bar->setTintColor(m_previousNavBarTintColor);
    bar->setTranslucent(m_previousNavBarTranslucent);
    bar->setBarTintColor(m_previousNavBarBarTintColor);
    bar->setBarStyle(ui::BarStyle(m_previousNavBarStyle));
    bar->setTitleColor(m_previousNavBarTitleColor);
    bar->appearanceDidChange();
    bar->setAlpha(1);
    bar->setUserInteractionEnabled(true);
    // composeNavigationBar swapped in an arrow-only back button on the screen below; after the pop
    // that screen is the top of the stack, so its original button goes back there, and only once.
    if (m_previousViewControllerBackButton) {
        const auto stack = nav->viewControllers();
        if (!stack.empty())
            stack.back()->navigationItem()->setBackBarButtonItem(m_previousViewControllerBackButton);
        m_previousViewControllerBackButton = nullptr;
    }
}

void QZPhotoBrowser::applyColourScheme(const QColor &colour)
{
    KVRColours::colouriseStatusBarWithColour(colour);
}

void QZPhotoBrowser::dismissCompletionMethods()
{
    applyColourScheme(KVRColours::labelTextColor());
}

// Returns true for a key it handles, so the event goes no further; every other event is passed to
// the base class.
bool QZPhotoBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // Keys that reach the browser's view from a bar button that has focus still turn pages. The type is
    // asked first: the view is not to be touched for the events its own destruction sends.
    // Keys that reach it while a screen is shown over it (the video player) are that screen's: one
    // Escape closes one screen.
    if (event->type() == QEvent::KeyPress && isViewLoaded() && watched == view() && !presentedViewController()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Without a Done button (pushed, as in the gallery) Escape goes on to the window, which goes back.
        if (key->key() == Qt::Key_Escape && m_doneButton) {
            doneButtonPressed(m_doneButton);
            return true;
        }
        // With the grid up, the keys belong to the grid. When the paging view already has focus it
        // receives the keys itself, so they are sent on only when it does not.
        if (!m_gridController && m_pagingScrollView && !m_pagingScrollView->hasFocus()) {
            switch (key->key()) {
            case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
            case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Space:
                QApplication::sendEvent(m_pagingScrollView, event);
                return true;
            default:
                break;
            }
        }
    }
    return KVRInteractiveModalViewController::eventFilter(watched, event);
}


// m_pointer is updated on every move, even while the bars show, so each delta is measured from the
// last known position rather than a stale one.
void QZPhotoBrowser::pointerMoved(const QPoint &global)
{
    // Hidden bars come back once the pointer really moves from where it rested when they went.
    const QPoint moved = global - m_pointer;
    m_pointer = global;
    if (!areControlsHidden() || m_gridController || presentedViewController())
        return;
    // Travel accumulates as Manhattan distance from the moment the bars hid: moves of 3, 4 and 5
    // points add up to 12, and the bars come back at the first move that reaches the drag
    // distance.
    m_pointerTravel += moved.manhattanLength();
    if (m_pointerTravel >= QApplication::startDragDistance())
        setControlsHiddenAnimatedPermanent(false, true, false);
}

// ---- Data ----

quint64 QZPhotoBrowser::numberOfPhotos()
{
    // PhotoCountNotAsked is the sentinel for "not yet asked". The delegate's answer is clamped
    // below the sentinel so a real count can never be mistaken for it; with no delegate the count
    // is 0.
    if (m_photoCount == PhotoCountNotAsked) {
        QZPhotoBrowserDelegate *d = delegate();
        m_photoCount = d ? qint64(qMin<quint64>(d->numberOfPhotosInPhotoBrowser(this), quint64(PhotoCountNotAsked - 1))) : 0;
    }
    if (m_photoCount == PhotoCountNotAsked)
        m_photoCount = 0;
    return quint64(m_photoCount);
}

// m_photos is sized by reloadData, so an index past it returns null. An empty slot asks the
// delegate and caches the answer; a null answer is not cached, so the next call asks again.
QZPhotoPtr QZPhotoBrowser::photoAtIndex(quint64 index)
{
    if (index >= m_photos.size())
        return {};
    if (m_photos[index])
        return m_photos[index];
    if (QZPhotoBrowserDelegate *d = delegate()) {
        if (QZPhotoPtr photo = d->photoBrowserPhotoAtIndex(this, index)) {
            m_photos[index] = photo;
            return photo;
        }
    }
    return {};
}

// Works like photoAtIndex for the thumbnail slots, but asks only a delegate that implements the
// thumbnail call.
QZPhotoPtr QZPhotoBrowser::thumbPhotoAtIndex(quint64 index)
{
    if (index >= m_thumbPhotos.size())
        return {};
    if (m_thumbPhotos[index])
        return m_thumbPhotos[index];
    QZPhotoBrowserDelegate *d = delegate();
    if (d && d->implements(QZPhotoBrowserDelegate::ThumbPhotoAtIndex)) {
        if (QZPhotoPtr photo = d->photoBrowserThumbPhotoAtIndex(this, index)) {
            m_thumbPhotos[index] = photo;
            return photo;
        }
    }
    return {};
}

// Returns a new caption view that the caller must place and own, or null for an out-of-range
// index, a missing photo or an empty caption. Its starting alpha follows the bars, so a caption
// tiled while they are hidden stays hidden.
QZCaptionView *QZPhotoBrowser::captionViewForPhotoAtIndex(quint64 index)
{
    const QZPhotoPtr photo = photoAtIndex(index);
    if (!photo || photo->caption().isEmpty())
        return nullptr;
    auto *caption = new QZCaptionView(photo);
    caption->setAlpha(areControlsHidden() ? 0 : 1);
    return caption;
}

// Returns the decoded picture if there is one. Otherwise it starts loading and returns an empty
// image; the picture arrives later through the loading-did-end notification.
image::DecodedImage QZPhotoBrowser::imageForPhoto(const QZPhotoPtr &photo)
{
    if (!photo)
        return {};
    if (!photo->underlyingImage().isNull())
        return photo->underlyingImage();
    photo->loadUnderlyingImageAndNotify();
    return {};
}

void QZPhotoBrowser::releaseAllUnderlyingPhotos(bool preserveCurrent)
{
    // With preserveCurrent, the current page's photo keeps its picture; an out-of-range current
    // index preserves nothing.
    const QZPhotoPtr current = preserveCurrent && m_currentPageIndex < m_photos.size() ? m_photos[m_currentPageIndex] : nullptr;
    for (const QZPhotoPtr &p : m_photos)
        if (p && p != current)
            p->unloadUnderlyingImage();
    // Thumbnails are always unloaded, whatever preserveCurrent says.
    for (const QZPhotoPtr &p : m_thumbPhotos)
        if (p)
            p->unloadUnderlyingImage();
}

// The current picture is kept so the page on screen stays drawn. The spare pages are deleted,
// while the visible ones stay.
void QZPhotoBrowser::didReceiveMemoryWarning()
{
    releaseAllUnderlyingPhotos(true);
    for (QZZoomingScrollView *page : m_recycledPages)
        page->deleteLater();
    m_recycledPages.clear();
}

// Counts only the main photos held in m_photos, not thumbnails: the sum of each decoded picture's
// byteCost.
qint64 QZPhotoBrowser::heldImageBytes() const
{
    qint64 bytes = 0;
    for (const QZPhotoPtr &p : m_photos)
        if (p)
            bytes += p->underlyingImage().byteCost();
    return bytes;
}

void QZPhotoBrowser::reloadData()
{
    // The cached count is reset so numberOfPhotos asks the delegate again.
    m_photoCount = PhotoCountNotAsked;
    const quint64 count = numberOfPhotos();
    // Pictures are released while m_photos still holds the old objects; after the assign below
    // those objects would no longer be reachable here.
    releaseAllUnderlyingPhotos(true);
    m_photos.assign(count, nullptr);
    m_thumbPhotos.assign(count, nullptr);
    // The current index is clamped into the new range: 7 with 5 photos becomes 4, and any index
    // with no photos becomes 0.
    m_currentPageIndex = count > 0 ? qMin(m_currentPageIndex, count - 1) : 0;
    if (isViewLoaded()) {
        // Every page, caption and selection button goes; the bars and pages are built again.
        for (QZZoomingScrollView *page : m_visiblePages)
            page->deleteLater();
        for (QZZoomingScrollView *page : m_recycledPages)
            page->deleteLater();
        // Pages, captions, play and selection buttons are all direct children of the document
        // view, so this sweep also removes any that the page lists do not reach.
        const auto children = m_pagingScrollView->documentView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *w : children) {
            // Hidden at once because deleteLater only deletes when control returns to the event
            // loop.
            w->hide();
            w->deleteLater();
        }
        m_visiblePages.clear();
        m_recycledPages.clear();
        // performLayout rebuilds the bars and tiles fresh pages; the layout request then lays them
        // out for the new bounds.
        performLayout();
        view()->setNeedsLayout();
    }
}

// ---- Geometry ----

QRectF QZPhotoBrowser::frameForPagingScrollView() const
{
    // With view width 320 and padding p, the frame runs from -p to 320+p, so it is 320+2p wide and
    // the gap between two pages is 2p.
    const QRectF v = const_cast<QZPhotoBrowser *>(this)->view()->bounds();
    return integral(QRectF(v.x() - PagePadding, v.y(), v.width() + 2 * PagePadding, v.height()));
}

QRectF QZPhotoBrowser::frameForPageAtIndex(quint64 index) const
{
    const QRectF b = m_pagingScrollView ? m_pagingScrollView->bounds() : QRectF();
    // Page i starts p into its slot, and each slot is one paging-view width (320+2p for a
    // 320-point view). The page is therefore exactly the view's width: page 2 lies at x =
    // 2·(320+2p)+p with width 320.
    return integral(QRectF(qreal(index) * b.width() + PagePadding, 0, qMax<qreal>(0, b.width() - 2 * PagePadding), b.height()));
}

QSizeF QZPhotoBrowser::contentSizeForPagingScrollView() const
{
    const QRectF b = m_pagingScrollView ? m_pagingScrollView->bounds() : QRectF();
    // One paging-view width per photo slot; with no photos the width is 0.
    return QSizeF(b.width() * qreal(m_photos.size()), b.height());
}

QPointF QZPhotoBrowser::contentOffsetForPageAtIndex(quint64 index) const
{
    // Slot i's origin puts page i at the view's left edge: the paging view starts p left of the
    // view and the page p into the slot, so the two cancel.
    const qreal w = m_pagingScrollView ? m_pagingScrollView->bounds().width() : 0;
    return QPointF(w * qreal(index), 0);
}

QRectF QZPhotoBrowser::frameForToolbar() const
{
    // The desktop has no phone in landscape: the bar is always the full height.
    const QRectF v = const_cast<QZPhotoBrowser *>(this)->view()->bounds();
    // A strip of Toolbar::Height points along the bottom of the view, full width.
    const qreal h = ui::Toolbar::Height;
    return integral(QRectF(0, v.height() - h, v.width(), h));
}

QRectF QZPhotoBrowser::frameForCaptionViewAtIndex(QZCaptionView *caption, quint64 index) const
{
    const QRectF page = frameForPageAtIndex(index);
    // The height comes from the caption itself for the page's width, so a long caption grows
    // upwards.
    const QSizeF size = caption->sizeThatFits(QSizeF(page.width(), 0));
    // The toolbar's height is reserved only when the toolbar exists, has a parent and is not
    // hidden; otherwise the caption sits on the page's bottom edge.
    const qreal toolbar = m_toolbar && m_toolbar->parentWidget() && !m_toolbar->isHidden() ? m_toolbar->frame().height() : 0;
    return integral(QRectF(page.x(), page.height() - size.height() - toolbar, page.width(), size.height()));
}

QRectF QZPhotoBrowser::frameForSelectedButtonAtIndex(ui::Button *button, quint64 index) const
{
    const QRectF page = frameForPageAtIndex(index);
    const QSizeF size = button->frame().size();
    // No status bar here; below the navigation bar while the bars are shown.
    qreal y = 0;
    if (!areControlsHidden()) {
        if (ui::NavigationBar *bar = navigationBarIfAny(); bar && !bar->isHidden())
            y += bar->frame().y() + bar->frame().height();
    }
    // The button's right edge sits 20 points in from the page's right edge and its top 8 points
    // below the navigation bar's bottom (or below the top when the bars are hidden or absent).
    return integral(QRectF(page.x() + page.width() - 20 - size.width(), y + 8, size.width(), size.height()));
}

// ---- Tiling ----

bool QZPhotoBrowser::isDisplayingPageForIndex(quint64 index) const
{
    // True when a visible page carries this index; recycled pages are never checked.
    return pageDisplayedAtIndex(index) != nullptr;
}

QZZoomingScrollView *QZPhotoBrowser::pageDisplayedAtIndex(quint64 index) const
{
    // A linear search, which is fine because tiling keeps only the pages in the visible range.
    for (QZZoomingScrollView *page : m_visiblePages)
        if (page->index() == index)
            return page;
    return nullptr;
}

QZZoomingScrollView *QZPhotoBrowser::pageDisplayingPhoto(const QZPhotoPtr &photo) const
{
    // A null photo never matches, even against a page that has no photo.
    for (QZZoomingScrollView *page : m_visiblePages)
        if (photo && page->photo() == photo)
            return page;
    return nullptr;
}

// Keeps exactly the pages that overlap the visible range, taking recycled pages before making new
// ones, and rebuilds each placed page's caption, play button and selection button.
void QZPhotoBrowser::tilePages()
{
    if (!m_pagingScrollView)
        return;
    const QRectF visible = m_pagingScrollView->visibleContentRect();
    const float w = float(m_pagingScrollView->bounds().width());
    const qint64 count = qint64(numberOfPhotos());
    // Nothing to place before the first layout (no width) or without photos.
    if (w <= 0 || count == 0) {
        for (QZZoomingScrollView *page : m_visiblePages) {
            page->prepareForReuse();
            page->hide();
            m_recycledPages.push_back(page);
        }
        m_visiblePages.clear();
        return;
    }
    // The padding trims the range so a slot whose only part on screen is its gap is not tiled.
    // With slot width w and left at k·w + w/2, first is k and last is k+1 (two pages, mid-swipe);
    // at left = k·w, both are k.
    qint64 first = qint64(std::floor((float(visible.left()) + 2 * float(PagePadding)) / w));
    qint64 last = qint64(std::floor((float(visible.right()) - 2 * float(PagePadding) - 1) / w));
    // Clamped so an overscroll past either end never asks for a slot that does not exist.
    first = qBound<qint64>(0, first, count - 1);
    last = qBound<qint64>(0, last, count - 1);

    // Recycle what left the range.
    for (auto it = m_visiblePages.begin(); it != m_visiblePages.end();) {
        QZZoomingScrollView *page = *it;
        // A page with no index maps to -1, which is always outside the range, so it is recycled.
        const qint64 index = page->index() == QZZoomingScrollView::NoIndex ? -1 : qint64(page->index());
        if (index >= first && index <= last) {
            ++it;
            continue;
        }
        // Captions and selection buttons are deleted rather than recycled, because the placing
        // loop makes new ones for each page it tiles.
        if (QZCaptionView *caption = page->captionView()) {
            caption->hide();
            caption->deleteLater();
        }
        if (ui::Button *button = page->selectedButton()) {
            button->hide();
            button->deleteLater();
        }
        page->prepareForReuse();
        page->hide();
        m_recycledPages.push_back(page);
        it = m_visiblePages.erase(it);
    }
    // At most two spare pages are kept; the rest are deleted.
    while (m_recycledPages.size() > 2) {
        m_recycledPages.back()->deleteLater();
        m_recycledPages.pop_back();
    }

    for (qint64 index = first; index <= last; ++index) {
        if (isDisplayingPageForIndex(quint64(index)))
            continue;
        QZZoomingScrollView *page = nullptr;
        // A recycled page is still a child of the paging view (only hidden), so only a new page
        // has to be added to it.
        if (!m_recycledPages.empty()) {
            page = m_recycledPages.back();
            m_recycledPages.pop_back();
        } else {
            page = new QZZoomingScrollView(this);
            m_pagingScrollView->addScrolledSubview(page);
        }
        m_visiblePages.push_back(page);
        configurePageForIndex(page, quint64(index));
        page->show();
        // Each newly placed page starts with its animation stopped; the current page's animation
        // starts when scrolling settles or after a jump.
        page->photoImageView()->startAnimatedGIF(false);

        if (QZCaptionView *caption = captionViewForPhotoAtIndex(quint64(index))) {
            caption->setFrame(frameForCaptionViewAtIndex(caption, quint64(index)));
            m_pagingScrollView->addScrolledSubview(caption);
            caption->raise();
            page->setCaptionView(caption);
        }

        const QZPhotoPtr photo = page->photo();
        // A video page gets a fresh play button. Any left on the page from its last use is removed
        // first, so a reused page never carries two.
        if (photo && photo->isWebM()) {
            page->removeWebMButtons();
            auto *button = new KVRWebMButton(page);
            button->setTag(QZZoomingScrollView::WebMButtonTag);
            button->setFrame(QRectF(10, 10, 90, 90));
            // Centred on the page itself, wherever the page is now (under the grid, mid-scroll); the
            // page keeps it there on every layout.
            page->centre(button);
            button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                        | ui::FlexibleBottomMargin);
            button->setImage(ui::imageNamed(QStringLiteral("PlayButton.png")), ui::StateNormal);
            button->setWebMURL(photo->webMURL());
            // The button captures itself so playWebMFile can read the URL stored on it.
            button->addAction(ui::ControlEvent::TouchUpInside, [this, button] { playWebMFile(button); });
            button->show();
            button->raise();
        }

        if (displaySelectionButtons) {
            auto *button = new ui::Button(ui::ButtonType::Custom);
            button->setImage(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageSelectedOff.png")), ui::StateNormal);
            button->setImage(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageSelectedOn.png")), ui::StateSelected);
            button->sizeToFit();
            button->addAction(ui::ControlEvent::TouchUpInside, [this, button] { selectedButtonTapped(button); });
            page->setSelectedButton(button);
            // The state is read before the frame is set: it asks the delegate and is false outside
            // selection mode.
            button->setSelected(photoIsSelectedAtIndex(quint64(index)));
            button->setFrame(frameForSelectedButtonAtIndex(button, quint64(index)));
            m_pagingScrollView->addScrolledSubview(button);
            button->raise();
        }
    }
}

// The frame, index and photo are set together because tilePages and the geometry methods look
// pages up by index.
void QZPhotoBrowser::configurePageForIndex(QZZoomingScrollView *page, quint64 index)
{
    page->setFrame(frameForPageAtIndex(index));
    page->setIndex(index);
    page->setPhoto(photoAtIndex(index));
    // A page reused from a video loses its play button.
    if (!page->photo() || !page->photo()->isWebM())
        page->removeWebMButtons();
}

// ---- Paging ----

void QZPhotoBrowser::scrollViewDidScroll(ui::ScrollView *)
{
    // Layout and rotation set offsets themselves, and this handler would otherwise retile and
    // re-read the index in the middle of that; scrolling while inactive is ignored too.
    if (!m_viewIsActive || m_performingLayout || m_rotating)
        return;
    tilePages();
    const float w = float(m_pagingScrollView->bounds().width());
    const qint64 count = qint64(numberOfPhotos());
    if (w <= 0 || count == 0)
        return;
    const QRectF visible = m_pagingScrollView->visibleContentRect();
    // The current page is the slot under the centre of the visible area: with slot width w, a
    // centre at k·w + 0.6·w gives k, and the page changes once the centre crosses into the next
    // slot.
    qint64 index = qint64(std::floor(float(visible.center().x()) / w));
    index = qBound<qint64>(0, index, count - 1);
    const quint64 previous = m_currentPageIndex;
    m_currentPageIndex = quint64(index);
    if (m_currentPageIndex != previous)
        didStartViewingPageAtIndex(m_currentPageIndex);
}

// The current page's animation stops and the bars hide as soon as a drag starts.
void QZPhotoBrowser::scrollViewWillBeginDragging(ui::ScrollView *)
{
    if (QZZoomingScrollView *page = pageDisplayedAtIndex(m_currentPageIndex))
        page->photoImageView()->startAnimatedGIF(false);
    setControlsHiddenAnimatedPermanent(true, true, false);
}

// Once scrolling settles, the page now current plays its animation and the title and arrows catch
// up.
void QZPhotoBrowser::scrollViewDidEndDecelerating(ui::ScrollView *)
{
    if (QZZoomingScrollView *page = pageDisplayedAtIndex(m_currentPageIndex))
        page->photoImageView()->startAnimatedGIF(true);
    updateNavigation();
}

// Runs whenever the current page changes and during each layout pass. With no photos it only shows
// the bars for good.
void QZPhotoBrowser::didStartViewingPageAtIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0) {
        setControlsHiddenAnimatedPermanent(false, true, true);
        return;
    }
    // Only the photo shown and its neighbours keep their objects and pictures.
    for (quint64 i = 0; i < m_photos.size(); ++i) {
        // Written as i+1 >= index so nothing can go below zero: for index 0, slots 0 and 1 are
        // near; for index 5, slots 4 to 6 are.
        const bool near = i + 1 >= index && i <= index + 1;
        if (!near && m_photos[i]) {
            m_photos[i]->unloadUnderlyingImage();
            // The object is dropped as well as its picture, so a later photoAtIndex asks the
            // delegate afresh.
            m_photos[i] = nullptr;
        }
    }
    const QZPhotoPtr current = photoAtIndex(index);
    // Neighbours are loaded only once the current picture is decoded; otherwise
    // handlePhotoLoadingDidEnd starts them when it arrives.
    if (current && !current->underlyingImage().isNull())
        loadAdjacentPhotosIfNecessary(current);
    updateNavigation();
}

void QZPhotoBrowser::loadAdjacentPhotosIfNecessary(const QZPhotoPtr &photo)
{
    QZZoomingScrollView *page = pageDisplayingPhoto(photo);
    // Only the current page's photo triggers preloading, so a neighbour that finishes loading does
    // not go on to load its own neighbours.
    if (!page || page->index() != m_currentPageIndex)
        return;
    const quint64 index = page->index();
    const quint64 count = numberOfPhotos();
    if (index > 0) {
        if (QZPhotoPtr p = photoAtIndex(index - 1); p && p->underlyingImage().isNull())
            p->loadUnderlyingImageAndNotify();
    }
    if (index + 1 < count) {
        if (QZPhotoPtr p = photoAtIndex(index + 1); p && p->underlyingImage().isNull())
            p->loadUnderlyingImageAndNotify();
    }
}

// Only the first visible page showing the loaded photo is updated. A photo that is not on a
// visible page keeps its picture, but nothing is redrawn for it.
void QZPhotoBrowser::handlePhotoLoadingDidEnd(QObject *object)
{
    for (QZZoomingScrollView *page : m_visiblePages) {
        const QZPhotoPtr photo = page->photo();
        // Matched by object identity: the notification's object is compared with the page's photo
        // by address.
        if (!photo || photo.get() != object)
            continue;
        if (!photo->underlyingImage().isNull()) {
            page->displayImage();
            loadAdjacentPhotosIfNecessary(photo);
        } else {
            page->displayImageFailure();
        }
        updateNavigation();
        return;
    }
}

// Clamped into range: index 9 with 3 photos becomes 2, and with no photos it is 0.
void QZPhotoBrowser::setCurrentPhotoIndex(quint64 index)
{
    const quint64 count = numberOfPhotos();
    if (count == 0)
        index = 0;
    else if (index >= count)
        index = count - 1;
    m_currentPageIndex = index;
    if (isViewLoaded()) {
        jumpToPageAtIndex(index, false);
        // While inactive the scroll handler ignores offset changes, so the pages must be tiled
        // here directly.
        if (!m_viewIsActive)
            tilePages();
    }
}

void QZPhotoBrowser::jumpToPageAtIndex(quint64 index, bool animated)
{
    if (index < numberOfPhotos()) {
        const QRectF frame = frameForPageAtIndex(index);
        // frame.x - p equals slot origin i·w, the same offset that contentOffsetForPageAtIndex
        // gives. The current index itself is updated by the scroll handler, not here.
        m_pagingScrollView->setContentOffset(QPointF(frame.x() - PagePadding, 0), animated);
        updateNavigation();
    }
    // This runs even when the index is out of range, so a jump past either end still restarts the
    // current page's animation and the hide timer.
    if (QZZoomingScrollView *page = pageDisplayedAtIndex(m_currentPageIndex))
        page->photoImageView()->startAnimatedGIF(true);
    hideControlsAfterDelay();
}

void QZPhotoBrowser::showNextPhotoAnimated(bool animated)
{
    // On the last page this asks for index count, which jumpToPageAtIndex leaves unmoved.
    jumpToPageAtIndex(m_currentPageIndex + 1, animated);
}

void QZPhotoBrowser::showPreviousPhotoAnimated(bool animated)
{
    // Before the first page there is nothing: only the timer restarts.
    jumpToPageAtIndex(m_currentPageIndex == 0 ? QZZoomingScrollView::NoIndex : m_currentPageIndex - 1, animated);
}

void QZPhotoBrowser::gotoNextPage()
{
    showNextPhotoAnimated(false);
}

void QZPhotoBrowser::gotoPreviousPage()
{
    showPreviousPhotoAnimated(false);
}

// Only play buttons carry a URL; any other button is ignored. The player is presented over the
// browser, which leaves the browser's own keys to the player while it shows (see eventFilter).
void QZPhotoBrowser::playWebMFile(ui::Button *button)
{
    auto *webM = qobject_cast<KVRWebMButton *>(button);
    if (!webM)
        return;
    auto *player = new KVRWebMViewController;
    player->setModalAnimation();
    player->setWebMURL(webM->webMURL());
    presentViewController(player, true);
}

// ---- Layout ----

void QZPhotoBrowser::viewWillLayoutSubviews()
{
    // A grid shown before the view took its final size (pushed while the tab bar still showed) follows
    // it, so it keeps covering the pages and their toolbar; a grid sliding in or out keeps its frame.
    if (m_gridController && m_gridController->isViewLoaded()) {
        ui::View *grid = m_gridController->view();
        if (grid->frame().topLeft() == QPointF(0, 0) && grid->frame().size() != view()->bounds().size())
            grid->setFrame(view()->bounds());
    }
    layoutVisiblePages();
}

// Lays out bars, paging view, pages, captions and selection buttons for the current bounds, then
// puts the current page back in view and retiles.
void QZPhotoBrowser::layoutVisiblePages()
{
    if (!m_pagingScrollView)
        return;
    // Set so the scroll handler ignores the frame and offset changes below.
    m_performingLayout = true;
    if (m_toolbar) {
        const bool hidden = areControlsHidden();
        QRectF frame = frameForToolbar();
        // The toolbar sits 20 points lower while hidden, the same offset the hiding animation
        // uses, so it slides rather than jumps when it comes back.
        if (hidden)
            frame.translate(0, 20);
        m_toolbar->setFrame(frame);
    }
    // The current index is read before any frame changes, and the offset is set back to it
    // afterwards, so a resize keeps the same photo on screen.
    const quint64 index = m_currentPageIndex;
    // showGrid sets the skip flag so the first layout after the grid is added does not snap the
    // paging view back from its slide; the flag lasts one pass.
    if (!m_skipNextPagingScrollViewPositioning)
        m_pagingScrollView->setFrame(frameForPagingScrollView());
    m_skipNextPagingScrollViewPositioning = false;
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());

    for (QZZoomingScrollView *page : m_visiblePages) {
        const quint64 i = page->index();
        page->setFrame(frameForPageAtIndex(i));
        if (QZCaptionView *caption = page->captionView())
            caption->setFrame(frameForCaptionViewAtIndex(caption, i).translated(0, areControlsHidden() ? 20 : 0));
        if (ui::Button *button = page->selectedButton())
            button->setFrame(frameForSelectedButtonAtIndex(button, i));
    }
    const QRectF bounds = view()->bounds();
    // Zoom limits depend on the page size, so they are recomputed only when the view's bounds
    // actually changed.
    if (bounds != m_previousLayoutBounds) {
        for (QZZoomingScrollView *page : m_visiblePages)
            page->setMaxMinZoomScalesForCurrentBounds();
        m_previousLayoutBounds = bounds;
    }
    m_pagingScrollView->setContentOffset(contentOffsetForPageAtIndex(index));
    didStartViewingPageAtIndex(index);
    m_currentPageIndex = index;
    m_performingLayout = false;
    // Tiling runs after the flag is cleared, because tilePages does not check it.
    tilePages();
}

void QZPhotoBrowser::performLayout()
{
    // The page lists are only emptied here, not deleted; reloadData has already queued every page
    // for deletion before it calls this.
    m_performingLayout = true;
    m_visiblePages.clear();
    m_recycledPages.clear();
    // A picker keeps none of the delete, move or save buttons; the flags stay false afterwards.
    if (pickerMode) {
        showDeleteMediaButton = false;
        showMoveButton = false;
        showSaveMediaButton = false;
    }
    composeNavigationBar();
    rebuildToolbar();
    updateNavigation();
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    m_pagingScrollView->setContentOffset(contentOffsetForPageAtIndex(m_currentPageIndex));
    tilePages();
    m_performingLayout = false;
}

void QZPhotoBrowser::composeNavigationBar()
{
    ui::NavigationController *nav = navigationController();
    const bool isRoot = nav && !nav->viewControllers().empty() && nav->viewControllers().front() == this;
    ui::NavigationItem *item = navigationItem();
    // Done appears on the root screen or when asked for. When asked for, it starts disabled
    // (showGrid and hideGrid enable or disable it). A picker puts it on the right and anything
    // else on the left.
    if (isRoot || showDoneButton) {
        if (!m_doneButton)
            m_doneButton = new ui::BarButtonItem(foundation::tr(QStringLiteral("Done")), ui::BarButtonItemStyle::Plain,
                                                 [this](ui::BarButtonItem *sender) { doneButtonPressed(sender); }, this);
        // Escape closes a browser as Done does; a picker's Done picks, which Escape must not.
        if (!pickerMode)
            m_doneButton->setRole(ui::BarButtonItemRole::Done);
        if (showDoneButton)
            m_doneButton->setEnabled(false);
        if (pickerMode)
            item->setRightBarButtonItem(m_doneButton);
        else
            item->setLeftBarButtonItem(m_doneButton);
    } else if (nav && !m_previousViewControllerBackButton) {
        // Pushed: the back button shows its arrow only.
        const auto stack = nav->viewControllers();
        auto it = std::find(stack.begin(), stack.end(), this);
        if (it != stack.end() && it != stack.begin()) {
            ui::ViewController *below = *(it - 1);
            m_previousViewControllerBackButton = below->navigationItem()->backBarButtonItem();
            below->navigationItem()->setBackBarButtonItem(
                new ui::BarButtonItem(QString(), ui::BarButtonItemStyle::Plain, {}, below));
        }
    }
    // Set after Done, so in picker mode the selection button takes the right-hand slot that Done
    // had.
    if (showSelectionButton) {
        if (!m_selectionButton)
            m_selectionButton = new ui::BarButtonItem(QString(), ui::BarButtonItemStyle::Plain,
                                                      [this](ui::BarButtonItem *) { toggleSelection(); }, this);
        setSelectionButtonTitle();
        item->setRightBarButtonItem(m_selectionButton);
    }
}

// Rebuilds the toolbar's items from the current flags. Save, delete, move and grid items are made
// anew each call; the arrows and share item are reused.
void QZPhotoBrowser::rebuildToolbar()
{
    if (!m_toolbar)
        return;
    m_saveButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("SaveMedia.png")), ui::BarButtonItemStyle::Plain,
                                         [this](ui::BarButtonItem *sender) { saveButton(sender); }, this);
    m_saveButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SAVE_MEDIA")));
    m_deleteImageButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Trash, [this](ui::BarButtonItem *) { deleteButton(); },
                                                this);
    m_moveButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Organize, [this](ui::BarButtonItem *) { moveButton(); },
                                         this);
    m_gridButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/UIBarButtonItemGrid.png")),
                                         ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { showGridAnimated(); },
                                         this);
    m_gridButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SHOW_GRID")));
    std::vector<ui::BarButtonItem *> items;
    items.push_back(m_gridButton);
    // The arrows appear only when there is more than one photo. The order is then grid, previous,
    // save, delete, next, share, move; without arrows it is grid, save, delete, move, share, each
    // separated by flexible space.
    const bool arrows = m_previousButton && m_nextButton && numberOfPhotos() > 1;
    if (arrows) {
        items.push_back(flexibleSpace());
        items.push_back(m_previousButton);
        if (showSaveMediaButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_saveButton);
        }
        if (showDeleteMediaButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_deleteImageButton);
        }
        items.push_back(flexibleSpace());
        items.push_back(m_nextButton);
        if (displayActionButton && m_actionButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_actionButton);
        }
        if (showMoveButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_moveButton);
        }
    } else {
        if (showSaveMediaButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_saveButton);
        }
        if (showDeleteMediaButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_deleteImageButton);
        }
        if (showMoveButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_moveButton);
        }
        if (displayActionButton && m_actionButton) {
            items.push_back(flexibleSpace());
            items.push_back(m_actionButton);
        }
    }
    // In picker mode, when next is the last item, flexible space and a 30-point fixed space are
    // added after it.
    if (pickerMode && items.back() == m_nextButton) {
        items.push_back(flexibleSpace());
        auto *fixed = new ui::BarButtonItem(ui::BarButtonSystemItem::FixedSpace);
        fixed->setWidth(30);
        items.push_back(fixed);
    }
    // Spaces and the new items are adopted by the browser so they are deleted with it.
    for (ui::BarButtonItem *item : items) {
        item->setTintColor(Qt::white);
        if (!item->parent())
            item->setParent(this);
    }
    // The items of the previous composition go once the toolbar shows the new ones (the arrows and the
    // share item are made once and kept).
    const std::vector<ui::BarButtonItem *> previous = m_toolbar->items();
    m_toolbar->setItems(items);
    for (ui::BarButtonItem *old : previous)
        if (std::find(items.begin(), items.end(), old) == items.end() && old != m_previousButton && old != m_nextButton
            && old != m_actionButton)
            old->deleteLater();
    const bool hasButton = std::any_of(items.begin(), items.end(), [](ui::BarButtonItem *i) { return !i->isSpace(); });
    m_toolbar->setHidden(!hasButton);
    m_toolbar->raise();
    // A grid on show stays over the pages and their toolbar (a reload while it shows rebuilds them).
    if (m_gridController && m_gridController->isViewLoaded())
        m_gridController->view()->raise();
    if (m_progressHUD)
        m_progressHUD->raise();
}

// ---- Bars ----

bool QZPhotoBrowser::areControlsHidden() const
{
    // The toolbar's alpha is the only record of whether the bars are hidden; without a toolbar the
    // bars count as shown.
    return m_toolbar && m_toolbar->alpha() == 0;
}

// Hides or shows the navigation bar, toolbar and captions together. A permanent change leaves the
// hide timer stopped; any other change restarts it.
void QZPhotoBrowser::setControlsHiddenAnimatedPermanent(bool hidden, bool animated, bool permanent)
{
    // With no photos, the grid up or alwaysShowControls set, the bars are always shown.
    if (numberOfPhotos() == 0 || m_gridController || alwaysShowControls)
        hidden = false;
    cancelControlHiding();
    const double duration = animated ? 0.35 : 0;
    const bool wasHidden = areControlsHidden();
    // Pointer travel starts from zero at the moment the bars go, so only movement after that
    // brings them back.
    if (hidden && !wasHidden)
        m_pointerTravel = 0;
    // Bars coming back with animation are first placed 20 points low, so the animation slides them
    // up as they fade in.
    if (!hidden && wasHidden && animated) {
        if (m_toolbar)
            m_toolbar->setFrame(frameForToolbar().translated(0, 20));
        for (QZZoomingScrollView *page : m_visiblePages)
            if (QZCaptionView *caption = page->captionView())
                caption->setFrame(frameForCaptionViewAtIndex(caption, page->index()).translated(0, 20));
    }
    ui::NavigationBar *bar = navigationBarIfAny();
    const qreal alpha = hidden ? 0 : 1;
    ui::animate(duration, [this, bar, hidden, alpha] {
        if (bar)
            bar->setAlpha(alpha);
        if (m_toolbar) {
            m_toolbar->setFrame(frameForToolbar().translated(0, hidden ? 20 : 0));
            m_toolbar->setAlpha(alpha);
        }
        for (QZZoomingScrollView *page : m_visiblePages) {
            if (QZCaptionView *caption = page->captionView()) {
                caption->setFrame(frameForCaptionViewAtIndex(caption, page->index()).translated(0, hidden ? 20 : 0));
                caption->setAlpha(alpha);
            }
        }
    });
    // Bars that cannot be seen take no clicks: a click there reaches the photo.
    if (bar)
        bar->setUserInteractionEnabled(!hidden);
    if (m_toolbar)
        m_toolbar->setUserInteractionEnabled(!hidden);
    // Selection buttons keep their x and jump to the new y without animation, below the navigation
    // bar or at the top.
    for (QZZoomingScrollView *page : m_visiblePages) {
        if (ui::Button *button = page->selectedButton()) {
            const QRectF f = frameForSelectedButtonAtIndex(button, page->index());
            button->setFrame(QRectF(button->frame().x(), f.y(), f.width(), f.height()));
        }
    }
    if (!permanent)
        hideControlsAfterDelay();
}

// Already-hidden bars need no timer. delayToHideElements is in seconds: 5 gives 5000 ms.
void QZPhotoBrowser::hideControlsAfterDelay()
{
    if (areControlsHidden())
        return;
    cancelControlHiding();
    m_controlVisibilityTimer.start(int(delayToHideElements * 1000));
}

void QZPhotoBrowser::cancelControlHiding()
{
    m_controlVisibilityTimer.stop();
}

void QZPhotoBrowser::hideControls()
{
    setControlsHiddenAnimatedPermanent(true, true, false);
}

void QZPhotoBrowser::toggleControls()
{
    setControlsHiddenAnimatedPermanent(!areControlsHidden(), true, false);
}

// Sets the title and enables the arrows and share item for the current page and count.
void QZPhotoBrowser::updateNavigation()
{
    const quint64 count = numberOfPhotos();
    if (m_gridController) {
        // With the grid up the title is either the selection prompt or the count, such as "1
        // photo" or "12 photos". On pages with more than one photo it reads like "3 of 10" for
        // index 2, and a single photo has no title.
        if (displaySelectionButtons)
            setTitle(foundation::tr(QStringLiteral("Select Photos")));
        else
            setTitle(QStringLiteral("%1 %2").arg(count).arg(foundation::tr(count == 1 ? QStringLiteral("photo") : QStringLiteral("photos"))));
    } else if (count > 1) {
        setTitle(QStringLiteral("%1 %2 %3").arg(m_currentPageIndex + 1).arg(foundation::tr(QStringLiteral("of"))).arg(count));
    } else {
        setTitle(QString());
    }
    if (m_previousButton)
        m_previousButton->setEnabled(m_currentPageIndex > 0);
    if (m_nextButton)
        m_nextButton->setEnabled(count > 0 && m_currentPageIndex < count - 1);
    if (m_actionButton) {
        // Read straight from m_photos, so updating the buttons never asks the delegate for a
        // photo; the share item works only when the picture is already decoded.
        const QZPhotoPtr photo = m_currentPageIndex < m_photos.size() ? m_photos[m_currentPageIndex] : nullptr;
        m_actionButton->setEnabled(photo && !photo->underlyingImage().isNull());
    }
}

// Each timer deletes itself once it fires. It is listed as a guarded pointer, so
// cancelPreviousPerformRequests skips timers already gone; the list grows until it is cleared
// there.
void QZPhotoBrowser::performAfterDelay(double seconds, std::function<void()> fn)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    m_delayedCalls.push_back(timer);
    timer->start(int(seconds * 1000));
}

void QZPhotoBrowser::cancelPreviousPerformRequests()
{
    for (const QPointer<QTimer> &timer : m_delayedCalls) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    m_delayedCalls.clear();
}

// ---- Dismissal ----

void QZPhotoBrowser::pannedDown(ui::ScrollView::DragPhase phase, const QPointF &translation, const QPointF &velocity)
{
    if (m_gridController)
        return;
    const qreal height = view()->bounds().height();
    // Progress is the downward drag as a share of the view's height: a 200-point drag in an
    // 800-point view gives 0.25. An upward drag gives 0, and the share is capped at 1.
    const double progress = translation.y() >= 0 && height > 0 ? qMin(1.0, translation.y() / height) : 0.0;
    // With the slide-up transition the drag moves the whole screen; without it, a drag down is a swipe
    // that presses Done.
    const bool attached = wmt_modalTransition(workingController()) != nullptr;
    switch (phase) {
    case ui::ScrollView::DragPhase::Began:
        // A drag that starts upwards is refused for its whole length: Changed and Ended ignore it.
        m_dismissDragRefused = velocity.y() < 0 || translation.y() < 0;
        m_dismissing = !m_dismissDragRefused;
        if (m_dismissing && attached) {
            imvc_beginTransition();
            dismissBeginMethods();
        }
        break;
    case ui::ScrollView::DragPhase::Changed:
        if (!m_dismissing)
            return;
        if (attached)
            imvc_updateTransitionWithPercentage(progress);
        else
            m_pagingScrollView->setFrame(frameForPagingScrollView().translated(0, qMax<qreal>(0, translation.y())));
        break;
    case ui::ScrollView::DragPhase::Ended: {
        // The flag is cleared however the drag ends, so the next drag starts fresh.
        if (!std::exchange(m_dismissing, false))
            return;
        // Closes only when the finger is not moving up at release and the drag has gone at least
        // DismissThreshold of the height.
        const bool close = velocity.y() >= 0 && progress >= double(DismissThreshold);
        if (attached) {
            if (close) {
                imvc_finishTransition();
                dismissCompletionMethods();
            } else {
                imvc_cancelTransition();
                dismissCancelMethods();
            }
            return;
        }
        // Without a transition the pages return to their place first, and then Done is pressed
        // with the paging view as sender, which doneButtonPressed treats as a swipe.
        m_pagingScrollView->setFrame(frameForPagingScrollView());
        if (close)
            doneButtonPressed(m_pagingScrollView);
        break;
    }
    }
}

// Also reached by Escape and by the drag-down swipe.
void QZPhotoBrowser::doneButtonPressed(QObject *sender)
{
    // A swipe (drag down) on the grid does nothing; a browser without Done ignores both.
    if (!m_doneButton || (sender == m_pagingScrollView && m_gridController))
        return;
    QZPhotoBrowserDelegate *d = delegate();
    // With showDoneButton the delegate hears the current index and the browser is dismissed; the
    // grid and finish steps below still run afterwards.
    if (showDoneButton) {
        if (d && d->implements(QZPhotoBrowserDelegate::PressedDoneButtonAtIndex))
            d->photoBrowserPressedDoneButtonAtIndex(this, m_currentPageIndex);
        dismissViewController(true);
    }
    // With the grid enabled, Done moves between the views instead of closing: a browser that
    // started on the grid returns to it from the pages, and one that started on the pages leaves
    // the grid back to them.
    if (enableGrid) {
        if (startOnGrid && !m_gridController) {
            showGrid(true);
            return;
        }
        if (!startOnGrid && m_gridController) {
            hideGrid();
            return;
        }
    }
    // A delegate that handles the end of the modal presentation does so itself; otherwise the
    // browser dismisses itself.
    if (d && d->implements(QZPhotoBrowserDelegate::DidFinishModalPresentation))
        d->photoBrowserDidFinishModalPresentation(this);
    else
        dismissViewController(true);
    applyColourScheme(KVRColours::labelTextColor());
}

// ---- Share, save, progress ----

void QZPhotoBrowser::actionButtonPressed(QObject *)
{
    // Needs a decoded picture on the current page; otherwise it does nothing.
    if (numberOfPhotos() == 0)
        return;
    const QZPhotoPtr photo = photoAtIndex(m_currentPageIndex);
    if (!photo || photo->underlyingImage().isNull())
        return;
    // The desktop's share sheet: what can be handed on from here is the picture and its caption.
    auto *sheet = new ui::AlertController(QString(), QString(), ui::AlertControllerStyle::ActionSheet);
    // The sheet's actions may run after the browser is gone, so they reach it through a guarded
    // pointer.
    QPointer<QZPhotoBrowser> self(this);
    auto finished = [self] {
        if (!self)
            return;
        self->m_activityViewController = nullptr;
        self->hideControlsAfterDelay();
        self->hideProgressHUD(true);
    };
    // The picture is captured by value, so the copy action works even if the photo is unloaded
    // before it is chosen.
    const image::DecodedImage picture = photo->underlyingImage();
    sheet->addAction(foundation::tr(QStringLiteral("COPY_IMAGE")), ui::AlertActionStyle::Default, [picture, finished](ui::AlertAction *) {
        QApplication::clipboard()->setImage(picture.image());
        finished();
    });
    if (!photo->caption().isEmpty()) {
        const QString caption = photo->caption();
        sheet->addAction(foundation::tr(QStringLiteral("COPY_CAPTION")), ui::AlertActionStyle::Default, [caption, finished](ui::AlertAction *) {
            QApplication::clipboard()->setText(caption);
            finished();
        });
    }
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel, [finished](ui::AlertAction *) { finished(); });
    m_activityViewController = sheet;
    presentViewController(sheet, true);
    // The bars stay shown, with no timer, while the sheet is open; finished restarts the timer.
    setControlsHiddenAnimatedPermanent(false, true, true);
}

void QZPhotoBrowser::saveButton(ui::BarButtonItem *sender)
{
    // The bars stay while the save sheet is open.
    cancelControlHiding();
    showSaveActionSheet(sender);
}

void QZPhotoBrowser::showSaveActionSheet(ui::BarButtonItem *sender)
{
    auto *sheet = new ui::AlertController(QString(), foundation::tr(QStringLiteral("SAVE_MEDIA")), ui::AlertControllerStyle::ActionSheet);
    // Guarded because a toolbar rebuild deletes the old save item, and the action may run after
    // that.
    QPointer<ui::BarButtonItem> item(sender);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    sheet->addAction(foundation::tr(QStringLiteral("CAMERA_ROLL")), ui::AlertActionStyle::Default,
                     [this, item](ui::AlertAction *) { cameraRollSaveAction(item); });
    if (showDownloadButton)
        sheet->addAction(foundation::tr(QStringLiteral("GALLERY")), ui::AlertActionStyle::Default,
                         [this, item](ui::AlertAction *) { downloadPhotosCacheToTempBarButtonItem(false, item); });
    sheet->setBarButtonItem(sender);
    // With the grid up the sheet comes from the grid, since the grid covers the browser's own
    // view.
    ui::ViewController *presenter = m_gridController ? static_cast<ui::ViewController *>(m_gridController) : this;
    presenter->presentViewController(sheet, true);
}

// qint64's maximum stands for "unknown" when the delegate does not count selections;
// cameraRollSaveAction tests for that value.
quint64 QZPhotoBrowser::numberOfSelectedPhotos()
{
    QZPhotoBrowserDelegate *d = delegate();
    if (d && d->implements(QZPhotoBrowserDelegate::NumberOfSelectedPhotos))
        return d->numberOfSelectedPhotosInPhotoBrowser(this);
    return quint64(std::numeric_limits<qint64>::max());
}

// Saves the ticked photo, the ticked photos, or the photo on screen, depending on the selection
// count.
void QZPhotoBrowser::cameraRollSaveAction(ui::BarButtonItem *sender)
{
    const quint64 unknown = quint64(std::numeric_limits<qint64>::max());
    const quint64 n = numberOfSelectedPhotos();
    QZPhotoBrowserDelegate *d = delegate();
    std::vector<quint64> selected;
    // Ticked indices are collected only for a known, non-zero count. With a count of 3 and slots
    // 1, 4 and 6 ticked, selected is {1, 4, 6}.
    if (d && d->implements(QZPhotoBrowserDelegate::IsPhotoSelectedAtIndex) && n != unknown && n > 0) {
        const quint64 count = numberOfPhotos();
        for (quint64 i = 0; i < count; ++i)
            if (d->photoBrowserIsPhotoSelectedAtIndex(this, i))
                selected.push_back(i);
    }
    if (n == 1) {
        // The photo that is ticked, whichever page is shown.
        const quint64 index = selected.size() == 1 ? selected.front() : m_currentPageIndex;
        // A cached object is used where there is one; otherwise the delegate's answer is used
        // without being stored in m_photos.
        const QZPhotoPtr photo = index < m_photos.size() && m_photos[index] ? m_photos[index]
                                 : (d ? d->photoBrowserPhotoAtIndex(this, index) : nullptr);
        savePhotosToPictures({photo});
        return;
    }
    if (n >= 2 && n != unknown) {
        // A delegate that takes the local download handles two or more photos itself.
        if (d && d->implements(QZPhotoBrowserDelegate::DownloadButtonPressedLocally)) {
            downloadPhotosCacheToTempBarButtonItem(true, sender);
            return;
        }
        // Nobody else saves them: the browser does, each as it was downloaded.
        std::vector<QZPhotoPtr> photos;
        for (quint64 i : selected)
            photos.push_back(m_photos.size() > i && m_photos[i] ? m_photos[i] : d->photoBrowserPhotoAtIndex(this, i));
        savePhotosToPictures(photos);
        return;
    }
    // Nothing ticked, or the selection is unknown: the photo on screen.
    saveCurrentImageProperly();
}

void QZPhotoBrowser::saveCurrentImageProperly()
{
    savePhotosToPictures({photoAtIndex(m_currentPageIndex)});
}

// Saves each photo's file to Pictures, fetching any that are not cached yet, and reports once when
// every save has finished.
void QZPhotoBrowser::savePhotosToPictures(const std::vector<QZPhotoPtr> &photos)
{
    showProgressHUDWithMessage(QStringLiteral("%1\u2026").arg(foundation::tr(QStringLiteral("Saving"))));
    // Shared by every callback: pending counts the saves still running, and only the last to
    // finish reports.
    struct Batch {
        int pending = 0;
        QStringList paths;
        KVRPicturesSaveOutcome outcome;
    };
    auto batch = std::make_shared<Batch>();
    QPointer<QZPhotoBrowser> self(this);
    auto finishOne = [self, batch](const QString &path, const QString &error) {
        if (!path.isEmpty()) {
            batch->paths << path;
            batch->outcome.addSaved();
        } else {
            batch->outcome.addFailure(error);
            foundation::log(QStringLiteral("Saving to Pictures failed: %1").arg(error));
        }
        // Each finished save counts down, whether it succeeded or failed. The report comes from
        // the last one, and only if the browser still exists.
        if (--batch->pending > 0 || !self)
            return;
        if (batch->outcome.hasFailures())
            self->showFailedSave(batch->outcome);
        else
            self->showOutcome(true, batch->outcome.text());
        Q_EMIT self->savedToPictures(batch->paths, batch->outcome.hasFailures());
    };
    std::vector<QZPhotoPtr> saveable;
    for (const QZPhotoPtr &photo : photos)
        if (photo)
            saveable.push_back(photo);
    // With nothing to save, one failure is recorded, so the reader still gets a report rather than
    // a spinning HUD.
    if (saveable.empty()) {
        batch->pending = 1;
        finishOne(QString(), QStringLiteral("no photo"));
        return;
    }
    // Set before any save starts, because a video finishes synchronously inside the loop and would
    // otherwise bring the count to zero early.
    batch->pending = int(saveable.size());
    for (const QZPhotoPtr &photo : saveable) {
        if (photo->isWebM()) {
            // A video's page shows its thumbnail: that is not what is being saved.
            finishOne(QString(), KVRPicturesSaveOutcome::videoReason());
            continue;
        }
        const QUrl url = photo->photoURL();
        // The caption names the saved picture; without one, the last part of the URL's path does.
        QString name = photo->caption().isEmpty() ? QFileInfo(url.path()).fileName() : photo->caption();
        image::ImageLoader *loader = photo->imageLoader();
        // The photo's own cached path is preferred, then the loader's disk cache path for the URL.
        const QString path = photo->cachedImagePath().isEmpty() ? loader->diskCachePath(url) : photo->cachedImagePath();
        // A file already on disk is copied exactly as it was downloaded.
        if (QFileInfo::exists(path)) {
            sys::PhotoLibrary::writeImageFileToSavedPhotosAlbum(path, name, finishOne, this);
            continue;
        }
        // Not downloaded yet: fetch it into the cache first, then copy the file as it came.
        loader->load(image::ImageRequest(url),
                     [self, loader, url, name, finishOne](const image::DecodedImage &, image::ImageSource) {
                         const QString cached = loader->diskCachePath(url);
                         if (QFileInfo::exists(cached)) {
                             sys::PhotoLibrary::writeImageFileToSavedPhotosAlbum(cached, name, finishOne, self);
                             return;
                         }
                         // Shown, but the cache could not keep its bytes (a full disk): they are fetched
                         // again for Pictures, so the save fails, if it does, for its own reason.
                         net::HttpClient::shared()->get(
                             url, net::RequestOptions{},
                             [self, name, finishOne](const net::HttpResponse &response, const QByteArray &data) {
                                 // The same test as the loader's: a picture cut short never reaches Pictures.
                                 if (!response.bodyComplete
                                     && foundation::judgeWholeness(data) == foundation::Wholeness::Cut) {
                                     finishOne(QString(), QStringLiteral("the picture arrived incomplete"));
                                     return;
                                 }
                                 sys::PhotoLibrary::writeImageDataToSavedPhotosAlbum(data, name, finishOne, self);
                             },
                             [finishOne](const net::HttpError &e) { finishOne(QString(), e.message); });
                     },
                     [finishOne](const image::LoadError &e) { finishOne(QString(), e.message); });
    }
}

// Does nothing without a HUD. The HUD switches to a tick or a cross with the text and is then
// hidden with animation, after the minimum show time set when it was made.
void QZPhotoBrowser::showOutcome(bool success, const QString &text, const QString &details)
{
    if (!m_progressHUD)
        return;
    auto *image = new ui::ImageView(ui::imageNamed(success ? QStringLiteral("Tick.png") : QStringLiteral("Cross.png")));
    m_progressHUD->setCustomView(image);
    m_progressHUD->setMode(views::ProgressHUD::Mode::CustomView);
    m_progressHUD->setLabelText(text);
    m_progressHUD->setDetailsLabelText(details);
    m_progressHUD->show(false);
    hideProgressHUD(true);
}

void QZPhotoBrowser::showFailedSave(const KVRPicturesSaveOutcome &outcome)
{
    // What was not saved, and why, is read at the reader's pace: an alert that stays until answered, not
    // an overlay that goes by itself.
    hideProgressHUD(true);
    ui::ViewController *presenter = m_gridController ? static_cast<ui::ViewController *>(m_gridController) : this;
    KVRSharedMethods::showErrorMessageViewController(outcome.message(), presenter);
}

// Hands the save or download to the delegate. When nothing is ticked, the current photo is ticked
// first so the delegate knows which one is meant.
void QZPhotoBrowser::downloadPhotosCacheToTempBarButtonItem(bool locally, ui::BarButtonItem *item)
{
    cancelControlHiding();
    QZPhotoBrowserDelegate *d = delegate();
    if (!d || !d->implements(QZPhotoBrowserDelegate::DownloadButtonPressedLocally))
        return;
    const quint64 current = m_currentPageIndex;
    // selectedHere is true only when the count was zero and the delegate accepted the tick.
    const bool selectedHere = d->implements(QZPhotoBrowserDelegate::NumberOfSelectedPhotos)
        && d->numberOfSelectedPhotosInPhotoBrowser(this) == 0 && selectCurrentPhoto();
    QPointer<QZPhotoBrowser> self(this);
    d->photoBrowserDownloadButtonPressedLocallyBarButtonItem(this, locally, item);
    // The photo was ticked only to say which one to save, and the delegate has taken its choice: left
    // ticked, it would be saved again by every later save, whichever photo is in front of the reader.
    if (selectedHere && self && (d = delegate())) {
        d->photoBrowserPhotoAtIndexSelectedChanged(this, current, false);
        updateVisiblePageStates();
    }
}

// Returns whether the delegate was told; the download path untick only a photo it ticked itself.
bool QZPhotoBrowser::selectCurrentPhoto()
{
    QZPhotoBrowserDelegate *d = delegate();
    if (d && d->implements(QZPhotoBrowserDelegate::PhotoAtIndexSelectedChanged)) {
        d->photoBrowserPhotoAtIndexSelectedChanged(this, m_currentPageIndex, true);
        return true;
    }
    foundation::log(QStringLiteral("Couldn't select the current photo :/"));
    return false;
}

void QZPhotoBrowser::showPickerSheet(ui::ViewController *sheet)
{
    // A null sheet is ignored.
    if (sheet)
        presentViewController(sheet, true);
}

// The HUD is made once, over the browser's view, and reused. The navigation bar takes no clicks
// while it shows.
void QZPhotoBrowser::showProgressHUDWithMessage(const QString &message)
{
    if (!m_progressHUD) {
        m_progressHUD = new views::ProgressHUD(view());
        m_progressHUD->setMinSize(QSizeF(120, 120));
        m_progressHUD->setMinShowTime(1);
    }
    m_progressHUD->setLabelText(message);
    m_progressHUD->setMode(views::ProgressHUD::Mode::Indeterminate);
    m_progressHUD->raise();
    m_progressHUD->show(true);
    if (ui::NavigationBar *bar = navigationBarIfAny())
        bar->setUserInteractionEnabled(false);
}

// Interaction comes back only when the bars are visible.
void QZPhotoBrowser::hideProgressHUD(bool animated)
{
    if (m_progressHUD)
        m_progressHUD->hide(animated);
    if (ui::NavigationBar *bar = navigationBarIfAny())
        bar->setUserInteractionEnabled(!areControlsHidden());
}

// ---- Selection ----

void QZPhotoBrowser::setSelectionModeOn(bool on)
{
    cancelControlHiding();
    displaySelectionButtons = on;
    if (m_gridController)
        m_gridController->setSelectionMode(on);
    setSelectionButtonTitle();
    if (!on) {
        QZPhotoBrowserDelegate *d = delegate();
        if (d && d->implements(QZPhotoBrowserDelegate::DidCancelImageSelection))
            d->photoBrowserDidCancelImageSelection(this);
    }
    if (m_gridController && m_gridController->collectionView())
        m_gridController->collectionView()->reloadData();
    refreshDataSource();
    updateNavigation();
}

void QZPhotoBrowser::toggleSelection()
{
    // The flag is flipped before setSelectionModeOn, which sets it again to the same value.
    displaySelectionButtons = !displaySelectionButtons;
    setSelectionModeOn(displaySelectionButtons);
}

void QZPhotoBrowser::setSelectionButtonTitle()
{
    if (m_selectionButton)
        m_selectionButton->setTitle(foundation::tr(displaySelectionButtons ? QStringLiteral("CANCEL") : QStringLiteral("Select")));
}

// Outside selection mode nothing counts as selected, whatever the delegate holds.
bool QZPhotoBrowser::photoIsSelectedAtIndex(quint64 index)
{
    QZPhotoBrowserDelegate *d = delegate();
    if (!displaySelectionButtons || !d || !d->implements(QZPhotoBrowserDelegate::IsPhotoSelectedAtIndex))
        return false;
    return d->photoBrowserIsPhotoSelectedAtIndex(this, index);
}

// Ignored outside selection mode. The grid's buttons are enabled only while the delegate reports
// at least one photo selected.
void QZPhotoBrowser::setPhotoSelectedAtIndex(bool selected, quint64 index)
{
    if (!displaySelectionButtons)
        return;
    QZPhotoBrowserDelegate *d = delegate();
    if (!d)
        return;
    if (d->implements(QZPhotoBrowserDelegate::PhotoAtIndexSelectedChanged))
        d->photoBrowserPhotoAtIndexSelectedChanged(this, index, selected);
    if (d->implements(QZPhotoBrowserDelegate::NumberOfSelectedPhotos))
        setGridButtonsEnabled(d->numberOfSelectedPhotosInPhotoBrowser(this) != 0);
}

void QZPhotoBrowser::selectedButtonTapped(ui::Button *button)
{
    // The button's look is toggled first, then its page is found. A page with no index changes
    // only the look and tells the delegate nothing.
    button->setSelected(!button->isSelected());
    for (QZZoomingScrollView *page : m_visiblePages) {
        if (page->selectedButton() == button) {
            if (page->index() != QZZoomingScrollView::NoIndex)
                setPhotoSelectedAtIndex(button->isSelected(), page->index());
            return;
        }
    }
}

// Refreshes each visible selection button from the delegate, for example after the download path
// unticks a photo.
void QZPhotoBrowser::updateVisiblePageStates()
{
    for (QZZoomingScrollView *page : m_visiblePages)
        if (ui::Button *button = page->selectedButton())
            button->setSelected(photoIsSelectedAtIndex(page->index()));
}

// Without a grid the pages are fully reloaded; with the grid up, the pages behind it are only
// retiled.
void QZPhotoBrowser::refreshDataSource()
{
    if (!m_gridController) {
        reloadData();
    } else {
        tilePages();
        setSelectionButtonTitle();
    }
}

void QZPhotoBrowser::setGridButtonsEnabled(bool enabled)
{
    if (m_gridController)
        m_gridController->setGridButtonsEnabled(enabled);
}

void QZPhotoBrowser::setAllPhotosSelected(bool selected)
{
    QZPhotoBrowserDelegate *d = delegate();
    if (!d || !d->implements(QZPhotoBrowserDelegate::PhotoAtIndexSelectedChanged))
        return;
    // The delegate's count is asked on every pass rather than the cached count.
    for (quint64 i = 0; i < d->numberOfPhotosInPhotoBrowser(this); ++i)
        d->photoBrowserPhotoAtIndexSelectedChanged(this, i, selected);
}

void QZPhotoBrowser::invertSelectedPhotos()
{
    QZPhotoBrowserDelegate *d = delegate();
    if (!d || !d->implements(QZPhotoBrowserDelegate::IsPhotoSelectedAtIndex)
        || !d->implements(QZPhotoBrowserDelegate::PhotoAtIndexSelectedChanged))
        return;
    // Each photo's state is read and set back inverted, one at a time.
    for (quint64 i = 0; i < d->numberOfPhotosInPhotoBrowser(this); ++i)
        d->photoBrowserPhotoAtIndexSelectedChanged(this, i, !d->photoBrowserIsPhotoSelectedAtIndex(this, i));
}

// ---- Grid ----

void QZPhotoBrowser::showGrid(bool animated)
{
    // Done is disabled while the grid is up; hideGrid enables it again.
    if (showDoneButton && m_doneButton)
        m_doneButton->setEnabled(false);
    if (m_gridController)
        return;
    auto *grid = new QZGridViewController;
    grid->setDelegate(this);
    grid->setShowDownloadButton(showDownloadButton);
    grid->setShowSaveMediaButton(showSaveMediaButton);
    grid->setInitialContentOffset(m_currentGridContentOffset);
    grid->setBrowser(this);
    grid->setSelectionMode(displaySelectionButtons);
    grid->setShowDeleteMediaButton(showDeleteMediaButton);
    grid->setShowMoveButton(showMoveButton);
    m_gridController = grid;

    const QRectF bounds = view()->bounds();
    // The grid starts one view-height above when the browser started on the grid and one below
    // otherwise. For an 800-point view, startOnGrid slides it from y -800 to 0 while the pages
    // leave to +800.
    grid->view()->setFrame(bounds.translated(0, startOnGrid ? -bounds.height() : bounds.height()));
    // Adding the grid triggers a layout that would snap the paging view back from its slide; the
    // flag skips that once.
    m_skipNextPagingScrollViewPositioning = true;
    addChildViewController(grid);
    grid->beginAppearanceTransition(true, animated);
    view()->addSubview(grid->view());
    grid->view()->show();
    grid->view()->raise();
    if (m_progressHUD)
        m_progressHUD->raise();
    updateNavigation();
    // The bars stay shown with no timer while the grid is up.
    setControlsHiddenAnimatedPermanent(false, true, true);

    const QRectF pagingFrame = frameForPagingScrollView();
    QPointer<QZGridViewController> guard(grid);
    // The completion checks both guarded pointers, because the browser or the grid may be
    // destroyed before the animation ends.
    ui::animate(animated ? 0.3 : 0, [this, grid, bounds, pagingFrame] {
        grid->view()->setFrame(bounds);
        m_pagingScrollView->setFrame(pagingFrame.translated(0, startOnGrid ? pagingFrame.height() : -pagingFrame.height()));
    }, [self = QPointer<QZPhotoBrowser>(this), guard](bool) {
        // A browser closed while the grid slid in has nothing left to finish.
        if (!self || !guard)
            return;
        guard->endAppearanceTransition();
        guard->didMoveToParentViewController(self);
    });
}

// Slides the grid out and the pages back, the reverse of showGrid. The grid is deleted when the
// slide ends.
void QZPhotoBrowser::hideGrid()
{
    ui::NavigationController *nav = navigationController();
    Q_UNUSED(nav);
    if (!m_gridController)
        return;
    if (showDoneButton && m_doneButton)
        m_doneButton->setEnabled(true);
    QZGridViewController *grid = m_gridController;
    // The grid's scroll position is kept for the next showGrid, which starts there.
    m_currentGridContentOffset = grid->collectionView() ? grid->collectionView()->contentOffset() : QPointF();
    const QRectF pagingFrame = frameForPagingScrollView();
    // The paging view is put off-screen, on the side it left by, so the animation brings it back.
    m_pagingScrollView->setFrame(pagingFrame.translated(0, startOnGrid ? pagingFrame.height() : -pagingFrame.height()));
    // Cleared before the animation, so navigation, selection and control updates already treat the
    // pages as showing.
    m_gridController = nullptr;
    updateNavigation();
    updateVisiblePageStates();

    const QRectF bounds = view()->bounds();
    grid->willMoveToParentViewController(nullptr);
    grid->beginAppearanceTransition(false, true);
    QPointer<QZGridViewController> guard(grid);
    ui::animate(0.3, [this, grid, bounds, pagingFrame] {
        grid->view()->setFrame(bounds.translated(0, startOnGrid ? -bounds.height() : bounds.height()));
        m_pagingScrollView->setFrame(pagingFrame);
    }, [self = QPointer<QZPhotoBrowser>(this), guard](bool) {
        if (guard) {
            guard->endAppearanceTransition();
            guard->view()->hide();
            guard->removeFromParentViewController();
            guard->deleteLater();
        }
        // A browser closed while the grid slid away (its grid went with it) has nothing left to show.
        if (!self)
            return;
        // Bars come back with the hide timer running, and key focus returns to the pages.
        self->setControlsHiddenAnimatedPermanent(false, true, false);
        self->viewForKeys()->setFocus(Qt::OtherFocusReason);
    });
    // Pages tiled while the grid was up may be new: lay them out for the photo chosen.
    layoutVisiblePages();
}

// ---- Delete and move ----

void QZPhotoBrowser::deleteButton()
{
    // The delegate removes the photo; the delegate is expected to follow with deletePhotoAnimated,
    // which reloads.
    cancelControlHiding();
    QZPhotoBrowserDelegate *d = delegate();
    if (d && d->implements(QZPhotoBrowserDelegate::DeletePhotoAtIndex))
        d->photoBrowserDeletePhotoAtIndex(this, m_currentPageIndex);
}

void QZPhotoBrowser::moveButton()
{
    QZPhotoBrowserDelegate *d = delegate();
    if (d && d->implements(QZPhotoBrowserDelegate::MoveButtonPressed))
        d->photoBrowserMoveButtonPressed(this);
}

// Shrinks and fades the current page, reloads, then grows the new current page in. The delete
// button is disabled for the whole sequence so deletes cannot overlap.
void QZPhotoBrowser::deletePhotoAnimated(bool animated)
{
    cancelControlHiding();
    if (m_deleteImageButton)
        m_deleteImageButton->setEnabled(false);
    QZPhotoBrowserDelegate *d = delegate();
    // Compares the cached count, so this tells the delegate only when the last remaining photo is
    // going.
    if (m_photoCount == 1 && d && d->implements(QZPhotoBrowserDelegate::DeletedLastPhotoAtIndexAnimated))
        d->photoBrowserDeletedLastPhotoAtIndexAnimated(this, m_currentPageIndex, animated);
    QPointer<QZZoomingScrollView> page = pageDisplayedAtIndex(m_currentPageIndex);
    const QRectF from = page ? page->frame() : QRectF();
    QPointer<QZPhotoBrowser> self(this);
    ui::animate(0.1, [page, from] {
        if (!page)
            return;
        // Fades out while shrinking to half its size about its centre.
        page->setFrame(QRectF(from.center() - QPointF(from.width() / 4, from.height() / 4), from.size() / 2));
        page->setAlpha(0);
    }, [self](bool) {
        if (!self)
            return;
        // The reload asks the delegate for the new count and retiles, so the page now at the
        // current index is a new one.
        self->reloadData();
        QPointer<QZZoomingScrollView> next = self->pageDisplayedAtIndex(self->m_currentPageIndex);
        const QRectF full = next ? next->frame() : QRectF();
        if (next) {
            // Starts at 0.8 of full size about the same centre: 320×480 at the origin starts at
            // (32, 48) with size 256×384, then grows back to full.
            next->setFrame(QRectF(full.center() - QPointF(full.width() * 0.4, full.height() * 0.4), full.size() * 0.8));
            next->setAlpha(0);
        }
        ui::animate(0.1, [next, full] {
            if (!next)
                return;
            next->setFrame(full);
            next->setAlpha(1);
        }, [self](bool) {
            if (self && self->m_deleteImageButton)
                self->m_deleteImageButton->setEnabled(true);
        });
    });
}
