#pragma once

// A widget drawn as several parts that each take Tab (a segmented control's segments, a stepper's
// halves, a tab bar's tabs): the keys enter it at its first part by Tab, at its last by Shift+Tab, and
// leave it after the last (before the first); the arrows move between parts without leaving it.

#include <Qt>
#include <functional>

namespace ui::focusparts {

using Enabled = std::function<bool(int)>;

// The next part from `from` going `forward` that is enabled, or -1 past the end.
inline int step(int from, bool forward, int count, const Enabled &enabled)
{
    for (int i = forward ? from + 1 : from - 1; i >= 0 && i < count; i += forward ? 1 : -1)
        if (enabled(i))
            return i;
    return -1;
}

// Where the keys enter: the first (Tab) or last (Shift+Tab) enabled part; by other means (an arrow,
// the screen coming in front) `preferred` when it is enabled, else the first enabled part.
inline int entering(Qt::FocusReason reason, int count, const Enabled &enabled, int preferred)
{
    if (reason == Qt::BacktabFocusReason)
        return step(count, false, count, enabled);
    if (reason != Qt::TabFocusReason && preferred >= 0 && preferred < count && enabled(preferred))
        return preferred;
    return step(-1, true, count, enabled);
}

} // namespace ui::focusparts
