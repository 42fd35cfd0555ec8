#include "media/Download.h"

#include "media/DownloadManager.h"
#include "media/KVRGalleryStorage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/checked_file.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/whole_file.h"
#include "platform/system/photo_library.h"
#include "settings/KVRSettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUuid>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

QString errorDomain()
{
    const QString identifier = foundation::Bundle::main().infoValue(QStringLiteral("CFBundleIdentifier")).toString();
    return identifier.isEmpty() ? QStringLiteral("Lumaret") : identifier;
}

// One thread for the disk work of every download: pieces reach each file in the order they came, and
// a queue of large files never has the main thread wait for the disk.
QThreadPool &diskThread()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;   // never destroyed: a write may still run while the process ends
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

// What reached a download's temporary file, found on the disk thread once every piece before was written.
struct DownloadWriteOutcome {
    bool closed = false;
    QString failure;
    qint64 offered = 0;
    qint64 written = 0;
    qint64 onDisk = -1;
    // What the file's structure says of its end (foundation::judgeWholeness), when it was asked for;
    // otherwise Whole: the server's named length came in full.
    foundation::Wholeness verdict = foundation::Wholeness::Cut;
};

// The temporary file of a running download. Pieces are written on the disk thread; the main thread
// reads `failed` between pieces and otherwise touches the file only through drop(), which waits for
// the piece being written.
struct DownloadDiskWriter {
    explicit DownloadDiskWriter(const QString &path) : file(path) {}

    // Creates the file after the work queued before (making a file waits on the disk), marks it in use,
    // then tells `done` on the main thread whether it could. A writer dropped first makes nothing.
    static void open(const std::shared_ptr<DownloadDiskWriter> &writer, std::function<void(bool)> done)
    {
        diskThread().start([writer, done = std::move(done)] {
            bool opened = false;
            {
                std::lock_guard lock(writer->mutex);
                if (!writer->dropped) {
                    // Made marked: a start-up sweep of another instance never takes it from under the writer.
                    auto mark = std::make_unique<foundation::FileInUse>(foundation::FileInUse::createFile(writer->file.path()));
                    opened = mark->isLocked() && writer->file.open(QIODevice::WriteOnly);
                    if (opened)
                        writer->mark = std::move(mark);
                }
            }
            foundation::dispatchMainAsync([done, opened] { done(opened); });
        });
    }

    std::unique_ptr<foundation::FileInUse> takeMark()
    {
        std::lock_guard lock(mutex);
        return std::move(mark);
    }

    static void write(const std::shared_ptr<DownloadDiskWriter> &writer, const QByteArray &chunk)
    {
        diskThread().start([writer, chunk] {
            std::lock_guard lock(writer->mutex);
            if (writer->dropped || writer->failed)
                return;
            writer->file.write(chunk);
            if (writer->file.failed())
                writer->failed = true;
        });
    }

    // Closes the file after the pieces queued before, then hands what reached it to `done` on the main
    // thread; with `judge`, whether the file's own structure says it is whole.
    static void close(const std::shared_ptr<DownloadDiskWriter> &writer, bool judge,
                      std::function<void(const DownloadWriteOutcome &)> done)
    {
        diskThread().start([writer, judge, done = std::move(done)] {
            DownloadWriteOutcome outcome;
            {
                std::lock_guard lock(writer->mutex);
                if (!writer->dropped) {
                    writer->file.close();
                    outcome.closed = true;
                    outcome.failure = writer->file.failed() ? writer->file.failureText() : QString();
                    outcome.offered = writer->file.bytesOffered();
                    outcome.written = writer->file.bytesWritten();
                    outcome.onDisk = QFileInfo(writer->file.path()).size();
                    outcome.verdict = judge ? foundation::judgeFileWholeness(writer->file.path()) : foundation::Wholeness::Whole;
                }
            }
            foundation::dispatchMainAsync([done, outcome] { done(outcome); });
        });
    }

    QString failureText()
    {
        std::lock_guard lock(mutex);
        return file.failureText();
    }

    // Stops writing: pieces still queued are skipped, the one being written is waited for, the file closed.
    void drop()
    {
        dropped = true;
        std::lock_guard lock(mutex);
        file.close();
    }

    std::mutex mutex;   // held while the file is touched
    foundation::CheckedFileWriter file;
    // Made with the file; the download takes it once told the file is there.
    std::unique_ptr<foundation::FileInUse> mark;
    std::atomic<bool> failed{false};
    std::atomic<bool> dropped{false};
};

QString DownloadError::message() const
{
    const QString own = userInfo.value(QStringLiteral("message")).toString();
    if (!own.isEmpty())
        return own;
    return httpError ? httpError->message : QString();
}

QString DownloadError::reason() const
{
    const QString cause = userInfo.value(QStringLiteral("reason")).toString();
    return cause.isEmpty() ? message() : cause;
}

Download::Download(const QString &filename, const QUrl &url, DownloadDelegate *delegate, QObject *parent)
    : QObject(parent), m_filename(filename), m_url(url)
{
    setDelegate(delegate);
}

Download::~Download()
{
    // A download dropped while running takes its transfer and partial file with it, telling nobody.
    m_transfer.cancel();
    if (m_disk)
        m_disk->drop();
    if (m_state == State::Running || m_state == State::Finishing)
        removeTempFile();
}

DownloadDelegate *Download::delegate() const
{
    // A QObject delegate that is gone is not called; any other delegate outlives its downloads.
    if (m_delegate && dynamic_cast<QObject *>(m_delegate) && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void Download::setDelegate(DownloadDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
}

void Download::recordError(const QString &message, const QString &function, const QString &key, const QVariant &value,
                           const QString &reason)
{
    DownloadError error;
    error.domain = errorDomain();
    error.code = -1;
    error.userInfo = {{QStringLiteral("message"), message}, {QStringLiteral("function"), function}, {key, value}};
    if (!reason.isEmpty())
        error.userInfo.insert(QStringLiteral("reason"), reason);
    m_error = error;
    foundation::log(QStringLiteral("Download of %1 failed: %2").arg(m_url.toString(), message));
}

QString Download::pathForTemporaryFileWithPrefix(const QString &prefix)
{
    const QString name = QStringLiteral("%1-%2").arg(prefix, QUuid::createUuid().toString(QUuid::WithoutBraces));
    return QDir(foundation::Paths::temporaryDirectory()).filePath(name);
}

void Download::removeLeftoverPartialFiles()
{
    const QString prefix = QStringLiteral("downloads-");
    auto sweep = [](const QString &folder, const QString &pattern) {
        const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : files) {
            if (file.isSymLink())
                continue;
            if (foundation::FileInUse::removeUnlessInUse(file.filePath()))
                foundation::log(QStringLiteral("Removed the partial download %1").arg(file.filePath()));
        }
    };
    sweep(foundation::Paths::temporaryDirectory(), prefix + QLatin1Char('*'));
    // Saves into Pictures cut off between writing and naming.
    sys::PhotoLibrary::removeLeftoverPartialFiles();
    const QString staging = QStringLiteral(".") + prefix + QLatin1Char('*');
    const QFileInfoList albums = QDir(KVRGalleryStorage::rootDirectory())
                                     .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &album : albums) {
        sweep(album.filePath(), staging);
        sweep(KVRGalleryStorage::pathInFolder(album.filePath(), KVRGalleryStorage::thumbnailFolderName()), staging);
    }
}

void Download::updateCountNotification()
{
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::DownloadsUpdated);
}

void Download::start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    m_downloading = true;
    m_expectedContentLength = -1;
    m_progressContentLength = 0;

    // Only web addresses are fetched: anything else (a local file, another scheme) is not a download,
    // and fails at once, before a file is made for it.
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || m_url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        recordError(QStringLiteral("Unable to create URL"), QStringLiteral("start"), QStringLiteral("URL"), m_url);
        cleanupConnectionSuccessful(false);
        return;
    }

    m_tempFilename = pathForTemporaryFileWithPrefix(QStringLiteral("downloads"));
    // The file is made on the disk thread, and the transfer asked for once it is there: a file that
    // cannot be made fails the download before the board is asked.
    m_disk = std::make_shared<DownloadDiskWriter>(m_tempFilename);
    QPointer<Download> self(this);
    DownloadDiskWriter::open(m_disk, [self, disk = m_disk](bool opened) {
        if (self && self->m_state == State::Running && self->m_disk == disk)
            self->fileMade(opened);
    });
}

void Download::fileMade(bool made)
{
    if (!made) {
        recordError(QStringLiteral("Unable to create NSOutputStream"), QStringLiteral("start"), QStringLiteral("path"),
                    m_tempFilename);
        cleanupConnectionSuccessful(false);
        return;
    }
    m_tempFileMark = m_disk->takeMark();
    QPointer<Download> self(this);
    if (DownloadDelegate *d = delegate())
        d->downloadDidStart(this);
    if (!self || m_state != State::Running)
        return;
    m_transfer = net::HttpClient::shared()->downloadChunks(
        m_url, net::RequestOptions{},
        [disk = m_disk](const QByteArray &chunk) { DownloadDiskWriter::write(disk, chunk); },
        [self](qint64 received, qint64 total) {
            if (!self || self->m_state != State::Running)
                return;
            if (self->m_disk && self->m_disk->failed) {
                // Nothing more can be kept: stop fetching what would be thrown away.
                self->failWriting();
                return;
            }
            self->m_progressContentLength = received;
            self->m_expectedContentLength = total;
            if (DownloadDelegate *d = self->delegate())
                d->downloadDidReceiveData(self);
        },
        [self](const net::HttpResponse &response) {
            if (self && self->m_state == State::Running)
                self->finishWriting(response);
        },
        [self](const net::HttpError &httpError) {
            if (!self || self->m_state != State::Running)
                return;
            DownloadError error;
            error.domain = QStringLiteral("HTTP");
            error.code = httpError.statusCode() ? httpError.statusCode() : -1;
            error.httpError = httpError;
            // The board began a good answer and the connection broke off inside it: the file came in part.
            const int status = httpError.statusCode();
            if (httpError.kind == net::HttpError::Kind::Network && status >= 200 && status < 300) {
                error.domain = errorDomain();
                error.userInfo = {{QStringLiteral("message"), foundation::tr(QStringLiteral("DOWNLOAD_INCOMPLETE"))},
                                  {QStringLiteral("function"), QStringLiteral("start")},
                                  {QStringLiteral("URL"), self->m_url}};
            }
            self->m_error = error;
            foundation::log(QStringLiteral("Download of %1 failed: %2").arg(self->m_url.toString(), httpError.message));
            self->cleanupConnectionSuccessful(false);
        });
}

void Download::failWriting()
{
    m_transfer.cancel();
    recordError(QStringLiteral("Unable to write the file: %1").arg(m_disk->failureText()),
                QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), m_tempFilename,
                m_disk->failureText());
    cleanupConnectionSuccessful(false);
}

void Download::finishWriting(const net::HttpResponse &response)
{
    m_state = State::Finishing;
    m_transfer = {};
    // A length the server announced that fully arrived says the answer is whole, whatever lies after the
    // format's end mark (an appended video, an editor's trailer); without one only the file can tell.
    bool announced = false;
    const qint64 length = response.header("Content-Length").trimmed().toLongLong(&announced);
    const qint64 announcedLength = response.bodyComplete && announced && response.header("Content-Encoding").isEmpty() ? length : -1;
    QPointer<Download> self(this);
    DownloadDiskWriter::close(m_disk, !response.bodyComplete, [self, announcedLength](const DownloadWriteOutcome &outcome) {
        if (self && self->m_state == State::Finishing) {
            self->m_knownWhole = outcome.verdict == foundation::Wholeness::Whole;
            self->cleanupConnectionSuccessful(self->wroteEverything(outcome, announcedLength));
        }
    });
}

bool Download::wroteEverything(const DownloadWriteOutcome &outcome, qint64 expectedLength)
{
    if (!outcome.closed)
        return false;
    if (!outcome.failure.isEmpty()) {
        recordError(QStringLiteral("Unable to write the file: %1").arg(outcome.failure),
                    QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), m_tempFilename,
                    outcome.failure);
        return false;
    }
    if (outcome.written != outcome.offered || outcome.onDisk != outcome.written
        || (expectedLength >= 0 && expectedLength != outcome.onDisk)) {
        recordError(QStringLiteral("Unable to write the file: %1 of %2 bytes were kept")
                        .arg(outcome.onDisk)
                        .arg(expectedLength >= 0 ? expectedLength : outcome.offered),
                    QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), m_tempFilename);
        return false;
    }
    // A server that names no length and hangs up part way ends its answer like a whole one: only the
    // file itself tells that it was cut short.
    if (outcome.verdict == foundation::Wholeness::Cut) {
        recordError(foundation::tr(QStringLiteral("DOWNLOAD_INCOMPLETE")), QStringLiteral("cleanupConnectionSuccessful"),
                    QStringLiteral("path"), m_tempFilename);
        return false;
    }
    return true;
}

bool Download::createFolderForPath(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo info(folder);
    if (info.exists()) {
        if (info.isDir())
            return true;
        recordError(QStringLiteral("Unable to create directory; file exists by that name"),
                    QStringLiteral("createFolderForPath"), QStringLiteral("folder"), folder);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        recordError(QStringLiteral("Unable to create directory %1").arg(folder), QStringLiteral("createFolderForPath"),
                    QStringLiteral("folder"), folder);
        return false;
    }
    return true;
}

void Download::removeTempFile()
{
    if (!m_tempFilename.isEmpty() && QFileInfo::exists(m_tempFilename))
        QFile::remove(m_tempFilename);
    m_tempFileMark.reset();
}

// Renames the finished file over the destination in one step, so an old file there is replaced only
// when the new one is in place, and a failed move loses neither.
bool Download::moveIntoPlace()
{
    const std::filesystem::path from = m_tempFilename.toStdString();
    const std::filesystem::path to = m_filename.toStdString();
    // Known whole as it was written: a later Download All takes it as there, whatever its structure says.
    if (m_knownWhole)
        foundation::markWrittenWhole(m_tempFilename);
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        // The temporary folder is on another disk: copy next to the destination, then rename there.
        const QString staging = QFileInfo(m_filename).absolutePath() + QStringLiteral("/.")
            + QFileInfo(m_tempFilename).fileName();
        QString copyError;
        if (!foundation::CheckedFileWriter::copyFile(m_tempFilename, staging, &copyError)) {
            recordError(QStringLiteral("Unable to move the file into place: %1").arg(copyError),
                        QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), m_filename);
            removeTempFile();
            return false;
        }
        if (m_knownWhole)
            foundation::markWrittenWhole(staging);
        ec.clear();
        std::filesystem::rename(staging.toStdString(), to, ec);
        if (ec)
            QFile::remove(staging);
    }
    if (ec) {
        recordError(QStringLiteral("Unable to move the file into place: %1").arg(QString::fromStdString(ec.message())),
                    QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), m_filename);
        removeTempFile();
        return false;
    }
    removeTempFile();
    return true;
}

void Download::end(bool successful)
{
    m_state = State::Ended;
    DownloadDelegate *d = delegate();
    if (!d)
        return;
    if (successful)
        d->downloadDidFinishLoading(this);
    else
        d->downloadDidFail(this);
}

void Download::cleanupConnectionSuccessful(bool successful)
{
    if (m_disk) {
        m_disk->drop();
        m_disk.reset();
    }
    m_downloading = false;
    m_transfer = {};

    if (!successful) {
        removeTempFile();
        end(false);
        return;
    }

    if (m_saveToCameraRollOnCompletion) {
        finishSaveToCameraRoll();
        return;
    }
    if (!createFolderForPath(m_filename)) {
        end(false);
        return;
    }
    end(moveIntoPlace());
}

// The Pictures folder gets its own copy under a safe name; the destination path is not touched. Success
// is reported only once the picture is saved, so a file that is no picture is reported as failed.
void Download::finishSaveToCameraRoll()
{
    m_state = State::Saving;
    QPointer<Download> self(this);
    const QString temp = m_tempFilename;
    sys::PhotoLibrary::writeImageFileToSavedPhotosAlbum(
        temp, QFileInfo(m_filename).fileName(), [self, temp](const QString &path, const QString &error) {
            QFile::remove(temp);
            if (self)
                self->m_tempFileMark.reset();
            if (!self || self->m_state != State::Saving)
                return;
            if (path.isEmpty()) {
                self->recordError(QStringLiteral("Unable to save to Pictures: %1").arg(error),
                                  QStringLiteral("cleanupConnectionSuccessful"), QStringLiteral("path"), temp, error);
                self->end(false);
                return;
            }
            self->end(true);
        });
}

void Download::cancel()
{
    if (m_state == State::Ended)
        return;
    m_transfer.cancel();
    if (m_state == State::Saving) {
        // The Pictures folder answers later and removes the temporary file itself.
        m_tempFilename.clear();
    }
    cleanupConnectionSuccessful(false);
    updateCountNotification();
}
