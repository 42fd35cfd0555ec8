/*
 * A clock moved by hand: every timer made by makeTimer registers itself in the shared State, and
 * start only records a due time and a start order from that state. advance repeatedly fires the
 * earliest due timer inside the step, ties going to the one started first, and sets the time to
 * its due moment before each firing. The destructor takes the client off this clock if it is still
 * on it, hands each running timer's remaining wait to a real QTimer, and marks the state gone.
 * Because the timers hold the State too, timers that outlive the clock still read it.
 */
#include "support/stepped_clock.h"

#include "platform/net/http_client.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace lumaret::test {

namespace {
class SteppedTimer;
}

struct SteppedClock::State {
    std::chrono::milliseconds now{0};
    quint64 nextOrder = 0;
    bool gone = false;
    std::vector<SteppedTimer *> timers;
};

namespace {

class SteppedTimer final : public foundation::Clock::Timer
{
public:
    SteppedTimer(std::shared_ptr<SteppedClock::State> state, std::function<void()> fire)
        : m_state(std::move(state)), fire(std::move(fire))
    {
        // Erased again by the destructor, so advance and running see only live timers.
        m_state->timers.push_back(this);
        m_fallback.setSingleShot(true);
        m_fallback.setTimerType(Qt::PreciseTimer);
        // The real QTimer is used only for waits handed over by handOver or started after the
        // clock went.
        QObject::connect(&m_fallback, &QTimer::timeout, [this] {
            active = false;
            const auto f = this->fire;
            f();
        });
    }
    ~SteppedTimer() override { std::erase(m_state->timers, this); }

    void start(std::chrono::milliseconds interval) override
    {
        if (m_state->gone) {
            m_fallback.start(interval);
            return;
        }
        active = true;
        due = m_state->now + interval;
        // The order breaks ties: two timers both due at 50 fire in the order they were started.
        order = m_state->nextOrder++;
    }
    void stop() override
    {
        active = false;
        m_fallback.stop();
    }
    bool isActive() const override { return m_state->gone ? m_fallback.isActive() : active; }

    // The clock goes: what is still due runs in real time from where it stands.
    void handOver()
    {
        if (active)
            m_fallback.start(std::max(std::chrono::milliseconds(0), due - m_state->now));
        active = false;
    }

    std::shared_ptr<SteppedClock::State> m_state;
    std::function<void()> fire;
    QTimer m_fallback;
    bool active = false;
    std::chrono::milliseconds due{0};
    quint64 order = 0;
};

} // namespace

SteppedClock::SteppedClock(net::HttpClient *client)
    : d(std::make_shared<State>()), m_client(client ? client : net::HttpClient::shared())
{
    m_client->setClock(this);
}

SteppedClock::~SteppedClock()
{
    if (m_client->clock() == this)
        m_client->setClock(nullptr);
    for (SteppedTimer *timer : std::vector<SteppedTimer *>(d->timers))
        timer->handOver();
    // From here on, start goes to the real QTimer instead of recording a due time.
    d->gone = true;
}

std::unique_ptr<foundation::Clock::Timer> SteppedClock::makeTimer(std::function<void()> fire, bool)
{
    return std::make_unique<SteppedTimer>(d, std::move(fire));
}

void SteppedClock::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds until = d->now + by;
    for (;;) {
        SteppedTimer *next = nullptr;
        for (SteppedTimer *timer : d->timers)
            if (timer->active && timer->due <= until
                && (!next || timer->due < next->due || (timer->due == next->due && timer->order < next->order)))
                next = timer;
        if (!next)
            break;
        // The time jumps to each firing, so a timer restarted by a callback counts from it:
        // advance(100) with a timer due at 30 that restarts itself for 50 fires it at 30 and at
        // 80.
        d->now = next->due;
        next->active = false;
        // The callback may end the timer's owner.
        const auto fire = next->fire;
        fire();
    }
    // Reached once no running timer falls due within the step.
    d->now = until;
}

std::chrono::milliseconds SteppedClock::now() const
{
    return d->now;
}

int SteppedClock::running() const
{
    return int(std::count_if(d->timers.begin(), d->timers.end(), [](const SteppedTimer *t) { return t->active; }));
}

std::optional<std::chrono::milliseconds> SteppedClock::nextDue() const
{
    std::optional<std::chrono::milliseconds> next;
    for (const SteppedTimer *timer : d->timers)
        if (timer->active && (!next || timer->due - d->now < *next))
            next = timer->due - d->now;
    return next;
}

} // namespace lumaret::test
