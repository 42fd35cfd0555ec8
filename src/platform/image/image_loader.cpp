#include "platform/image/image_loader.h"

#include "platform/foundation/checked_file.h"
#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/whole_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace image {

namespace {

QString defaultDiskDirectory()
{
    // A folder of its own: the caches folder may hold other things (the temporary folder, for one).
    return QDir(foundation::Paths::cachesLocation()).filePath(QStringLiteral("Images"));
}

LoadError errorFrom(const net::HttpError &error)
{
    LoadError out;
    out.statusCode = error.statusCode();
    out.message = error.message;
    switch (error.kind) {
    case net::HttpError::Kind::HttpStatus:
        out.kind = LoadError::Kind::HttpStatus;
        break;
    case net::HttpError::Kind::TooLarge:
        out.kind = LoadError::Kind::TooLarge;
        break;
    default:
        out.kind = LoadError::Kind::Network;
        break;
    }
    return out;
}

// Writes the fetched bytes whole or not at all, so a reader never finds half a file: into a file of its
// own beside the cache file, renamed over it once every byte is down. A failure is logged with the
// system's reason ("the disk is full") and leaves nothing behind.
void writeToDisk(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString partial = QStringLiteral("%1.part-%2").arg(path).arg(QRandomGenerator::global()->generate64(), 0, 16);
    QString failure;
    if (!foundation::CheckedFileWriter::writeWhole(path, partial, bytes, &failure))
        foundation::log(QStringLiteral("Image cache: cannot write %1: %2").arg(path, failure));
}

// At most `limit` bytes of the file, read into a buffer of the file's own size. A device or a growing
// file tells no size beforehand: its buffer grows as bytes come, never straight to the whole limit.
QByteArray readUpTo(QFile &file, qint64 limit)
{
    const qint64 size = file.isSequential() ? 0 : file.size();
    QByteArray bytes(qsizetype(std::min(size > 0 ? size + 1 : qint64(64 * 1024), limit)), Qt::Uninitialized);
    qint64 got = 0;
    while (got < limit) {
        if (got == bytes.size())
            bytes.resize(qsizetype(std::min(limit, 2 * got)));
        const qint64 read = file.read(bytes.data() + got, bytes.size() - got);
        if (read <= 0)
            break;
        got += read;
    }
    bytes.resize(qsizetype(got));
    return bytes;
}

} // namespace

void LoadTicket::cancel()
{
    if (m_loader && m_id)
        m_loader->remove(m_key, m_id);
    m_id = 0;
}

ImageLoader::ImageLoader(QObject *parent)
    : ImageLoader(Config(), parent)
{
}

ImageLoader::ImageLoader(const Config &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_diskDirectory(config.diskDirectory.isEmpty() ? defaultDiskDirectory() : config.diskDirectory)
{
    // Made on a worker: a loader is often first needed by a screen in the turn that shows it (files
    // written later make their folder themselves, and a read from a missing folder only misses).
    QThreadPool::globalInstance()->start([dir = m_diskDirectory] { QDir().mkpath(dir); });
    QSize screenPixels;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (QScreen *screen = app->primaryScreen())
            screenPixels = screen->size() * screen->devicePixelRatio();
    if (m_config.maxDecodedSide <= 0) {
        // A picture far larger than the screen is shown scaled down anyway, even zoomed in twice: decoding
        // it at that size costs a fraction of the memory and of every paint.
        m_config.maxDecodedSide = std::max(2048, 2 * std::max(screenPixels.width(), screenPixels.height()));
    }
    if (m_config.memoryBudgetBytes < 0) {
        // What the views hold is apart: this is what scrolling back finds at once. Thumbnails are decoded
        // at the pixels they fill, so it is counted in screenfuls.
        const qint64 screenful = qint64(screenPixels.width()) * screenPixels.height() * 4;
        m_config.memoryBudgetBytes = std::max<qint64>(8LL * 1024 * 1024, 2 * screenful);
    }
}

ImageLoader::~ImageLoader()
{
    for (const OperationPtr &op : std::as_const(m_operations)) {
        op->cancelled = true;
        op->transfer.cancel();
    }
}

ImageLoader *ImageLoader::shared()
{
    static QPointer<ImageLoader> instance;
    if (!instance)
        instance = new ImageLoader(QCoreApplication::instance());
    return instance;
}

net::HttpClient *ImageLoader::client() const
{
    return m_config.client ? m_config.client : net::HttpClient::shared();
}

QString ImageLoader::cacheKey(const QUrl &url)
{
    return QString::fromLatin1(url.adjusted(QUrl::RemoveFragment).toEncoded(QUrl::FullyEncoded));
}

QString ImageLoader::diskCachePath(const QUrl &url) const
{
    if (url.isLocalFile())
        return url.toLocalFile();
    const QByteArray hash = QCryptographicHash::hash(cacheKey(url).toLatin1(), QCryptographicHash::Sha256).toHex();
    return QDir(m_diskDirectory).filePath(QString::fromLatin1(hash));
}

bool ImageLoader::isOnDisk(const QUrl &url) const
{
    return QFileInfo::exists(diskCachePath(url));
}

QString ImageLoader::memoryKey(const ImageRequest &request)
{
    // An encoded address holds no space.
    const QString key = cacheKey(request.url);
    return request.fillPixels.isEmpty()
        ? key
        : QStringLiteral("%1 %2x%3").arg(key).arg(request.fillPixels.width()).arg(request.fillPixels.height());
}

DecodedImage ImageLoader::cachedImage(const ImageRequest &request)
{
    const DecodedImage *hit = memoryHit(memoryKey(request));
    return hit ? *hit : DecodedImage();
}

const DecodedImage *ImageLoader::memoryHit(const QString &key)
{
    const auto it = m_memory.find(key);
    if (it == m_memory.end())
        return nullptr;
    m_uses.splice(m_uses.end(), m_uses, it->use);
    return &it->image;
}

void ImageLoader::keepInMemory(const QString &key, const DecodedImage &image)
{
    // A picture larger than the whole budget is not kept: it would only push out everything else.
    const qint64 cost = image.byteCost();
    if (cost > m_config.memoryBudgetBytes)
        return;
    if (const auto it = m_memory.find(key); it != m_memory.end()) {
        m_memoryCost -= it->image.byteCost();
        m_uses.erase(it->use);
        m_memory.erase(it);
    }
    // Counted as nobody's yet: whoever asked for it may drop it at once.
    makeRoom(cost);
    m_memory.insert(key, MemoryEntry{image, m_uses.insert(m_uses.end(), key)});
    m_memoryCost += cost;
}

void ImageLoader::makeRoom(qint64 incoming)
{
    qint64 unheld = unheldMemoryCostBytes();
    for (auto use = m_uses.begin(); use != m_uses.end() && unheld + incoming > m_config.memoryBudgetBytes;) {
        const auto it = m_memory.find(*use);
        if (it->image.isSharedWithOthers()) {
            ++use;
            continue;
        }
        const qint64 cost = it->image.byteCost();
        unheld -= cost;
        m_memoryCost -= cost;
        m_memory.erase(it);
        use = m_uses.erase(use);
    }
}

qint64 ImageLoader::unheldMemoryCostBytes() const
{
    qint64 bytes = 0;
    for (const MemoryEntry &entry : m_memory)
        if (!entry.image.isSharedWithOthers())
            bytes += entry.image.byteCost();
    return bytes;
}

void ImageLoader::setMemoryBudgetBytes(qint64 bytes)
{
    m_config.memoryBudgetBytes = bytes;
    trimMemory();
}

LoadTicket ImageLoader::load(const ImageRequest &request, Success success, Failure failure, Progress progress)
{
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    const bool local = url.isLocalFile() && !url.toLocalFile().isEmpty();
    if (!url.isValid() || (!local && (url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))))) {
        const LoadError error{LoadError::Kind::InvalidAddress, 0,
                              QStringLiteral("cannot load an image from \"%1\"").arg(url.toDisplayString())};
        // Later, like every other failure, so callers see one order of events.
        QMetaObject::invokeMethod(this, [failure, error] { if (failure) failure(error); }, Qt::QueuedConnection);
        return {};
    }

    const QString key = memoryKey(request);
    if (const DecodedImage *hit = memoryHit(key)) {
        const DecodedImage image = *hit;
        if (success)
            success(image, ImageSource::Memory);
        return {};
    }

    const quint64 id = m_nextId++;
    OperationPtr op = m_operations.value(key);
    const bool start = !op;
    if (op)
        op->abandonedAt = 0;
    if (start) {
        op = std::make_shared<Operation>();
        op->request = request;
        m_operations.insert(key, op);
    }
    op->waiters.insert(id, Waiter{std::move(success), std::move(failure), std::move(progress)});
    if (start) {
        if (local)
            readLocalFile(key, op);
        else
            lookUpDisk(key, op);
    }
    return LoadTicket(this, key, id);
}

void ImageLoader::remove(const QString &key, quint64 id)
{
    const OperationPtr op = m_operations.value(key);
    if (!op || !op->waiters.remove(id) || !op->waiters.isEmpty())
        return;
    // Nobody waits any more. Stopped a moment later, unless someone asks for the address meanwhile: a
    // request already on the wire is joined rather than sent again.
    const quint64 abandonment = m_nextAbandonment++;
    op->abandonedAt = abandonment;
    const auto stop = [this, key, weak = std::weak_ptr<Operation>(op), abandonment] {
        const OperationPtr op = weak.lock();
        if (!op || op->abandonedAt != abandonment || m_operations.value(key) != op)
            return;
        // A disk read or decode under way is left to finish; its result is dropped.
        op->cancelled = true;
        op->transfer.cancel();
        m_operations.remove(key);
    };
    if (m_config.abandonGraceMs <= 0)
        stop();
    else
        QTimer::singleShot(m_config.abandonGraceMs, this, stop);
}

void ImageLoader::runInPool(const QString &key, const OperationPtr &op, std::function<Outcome()> job,
                            std::function<void(const Outcome &)> then)
{
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, key, op, then] {
        watcher->deleteLater();
        // Taken out of the future, so the memory cache's copy is the picture's only other holder.
        const Outcome outcome = watcher->future().takeResult();
        if (op->cancelled || m_operations.value(key) != op)
            return;
        then(outcome);
    });
    watcher->setFuture(QtConcurrent::run(std::move(job)));
}

qint64 ImageLoader::byteLimit(const ImageRequest &request) const
{
    return request.maxBytes >= 0 ? std::min(request.maxBytes, m_config.maxDownloadBytes) : m_config.maxDownloadBytes;
}

void ImageLoader::lookUpDisk(const QString &key, const OperationPtr &op)
{
    const QString path = diskCachePath(op->request.url);
    const qint64 maxBytes = byteLimit(op->request);
    const qint64 maxDecoded = m_config.maxDecodedBytes;
    const int maxSide = m_config.maxDecodedSide;
    const QSize fill = op->request.fillPixels;
    runInPool(key, op, [path, maxBytes, maxDecoded, maxSide, fill] {
        Outcome outcome;
        outcome.miss = true;
        QFile file(path);
        if (file.size() > maxBytes || !file.open(QIODevice::ReadOnly))
            return outcome;
        const DecodedImage image = DecodedImage::decode(file.readAll(), maxDecoded, nullptr, maxSide, fill);
        if (image.isNull()) {
            // Damaged: fetch it again rather than fail on it for ever.
            file.close();
            QFile::remove(path);
            return outcome;
        }
        outcome.miss = false;
        outcome.image = image;
        outcome.source = ImageSource::Disk;
        return outcome;
    }, [this, key, op](const Outcome &outcome) {
        if (outcome.miss)
            fetch(key, op);
        else
            finish(key, op, outcome);
    });
}

void ImageLoader::readLocalFile(const QString &key, const OperationPtr &op)
{
    const QString path = op->request.url.toLocalFile();
    const qint64 maxBytes = byteLimit(op->request);
    const qint64 maxDecoded = m_config.maxDecodedBytes;
    const int maxSide = m_config.maxDecodedSide;
    const QSize fill = op->request.fillPixels;
    runInPool(key, op, [path, maxBytes, maxDecoded, maxSide, fill] {
        Outcome outcome;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.error = LoadError{LoadError::Kind::File, 0, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
            return outcome;
        }
        const QByteArray bytes = readUpTo(file, maxBytes + 1);
        if (bytes.size() > maxBytes) {
            outcome.error = LoadError{LoadError::Kind::TooLarge, 0, QStringLiteral("%1 is too large").arg(path)};
            return outcome;
        }
        QString error;
        outcome.image = DecodedImage::decode(bytes, maxDecoded, &error, maxSide, fill);
        outcome.source = ImageSource::Disk;
        if (outcome.image.isNull())
            outcome.error = LoadError{LoadError::Kind::Decode, 0, error};
        return outcome;
    }, [this, key, op](const Outcome &outcome) { finish(key, op, outcome); });
}

void ImageLoader::fetch(const QString &key, const OperationPtr &op)
{
    net::RequestOptions options;
    options.headers = op->request.headers;
    options.maxBodyBytes = byteLimit(op->request);
    options.timeoutMs = m_config.timeoutMs;
    const QString path = diskCachePath(op->request.url);
    const qint64 maxDecoded = m_config.maxDecodedBytes;
    const int maxSide = m_config.maxDecodedSide;
    const QSize fill = op->request.fillPixels;
    std::weak_ptr<Operation> weakOp = op;
    op->transfer = client()->get(
        op->request.url, options,
        [this, key, weakOp, path, maxDecoded, maxSide, fill](const net::HttpResponse &response, const QByteArray &bytes) {
            const OperationPtr op = weakOp.lock();
            if (!op)
                return;
            runInPool(key, op, [bytes, path, maxDecoded, maxSide, fill, framed = response.bodyComplete] {
                Outcome outcome;
                // Without a length that fully arrived the end of the answer may be a cut connection, and a
                // cut picture still decodes (half grey): its own structure tells. It is neither shown nor
                // kept, so nothing takes it for the picture.
                if (!framed && foundation::judgeWholeness(bytes) == foundation::Wholeness::Cut) {
                    outcome.error = LoadError{LoadError::Kind::Incomplete, 0,
                                              QStringLiteral("the picture arrived incomplete (%1 bytes)").arg(bytes.size())};
                    return outcome;
                }
                QString error;
                outcome.image = DecodedImage::decode(bytes, maxDecoded, &error, maxSide, fill);
                if (outcome.image.isNull()) {
                    outcome.error = LoadError{LoadError::Kind::Decode, 0, error};
                    return outcome;
                }
                // On disk before anyone is told, so a load that follows (even in a new process) finds it.
                writeToDisk(path, bytes);
                return outcome;
            }, [this, key, op](const Outcome &outcome) { finish(key, op, outcome); });
        },
        [this, key, weakOp](const net::HttpError &error) {
            const OperationPtr op = weakOp.lock();
            if (!op)
                return;
            Outcome outcome;
            outcome.error = errorFrom(error);
            finish(key, op, outcome);
        },
        [weakOp](qint64 received, qint64 expected) {
            const OperationPtr op = weakOp.lock();
            if (!op || op->cancelled)
                return;
            // A waiter's callback may cancel others: go through a copy.
            const QHash<quint64, Waiter> waiters = op->waiters;
            for (const Waiter &waiter : waiters)
                if (waiter.progress)
                    waiter.progress(received, expected);
        });
}

void ImageLoader::finish(const QString &key, const OperationPtr &op, const Outcome &outcome)
{
    if (m_operations.value(key) != op)
        return;
    m_operations.remove(key);
    if (!outcome.image.isNull())
        keepInMemory(key, outcome.image);
    else
        foundation::log(QStringLiteral("Image load failed: %1: %2").arg(key, outcome.error.message));
    // Callbacks may start or cancel loads: work on a copy, the operation is already out of the table.
    const QHash<quint64, Waiter> waiters = op->waiters;
    for (const Waiter &waiter : waiters) {
        if (!outcome.image.isNull()) {
            if (waiter.success)
                waiter.success(outcome.image, outcome.source);
        } else if (waiter.failure) {
            waiter.failure(outcome.error);
        }
    }
}

void ImageLoader::prefetch(const QList<QUrl> &urls)
{
    cancelPrefetching();
    for (const QUrl &url : urls) {
        LoadTicket ticket = load(ImageRequest(url), nullptr, nullptr);
        if (ticket.isValid())
            m_prefetches.append(ticket);
    }
}

void ImageLoader::cancelPrefetching()
{
    const QList<LoadTicket> pending = std::exchange(m_prefetches, {});
    for (LoadTicket ticket : pending)
        ticket.cancel();
}

void ImageLoader::clearMemory()
{
    m_memory.clear();
    m_uses.clear();
    m_memoryCost = 0;
    // Loads nobody waits for any more (in the moment before they stop) would only fill it again.
    for (auto it = m_operations.begin(); it != m_operations.end();) {
        const OperationPtr op = *it;
        if (!op->waiters.isEmpty()) {
            ++it;
            continue;
        }
        op->cancelled = true;
        op->transfer.cancel();
        it = m_operations.erase(it);
    }
}

qint64 ImageLoader::clearDisk(qint64 changedBefore)
{
    return removeDirectoryContents(m_diskDirectory, changedBefore);
}

qint64 ImageLoader::removeEntry(const QFileInfo &entry, qint64 changedBefore)
{
    if (entry.isDir() && !entry.isSymLink()) {
        const qint64 removed = removeDirectoryContents(entry.filePath(), changedBefore);
        QDir().rmdir(entry.filePath());   // only once empty
        return removed;
    }
    if (changedBefore != AnyTime) {
        // A time that cannot be read counts as new: the file stays.
        const QDateTime changed = entry.fileTime(QFileDevice::FileModificationTime);
        if (!changed.isValid() || changed.toMSecsSinceEpoch() >= changedBefore)
            return 0;
    }
    // A file is removed holding its lock, so a writer in another instance that locks it meanwhile finds it
    // gone rather than writing into a removed file; a file in use stays.
    if (entry.isSymLink())
        return QFile::remove(entry.filePath()) ? 1 : 0;
    return foundation::FileInUse::removeUnlessInUse(entry.filePath()) ? 1 : 0;
}

qint64 ImageLoader::removeDirectoryContents(const QString &path, qint64 changedBefore)
{
    qint64 removed = 0;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        removed += removeEntry(entry, changedBefore);
    return removed;
}

qint64 ImageLoader::fileClockNow()
{
    // The system stamps files from its coarse clock, which may lag the precise one by a tick: a file
    // written a moment after a precise reading could seem older than it. Both in whole milliseconds,
    // truncated, as file times are read: a file stamped at or after this reading never reads as before it.
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return QDateTime::currentMSecsSinceEpoch() - 1000;
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace image
