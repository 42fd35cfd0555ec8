#pragma once

#include "media/QZPhoto.h"
#include "media/QZTapDetectingViews.h"
#include "platform/ui/button.h"
#include "platform/ui/zooming_scroll_view.h"

#include <QPointer>
#include <limits>

class QZPhotoBrowser;
class QZCaptionView;
namespace views { class CircularProgressView; }

// One page of the photo browser: shows one photo fitted to the page (or filling it when its shape is
// close to the page's), zooms by double-click, Ctrl+wheel and pinch, centres the picture while it is
// smaller than the page, shows a progress ring while the photo loads and an error picture when it failed.
class QZZoomingScrollView : public ui::ZoomingScrollView,
                            public ui::ZoomingScrollViewDelegate,
                            public QZTapDetectingImageViewDelegate,
                            public QZTapDetectingViewDelegate
{
    Q_OBJECT

public:
    static constexpr quint64 NoIndex = std::numeric_limits<quint64>::max();
    static constexpr int WebMButtonTag = 999;

    explicit QZZoomingScrollView(QZPhotoBrowser *browser, QWidget *parent = nullptr);
    ~QZZoomingScrollView() override;

    quint64 index() const { return m_index; }
    void setIndex(quint64 index) { m_index = index; }
    QZPhotoPtr photo() const { return m_photo; }
    void setPhoto(const QZPhotoPtr &photo);
    QZCaptionView *captionView() const;
    void setCaptionView(QZCaptionView *view);
    ui::Button *selectedButton() const { return m_selectedButton; }
    void setSelectedButton(ui::Button *button) { m_selectedButton = button; }

    QZTapDetectingImageView *photoImageView() const { return m_photoImageView; }
    QZTapDetectingView *tapView() const { return m_tapView; }
    views::CircularProgressView *loadingIndicator() const { return m_loadingIndicator; }
    ui::ImageView *loadingError() const { return m_loadingError; }
    // The "Try Again" button shown under the error image of a picture that did not load.
    ui::Button *retryButton() const { return m_retryButton; }

    void displayImage();
    void displayImageFailure();
    void hideImageFailure();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void setMaxMinZoomScalesForCurrentBounds();
    qreal initialZoomScaleWithMinScale();
    void prepareForReuse();
    // The video's play button, a direct child kept centred on the page (null for a picture).
    ui::View *webMButton() const;
    void removeWebMButtons();
    // Puts a kit view in the middle of the page (whole points).
    void centre(QWidget *view);

    void handleSingleTap(const QPointF &touchPoint);
    void handleDoubleTap(const QPointF &touchPoint);

    void layoutSubviews() override;

    // ZoomingScrollViewDelegate
    ui::View *viewForZoomingInScrollView(ui::ZoomingScrollView *) override;
    void scrollViewWillBeginDragging(ui::ScrollView *) override;
    void scrollViewWillBeginZooming(ui::ZoomingScrollView *, ui::View *) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView *, bool) override;
    void scrollViewDidZoom(ui::ZoomingScrollView *) override;

    // Tap delegates
    void imageViewSingleTapDetected(QZTapDetectingImageView *, const QPointF &) override;
    void imageViewDoubleTapDetected(QZTapDetectingImageView *, const QPointF &) override;
    void viewSingleTapDetected(QZTapDetectingView *, const QPointF &) override;
    void viewDoubleTapDetected(QZTapDetectingView *, const QPointF &) override;

protected:
    void contentOffsetDidChange() override;

private:
    QPointF unscaledPointInImage(const QPointF &pointInPage) const;
    void placeRetryButton();
    void retryLoading();

    QPointer<QZPhotoBrowser> m_browser;
    QZTapDetectingView *m_tapView = nullptr;
    QZTapDetectingImageView *m_photoImageView = nullptr;
    views::CircularProgressView *m_loadingIndicator = nullptr;
    ui::ImageView *m_loadingError = nullptr;
    ui::Button *m_retryButton = nullptr;
    quint64 m_index = NoIndex;
    QZPhotoPtr m_photo;
    QPointer<QZCaptionView> m_captionView;
    QPointer<ui::Button> m_selectedButton;
};
