#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace foundation {

// Whether the caller runs on the main (GUI) thread. With no application object yet, the calling thread
// counts as main.
bool isMainThread();

// Runs `fn` on the main thread's event loop, later.
void dispatchMainAsync(std::function<void()> fn);

// Runs `fn` on the main thread and waits for it: inline when already there, else a blocking queued call.
// The main thread must not be waiting for the caller meanwhile.
void dispatchMainSync(std::function<void()> fn);

// Runs `fn` on the main thread after `seconds` (at once, but later, for 0 or less).
void dispatchMainAfter(double seconds, std::function<void()> fn);

// Runs `fn` on the calling thread's event loop from a zero-interval timer, for as long as `context`
// lives. For work split into steps that must each leave the window its events: a zero-time single shot
// is a posted event, and Qt delivers events posted while it delivers others in the same pass. That the
// timer fires in a later pass, after the input, timers and paints due meanwhile, is how Qt 6.4's event
// dispatchers behave; Qt does not document that order.
inline void inLaterTurn(QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(0);
}

// Runs `fn` on the global background queue (QThreadPool::globalInstance()).
void dispatchBackground(std::function<void()> fn);

// A pool of the program's own whose work may use the application object (pictures, fonts, text layout).
// Such work must be over before that object ends: waitForApplicationWork waits for it.
void addApplicationWorkPool(QThreadPool *pool);
// Waits until the global background queue and every pool added above have nothing left to do. Called by
// main before the application object ends; a worker still drawing then would use what is torn down.
void waitForApplicationWork();

// Runs `fn` once per `flag` for the whole process, thread-safely; callers that arrive while it runs wait
// for it. For shared instances. Not re-entrant: a shared instance whose creation may ask for itself
// again (the settings store) needs a re-entrant lock of its own instead.
template<typename Fn>
void dispatchOnce(std::once_flag &flag, Fn &&fn)
{
    std::call_once(flag, std::forward<Fn>(fn));
}

// A scheduled timer: fires on the thread that created it (which needs an event loop), every `interval`
// seconds when repeating, once otherwise. Starts at once; a one-shot timer is invalid after it fired.
class Timer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(Timer &)>;

    Timer(double intervalSeconds, bool repeats, Action action, QObject *parent = nullptr);
    ~Timer() override;

    static std::unique_ptr<Timer> scheduledTimer(double intervalSeconds, bool repeats, Action action);

    // Stops the timer for good; safe to call from its own action.
    void invalidate();
    bool isValid() const;
    double timeInterval() const;
    bool repeats() const;

private:
    void fire();

    QTimer m_timer;
    Action m_action;
    double m_interval;
    bool m_repeats;
    bool m_valid = true;
};

} // namespace foundation
