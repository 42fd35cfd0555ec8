/*
 * Moves work between threads with Qt. Main-thread calls are queued invocations on the application
 * object, and background work goes to the global QThreadPool. A mutex-guarded list of extra pools
 * lets waitForApplicationWork drain every pool before shutdown. Timer wraps a precise QTimer and
 * passes itself to its action; a one-shot timer turns invalid as it fires.
 */
#include "dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <vector>

namespace foundation {

namespace {

// Rounds up so a wait is never shorter than asked: 0.0015 s gives 2 ms. Zero, negative and NaN
// give 0 (NaN fails seconds > 0), and values past int's range clamp to its maximum.
int toMilliseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

} // namespace

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void dispatchMainAsync(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object the call is dropped silently.
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void dispatchMainSync(std::function<void()> fn)
{
    if (!fn)
        return;
    // A blocking queued call from the main thread to itself would deadlock, so it runs inline.
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}

void dispatchMainAfter(double seconds, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    const int ms = toMilliseconds(seconds);
    if (isMainThread()) {
        QTimer::singleShot(ms, app, std::move(fn));
        return;
    }
    // The timer is started on the main thread itself, so the delay counts from when the posted
    // call runs there.
    dispatchMainAsync([ms, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn)); });
}

void dispatchBackground(std::function<void()> fn)
{
    if (!fn)
        return;
    QThreadPool::globalInstance()->start(std::move(fn));
}

namespace {

std::mutex &applicationPoolsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<QThreadPool *> &applicationPools()
{
    static std::vector<QThreadPool *> pools;
    return pools;
}

} // namespace

void addApplicationWorkPool(QThreadPool *pool)
{
    std::lock_guard<std::mutex> guard(applicationPoolsLock());
    applicationPools().push_back(pool);
}

void waitForApplicationWork()
{
    // Work on one pool may hand work to another: done once a whole pass finds every pool idle.
    for (;;) {
        // The list is rebuilt each pass so that pools added meanwhile are waited for too.
        std::vector<QThreadPool *> pools{QThreadPool::globalInstance()};
        {
            std::lock_guard<std::mutex> guard(applicationPoolsLock());
            pools.insert(pools.end(), applicationPools().begin(), applicationPools().end());
        }
        for (QThreadPool *pool : pools)
            pool->waitForDone();
        // A pool drained early may have been handed new work by a later one, so a busy pool starts
        // another pass.
        if (std::all_of(pools.begin(), pools.end(), [](QThreadPool *pool) { return pool->activeThreadCount() == 0; }))
            return;
    }
}

Timer::Timer(double intervalSeconds, bool repeats, Action action, QObject *parent)
    : QObject(parent)
    , m_action(std::move(action))
    , m_interval(intervalSeconds)
    , m_repeats(repeats)
{
    // Precise, so it never fires early.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(!repeats);
    // Non-positive seconds give interval 0, which fires on a following event-loop pass.
    m_timer.setInterval(toMilliseconds(intervalSeconds));
    connect(&m_timer, &QTimer::timeout, this, &Timer::fire);
    m_timer.start();
}

Timer::~Timer() = default;

std::unique_ptr<Timer> Timer::scheduledTimer(double intervalSeconds, bool repeats, Action action)
{
    return std::make_unique<Timer>(intervalSeconds, repeats, std::move(action));
}

void Timer::invalidate()
{
    m_valid = false;
    m_timer.stop();
}

bool Timer::isValid() const
{
    return m_valid;
}

double Timer::timeInterval() const
{
    return m_interval;
}

bool Timer::repeats() const
{
    return m_repeats;
}

void Timer::fire()
{
    if (!m_valid)
        return;
    // Cleared before the action runs, so a one-shot action already sees isValid() as false.
    if (!m_repeats)
        m_valid = false;
    // The action may invalidate this timer; it must not destroy it (the owner drops it later).
    if (m_action)
        m_action(*this);
}

} // namespace foundation
