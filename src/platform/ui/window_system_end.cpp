#include "platform/ui/window_system_end.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <dlfcn.h>

struct wl_display;

namespace ui {

namespace {

// A round trip on Qt's own connection, as Qt's display makes one: the Wayland library is not linked, it
// is the one Qt's Wayland platform has loaded.
void waylandRoundTrip()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display)
        return;
    void *library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using RoundTrip = int (*)(wl_display *);
    if (const auto roundTrip = reinterpret_cast<RoundTrip>(dlsym(library, "wl_display_roundtrip")))
        roundTrip(display);
    dlclose(library);
}

} // namespace

void endWindowSystemWork()
{
    // Hidden, not closed: a close may ask the reader something, and the windows the reader closes are
    // closed by now. Widgets first, then windows of their own (the web engine's).
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    for (QWindow *window : QGuiApplication::topLevelWindows())
        window->hide();
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        waylandRoundTrip();
}

} // namespace ui
