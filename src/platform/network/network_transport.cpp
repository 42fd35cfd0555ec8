// The HTTP transport on QtNetwork, built as the shared library "lumaret_network" (see
// platform/net/transport.h). It only carries bytes: retries, time-outs, caps and the redirect policy
// stay with the client.

#include "platform/net/transport.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace {

using namespace net::transport;

// The body of a form post, readable once. QtNetwork sends a request again by itself when a connection
// closes before the answer; it can do so only by rewinding the body, which this device refuses, so a post
// goes on the wire at most once and the reply ends with ContentReSendError instead.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray body)
        : m_body(std::move(body))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos >= m_body.size() && QIODevice::bytesAvailable() == 0; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 size() const override { return m_body.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_body.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_body.size() ? -1 : 0;
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

Error errorOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return Error::None;
    case QNetworkReply::SslHandshakeFailedError:
        return Error::Tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
        return Error::Connect;
    // A malformed answer, or one whose compression could not be undone or went past the bound on its
    // decompressed size (QtNetwork says "Decompression failed" with either code).
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError:
        return Error::Unreadable;
    default:
        return Error::Other;
    }
}

class NetworkReply final : public Reply
{
public:
    NetworkReply(QNetworkReply *reply, Events events)
        : m_reply(reply), m_events(std::make_shared<Events>(std::move(events)))
    {
        // Each call holds the events itself: the client may delete this reply from inside one.
        QObject::connect(reply, &QNetworkReply::readyRead, &m_context, [e = m_events] {
            if (e->readyRead)
                e->readyRead();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_context, [e = m_events] {
            if (e->metaData)
                e->metaData();
        });
        QObject::connect(reply, &QNetworkReply::redirected, &m_context, [this, e = m_events](const QUrl &target) {
            QPointer<QNetworkReply> r = m_reply;
            if (e->redirect && e->redirect(target) && r)
                Q_EMIT r->redirectAllowed();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_context, [e = m_events](qint64 received, qint64 total) {
            if (e->downloadProgress)
                e->downloadProgress(received, total);
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &m_context, [e = m_events](qint64 sent, qint64 total) {
            if (e->uploadProgress)
                e->uploadProgress(sent, total);
        });
        // Queued, so that a reply aborted from inside one of its own signals is finished from a clean stack.
        QObject::connect(reply, &QNetworkReply::finished, &m_context, [e = m_events] {
            if (e->finished)
                e->finished();
        }, Qt::QueuedConnection);
    }

    ~NetworkReply() override
    {
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            reply->disconnect(&m_context);
            // Deleting a reply ends its transfer; an explicit abort() here races with Qt's own queued
            // error report of an answer that has already arrived.
            reply->deleteLater();
        }
    }

    int statusCode() const override
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    QUrl url() const override { return m_reply ? m_reply->url() : QUrl(); }
    QList<Header> headers() const override { return m_reply ? m_reply->rawHeaderPairs() : QList<Header>(); }
    QByteArray header(const QByteArray &name) const override { return m_reply ? m_reply->rawHeader(name) : QByteArray(); }
    bool hasHeader(const QByteArray &name) const override { return m_reply && m_reply->hasRawHeader(name); }
    qint64 contentLength() const override
    {
        if (!m_reply)
            return -1;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray readAvailable() override
    {
        // Asking for exactly what is there hands over the piece QtNetwork received as it stands, where
        // readAll() would copy it into a new buffer first.
        return m_reply ? m_reply->read(m_reply->bytesAvailable()) : QByteArray();
    }
    Error error() const override { return m_reply ? errorOf(m_reply->error()) : Error::Other; }
    QString errorString() const override { return m_reply ? m_reply->errorString() : QString(); }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }

private:
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<Events> m_events;
    QObject m_context;   // every connection to the reply goes through it, and ends with it
};

class NetworkTransport final : public Transport
{
public:
    NetworkTransport()
    {
        // Answers must come from the server, never from a cache layer that could hide a change.
        m_manager.setCache(nullptr);
    }

    Reply *start(const Request &r, Events events) override
    {
        QNetworkRequest request(r.url);
        request.setHeader(QNetworkRequest::UserAgentHeader, r.userAgent);
        for (const Header &h : r.headers)
            request.setRawHeader(h.first, h.second);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             r.redirects == RedirectPolicy::Ask ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                : QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(r.maxRedirects);
        // QtNetwork's own guard refuses an answer past 10 MB that compressed more than about 40 times, which
        // a board's JSON of long repetitive comments does: the caller's bound on the body takes its place.
        if (r.maxBodyBytes > 0)
            request.setDecompressedSafetyCheckThreshold(r.maxBodyBytes);
        QNetworkReply *reply = nullptr;
        switch (r.method) {
        case Method::Head:
            reply = m_manager.head(request);
            break;
        case Method::Post: {
            request.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
            request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(r.body.size()));
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            // HTTP/2 would take the body through its own buffer, which can be sent again.
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            auto *body = new OneShotBody(r.body);
            reply = m_manager.post(request, body);
            body->setParent(reply);
            break;
        }
        case Method::Get:
            reply = m_manager.get(request);
            break;
        }
        return new NetworkReply(reply, std::move(events));
    }

private:
    QNetworkAccessManager m_manager;
};

} // namespace

extern "C" Q_DECL_EXPORT net::transport::Transport *lumaret_create_network_transport_v2()
{
    return new NetworkTransport;
}

extern "C" Q_DECL_EXPORT void lumaret_warm_network_v2()
{
    // The TLS library with its default configuration (making it, the library's cipher and curve lists,
    // costs more than loading the library) on a thread of its own, while this one asks the system's proxy
    // settings (the first asking loads and sets up the proxy library). Nothing is sent: an address in the
    // reserved .invalid domain is looked up. Both hold process-wide locks while they run, which a request
    // started meanwhile would wait on: this returns once both are over. Not on a pool thread: this one
    // often is one, and with every other pool thread waiting for the library, the task would never start.
    std::thread tls([] {
        if (QSslSocket::supportsSsl())
            QSslConfiguration::defaultConfiguration();
    });
    if (QNetworkProxyFactory::usesSystemConfiguration())
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("https://lumaret.invalid/"))));
    tls.join();
}
