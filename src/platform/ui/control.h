#pragma once

#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

#include <functional>
#include <vector>

namespace ui {

enum class ControlEvent {
    TouchDown,
    TouchUpInside,
    TouchUpOutside,
    ValueChanged,
    EditingDidBegin,
    EditingChanged,
    EditingDidEnd,
    EditingDidEndOnExit,
};

enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1 << 0,
    StateDisabled = 1 << 1,
    StateSelected = 1 << 2,
};

// Base of buttons, switches, steppers, sliders, segmented controls and text fields: enabled,
// selected and highlighted state, and actions per event (the toolkit's target/action).
class Control : public View {
    Q_OBJECT
public:
    using Action = std::function<void(Control *sender)>;

    explicit Control(QWidget *parent = nullptr);

    // Adds an action; answers an id for removeAction.
    int addAction(ControlEvent event, Action action);
    // A plain callback for the common case.
    int addAction(ControlEvent event, std::function<void()> action);
    void removeAction(int id);
    void removeAllActions();
    // Runs every action registered for the event, in the order they were added.
    void sendActionsForControlEvent(ControlEvent event);
    bool hasActions(ControlEvent event) const;

    bool isEnabled() const { return QWidget::isEnabled(); }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    // A click with the mouse (or a tap in tests) inside the control: highlighted while pressed, then
    // TouchUpInside when released inside.
protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Space, Return or Enter presses a control that holds the keys, as a click in its middle does.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Shows or hides the focus frame (focus_frame.h) for where the keys are now; a control with parts
    // (segments, halves) calls it when its current part moves.
    void updateFocusFrame();
    // Where the frame goes while the control shows focus: by default around the whole control.
    virtual QRectF focusFrameRectangle() const { return bounds(); }
    virtual qreal focusFrameRadius() const { return 4; }
    // Invalid: the control's focusFrameColor.
    virtual QColor focusFrameColour() const { return {}; }
    void resizeEvent(QResizeEvent *event) override;
    // Release inside: the default sends TouchUpInside.
    virtual void touchUpInside(const QPointF &position);
    void touchesCancelled() override;
    bool m_tracking = false;
    // A press that moves more than a few points scrolls the list around the control instead (a switch or
    // a button in a row, say). A control that is dragged itself (a slider) handles its own moves.
    bool m_pressScrolls = true;
    PressOrDrag m_press;

private:
    struct Entry {
        int id;
        ControlEvent event;
        Action action;
    };
    std::vector<Entry> m_actions;
    int m_nextId = 1;
    bool m_selected = false;
    bool m_highlighted = false;
};

} // namespace ui
