/*
 * Declares the photo grid: a controller that feeds a collection view with square cells, one per
 * photo, and owns a toolbar whose buttons hand delete, move, refresh and select-all or invert
 * requests to a delegate. The controller is both data source and delegate of its collection view,
 * so it answers item counts, makes cells and hears taps and cells leaving the screen. Each cell
 * holds a shared photo, its item number, its index path and a guarded link back to the controller.
 * Loading news reaches a cell only through the controller, which finds the cells showing a photo
 * from a notification's object and calls photoLoadingDidEnd or setLoadingProgress on them.
 */
#pragma once

#include "media/QZPhoto.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"

#include <QPointer>
#include <limits>
#include <optional>

class QZPhotoBrowser;
class QZGridViewController;
namespace ui {
class BarButtonItem;
class Button;
class ImageView;
class LongPressGestureRecognizer;
class Toolbar;
}
namespace views { class CircularProgressView; }

// What the grid's toolbar asks of the browser.
class QZGridViewControllerDelegate
{
public:
    virtual ~QZGridViewControllerDelegate() = default;
    virtual void gridDeleteButtonPressed() = 0;
    virtual void gridMoveButtonPressed() = 0;
    virtual void gridRefreshPhotos() = 0;
    virtual void setAllPhotosSelected(bool selected) = 0;
    virtual void invertSelectedPhotos() = 0;
};

// One square thumbnail of the grid, with a selection mark in selection mode.
class QZGridCell : public ui::CollectionViewCell
{
    Q_OBJECT

public:
    explicit QZGridCell(QWidget *parent = nullptr);
    ~QZGridCell() override;

    QZPhotoPtr photo() const { return m_photo; }
    void setPhoto(const QZPhotoPtr &photo);
    void displayImage();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void showImageFailure();
    void hideImageFailure();
    bool selectionMode() const { return m_selectionMode; }
    // Only stores the flag; nothing is redrawn or shown by this call, so whatever changes the mark
    // must follow it.
    void setSelectionMode(bool mode) { m_selectionMode = mode; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    // The link is a QPointer, so it reads null once the controller is destroyed rather than
    // dangling.
    void setGridController(QZGridViewController *grid) { m_gridController = grid; }
    quint64 index() const { return m_index; }
    // The item number and the index path are set apart by the caller; nothing here keeps the two
    // in step.
    void setIndex(quint64 index) { m_index = index; }
    ui::IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const ui::IndexPath &ip) { m_indexPath = ip; }
    void selectionButtonPressed();
    void selectCell(ui::LongPressGestureRecognizer *recogniser);

    ui::ImageView *imageView() const { return m_imageView; }
    // Made on first use.
    ui::Button *selectedButton();
    ui::ImageView *loadingError() const { return m_loadingError; }
    // The loading ring, 40 points wide in the cell's middle, painted by the cell.
    static constexpr qreal LoadingIndicatorSide = 40;
    bool isLoadingIndicatorShown() const { return m_loadingShown; }
    double loadingProgress() const { return m_loadingProgress; }
    QRectF loadingIndicatorRect() const;
    // The device pixels the cell draws its thumbnail in.
    QSize pixelSize() const;

    void layoutSubviews() override;
    void prepareForReuse() override;
    void setHighlighted(bool h) override;

protected:
    void paintEvent(QPaintEvent *event) override;

public:

    // The photo's loading news, passed on by the grid.
    void photoLoadingDidEnd();
    void setLoadingProgress(double progress);

private:
    void updateVeil();
    void showCut(const QImage &picture);
    void updateImageOpaqueness();
    void layoutSelectedButton();
    void setSelectedButtonHidden(bool hidden);

    ui::ImageView *m_imageView = nullptr;
    ui::ImageView *m_loadingError = nullptr;
    // These two back isLoadingIndicatorShown and loadingProgress, which the cell's own painting
    // reads instead of a child view.
    bool m_loadingShown = false;
    double m_loadingProgress = 0;
    // Null until selectedButton is first called; code that lays out or hides it must not assume it
    // exists.
    ui::Button *m_selectedButton = nullptr;
    bool m_selectionMode = false;
    bool m_isSelected = false;
    QPointer<QZGridViewController> m_gridController;
    quint64 m_index = 0;
    // Starts at zero and is separate from the photo's own load numbering.
    quint64 m_scaleGeneration = 0;
    std::optional<QSize> m_cutSize; // the pixel size the shown thumbnail was cut for
    // Shared ownership: the cell keeps its photo alive as long as it holds it, alongside the
    // browser and the screen that made it.
    QZPhotoPtr m_photo;
    ui::IndexPath m_indexPath;
};

// The browser's photos as a grid of square thumbnails over the pages, with a toolbar: back to the single
// photo and, in selection mode, delete, save, move and a select all / none / invert sheet.
class QZGridViewController : public ui::ViewController,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate
{
    Q_OBJECT

public:
    // The largest double, a value no real scroll offset reaches, so an offset holding it means
    // none was given.
    static constexpr double NoOffset = std::numeric_limits<double>::max();

    explicit QZGridViewController(QObject *parent = nullptr);
    ~QZGridViewController() override;

    void setDelegate(QZGridViewControllerDelegate *d) { m_delegate = d; }
    void setShowDownloadButton(bool s) { m_showDownloadButton = s; }
    void setShowSaveMediaButton(bool s) { m_showSaveMediaButton = s; }
    void setShowDeleteMediaButton(bool s) { m_showDeleteMediaButton = s; }
    void setShowMoveButton(bool s) { m_showMoveButton = s; }
    // The stored point starts with y at NoOffset, so until this is called there is no offset to
    // restore.
    void setInitialContentOffset(const QPointF &p) { m_initialContentOffset = p; }
    void setBrowser(QZPhotoBrowser *browser) { m_browser = browser; }
    QZPhotoBrowser *browser() const { return m_browser; }
    bool selectionMode() const { return m_selectionMode; }
    void setSelectionMode(bool mode);

    void setGridButtonsEnabled(bool enabled);
    void setGridButtonsDynamically();
    void setToolBarItemsForSelectionMode(bool mode);
    QRectF frameForToolbar() const;
    qreal getColumns() const;
    qreal getMargin() const;
    qreal getGutter() const;
    void performLayout();

    // Toolbar actions.
    void showSelectionSheet(ui::BarButtonItem *sender);
    void selectAllPhotos(bool select);
    void invertSelection();
    void deleteButton();
    void moveButton();
    void downloadPhotos(ui::BarButtonItem *sender);
    void showSingleView();

    ui::CollectionView *collectionView() const { return m_collectionView; }
    ui::Toolbar *toolbar() const { return m_toolbar; }
    ui::BarButtonItem *singleViewButton() const { return m_singleViewButton; }
    ui::BarButtonItem *deleteImageButton() const { return m_deleteImageButton; }
    ui::BarButtonItem *downloadButton() const { return m_downloadButton; }
    ui::BarButtonItem *moveItem() const { return m_moveButton; }
    ui::BarButtonItem *selectionSheetButton() const { return m_selectionSheetButton; }
    // Works from the item number, not the index path, which each cell stores separately.
    QZGridCell *cellForIndex(quint64 index) const;

    // CollectionViewDataSource / Delegate
    int collectionViewNumberOfItemsInSection(ui::CollectionView *, int) override;
    ui::CollectionViewCell *collectionViewCellForItemAtIndexPath(ui::CollectionView *, const ui::IndexPath &) override;
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView *, const ui::IndexPath &) override;
    void collectionViewDidEndDisplayingCellForItemAtIndexPath(ui::CollectionView *, ui::CollectionViewCell *,
                                                              const ui::IndexPath &) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void setupToolbar();
    void restoreScrollPosition();
    // Takes the object exactly as a notification carries it, a QVariant holding the photo as a
    // QObject pointer, rather than a photo pointer.
    std::vector<QZGridCell *> cellsShowingPhoto(const QVariant &photoObject) const;

    QZGridViewControllerDelegate *m_delegate = nullptr;
    QPointer<QZPhotoBrowser> m_browser;
    // These QPointer members read null once their object is destroyed, so each must be checked
    // before use.
    QPointer<ui::CollectionView> m_collectionView;
    ui::CollectionViewFlowLayout *m_layout = nullptr;
    ui::Toolbar *m_toolbar = nullptr;
    QPointer<ui::BarButtonItem> m_singleViewButton, m_deleteImageButton, m_downloadButton, m_moveButton,
        m_selectionSheetButton;
    // Two sets of layout values, columns 6 or 8 with margin 1 and gutter 2 in both; the getters
    // return one set or the other.
    qreal m_columns = 6, m_columnsL = 8, m_margin = 1, m_marginL = 1, m_gutter = 2, m_gutterL = 2;
    bool m_selectionMode = false;
    bool m_showDeleteMediaButton = false, m_showMoveButton = false, m_showDownloadButton = false,
         m_showSaveMediaButton = false;
    QPointF m_initialContentOffset{0, NoOffset};
    // Starts at -1, a width no view has, so the first layout's width always differs from the
    // stored one.
    qreal m_lastLayoutWidth = -1;
};
