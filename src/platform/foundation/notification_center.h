#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace foundation {

struct Notification
{
    QString name;
    QVariant object;
};

// Named notifications with an optional object. Delivery is synchronous, on the posting thread, in the
// order observers registered; observers added during a delivery get the next post, observers removed
// during a delivery are not called again. Registration and removal are safe from any thread.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter() override;

    void postNotificationName(const QString &name, const QVariant &object = {});

    // Calls `handler` for notifications named `name` (every notification when `name` is empty) whose
    // object equals `objectFilter` (any object when the filter is invalid). The registration ends by
    // itself when `observer` is destroyed.
    void addObserver(QObject *observer, const QString &name, Handler handler, const QVariant &objectFilter = {});
    void removeObserver(QObject *observer);
    void removeObserver(QObject *observer, const QString &name);

private:
    struct Registration
    {
        QObject *observer = nullptr;
        QString name;
        QVariant objectFilter;
        Handler handler;
        // Cleared on removal, so a delivery already under way skips it.
        std::shared_ptr<std::atomic_bool> active;
    };

    void removeMatching(QObject *observer, const QString *name);

    QMutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    QSet<QObject *> m_watchedObservers;
};

} // namespace foundation
