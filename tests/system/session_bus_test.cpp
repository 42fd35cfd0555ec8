// A session bus that cannot be reached is known as such up front, so asking for it forks nothing.
#include "platform/system/session_bus.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using sys::SessionBusSetting;

namespace {

std::atomic_int g_forks{0};

// A socket bound at `path`, as a running bus leaves in the runtime folder.
int bindSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

} // namespace

TEST(SessionBus, ReachableOnlyWithAnAddressARunningBusOrALauncher)
{
    QTemporaryDir withBus, withoutBus, withFile;
    const int bus = bindSocket(withBus.filePath(QStringLiteral("bus")));
    ASSERT_GE(bus, 0);
    QFile plain(withFile.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray busDir = withBus.path().toLocal8Bit(), emptyDir = withoutBus.path().toLocal8Bit(),
                     fileDir = withFile.path().toLocal8Bit();
    const struct {
        const char *name;
        SessionBusSetting setting;
        bool reachable;
    } cases[] = {
        {"an address", {"unix:path=/run/user/1000/bus", nullptr, "/nonexistent/dbus-launch"}, true},
        {"an empty address and nothing else", {"", nullptr, "/nonexistent/dbus-launch"}, false},
        {"a running bus's socket", {nullptr, busDir.constData(), "/nonexistent/dbus-launch"}, true},
        {"a runtime folder without one", {nullptr, emptyDir.constData(), "/nonexistent/dbus-launch"}, false},
        {"a plain file where the socket would be", {nullptr, fileDir.constData(), "/nonexistent/dbus-launch"}, false},
        {"a launcher that runs", {nullptr, emptyDir.constData(), "/bin/sh"}, true},
        {"nothing at all", {nullptr, nullptr, ""}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::sessionBusReachable(c.setting), c.reachable);
    }
    close(bus);
}

TEST(SessionBus, AnUnreachableBusIsAskedForWithoutStartingAProcess)
{
    if (access("/usr/bin/dbus-launch", X_OK) == 0)
        GTEST_SKIP() << "this machine can start a session bus";
    QTemporaryDir runtime;
    // Set before the bus library reads them (its first connection is made below). With an X display
    // named, the library would try to start a bus through the display's launcher.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", ":0");
    ASSERT_TRUE(sys::disableUnreachableSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
    EXPECT_FALSE(sys::disableUnreachableSessionBus()) << "an address is set now";

    pthread_atfork(nullptr, [] { ++g_forks; }, nullptr);
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(g_forks.load(), 0) << "asking for the bus started a process";
}
