#include "platform/ui/switch.h"

#include "platform/ui/appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
const QColor OffOutline(118, 118, 118);
} // namespace

Switch::Switch(QWidget *parent)
    : Control(parent)
{
    setFrame(QRectF(0, 0, 51, 31));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QColor Switch::onTintColor() const
{
    return m_onTint.isValid() ? m_onTint : Appearance::shared().color(appearance::SwitchOnTintColor);
}

void Switch::setOn(bool on, bool)
{
    m_on = on;
    update();
}

void Switch::touchUpInside(const QPointF &)
{
    setOn(!m_on, true);
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

QRectF Switch::focusFrameRectangle() const
{
    // Just inside the track's outline, over its white (off) or coloured (on) inside and the knob's edge: a
    // frame on the outline itself would only change its colour, not how light it is.
    return QRectF(0, 0, 51, 31).translated((width() - 51) / 2.0, (height() - 31) / 2.0).adjusted(3, 3, -3, -3);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 51, 31).translated((width() - 51) / 2.0, (height() - 31) / 2.0);
    QPainterPath path;
    path.addRoundedRect(track.adjusted(1, 1, -1, -1), 14.5, 14.5);
    if (m_on) {
        p.fillPath(path, onTintColor());
    } else {
        // The off track is white like its knob: its outline and the knob's edge are what show it, so
        // they stand out (3:1) from white and from the cell behind in every scheme.
        p.fillPath(path, QColor(255, 255, 255));
        p.setPen(QPen(OffOutline, 2));
        p.drawPath(path);
    }
    const qreal d = 27;
    const QRectF knob(m_on ? track.right() - d - 2 : track.left() + 2, track.top() + 2, d, d);
    p.setPen(m_on ? QPen(QColor(0, 0, 0, 40), 0.8) : QPen(OffOutline, 1));
    p.setBrush(isHighlighted() ? QColor(240, 240, 240) : QColor(Qt::white));
    p.drawEllipse(knob);
    if (!isEnabled())
        p.fillRect(rect(), QColor(255, 255, 255, 110));
}

} // namespace ui
