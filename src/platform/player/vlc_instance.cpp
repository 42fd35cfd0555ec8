/*
 * Keeps the one libVLC instance and a single worker thread that runs queued tasks in order.
 * enqueue appends a task under the queue mutex and wakes the thread. The loop pops one task, marks
 * it running, runs it without the lock, then signals idle. drainQueue and queueIsIdle read the
 * same guarded deque and flag. sharedInstance makes one attempt at creating the instance, behind
 * its own mutex.
 */
#include "platform/player/vlc_instance.h"

#include "platform/foundation/log.h"
#include "platform/player/vlc_library_p.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace player {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool running = false;   // a task is being run
    std::thread thread;

    Queue()
    {
        thread = std::thread([this] { loop(); });
        // Lives as long as the process: players released while it quits still find their thread.
        thread.detach();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                // The predicate re-checks the deque, so a spurious wake-up goes back to sleep.
                wake.wait(lock, [this] { return !tasks.empty(); });
                task = std::move(tasks.front());
                tasks.pop_front();
                // Set under the same lock as the pop, so queueIsIdle never sees an empty deque
                // while a task is in hand.
                running = true;
            }
            // Runs without the lock, so a task can enqueue more tasks without deadlock.
            task();
            task = nullptr;   // captured players are released here, still on this thread
            {
                std::lock_guard lock(mutex);
                running = false;
            }
            // Wakes drainQueue's waiters, who re-check their marker under the mutex.
            idle.notify_all();
        }
    }
};

Queue &queue()
{
    static Queue *q = new Queue;   // never destroyed, see above
    return *q;
}

std::mutex instanceMutex;
libvlc_instance_t *instance = nullptr;
bool instanceTried = false;

} // namespace

QStringList instanceOptions()
{
    // The phone build's list, less "--text-renderer=quartztext" and "--extraintf=ios_dialog_provider":
    // those modules exist only on the phone platform.
    QStringList options{QStringLiteral("--no-color"),  QStringLiteral("--no-osd"),
                        QStringLiteral("--no-video-title-show"), QStringLiteral("--no-stats"),
                        QStringLiteral("--avcodec-fast"), QStringLiteral("--verbose=0"),
                        QStringLiteral("--avi-index=3")};
    return options;
}

libvlc_instance_t *sharedInstance()
{
    const QStringList options = instanceOptions();
    std::lock_guard lock(instanceMutex);
    // Only one attempt is ever made: after a failed load or libvlc_new, every later call returns
    // null without retrying.
    if (!instanceTried) {
        instanceTried = true;
        const VlcLibrary *vlc = loadVlcLibrary();
        if (!vlc)
            return nullptr;
        // bytes owns the UTF-8 copies and is filled before argv points into them, and both outlive
        // the libvlc_new call.
        std::vector<QByteArray> bytes;
        std::vector<const char *> argv;
        for (const QString &o : options)
            bytes.push_back(o.toUtf8());
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        instance = vlc->libvlc_new(int(argv.size()), argv.data());
        if (!instance)
            foundation::log(QStringLiteral("libVLC could not start: %1")
                                .arg(QString::fromUtf8(vlc->libvlc_errmsg() ? vlc->libvlc_errmsg() : "unknown error")));
    }
    return instance;
}

bool sharedInstanceExists()
{
    std::lock_guard lock(instanceMutex);
    return instance != nullptr;
}

void enqueue(std::function<void()> task)
{
    Queue &q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push_back(std::move(task));
    }
    q.wake.notify_one();
}

bool drainQueue(int timeoutMs)
{
    // A marker task: once it has run, everything queued before it has too.
    auto done = std::make_shared<bool>(false);
    Queue &q = queue();
    enqueue([done, &q] {
        std::lock_guard lock(q.mutex);
        *done = true;
    });
    std::unique_lock lock(q.mutex);
    // Both conditions are needed: the marker sets done while running is still true, and the loop
    // clears running only after the task returns. This returns false on timeout.
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return *done && !q.running; });
}

bool queueIsIdle()
{
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    // This is only a snapshot, and it can change as soon as the lock is released.
    return q.tasks.empty() && !q.running;
}

} // namespace player
