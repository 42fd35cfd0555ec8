// Start-up of the app next to the smallest Qt Widgets window, under a real X server: time to the first
// painted frame, resident memory once settled, and whether the web engine and the GL stack's LLVM
// compiler are mapped. Then the memory all of each program's processes hold of their own (Pss_Anon +
// Pss_Shmem of the program and every process it started) 20 s after start: the bare window, the app on
// its boards list and the app with a thread open, both from the fake board (tools/fakeboard) over a home
// whose first run is done. The app runs as a user runs it (as root, with the engine's sandbox off, which
// the engine needs to run at all). Starts its own Xvfb unless given a display; with --window-manager it
// also starts that window manager (e.g. openbox) on the display it uses and times both programs under it.
//
//   startup [--runs N] [--display :N] [--window-manager PROGRAM] [--settle-ms M] [--cached-images N]
//           [--memory-after-ms M] [--app PATH] [--bare PATH] [--fakeboard PATH] [--app-env KEY=VALUE]...
// (--app-env LD_PRELOAD=libQt6WebEngineWidgets.so.6 shows what linking the web engine into the app costs.)
#include "support/display_servers.h"
#include "support/network_guard.h"
#include "support/real_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMultiHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>
#include <unistd.h>

using lumaret::bench::monotonicNs;
using lumaret::bench::stop;
using lumaret::bench::writeFirstRunDone;

namespace {

// Kilobytes of a smaps_rollup field.
double rollupKB(const QByteArray &rollup, const char *field)
{
    for (const QByteArray &line : rollup.split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// The process and all its descendants.
QList<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : s.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), entry.toLongLong());
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.values(tree[i]);
    return tree;
}

struct Run {
    double firstFrameMs = -1;
    double rssMB = 0;
    double ownMB = 0;        // Pss_Anon + Pss_Shmem of all the program's processes
    int processes = 0;
    bool webEngine = false, llvm = false, mesa = false;
    QMap<QString, double> steps;
    QStringList order;  // the steps as they came
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::optional<Run> measure(const QString &program, const QString &display, const QString &home, int settleMs,
                           const QStringList &extraEnv = {}, const QStringList &arguments = {},
                           bool settleFromStart = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMARET_HOME"), home);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (const QString &kv : extraEnv)
        env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    // The program writes the monotonic clock's reading at each step of its start and at its first frame.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumaret.startup.debug=true"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    const double t0 = double(monotonicNs()) / 1e6;
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return std::nullopt;
    }
    Run run;
    double lastStep = t0;
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    while (run.firstFrameMs < 0 && clock.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        pending += p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> f = pending.left(nl).split(' ');
            pending.remove(0, nl + 1);
            if (f.size() == 3 && f[0] == "startup" && f[1] == "first-frame")
                run.firstFrameMs = f[2].toDouble() - t0;
            else if (f.size() == 4 && f[0] == "startup" && f[1] == "step") {
                const double at = f[3].toDouble();
                run.steps[QString::fromUtf8(f[2])] = at - lastStep;
                run.order << QString::fromUtf8(f[2]);
                lastStep = at;
            }
        }
    }
    if (run.firstFrameMs < 0) {
        std::fprintf(stderr, "%s showed no frame\n", qPrintable(program));
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    // At rest: what the program holds once start-up work (timers after the first frame included) is done.
    QThread::msleep(settleFromStart ? std::max(0, settleMs - int(run.firstFrameMs)) : settleMs);
    const QString proc = QStringLiteral("/proc/%1/").arg(p.processId());
    QFile status(proc + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                run.rssMB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    const QList<qint64> tree = processTree(p.processId());
    run.processes = int(tree.size());
    for (qint64 pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (rollup.open(QIODevice::ReadOnly)) {
            const QByteArray r = rollup.readAll();
            run.ownMB += (rollupKB(r, "Pss_Anon:") + rollupKB(r, "Pss_Shmem:")) / 1024.0;
        }
    }
    QFile maps(proc + QStringLiteral("maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        const QByteArray m = maps.readAll();
        run.webEngine = m.contains("libQt6WebEngineCore");
        run.llvm = m.contains("libLLVM");
        run.mesa = m.contains("_dri.so") || m.contains("libgallium");
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    return run;
}

// What a reader's image cache holds after some use: the launch's cache cleaning has it to delete.
void fillImageCache(const QString &home, int files)
{
    const QString dir = QDir(home).filePath(QStringLiteral("Caches/Images"));
    QDir().mkpath(dir);
    const QByteArray body(16 * 1024, 'x');
    for (int i = 0; i < files; ++i) {
        QFile f(QDir(dir).filePath(QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'))));
        if (f.open(QIODevice::WriteOnly))
            f.write(body);
    }
}

const char *yesNo(bool b) { return b ? "yes" : "no"; }

// Starts the fake board over the tests' board folder on a free port; answers the environment that points
// the app at it (empty when it did not start).
QStringList startFakeBoard(QProcess &board, const QString &program, const QString &dir)
{
    const QString plist = QDir(dir).filePath(QStringLiteral("APIURLs.plist"));
    board.setProcessChannelMode(QProcess::SeparateChannels);
    board.setStandardErrorFile(QProcess::nullDevice());
    for (int port = 18500 + int(getpid() % 400); port < 19000; ++port) {
        board.start(program, {QStringLiteral(LUMARET_FIXTURES_DIR "/board"), QStringLiteral("--port"),
                              QString::number(port), QStringLiteral("--plist"), plist});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (board.state() == QProcess::Running && !out.contains("LUMARET_MEDIA_HOSTS=") && clock.elapsed() < 10000) {
            board.waitForReadyRead(100);
            out += board.readAllStandardOutput();
        }
        if (board.state() != QProcess::Running) {
            board.waitForFinished(1000);
            continue;
        }
        QString media = QString::fromUtf8(out.mid(out.indexOf("LUMARET_MEDIA_HOSTS=")).split('\n').value(0));
        media = media.section(QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0);
        return {QStringLiteral("LUMARET_API_URLS=") + plist, QStringLiteral("LUMARET_MEDIA_HOSTS=") + media};
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    int runs = 5;
    int settleMs = 2000;
    QString display;
    QString windowManager;
    QString appPath = QDir(here).filePath(QStringLiteral("../lumaret"));
    QString barePath = QDir(here).filePath(QStringLiteral("startup_bare_window"));
    QString fakeboardPath = QDir(here).filePath(QStringLiteral("../tools/fakeboard"));
    int memoryAfterMs = 20000;
    QStringList appEnv;
    int cachedImages = 2000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--display"))
            display = args[i + 1];
        else if (args[i] == QLatin1String("--window-manager"))
            windowManager = args[i + 1];
        else if (args[i] == QLatin1String("--settle-ms"))
            settleMs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--app"))
            appPath = args[i + 1];
        else if (args[i] == QLatin1String("--bare"))
            barePath = args[i + 1];
        else if (args[i] == QLatin1String("--cached-images"))
            cachedImages = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--app-env"))
            appEnv << args[i + 1];
        else if (args[i] == QLatin1String("--fakeboard"))
            fakeboardPath = args[i + 1];
        else if (args[i] == QLatin1String("--memory-after-ms"))
            memoryAfterMs = args[i + 1].toInt();
    }

    lumaret::displays::DisplayServers servers;
    if (display.isEmpty()) {
        if (const QString why = servers.startX(); !why.isEmpty()) {
            std::fprintf(stderr, "could not start Xvfb: %s\n", qPrintable(why));
            return 1;
        }
        display = servers.xDisplay();
    } else {
        servers.useX(display);
    }
    if (!windowManager.isEmpty()) {
        if (const QString why = servers.startWindowManager(windowManager); !why.isEmpty()) {
            std::fprintf(stderr, "could not start the window manager %s on %s: %s\n", qPrintable(windowManager), qPrintable(display),
                         qPrintable(why));
            return 1;
        }
    }
    QTemporaryDir home;
    if (!windowManager.isEmpty())
        std::printf("window manager %s\n", qPrintable(windowManager));
    std::printf("display %s, %d runs each, resident memory %d ms after the first frame, %d images in the app's cache\n",
                qPrintable(display), runs, settleMs, cachedImages);

    // The engine refuses to start as root with its sandbox on; a user's run has it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        appEnv << QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1");

    std::vector<Run> bare, lumaret;
    // One start of each first, so both read their libraries from a warm disk cache.
    measure(barePath, display, home.path(), 0);
    measure(appPath, display, home.path(), 0, appEnv);
    for (int i = 0; i < runs; ++i) {
        if (auto r = measure(barePath, display, home.path(), settleMs))
            bare.push_back(*r);
        fillImageCache(home.path(), cachedImages);
        if (auto r = measure(appPath, display, home.path(), settleMs, appEnv))
            lumaret.push_back(*r);
    }
    // Memory 20 s after start, against the fake board, over a home whose first run is done.
    QProcess board;
    QTemporaryDir boardHome;
    std::optional<Run> bareMemory, boardsMemory, threadMemory;
    if (const QStringList boardEnv = startFakeBoard(board, fakeboardPath, boardHome.path()); !boardEnv.isEmpty()) {
        writeFirstRunDone(boardHome.path());
        const auto afterStart = [&](const QString &program, const QStringList &env, const QStringList &arguments) {
            return measure(program, display, boardHome.path(), memoryAfterMs, env, arguments, true);
        };
        bareMemory = afterStart(barePath, {}, {});
        boardsMemory = afterStart(appPath, appEnv + boardEnv, {});
        threadMemory = afterStart(appPath, appEnv + boardEnv,
                                  {QStringLiteral("lumaret://open?type=thread&board=g&threadid=57399925")});
    } else {
        std::fprintf(stderr, "could not start the fake board %s\n", qPrintable(fakeboardPath));
    }
    stop(board);
    servers.stopAll();
    if (bare.empty() || lumaret.empty()) {
        std::fprintf(stderr, "no complete runs\n");
        return 1;
    }

    auto column = [](const std::vector<Run> &v, auto field) {
        std::vector<double> out;
        for (const Run &r : v)
            out.push_back(field(r));
        return median(out);
    };
    const double bareMs = column(bare, [](const Run &r) { return r.firstFrameMs; });
    const double appMs = column(lumaret, [](const Run &r) { return r.firstFrameMs; });
    const double bareMB = column(bare, [](const Run &r) { return r.rssMB; });
    const double appMB = column(lumaret, [](const Run &r) { return r.rssMB; });
    bool webEngine = false, llvm = false, mesa = false;
    for (const Run &r : lumaret) {
        webEngine |= r.webEngine;
        llvm |= r.llvm;
        mesa |= r.mesa;
    }

    std::printf("\nstart-up steps before the first frame, in order (median ms; the first counts from launch):\n");
    for (const auto &[name, runsOf] : {std::pair{"bare window", &bare}, std::pair{"lumaret", &lumaret}}) {
        std::printf("  %s\n", name);
        for (const QString &step : runsOf->front().order)
            std::printf("    %-40s %7.1f\n", qPrintable(step),
                        column(*runsOf, [&](const Run &r) { return r.steps.value(step); }));
    }
    std::printf("\n%-14s %12s %14s\n", "", "first frame", "resident");
    std::printf("%-14s %9.1f ms %11.1f MB\n", "bare window", bareMs, bareMB);
    std::printf("%-14s %9.1f ms %11.1f MB\n", "lumaret", appMs, appMB);
    std::printf("\nlumaret / bare window: %.2fx the start-up time, %+.1f MB resident\n", appMs / bareMs, appMB - bareMB);
    std::printf("lumaret at rest maps the web engine: %s; the GL stack's LLVM compiler: %s; a Mesa driver: %s\n",
                yesNo(webEngine), yesNo(llvm), yesNo(mesa));
    if (bareMemory && boardsMemory && threadMemory) {
        std::printf("\nmemory of all the program's processes %d s after start (Pss_Anon + Pss_Shmem):\n", memoryAfterMs / 1000);
        for (const auto &[name, r] : {std::pair{"bare window", &*bareMemory}, std::pair{"lumaret, boards list", &*boardsMemory},
                                      std::pair{"lumaret, thread open", &*threadMemory}})
            std::printf("  %-22s %7.1f MB in %d process%s; web engine mapped: %s\n", name, r->ownMB, r->processes,
                        r->processes == 1 ? "" : "es", yesNo(r->webEngine));
        std::printf("lumaret on the boards list: %+.1f MB against the bare window; with a thread open: %+.1f MB\n",
                    boardsMemory->ownMB - bareMemory->ownMB, threadMemory->ownMB - bareMemory->ownMB);
    }
    return lumaret::bench::runWasClean("startup") ? 0 : 1;
}
