#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class Download;

// The process-wide download queue: the downloads waiting or running, oldest first. Every change of the
// list is announced with "Lumaret.DownloadsUpdated" (no object). Used on the main thread.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    // The one queue, created on first use with an empty list and a limit of 4.
    static DownloadManager *sharedManager();

    // How many downloads may run at once; a new limit applies when the queue next starts downloads.
    qint64 maxConcurrentDownloads() const { return m_maxConcurrentDownloads; }
    void setMaxConcurrentDownloads(qint64 limit) { m_maxConcurrentDownloads = limit; }

    QList<Download *> downloads() const;
    // Replaces the list; the queue takes ownership of the downloads.
    void setDownloads(const QList<Download *> &downloads);

    // Posts "Lumaret.DownloadsUpdated" with no object.
    void updateCountNotification();

private:
    DownloadManager();

    qint64 m_maxConcurrentDownloads = 4;
    QList<QPointer<Download>> m_downloads;
};
