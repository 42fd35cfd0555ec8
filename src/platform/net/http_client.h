#pragma once

#include "form_body.h"
#include "http_types.h"

#include <QJsonDocument>
#include <QVariant>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QIODevice;

namespace foundation {
class Clock;
}

namespace net {

namespace transport {
class Transport;
struct Library;
}

class Transfer;

// A running request. Cancelling stops it and its retries; after cancel() none of its callbacks runs.
// Copies refer to the same request; a handle outliving its request is harmless.
class HttpHandle
{
public:
    HttpHandle() = default;
    explicit HttpHandle(Transfer *transfer);
    void cancel();
    bool isRunning() const;   // neither finished nor cancelled
    int attempts() const;     // attempts started so far

private:
    QPointer<Transfer> m_transfer;
};

// The HTTP client on QtNetwork. Requests start from and report to the main thread (the thread the
// client lives in); transport runs on QtNetwork's own thread and JSON is decoded on the global pool.
// Every request sends a User-Agent, follows redirects only to http/https addresses, gives up when
// nothing moves for its time-out and refuses bodies larger than its cap (or, where the request asks,
// keeps their beginning up to the cap). Only 2xx answers succeed:
// every other status is a failure carrying the response. Retries are made only where another attempt may
// fare better: a failed connection or a 5xx answer; any other answer (304, 404, a body that is not JSON)
// is reported at once. A form post is never sent twice: it gets no retries, and when it went out and no
// answer came the failure says so (Kind::NoAnswer); one that never went out fails as what stopped it.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    using JsonSuccess = std::function<void(const HttpResponse &, const QJsonDocument &)>;
    using JsonValueSuccess = std::function<void(const HttpResponse &, const QVariant &)>;
    using DataSuccess = std::function<void(const HttpResponse &, const QByteArray &)>;
    using HeadSuccess = std::function<void(const HttpResponse &)>;
    using Failure = std::function<void(const HttpError &)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;   // total -1 when unknown

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The process-wide client; create it first on the main thread.
    static HttpClient *shared();

    // Maps the network library, then loads the TLS library and its default configuration and asks the
    // system's proxy settings once, on background threads, so the first request (often made while the
    // first window is being shown) does none of that on the main thread. Harmless to call more than once.
    // A client used without it maps the library on its first request, off the main thread too.
    static void prepareInBackground();

    static QByteArray defaultUserAgent();
    void setUserAgent(const QByteArray &userAgent) { m_userAgent = userAgent; }
    QByteArray userAgent() const { return m_userAgent; }

    // The unit of RequestOptions::retryInterval: one second. Tests shorten it.
    void setRetryIntervalUnit(std::chrono::milliseconds unit) { m_retryUnit = unit; }
    std::chrono::milliseconds retryIntervalUnit() const { return m_retryUnit; }

    // The clock that requests started from now on wait on (time-outs, retries, late answers): the real one
    // unless a test moves one on by hand. Null puts the real one back; the clock must outlive the requests
    // that use it.
    void setClock(foundation::Clock *clock);
    foundation::Clock *clock() const { return m_clock; }

    void setDefaultTimeoutMs(int ms) { m_timeoutMs = ms; }
    int defaultTimeoutMs() const { return m_timeoutMs; }
    // How long a request waits for its first answer before it counts as late (RequestOptions::late).
    void setLateAnswerMs(int ms) { m_lateAnswerMs = ms; }
    int lateAnswerMs() const { return m_lateAnswerMs; }
    // Cap of bodies kept in memory (JSON, data, post answers) and of downloads.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    qint64 maxDownloadBytes() const { return m_maxDownloadBytes; }

    // GET, body decoded as JSON (an object or an array; anything else is a Decode failure).
    HttpHandle getJson(const QUrl &url, const RequestOptions &options, JsonSuccess success, Failure failure);
    // The same, with the document already turned into Qt values (QVariantMap / QVariantList) off the main
    // thread, for callers that work on those.
    HttpHandle getJsonValue(const QUrl &url, const RequestOptions &options, JsonValueSuccess success,
                            Failure failure);
    // GET, body as bytes.
    HttpHandle get(const QUrl &url, const RequestOptions &options, DataSuccess success, Failure failure);
    // The same, reporting the bytes received as they arrive.
    HttpHandle get(const QUrl &url, const RequestOptions &options, DataSuccess success, Failure failure,
                   Progress progress);
    HttpHandle head(const QUrl &url, const RequestOptions &options, HeadSuccess success, Failure failure);
    // POST of a form; the answer's body as bytes.
    HttpHandle post(const QUrl &url, const FormBody &body, const RequestOptions &options, DataSuccess success,
                    Failure failure);
    // GET into a file, written whole: the file appears (or is replaced) only when the download succeeded.
    HttpHandle downloadToFile(const QUrl &url, const QString &filePath, const RequestOptions &options,
                              Progress progress, HeadSuccess success, Failure failure);
    // GET streamed into an open device the caller owns and keeps open until a callback runs. A failed
    // attempt that already wrote to it is not retried (the bytes cannot be taken back).
    HttpHandle downloadToDevice(const QUrl &url, QIODevice *device, const RequestOptions &options,
                                Progress progress, HeadSuccess success, Failure failure);
    // The same, handing each piece of the body to `chunk` as it arrives (on the client's thread), for a
    // caller that writes it elsewhere (on a thread of its own) without copying it first.
    using Chunk = std::function<void(const QByteArray &)>;
    HttpHandle downloadChunks(const QUrl &url, const RequestOptions &options, Chunk chunk, Progress progress,
                              HeadSuccess success, Failure failure);

    // The transport requests go through: null until the network library is mapped, and for good when
    // it could not be (transportError() says why).
    transport::Transport *transport();
    QString transportError() const { return m_transportError; }
    // Runs `ready` once transport() is there or cannot be: at once when that is known, else from the
    // event loop once the library is mapped, unless `context` is gone by then. Never blocks.
    void whenTransportReady(QObject *context, std::function<void()> ready);

private:
    friend class Transfer;
    HttpHandle start(Transfer *transfer);
    HttpHandle startDownload(Transfer *transfer, Progress progress, HeadSuccess success, Failure failure);
    void adopt(const transport::Library &library);
    void startWaiting();

    std::unique_ptr<transport::Transport> m_transport;
    QString m_transportError;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiting;
    QByteArray m_userAgent;
    std::chrono::milliseconds m_retryUnit{1000};
    foundation::Clock *m_clock;
    int m_timeoutMs = 30000;
    int m_lateAnswerMs = 8000;
    qint64 m_maxBodyBytes = 64LL * 1024 * 1024;
    qint64 m_maxDownloadBytes = 1024LL * 1024 * 1024;
};

} // namespace net
