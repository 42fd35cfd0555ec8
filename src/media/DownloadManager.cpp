#include "media/DownloadManager.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/whole_file.h"
#include "settings/KVRSettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>

DownloadManager::DownloadManager() = default;

DownloadManager::~DownloadManager()
{
    // The downloads are children and go with the queue; they must not call back into it on the way.
    for (const QPointer<Download> &d : std::as_const(m_downloads)) {
        if (d)
            d->setDelegate(nullptr);
    }
}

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

DownloadManagerDelegate *DownloadManager::delegate() const
{
    if (m_delegate && dynamic_cast<QObject *>(m_delegate) && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void DownloadManager::setDelegate(DownloadManagerDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
}

Download *DownloadManager::addDownloadWithFilenameURLSaveToCameraRollOnCompletion(const QString &filename, const QUrl &url,
                                                                                  bool saveToCameraRoll)
{
    auto *download = new Download(filename, url, this, this);
    download->setSaveToCameraRollOnCompletion(saveToCameraRoll);
    m_downloads.append(download);
    updateCountNotification();
    start();
    return download;
}

void DownloadManager::start()
{
    KVRSharedMethods::setStatusBarActivityIndicatorVisible(true);
    tryDownloading();
}

qint64 DownloadManager::countActiveDownloads() const
{
    qint64 count = 0;
    for (const QPointer<Download> &d : m_downloads) {
        if (d && d->isDownloading())
            ++count;
    }
    return count;
}

qint64 DownloadManager::countUnstartedDownloads() const
{
    qint64 count = 0;
    for (const QPointer<Download> &d : m_downloads) {
        if (d && !d->hasStarted())
            ++count;
    }
    return count;
}

// A loop, not recursion: a download that fails inside its own start() comes back here through
// downloadDidFail, and that inner call only lets this loop go on with fresh counts. Each round is one
// pass over the list: adding a whole thread's files one by one must not cost a pass per count.
void DownloadManager::tryDownloading()
{
    if (m_trying)
        return;
    m_trying = true;
    for (;;) {
        bool any = false;
        qint64 active = 0;
        Download *next = nullptr;
        for (const QPointer<Download> &d : std::as_const(m_downloads)) {
            if (!d)
                continue;
            any = true;
            if (d->isDownloading())
                ++active;
            if (!next && !d->hasStarted())
                next = d.data();
        }
        if (!any) {
            m_trying = false;
            informDelegateThatDownloadsAreDone();
            return;
        }
        if (!next || active >= m_maxConcurrentDownloads)
            break;
        // It counts against the limit from here; it is reported started once its file is made (one that
        // fails before that is reported as failed only).
        next->start();
    }
    m_trying = false;
}

void DownloadManager::informDelegateThatDownloadsAreDone()
{
    KVRSharedMethods::setStatusBarActivityIndicatorVisible(false);
    if (DownloadManagerDelegate *d = delegate())
        d->didFinishLoadingAllForManager(this);
}

void DownloadManager::updateCountNotification()
{
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::DownloadsUpdated);
}

void DownloadManager::remove(Download *download)
{
    for (qsizetype i = 0; i < m_downloads.size(); ++i) {
        if (m_downloads.at(i).data() == download) {
            m_downloads.removeAt(i);
            // Still on the stack of its own callback: delete once that has returned.
            download->deleteLater();
            return;
        }
    }
}

void DownloadManager::downloadDidFinishLoading(Download *download)
{
    remove(download);
    updateCountNotification();
    Q_EMIT downloadEnded(download, true, QString());
    if (DownloadManagerDelegate *d = delegate())
        d->downloadManagerDownloadDidFinishLoading(this, download);
    tryDownloading();
}

void DownloadManager::downloadDidStart(Download *download)
{
    if (DownloadManagerDelegate *d = delegate())
        d->downloadManagerDownloadDidStart(this, download);
}

void DownloadManager::clearRecentFailures()
{
    if (m_recentFailures.isEmpty())
        return;
    m_recentFailures.clear();
    updateCountNotification();
}

void DownloadManager::downloadDidFail(Download *download)
{
    remove(download);
    // A cancelled download carries no error: only real failures are kept for the user to see.
    QString reason;
    if (const std::optional<DownloadError> &error = download->error()) {
        // A transfer's failure is said in a reader's words; the download's own (disk, folder) as it is.
        const bool ownMessage = !error->userInfo.value(QStringLiteral("message")).toString().isEmpty();
        const bool transfer = error->httpError && !ownMessage;
        QString message = transfer ? KVRSharedMethods::messageForNetworkError(*error->httpError) : error->message();
        reason = transfer ? message : error->reason();
        m_recentFailures.append({download->filename(), download->url(), message});
        if (m_recentFailures.size() > kMaxRecentFailures)
            m_recentFailures.removeFirst();
    }
    updateCountNotification();
    Q_EMIT downloadEnded(download, false, reason);
    if (DownloadManagerDelegate *d = delegate())
        d->downloadManagerDownloadDidFail(this, download);
    if (!m_cancelAllInProgress)
        tryDownloading();
}

void DownloadManager::downloadDidReceiveData(Download *download)
{
    if (DownloadManagerDelegate *d = delegate())
        d->downloadManagerDownloadDidReceiveData(this, download);
}

void DownloadManager::cancelAll()
{
    m_cancelAllInProgress = true;
    while (!downloads().isEmpty()) {
        Download *first = downloads().constFirst();
        first->cancel();
        // A download that was already over (or has lost its delegate) leaves the list here.
        if (!downloads().isEmpty() && downloads().constFirst() == first)
            remove(first);
    }
    m_cancelAllInProgress = false;
    informDelegateThatDownloadsAreDone();
}

QString DownloadManager::destinationInFolder(const QString &folder, const QUrl &url)
{
    // The last component as it stands in the address, decoded only then: an encoded "/" inside it
    // stays part of the name.
    const QString encoded = QString::fromLatin1(url.path(QUrl::FullyEncoded).toLatin1()).section(QLatin1Char('/'), -1);
    QString name = QUrl::fromPercentEncoding(encoded.toLatin1());
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    name = name.right(120);
    // No hidden files, and never "." or "..".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        return {};
    return QDir(folder).filePath(name);
}

bool DownloadManager::isCompleteFile(const QString &path)
{
    return foundation::judgeFileWholeness(path) != foundation::Wholeness::Cut;
}

bool DownloadManager::isAlreadyThere(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    if (foundation::isMarkedWrittenWhole(path))
        return true;
    const foundation::Wholeness verdict = foundation::judgeFileWholeness(path);
    if (verdict == foundation::Wholeness::Cut)
        return false;
    if (verdict == foundation::Wholeness::Whole)
        foundation::markWrittenWhole(path);
    return true;
}
