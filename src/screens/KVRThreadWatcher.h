#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <memory>

namespace foundation {
class Timer;
}

// The process-wide watcher of threads: keeps the watched-thread records of "WatchedThreads.plist" in
// the application's folder, counts the ones neither viewed nor gone (posting "Lumaret.UpdatedWatcher"
// with the count after every count) and holds the repeating check timer the settings arm and stop.
// Used on the main thread, apart from its creation.
class KVRThreadWatcher : public QObject
{
    Q_OBJECT

public:
    // The one watcher, created on first use under a lock; it loads and counts the watched threads.
    static KVRThreadWatcher *sharedWatcher();

    // Replaces any running timer by a repeating one of `interval` seconds that runs updateWatcher();
    // the first check comes one interval after the set-up. The timer runs on the main thread: called
    // from another thread, the change is made there as soon as the main thread's loop runs.
    void setupTimerWithInterval(double interval);
    // Stops and drops the timer; nothing when there is none. Other threads are handed over as above.
    void destroyTimer();
    bool isTimerRunning() const;
    // Interval of the running timer in seconds, 0 when there is none.
    double timerInterval() const;

    // The timer's action: one check of the watched threads.
    void updateWatcher();

    // The records that are neither viewed nor gone, as last counted.
    qint64 unviewedThreads() const;
    // The sorted records; callers copy before they keep.
    QVariantList watchedThreads() const;
    QString watchedThreadsPath() const;

    // Reads the records from the file (no file, or no array in it, gives none), sorts and counts them.
    void loadThreads();
    // Unviewed records first (in reverse of their given order), then viewed ones, then gone ones
    // (any "has404d" entry) in their given order.
    static QVariantList sortThreadsWithArray(const QVariantList &threads);
    // Counts the records whose "Viewed" and "has404d" are not true and posts the count.
    void countNewThreads();

private:
    KVRThreadWatcher();
    ~KVRThreadWatcher() override;

    std::unique_ptr<foundation::Timer> m_watchTimer;
    QVariantList m_watchedThreads;
    std::atomic<qint64> m_unviewedThreads{0};
};
