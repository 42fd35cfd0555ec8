#include "screens/KVRThreadWatcher.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsKeys.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

namespace {

const QString kFileName = QStringLiteral("WatchedThreads.plist");
const QString kViewed = QStringLiteral("Viewed");
const QString kHas404d = QStringLiteral("has404d");

bool isTrue(const QVariantMap &record, const QString &key)
{
    return foundation::UserDefaults::boolValue(record.value(key));
}

} // namespace

KVRThreadWatcher *KVRThreadWatcher::sharedWatcher()
{
    static std::mutex creationLock;
    static std::atomic<KVRThreadWatcher *> instance{nullptr};
    if (KVRThreadWatcher *existing = instance.load(std::memory_order_acquire))
        return existing;
    std::lock_guard<std::mutex> lock(creationLock);
    if (!instance.load(std::memory_order_relaxed)) {
        auto *watcher = new KVRThreadWatcher;
        // It lives for the whole process and belongs to the main thread, wherever it was first asked for.
        if (QCoreApplication *app = QCoreApplication::instance(); app && watcher->thread() != app->thread())
            watcher->moveToThread(app->thread());
        watcher->loadThreads();
        instance.store(watcher, std::memory_order_release);
    }
    return instance.load(std::memory_order_relaxed);
}

KVRThreadWatcher::KVRThreadWatcher() = default;

KVRThreadWatcher::~KVRThreadWatcher() = default;

void KVRThreadWatcher::setupTimerWithInterval(double interval)
{
    // The timer must run on the watcher's own (main) thread; a call from elsewhere is handed over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, interval] { setupTimerWithInterval(interval); }, Qt::QueuedConnection);
        return;
    }
    destroyTimer();
    m_watchTimer = foundation::Timer::scheduledTimer(interval, true, [this](foundation::Timer &) { updateWatcher(); });
}

void KVRThreadWatcher::destroyTimer()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { destroyTimer(); }, Qt::QueuedConnection);
        return;
    }
    if (!m_watchTimer)
        return;
    m_watchTimer->invalidate();
    // The timer may be the one running this call (a check that changes the settings): delete it later.
    m_watchTimer.release()->deleteLater();
}

bool KVRThreadWatcher::isTimerRunning() const
{
    return m_watchTimer && m_watchTimer->isValid();
}

double KVRThreadWatcher::timerInterval() const
{
    return isTimerRunning() ? m_watchTimer->timeInterval() : 0.0;
}

void KVRThreadWatcher::updateWatcher()
{
    // The check of each watched thread against the service is made by the watcher's network client,
    // which this build does not have yet; until then a tick checks nothing.
}

qint64 KVRThreadWatcher::unviewedThreads() const
{
    return m_unviewedThreads.load();
}

QVariantList KVRThreadWatcher::watchedThreads() const
{
    return m_watchedThreads;
}

QString KVRThreadWatcher::watchedThreadsPath() const
{
    return KVRSharedMethods::pathToFileWithFilename(kFileName);
}

void KVRThreadWatcher::loadThreads()
{
    QVariantList threads;
    const std::optional<QVariant> root = foundation::Plist::readFile(watchedThreadsPath());
    if (root && root->typeId() == QMetaType::QVariantList)
        threads = root->toList();
    m_watchedThreads = sortThreadsWithArray(threads);
    countNewThreads();
}

QVariantList KVRThreadWatcher::sortThreadsWithArray(const QVariantList &threads)
{
    QVariantList main;
    QVariantList gone;
    for (const QVariant &thread : threads) {
        const QVariantMap record = thread.toMap();
        if (record.contains(kHas404d))
            gone.append(thread);
        else if (isTrue(record, kViewed))
            main.append(thread);
        else
            main.prepend(thread);
    }
    return main + gone;
}

void KVRThreadWatcher::countNewThreads()
{
    qint64 count = 0;
    for (const QVariant &thread : std::as_const(m_watchedThreads)) {
        const QVariantMap record = thread.toMap();
        if (!isTrue(record, kViewed) && !isTrue(record, kHas404d))
            ++count;
    }
    m_unviewedThreads.store(count);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::UpdatedWatcher,
                                                                         QVariant(count));
}
