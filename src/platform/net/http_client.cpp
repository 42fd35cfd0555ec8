#include "http_client.h"

#include "transport_loader.h"

#include "platform/foundation/clock.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPromise>
#include <QSaveFile>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcHttp, "lumaret.net")

namespace net {

static const RawHeader *findHeader(const QList<RawHeader> &headers, const QByteArray &name)
{
    for (const RawHeader &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return &h;
    }
    return nullptr;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    const RawHeader *h = findHeader(headers, name);
    return h ? h->second : QByteArray();
}

bool HttpResponse::hasHeader(const QByteArray &name) const
{
    return findHeader(headers, name) != nullptr;
}

// One request with its retries. Lives on the client's thread and deletes itself when done or cancelled.
class Transfer : public QObject
{
public:
    enum class Kind { Json, JsonValue, Data, Head, Post, DownloadFile, DownloadDevice };

    Transfer(HttpClient *client, Kind kind, const QUrl &url, const RequestOptions &options)
        : QObject(client), m_client(client), m_kind(kind), m_url(url), m_options(options)
    {
        m_progressTimer.setSingleShot(true);
        connect(&m_progressTimer, &QTimer::timeout, this, [this] {
            if (m_running && m_reply)
                reportProgress();
        });
        foundation::Clock *clock = client->clock();
        m_timeout = clock->makeTimer([this] {
            m_timedOut = true;
            if (m_reply)
                m_reply->abort();
            else if (std::exchange(m_waitingForTransport, false))
                gaveUpWaitingForTransport();
        });
        // A coarse timer may fire up to 5 % early: a retry goes out no sooner than its interval says.
        m_retryTimer = clock->makeTimer([this] { attempt(); }, true);
        m_lateTimer = clock->makeTimer([this] {
            // Only said: the request goes on, and its outcome is told as usual.
            if (m_running && m_options.late && !std::exchange(m_toldLate, true))
                m_options.late();
        });
    }

    ~Transfer() override { dropReply(); }

    HttpClient::JsonSuccess jsonSuccess;
    HttpClient::JsonValueSuccess jsonValueSuccess;
    HttpClient::DataSuccess dataSuccess;
    HttpClient::HeadSuccess headSuccess;
    HttpClient::Failure failure;
    HttpClient::Progress progress;
    QByteArray postBody;
    QByteArray postContentType;
    QString filePath;
    QPointer<QIODevice> device;
    HttpClient::Chunk chunkSink;

    bool running() const { return m_running; }
    int attempts() const { return m_attempts; }

    void attempt()
    {
        // The wait for an answer that will be used runs from the first attempt, over the tries that got
        // none and the waits between; a try after one whose answer failed (a server fault, a body cut off)
        // is waited for afresh.
        if (m_options.late && !m_toldLate && !m_lateTimer->isActive())
            m_lateTimer->start(std::chrono::milliseconds(m_options.lateAfterMs >= 0 ? m_options.lateAfterMs
                                                                                    : m_client->lateAnswerMs()));
        // Until the network library is mapped the request waits for it, on the event loop.
        transport::Transport *transport = m_client->transport();
        if (!transport && m_client->transportError().isEmpty()) {
            // The wait counts against the request's time-out, as a connection that never answers would:
            // a warm-up that never ends (a proxy lookup or TLS set-up that hangs) fails it all the same.
            m_waitingForTransport = true;
            m_timedOut = false;
            m_timeout->start(inactivityTimeout());
            m_client->whenTransportReady(this, [this] {
                if (m_running && std::exchange(m_waitingForTransport, false)) {
                    m_timeout->stop();
                    attempt();
                }
            });
            return;
        }
        ++m_attempts;
        if (!transport) {
            fail(HttpError{HttpError::Kind::Network,
                           QStringLiteral("the network library could not be loaded: %1").arg(m_client->transportError()),
                           {}, {}},
                 false);
            return;
        }
        m_timedOut = m_tooLarge = m_cut = m_redirectRefused = m_wroteToDevice = m_sentBody = false;
        m_received = 0;
        m_progressReported = false;
        m_body.clear();
        m_chunks.clear();
        m_errorBody.clear();

        if (m_kind == Kind::DownloadFile) {
            m_file = std::make_unique<QSaveFile>(filePath);
            if (!m_file->open(QIODevice::WriteOnly)) {
                fail(HttpError{HttpError::Kind::Network,
                               QStringLiteral("cannot write %1: %2").arg(filePath, m_file->errorString()), {}, {}},
                     false);
                return;
            }
        }
        if (m_kind == Kind::DownloadDevice && !chunkSink && (!device || !device->isWritable())) {
            fail(HttpError{HttpError::Kind::Network, QStringLiteral("download target is not writable"), {}, {}}, false);
            return;
        }

        transport::Request request;
        request.url = m_url;
        request.userAgent = m_options.userAgent.isEmpty() ? m_client->userAgent() : m_options.userAgent;
        if (!m_options.ifModifiedSince.isEmpty())
            request.headers.append({QByteArrayLiteral("If-Modified-Since"), m_options.ifModifiedSince});
        request.headers += m_options.headers;
        request.redirects = transport::RedirectPolicy::Ask;
        request.maxRedirects = 10;
        request.maxBodyBytes = cap();
        request.method = m_kind == Kind::Head ? transport::Method::Head
            : m_kind == Kind::Post            ? transport::Method::Post
                                              : transport::Method::Get;
        if (m_kind == Kind::Post) {
            request.body = postBody;
            request.contentType = postContentType;
        }

        transport::Events events;
        events.readyRead = [this] { consume(); };
        events.metaData = [this] {
            answered();
            const qint64 announced = m_reply->contentLength();
            if (!isSuccessStatus(m_reply->statusCode()))
                return;
            if (announced > cap() && !keepsBodyUpToMax())
                tooLarge();
            // A body kept in memory takes its announced length at once: grown piece by piece it would be
            // copied, into fresh memory, several times over on this thread.
            else if (m_kind == Kind::Data && announced > 0 && m_body.isEmpty())
                m_body.reserve(qMin(announced, cap()));
        };
        events.redirect = [this](const QUrl &target) {
            const QString scheme = target.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                return true;
            qCWarning(lcHttp) << "refused redirect of" << m_url.toString() << "to" << target.toString();
            m_redirectRefused = true;
            m_reply->abort();
            return false;
        };
        events.downloadProgress = [this](qint64, qint64) { answered(); };
        events.uploadProgress = [this](qint64 sent, qint64) {
            if (sent > 0)
                m_sentBody = true;
            m_timeout->start(inactivityTimeout());
        };
        events.finished = [this] { finished(); };
        m_reply.reset(transport->start(request, std::move(events)));
        m_timeout->start(inactivityTimeout());
    }

    void cancel()
    {
        if (!m_running)
            return;
        m_running = false;
        m_waitingForTransport = false;
        m_timeout->stop();
        m_retryTimer->stop();
        m_lateTimer->stop();
        m_watcher.reset();
        dropReply();
        if (m_file)
            m_file->cancelWriting();
        deleteLater();
    }

private:
    static bool isSuccessStatus(int status) { return status >= 200 && status < 300; }
    // A passing fault of the server: the request is tried again (see finished()).
    bool isRetriedStatus(int status) const
    {
        return m_kind != Kind::Post && status >= 500 && status < 600 && m_attempts <= m_options.retries;
    }

    std::chrono::milliseconds inactivityTimeout() const
    {
        return std::chrono::milliseconds(m_options.timeoutMs >= 0 ? m_options.timeoutMs : m_client->defaultTimeoutMs());
    }

    // Something of the answer came: the transfer only has to keep moving. An answer that will be asked
    // again (a server fault) is no answer to the reader: the request may still be late.
    void answered()
    {
        if (!m_reply || !isRetriedStatus(m_reply->statusCode()))
            m_lateTimer->stop();
        m_timeout->start(inactivityTimeout());
    }

    // The network library was still not there when the time-out ran out: an attempt that timed out
    // before anything was sent, retried or reported as such.
    void gaveUpWaitingForTransport()
    {
        ++m_attempts;
        HttpError error{HttpError::Kind::Timeout, QStringLiteral("timed out"), {}, {}};
        error.networkNotReady = true;
        // A form post never went out: it is told apart from one that got no answer.
        fail(error, m_kind != Kind::Post);
    }
    bool reportsProgress() const
    {
        return progress && (m_kind == Kind::DownloadFile || m_kind == Kind::DownloadDevice || m_kind == Kind::Data);
    }

    qint64 cap() const
    {
        if (m_options.maxBodyBytes >= 0)
            return m_options.maxBodyBytes;
        return (m_kind == Kind::DownloadFile || m_kind == Kind::DownloadDevice) ? m_client->maxDownloadBytes()
                                                                                 : m_client->maxBodyBytes();
    }

    bool keepsBodyUpToMax() const
    {
        return m_options.keepBodyUpToMax && (m_kind == Kind::Data || m_kind == Kind::Post);
    }

    // The body kept has reached the cap: the rest is not read, and what came is the answer.
    void cutBody()
    {
        m_cut = true;
        m_reply->abort();
    }

    void tooLarge()
    {
        if (m_tooLarge)
            return;
        m_tooLarge = true;
        m_reply->abort();
    }

    void consume()
    {
        if (m_tooLarge || m_cut || !m_reply)
            return;
        const int status = m_reply->statusCode();
        if (status && !isSuccessStatus(status)) {
            // An error page: not the body asked for, except that a post's refusal may be explained there.
            // What is kept is its beginning, up to the cap.
            const QByteArray page = m_reply->readAvailable();
            if (m_kind == Kind::Post)
                m_errorBody += page.left(qMax<qint64>(0, cap() - m_errorBody.size()));
            if (m_kind == Kind::Post && keepsBodyUpToMax() && m_errorBody.size() >= cap())
                cutBody();
            return;
        }
        // The piece the transport received, as it stands: copying it into a new buffer first would be most
        // of a large download's main-thread work.
        const QByteArray chunk = m_reply->readAvailable();
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        if (m_received > cap() && keepsBodyUpToMax()) {
            m_body += chunk.left(chunk.size() - (m_received - cap()));
            cutBody();
            return;
        }
        if (m_received > cap()) {
            tooLarge();
            return;
        }
        switch (m_kind) {
        case Kind::DownloadFile:
            m_file->write(chunk);
            break;
        case Kind::DownloadDevice:
            if (chunkSink) {
                m_wroteToDevice = true;
                chunkSink(chunk);
            } else if (device) {
                m_wroteToDevice = true;
                device->write(chunk);
            }
            break;
        case Kind::Json:
        case Kind::JsonValue:
            // Joined where the answer is decoded, off the main thread: appending each piece to one buffer
            // copied the whole answer so far, in fresh memory, on this thread.
            m_chunks.append(chunk);
            break;
        default:
            m_body += chunk;
            break;
        }
        if (!m_reply)
            return;   // cancelled by the chunk's receiver
        // Progress is reported from the bytes themselves, not from QtNetwork's progress signal, which drops
        // the report of a piece that comes soon after the one before: a transfer that then stalled would
        // look as if that piece never came. The first piece is reported at once, later ones at most every
        // kProgressIntervalMs, and the last of a burst always follows.
        if (!reportsProgress())
            return;
        if (!m_progressReported || m_progressClock.elapsed() >= kProgressIntervalMs)
            reportProgress();
        else if (!m_progressTimer.isActive())
            m_progressTimer.start(int(kProgressIntervalMs - m_progressClock.elapsed()));
    }

    void reportProgress()
    {
        m_progressReported = true;
        m_progressClock.restart();
        m_progressTimer.stop();
        progress(m_received, m_reply->contentLength());
    }

    // Fewer body bytes than the declared length of an uncompressed answer: the transfer was cut off.
    bool endedShort(const transport::Reply *reply) const
    {
        const int status = reply->statusCode();
        if (m_kind == Kind::Head || m_tooLarge || !isSuccessStatus(status) || status == 204)
            return false;
        if (reply->hasHeader("Content-Encoding"))
            return false;
        const qint64 length = reply->contentLength();
        return length >= 0 && m_received < length;
    }

    // Whether the body had an end of its own rather than the connection's: a length that fully arrived
    // (an uncompressed answer; endedShort() fails one that did not). Chunked encoding has an end of its
    // own, but QtNetwork (6.4) does not always keep to it: when the answer is already waiting as the
    // request goes out (a server that answers and hangs up at once, or a network thread held back on a
    // busy machine), it reads the answer without marking the connection as reading, takes the hang-up
    // after a chunk cut off for a connection lost before the answer, and ends the reply as whole while it
    // sends the request again. So a chunked answer is not known to be whole; its bytes must tell.
    bool bodyDelimited(const HttpResponse &response) const
    {
        if (response.header("Transfer-Encoding").toLower().contains("chunked"))
            return false;
        bool announced = false;
        const qint64 length = response.header("Content-Length").trimmed().toLongLong(&announced);
        return announced && length >= 0 && !response.hasHeader("Content-Encoding") && m_received == length;
    }

    static HttpResponse responseOf(const transport::Reply *reply)
    {
        HttpResponse response;
        response.statusCode = reply->statusCode();
        response.url = reply->url();
        response.headers = reply->headers();
        return response;
    }

    void finished()
    {
        m_timeout->stop();
        if (!m_timedOut && !m_tooLarge && !m_cut && !m_redirectRefused)
            consume();
        // A report held back by the progress interval still goes out before the end is reported.
        if (m_reply && m_progressTimer.isActive())
            reportProgress();
        // The caller may have cancelled from one of its callbacks: the reply is gone with the request.
        if (!m_reply)
            return;
        const transport::Reply *reply = m_reply.get();
        HttpResponse response = responseOf(reply);
        transport::Error error = reply->error();
        QString errorText = reply->errorString();
        if (m_cut) {
            // Stopped reading on purpose: what came is the answer.
            error = transport::Error::None;
            errorText.clear();
        } else if (error == transport::Error::None && endedShort(reply)) {
            // QtNetwork can end a reply whose connection closed early without an error.
            error = transport::Error::Other;
            errorText = QStringLiteral("the answer ended after %1 of %2 bytes")
                            .arg(m_received)
                            .arg(reply->contentLength());
        }
        dropReply();

        HttpError failureInfo{HttpError::Kind::Network, errorText, response, m_errorBody};
        // QtNetwork does not follow a redirect to another scheme at all and hands the 3xx over instead.
        if (response.statusCode >= 300 && response.statusCode < 400 && response.hasHeader("Location")) {
            const QString scheme = response.url.resolved(QUrl(response.headerText("Location"))).scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                m_redirectRefused = true;
        }
        if (m_redirectRefused) {
            failureInfo.kind = HttpError::Kind::RedirectRefused;
            failureInfo.message = QStringLiteral("redirect to a non-http address refused");
        } else if (m_tooLarge) {
            failureInfo.kind = HttpError::Kind::TooLarge;
            failureInfo.message = QStringLiteral("answer larger than %1 bytes").arg(cap());
        } else if (m_timedOut) {
            failureInfo.kind = HttpError::Kind::Timeout;
            failureInfo.message = QStringLiteral("timed out");
        } else if (response.statusCode && !isSuccessStatus(response.statusCode)) {
            failureInfo.kind = HttpError::Kind::HttpStatus;
            failureInfo.message = QStringLiteral("HTTP status %1").arg(response.statusCode);
        } else if (error == transport::Error::None && isSuccessStatus(response.statusCode)) {
            response.bodyComplete = !m_cut && bodyDelimited(response);
            succeed(response);
            return;
        } else if (error == transport::Error::Tls) {
            failureInfo.kind = HttpError::Kind::Tls;
        } else if (error == transport::Error::Unreadable) {
            // The server's answer as it came (a broken compression, a malformed reply): the same again.
            failureInfo.kind = HttpError::Kind::Decode;
        }
        if (m_kind == Kind::Post) {
            // A post is never sent again by this layer: it may have gone in. One whose body was never
            // handed to the connection never left, whatever stopped it (a refused connection, a secure
            // channel cut or refused, a time-out before sending): the transport writes a body only once
            // the connection, and its secure channel, stand, and reports it as soon as it has written any.
            const bool neverLeft = !m_sentBody;
            if (!response.statusCode && !neverLeft && failureInfo.kind != HttpError::Kind::TooLarge
                && failureInfo.kind != HttpError::Kind::RedirectRefused) {
                failureInfo.kind = HttpError::Kind::NoAnswer;
                failureInfo.message = QStringLiteral("no answer came (%1)").arg(failureInfo.message);
            }
            fail(failureInfo, false);
            return;
        }
        // Asked again only when another attempt may fare better: the connection failed or the server had a
        // passing fault (5xx). Any other answer (304, 404, a refusal, a body that is not JSON) is the
        // server's word and comes back the same.
        const bool serverFault = failureInfo.kind == HttpError::Kind::HttpStatus && response.statusCode >= 500
            && response.statusCode < 600;
        const bool connectionFailed = failureInfo.kind == HttpError::Kind::Network
            || failureInfo.kind == HttpError::Kind::Timeout;
        const bool retryable = (serverFault || connectionFailed) && !(m_kind == Kind::DownloadDevice && m_wroteToDevice);
        fail(failureInfo, retryable);
    }

    void succeed(const HttpResponse &response)
    {
        switch (m_kind) {
        case Kind::Json:
        case Kind::JsonValue:
            decodeJson(response);
            return;
        case Kind::Data:
        case Kind::Post:
            done([&] { if (dataSuccess) dataSuccess(response, m_body); });
            return;
        case Kind::Head:
        case Kind::DownloadDevice:
            done([&] { if (headSuccess) headSuccess(response); });
            return;
        case Kind::DownloadFile:
            if (!m_file->commit()) {
                fail(HttpError{HttpError::Kind::Network,
                               QStringLiteral("cannot write %1: %2").arg(filePath, m_file->errorString()), response, {}},
                     false);
                return;
            }
            done([&] { if (headSuccess) headSuccess(response); });
            return;
        }
    }

    struct Decoded {
        bool ok = false;
        QJsonDocument document;
        QVariant value;
    };

    // Large thread answers take milliseconds to parse and convert: keep that off the main thread.
    void decodeJson(const HttpResponse &response)
    {
        auto promise = std::make_shared<QPromise<Decoded>>();
        m_watcher = std::make_unique<QFutureWatcher<Decoded>>();
        connect(m_watcher.get(), &QFutureWatcherBase::finished, this, [this, response] {
            const Decoded decoded = m_watcher->future().resultCount() ? m_watcher->result() : Decoded();
            if (!decoded.ok) {
                // The server's answer, not a passing fault: asking again brings the same.
                fail(HttpError{HttpError::Kind::Decode, QStringLiteral("the answer is not JSON"), response, {}}, false);
                return;
            }
            done([&] {
                if (m_kind == Kind::JsonValue) {
                    if (jsonValueSuccess)
                        jsonValueSuccess(response, decoded.value);
                } else if (jsonSuccess) {
                    jsonSuccess(response, decoded.document);
                }
            });
        });
        m_watcher->setFuture(promise->future());
        const bool asValue = m_kind == Kind::JsonValue;
        QThreadPool::globalInstance()->start([promise, chunks = std::exchange(m_chunks, {}), asValue] {
            promise->start();
            QJsonParseError error{};
            Decoded decoded;
            decoded.document = QJsonDocument::fromJson(chunks.size() == 1 ? chunks.front() : chunks.join(), &error);
            decoded.ok = error.error == QJsonParseError::NoError && !decoded.document.isNull();
            if (decoded.ok && asValue) {
                decoded.value = decoded.document.isArray() ? QVariant(decoded.document.array().toVariantList())
                                                           : QVariant(decoded.document.object().toVariantMap());
                decoded.document = QJsonDocument();
            }
            promise->addResult(decoded);
            promise->finish();
        });
    }

    void fail(const HttpError &error, bool retryable)
    {
        if (m_file)
            m_file->cancelWriting();
        if (retryable && m_attempts <= m_options.retries) {
            if (m_options.retryInterval < 1) {
                attempt();
            } else {
                m_retryTimer->start(std::chrono::milliseconds(m_client->retryIntervalUnit() * m_options.retryInterval));
            }
            return;
        }
        done([&] { if (failure) failure(error); });
    }

    template <typename F>
    void done(F &&report)
    {
        m_running = false;
        m_lateTimer->stop();
        deleteLater();
        report();
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        m_progressTimer.stop();
        // Deleting a reply ends its transfer and its calls.
        m_reply.reset();
    }

    HttpClient *m_client;
    Kind m_kind;
    QUrl m_url;
    RequestOptions m_options;
    std::unique_ptr<transport::Reply> m_reply;
    std::unique_ptr<foundation::Clock::Timer> m_timeout;
    std::unique_ptr<foundation::Clock::Timer> m_retryTimer;
    std::unique_ptr<foundation::Clock::Timer> m_lateTimer;
    static constexpr qint64 kProgressIntervalMs = 50;
    QTimer m_progressTimer;
    QElapsedTimer m_progressClock;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QFutureWatcher<Decoded>> m_watcher;
    QByteArray m_body;
    QByteArrayList m_chunks; // a JSON answer's pieces as they came
    QByteArray m_errorBody;
    qint64 m_received = 0;
    int m_attempts = 0;
    bool m_running = true;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    bool m_cut = false;   // the body reached the cap of a request that keeps what fits
    bool m_redirectRefused = false;
    bool m_wroteToDevice = false;
    bool m_progressReported = false;
    bool m_sentBody = false;
    bool m_toldLate = false;
    bool m_waitingForTransport = false;
};

HttpHandle::HttpHandle(Transfer *transfer)
    : m_transfer(transfer)
{
}

void HttpHandle::cancel()
{
    if (m_transfer)
        m_transfer->cancel();
}

bool HttpHandle::isRunning() const
{
    return m_transfer && m_transfer->running();
}

int HttpHandle::attempts() const
{
    return m_transfer ? m_transfer->attempts() : 0;
}

namespace {

QList<QPointer<HttpClient>> &applicationClients()
{
    static QList<QPointer<HttpClient>> clients;
    return clients;
}

// A client the application object owns would go with the application object's children, after the
// application has torn down what the manager's network thread still uses while it winds down its
// replies. Post routines run first, while the application is whole.
void deleteApplicationClients()
{
    const QList<QPointer<HttpClient>> clients = std::exchange(applicationClients(), {});
    for (const QPointer<HttpClient> &client : clients)
        delete client.data();
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_userAgent(defaultUserAgent())
    , m_clock(foundation::Clock::system())
{
    if (parent && parent == QCoreApplication::instance()) {
        if (applicationClients().isEmpty())
            qAddPostRoutine(deleteApplicationClients);
        applicationClients().append(this);
    }
}

void HttpClient::setClock(foundation::Clock *clock)
{
    m_clock = clock ? clock : foundation::Clock::system();
}

HttpClient::~HttpClient()
{
    transport::forget(this);
    // Requests first: their replies belong to the transport.
    for (QObject *child : children()) {
        if (auto *transfer = dynamic_cast<Transfer *>(child))
            delete transfer;
    }
    m_transport.reset();
}

HttpClient *HttpClient::shared()
{
    static QPointer<HttpClient> instance;
    if (!instance) {
        instance = new HttpClient(QCoreApplication::instance());
    }
    return instance;
}

void HttpClient::prepareInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] { transport::loadNow(); });
    });
}

transport::Transport *HttpClient::transport()
{
    if (!m_transport && m_transportError.isEmpty()) {
        if (const transport::Library *library = transport::loaded())
            adopt(*library);
    }
    return m_transport.get();
}

void HttpClient::adopt(const transport::Library &library)
{
    if (m_transport || !m_transportError.isEmpty())
        return;
    if (library.create)
        m_transport.reset(library.create());
    else
        m_transportError = library.error;
}

void HttpClient::whenTransportReady(QObject *context, std::function<void()> ready)
{
    // Behind those still waiting from before the library was there, if any.
    if (m_waiting.isEmpty() && (transport() || !m_transportError.isEmpty())) {
        ready();
        return;
    }
    m_waiting.append({QPointer<QObject>(context), std::move(ready)});
    if (m_waiting.size() > 1)
        return;
    transport::whenLoaded(this, [this] {
        adopt(*transport::loaded());
        startWaiting();
    });
}

void HttpClient::startWaiting()
{
    // A few milliseconds' worth a turn: a screen that asked for dozens of pictures before the library was
    // there would otherwise hold the main thread up for a frame or more as they all go out at once.
    constexpr qint64 turnBudgetNs = 4'000'000;
    QElapsedTimer turn;
    turn.start();
    while (!m_waiting.isEmpty()) {
        const auto w = m_waiting.takeFirst();
        if (w.first)
            w.second();
        if (!m_waiting.isEmpty() && turn.nsecsElapsed() >= turnBudgetNs) {
            QMetaObject::invokeMethod(this, [this] { startWaiting(); }, Qt::QueuedConnection);
            return;
        }
    }
}

QByteArray HttpClient::defaultUserAgent()
{
#ifdef LUMARET_VERSION
    return QByteArrayLiteral("Lumaret/" LUMARET_VERSION " (X11; Linux)");
#else
    return QByteArrayLiteral("Lumaret (X11; Linux)");
#endif
}

HttpHandle HttpClient::start(Transfer *transfer)
{
    // The first attempt starts from the event loop, so no callback ever runs inside the call that made
    // the request, and a request cancelled at once never goes out.
    QMetaObject::invokeMethod(transfer, [transfer] { transfer->attempt(); }, Qt::QueuedConnection);
    return HttpHandle(transfer);
}

HttpHandle HttpClient::getJson(const QUrl &url, const RequestOptions &options, JsonSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::Json, url, options);
    t->jsonSuccess = std::move(success);
    t->failure = std::move(failure);
    return start(t);
}

HttpHandle HttpClient::getJsonValue(const QUrl &url, const RequestOptions &options, JsonValueSuccess success,
                                    Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::JsonValue, url, options);
    t->jsonValueSuccess = std::move(success);
    t->failure = std::move(failure);
    return start(t);
}

HttpHandle HttpClient::get(const QUrl &url, const RequestOptions &options, DataSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::Data, url, options);
    t->dataSuccess = std::move(success);
    t->failure = std::move(failure);
    return start(t);
}

HttpHandle HttpClient::get(const QUrl &url, const RequestOptions &options, DataSuccess success, Failure failure,
                           Progress progress)
{
    auto *t = new Transfer(this, Transfer::Kind::Data, url, options);
    t->dataSuccess = std::move(success);
    t->failure = std::move(failure);
    t->progress = std::move(progress);
    return start(t);
}

HttpHandle HttpClient::head(const QUrl &url, const RequestOptions &options, HeadSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::Head, url, options);
    t->headSuccess = std::move(success);
    t->failure = std::move(failure);
    return start(t);
}

HttpHandle HttpClient::post(const QUrl &url, const FormBody &body, const RequestOptions &options, DataSuccess success,
                            Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::Post, url, options);
    t->postBody = body.encode();
    t->postContentType = body.contentType();
    t->dataSuccess = std::move(success);
    t->failure = std::move(failure);
    return start(t);
}

HttpHandle HttpClient::downloadToFile(const QUrl &url, const QString &filePath, const RequestOptions &options,
                                      Progress progress, HeadSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::DownloadFile, url, options);
    t->filePath = filePath;
    return startDownload(t, std::move(progress), std::move(success), std::move(failure));
}

HttpHandle HttpClient::downloadToDevice(const QUrl &url, QIODevice *device, const RequestOptions &options,
                                        Progress progress, HeadSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::DownloadDevice, url, options);
    t->device = device;
    return startDownload(t, std::move(progress), std::move(success), std::move(failure));
}

HttpHandle HttpClient::downloadChunks(const QUrl &url, const RequestOptions &options, Chunk chunk, Progress progress,
                                      HeadSuccess success, Failure failure)
{
    auto *t = new Transfer(this, Transfer::Kind::DownloadDevice, url, options);
    t->chunkSink = std::move(chunk);
    return startDownload(t, std::move(progress), std::move(success), std::move(failure));
}

HttpHandle HttpClient::startDownload(Transfer *transfer, Progress progress, HeadSuccess success, Failure failure)
{
    transfer->progress = std::move(progress);
    transfer->headSuccess = std::move(success);
    transfer->failure = std::move(failure);
    return start(transfer);
}

} // namespace net
