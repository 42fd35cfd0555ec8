#include "support/real_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <ctime>

namespace lumaret::bench {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QString startXvfb(QProcess &xvfb)
{
    // Xvfb writes the number it took to its standard output once clients can connect.
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        return {};
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && xvfb.state() == QProcess::Running && clock.elapsed() < 10000) {
        xvfb.waitForReadyRead(100);
        out += xvfb.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        stop(xvfb);
        return {};
    }
    return QStringLiteral(":%1").arg(number);
}

bool startWindowManager(QProcess &wm, const QString &program, const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    wm.setProcessEnvironment(env);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(QProcess::nullDevice());
    wm.start(program, {});
    if (!wm.waitForStarted(5000))
        return false;
    for (int i = 0; i < 100 && wm.state() == QProcess::Running; ++i) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (!probe.waitForFinished(2000))
            probe.kill();
        if (probe.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void stop(QProcess &p)
{
    if (p.state() != QProcess::Running)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished();
    }
}

void writeFirstRunDone(const QString &home)
{
    QDir(home).mkpath(QStringLiteral("Preferences"));
    QFile plist(QDir(home).filePath(QStringLiteral("Preferences/defaults.plist")));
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
