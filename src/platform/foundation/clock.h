#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace foundation {

// Where the platform's waits run: the real clock (Qt's timers) unless a test hands over one it moves on by
// hand, so that a test of intervals, time-outs and retries counts them per step of that clock rather than
// within a slice of wall time that a busy machine stretches.
class Clock
{
public:
    // A one-shot timer of a clock; its callback runs on the thread that made it, from the event loop.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        // Starts it anew, due `interval` from now.
        virtual void start(std::chrono::milliseconds interval) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    virtual ~Clock() = default;

    // `precise`: the timer never fires before its interval is over (the real clock's coarse timers may
    // fire up to 5 % early).
    virtual std::unique_ptr<Timer> makeTimer(std::function<void()> fire, bool precise = false) = 0;

    // Qt's timers on the calling thread's event loop.
    static Clock *system();
};

} // namespace foundation
