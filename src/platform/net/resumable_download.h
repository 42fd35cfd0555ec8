#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QFile;
class QTimer;

namespace foundation {
class FileInUse;
}

namespace net {

namespace transport {
class Reply;
}

// A GET written to a target path. The bytes go to "<target>.part" first; only a complete answer (as
// long as its announced length, or, without one, whole by the file's own structure: see
// foundation::judgeWholeness) is renamed onto the target, so a cancelled, failed or cut-short
// download never stands at the target path. A partial file left by an earlier attempt is continued
// with a range request when the server allows it, and started over when it does not. The partial file
// is marked in use while it is written, so cache cleaning leaves it alone. Callbacks arrive on the
// main thread; none runs after cancel().
class ResumableDownload : public QObject
{
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 bytesRead, qint64 totalRead, qint64 totalExpected)>;
    using Success = std::function<void(const QString &targetPath)>;
    using Failure = std::function<void(const QString &message)>;

    ResumableDownload(const QUrl &url, const QString &targetPath, QObject *parent = nullptr);
    ~ResumableDownload() override;

    static QString partialPathFor(const QString &targetPath) { return targetPath + QStringLiteral(".part"); }

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setSuccess(Success success) { m_success = std::move(success); }
    void setFailure(Failure failure) { m_failure = std::move(failure); }
    // Largest answer accepted (default 1 GiB).
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    // Nothing arriving for this long ends the download (default 30 s).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Names the finished file by its size (e.g. to record the size for a later check); by default the
    // target path. Called once, at completion, before the rename.
    void setFinalPath(std::function<QString(qint64 size)> name) { m_finalPath = std::move(name); }

    void start();
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    QUrl url() const { return m_url; }
    QString targetPath() const { return m_target; }

private:
    void send();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void moveIntoPlace();
    void fail(const QString &message);
    void stopReply();

    QUrl m_url;
    QString m_target;
    Progress m_progress;
    Success m_success;
    Failure m_failure;
    std::function<QString(qint64)> m_finalPath;
    qint64 m_maxBytes = 1024LL * 1024 * 1024;
    int m_timeoutMs = 30000;
    std::unique_ptr<transport::Reply> m_reply;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<foundation::FileInUse> m_mark;
    QTimer *m_timer = nullptr;
    qint64 m_offset = 0;      // bytes of the partial file kept from before
    qint64 m_expected = -1;   // whole size, when the server said
    qint64 m_written = 0;     // total bytes now in the partial file
    bool m_accepted = false;  // the answer's status and range were checked
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_restarted = false;
    bool m_waiting = false;   // for the network library
    bool m_judging = false;   // whether an answer without a length was the whole file
};

} // namespace net
