// The program's end on a Wayland compositor that has stopped answering, with each of Qt's Wayland plug-ins
// ("wayland", and "wayland-egl" as a desktop may set it): the end's round trip to the compositor is made and
// waits for it no longer than its limit, so the program ends, saying so, rather than hanging for ever.
#include "started_program.h"
#include "support/real_desktop.h"

#include <QDir>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using lumaret::test::waitUntil;

namespace {

// The process at the other end of the compositor's socket.
pid_t compositorProcess(const QProcessEnvironment &env)
{
    const QByteArray path = QFile::encodeName(
        QDir(env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(env.value(QStringLiteral("WAYLAND_DISPLAY"))));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool found = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    ::close(fd);
    return found ? peer.pid : -1;
}

} // namespace

class WaylandEnd : public ::testing::TestWithParam<const char *> {};

TEST_P(WaylandEnd, AStoppedCompositorDoesNotHoldUpTheEnd)
{
    if (!lumaret::displays::missingPrograms({QStringLiteral("weston")}).isEmpty()) {
        LUMARET_DESKTOP_CANNOT_RUN("weston not installed (scripts/install-deps installs it)");
    }
    lumaret::displays::DisplayServers servers;
    const QString why = servers.startWeston(lumaret::displays::WestonBackend::Headless, QSize(1000, 800));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    lumaret::test::Home home(servers, QString::fromLatin1(GetParam()));
    ASSERT_TRUE(home.ready);
    const pid_t compositor = compositorProcess(home.env);
    ASSERT_GT(compositor, 0);

    lumaret::test::Start app(home.env, QString());
    ASSERT_TRUE(app.process.waitForStarted(10000));
    ASSERT_EQ(app.waitForReport("shows no thread, windows 1"), "shows no thread, windows 1") << app.context();

    ASSERT_EQ(::kill(compositor, SIGSTOP), 0);
    const auto resume = qScopeGuard([compositor] { ::kill(compositor, SIGCONT); });
    app.process.write("quit\n");
    ASSERT_TRUE(waitUntil([&] { return !app.running(); }, lumaret::test::kDesktopWaitMs)) << "did not end\n" << app.context();
    EXPECT_TRUE(app.endedWell()) << app.context();
    app.said();
    EXPECT_TRUE(app.errors.contains("The Wayland compositor did not answer within")) << app.context();
}

INSTANTIATE_TEST_SUITE_P(Plugins, WaylandEnd, ::testing::Values("wayland", "wayland-egl"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
                         });
