#include "platform/ui/window_system_end.h"

#include "platform/foundation/log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QtGui/qguiapplication_platform.h>
#else
// Before Qt 6.5 the Wayland display is only to be had through the platform's native interface.
#include <qpa/qplatformnativeinterface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <type_traits>

#include <dlfcn.h>
#include <poll.h>

struct wl_proxy;
struct wl_interface;

namespace ui {

namespace {

// The few calls of the Wayland client library a round trip takes, from the copy Qt's Wayland platform
// has loaded: the program does not link it (on X it is not loaded at all).
struct WaylandClient {
    int (*getFd)(wl_display *) = nullptr;
    int (*flush)(wl_display *) = nullptr;
    int (*prepareRead)(wl_display *) = nullptr;
    void (*cancelRead)(wl_display *) = nullptr;
    int (*readEvents)(wl_display *) = nullptr;
    int (*dispatchPending)(wl_display *) = nullptr;
    wl_proxy *(*marshalFlags)(wl_proxy *, uint32_t, const wl_interface *, uint32_t, uint32_t, ...) = nullptr;
    wl_proxy *(*marshalConstructor)(wl_proxy *, uint32_t, const wl_interface *, ...) = nullptr;
    uint32_t (*proxyVersion)(wl_proxy *) = nullptr;
    int (*addListener)(wl_proxy *, void (**)(void), void *) = nullptr;
    void (*destroy)(wl_proxy *) = nullptr;
    const wl_interface *callbackInterface = nullptr;

    bool load()
    {
        void *library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return false;
        const auto find = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        };
        find(getFd, "wl_display_get_fd");
        find(flush, "wl_display_flush");
        find(prepareRead, "wl_display_prepare_read");
        find(cancelRead, "wl_display_cancel_read");
        find(readEvents, "wl_display_read_events");
        find(dispatchPending, "wl_display_dispatch_pending");
        find(marshalFlags, "wl_proxy_marshal_flags");
        find(marshalConstructor, "wl_proxy_marshal_constructor");
        find(proxyVersion, "wl_proxy_get_version");
        find(addListener, "wl_proxy_add_listener");
        find(destroy, "wl_proxy_destroy");
        callbackInterface = static_cast<const wl_interface *>(dlsym(library, "wl_callback_interface"));
        // Still loaded by Qt's platform, which holds its own reference.
        dlclose(library);
        return getFd && flush && prepareRead && cancelRead && readEvents && dispatchPending
            && ((marshalFlags && proxyVersion) || marshalConstructor) && addListener && destroy && callbackInterface;
    }

    // wl_display.sync: a callback the compositor calls once it has handled every request before it.
    wl_proxy *sync(wl_display *display) const
    {
        constexpr uint32_t kSync = 0;
        auto *proxy = reinterpret_cast<wl_proxy *>(display);
        if (marshalFlags)
            return marshalFlags(proxy, kSync, callbackInterface, proxyVersion(proxy), 0, nullptr);
        return marshalConstructor(proxy, kSync, callbackInterface, nullptr);
    }
};

struct CallbackListener {
    void (*done)(void *data, wl_proxy *callback, uint32_t serial);
};

void callbackDone(void *data, wl_proxy *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const CallbackListener kCallbackListener{&callbackDone};

wl_display *waylandDisplay()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
    if (auto *wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>())
        return wayland->display();
#endif
    return nullptr;
#else
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
#endif
}

} // namespace

bool isWaylandPlatform(const QString &name)
{
    // Qt's Wayland plug-ins are all named so: "wayland", "wayland-egl", "wayland-xcomposite-glx", …
    return name.startsWith(QLatin1String("wayland"));
}

bool waylandRoundTrip(wl_display *display, int timeoutMs)
{
    WaylandClient wl;
    if (!display || !wl.load())
        return false;
    bool done = false;
    wl_proxy *callback = wl.sync(display);
    if (!callback)
        return false;
    wl.addListener(callback, reinterpret_cast<void (**)(void)>(const_cast<CallbackListener *>(&kCallbackListener)), &done);
    const int fd = wl.getFd(display);
    QElapsedTimer clock;
    clock.start();
    // The library's own round trip with a limit on each wait: events already read are dispatched, else
    // the requests go out and the answer is read once it is there.
    bool failed = false;
    while (!done && !failed) {
        if (wl.prepareRead(display) != 0) {
            failed = wl.dispatchPending(display) < 0;
            continue;
        }
        // A compositor that reads nothing leaves requests unsent (EAGAIN): tried again on the next turn.
        if (wl.flush(display) < 0 && errno != EAGAIN) {
            wl.cancelRead(display);
            failed = true;
            break;
        }
        pollfd readable{fd, POLLIN, 0};
        const int left = int(std::max<qint64>(0, timeoutMs - clock.elapsed()));
        const int ready = ::poll(&readable, 1, left);
        if (ready <= 0) {
            wl.cancelRead(display);
            if (ready == 0)
                break;   // no answer in time
            failed = errno != EINTR;
            continue;
        }
        failed = wl.readEvents(display) < 0 || wl.dispatchPending(display) < 0;
    }
    // Once answered, the compositor has let the callback go; unanswered, a late answer finds it gone,
    // which the library ignores.
    wl.destroy(callback);
    return done;
}

void endWindowSystemWork()
{
    // Hidden, not closed: a close may ask the reader something, and the windows the reader closes are
    // closed by now. Widgets first, then windows of their own (the web engine's).
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    for (QWindow *window : QGuiApplication::topLevelWindows())
        window->hide();
    if (!isWaylandPlatform(QGuiApplication::platformName()))
        return;
    wl_display *display = waylandDisplay();
    if (display && !waylandRoundTrip(display, kWaylandRoundTripTimeoutMs))
        foundation::log(QStringLiteral("The Wayland compositor did not answer within %1 s: the program ends without waiting for it.")
                            .arg(kWaylandRoundTripTimeoutMs / 1000));
}

} // namespace ui
