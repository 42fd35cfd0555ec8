/*
 * Keeps a list of registrations, each holding an observer, a name, an object filter, a handler and
 * a shared active flag. Posting copies the matching registrations under the mutex and calls them
 * after releasing it, checking each one's flag just before the call, so removal from any thread
 * only has to clear the flag and drop it from the list. Every observer gets one connection to its
 * destroyed signal, counted in m_watchedObservers, which removes all of that observer's
 * registrations and is dropped once it has none left.
 */
#include "notification_center.h"

#include <QMutexLocker>
#include <atomic>

namespace foundation {

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Lives for the whole process; observers may unregister while statics are torn down.
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() = default;

// Clears every flag, so a post on another thread that has already copied its targets calls none of
// them.
NotificationCenter::~NotificationCenter()
{
    QMutexLocker lock(&m_mutex);
    for (const auto &registration : m_registrations)
        registration->active->store(false);
}

void NotificationCenter::postNotificationName(const QString &name, const QVariant &object)
{
    // The copied shared pointers keep each registration and its handler alive through delivery,
    // even if it is erased meanwhile.
    std::vector<std::shared_ptr<Registration>> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &registration : m_registrations) {
            if (!registration->name.isEmpty() && registration->name != name)
                continue;
            if (registration->objectFilter.isValid() && registration->objectFilter != object)
                continue;
            targets.push_back(registration);
        }
    }
    // Delivered outside the lock: handlers may post, add or remove observers.
    const Notification notification{name, object};
    for (const auto &registration : targets) {
        // Checked per call: a handler that removes an observer later in this list keeps it from
        // being called in this post.
        if (registration->active->load())
            registration->handler(notification);
    }
}

void NotificationCenter::addObserver(QObject *observer, const QString &name, Handler handler,
                                     const QVariant &objectFilter)
{
    // A null observer or an empty handler registers nothing and is silently ignored.
    if (!observer || !handler)
        return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->objectFilter = objectFilter;
    registration->handler = std::move(handler);
    registration->active = std::make_shared<std::atomic_bool>(true);

    QMutexLocker lock(&m_mutex);
    m_registrations.push_back(std::move(registration));
    // The set guarantees one destroyed connection per observer, however many names it observes, so
    // the removal runs once.
    if (!m_watchedObservers.contains(observer)) {
        m_watchedObservers.insert(observer);
        // Direct: the registrations must be gone before the observer's memory is.
        connect(observer, &QObject::destroyed, this, [this, observer] { removeObserver(observer); },
                Qt::DirectConnection);
    }
}

void NotificationCenter::removeObserver(QObject *observer)
{
    removeMatching(observer, nullptr);
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    removeMatching(observer, &name);
}

// A null name removes every registration of the observer; a given name removes only those with
// exactly that name (an empty name matches only registrations for all notifications).
void NotificationCenter::removeMatching(QObject *observer, const QString *name)
{
    QMutexLocker lock(&m_mutex);
    bool stillObserving = false;
    auto it = m_registrations.begin();
    while (it != m_registrations.end()) {
        Registration &registration = **it;
        if (registration.observer == observer && (!name || registration.name == *name)) {
            registration.active->store(false);
            it = m_registrations.erase(it);
        } else {
            if (registration.observer == observer)
                stillObserving = true;
            ++it;
        }
    }
    // The destroyed connection is dropped only when the observer has no registration left, so
    // removing one name keeps the others ending automatically.
    if (!stillObserving && m_watchedObservers.remove(observer))
        disconnect(observer, &QObject::destroyed, this, nullptr);
}

} // namespace foundation
