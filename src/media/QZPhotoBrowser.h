#pragma once

#include "media/QZGridViewController.h"
#include "media/QZPhoto.h"
#include "media/QZPhotoBrowserDelegate.h"
#include "common/KVRInteractiveModalViewController.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/paged_scroll_view.h"
#include "platform/ui/view_controller.h"
#include "platform/views/progress_hud.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <limits>
#include <vector>

class QZZoomingScrollView;
class QZCaptionView;
class KVRPicturesSaveOutcome;
namespace ui {
class Button;
class NavigationBar;
class Toolbar;
}

// The full-screen viewer of a thread's (or an album's) images, animated GIFs and WebM videos: one photo
// per page in a horizontally paged view, the pages reused so only the page shown (and, while a page
// turns, its neighbour) exists and only the photo shown and its two neighbours keep their pictures.
// Around the pages: a navigation bar and a toolbar that hide after a delay and come back on a click, a
// thumbnail grid, and a selection mode whose save, delete and move go to the delegate. The delegate
// supplies the photos and holds the selection. A browser is shown once; openers make a new one each time.
class QZPhotoBrowser : public KVRInteractiveModalViewController,
                       public ui::ScrollViewDelegate,
                       public QZGridViewControllerDelegate
{
    Q_OBJECT

public:
    static constexpr qint64 PhotoCountNotAsked = std::numeric_limits<qint64>::max();
    static constexpr qreal PagePadding = 10;

    explicit QZPhotoBrowser(QZPhotoBrowserDelegate *delegate, QObject *parent = nullptr);
    ~QZPhotoBrowser() override;

    QZPhotoBrowserDelegate *delegate() const;
    void setDelegate(QZPhotoBrowserDelegate *delegate);

    // Draws the pictures of the browser's bars and of its grid into the shared picture cache. For a worker
    // thread that runs before a browser opens: drawing them costs the opening turn several milliseconds.
    static void preparePictures();

    // Settings: read when the view is built, so set them before showing the browser.
    bool displayActionButton = true;
    bool displayNavArrows = false;
    bool displaySelectionButtons = false;
    bool alwaysShowControls = false;
    bool enableGrid = true;
    bool startOnGrid = false;
    bool enableSwipeToDismiss = true;
    quint64 delayToHideElements = 5;
    bool showSaveMediaButton = false;
    bool showDeleteMediaButton = false;
    bool showMoveButton = false;
    bool showSelectionButton = false;
    bool showDownloadButton = false;
    bool showDoneButton = false;
    bool pickerMode = false;
    bool disableInteractiveSwipeGesture = false;

    bool zoomPhotosToFill() const { return m_zoomPhotosToFill; }
    void setZoomPhotosToFill(bool fill) { m_zoomPhotosToFill = fill; }
    ui::BarButtonItem *downloadBarButton() const { return m_downloadBarButton; }
    void setDownloadBarButton(ui::BarButtonItem *item) { m_downloadBarButton = item; }
    ui::ViewController *activityViewController() const { return m_activityViewController; }

    // Paging and data.
    void setCurrentPhotoIndex(quint64 index);
    quint64 currentIndex() const { return m_currentPageIndex; }
    void reloadData();
    quint64 numberOfPhotos();
    QZPhotoPtr photoAtIndex(quint64 index);
    QZPhotoPtr thumbPhotoAtIndex(quint64 index);
    QZCaptionView *captionViewForPhotoAtIndex(quint64 index);
    image::DecodedImage imageForPhoto(const QZPhotoPtr &photo);
    void jumpToPageAtIndex(quint64 index, bool animated);
    void showNextPhotoAnimated(bool animated);
    void showPreviousPhotoAnimated(bool animated);
    void gotoNextPage();
    void gotoPreviousPage();
    void tilePages();
    void layoutVisiblePages();
    void performLayout();
    void didStartViewingPageAtIndex(quint64 index);
    void playWebMFile(ui::Button *button);
    void releaseAllUnderlyingPhotos(bool preserveCurrent);
    void didReceiveMemoryWarning();

    // Bars.
    void setControlsHiddenAnimatedPermanent(bool hidden, bool animated, bool permanent);
    void hideControlsAfterDelay();
    void cancelControlHiding();
    void hideControls();
    void toggleControls();
    bool areControlsHidden() const;
    void updateNavigation();
    QRectF frameForToolbar() const;
    QRectF frameForCaptionViewAtIndex(QZCaptionView *caption, quint64 index) const;
    QRectF frameForSelectedButtonAtIndex(ui::Button *button, quint64 index) const;
    QRectF frameForPagingScrollView() const;
    QRectF frameForPageAtIndex(quint64 index) const;
    QSizeF contentSizeForPagingScrollView() const;
    QPointF contentOffsetForPageAtIndex(quint64 index) const;

    // Delayed requests aimed at the browser (a single click's toggle, 0.2 s later); all of them are
    // dropped by cancelPreviousPerformRequests.
    void performAfterDelay(double seconds, std::function<void()> fn);
    void cancelPreviousPerformRequests();

    // Actions.
    void doneButtonPressed(QObject *sender);
    void actionButtonPressed(QObject *sender);
    void saveButton(ui::BarButtonItem *sender);
    void showSaveActionSheet(ui::BarButtonItem *sender);
    void cameraRollSaveAction(ui::BarButtonItem *sender);
    void saveCurrentImageProperly();
    void downloadPhotosCacheToTempBarButtonItem(bool locally, ui::BarButtonItem *item);
    bool selectCurrentPhoto();
    quint64 numberOfSelectedPhotos();
    void showPickerSheet(ui::ViewController *sheet);
    void showProgressHUDWithMessage(const QString &message);
    void hideProgressHUD(bool animated);
    void applyColourScheme(const QColor &colour);

    // Selection and the grid.
    void setSelectionModeOn(bool on);
    void toggleSelection();
    void setSelectionButtonTitle();
    bool photoIsSelectedAtIndex(quint64 index);
    void setPhotoSelectedAtIndex(bool selected, quint64 index);
    void selectedButtonTapped(ui::Button *button);
    void updateVisiblePageStates();
    void refreshDataSource();
    void setGridButtonsEnabled(bool enabled);
    void showGrid(bool animated);
    void showGridAnimated() { showGrid(true); }
    void hideGrid();
    bool showingGridView() const { return m_gridController != nullptr; }
    QZGridViewController *gridController() const { return m_gridController; }
    void deleteButton();
    void moveButton();
    void deletePhotoAnimated(bool animated);

    // QZGridViewControllerDelegate
    void gridDeleteButtonPressed() override { deleteButton(); }
    void gridMoveButtonPressed() override { moveButton(); }
    void gridRefreshPhotos() override { refreshDataSource(); }
    void setAllPhotosSelected(bool selected) override;
    void invertSelectedPhotos() override;

    // A drag down closed the browser: the status bar takes the scheme's colour again.
    void dismissCompletionMethods() override;

    // Tests and benchmarks: what is on screen.
    ui::PagedScrollView *pagingScrollView() const { return m_pagingScrollView; }
    ui::Toolbar *toolbar() const { return m_toolbar; }
    std::vector<QZZoomingScrollView *> visiblePages() const { return m_visiblePages; }
    size_t recycledPageCount() const { return m_recycledPages.size(); }
    QZZoomingScrollView *pageDisplayedAtIndex(quint64 index) const;
    QZZoomingScrollView *pageDisplayingPhoto(const QZPhotoPtr &photo) const;
    ui::BarButtonItem *previousButton() const { return m_previousButton; }
    ui::BarButtonItem *nextButton() const { return m_nextButton; }
    ui::BarButtonItem *actionButton() const { return m_actionButton; }
    ui::BarButtonItem *doneButton() const { return m_doneButton; }
    ui::BarButtonItem *saveItem() const { return m_saveButton; }
    ui::BarButtonItem *deleteImageButton() const { return m_deleteImageButton; }
    ui::BarButtonItem *moveItem() const { return m_moveButton; }
    ui::BarButtonItem *gridButton() const { return m_gridButton; }
    ui::BarButtonItem *selectionButton() const { return m_selectionButton; }
    views::ProgressHUD *progressHUD() const { return m_progressHUD; }
    bool isControlHidingScheduled() const { return m_controlVisibilityTimer.isActive(); }
    // Pictures held by the photos now (decoded bytes), thumbnails apart.
    qint64 heldImageBytes() const;
    const std::vector<QZPhotoPtr> &photoSlots() const { return m_photos; }
    // A save into Pictures that left files out: the overlay goes, and an alert over the browser (or its
    // grid) says what and why. Also for the opener whose downloads saved the browser's selection.
    void showFailedSave(const KVRPicturesSaveOutcome &outcome);

Q_SIGNALS:
    // A save into the Pictures folder ended: the files written, and whether any failed.
    void savedToPictures(const QStringList &paths, bool failed);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The pages take the keys, or the grid's list while the grid is up.
    QWidget *viewForKeys() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void willMoveToParentViewController(ui::ViewController *parent) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void pointerMoved(const QPoint &global);

    // ScrollViewDelegate (the pages)
    void scrollViewDidScroll(ui::ScrollView *) override;
    void scrollViewWillBeginDragging(ui::ScrollView *) override;
    void scrollViewDidEndDecelerating(ui::ScrollView *) override;

private:
    bool isDisplayingPageForIndex(quint64 index) const;
    void configurePageForIndex(QZZoomingScrollView *page, quint64 index);
    void loadAdjacentPhotosIfNecessary(const QZPhotoPtr &photo);
    void handlePhotoLoadingDidEnd(QObject *photo);
    void rebuildToolbar();
    void composeNavigationBar();
    void setNavBarAppearance();
    void storePreviousNavBarAppearance();
    void restorePreviousNavBarAppearance();
    void pannedDown(ui::ScrollView::DragPhase phase, const QPointF &translation, const QPointF &velocity);
    void savePhotosToPictures(const std::vector<QZPhotoPtr> &photos);
    void showOutcome(bool success, const QString &text, const QString &details = QString());
    ui::NavigationBar *navigationBarIfAny() const;

    QPointer<QObject> m_delegateObject;
    QZPhotoBrowserDelegate *m_delegate = nullptr;
    bool m_zoomPhotosToFill = true;
    QPointer<ui::BarButtonItem> m_downloadBarButton;
    QPointer<ui::ViewController> m_activityViewController;

    qint64 m_photoCount = PhotoCountNotAsked;
    std::vector<QZPhotoPtr> m_photos;
    std::vector<QZPhotoPtr> m_thumbPhotos;
    // Weak: it belongs to the view tree, which can be deleted before the browser.
    QPointer<ui::PagedScrollView> m_pagingScrollView;
    std::vector<QZZoomingScrollView *> m_visiblePages;
    std::vector<QZZoomingScrollView *> m_recycledPages;
    quint64 m_currentPageIndex = 0;
    quint64 m_pageIndexBeforeRotation = 0;
    QRectF m_previousLayoutBounds;
    QPointer<QZGridViewController> m_gridController;
    QPointF m_currentGridContentOffset{0, std::numeric_limits<double>::max()};

    bool m_hasBelongedToViewController = false;
    bool m_performingLayout = false;
    bool m_rotating = false;
    bool m_viewIsActive = false;
    bool m_skipNextPagingScrollViewPositioning = false;
    bool m_viewHasAppearedInitially = false;
    bool m_dismissing = false;
    bool m_dismissDragRefused = false;

    ui::Toolbar *m_toolbar = nullptr;
    QPointer<ui::BarButtonItem> m_previousButton, m_nextButton, m_actionButton, m_doneButton, m_deleteImageButton,
        m_moveButton, m_selectionButton, m_saveButton, m_gridButton;
    QTimer m_controlVisibilityTimer;
    // The pointer's last place over the view, and how far it moved since the bars went.
    QPoint m_pointer;
    int m_pointerTravel = 0;
    std::vector<QPointer<QTimer>> m_delayedCalls;
    QPointer<views::ProgressHUD> m_progressHUD;

    // The look of the navigation bar of the screen below a pushed browser.
    bool m_didSavePreviousStateOfNavBar = false;
    bool m_previousNavBarHidden = false;
    bool m_previousNavBarTranslucent = false;
    int m_previousNavBarStyle = 0;
    QColor m_previousNavBarTintColor;
    QColor m_previousNavBarBarTintColor;
    QColor m_previousNavBarTitleColor;
    QPointer<ui::BarButtonItem> m_previousViewControllerBackButton;
};
