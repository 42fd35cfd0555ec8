/*
 * Shows one photo page. The constructor builds a black background that catches taps, the photo
 * view and a progress ring, and it subscribes to the photo's progress notifications. setPhoto
 * chooses between two paths. displayImage installs the browser's decoded image and fits the zoom
 * scales to the bounds. showLoadingIndicator sets every zoom scale to 0 while the photo loads. A
 * failed image brings up an error picture and a retry button that asks the photo to load again.
 * layoutSubviews and the zoom delegate keep the picture centred while it is smaller than the page.
 * Single taps toggle the controls after a delay, and double taps zoom.
 */
#include "media/QZZoomingScrollView.h"

#include "media/QZCaptionView.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/image/view_loading.h"
#include "platform/ui/image.h"
#include "platform/views/circular_progress_view.h"

#include <QMetaObject>
#include <cmath>

QZZoomingScrollView::QZZoomingScrollView(QZPhotoBrowser *browser, QWidget *parent)
    : ui::ZoomingScrollView(parent)
    , m_browser(browser)
{
    // The background lies under the photo view and catches taps that miss the picture.
    // contentOffsetDidChange and layoutSubviews keep it over the visible area.
    m_tapView = new QZTapDetectingView;
    m_tapView->setFrame(bounds());
    m_tapView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_tapView->setBackgroundColor(Qt::black);
    m_tapView->setTapDelegate(this);
    addScrolledSubview(m_tapView);

    m_photoImageView = new QZTapDetectingImageView;
    m_photoImageView->setFrame(QRectF());
    m_photoImageView->setTapDelegate(this);
    // The view's frame is the picture's size times the zoom: the picture fills it.
    m_photoImageView->setContentMode(ui::ContentMode::ScaleToFill);
    m_photoImageView->setBackgroundColor(Qt::black);
    addScrolledSubview(m_photoImageView);

    // The starting rectangle only gives the ring its 40×40 size; centre() moves it to the middle
    // of the page whenever it is shown or laid out.
    m_loadingIndicator = new views::CircularProgressView(QRectF(140, 30, 40, 40));
    m_loadingIndicator->setUserInteractionEnabled(false);
    m_loadingIndicator->setThickness(4);   // a tenth of its size
    m_loadingIndicator->setProgressTintColor(Qt::white);
    m_loadingIndicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                            | ui::FlexibleBottomMargin);
    addSubview(m_loadingIndicator);

    foundation::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QZPhoto::ProgressNotification), [this](const foundation::Notification &n) {
            const QVariantMap info = n.object.toMap();
            // Progress for any other photo, or arriving while the page has no photo, is ignored.
            if (!m_photo || !m_photo->isPhotoObject(info.value(QStringLiteral("photo"))))
                return;
            const double progress = qBound(0.0, info.value(QStringLiteral("progress")).toDouble(), 1.0);
            QPointer<QZZoomingScrollView> self(this);
            // The notification may be posted on another thread. With AutoConnection the update
            // then runs on this view's thread. The QPointer drops the update if the page was
            // destroyed before it ran.
            QMetaObject::invokeMethod(this, [self, progress] {
                if (self)
                    self->m_loadingIndicator->setProgress(progress);
            }, Qt::AutoConnection);
        });

    setBackgroundColor(Qt::black);
    setZoomDelegate(this);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

QZZoomingScrollView::~QZZoomingScrollView()
{
    // Removing the observer stops the lambda, which captures this, from running after destruction.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QZCaptionView *QZZoomingScrollView::captionView() const
{
    return m_captionView;
}

void QZZoomingScrollView::setCaptionView(QZCaptionView *view)
{
    m_captionView = view;
}

void QZZoomingScrollView::setPhoto(const QZPhotoPtr &photo)
{
    // Loading is cancelled only when the photo is cleared. Replacing one photo with another leaves
    // the old load running.
    if (!photo && m_photo)
        m_photo->cancelAnyLoading();
    m_photo = photo;
    if (m_browser && !m_browser->imageForPhoto(m_photo).isNull())
        displayImage();
    else
        showLoadingIndicator();
}

void QZZoomingScrollView::displayImage()
{
    // Returns early while an image is already shown, so repeated calls don't reset the user's
    // zoom. prepareForReuse and displayImageFailure clear the image, which lets this run again.
    if (!m_photo || !m_photoImageView->image().isNull())
        return;
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    setContentSize(QSizeF(0, 0));
    m_photoImageView->setSavedAnimationDuration(0);
    m_photoImageView->setSavedAnimationImages(image::DecodedImage());

    // Without a browser the image is null, and the page shows the failure.
    const image::DecodedImage img = m_browser ? m_browser->imageForPhoto(m_photo) : image::DecodedImage();
    if (img.isNull()) {
        displayImageFailure();
        setNeedsLayout();
        return;
    }
    hideLoadingIndicator();
    hideImageFailure();
    if (img.isAnimated()) {
        m_photoImageView->setSavedAnimationImages(img);
        // Frame delays are summed into seconds. For example, delays of 100, 100 and 50 ms give
        // 0.25 s.
        double total = 0;
        for (int ms : img.frameDelaysMs())
            total += ms / 1000.0;
        m_photoImageView->setSavedAnimationDuration(total);
        image::showImage(m_photoImageView, img);
    } else {
        m_photoImageView->setImage(img.image());
    }
    m_photoImageView->setHidden(false);
    // The frame uses device-independent size, so a 2000×1000 picture at pixel ratio 2 lays out as
    // 1000×500 at zoom 1.
    const QSizeF size = img.image().deviceIndependentSize();
    m_photoImageView->setFrame(QRectF(QPointF(0, 0), size));
    setContentSize(size);
    setMaxMinZoomScalesForCurrentBounds();
    setNeedsLayout();
}

void QZZoomingScrollView::displayImageFailure()
{
    hideLoadingIndicator();
    // Clearing the image also lets a later displayImage run, because displayImage does nothing
    // while an image is set.
    image::stopAnimation(m_photoImageView);
    m_photoImageView->setImage(QImage());
    if (!m_loadingError) {
        m_loadingError = new ui::ImageView(ui::imageNamed(QStringLiteral("QZPhotoBrowser.bundle/images/ImageError.png")));
        m_loadingError->setUserInteractionEnabled(false);
        m_loadingError->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                            | ui::FlexibleBottomMargin);
        m_loadingError->sizeToFit();
        addSubview(m_loadingError);
    }
    m_loadingError->show();
    // Raising puts the error picture above the photo and background views added earlier.
    m_loadingError->raise();
    centre(m_loadingError);
    // A picture that did not come (a lost connection, an answer cut short) can be asked for again.
    if (!m_retryButton) {
        m_retryButton = new ui::Button(ui::ButtonType::System);
        m_retryButton->setTitle(foundation::tr(QStringLiteral("TRY_AGAIN")));
        m_retryButton->setTintColor(Qt::white);
        m_retryButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                           | ui::FlexibleBottomMargin);
        m_retryButton->sizeToFit();
        m_retryButton->addAction(ui::ControlEvent::TouchUpInside, [this] { retryLoading(); });
        addSubview(m_retryButton);
    }
    m_retryButton->show();
    m_retryButton->raise();
    placeRetryButton();
}

void QZZoomingScrollView::placeRetryButton()
{
    if (!m_retryButton || !m_loadingError)
        return;
    const QRectF error = m_loadingError->frame();
    const QSizeF size = m_retryButton->frame().size();
    // The button is centred horizontally under the error picture, 12 points below it, with x
    // rounded down to whole points.
    m_retryButton->setFrame(QRectF(QPointF(std::floor(error.center().x() - size.width() / 2), error.bottom() + 12), size));
}

void QZZoomingScrollView::retryLoading()
{
    const QZPhotoPtr photo = m_photo;
    if (!photo)
        return;
    hideImageFailure();
    // The ring is reset to 0 and shown before the load starts, so progress notifications land on a
    // visible ring.
    showLoadingIndicator();
    photo->loadUnderlyingImageAndNotify();
}

void QZZoomingScrollView::hideImageFailure()
{
    if (m_retryButton) {
        m_retryButton->removeFromSuperview();
        // The pointers are nulled so the next failure builds a fresh button and error picture.
        m_retryButton->deleteLater();
        m_retryButton = nullptr;
    }
    if (!m_loadingError)
        return;
    m_loadingError->removeFromSuperview();
    m_loadingError->deleteLater();
    m_loadingError = nullptr;
}

void QZZoomingScrollView::showLoadingIndicator()
{
    // All three scales go to 0 while loading, which turns zooming off. Because of this,
    // handleDoubleTap and unscaledPointInImage guard against a zero scale.
    setZoomScale(0);
    setMinimumZoomScale(0);
    setMaximumZoomScale(0);
    m_loadingIndicator->setProgress(0);
    m_loadingIndicator->setHidden(false);
    m_loadingIndicator->raise();
    centre(m_loadingIndicator);
    if (m_loadingError)
        m_loadingError->setHidden(true);
}

void QZZoomingScrollView::hideLoadingIndicator()
{
    m_loadingIndicator->setHidden(true);
}

void QZZoomingScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    // Resetting to 1 first makes the photo view's frame read at the picture's own size.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    const QImage img = m_photoImageView->image();
    if (img.isNull())
        return;
    QRectF frame = m_photoImageView->frame();
    // layoutSubviews may have shifted the frame to centre it, so the fit is measured from the
    // origin.
    frame.moveTopLeft(QPointF(0, 0));
    m_photoImageView->setFrame(frame);

    const QSizeF bs = bounds().size();
    const QSizeF is = frame.size();
    // Before the first layout there is no size to fit to: leave the picture at its own size.
    if (bs.isEmpty() || is.isEmpty())
        return;
    // For bounds of 1024×768 and a 2048×1024 picture, xScale is 0.5 and yScale 0.75. That gives a
    // minimum of 0.5 and a maximum of 4.
    const qreal xScale = bs.width() / is.width();
    const qreal yScale = bs.height() / is.height();
    qreal minScale = qMin(xScale, yScale);
    if (xScale >= 1 && yScale >= 1)
        minScale = 1;   // a picture smaller than the page is never blown up to fit
    // The desktop's window is tablet-sized.
    const qreal maxScale = 4;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(initialZoomScaleWithMinScale());
    // When the starting zoom fills the page rather than fitting it, the content is offset to show
    // the middle, and scrolling stays off until a zoom begins. For example, with bounds of
    // 1024×768, a 2000×1600 picture and a zoom of 0.512, the offset is (0, 25.6).
    if (std::abs(zoomScale() - minScale) > 1e-9) {
        setContentOffset(QPointF((is.width() * zoomScale() - bs.width()) / 2, (is.height() * zoomScale() - bs.height()) / 2));
        setScrollEnabled(false);
    } else {
        setScrollEnabled(true);
    }
    setNeedsLayout();
}

qreal QZZoomingScrollView::initialZoomScaleWithMinScale()
{
    qreal zoom = minimumZoomScale();
    if (m_browser && m_browser->zoomPhotosToFill()) {
        const QSizeF bs = bounds().size();
        // Dividing by the current zoom gives the picture's unzoomed size.
        const QSizeF is = m_photoImageView->frame().size() / (zoomScale() > 0 ? zoomScale() : 1);
        if (!bs.isEmpty() && !is.isEmpty()) {
            const qreal boundsAR = bs.width() / bs.height();
            const qreal imageAR = is.width() / is.height();
            // The page fills only when the aspect ratios differ by less than 0.17. For bounds of
            // 1024×768 (1.333) and 2000×1600 (1.25), the difference is 0.083. The zoom is then
            // max(0.512, 0.48) = 0.512, clamped between the minimum and maximum scales.
            if (std::abs(boundsAR - imageAR) < 0.17) {
                zoom = qMax(bs.width() / is.width(), bs.height() / is.height());
                zoom = qMin(qMax(minimumZoomScale(), zoom), maximumZoomScale());
            }
        }
    }
    return zoom;
}

void QZZoomingScrollView::prepareForReuse()
{
    hideImageFailure();
    setPhoto(nullptr);
    // Only the references are dropped; the caption and button views are not deleted here.
    m_captionView = nullptr;
    m_selectedButton = nullptr;
    removeWebMButtons();
    image::stopAnimation(m_photoImageView);
    m_photoImageView->setImage(QImage());
    m_photoImageView->setSavedAnimationImages(image::DecodedImage());
    // NoIndex marks the page as not assigned to any item.
    m_index = NoIndex;
}

ui::View *QZZoomingScrollView::webMButton() const
{
    for (ui::View *v : findChildren<ui::View *>(Qt::FindDirectChildrenOnly)) {
        // Buttons flagged as removed are skipped.
        if (v->tag() == WebMButtonTag && !v->property("qz_removed").toBool())
            return v;
    }
    return nullptr;
}

void QZZoomingScrollView::removeWebMButtons()
{
    // A page reused for another item never keeps the last video's button.
    while (ui::View *button = webMButton()) {
        // deleteLater keeps the button a child until the event loop runs. Without the flag,
        // webMButton would keep returning it and the loop would never end.
        button->setProperty("qz_removed", true);
        button->hide();
        button->deleteLater();
    }
}

void QZZoomingScrollView::centre(QWidget *view)
{
    auto *v = qobject_cast<ui::View *>(view);
    if (!v)
        return;
    const QSizeF bs = bounds().size();
    const QSizeF s = v->frame().size();
    v->setFrame(QRectF(std::floor(float((bs.width() - s.width()) / 2.0)), std::floor(float((bs.height() - s.height()) / 2.0)),
                       s.width(), s.height()));
}

void QZZoomingScrollView::contentOffsetDidChange()
{
    // The background covers what is visible, wherever the content has scrolled.
    if (m_tapView)
        m_tapView->setFrame(QRectF(contentOffset(), bounds().size()));
}

void QZZoomingScrollView::layoutSubviews()
{
    m_tapView->setFrame(QRectF(contentOffset(), bounds().size()));
    if (!m_loadingIndicator->isHidden())
        centre(m_loadingIndicator);
    if (m_loadingError) {
        centre(m_loadingError);
        placeRetryButton();
    }
    if (ui::View *button = webMButton())
        centre(button);
    ui::ZoomingScrollView::layoutSubviews();

    const QSizeF bs = bounds().size();
    QRectF frame = m_photoImageView->frame();
    const QRectF before = frame;
    // A picture narrower than the page is centred. For example, with a width of 600 on a 1024-wide
    // page, left becomes 212. A wider picture starts at 0 so scrolling reaches its edges.
    frame.moveLeft(frame.width() < bs.width() ? std::floor(float((bs.width() - frame.width()) / 2.0)) : 0);
    frame.moveTop(frame.height() < bs.height() ? std::floor(float((bs.height() - frame.height()) / 2.0)) : 0);
    if (frame != before)
        m_photoImageView->setFrame(frame);
}

ui::View *QZZoomingScrollView::viewForZoomingInScrollView(ui::ZoomingScrollView *)
{
    return m_photoImageView;
}

void QZZoomingScrollView::scrollViewWillBeginDragging(ui::ScrollView *)
{
    if (m_browser)
        m_browser->cancelControlHiding();
}

void QZZoomingScrollView::scrollViewWillBeginZooming(ui::ZoomingScrollView *, ui::View *)
{
    setScrollEnabled(true);
    if (m_browser)
        m_browser->cancelControlHiding();
}

void QZZoomingScrollView::scrollViewDidEndDraggingWillDecelerate(ui::ScrollView *, bool)
{
    if (m_browser)
        m_browser->hideControlsAfterDelay();
}

void QZZoomingScrollView::scrollViewDidZoom(ui::ZoomingScrollView *)
{
    setNeedsLayout();
    // Laying out at once keeps the picture centred at each step of a zoom, not just after it ends.
    layoutIfNeeded();
}

QPointF QZZoomingScrollView::unscaledPointInImage(const QPointF &pointInPage) const
{
    const qreal zoom = zoomScale() > 0 ? zoomScale() : 1;
    // Converts a page point into the picture's unzoomed coordinates. For example, the point (300,
    // 200) with offset (0, 0), image origin (212, 0) and zoom 0.5 gives (176, 400).
    return (pointInPage + contentOffset() - m_photoImageView->frame().topLeft()) / zoom;
}

void QZZoomingScrollView::handleSingleTap(const QPointF &)
{
    // The 0.2 s delay lets a double tap cancel the toggle that its first tap scheduled.
    if (m_browser)
        m_browser->performAfterDelay(0.2, [browser = m_browser] { if (browser) browser->toggleControls(); });
}

void QZZoomingScrollView::handleDoubleTap(const QPointF &touchPoint)
{
    if (!m_browser)
        return;
    // Cancels the control toggle that the first tap of this double tap queued.
    m_browser->cancelPreviousPerformRequests();
    // Any zoom other than the minimum or the starting fill zoom goes back to the minimum.
    // Otherwise the view zooms to halfway between the minimum and maximum around the touch. For
    // example, with a minimum of 0.5 and a maximum of 4 the scale is 2.25, and a 1024×768 page
    // shows a rect of about 455×341.
    if (std::abs(zoomScale() - minimumZoomScale()) > 1e-6 && std::abs(zoomScale() - initialZoomScaleWithMinScale()) > 1e-6) {
        setZoomScale(minimumZoomScale(), true);
    } else {
        const qreal newScale = (maximumZoomScale() + minimumZoomScale()) / 2;
        // While loading, both scales are 0, so newScale is 0 and the double tap does nothing.
        if (newScale > 0) {
            const qreal w = bounds().width() / newScale;
            const qreal h = bounds().height() / newScale;
            zoomToRect(QRectF(touchPoint.x() - w / 2, touchPoint.y() - h / 2, w, h), true);
        }
    }
    m_browser->hideControlsAfterDelay();
}

void QZZoomingScrollView::imageViewSingleTapDetected(QZTapDetectingImageView *, const QPointF &)
{
    // The tap position is not used.
    handleSingleTap(QPointF());
}

void QZZoomingScrollView::imageViewDoubleTapDetected(QZTapDetectingImageView *view, const QPointF &p)
{
    handleDoubleTap(unscaledPointInImage(view->convertPointToView(p, this)));
}

void QZZoomingScrollView::viewSingleTapDetected(QZTapDetectingView *, const QPointF &)
{
    handleSingleTap(QPointF());
}

void QZZoomingScrollView::viewDoubleTapDetected(QZTapDetectingView *view, const QPointF &p)
{
    handleDoubleTap(unscaledPointInImage(view->convertPointToView(p, this)));
}
