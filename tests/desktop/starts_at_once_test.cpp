// Starts made at once on a real desktop (under an X server with a window manager, and on a headless Wayland
// compositor): ten starts of the program within 0-200 ms of each other, as a link clicked over and over or
// a launcher clicked twice make them, leave one program with one window, showing the address of the last
// start that gave a valid one; the others hand theirs over and end. Quitting it and starting again still
// hands over.
#include "started_program.h"
#include "support/open_files.h"
#include "support/real_desktop.h"
#include "support/test_app.h"

#include "platform/foundation/plist.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using lumaret::test::waitUntil;

namespace {

constexpr int kWaitMs = lumaret::test::kDesktopWaitMs;
using lumaret::test::Home;
using lumaret::test::Start;

QString thread(const char *number)
{
    return QStringLiteral("lumaret://open?type=thread&board=g&threadid=%1").arg(QLatin1String(number));
}

bool isSocket(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The windows of the program the X server shows.
int shownWindowsOnX(const QProcessEnvironment &env)
{
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                             QStringLiteral("^Lumaret$")});
    if (!search.waitForFinished(20000))
        return -1;
    return int(search.readAllStandardOutput().trimmed().split('\n').size()) - (search.exitCode() != 0);
}

void startTenAtOnce(const lumaret::displays::DisplayServers &servers, const QString &platform)
{
    Home home(servers, platform);
    ASSERT_TRUE(home.ready);

    // Ten starts: the gap before each, and its address.
    struct Planned {
        int gapMs;
        QString address;
    };
    const Planned plan[] = {
        {0, thread("57311523")},
        {0, thread("57380000")},
        {40, QStringLiteral("lumaret://open?type=catalogue&board=g")},
        {0, thread("12a")},                          // refused: no thread number
        {200, thread("57390000")},
        {15, QString()},                             // a launcher: only brings the window forward
        {0, QStringLiteral("https://example.org/")}, // not an address of the program's
        {120, QStringLiteral("lumaret://open?type=board&board=g")},
        // The last two start once every start before has begun (it holds the home's lock file open from
        // then on, or has ended): which is last is not left to the system's scheduler.
        {60, thread("57399925")},
        {0, thread("-1")},                           // refused: the one before is the last valid address
    };
    const QByteArray expected = "shows thread g/57399925, windows 1";

    std::vector<std::unique_ptr<Start>> starts;
    const auto allBegun = [&] {
        for (const auto &start : starts)
            if (start->running() && !lumaret::test::processHasOpen(start->process.processId(), home.lockFile()))
                return false;
        return true;
    };
    const auto context = [&] {
        std::string all;
        for (const auto &start : starts)
            all += start->context() + "\n";
        return all;
    };
    for (const Planned &planned : plan) {
        if (starts.size() >= 8) {
            ASSERT_TRUE(waitUntil(allBegun, kWaitMs)) << context();
        }
        // The gap is the scenario's own timing, not a wait for a result.
        const QDeadlineTimer gap(planned.gapMs);
        ASSERT_TRUE(waitUntil([&] { return gap.hasExpired(); }, planned.gapMs + 1000));
        starts.push_back(std::make_unique<Start>(home.env, planned.address));
        ASSERT_TRUE(starts.back()->process.waitForStarted(10000));
    }

    // One goes on, the nine others have handed their addresses over and ended.
    const auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(), [](const auto &start) { return !start->running(); });
    };
    ASSERT_TRUE(waitUntil([&] { return ended() >= 9; }, kWaitMs)) << context();
    ASSERT_EQ(ended(), 9) << context();
    Start *owner = nullptr;
    for (const auto &start : starts) {
        if (start->running())
            owner = start.get();
        else
            EXPECT_TRUE(start->endedWell()) << start->context();
    }
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->waitForReport(expected), expected) << context();
    if (platform == QLatin1String("xcb")) {
        EXPECT_EQ(shownWindowsOnX(home.env), 1) << context();
    }
    // Nobody but the owner made or removed the socket.
    EXPECT_TRUE(isSocket(home.socket()));

    // Quit, and started again: the first start owns the home, the next one hands over to it.
    owner->process.write("quit\n");
    ASSERT_TRUE(waitUntil([&] { return !owner->running(); }, kWaitMs)) << owner->context();
    EXPECT_TRUE(owner->endedWell()) << owner->context();
    EXPECT_FALSE(QFileInfo::exists(home.socket()));

    Start again(home.env, thread("57400001"));
    ASSERT_TRUE(again.process.waitForStarted(10000));
    EXPECT_EQ(again.waitForReport("shows thread g/57400001, windows 1"), "shows thread g/57400001, windows 1") << again.context();
    Start next(home.env, thread("57400023"));
    ASSERT_TRUE(waitUntil([&] { return !next.running(); }, kWaitMs)) << next.context();
    EXPECT_TRUE(next.endedWell()) << next.context();
    EXPECT_EQ(again.waitForReport("shows thread g/57400023, windows 1"), "shows thread g/57400023, windows 1") << again.context();
    EXPECT_TRUE(isSocket(home.socket()));
    again.process.write("quit\n");
    ASSERT_TRUE(waitUntil([&] { return !again.running(); }, kWaitMs)) << again.context();
    EXPECT_TRUE(again.endedWell()) << again.context();
}

} // namespace

TEST(StartsAtOnce, UnderAnXServerWithAWindowManager)
{
    if (const QStringList missing = lumaret::displays::missingPrograms({QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool")});
        !missing.isEmpty()) {
        LUMARET_DESKTOP_CANNOT_RUN(missing.join(QStringLiteral(", ")).toStdString() + " not installed (scripts/install-deps installs it)");
    }
    lumaret::displays::DisplayServers servers;
    QString why = servers.startX(QSize(1400, 1000));
    if (why.isEmpty())
        why = servers.startWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    startTenAtOnce(servers, QStringLiteral("xcb"));
}

TEST(StartsAtOnce, OnAHeadlessWaylandCompositor)
{
    if (!lumaret::displays::missingPrograms({QStringLiteral("weston")}).isEmpty()) {
        LUMARET_DESKTOP_CANNOT_RUN("weston not installed (scripts/install-deps installs it)");
    }
    lumaret::displays::DisplayServers servers;
    const QString why = servers.startWeston(lumaret::displays::WestonBackend::Headless, QSize(1400, 1000));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    startTenAtOnce(servers, QStringLiteral("wayland"));
}
