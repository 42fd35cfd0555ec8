/*
 * Checks the dispatch helpers that move work onto the main thread. A synchronous call from a
 * background thread waits until its block has run on the main thread, while on the main thread it
 * runs inline and asynchronous work is queued behind it. Steps chained with inLaterTurn each take
 * a separate event-loop pass and are dropped when their context object dies. Timer is checked for
 * firing once or repeatedly on the thread that created it, and LogCapture for collecting only the
 * lines logged while it exists.
 */
#include "platform/foundation/dispatch.h"
#include "support/log_capture.h"
#include "platform/foundation/log.h"
#include "support/test_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace foundation;

TEST(Dispatch, SyncFromABackgroundThreadRunsOnTheMainThreadAndWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> valueSeenAfterReturn{0};
    std::atomic<bool> done{false};
    // A plain int is enough here: the background thread reads it only after dispatchMainSync
    // returns, and by then the block has already written it.
    int value = 0;
    dispatchBackground([&] {
        EXPECT_FALSE(isMainThread());
        dispatchMainSync([&] {
            ranOnMain = isMainThread() && QThread::currentThread() == QCoreApplication::instance()->thread();
            value = 42;
        });
        valueSeenAfterReturn = value; // the call returned only after the block ran
        done = true;
    });
    // The queued block can only run on the main thread while this wait lets that thread handle
    // events.
    ASSERT_EVENTUALLY(done.load());
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_EQ(valueSeenAfterReturn.load(), 42);
}

TEST(Dispatch, SyncOnTheMainThreadRunsInlineAndAsyncRunsLater)
{
    // The inline behaviour being checked holds only when the caller is already on the main thread.
    ASSERT_TRUE(isMainThread());
    QStringList order;
    dispatchMainAsync([&] { order << QStringLiteral("async"); });
    dispatchMainSync([&] { order << QStringLiteral("sync"); });
    order << QStringLiteral("after");
    // The async block was posted first, yet it has not run, because it waits for a later pass of
    // the event loop.
    EXPECT_EQ(order, (QStringList{QStringLiteral("sync"), QStringLiteral("after")}));
    ASSERT_EVENTUALLY(order.size() == 3);
    EXPECT_EQ(order.last(), QStringLiteral("async"));
}

TEST(Dispatch, AfterADelayRunsOnTheMainThread)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    dispatchBackground([&] {
        // The delay is given in seconds, so 0.02 means 20 ms.
        dispatchMainAfter(0.02, [&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    ASSERT_EVENTUALLY(ran.load());
    EXPECT_TRUE(onMain.load());
}

// Steps chained this way each take a pass of the event loop: a timer that falls due meanwhile (as the
// window's input and paints do) runs between any two of them.
TEST(Dispatch, StepsInLaterTurnsLetDueTimersRunBetweenThem)
{
    QObject context;
    QStringList order;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // Each step busy-waits 3 ms, longer than this 1 ms interval, so the probe is always due by the
    // time a step ends. Repeated ticks are collapsed into one entry so that only the interleaving
    // is compared.
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (order.isEmpty() || order.last() != QLatin1String("tick"))
            order << QStringLiteral("tick");
    });
    // A std::function lets the lambda schedule itself. It lives until step 4 has run, because the
    // test waits for that before returning.
    std::function<void(int)> step = [&](int i) {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 3) {
        }
        order << QStringLiteral("step %1").arg(i);
        if (i < 4)
            inLaterTurn(&context, [&step, i] { step(i + 1); });
    };
    probe.start();
    inLaterTurn(&context, [&] { step(1); });
    ASSERT_EVENTUALLY(order.contains(QStringLiteral("step 4")));
    probe.stop();
    // Step 4 schedules no successor, so only steps 1 to 3 must be followed by a tick.
    for (int i = 1; i < 4; ++i) {
        const qsizetype at = order.indexOf(QStringLiteral("step %1").arg(i));
        EXPECT_EQ(order.value(at + 1), QStringLiteral("tick")) << order.join(QLatin1String(", ")).toStdString();
    }
}

TEST(Dispatch, StepsInLaterTurnsEndWithTheirContext)
{
    bool ran = false;
    {
        // The context is destroyed before any event-loop pass can run the queued step.
        QObject context;
        inLaterTurn(&context, [&] { ran = true; });
    }
    QElapsedTimer waited;
    waited.start();
    // About 20 ms of event processing gives a step that had not been dropped a chance to run.
    while (waited.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(ran);
}

TEST(Timer, OneShotFiresOnceAndRepeatingFiresUntilInvalidated)
{
    int oneShotFires = 0;
    // The interval is 5 ms. Once a one-shot timer has fired it is no longer valid.
    Timer oneShot(0.005, false, [&](Timer &) { ++oneShotFires; });
    EXPECT_TRUE(oneShot.isValid());
    ASSERT_EVENTUALLY(oneShotFires == 1);
    EXPECT_FALSE(oneShot.isValid());

    int repeatingFires = 0;
    auto repeating = Timer::scheduledTimer(0.005, true, [&](Timer &timer) {
        if (++repeatingFires == 3)
            timer.invalidate(); // from inside its own action
    });
    EXPECT_DOUBLE_EQ(repeating->timeInterval(), 0.005);
    EXPECT_TRUE(repeating->repeats());
    ASSERT_EVENTUALLY(repeatingFires == 3);
    EXPECT_FALSE(repeating->isValid());
    // A further 30 ms, six intervals, shows that an invalidated timer fires no more.
    lumaret::test::pumpEvents(30);
    EXPECT_EQ(repeatingFires, 3);
    EXPECT_EQ(oneShotFires, 1);
}

TEST(Timer, FiresOnTheThreadThatCreatedIt)
{
    QThread worker;
    worker.start();
    std::unique_ptr<Timer> timer;
    std::atomic<QThread *> firedOn{nullptr};
    QSemaphore created;
    QObject context;
    // Work invoked on this context is queued onto the worker thread, so the timer is created
    // there.
    context.moveToThread(&worker);
    QMetaObject::invokeMethod(&context, [&] {
        timer = Timer::scheduledTimer(0.005, false, [&](Timer &) { firedOn = QThread::currentThread(); });
        created.release();
    });
    ASSERT_TRUE(created.tryAcquire(1, 5000));
    ASSERT_EVENTUALLY(firedOn.load() != nullptr);
    EXPECT_EQ(firedOn.load(), &worker);
    // The blocking call destroys the timer on its own thread, and the test waits for that before
    // stopping the worker.
    QMetaObject::invokeMethod(&context, [&] { timer.reset(); }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

TEST(Log, CaptureSeesLinesLoggedWhileItLives)
{
    log(QStringLiteral("before capture"));
    {
        lumaret::test::LogCapture capture;
        log(QStringLiteral("first line"));
        std::atomic<bool> done{false};
        dispatchBackground([&] {
            log(QStringLiteral("from the background"));
            done = true;
        });
        ASSERT_EVENTUALLY(done.load());
        EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("first line"), QStringLiteral("from the background")}));
        EXPECT_TRUE(capture.contains(QStringLiteral("backg")));
        EXPECT_FALSE(capture.contains(QStringLiteral("before")));
        capture.clear();
        EXPECT_TRUE(capture.lines().isEmpty());
    }
    log(QStringLiteral("after capture")); // no capture left to receive it
}
