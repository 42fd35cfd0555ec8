#pragma once

// The kit's view: a QWidget spoken to in the toolkit's vocabulary (frame, bounds, background colour,
// alpha, subviews, layoutSubviews). Frames are in points (fractional); Qt places the widget at the
// rounded pixel rectangle.

#include "platform/ui/geometry.h"
#include "platform/ui/transform.h"

#include <QColor>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

class QGraphicsOpacityEffect;

namespace ui {

class GestureRecognizer;
class ViewController;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// How a view follows its superview's size changes (the toolkit's autoresizing mask).
enum AutoresizingFlag : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget *parent = nullptr);
    explicit View(const QRectF &frame, QWidget *parent = nullptr);
    ~View() override;

    QRectF frame() const;
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), frame().size()); }
    QPointF center() const { return frame().center(); }
    void setCenter(const QPointF &c);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &c);  // invalid or transparent: clear

    qreal alpha() const { return m_alpha; }
    // Counts the alpha's sets made outside animation frames; an animation drives the alpha only while
    // no later one was made.
    quint64 alphaGeneration() const { return m_alphaGeneration; }
    void setAlpha(qreal alpha);

    // The layer transform (animatable). A plain translation moves the view; a scale shows a picture
    // of the view, taken when the scale began, drawn scaled about its centre on black until the
    // transform is a plain translation again (screens scale only views that are not in use meanwhile).
    Transform3D layerTransform() const { return m_transform; }
    void setLayerTransform(const Transform3D &transform);

    // The toolkit's tint: explicit on this view, else the superview's, else the appearance's.
    QColor tintColor() const;
    void setTintColor(const QColor &c);
    // Whether this view was given a tint of its own.
    bool hasOwnTintColor() const { return m_tintColor.isValid(); }

    bool userInteractionEnabled() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }
    void setUserInteractionEnabled(bool enabled);
    bool isUserInteractionEnabled() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }

    // Qt widgets always clip their children to their rectangle; with rounded corners, clipping also
    // cuts the corners off the view and its subviews.
    void setClipsToBounds(bool clips);
    bool clipsToBounds() const { return m_clipsToBounds; }
    // The layer's corner radius: the background is drawn with rounded corners.
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    unsigned autoresizingMask() const { return m_autoresizing; }
    void setAutoresizingMask(unsigned mask) { m_autoresizing = mask; }

    ContentMode contentMode() const { return m_contentMode; }
    virtual void setContentMode(ContentMode mode);

    // Subviews: children that are shown in the view. A plain QWidget may be added too.
    void addSubview(QWidget *view);
    void insertSubviewAtIndex(QWidget *view, int index);
    void insertSubviewBelow(QWidget *view, QWidget *sibling);
    void insertSubviewAbove(QWidget *view, QWidget *sibling);
    void bringSubviewToFront(QWidget *view);
    void sendSubviewToBack(QWidget *view);
    // Detaches the view from its superview; it is not deleted (the caller owns it from then on).
    void removeFromSuperview();
    std::vector<QWidget *> subviews() const;
    QWidget *superview() const { return parentWidget(); }
    bool isDescendantOfView(const QWidget *view) const;
    View *viewWithTag(int tag);

    // Layout: subclasses place their subviews in layoutSubviews; setNeedsLayout coalesces requests
    // into one pass from the event loop, layoutIfNeeded runs a pending pass now.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    void setNeedsDisplay() { update(); }

    virtual QSizeF sizeThatFits(const QSizeF &size) const;
    void sizeToFit();

    // Gesture recognisers see the view's mouse events before the view does.
    void addGestureRecognizer(GestureRecognizer *recognizer);
    void removeGestureRecognizer(GestureRecognizer *recognizer);
    std::vector<GestureRecognizer *> gestureRecognizers() const;

    // Converts a point between this view's and another widget's coordinates.
    QPointF convertPointToView(const QPointF &p, const QWidget *view) const;
    QPointF convertPointFromView(const QPointF &p, const QWidget *view) const;
    QRectF convertRectToView(const QRectF &r, const QWidget *view) const;

    // Tests and screens: the view's picture, as it would be drawn.
    QImage snapshot();

    // A gesture recogniser took over a press this view had begun to handle: forget the press.
    virtual void touchesCancelled() {}
    static QEvent::Type touchesCancelledEventType();

    // The controller whose root view this is, if any.
    ViewController *viewController() const;

    // Called when the appearance (colour scheme) changes; the default just redraws.
    virtual void appearanceDidChange() { update(); }

protected:
    // Called after setBackgroundColor changed the colour.
    virtual void backgroundColorDidChange() {}
    // Called on a view and on every view below it that takes its tint from it, when that tint changed;
    // the default just redraws.
    virtual void tintColorDidChange() { update(); }

public:

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Fills the background; subclasses that draw call it first.
    void paintBackground(QPainter &painter);

private:
    friend class ViewController;
    friend void applyAnimatedFrame(View *, const QRectF &);
    friend void applyLayerTransform(View *, const Transform3D &);
    QRect pixelGeometry() const;
    void applyAutoresizing(const QSizeF &oldSize, const QSizeF &newSize);
    // Moves the autoresizing subviews for the size the view has now, from the size they were last placed
    // for. Runs when the frame is set (so subviews follow at once, shown or not, as on the phone) and on
    // resize events (sizes set by Qt itself, e.g. the window manager's).
    void syncAutoresizing();
    void updateCornerMask();
    void runLayout();

    QColor m_backgroundColor;
    QColor m_tintColor;
    qreal m_alpha = 1.0;
    quint64 m_alphaGeneration = 0;
    int m_tag = 0;
    unsigned m_autoresizing = AutoresizingNone;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    QRectF m_frame;  // exact fractional frame; geometry() is its rounding
    QSizeF m_autoresizeBase; // the size the autoresizing subviews were last placed for
    qreal m_cornerRadius = 0;
    bool m_clipsToBounds = false;
    bool m_layoutPending = false;
    bool m_inLayout = false;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    Transform3D m_transform;
    QPointer<QWidget> m_transformProxy;
    QPointer<QObject> m_controller;
    std::vector<QPointer<GestureRecognizer>> m_recognizers;
};

// Set a frame or transform without going through an open animation block (the animation engine's own steps).
void applyAnimatedFrame(View *view, const QRectF &frame);
void applyLayerTransform(View *view, const Transform3D &transform);

} // namespace ui
