#pragma once

// A start of the program on a real desktop for the desktop tests (the desktop test driver in its reporting
// mode: it says what its window shows when asked and quits when told), and the home it starts over.
#include "support/fake_board.h"
#include "support/display_servers.h"
#include "support/test_app.h"

#include "platform/foundation/plist.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace lumaret::test {

inline constexpr int kDesktopWaitMs = 60000;

// One start of the program (the desktop test driver, in its reporting mode) and what it said.
struct Start {
    explicit Start(const QProcessEnvironment &env, const QString &address)
        : address(address)
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LUMARET_DESKTOP_DRIVER), address.isEmpty() ? QStringList() : QStringList{address});
    }
    ~Start()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool running() const { return process.state() != QProcess::NotRunning; }
    bool endedWell() const { return !running() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0; }

    QByteArray said()
    {
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        return output;
    }
    std::string context()
    {
        said();
        return (address + QStringLiteral(" said:\n")).toStdString() + output.toStdString() + "\n--- standard error:\n"
            + errors.right(4000).toStdString();
    }

    // Asks the program what its window shows, until it answers `expected` or the time is up; the last answer.
    QByteArray waitForReport(const QByteArray &expected)
    {
        QByteArray answer;
        qsizetype from = said().size();   // answers from here on are to this call's questions
        bool asked = false;
        waitUntil([&] {
            const QByteArray all = said();
            const qsizetype at = all.indexOf("drive: shows ", from);
            const qsizetype end = at < 0 ? -1 : all.indexOf('\n', at);
            if (end >= 0) {
                answer = all.mid(at + 7, end - at - 7);
                from = end + 1;
                asked = false;
                if (answer == expected)
                    return true;
            }
            if (!asked) {
                asked = true;
                process.write("report\n");
            }
            return !running();
        }, kDesktopWaitMs);
        return answer;
    }

    QProcess process;
    QString address;
    QByteArray output, errors;
};

// The environment of the starts on the desktop: a fresh home whose first run is done, the fake board.
struct Home {
    explicit Home(const lumaret::displays::DisplayServers &servers, const QString &platform)
        : board(lumaret::test::fixturePath(QStringLiteral("board")))
    {
        if (!board.listen() || !dir.isValid())
            return;
        const QString apiURLs = dir.filePath(QStringLiteral("APIURLs.plist"));
        path = dir.filePath(QStringLiteral("home"));
        if (!board.writeApiUrlsPlist(apiURLs) || !QDir().mkpath(QDir(path).filePath(QStringLiteral("Preferences")))
            || !foundation::Plist::writeFile(QDir(path).filePath(QStringLiteral("Preferences/defaults.plist")),
                                             QVariantMap{{QStringLiteral("UseHTTPS"), false},
                                                         {QStringLiteral("AgreedToEULAv1"), true},
                                                         {QStringLiteral("ShownTutorial"), true},
                                                         {QStringLiteral("HasViewedModalsV1"), true}}))
            return;
        env = servers.environment();
        env.remove(QStringLiteral("LUMARET_DRIVE"));
        if (platform != QLatin1String("xcb"))
            env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("LUMARET_HOME"), path);
        env.insert(QStringLiteral("LUMARET_API_URLS"), apiURLs);
        env.insert(QStringLiteral("LUMARET_MEDIA_HOSTS"), board.mediaHosts());
        env.insert(QStringLiteral("LUMARET_DRIVE"), QStringLiteral("report"));
        env.insert(QStringLiteral("http_proxy"), QString());
        env.insert(QStringLiteral("https_proxy"), QString());
        ready = true;
    }

    QString lockFile() const { return QDir(path).filePath(QStringLiteral("run/lock")); }
    QString socket() const { return QDir(path).filePath(QStringLiteral("run/instance")); }

    lumaret::test::FakeBoard board;
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/lumaret-starts-XXXXXX")};
    QString path;
    QProcessEnvironment env;
    bool ready = false;
};

} // namespace lumaret::test
