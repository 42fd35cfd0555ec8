#pragma once

#include <functional>

namespace net {

// The "network activity" light. A desktop has no status-bar spinner, so by default this only keeps the
// state; a window may install a sink to show it. Not counted: the last call wins, as callers expect.
class NetworkActivityIndicator
{
public:
    static void setVisible(bool visible);
    static bool isVisible();
    // Called on every change of state, on the caller's thread. Pass nullptr to remove.
    static void setSink(std::function<void(bool)> sink);
};

} // namespace net
