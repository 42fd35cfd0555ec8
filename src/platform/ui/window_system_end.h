#pragma once

#include <QString>

struct wl_display;

namespace ui {

// Brings the window system's work to an end before the application object ends: every window is
// hidden (on Wayland that destroys its surfaces) and, on Wayland, the compositor has answered all that
// was asked of it, or has not within kWaylandRoundTripTimeoutMs (one that stopped answering must not
// keep the program from ending). Call it last before the application object ends, with no event
// processed after it.
//
// Why: Qt 6.4's Wayland client stops its event threads as the application object ends. Its main event
// thread, stopped before it has taken up a read this thread prepared for it, quits without cancelling
// that read; a reply then arriving leaves the frame thread waiting for it in the Wayland library, and the
// display's end waiting for that thread, for ever. A round trip returns only once every read prepared
// has been made: none is left, and nothing more is on its way.
void endWindowSystemWork();

// Whether Qt's platform plug-in `name` is one of its Wayland ones ("wayland", "wayland-egl", …).
bool isWaylandPlatform(const QString &name);

// A round trip to the compositor on `display`, as the Wayland library's own makes one (dispatching the
// display's default queue on this thread), waiting no longer than `timeoutMs`. False when the compositor
// did not answer in time or the connection failed, or when no Wayland library is loaded in the process.
bool waylandRoundTrip(wl_display *display, int timeoutMs);
inline constexpr int kWaylandRoundTripTimeoutMs = 2000;

} // namespace ui
