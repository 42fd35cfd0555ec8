#pragma once

// A clock that a test moves on by hand, put under the shared HTTP client while it exists: requests started
// meanwhile wait on it for their time-outs, retries and late answers, so a test counts the tries per step
// of this clock however busy the machine is. When it goes, the waits still running go on in real time from
// where they stand, and the client is back on the real clock.

#include "platform/foundation/clock.h"

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

namespace net {
class HttpClient;
}

namespace lumaret::test {

class SteppedClock final : public foundation::Clock
{
public:
    // Puts itself under `client` (the shared one when null).
    explicit SteppedClock(net::HttpClient *client = nullptr);
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;
    ~SteppedClock() override;

    std::unique_ptr<Timer> makeTimer(std::function<void()> fire, bool precise) override;

    // Moves the time on by `by`, firing in time order each timer that falls due meanwhile, those that a
    // firing one starts included, each at its own time.
    void advance(std::chrono::milliseconds by);
    // Time moved on since the clock was made.
    std::chrono::milliseconds now() const;
    // Timers running: waits that would still start something.
    int running() const;
    // How long until the first of them falls due; none when none runs.
    std::optional<std::chrono::milliseconds> nextDue() const;

    struct State;

private:
    std::shared_ptr<State> d;
    net::HttpClient *m_client;
};

} // namespace lumaret::test
