/*
 * A horizontal value picker whose value is always clamped into [m_min, m_max]. The x position of a
 * press, drag or release is mapped through the track to a value; arrows step by a twentieth of the
 * range. When continuous, each change during a drag sends ValueChanged and release sends
 * TouchUpInside; otherwise release sends both.
 */
#include "platform/ui/slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

Slider::Slider(QWidget *parent)
    : Control(parent)
{
    setFrame(QRectF(0, 0, 200, 31));
    setFocusPolicy(Qt::TabFocus);
}

void Slider::setValue(float v, bool)
{
    m_value = std::clamp(v, m_min, m_max);
    update();
}

void Slider::setMinimumValue(float v)
{
    m_min = v;
    // Raising the minimum past the maximum drags the maximum with it: min 0, max 1, value 0.5,
    // then setMinimumValue(2) leaves min, max and value all 2.
    m_max = std::max(m_max, m_min);
    setValue(m_value);
}

void Slider::setMaximumValue(float v)
{
    m_max = v;
    m_min = std::min(m_min, m_max);
    setValue(m_value);
}

float Slider::valueAt(qreal x) const
{
    // Positions left or right of the track map to its ends. Width 228 gives a 200-wide track from
    // 14, so x 114 yields f 0.5, the middle of the range.
    const qreal f = std::clamp((x - trackLeft()) / trackWidth(), 0.0, 1.0);
    return m_min + float(f) * (m_max - m_min);
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_dragging = true;
    setValue(valueAt(event->position().x()));
    // Only a continuous slider reports the press; otherwise the value is reported at release.
    if (m_continuous)
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    event->accept();
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const float before = m_value;
    setValue(valueAt(event->position().x()));
    // Moves that do not change the clamped value send nothing.
    if (m_continuous && before != m_value)
        sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    setValue(valueAt(event->position().x()));
    // A continuous slider already reported each change, so release only sends TouchUpInside;
    // otherwise ValueChanged goes first, then TouchUpInside.
    sendActionsForControlEvent(m_continuous ? ControlEvent::TouchUpInside : ControlEvent::ValueChanged);
    if (!m_continuous)
        sendActionsForControlEvent(ControlEvent::TouchUpInside);
}

void Slider::keyPressEvent(QKeyEvent *event)
{
    // A step of a twentieth of the range: range 0 to 1 gives 0.05; setValue clamps the result at
    // either end.
    const float step = (m_max - m_min) / 20;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        setValue(m_value + (event->key() == Qt::Key_Left ? -step : step));
        sendActionsForControlEvent(ControlEvent::ValueChanged);
        return;
    }
    Control::keyPressEvent(event);
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cy = height() / 2.0;
    // An empty range (min equal to max) draws the thumb at the left end instead of dividing by
    // zero.
    const qreal f = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    const qreal x = trackLeft() + f * trackWidth();
    p.fillRect(QRectF(trackLeft(), cy - 1, trackWidth(), 2), m_maxTrack.isValid() ? m_maxTrack : QColor(183, 183, 183));
    // The part of the track up to the thumb is drawn over the full grey or maximum-colour track.
    p.fillRect(QRectF(trackLeft(), cy - 1, x - trackLeft(), 2), m_minTrack.isValid() ? m_minTrack : tintColor());
    p.setPen(QPen(QColor(0, 0, 0, 50), 0.8));
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(230, 230, 230));
    p.drawEllipse(QPointF(x, cy), 13, 13);
}

} // namespace ui
