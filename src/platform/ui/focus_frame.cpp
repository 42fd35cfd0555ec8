/*
 * Draws the kit's focus ring and manages an overlay child that shows it over a widget. Whether a
 * widget shows focus depends on its own focus and enabled state plus its window's
 * Qt::WA_KeyboardFocusChange attribute. The colour comes from an appearance override, else the
 * nearest ancestor View's tint, else the palette highlight. setFocusFrame keeps one overlay per
 * owner, found again by object name among direct children, and stores ring, radius and colour on
 * it; the overlay's paintEvent draws them and its event filter on the owner keeps its size and
 * stacking in step.
 */
#include "platform/ui/focus_frame.h"

#include "platform/ui/appearance.h"
#include "platform/ui/view.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace ui {

namespace {

// The frame over a widget: a child of it, raised above the rest, that takes no presses and no keys.
class FocusFrameOverlay : public QWidget {
public:
    explicit FocusFrameOverlay(QWidget *owner)
        : QWidget(owner)
    {
        setObjectName(QStringLiteral("ui.focusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Covers the whole owner from its origin, so the ring stored in owner coordinates is drawn
        // in place.
        setGeometry(owner->rect());
        owner->installEventFilter(this);
    }

    QRectF ring;
    qreal radius = 4;
    QColor color;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // On Resize the overlay is refitted to the owner; on ChildAdded a visible overlay is
        // raised again so a new child does not cover the ring.
        if (watched == parent()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded && isVisible())
                raise();
        }
        // Returning false leaves every event to the owner.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // An invalid stored colour means the owner's focusFrameColor, looked up at paint time so a
        // changed tint shows on the next repaint.
        drawFocusFrame(p, ring, color.isValid() ? color : focusFrameColor(parentWidget()), radius);
    }
};

FocusFrameOverlay *overlayOf(const QWidget *owner)
{
    // Only direct children with this name count, so an overlay belonging to a nested widget is not
    // taken for the owner's.
    return owner ? owner->findChild<FocusFrameOverlay *>(QStringLiteral("ui.focusFrame"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

} // namespace

bool keysMovedByKeyboard(const QWidget *widget)
{
    return widget && widget->window() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool showsFocus(const QWidget *widget)
{
    return widget && widget->hasFocus() && widget->isEnabled() && keysMovedByKeyboard(widget);
}

QColor focusFrameColor(const QWidget *widget)
{
    // An appearance colour counts only when set and valid; otherwise the search falls through to
    // the tint.
    if (Appearance::shared().isSet(FocusFrameColorKey)) {
        const QColor set = Appearance::shared().color(FocusFrameColorKey);
        if (set.isValid())
            return set;
    }
    // Walks from the widget up through its parents; the first View met supplies the colour.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (const auto *view = qobject_cast<const View *>(w))
            return view->tintColor();
    // Outside any View the widget's palette highlight is used; with a null widget, the appearance
    // tint.
    return widget ? widget->palette().color(QPalette::Highlight) : Appearance::shared().color(appearance::TintColor);
}

void drawFocusFrame(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius)
{
    // Nothing is drawn for an invalid colour or a rectangle 4 pixels or less across either way, at
    // a frame width of 2.
    if (rect.width() <= 2 * FocusFrameWidth || rect.height() <= 2 * FocusFrameWidth || !color.isValid())
        return;
    // Saved and restored so the antialiasing hint does not leak into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A ring: the rounded rectangle less the one inside it, so nothing under the ring's middle is touched.
    const QRectF inner = rect.adjusted(FocusFrameWidth, FocusFrameWidth, -FocusFrameWidth, -FocusFrameWidth);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(rect, radius, radius);
    // Inner corners shrink by the frame width so the ring keeps one thickness: radius 4 gives an
    // inner radius of 2, and radius 1 clamps to 0.
    ring.addRoundedRect(inner, std::max<qreal>(0, radius - FocusFrameWidth), std::max<qreal>(0, radius - FocusFrameWidth));
    QColor opaque = color;
    // Alpha is forced to full, so a translucent tint still gives a solid ring.
    opaque.setAlpha(255);
    painter.fillPath(ring, opaque);
    painter.restore();
}

void drawFocusFrame(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius)
{
    drawFocusFrame(painter, rect, focusFrameColor(widget), radius);
}

void setFocusFrame(QWidget *owner, bool shown, const QRectF &rect, qreal radius, const QColor &color)
{
    if (!owner)
        return;
    FocusFrameOverlay *overlay = overlayOf(owner);
    // Hiding never creates an overlay.
    if (!shown) {
        if (overlay && !overlay->isHidden())
            overlay->hide();
        return;
    }
    if (!overlay)
        overlay = new FocusFrameOverlay(owner);
    // An empty rect means the whole owner.
    const QRectF ring = rect.isEmpty() ? QRectF(owner->rect()) : rect;
    // Repaints only when a stored value changed or the overlay was hidden.
    if (overlay->ring != ring || overlay->radius != radius || overlay->color != color || overlay->isHidden()) {
        overlay->ring = ring;
        overlay->radius = radius;
        overlay->color = color;
        overlay->update();
    }
    // Geometry, stacking and visibility are set on every call, so an overlay whose owner resized
    // or gained children since is brought back in line.
    overlay->setGeometry(owner->rect());
    overlay->raise();
    overlay->show();
}

bool focusFrameShown(const QWidget *owner)
{
    const FocusFrameOverlay *overlay = overlayOf(owner);
    return overlay && !overlay->isHidden();
}

QRectF focusFrameRect(const QWidget *owner)
{
    const FocusFrameOverlay *overlay = overlayOf(owner);
    // A hidden overlay reports an empty rectangle, matching focusFrameShown.
    return overlay && !overlay->isHidden() ? overlay->ring : QRectF();
}

} // namespace ui
