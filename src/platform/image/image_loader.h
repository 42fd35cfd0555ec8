#pragma once

#include "platform/image/decoded_image.h"
#include "platform/net/http_client.h"

#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <limits>
#include <list>
#include <memory>

namespace image {

// What to load: an address and the extra headers to send with it (e.g. "Accept: image/*").
// The disk cache is keyed by the address alone, the memory cache by the address and `fillPixels`.
struct ImageRequest {
    QUrl url;
    QList<net::RawHeader> headers;
    // Larger images are refused (TooLarge); -1: the loader's own limit.
    qint64 maxBytes = -1;
    // The device pixels a view fills with the picture (a grid cell's thumbnail): a still picture is
    // decoded scaled to cover them and cut to them, centred. Empty: the whole picture.
    QSize fillPixels;

    ImageRequest() = default;
    ImageRequest(const QUrl &u) : url(u) {}   // NOLINT: an address is a request without extra headers
    ImageRequest(const QUrl &u, QList<net::RawHeader> h) : url(u), headers(std::move(h)) {}
};

enum class ImageSource { Memory, Disk, Network };

struct LoadError {
    enum class Kind {
        InvalidAddress,   // empty, or neither http, https nor a local file
        File,             // a local file that cannot be read
        Network,          // the transfer failed (refused, timed out, cut short)
        HttpStatus,       // the server answered outside 2xx (404 and such)
        TooLarge,         // more bytes than the loader accepts
        Decode,           // the bytes are no image, or too large once decoded
        Incomplete,       // the answer ended before the picture did (a connection cut without a length)
    };
    Kind kind = Kind::Network;
    int statusCode = 0;   // the server's status when one arrived
    QString message;
};

class ImageLoader;

// One caller's interest in a load. Cancelling drops that caller's callbacks; the transfer stops only
// when nobody else waits for the same address, a moment later (see Config::abandonGraceMs). Harmless after the load ended or the loader is gone.
class LoadTicket
{
public:
    LoadTicket() = default;
    void cancel();
    bool isValid() const { return m_id != 0; }

private:
    friend class ImageLoader;
    LoadTicket(ImageLoader *loader, const QString &key, quint64 id) : m_loader(loader), m_key(key), m_id(id) {}
    QPointer<ImageLoader> m_loader;
    QString m_key;
    quint64 m_id = 0;
};

// Loads images from the network through a memory cache and a disk cache (the fetched bytes, one file per
// address named by its hash). The memory cache keeps what views hold (a photo shows it: dropping it
// would free nothing) and, within a small budget of decoded bytes, recently used pictures nobody holds,
// least recently used first out. Lives on the main thread and calls back there; reading the disk,
// decoding and writing the disk run on the global thread pool. Concurrent loads of one address share one
// transfer and one decode.
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    using Success = std::function<void(const DecodedImage &image, ImageSource source)>;
    using Failure = std::function<void(const LoadError &error)>;
    // Bytes received and expected (-1 when the server does not say), while a transfer runs.
    using Progress = std::function<void(qint64 received, qint64 expected)>;

    struct Config {
        QString diskDirectory;                               // empty: "Images" under the caches folder
        // Decoded bytes kept in memory of pictures nothing else holds: screens of thumbnails to scroll
        // back to, a picture or two to page back to. -1: two screenfuls of the screen's pixels, at least
        // 8 MB.
        qint64 memoryBudgetBytes = -1;
        qint64 maxDownloadBytes = 32LL * 1024 * 1024;        // larger answers are refused
        qint64 maxDecodedBytes = 512LL * 1024 * 1024;        // larger pictures (all frames) are refused
        int maxDecodedSide = 0;                              // longer still pictures are scaled down to it;
                                                             // 0: twice the screen's longest side, at least 2048
        int timeoutMs = 30000;
        // How long a load nobody waits for any more goes on: a view that asks for the same address
        // again at once (a cell configured twice in a row) joins it instead of sending another request.
        int abandonGraceMs = 100;
        net::HttpClient *client = nullptr;                   // null: the shared client
    };

    explicit ImageLoader(QObject *parent = nullptr);
    explicit ImageLoader(const Config &config, QObject *parent = nullptr);
    ~ImageLoader() override;

    // The process-wide loader; create or first use it on the main thread.
    static ImageLoader *shared();

    // Loads the image: an http or https address, or a local file (read and decoded off the main thread,
    // kept in the memory cache, never copied to the disk cache). A memory hit calls `success` before this
    // returns; everything else calls back later. Any callback may be empty.
    LoadTicket load(const ImageRequest &request, Success success, Failure failure, Progress progress = nullptr);

    // Loads the addresses into the caches, nothing shown. A later prefetch replaces an earlier one's
    // pending loads; loads that others wait for go on.
    void prefetch(const QList<QUrl> &urls);
    void cancelPrefetching();

    // The image held in memory for the request (its address and fill size), null when none; counts as a use.
    DecodedImage cachedImage(const ImageRequest &request);
    // Whether the disk cache holds the address's bytes.
    bool isOnDisk(const QUrl &url) const;
    // Where the disk cache keeps the address's bytes; a local file is its own path.
    QString diskCachePath(const QUrl &url) const;
    QString diskDirectory() const { return m_diskDirectory; }

    // Empties the memory cache; loads nobody waits for any more stop.
    void clearMemory();
    // No bound on a file's last change: everything goes.
    static constexpr qint64 AnyTime = std::numeric_limits<qint64>::max();
    // Removes every file of the disk cache last changed before `changedBefore` (milliseconds since the
    // epoch, on the clock file times are stamped with: see fileClockNow()); loads running meanwhile may
    // still write theirs. Answers how many files went. Safe on any thread.
    qint64 clearDisk(qint64 changedBefore = AnyTime);
    // Removes a file, or a folder with everything in it, of what was last changed before `changedBefore`
    // (a folder that still holds something stays); answers how many files went.
    static qint64 removeEntry(const QFileInfo &entry, qint64 changedBefore = AnyTime);
    static qint64 removeDirectoryContents(const QString &path, qint64 changedBefore = AnyTime);
    // Now, as the system stamps the files it writes: a file written after this call was last changed at
    // this time or later (the system clock is not set back meanwhile).
    static qint64 fileClockNow();

    // Decoded bytes of every picture in the memory cache, and of those nothing else holds: what the budget
    // bounds once a load or trimMemory() made room (a picture let go counts as nobody's from then on).
    qint64 memoryCostBytes() const { return m_memoryCost; }
    qint64 unheldMemoryCostBytes() const;
    qint64 memoryBudgetBytes() const { return m_config.memoryBudgetBytes; }
    void setMemoryBudgetBytes(qint64 bytes);
    // Lets go of the least recently used pictures nobody holds beyond the budget; for a holder that has
    // just let go of its pictures.
    void trimMemory() { makeRoom(0); }
    qint64 maxDownloadBytes() const { return m_config.maxDownloadBytes; }
    int maxDecodedSide() const { return m_config.maxDecodedSide; }

    static QString cacheKey(const QUrl &url);
    // What the memory cache and the loads under way are keyed by.
    static QString memoryKey(const ImageRequest &request);

private:
    friend class LoadTicket;
    struct Waiter {
        Success success;
        Failure failure;
        Progress progress;
    };
    struct Operation {
        ImageRequest request;
        QHash<quint64, Waiter> waiters;
        net::HttpHandle transfer;
        bool cancelled = false;
        quint64 abandonedAt = 0;   // which abandonment a pending stop belongs to (0: none)
    };
    struct Outcome {
        DecodedImage image;
        ImageSource source = ImageSource::Network;
        LoadError error;
        bool miss = false;   // disk lookup only: nothing usable there
    };

    using OperationPtr = std::shared_ptr<Operation>;
    void remove(const QString &key, quint64 id);
    qint64 byteLimit(const ImageRequest &request) const;
    void lookUpDisk(const QString &key, const OperationPtr &op);
    void fetch(const QString &key, const OperationPtr &op);
    void readLocalFile(const QString &key, const OperationPtr &op);
    void runInPool(const QString &key, const OperationPtr &op, std::function<Outcome()> job,
                   std::function<void(const Outcome &)> then);
    void finish(const QString &key, const OperationPtr &op, const Outcome &outcome);
    const DecodedImage *memoryHit(const QString &key);
    void keepInMemory(const QString &key, const DecodedImage &image);
    // Lets go of the least recently used pictures nothing else holds until those left and `incoming`
    // more bytes fit the budget.
    void makeRoom(qint64 incoming);
    net::HttpClient *client() const;

    Config m_config;
    QString m_diskDirectory;
    struct MemoryEntry {
        DecodedImage image;
        std::list<QString>::iterator use;   // its place in m_uses
    };
    QHash<QString, MemoryEntry> m_memory;
    std::list<QString> m_uses;   // least recently used first
    qint64 m_memoryCost = 0;
    QHash<QString, std::shared_ptr<Operation>> m_operations;
    QList<LoadTicket> m_prefetches;
    quint64 m_nextId = 1;
    quint64 m_nextAbandonment = 1;
};

} // namespace image
