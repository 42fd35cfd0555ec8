/*
 * A minus/plus pair that steps a double value clamped into [m_min, m_max], either clamping or
 * wrapping at the ends. Clicks on the left half and Down decrement; the right half and Up
 * increment; Left and Right pick which half holds the keys, and Space or Enter presses it. Every
 * change made through stepping goes through stepBy, which sends ValueChanged only when the value
 * actually changes.
 */
#include "platform/ui/stepper.h"

#include "platform/ui/appearance.h"
#include "platform/ui/focus_parts_p.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {

Stepper::Stepper(QWidget *parent)
    : Control(parent)
{
    setFrame(QRectF(0, 0, 94, 29));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void Stepper::focusInEvent(QFocusEvent *event)
{
    // Two halves, both always enabled, with 1 (the plus half) passed as the preferred one.
    m_focused = focusparts::entering(event->reason(), 2, [](int) { return true; }, 1);
    Control::focusInEvent(event);
}

bool Stepper::focusNextPrevChild(bool next)
{
    const int to = hasFocus() ? focusparts::step(m_focused, next, 2, [](int) { return true; }) : -1;
    if (to >= 0) {
        m_focused = to;
        updateFocusFrame();
        return true;
    }
    return Control::focusNextPrevChild(next);
}

void Stepper::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Up and Down step no matter which half holds the keys.
            key == Qt::Key_Up ? increment() : decrement();
            return;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Left and Right choose a half directly rather than moving by one, so they never wrap
            // or leave the control.
            m_focused = key == Qt::Key_Left ? 0 : 1;
            updateFocusFrame();
            return;
        }
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!event->isAutoRepeat())
                m_focused == 0 ? decrement() : increment();
            return;
        }
    }
    Control::keyPressEvent(event);
}

QRectF Stepper::focusFrameRectangle() const
{
    const QRectF r = bounds();
    // Half 0 is the left (minus) half; any other value, -1 included, frames the right half.
    return m_focused == 0 ? QRectF(r.left(), r.top(), r.width() / 2, r.height())
                          : QRectF(r.center().x(), r.top(), r.width() / 2, r.height());
}

QColor Stepper::effectiveTint() const
{
    const QColor app = Appearance::shared().color(appearance::StepperTintColor);
    // An appearance-wide stepper colour, when set, overrides this stepper's own tint.
    return app.isValid() ? app : tintColor();
}

void Stepper::setValue(double v)
{
    m_value = qBound(m_min, v, m_max);
    update();
}

void Stepper::setMinimumValue(double v)
{
    m_min = v;
    // Raising the minimum above the maximum moves the maximum up to it, then the value is
    // re-clamped.
    if (m_max < m_min)
        m_max = m_min;
    setValue(m_value);
}

void Stepper::setMaximumValue(double v)
{
    m_max = v;
    if (m_min > m_max)
        m_min = m_max;
    setValue(m_value);
}

void Stepper::stepBy(double delta)
{
    double v = m_value + delta;
    // Overshooting goes to the opposite end when wrapping, not by the remainder: range 0 to 10,
    // step 3, value 9 increments to 12, which becomes 0 when wrapping and 10 otherwise.
    if (v > m_max)
        v = m_wraps ? m_min : m_max;
    else if (v < m_min)
        v = m_wraps ? m_max : m_min;
    // A step that changes nothing, such as incrementing at the maximum without wrapping, sends no
    // ValueChanged.
    if (v == m_value)
        return;
    m_value = v;
    update();
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void Stepper::increment() { stepBy(m_step); }
void Stepper::decrement() { stepBy(-m_step); }

void Stepper::touchUpInside(const QPointF &position)
{
    // A click exactly on the middle counts as the plus half.
    if (position.x() < width() / 2.0)
        decrement();
    else
        increment();
}

void Stepper::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = isEnabled() ? effectiveTint() : QColor(180, 180, 180);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    p.setPen(QPen(tint, 1));
    p.drawPath(path);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    p.setFont(f);
    QColor minus = tint, plus = tint;
    // Without wrapping, a half that cannot change the value at its limit is drawn faded.
    if (!m_wraps && m_value <= m_min)
        minus.setAlphaF(0.3);
    if (!m_wraps && m_value >= m_max)
        plus.setAlphaF(0.3);
    p.setPen(minus);
    p.drawText(QRectF(r.left(), r.top(), r.width() / 2, r.height()), Qt::AlignCenter, QStringLiteral("−"));
    p.setPen(plus);
    p.drawText(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()), Qt::AlignCenter, QStringLiteral("+"));
}

} // namespace ui
