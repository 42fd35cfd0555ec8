// The end of the window system's work: which platforms are Wayland's, and the round trip to the compositor
// made at the end, here with a compositor of the test's own at the other end of a socket pair.
#include "platform/ui/window_system_end.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(WindowSystemEnd, EveryWaylandPlatformIsKnownByItsName)
{
    struct Case {
        const char *name;
        bool wayland;
    };
    const Case cases[] = {
        {"wayland", true},           {"wayland-egl", true}, {"wayland-xcomposite-egl", true},
        {"wayland-xcomposite-glx", true}, {"wayland-brcm", true}, {"xcb", false},
        {"offscreen", false},        {"eglfs", false},      {"minimal", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::isWaylandPlatform(QString::fromLatin1(c.name)), c.wayland) << c.name;
}

namespace {

bool readAll(int fd, void *data, size_t size)
{
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// A compositor that answers is waited for; one that has stopped answering, no longer than the limit.
TEST(WindowSystemEnd, TheRoundTripWaitsForTheCompositorNoLongerThanTheLimit)
{
    // The library Qt's Wayland platform loads (Qt's Wayland plug-in package brings it).
    void *library = dlopen("libwayland-client.so.0", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    using Connect = wl_display *(*)(int);
    using Disconnect = void (*)(wl_display *);
    const auto connect = reinterpret_cast<Connect>(dlsym(library, "wl_display_connect_to_fd"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "wl_display_disconnect"));
    ASSERT_TRUE(connect && disconnect);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    wl_display *display = connect(ends[0]);
    ASSERT_NE(display, nullptr);

    // The request is the display's (object 1) "sync" (opcode 0) with the new callback's id; the answer
    // is the callback's "done" (opcode 0), then the display's "delete_id" (opcode 1) of the callback.
    std::thread compositor([&] {
        uint32_t request[3] = {};
        if (!readAll(ends[1], request, sizeof request) || request[0] != 1 || request[1] != ((12u << 16) | 0))
            return;
        const uint32_t answer[6] = {request[2], (12u << 16) | 0, 7, 1, (12u << 16) | 1, request[2]};
        (void)!::write(ends[1], answer, sizeof answer);
    });
    EXPECT_TRUE(ui::waylandRoundTrip(display, 60000));
    compositor.join();

    // Now nothing answers.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ui::waylandRoundTrip(display, 300));
    EXPECT_GE(clock.elapsed(), 300) << "it did not wait for the answer at all";

    disconnect(display);
    ::close(ends[1]);
    dlclose(library);
}
