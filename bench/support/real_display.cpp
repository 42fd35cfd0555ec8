/*
 * Helpers for benchmarks that launch the app as a separate process: a monotonic clock reading, a
 * stop that moves from terminate to kill, and a preferences plist that marks a fresh home's first
 * run as done.
 */
#include "support/real_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <ctime>

namespace lumaret::bench {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void stop(QProcess &p)
{
    if (p.state() != QProcess::Running)
        return;
    p.terminate();
    // The program gets 3 s to exit after terminate; after kill, the wait uses Qt's default
    // timeout.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished();
    }
}

void writeFirstRunDone(const QString &home)
{
    QDir(home).mkpath(QStringLiteral("Preferences"));
    QFile plist(QDir(home).filePath(QStringLiteral("Preferences/defaults.plist")));
    // If the file cannot be opened, the home is left without it and nothing is reported.
    if (!plist.open(QIODevice::WriteOnly))
        return;
    plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n<dict>\n"
                "\t<key>AgreedToEULAv1</key>\n\t<true/>\n\t<key>ShownTutorial</key>\n\t<true/>\n"
                "\t<key>HasViewedModalsV1</key>\n\t<true/>\n\t<key>UseHTTPS</key>\n\t<false/>\n"
                "</dict>\n</plist>\n");
}

} // namespace lumaret::bench
