#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <functional>

namespace lumaret::test {

// Pumps the event loop until `condition` holds or `timeoutMs` passes; answers whether it held. The bound
// only ends a wait for something that never comes: on a loaded machine a timer, a loopback answer or
// libVLC's start can take seconds, and a test must not fail for that.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);

// Pumps the event loop for a while, for asserting that something does NOT happen.
void pumpEvents(int ms);

// The LUMARET_HOME made for this test process.
QString testHome();

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

// Folder under the build tree where tests leave screenshots for a person to look at.
QString outputPath(const QString &fileName);

// How a run of one of this program's tests in a process of its own went.
struct ChildRun {
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out;
    QByteArray err;
};
// Runs the test `name` ("Suite.ChildTest") of this program in a child process, with `variable` set to
// `value` (the child test runs only when it is set), and waits up to `timeoutMs` for it to end. A child
// test's name begins with "Child", which keeps it out of CTest's list, where it would only skip.
ChildRun runChildTest(const char *name, const QString &variable, const QString &value, int timeoutMs = 60000);

} // namespace lumaret::test

// Fails the test (and returns from it) unless `cond` becomes true within the default time-out.
#define ASSERT_EVENTUALLY(cond) \
    ASSERT_TRUE(::lumaret::test::waitUntil([&] { return static_cast<bool>(cond); })) << "timed out waiting for: " #cond
#define EXPECT_EVENTUALLY(cond) \
    EXPECT_TRUE(::lumaret::test::waitUntil([&] { return static_cast<bool>(cond); })) << "timed out waiting for: " #cond
