/*
 * Helpers for tests: waits that pump the Qt event loop in short slices until a condition holds or
 * a deadline passes, paths under the test home, the fixtures and the output folder, and a run of
 * one test of this program in a child process with one extra environment variable.
 */
#include "test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QThread>

namespace lumaret::test {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents does not run deleteLater deletions on its own; sending them here lets a
        // condition see objects go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void pumpEvents(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString testHome()
{
    return qEnvironmentVariable("LUMARET_HOME");
}

QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(LUMARET_FIXTURES_DIR)).filePath(relative);
}

QString outputPath(const QString &fileName)
{
    QDir dir(QStringLiteral(LUMARET_TEST_OUTPUT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(fileName);
}

ChildRun runChildTest(const char *name, const QString &variable, const QString &value, int timeoutMs)
{
    ChildRun run;
    // section(1) takes what follows the first dot: "Suite.ChildX" gives "ChildX".
    if (!QString::fromLatin1(name).section(QLatin1Char('.'), 1).startsWith(QLatin1String("Child"))) {
        run.err = QByteArray("a child test's name begins with Child: ") + name;
        return run;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, value);
    child.setProcessEnvironment(env);
    // The filter makes the child run only that one test.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(name)});
    // False when the child has not finished within timeoutMs; the status, code and output are then
    // whatever was there.
    run.ended = child.waitForFinished(timeoutMs);
    run.status = child.exitStatus();
    run.code = child.exitCode();
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

} // namespace lumaret::test
