#include "support/stepped_animation_clock.h"

#include <QAnimationDriver>
#include <QCoreApplication>

#include <algorithm>

namespace lumaret::test {

class SteppedAnimationClock::Driver : public QAnimationDriver {
public:
    qint64 now = 0;

    qint64 elapsed() const override { return isRunning() ? now - m_startedAt : 0; }

protected:
    void start() override
    {
        m_startedAt = now;
        QAnimationDriver::start();
    }

private:
    qint64 m_startedAt = 0;
};

namespace {
// Starting an animation and starting Qt's timer for it are each a queued call: both must have run
// before a frame, or the frame would pass the new animation by.
void deliverQueuedCalls()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
} // namespace

SteppedAnimationClock::SteppedAnimationClock()
    : m_driver(std::make_unique<Driver>())
{
    m_driver->install();
}

SteppedAnimationClock::~SteppedAnimationClock()
{
    // Qt's own driver takes over the animations still running, from the time they stand at.
    m_driver->uninstall();
}

void SteppedAnimationClock::advance(int ms)
{
    while (ms > 0) {
        deliverQueuedCalls();
        const int frame = std::min(ms, 16);
        ms -= frame;
        m_driver->now += frame;
        m_driver->advance();
    }
    deliverQueuedCalls();
}

qint64 SteppedAnimationClock::now() const { return m_driver->now; }

} // namespace lumaret::test
