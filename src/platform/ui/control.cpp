/*
 * Keeps a list of callbacks, each tied to a control event and given an id, and runs them as the
 * left button or the Space, Return and Enter keys press and release the control. A press
 * highlights the control, and while it is tracked the highlight follows the pointer to within 20
 * pixels beyond its edges. When m_pressScrolls is set, m_press may turn the press into a drag of
 * the enclosing list, which ends the tracking. Focus changes and resizes redraw the focus frame.
 */
#include "platform/ui/control.h"

#include "platform/ui/focus_frame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace ui {

Control::Control(QWidget *parent)
    : View(parent)
{
}

int Control::addAction(ControlEvent event, Action action)
{
    // Ids come from a counter and are never reused, so removeAction drops only this registration.
    const int id = m_nextId++;
    m_actions.push_back({id, event, std::move(action)});
    return id;
}

int Control::addAction(ControlEvent event, std::function<void()> action)
{
    // Wraps a callable that takes no arguments so it ignores the control passed in.
    return addAction(event, Action([action = std::move(action)](Control *) { action(); }));
}

void Control::removeAction(int id)
{
    // An unknown id removes nothing.
    std::erase_if(m_actions, [id](const Entry &e) { return e.id == id; });
}

void Control::removeAllActions() { m_actions.clear(); }

bool Control::hasActions(ControlEvent event) const
{
    for (const Entry &e : m_actions)
        if (e.event == event)
            return true;
    return false;
}

void Control::sendActionsForControlEvent(ControlEvent event)
{
    // An action may free the control (a cell reused, a screen closed): copy first and stop if gone.
    std::vector<Action> toRun;
    for (const Entry &e : m_actions)
        if (e.event == event && e.action)
            toRun.push_back(e.action);
    QPointer<Control> self(this);
    for (const Action &a : toRun) {
        if (!self)
            return;
        // Actions run in the order they were added.
        a(this);
    }
}

void Control::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    update();
}

void Control::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void Control::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

unsigned Control::state() const
{
    // The flags combine: a highlighted, selected control reports StateNormal | StateHighlighted |
    // StateSelected.
    unsigned s = StateNormal;
    if (m_highlighted)
        s |= StateHighlighted;
    if (!isEnabled())
        s |= StateDisabled;
    if (m_selected)
        s |= StateSelected;
    return s;
}

void Control::mousePressEvent(QMouseEvent *event)
{
    // Other buttons and disabled controls ignore the event, so a parent widget can take it.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_tracking = true;
    setHighlighted(true);
    event->accept();
    if (m_pressScrolls)
        m_press.press(this, event->globalPosition());
    sendActionsForControlEvent(ControlEvent::TouchDown);
}

void Control::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking && m_pressScrolls && m_press.move(event->globalPosition())) {
        // The press became a drag of the list the control is in: the control lets go of it.
        m_tracking = false;
        setHighlighted(false);
        return;
    }
    // Once the press is a drag, further moves go to m_press so the list keeps scrolling.
    if (m_pressScrolls && m_press.isDrag()) {
        m_press.move(event->globalPosition());
        return;
    }
    if (m_tracking)
        setHighlighted(rect().adjusted(-20, -20, 20, 20).contains(event->position().toPoint()));
}

void Control::mouseReleaseEvent(QMouseEvent *event)
{
    // Done before the tracking check, so a press that became a drag is also ended.
    if (m_pressScrolls && event->button() == Qt::LeftButton)
        m_press.release();
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = false;
    const bool inside = rect().adjusted(-20, -20, 20, 20).contains(event->position().toPoint());
    QPointer<Control> self(this);
    setHighlighted(false);
    if (inside)
        touchUpInside(event->position());
    else
        sendActionsForControlEvent(ControlEvent::TouchUpOutside);
    // An action may have freed the control, so the event is touched only if it still exists.
    if (self)
        event->accept();
}

void Control::keyPressEvent(QKeyEvent *event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad modifier is masked out so keypad Enter counts; any other modifier passes the key
    // on to View.
    if (isEnabled() && press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key presses once, as a held mouse button does.
        if (!event->isAutoRepeat())
            touchUpInside(QPointF(width() / 2.0, height() / 2.0));
        // Auto-repeats are consumed here too, so they never reach View.
        return;
    }
    View::keyPressEvent(event);
}

void Control::focusInEvent(QFocusEvent *event)
{
    View::focusInEvent(event);
    updateFocusFrame();
}

void Control::focusOutEvent(QFocusEvent *event)
{
    View::focusOutEvent(event);
    updateFocusFrame();
}

void Control::updateFocusFrame()
{
    // A control whose keys go to a widget inside it (a text field's editor) is drawn by that widget.
    const bool shown = !focusProxy() && showsFocus(this);
    setFocusFrame(this, shown, shown ? focusFrameRectangle() : QRectF(), focusFrameRadius(), focusFrameColour());
}

void Control::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // The frame's rectangle depends on the size.
    if (hasFocus())
        updateFocusFrame();
}

void Control::touchesCancelled()
{
    // Cancelling sends no action, unlike a release.
    m_press.release();
    m_tracking = false;
    setHighlighted(false);
}

void Control::touchUpInside(const QPointF &)
{
    // Both a click released inside and a key press end here; the position is unused in this base
    // version.
    sendActionsForControlEvent(ControlEvent::TouchUpInside);
}

} // namespace ui
