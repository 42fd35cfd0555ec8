#pragma once

#include "platform/image/decoded_image.h"
#include "platform/ui/image_view.h"

#include <QElapsedTimer>
#include <QFutureWatcher>

class QZTapDetectingImageView;
class QZTapDetectingView;

class QZTapDetectingImageViewDelegate
{
public:
    virtual ~QZTapDetectingImageViewDelegate() = default;
    // The point is in the image view's coordinates.
    virtual void imageViewSingleTapDetected(QZTapDetectingImageView *, const QPointF &) {}
    virtual void imageViewDoubleTapDetected(QZTapDetectingImageView *, const QPointF &) {}
    virtual void imageViewTripleTapDetected(QZTapDetectingImageView *, const QPointF &) {}
};

class QZTapDetectingViewDelegate
{
public:
    virtual ~QZTapDetectingViewDelegate() = default;
    virtual void viewSingleTapDetected(QZTapDetectingView *, const QPointF &) {}
    virtual void viewDoubleTapDetected(QZTapDetectingView *, const QPointF &) {}
    virtual void viewTripleTapDetected(QZTapDetectingView *, const QPointF &) {}
};

// Counts clicks into single, double and triple taps, and hands a press that moves on to the scroll view
// around the widget as a drag (so a photo pans, pages turn and a downward drag closes).
class QZTapCounter
{
public:
    // Answers whether the event was taken; `tapped` gets the count (1-3) and the point of a finished tap.
    bool handle(QWidget *widget, QEvent *event, const std::function<void(int, const QPointF &)> &tapped);

private:
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
    QPointF m_lastTapAt;
    QElapsedTimer m_sinceLastTap;
    int m_count = 0;
};

// The photo of a page: an image view that counts taps and keeps the frames of an animated GIF so the
// browser can hold it still while pages move. A large picture drawn smaller than itself is scaled on a
// worker thread; until that is done it is drawn quickly, unsmoothed.
class QZTapDetectingImageView : public ui::ImageView
{
    Q_OBJECT

public:
    explicit QZTapDetectingImageView(QWidget *parent = nullptr);
    explicit QZTapDetectingImageView(const QImage &image, QWidget *parent = nullptr);

    QZTapDetectingImageViewDelegate *tapDelegate() const { return m_tapDelegate; }
    void setTapDelegate(QZTapDetectingImageViewDelegate *d) { m_tapDelegate = d; }

    // The frames and total duration of an animated picture (empty for a still one).
    image::DecodedImage savedAnimationImages() const { return m_savedAnimation; }
    void setSavedAnimationImages(const image::DecodedImage &frames) { m_savedAnimation = frames; }
    double savedAnimationDuration() const { return m_savedDuration; }
    void setSavedAnimationDuration(double seconds) { m_savedDuration = seconds; }
    // Plays the saved frames, or shows the first of them standing still.
    void startAnimatedGIF(bool animate);
    bool isAnimatingGIF() const;

    void handleSingleTap(const QPointF &p);
    void handleDoubleTap(const QPointF &p);
    void handleTripleTap(const QPointF &p);

    // Whether the smoothly scaled picture for the current size is ready (else the picture is drawn scaled fast).
    bool hasScaledPicture() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestScaled(const QSize &pixels);

    QZTapDetectingImageViewDelegate *m_tapDelegate = nullptr;
    image::DecodedImage m_savedAnimation;
    double m_savedDuration = 0;
    QZTapCounter m_taps;
    QImage m_scaled;
    qint64 m_scaledFrom = 0;
    QFutureWatcher<QImage> *m_scaling = nullptr;
    QSize m_scalingTo;
    qint64 m_scalingFrom = 0;
};

// The black background of a page; counts taps outside the photo.
class QZTapDetectingView : public ui::View
{
    Q_OBJECT

public:
    explicit QZTapDetectingView(QWidget *parent = nullptr);

    QZTapDetectingViewDelegate *tapDelegate() const { return m_tapDelegate; }
    void setTapDelegate(QZTapDetectingViewDelegate *d) { m_tapDelegate = d; }

    void handleSingleTap(const QPointF &p);
    void handleDoubleTap(const QPointF &p);
    void handleTripleTap(const QPointF &p);

protected:
    bool event(QEvent *event) override;

private:
    QZTapDetectingViewDelegate *m_tapDelegate = nullptr;
    QZTapCounter m_taps;
};
