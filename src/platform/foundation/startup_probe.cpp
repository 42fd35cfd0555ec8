/*
 * Prints start-up timing lines to standard output, but only when the startup category's debug
 * output is on and an application object exists. installStartupProbe sets a file-wide flag that
 * each later startupStep checks, prints the first step, and installs an application-wide event
 * filter that reports the first paint once and then removes and deletes itself.
 */
#include "platform/foundation/startup_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace foundation {

namespace {

// The minimum level is info, so debug output, and with it the probe, is off unless logging rules
// turn it on.
Q_LOGGING_CATEGORY(lcStartup, "lumaret.startup", QtInfoMsg)

bool g_active = false;

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500000 ns give 2000.5 ms.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void print(const char *what, const char *name)
{
    if (name)
        std::printf("startup %s %s %.1f\n", what, name, nowMs());
    else
        std::printf("startup %s %.1f\n", what, nowMs());
    // Flushed at once so a process reading a pipe sees each line when it happens.
    std::fflush(stdout);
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
            // The zero-delay timer fires on the next event-loop turn, after this paint has been
            // handled.
            QTimer::singleShot(0, this, [this] {
                print("first-frame", nullptr);
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
            });
        }
        // Returning false lets every event go on to its target.
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void installStartupProbe()
{
    if (!lcStartup().isDebugEnabled() || !QCoreApplication::instance())
        return;
    g_active = true;
    print("step", "process-and-application-object");
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatcher(QCoreApplication::instance()));
}

void startupStep(const char *name)
{
    if (g_active)
        print("step", name);
}

} // namespace foundation
