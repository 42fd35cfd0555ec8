#pragma once

#include "media/Download.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class DownloadManager;

// A download that ended without its file for a reason other than being cancelled.
struct DownloadFailure {
    QString filename;  // the destination path it was meant for
    QUrl url;
    QString message;
};

// Told what the download queue does. Every operation is optional; all calls come on the main thread,
// and for any one download in this order: started (only when it really got under way), progress,
// then finished or failed.
class DownloadManagerDelegate
{
public:
    virtual ~DownloadManagerDelegate() = default;
    // The list has become empty, or cancelAll has finished.
    virtual void didFinishLoadingAllForManager(DownloadManager *manager) { Q_UNUSED(manager) }
    virtual void downloadManagerDownloadDidFinishLoading(DownloadManager *manager, Download *download)
    {
        Q_UNUSED(manager) Q_UNUSED(download)
    }
    virtual void downloadManagerDownloadDidFail(DownloadManager *manager, Download *download)
    {
        Q_UNUSED(manager) Q_UNUSED(download)
    }
    virtual void downloadManagerDownloadDidReceiveData(DownloadManager *manager, Download *download)
    {
        Q_UNUSED(manager) Q_UNUSED(download)
    }
    virtual void downloadManagerDownloadDidStart(DownloadManager *manager, Download *download)
    {
        Q_UNUSED(manager) Q_UNUSED(download)
    }
};

// The process-wide download queue: the downloads waiting or running, oldest first, started first come
// first served with never more than the limit running at once. Ended downloads leave the list at once.
// Every change of the list is announced with "Lumaret.DownloadsUpdated" (no object). Used on the main thread.
class DownloadManager : public QObject, public DownloadDelegate
{
    Q_OBJECT

public:
    // The one queue, created on first use with an empty list and a limit of 4.
    static DownloadManager *sharedManager();
    // A queue of its own, for tests and tools; the application uses sharedManager().
    DownloadManager();
    ~DownloadManager() override;

    // How many downloads may run at once; a new limit applies when the queue next starts downloads.
    qint64 maxConcurrentDownloads() const { return m_maxConcurrentDownloads; }
    void setMaxConcurrentDownloads(qint64 limit) { m_maxConcurrentDownloads = limit; }

    QList<Download *> downloads() const;
    // Replaces the list; the queue takes ownership of the downloads.
    void setDownloads(const QList<Download *> &downloads);

    DownloadManagerDelegate *delegate() const;
    void setDelegate(DownloadManagerDelegate *delegate);

    bool cancelAllInProgress() const { return m_cancelAllInProgress; }
    void setCancelAllInProgress(bool inProgress) { m_cancelAllInProgress = inProgress; }

    // Queues the address to be written at `filename` (a full path), or saved into the Pictures folder,
    // and starts it when a slot is free. The same address may be queued twice. The download answered
    // is the queue's; it is known again by downloadEnded.
    Download *addDownloadWithFilenameURLSaveToCameraRollOnCompletion(const QString &filename, const QUrl &url,
                                                                bool saveToCameraRoll);
    void start();
    // Cancels every download, starting none of the waiting ones.
    void cancelAll();
    // Starts waiting downloads, oldest first, while slots are free.
    void tryDownloading();
    qint64 countActiveDownloads() const;
    qint64 countUnstartedDownloads() const;
    void informDelegateThatDownloadsAreDone();
    // Posts "Lumaret.DownloadsUpdated" with no object.
    void updateCountNotification();

    // The downloads that failed (not those cancelled), oldest first; at most kMaxRecentFailures are kept.
    // They stay until cleared, so the downloads screen can show them whenever it is opened.
    static constexpr int kMaxRecentFailures = 200;
    QList<DownloadFailure> recentFailures() const { return m_recentFailures; }
    void clearRecentFailures();

    // Where a file from `url` goes inside `folder`: the address's last path component reduced to
    // characters that are safe in a file name, so it can never name a place outside the folder.
    // Empty when nothing usable is left of the name.
    static QString destinationInFolder(const QString &folder, const QUrl &url);
    // Whether the file at `path` is there whole: not empty, and not cut off before the end its format's
    // structure names (foundation::judgeWholeness; a format that names no end counts as whole). A file
    // cut short by an earlier full disk or a crash is not "already there", so downloading it again
    // replaces it. Reads the file: not for the main thread.
    static bool isCompleteFile(const QString &path);
    // Whether a file in an album is there, so that downloading it again is not needed. One marked as
    // written whole (all of the length its server named came, or its structure was read to its end, as
    // it was written or at an earlier look) is there, whatever its structure says. Any other (left by an
    // older version, which may have cut it, or one whose structure tells nothing of its end) is judged
    // by its structure: cut, it is not there; whole, it is marked; neither, it is kept but not marked,
    // so it is judged again next time. Not for the main thread.
    static bool isAlreadyThere(const QString &path);

    void downloadDidStart(Download *download) override;
    void downloadDidFinishLoading(Download *download) override;
    void downloadDidFail(Download *download) override;
    void downloadDidReceiveData(Download *download) override;

Q_SIGNALS:
    // A download has left the list: `finished` when its file is in place (or in Pictures); otherwise
    // `reason` says why in a reader's words, and is empty when it was cancelled. The download is deleted
    // once control returns to the event loop.
    void downloadEnded(Download *download, bool finished, const QString &reason);

private:
    void remove(Download *download);

    bool m_cancelAllInProgress = false;
    bool m_trying = false;
    qint64 m_maxConcurrentDownloads = 4;
    QList<QPointer<Download>> m_downloads;
    QList<DownloadFailure> m_recentFailures;
    QPointer<QObject> m_delegateObject;
    DownloadManagerDelegate *m_delegate = nullptr;
};
