#pragma once

#include "platform/net/http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

class Download;
struct DownloadDiskWriter;
struct DownloadWriteOutcome;
namespace foundation {
class CheckedFileWriter;
class FileInUse;
}

// Told what becomes of a download. All calls arrive on the main thread, in order, and each download
// ends exactly once: either downloadDidFinishLoading or downloadDidFail.
class DownloadDelegate
{
public:
    virtual ~DownloadDelegate() = default;
    // The file is in place (or saved into the Pictures folder).
    virtual void downloadDidFinishLoading(Download *download) { Q_UNUSED(download) }
    // The download ended without a file, cancelled ones included.
    virtual void downloadDidFail(Download *download) { Q_UNUSED(download) }
    // The temporary file is made and the transfer is about to be asked for.
    virtual void downloadDidStart(Download *download) { Q_UNUSED(download) }
    // A piece arrived; the counts are already updated.
    virtual void downloadDidReceiveData(Download *download) { Q_UNUSED(download) }
};

// Why a download ended without its file: the HTTP client's failure, or one of the download's own
// (domain: the application's identifier, code -1, with "message", "function" and the object concerned
// under "path", "URL" or "folder").
struct DownloadError {
    QString domain;
    int code = -1;
    QVariantMap userInfo;
    std::optional<net::HttpError> httpError;

    QString message() const;
    // The cause alone, in a reader's words, where the download knows it ("the disk is full" rather than
    // the whole "Unable to write the file: ..."); the message otherwise.
    QString reason() const;
};

// One file transfer: fetches an address into a temporary file, written as the bytes arrive, and moves
// that file to its destination only when the whole answer came. Used on the main thread.
class Download : public QObject
{
    Q_OBJECT

public:
    // Nothing starts until start(). A delegate that is a QObject is held weakly.
    Download(const QString &filename, const QUrl &url, DownloadDelegate *delegate = nullptr,
             QObject *parent = nullptr);
    ~Download() override;

    // The full destination path of the finished file.
    QString filename() const { return m_filename; }
    QUrl url() const { return m_url; }

    DownloadDelegate *delegate() const;
    void setDelegate(DownloadDelegate *delegate);

    // When set, a finished file goes to the Pictures folder instead of the destination path.
    bool saveToCameraRollOnCompletion() const { return m_saveToCameraRollOnCompletion; }
    void setSaveToCameraRollOnCompletion(bool save) { m_saveToCameraRollOnCompletion = save; }

    bool isDownloading() const { return m_downloading; }
    // start() has been called (the queue starts each download once).
    bool hasStarted() const { return m_state != State::Idle; }
    // Neither finished nor failed yet.
    bool hasEnded() const { return m_state == State::Ended; }

    qint64 expectedContentLength() const { return m_expectedContentLength; }
    qint64 progressContentLength() const { return m_progressContentLength; }
    const std::optional<DownloadError> &error() const { return m_error; }
    QString tempFilename() const { return m_tempFilename; }

    // The row of the downloads screen showing this download, if any; set by that screen only.
    QObject *cell() const { return m_cell.data(); }
    void setCell(QObject *cell) { m_cell = cell; }

    void start();
    // Ends the download as failed: the transfer stops, its partial file goes, the delegate hears
    // downloadDidFail once, and "Lumaret.DownloadsUpdated" is posted.
    void cancel();
    void updateCountNotification();

    // Makes sure the folder that is to hold `path` exists; records the error and answers false otherwise.
    bool createFolderForPath(const QString &path);
    void cleanupConnectionSuccessful(bool successful);
    // A new unique path in the application's temporary folder: "<prefix>-<UUID>".
    static QString pathForTemporaryFileWithPrefix(const QString &prefix);

    // Removes the partial files of downloads that never ended (the app was killed or crashed): their
    // temporary files, and the hidden copies made next to an album when the temporary folder lies on
    // another disk. Files of downloads running now are left alone. Disk work: run it off the main thread.
    static void removeLeftoverPartialFiles();

private:
    // Running: the temporary file is being made on the disk thread, then the transfer runs.
    // Finishing: the whole answer came and the temporary file is being closed on the disk thread.
    enum class State { Idle, Running, Finishing, Saving, Ended };

    // The disk thread's answer to making the temporary file: the transfer starts, or the download fails.
    void fileMade(bool made);
    void recordError(const QString &message, const QString &function, const QString &key, const QVariant &value,
                     const QString &reason = QString());
    void finishSaveToCameraRoll();
    bool moveIntoPlace();
    void removeTempFile();
    void end(bool successful);
    void finishWriting(const net::HttpResponse &response);
    // Whether every byte that came reached the temporary file (and as many as the server announced, when
    // `expectedLength` is not -1); records why not otherwise.
    bool wroteEverything(const DownloadWriteOutcome &outcome, qint64 expectedLength);
    void failWriting();

    QString m_filename;
    QUrl m_url;
    QPointer<QObject> m_delegateObject;
    DownloadDelegate *m_delegate = nullptr;
    QPointer<QObject> m_cell;
    bool m_saveToCameraRollOnCompletion = false;
    bool m_downloading = false;
    State m_state = State::Idle;
    qint64 m_expectedContentLength = -1;
    qint64 m_progressContentLength = 0;
    std::optional<DownloadError> m_error;
    // Writes the temporary file off the main thread while the transfer runs.
    std::shared_ptr<DownloadDiskWriter> m_disk;
    // Keeps cleaning (at start-up and by age) away from the temporary file while it is written.
    std::unique_ptr<foundation::FileInUse> m_tempFileMark;
    QString m_tempFilename;
    // The finished file is known whole: all of the length the server named came, or its structure was
    // read to its end. Only then is it marked so; a file judged neither cut nor whole is kept unmarked.
    bool m_knownWhole = false;
    net::HttpHandle m_transfer;
};
