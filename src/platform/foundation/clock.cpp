/*
 * Provides the real clock. Each timer wraps a single-shot QTimer whose timeout runs the given
 * callback. system() hands out one process-wide instance, made on its first call.
 */
#include "clock.h"

#include <QTimer>

namespace foundation {

namespace {

class SystemTimer final : public Clock::Timer
{
public:
    SystemTimer(std::function<void()> fire, bool precise)
    {
        m_timer.setSingleShot(true);
        // Without precise the timer keeps Qt's default coarse type.
        if (precise)
            m_timer.setTimerType(Qt::PreciseTimer);
        // The callback is moved into the lambda, so it lives exactly as long as this timer's
        // connection.
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock
{
public:
    std::unique_ptr<Timer> makeTimer(std::function<void()> fire, bool precise) override
    {
        return std::make_unique<SystemTimer>(std::move(fire), precise);
    }
};

} // namespace

Clock *Clock::system()
{
    // A function-local static is built thread-safely on first use and never replaced.
    static SystemClock clock;
    return &clock;
}

} // namespace foundation
