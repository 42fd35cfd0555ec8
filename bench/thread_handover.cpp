// A thread handed to the app while it runs, in a real X window (Xvfb with a window manager): the app is
// started and left to settle on its boards list, then a second start is given the thread's address, as
// `lumaret 'lumaret://open?type=thread&board=g&threadid=5000'` is, and hands it over. Timed from that second
// start: when the running app asks for the thread and for its thumbnails (a loopback server of our own
// serves a 3,000-post thread and its thumbnails), when the window first changes, and when it shows the
// thread's first screen drawn and still (the window's pixels, read from the X server every few
// milliseconds, stay the same for the quiet time that follows). A run counts only when the window then
// carries the thread's own title. One untimed run first, so libraries and fonts come from a warm disk
// cache; every run is a new app process, since the app shows only the first address it is given.
//
//   thread_handover [--runs N] [--window-manager PROGRAM] [--quiet-ms M] [--app PATH] [--frames DIR]
// (--frames DIR keeps each different picture of the window of the last run, as PNG files named by time.)
#include "support/long_thread.h"
#include "support/loopback_server.h"
#include "support/display_servers.h"
#include "support/network_guard.h"
#include "support/real_display.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <unistd.h>

using namespace lumaret::bench;

namespace {

const QString kThreadPath = QStringLiteral("/g/thread/%1.json").arg(kLongThreadNumber);

// What the server was asked for, and when (monotonic nanoseconds).
struct Requests {
    QMutex lock;
    std::vector<std::pair<qint64, QString>> seen;
    void add(const QString &path)
    {
        const QMutexLocker hold(&lock);
        seen.emplace_back(monotonicNs(), path);
    }
    void clear()
    {
        const QMutexLocker hold(&lock);
        seen.clear();
    }
    // The first and the last time a path matching `wanted` was asked for; -1 when never.
    std::pair<qint64, qint64> span(const std::function<bool(const QString &)> &wanted)
    {
        const QMutexLocker hold(&lock);
        qint64 first = -1, last = -1;
        for (const auto &[at, path] : seen)
            if (wanted(path)) {
                if (first < 0)
                    first = at;
                last = at;
            }
        return {first, last};
    }
};

// Reads a window's pixels and its title from the X server.
class WindowReader
{
public:
    explicit WindowReader(const QString &display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    ~WindowReader()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool isConnected() const { return m_connection; }

    // The window's pixels now, or none when it cannot be read.
    std::optional<QImage> grab(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &std::free);
        if (!geometry)
            return std::nullopt;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                              geometry->height, ~0u),
                                nullptr),
            &std::free);
        if (!image || image->depth < 24)
            return std::nullopt;
        const int length = xcb_get_image_data_length(image.get());
        if (length < int(geometry->width) * int(geometry->height) * 4)
            return std::nullopt;
        QImage picture(xcb_get_image_data(image.get()), geometry->width, geometry->height, geometry->width * 4,
                       QImage::Format_RGB32);
        return picture.copy();
    }

    QString title(xcb_window_t window)
    {
        const auto atom = [this](const char *name) {
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr),
                &std::free);
            return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        };
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
                                   nullptr),
            &std::free);
        if (!reply)
            return {};
        return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }

private:
    xcb_connection_t *m_connection = nullptr;
};

// The app's visible top-level window, found by its process.
xcb_window_t findWindow(const QString &display, qint64 pid)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        search.waitForFinished(5000);
        const QList<QByteArray> ids = search.readAllStandardOutput().trimmed().split('\n');
        if (!ids.value(0).isEmpty())
            return xcb_window_t(ids.constLast().toULong());
        QThread::msleep(50);
    }
    return 0;
}

struct Run {
    double threadAskedMs = -1;
    double firstThumbnailMs = -1, lastThumbnailMs = -1;
    double firstChangeMs = -1;
    double drawnMs = -1;   // the first picture with the thread's own title: its first screen
    double stillMs = -1;
    int pictures = 0;      // different pictures of the window from the hand-over until it was still
    QString title;
};

struct Frame {
    qint64 at;
    QImage picture;
    bool thread; // the window carried the thread's own title
};

// The thread's own title, not the one it has while it loads.
bool isThreadTitle(const QString &title)
{
    return title.contains(QLatin1String("/g/")) && !title.contains(QLatin1String("Loading"));
}

double sinceMs(qint64 at, qint64 t0) { return at < 0 ? -1 : double(at - t0) / 1e6; }

std::optional<Run> handOver(const QString &app, const QString &display, const QProcessEnvironment &env, Requests &requests,
                            int quietMs, const QString &framesDir)
{
    QProcess running;
    QProcessEnvironment runningEnv = env;
    runningEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumaret.startup.debug=true"));
    running.setProcessEnvironment(runningEnv);
    running.setStandardErrorFile(QProcess::nullDevice());
    running.start(app, {});
    const auto fail = [&](const char *why) -> std::optional<Run> {
        std::fprintf(stderr, "%s\n", why);
        stop(running);
        return std::nullopt;
    };
    if (!running.waitForStarted(10000))
        return fail("the app did not start");
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("startup first-frame") && running.state() == QProcess::Running && clock.elapsed() < 30000) {
        running.waitForReadyRead(100);
        out += running.readAllStandardOutput();
    }
    if (!out.contains("startup first-frame"))
        return fail("the app showed no window");
    const xcb_window_t window = findWindow(display, running.processId());
    WindowReader reader(display);
    if (!window || !reader.isConnected())
        return fail("cannot read the app's window");
    // Settled: its boards list loaded and drawn, the work after its first frame done.
    QThread::msleep(2000);
    std::optional<QImage> before = reader.grab(window);
    if (!before)
        return fail("cannot read the app's window");

    requests.clear();
    std::vector<Frame> frames;
    QProcess second;
    second.setProcessEnvironment(env);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    const qint64 t0 = monotonicNs();
    second.start(app, {QStringLiteral("lumaret://open?type=thread&board=g&threadid=%1").arg(kLongThreadNumber)});
    QImage last = *before;
    qint64 lastChange = -1;
    while (monotonicNs() - t0 < 15'000'000'000LL) {
        const qint64 at = monotonicNs();
        std::optional<QImage> now = reader.grab(window);
        if (now && *now != last) {
            last = *now;
            lastChange = at;
            frames.push_back({at, framesDir.isEmpty() ? QImage() : *now, isThreadTitle(reader.title(window))});
        }
        if (lastChange >= 0 && at - lastChange > qint64(quietMs) * 1000000)
            break;
        running.readAllStandardOutput(); // its pipe never fills
        QThread::msleep(2);
    }
    second.waitForFinished(5000);
    Run run;
    run.title = reader.title(window);
    run.pictures = int(frames.size());
    const auto [threadAsked, threadAskedLast] = requests.span([](const QString &p) { return p == kThreadPath; });
    Q_UNUSED(threadAskedLast)
    const auto [firstThumb, lastThumb] = requests.span([](const QString &p) { return p.endsWith(QLatin1String("s.jpg")); });
    run.threadAskedMs = sinceMs(threadAsked, t0);
    run.firstThumbnailMs = sinceMs(firstThumb, t0);
    run.lastThumbnailMs = sinceMs(lastThumb, t0);
    run.firstChangeMs = frames.empty() ? -1 : sinceMs(frames.front().at, t0);
    const auto drawn = std::find_if(frames.begin(), frames.end(), [](const Frame &f) { return f.thread; });
    run.drawnMs = drawn == frames.end() ? -1 : sinceMs(drawn->at, t0);
    const bool still = lastChange >= 0 && monotonicNs() - lastChange > qint64(quietMs) * 1000000;
    run.stillMs = still ? sinceMs(lastChange, t0) : -1;
    if (!framesDir.isEmpty()) {
        QDir().mkpath(framesDir);
        for (const Frame &f : frames)
            f.picture.save(QDir(framesDir).filePath(QStringLiteral("%1.png").arg(int(sinceMs(f.at, t0)), 5, 10, QLatin1Char('0'))));
    }
    stop(running);
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    int runs = 5;
    int quietMs = 1500;
    QString windowManager = QStringLiteral("openbox");
    QString app = QDir(here).filePath(QStringLiteral("../lumaret"));
    QString framesDir;
    const QStringList args = application.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--quiet-ms"))
            quietMs = std::max(100, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--window-manager"))
            windowManager = args[i + 1];
        else if (args[i] == QLatin1String("--app"))
            app = args[i + 1];
        else if (args[i] == QLatin1String("--frames"))
            framesDir = args[i + 1];
    }

    // The service: the thread and its thumbnails (one small picture for all), the board list for the
    // boards screen; nothing else.
    Requests requests;
    const QByteArray thread = longThreadJSON();
    QFile thumbnailFile(QStringLiteral(LUMARET_FIXTURES_DIR "/board/g/1399022071000s.jpg"));
    QFile boardsFile(QStringLiteral(LUMARET_FIXTURES_DIR "/board/boards.json"));
    if (!thumbnailFile.open(QIODevice::ReadOnly) || !boardsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixtures missing\n");
        return 1;
    }
    const QByteArray thumbnail = thumbnailFile.readAll();
    const QByteArray boards = boardsFile.readAll();
    LoopbackServer server([&](const QByteArray &, const QString &path) -> LoopbackAnswer {
        requests.add(path);
        if (path == kThreadPath)
            return {200, "Content-Type: application/json\r\nLast-Modified: Mon, 05 May 2014 10:00:00 GMT\r\n", thread};
        if (path.endsWith(QLatin1String("s.jpg")))
            return {200, "Content-Type: image/jpeg\r\n", thumbnail};
        if (path == QLatin1String("/boards.json"))
            return {200, "Content-Type: application/json\r\n", boards};
        return {};
    });

    QTemporaryDir home;
    writeFirstRunDone(home.path());
    // The app's own address list, every host the server.
    QFile bundled(QStringLiteral(LUMARET_SOURCE_DIR "/resources/APIURLs.plist"));
    QFile ours(QDir(home.path()).filePath(QStringLiteral("APIURLs.plist")));
    if (!bundled.open(QIODevice::ReadOnly) || !ours.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the address list\n");
        return 1;
    }
    QByteArray list = bundled.readAll();
    for (const char *host : {"a.4cdn.org", "sys.4chan.org", "boards.4chan.org", "www.google.com"})
        list.replace(host, server.host().toLatin1());
    ours.write(list);
    ours.close();

    lumaret::displays::DisplayServers servers;
    if (const QString why = servers.startX(); !why.isEmpty()) {
        std::fprintf(stderr, "could not start Xvfb: %s\n", qPrintable(why));
        return 1;
    }
    const QString display = servers.xDisplay();
    if (const QString why = servers.startWindowManager(windowManager); !why.isEmpty()) {
        std::fprintf(stderr, "could not start the window manager %s on %s: %s\n", qPrintable(windowManager), qPrintable(display),
                     qPrintable(why));
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMARET_HOME"), home.path());
    env.insert(QStringLiteral("LUMARET_API_URLS"), ours.fileName());
    env.insert(QStringLiteral("LUMARET_MEDIA_HOSTS"), QStringList(3, server.host()).join(QLatin1Char(',')));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    // The web engine refuses to start as root with its sandbox on; a user's run has it.
    if (geteuid() == 0 && !env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    std::printf("display %s, window manager %s, %d runs after one untimed, still = unchanged for %d ms, load average %s\n",
                qPrintable(display), qPrintable(windowManager), runs, quietMs, qPrintable(loadAverage()));
    handOver(app, display, env, requests, quietMs, QString());
    std::vector<Run> timed;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = handOver(app, display, env, requests, quietMs, i + 1 == runs ? framesDir : QString());
        if (!run)
            continue;
        const bool shown = run->stillMs >= 0 && isThreadTitle(run->title);
        std::printf("run %d: thread asked %4.0f ms, thumbnails asked %4.0f-%4.0f ms, first change %4.0f ms, "
                    "thread drawn %4.0f ms, drawn and still %4.0f ms, %3d pictures%s\n",
                    i + 1, run->threadAskedMs, run->firstThumbnailMs, run->lastThumbnailMs, run->firstChangeMs,
                    run->drawnMs, run->stillMs, run->pictures, shown ? "" : " (the thread was not shown)");
        std::fflush(stdout);
        if (shown)
            timed.push_back(*run);
    }
    servers.stopAll();
    if (timed.empty()) {
        std::fprintf(stderr, "no run showed the thread\n");
        return 1;
    }
    const auto column = [&](double Run::*field) {
        std::vector<double> v;
        for (const Run &r : timed)
            v.push_back(r.*field);
        return v;
    };
    const std::vector<double> still = column(&Run::stillMs);
    std::printf("\nload average %s\n", qPrintable(loadAverage()));
    std::printf("thread handover: thread asked %.0f ms, thumbnails asked %.0f ms, thread drawn %.0f ms, drawn and "
                "still %.0f ms (median of %zu; still at best %.0f, at worst %.0f)\n",
                median(column(&Run::threadAskedMs)), median(column(&Run::firstThumbnailMs)), median(column(&Run::drawnMs)),
                median(still), timed.size(),
                *std::min_element(still.begin(), still.end()), *std::max_element(still.begin(), still.end()));
    return lumaret::bench::runWasClean("thread_handover") ? 0 : 1;
}
