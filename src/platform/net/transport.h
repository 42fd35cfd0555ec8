#pragma once

// The seam between the HTTP client and QtNetwork. The transport lives in a shared library of its own
// ("lumaret_network") that a worker thread maps at start, so the program's own start-up neither maps
// QtNetwork nor the libraries it pulls in (Kerberos, the proxy library …) before its first window. Both
// sides are built from this tree with the same compiler and Qt, so the interface is plain C++; the
// library needs no symbol of the program and links none of its code.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

namespace net::transport {

using Header = QPair<QByteArray, QByteArray>;

enum class Method { Get, Head, Post };

enum class RedirectPolicy {
    Ask,          // each redirect is put to Events::redirect
    NoLessSafe,   // followed unless it goes from https to http
};

struct Request {
    Method method = Method::Get;
    QUrl url;
    QByteArray userAgent;
    QList<Header> headers;
    RedirectPolicy redirects = RedirectPolicy::Ask;
    int maxRedirects = 10;
    // For a post: sent once, never rewound (a connection that closes before the answer ends the reply
    // with an error instead of sending the body again), over HTTP/1.
    QByteArray body;
    QByteArray contentType;
    // The most the answer's body may come to once decompressed; -1: the network library's own guard.
    // An answer compressed far better than text ever is (a "decompression bomb") is refused only past it.
    qint64 maxBodyBytes = -1;
};

// How a reply ended, as far as the client tells failures apart.
enum class Error {
    None,
    Connect,       // the connection was never made (refused, host or proxy not found): nothing was sent
    Tls,           // the secure channel could not be made
    Unreadable,    // the answer broke the protocol, or its compression could not be undone
    Other,
};

// Calls come on the thread the transport was made in; none comes once the reply is deleted.
struct Events {
    std::function<void()> metaData;                          // status and headers (re)arrived
    std::function<void()> readyRead;                         // body bytes wait in read()
    std::function<bool(const QUrl &target)> redirect;        // RedirectPolicy::Ask: true follows it
    std::function<void(qint64 received, qint64 total)> downloadProgress;
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    std::function<void()> finished;                          // from the event loop, never inside another call
};

class Reply {
public:
    // Deleting a reply ends its transfer.
    virtual ~Reply() = default;
    virtual int statusCode() const = 0;          // 0 until an answer's status arrived
    virtual QUrl url() const = 0;                // after redirects
    virtual QList<Header> headers() const = 0;   // as they came
    virtual QByteArray header(const QByteArray &name) const = 0;
    virtual bool hasHeader(const QByteArray &name) const = 0;
    virtual qint64 contentLength() const = 0;    // -1 when not given
    virtual qint64 bytesAvailable() const = 0;
    // All bytes waiting, handed over as they stand (no copy into a new buffer).
    virtual QByteArray readAvailable() = 0;
    virtual Error error() const = 0;
    virtual QString errorString() const = 0;
    // Ends the transfer; `finished` follows.
    virtual void abort() = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual Reply *start(const Request &request, Events events) = 0;
};

// Makes a transport in the calling thread; it answers nothing from a cache.
using CreateTransportFunction = Transport *(*)();
// Loads the TLS library with its default configuration and asks the system's proxy settings once, and
// returns when both are done (milliseconds: never on the main thread). The library counts as loaded only
// after it: a request started on the main thread meanwhile would wait on the locks both hold.
using WarmUpFunction = void (*)();
inline constexpr const char *CreateTransportSymbol = "lumaret_create_network_transport_v2";
inline constexpr const char *WarmUpSymbol = "lumaret_warm_network_v2";

// The library, mapped and warmed up once per process. Loading runs on a worker; `whenLoaded` calls back
// on the context's thread (from its event loop) once the library is ready or could not be loaded.
struct Library {
    CreateTransportFunction create = nullptr;
    WarmUpFunction warm = nullptr;
    QString error;   // why it could not be loaded; empty when it was
};

} // namespace net::transport
