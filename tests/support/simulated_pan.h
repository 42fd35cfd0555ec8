#pragma once

// A drag of a pan recogniser without a mouse: its actions are sent as if the drag had moved by
// `translation` at `velocity` (points per second), in `state`, so a test picks a release's speed exactly.
#include "platform/ui/gesture_recognizer.h"

namespace lumaret::test {

namespace detail {
// Reaches the recogniser's drag through members it shares with the recognisers built on it.
struct PanDrag : ui::PanGestureRecognizer {
    static void set(ui::PanGestureRecognizer *pan, const QPointF &translation, const QPointF &velocity, ui::GestureRecognizerState state)
    {
        pan->*(&PanDrag::m_start) = {};
        pan->*(&PanDrag::m_last) = translation;
        pan->*(&PanDrag::m_translationBase) = {};
        pan->*(&PanDrag::m_velocity) = velocity;
        (pan->*(&PanDrag::setState))(state);
        if (state == ui::GestureRecognizerState::Ended || state == ui::GestureRecognizerState::Cancelled)
            (pan->*(&PanDrag::reset))();
    }
};
} // namespace detail

inline void simulatePan(ui::PanGestureRecognizer *pan, const QPointF &translation, const QPointF &velocity, ui::GestureRecognizerState state)
{
    detail::PanDrag::set(pan, translation, velocity, state);
}

} // namespace lumaret::test
