#include "media/QZGridViewController.h"

#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/toolbar.h"
#include "platform/views/circular_progress_view.h"

#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {

const QString CellIdentifier = QStringLiteral("GridCell");

void centreIn(ui::View *view, const QRectF &bounds)
{
    const QSizeF s = view->frame().size();
    view->setFrame(QRectF(std::floor(float((bounds.width() - s.width()) / 2.0)),
                          std::floor(float((bounds.height() - s.height()) / 2.0)), s.width(), s.height()));
}

// The picture cut to fill `target` pixels (centred), as the cell shows it, so a paint is a plain copy.
QImage fillCut(const QImage &image, const QSize &target, qreal dpr)
{
    QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                         target.height());
    scaled.setDevicePixelRatio(dpr);
    return scaled;
}

} // namespace

// ---- Cell ----

QZGridCell::QZGridCell(QWidget *parent)
    : ui::CollectionViewCell(parent)
{
    setBackgroundColor(QColor::fromRgbF(0.12, 0.12, 0.12, 1));
    // The cell fills itself with an opaque colour: the grid is not painted under it.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // A grid opens with dozens of cells at once and every view of a cell costs its making, placing and
    // painting: the thumbnail is the cell's one view, the loading ring is painted by the cell itself, and
    // the selection mark and the error picture are made when first shown (most cells never need them).
    // The photo's loading news reaches the cell through its grid (one observer for all cells).
    m_imageView = new ui::ImageView(this);
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_imageView->setUserInteractionEnabled(false);
}

QZGridCell::~QZGridCell() = default;

ui::Button *QZGridCell::selectedButton()
{
    if (m_selectedButton)
        return m_selectedButton;
    m_selectedButton = new ui::Button(ui::ButtonType::Custom, this);
    m_selectedButton->setContentMode(ui::ContentMode::Center);
    m_selectedButton->setImage(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageSelectedSmallOff.png")),
                               ui::StateNormal);
    m_selectedButton->setImage(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageSelectedSmallOn.png")),
                               ui::StateSelected);
    m_selectedButton->addAction(ui::ControlEvent::TouchUpInside, [this] { selectionButtonPressed(); });
    auto *longPress = new ui::LongPressGestureRecognizer(
        [this](ui::GestureRecognizer *r) { selectCell(static_cast<ui::LongPressGestureRecognizer *>(r)); }, m_selectedButton);
    m_selectedButton->addGestureRecognizer(longPress);
    m_selectedButton->setHidden(true);
    m_selectedButton->setSelected(m_isSelected);
    layoutSelectedButton();
    return m_selectedButton;
}

void QZGridCell::setSelectedButtonHidden(bool hidden)
{
    if (hidden && !m_selectedButton)
        return;
    selectedButton()->setHidden(hidden);
    if (!hidden)
        m_selectedButton->raise();
}

void QZGridCell::photoLoadingDidEnd()
{
    if (!m_photo)
        return;
    if (!m_photo->underlyingImage().isNull())
        displayImage();
    else
        showImageFailure();
    hideLoadingIndicator();
}

void QZGridCell::setLoadingProgress(double progress)
{
    const double clamped = qBound(0.0, progress, 1.0);
    if (clamped == m_loadingProgress)
        return;
    m_loadingProgress = clamped;
    if (m_loadingShown)
        update(loadingIndicatorRect().toAlignedRect());
}

QRectF QZGridCell::loadingIndicatorRect() const
{
    const QRectF b = bounds();
    return QRectF(std::floor(float((b.width() - LoadingIndicatorSide) / 2.0)),
                  std::floor(float((b.height() - LoadingIndicatorSide) / 2.0)), LoadingIndicatorSide, LoadingIndicatorSide);
}

void QZGridCell::paintEvent(QPaintEvent *event)
{
    ui::CollectionViewCell::paintEvent(event);
    if (!m_loadingShown)
        return;
    QPainter painter(this);
    QColor track(Qt::white);
    track.setAlphaF(1.0 / 3);
    views::CircularProgressView::paintRing(painter, loadingIndicatorRect(), devicePixelRatioF(), 4, track, Qt::white,
                                           m_loadingProgress);
}

void QZGridCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    const QRectF b = bounds();
    m_imageView->setFrame(b);
    updateImageOpaqueness();
    if (m_loadingError)
        centreIn(m_loadingError, b);
    layoutSelectedButton();
    // A thumbnail cut for another size is cut again for this one.
    if (m_cutSize && *m_cutSize != (b.size() * devicePixelRatioF()).toSize())
        displayImage();
}

void QZGridCell::layoutSelectedButton()
{
    if (!m_selectedButton)
        return;
    // The mark sits in the bottom-right corner of a button that takes clicks anywhere on the cell.
    const QRectF b = bounds();
    m_selectedButton->setFrame(b);
    const QSizeF image = m_selectedButton->imageForState(ui::StateNormal).deviceIndependentSize();
    m_selectedButton->setImageEdgeInsets(ui::EdgeInsets{qMax<qreal>(0, b.height() - image.height()),
                                                        qMax<qreal>(0, b.width() - image.width()), 0, 0});
    m_selectedButton->raise();
    updateVeil();
}

void QZGridCell::updateVeil()
{
    if (!m_selectedButton)
        return;
    m_selectedButton->setBackgroundColor(m_selectedButton->isSelected() ? QColor(255, 255, 255, 64) : QColor(Qt::transparent));
}

QSize QZGridCell::pixelSize() const
{
    return (bounds().size() * devicePixelRatioF()).toSize();
}

void QZGridCell::setPhoto(const QZPhotoPtr &photo)
{
    m_photo = photo;
    if (photo) {
        // Decoded at the cell's size: a thumbnail of any size costs the cell's pixels, and is shown as it comes.
        photo->setFillPixelSize(pixelSize());
        if (!photo->underlyingImage().isNull())
            hideLoadingIndicator();
        else
            showLoadingIndicator();
    } else {
        showImageFailure();
    }
}

void QZGridCell::displayImage()
{
    const QImage picture = m_photo ? m_photo->underlyingImage().image() : QImage();
    setSelectedButtonHidden(!m_selectionMode);
    hideImageFailure();
    const qreal dpr = devicePixelRatioF();
    const QSize target = pixelSize();
    const quint64 generation = ++m_scaleGeneration;
    m_cutSize = picture.isNull() ? std::nullopt : std::optional<QSize>(target);
    if (picture.isNull() || target.isEmpty() || picture.size() == target) {
        showCut(picture);
        return;
    }
    // Decoded for another size (the grid was resized): decoded again for this one, sharp at its size.
    if (m_photo && m_photo->fillPixelSize() != target) {
        m_photo->setFillPixelSize(target);
        m_photo->loadUnderlyingImageAndNotify();
    }
    // Meanwhile, and for a picture that is not decoded cut (an animation), scaling a thumbnail on every
    // paint costs a grid of them a frame: it is cut to the cell's size once, off the main thread, and shown
    // when ready (unless the cell shows another picture by then).
    showCut(QImage());
    QPointer<QZGridCell> self(this);
    foundation::dispatchBackground([self, picture, target, dpr, generation] {
        const QImage cut = fillCut(picture, target, dpr);
        foundation::dispatchMainAsync([self, cut, generation] {
            if (self && self->m_scaleGeneration == generation)
                self->showCut(cut);
        });
    });
}

void QZGridCell::showCut(const QImage &picture)
{
    m_imageView->setImage(picture);
    updateImageOpaqueness();
}

// A thumbnail without transparency cut to the cell's pixels hides the cell's own fill, which is then
// not painted under it.
void QZGridCell::updateImageOpaqueness()
{
    const QImage &shown = m_imageView->image();
    const bool covers = !shown.isNull() && !shown.hasAlphaChannel() && m_imageView->alpha() >= 1
        && shown.size() == (QSizeF(m_imageView->size()) * m_imageView->devicePixelRatioF()).toSize();
    m_imageView->setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void QZGridCell::showLoadingIndicator()
{
    m_loadingProgress = 0;
    m_loadingShown = true;
    update();
    if (m_loadingError)
        m_loadingError->setHidden(true);
}

void QZGridCell::hideLoadingIndicator()
{
    if (!m_loadingShown)
        return;
    m_loadingShown = false;
    update(loadingIndicatorRect().toAlignedRect());
}

void QZGridCell::showImageFailure()
{
    if (!m_loadingError) {
        m_loadingError = new ui::ImageView(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageError.png")), this);
        m_loadingError->setUserInteractionEnabled(false);
        m_loadingError->sizeToFit();
    }
    m_loadingError->setHidden(false);
    hideLoadingIndicator();
    ++m_scaleGeneration;
    m_cutSize.reset();
    showCut(QImage());
    centreIn(m_loadingError, bounds());
    // In selection mode a failed thumbnail can still be ticked.
    setSelectedButtonHidden(!m_selectionMode);
}

void QZGridCell::hideImageFailure()
{
    if (!m_loadingError)
        return;
    m_loadingError->hide();
    m_loadingError->deleteLater();
    m_loadingError = nullptr;
}

void QZGridCell::setIsSelected(bool selected)
{
    m_isSelected = selected;
    if (!m_selectedButton)
        return;
    m_selectedButton->setSelected(selected);
    updateVeil();
}

void QZGridCell::selectionButtonPressed()
{
    const bool selected = !selectedButton()->isSelected();
    m_selectedButton->setSelected(selected);
    m_isSelected = selected;
    updateVeil();
    if (m_gridController && m_gridController->browser())
        m_gridController->browser()->setPhotoSelectedAtIndex(selected, m_index);
}

void QZGridCell::selectCell(ui::LongPressGestureRecognizer *recogniser)
{
    foundation::log(QStringLiteral("Selected cell."));
    if (recogniser->state() == ui::GestureRecognizerState::Began && m_gridController)
        m_gridController->collectionViewDidSelectItemAtIndexPath(m_gridController->collectionView(), m_indexPath);
}

void QZGridCell::setHighlighted(bool h)
{
    ui::CollectionViewCell::setHighlighted(h);
    m_imageView->setAlpha(h ? 0.6 : 1);
    updateImageOpaqueness();
}

void QZGridCell::prepareForReuse()
{
    m_photo = nullptr;
    m_gridController = nullptr;
    ++m_scaleGeneration;
    m_cutSize.reset();
    showCut(QImage());
    m_loadingProgress = 0;
    setSelectedButtonHidden(true);
    hideImageFailure();
}

// ---- Grid ----

QZGridViewController::QZGridViewController(QObject *parent)
    : ui::ViewController(parent)
{
    // The desktop's window is tablet-sized: 6 columns upright, 8 across.
    m_columns = 6;
    m_columnsL = 8;
    m_margin = 1;
    m_gutter = 2;
    m_marginL = 1;
    m_gutterL = 2;

    // One observer for the whole grid: a post reaches the cell showing its photo, not every cell in turn.
    auto &centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(this, QString::fromLatin1(QZPhoto::ProgressNotification), [this](const foundation::Notification &n) {
        const QVariantMap info = n.object.toMap();
        const QVariant photo = info.value(QStringLiteral("photo"));
        const double progress = info.value(QStringLiteral("progress")).toDouble();
        for (QZGridCell *cell : cellsShowingPhoto(photo)) {
            QPointer<QZGridCell> guarded(cell);
            QMetaObject::invokeMethod(cell, [guarded, progress] { if (guarded) guarded->setLoadingProgress(progress); });
        }
    });
    centre.addObserver(this, QString::fromLatin1(QZPhoto::LoadingDidEndNotification), [this](const foundation::Notification &n) {
        for (QZGridCell *cell : cellsShowingPhoto(n.object))
            cell->photoLoadingDidEnd();
    });
}

QZGridViewController::~QZGridViewController()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The grid view may outlive its controller for a moment (deleted later): it must not call back.
    delete m_collectionView.data();
}

void QZGridViewController::loadView()
{
    auto *root = new ui::View;
    root->setBackgroundColor(Qt::black);
    m_layout = new ui::CollectionViewFlowLayout;
    m_collectionView = new ui::CollectionView(m_layout, root);
    m_collectionView->setBackgroundColor(Qt::black);
    m_collectionView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_collectionView->setIndicatorStyle(ui::ScrollIndicatorStyle::White);
    setView(root);
}

void QZGridViewController::viewDidLoad()
{
    setupToolbar();
    setGridButtonsDynamically();
    if (m_singleViewButton) {
        QZPhotoBrowserDelegate *d = m_browser ? m_browser->delegate() : nullptr;
        m_singleViewButton->setEnabled(d && d->numberOfPhotosInPhotoBrowser(m_browser) > 0);
    }
    m_collectionView->registerClass<QZGridCell>(CellIdentifier);
    m_collectionView->setAlwaysBounceVertical(true);
    m_collectionView->setDelegate(this);
    m_collectionView->setDataSource(this);
}

QRectF QZGridViewController::frameForToolbar() const
{
    const QRectF b = const_cast<QZGridViewController *>(this)->view()->bounds();
    return QRectF(0, b.height() - ui::Toolbar::Height, b.width(), ui::Toolbar::Height);
}

void QZGridViewController::setupToolbar()
{
    m_toolbar = new ui::Toolbar(view());
    m_toolbar->setFrame(frameForToolbar());
    m_toolbar->setTintColor(Qt::white);
    m_toolbar->setBarTintColor(QColor());
    m_toolbar->setBarStyle(ui::BarStyle::Black);
    m_toolbar->setTranslucent(true);
    m_toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_toolbar->show();
    setToolBarItemsForSelectionMode(m_selectionMode);
}

void QZGridViewController::setSelectionMode(bool mode)
{
    m_selectionMode = mode;
    setToolBarItemsForSelectionMode(mode);
}

void QZGridViewController::setToolBarItemsForSelectionMode(bool mode)
{
    if (!m_toolbar)
        return;
    auto flex = [] { return new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace); };
    std::vector<ui::BarButtonItem *> items;
    m_singleViewButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Gallery")), ui::BarButtonItemStyle::Plain,
                                               [this](ui::BarButtonItem *) { showSingleView(); });
    m_singleViewButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SHOW_SINGLE_PHOTO")));
    items.push_back(m_singleViewButton);
    m_deleteImageButton = nullptr;
    m_downloadButton = nullptr;
    m_moveButton = nullptr;
    m_selectionSheetButton = nullptr;
    if (mode) {
        if (m_showDeleteMediaButton) {
            items.push_back(flex());
            m_deleteImageButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Trash, [this](ui::BarButtonItem *) { deleteButton(); });
            items.push_back(m_deleteImageButton);
        }
        if (m_showDownloadButton || m_showSaveMediaButton) {
            items.push_back(flex());
            m_downloadButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("SaveMedia.png")), ui::BarButtonItemStyle::Plain,
                                                     [this](ui::BarButtonItem *sender) { downloadPhotos(sender); });
            m_downloadButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SAVE_MEDIA")));
            items.push_back(m_downloadButton);
        }
        if (m_showMoveButton) {
            items.push_back(flex());
            m_moveButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Organize, [this](ui::BarButtonItem *) { moveButton(); });
            items.push_back(m_moveButton);
        }
        items.push_back(flex());
        m_selectionSheetButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Download.png")), ui::BarButtonItemStyle::Plain,
                                                       [this](ui::BarButtonItem *sender) { showSelectionSheet(sender); });
        m_selectionSheetButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SELECT_MEDIA")));
        items.push_back(m_selectionSheetButton);
    }
    for (ui::BarButtonItem *item : items) {
        item->setTintColor(Qt::white);
        item->setParent(this);
    }
    const std::vector<ui::BarButtonItem *> previous = m_toolbar->items();
    m_toolbar->setItems(items, true);
    for (ui::BarButtonItem *old : previous)
        old->deleteLater();
    setGridButtonsDynamically();
}

void QZGridViewController::setGridButtonsEnabled(bool enabled)
{
    for (ui::BarButtonItem *item : {m_deleteImageButton.data(), m_moveButton.data(), m_downloadButton.data()})
        if (item)
            item->setEnabled(enabled);
}

void QZGridViewController::setGridButtonsDynamically()
{
    QZPhotoBrowserDelegate *d = m_browser ? m_browser->delegate() : nullptr;
    if (!d || !d->implements(QZPhotoBrowserDelegate::NumberOfSelectedPhotos))
        return;
    setGridButtonsEnabled(d->numberOfSelectedPhotosInPhotoBrowser(m_browser) > 0);
}

qreal QZGridViewController::getColumns() const
{
    const QRectF b = const_cast<QZGridViewController *>(this)->view()->bounds();
    return b.width() > b.height() ? m_columnsL : m_columns;
}

qreal QZGridViewController::getMargin() const
{
    const QRectF b = const_cast<QZGridViewController *>(this)->view()->bounds();
    return b.width() > b.height() ? m_marginL : m_margin;
}

qreal QZGridViewController::getGutter() const
{
    const QRectF b = const_cast<QZGridViewController *>(this)->view()->bounds();
    return b.width() > b.height() ? m_gutterL : m_gutter;
}

void QZGridViewController::performLayout()
{
    if (!m_collectionView)
        return;
    const QRectF b = view()->bounds();
    m_collectionView->setFrame(b);
    const qreal columns = getColumns(), margin = getMargin(), gutter = getGutter();
    if (b.width() > 0 && columns > 0) {
        const qreal side = std::floor(float((b.width() - gutter * (columns - 1) - 2 * margin) / columns));
        if (side > 0 && (m_layout->itemSize() != QSizeF(side, side) || m_layout->minimumLineSpacing() != gutter)) {
            m_layout->setItemSize(QSizeF(side, side));
            m_layout->setMinimumInteritemSpacing(gutter);
            m_layout->setMinimumLineSpacing(gutter);
            m_layout->setSectionInset(ui::EdgeInsets{margin, margin, margin, margin});
        }
        // A screenful of cells is made two rows a turn, the top rows first: opening an album or jumping
        // a screen never makes dozens of cells in one frame.
        m_collectionView->setNewCellsPerTurn(int(columns) * 2);
    }
    qreal top = gutter;
    if (ui::NavigationController *nav = m_browser ? m_browser->navigationController() : nullptr) {
        ui::NavigationBar *bar = nav->navigationBar();
        // Under a translucent bar the grid starts below it; under an opaque one the view already does.
        if (!nav->isNavigationBarHidden() && bar->isTranslucent())
            top += bar->frame().y() + bar->frame().height();
    }
    const qreal bottom = m_toolbar ? m_toolbar->frame().height() : 0;
    // A grid resting at its top stays there when the inset grows: its first row below the bar, not under it.
    const ui::EdgeInsets before = m_collectionView->contentInset();
    const bool atTop = m_collectionView->contentOffset().y() <= -before.top + 0.5;
    m_collectionView->setContentInset(ui::EdgeInsets{top, 0, bottom, 0});
    if (atTop && before.top != top)
        m_collectionView->setContentOffset(QPointF(m_collectionView->contentOffset().x(), -top));
    if (m_toolbar) {
        m_toolbar->setFrame(frameForToolbar());
        m_toolbar->raise();
    }
}

void QZGridViewController::viewWillLayoutSubviews()
{
    performLayout();
}

void QZGridViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (m_browser && m_browser->disableInteractiveSwipeGesture) {
        // The navigation stack's back swipe is a touch gesture; the desktop has none to switch on.
    }
    restoreScrollPosition();
    view()->layoutIfNeeded();
}

void QZGridViewController::restoreScrollPosition()
{
    performLayout();
    if (m_initialContentOffset.y() != NoOffset)
        m_collectionView->setContentOffset(m_initialContentOffset);
    QPointer<QZGridViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        // The grid may have left, its view with it, before this turn came.
        if (!self || !self->m_collectionView || !self->m_browser || self->m_browser->numberOfPhotos() == 0)
            return;
        self->m_collectionView->layoutIfNeeded();
        self->m_collectionView->scrollToItemAtIndexPath(ui::IndexPath::forItem(int(self->m_browser->currentIndex()), 0),
                                                        ui::CollectionViewScrollPosition::None, false);
    });
}

void QZGridViewController::viewWillDisappear(bool animated)
{
    for (ui::CollectionViewCell *cell : m_collectionView->visibleCells())
        if (auto *grid = qobject_cast<QZGridCell *>(cell); grid && grid->photo())
            grid->photo()->cancelAnyLoading();
    ui::ViewController::viewWillDisappear(animated);
}

QZGridCell *QZGridViewController::cellForIndex(quint64 index) const
{
    return m_collectionView ? qobject_cast<QZGridCell *>(m_collectionView->cellForItemAtIndexPath(ui::IndexPath::forItem(int(index), 0)))
                            : nullptr;
}

std::vector<QZGridCell *> QZGridViewController::cellsShowingPhoto(const QVariant &photoObject) const
{
    std::vector<QZGridCell *> out;
    if (!m_collectionView)
        return out;
    // Cells waiting in the pool are left alone: each is set up afresh when handed out again.
    if (!photoObject.canConvert<QObject *>())
        return out;
    const QObject *photo = photoObject.value<QObject *>();
    for (ui::CollectionViewCell *c : m_collectionView->visibleCells())
        if (auto *cell = qobject_cast<QZGridCell *>(c); cell && cell->photo() && cell->photo().get() == photo)
            out.push_back(cell);
    return out;
}

int QZGridViewController::collectionViewNumberOfItemsInSection(ui::CollectionView *, int)
{
    return m_browser ? int(m_browser->numberOfPhotos()) : 0;
}

ui::CollectionViewCell *QZGridViewController::collectionViewCellForItemAtIndexPath(ui::CollectionView *cv,
                                                                                   const ui::IndexPath &ip)
{
    auto *cell = qobject_cast<QZGridCell *>(cv->dequeueReusableCell(CellIdentifier, ip));
    if (!cell)
        cell = new QZGridCell;
    // Placed before it is filled: the thumbnail is cut to the cell's size, which a new cell does not have yet.
    if (const auto place = cv->layoutAttributesForItemAtIndexPath(ip))
        cell->setFrame(place->frame);
    const quint64 index = quint64(ip.item());
    cell->setIndexPath(ip);
    cell->setPhoto(m_browser ? m_browser->thumbPhotoAtIndex(index) : nullptr);
    cell->setGridController(this);
    cell->setSelectionMode(m_selectionMode);
    cell->setIsSelected(m_browser && m_browser->photoIsSelectedAtIndex(index));
    cell->setIndex(index);
    if (m_browser && !m_browser->imageForPhoto(cell->photo()).isNull())
        cell->displayImage();
    else if (cell->photo())
        cell->photo()->loadUnderlyingImageAndNotify();
    return cell;
}

void QZGridViewController::collectionViewDidSelectItemAtIndexPath(ui::CollectionView *, const ui::IndexPath &ip)
{
    if (!m_browser)
        return;
    QPointer<QZPhotoBrowser> browser = m_browser;
    browser->setCurrentPhotoIndex(quint64(ip.item()));
    browser->hideGrid();
}

void QZGridViewController::collectionViewDidEndDisplayingCellForItemAtIndexPath(ui::CollectionView *,
                                                                                ui::CollectionViewCell *cell,
                                                                                const ui::IndexPath &)
{
    // A thumbnail off the screen is let go (the loader's memory cache keeps the recent ones within its
    // budget): an album of thousands scrolled through would otherwise hold every picture it showed.
    auto *grid = qobject_cast<QZGridCell *>(cell);
    if (!grid || !grid->photo())
        return;
    // Let go once the turn is over, and only when no cell shows the photo then: a reload or a jump back
    // hands it to a new cell, whose load must stay.
    std::weak_ptr<QZPhoto> weak = grid->photo();
    QPointer<QZGridViewController> self(this);
    QTimer::singleShot(0, this, [self, weak] {
        const QZPhotoPtr photo = weak.lock();
        if (self && photo && self->cellsShowingPhoto(QZPhoto::notificationObject(photo.get())).empty())
            photo->unloadUnderlyingImage();
    });
}

void QZGridViewController::showSelectionSheet(ui::BarButtonItem *sender)
{
    auto *sheet = new ui::AlertController(foundation::tr(QStringLiteral("SELECT_MEDIA")), QString(),
                                          ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    sheet->addAction(foundation::tr(QStringLiteral("SELECT_ALL")), ui::AlertActionStyle::Default,
                     [this](ui::AlertAction *) { selectAllPhotos(true); });
    sheet->addAction(foundation::tr(QStringLiteral("DESELECT_ALL")), ui::AlertActionStyle::Default,
                     [this](ui::AlertAction *) { selectAllPhotos(false); });
    sheet->addAction(foundation::tr(QStringLiteral("INVERT_SELECTION")), ui::AlertActionStyle::Default,
                     [this](ui::AlertAction *) { invertSelection(); });
    sheet->setBarButtonItem(sender);
    presentViewController(sheet, true);
}

void QZGridViewController::selectAllPhotos(bool select)
{
    if (m_delegate)
        m_delegate->setAllPhotosSelected(select);
    m_collectionView->reloadData();
    // The buttons follow the selection just made.
    setGridButtonsDynamically();
}

void QZGridViewController::invertSelection()
{
    if (m_delegate)
        m_delegate->invertSelectedPhotos();
    m_collectionView->reloadData();
    setGridButtonsDynamically();
}

void QZGridViewController::deleteButton()
{
    if (m_delegate)
        m_delegate->gridDeleteButtonPressed();
    m_collectionView->reloadData();
}

void QZGridViewController::moveButton()
{
    if (m_delegate)
        m_delegate->gridMoveButtonPressed();
}

void QZGridViewController::downloadPhotos(ui::BarButtonItem *sender)
{
    if (m_browser)
        m_browser->showSaveActionSheet(sender);
}

void QZGridViewController::showSingleView()
{
    if (!m_browser)
        return;
    QPointer<QZPhotoBrowser> browser = m_browser;
    const bool mode = m_selectionMode;
    browser->setCurrentPhotoIndex(0);
    browser->hideGrid();
    browser->setSelectionModeOn(mode);
}
