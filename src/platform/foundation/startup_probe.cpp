#include "platform/foundation/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace foundation {

namespace {

qint64 g_t0 = -1;
qint64 g_lastStep = 0;

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits for the first paint event, then for the paint to be over (the next turn of the event loop).
class FirstFrameWatcher : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("startup first-frame %.1f\n", double(nowNs() - g_t0) / 1e6);
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void installStartupProbe()
{
    bool ok = false;
    const qint64 t0 = qEnvironmentVariable("LUMARET_STARTUP_PROBE_T0").toLongLong(&ok);
    if (!ok || !QCoreApplication::instance())
        return;
    g_t0 = t0;
    g_lastStep = nowNs();
    std::printf("startup step process-and-application-object %.1f\n", double(g_lastStep - g_t0) / 1e6);
    std::fflush(stdout);
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatcher(QCoreApplication::instance()));
}

bool startupProbeActive() { return g_t0 >= 0; }

void startupStep(const char *name)
{
    if (g_t0 < 0)
        return;
    const qint64 now = nowNs();
    std::printf("startup step %s %.1f\n", name, double(now - g_lastStep) / 1e6);
    std::fflush(stdout);
    g_lastStep = now;
}

} // namespace foundation
