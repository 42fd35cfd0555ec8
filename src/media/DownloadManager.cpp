#include "media/DownloadManager.h"

#include "media/Download.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "settings/KVRSettingsKeys.h"

#include <mutex>

DownloadManager::DownloadManager() = default;

DownloadManager *DownloadManager::sharedManager()
{
    static std::once_flag once;
    static DownloadManager *manager = nullptr;
    foundation::dispatchOnce(once, [] { manager = new DownloadManager; });
    return manager;
}

QList<Download *> DownloadManager::downloads() const
{
    QList<Download *> list;
    for (const QPointer<Download> &d : m_downloads) {
        if (d)
            list.append(d.data());
    }
    return list;
}

void DownloadManager::setDownloads(const QList<Download *> &downloads)
{
    for (const QPointer<Download> &old : std::as_const(m_downloads)) {
        if (old && !downloads.contains(old.data()))
            old->deleteLater();
    }
    m_downloads.clear();
    for (Download *d : downloads) {
        d->setParent(this);
        m_downloads.append(d);
    }
}

void DownloadManager::updateCountNotification()
{
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::DownloadsUpdated);
}
