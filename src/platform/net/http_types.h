#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

namespace net {

using RawHeader = QPair<QByteArray, QByteArray>;

// What the server answered: status, final address (after redirects) and headers as they came.
struct HttpResponse {
    int statusCode = 0;   // 0 when no answer arrived (connection refused, closed, timed out)
    QUrl url;
    QList<RawHeader> headers;
    // The answer's own framing showed that its whole body arrived: the length it announced (sent as it
    // stands, not compressed) came in full. False when the closing of the connection may have ended the
    // body, where a cut looks like the end of a whole one: no length, or chunked encoding (QtNetwork does
    // not always tell its last chunk from a hang-up, see HttpClient). Set on successful answers only.
    bool bodyComplete = false;

    // First header of that name, compared case-insensitively; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The header as text, kept verbatim (no trimming beyond what HTTP itself strips).
    QString headerText(const QByteArray &name) const { return QString::fromLatin1(header(name)); }
};

struct HttpError {
    enum class Kind {
        Network,           // refused, reset, closed early, DNS …
        HttpStatus,        // the server answered with a status outside 2xx
        Timeout,           // nothing moved for longer than the request's time-out
        TooLarge,          // the body is larger than the request accepts
        RedirectRefused,   // a redirect to something other than http or https
        Decode,            // the body is not the JSON it should be
        Tls,               // the secure connection could not be made
        NoAnswer,          // a form post went out and no answer came: it may or may not have arrived
    };
    Kind kind = Kind::Network;
    QString message;
    HttpResponse response;   // what arrived of the answer; statusCode 0 when nothing did
    // The body of an answer outside 2xx, kept for form posts only (a service may say why it refused a
    // post in that page); empty for every other kind of request.
    QByteArray body;
    // The network library was still not there when the time-out ran out: the request never left.
    bool networkNotReady = false;

    int statusCode() const { return response.statusCode; }
    // For a form post: it failed before anything of it went out (no connection, no secure channel, a
    // time-out before sending), so nothing can have arrived.
    bool neverSent() const { return kind != Kind::NoAnswer && response.statusCode == 0; }
    // The request went out and nothing of an answer came before the time-out.
    bool unanswered() const { return kind == Kind::Timeout && response.statusCode == 0 && !networkNotReady; }
};

// Per-request settings. Retry: a request with `retries` N is tried at most N + 1 times and only the last
// failure is reported. `retryInterval` counts whole units of the client's retry unit (a second unless a
// test shortens it); under one unit the next attempt starts at once.
struct RequestOptions {
    int retries = 0;
    int retryInterval = 0;
    QByteArray ifModifiedSince;        // sent as "If-Modified-Since" when not empty
    QList<RawHeader> headers;          // extra headers, e.g. Referer, Origin, Host
    QByteArray userAgent;              // empty: the client's own
    int timeoutMs = -1;                // inactivity time-out; -1: the client's default
    qint64 maxBodyBytes = -1;          // -1: the client's default for this kind of request
    // A body kept in memory (data, a post's answer or refusal page) that is longer than the cap is cut at
    // the cap and reported as it would have been, the rest not read, instead of failing as too large.
    bool keepBodyUpToMax = false;
    // A request that has no answer it will use this long after it started (its retries included; a server
    // fault it asks again after is none), or after a try that followed a failed answer, is late: `late` is
    // called once (on the client's thread) while the request goes on; its outcome follows as usual.
    // -1: the client's lateAnswerMs().
    int lateAfterMs = -1;
    std::function<void()> late;
};

} // namespace net
