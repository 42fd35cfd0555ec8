#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace lumaret::test {

using Header = QPair<QByteArray, QByteArray>;

// One field of a posted form: a plain field, or a file part with its file name and type.
struct FormPart {
    QString name;
    QByteArray value;
    bool isFile = false;
    QString fileName;
    QByteArray contentType;
};

// One request as the fake board received it.
struct RecordedRequest {
    QByteArray method;
    QString path;      // percent-decoded, without the query
    QString query;
    QList<Header> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;   // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;

    // The posted form's fields in the order they were sent (multipart or url-encoded body); empty for
    // anything else or a malformed body.
    QList<FormPart> formParts() const;
    // The first field of that name as text; a null QString when the form has none.
    QString formValue(const QString &name) const;
    std::optional<FormPart> formPart(const QString &name) const;
};

// A scripted misbehaviour for one path.
struct Fault {
    int status = 0;                  // answer this status instead of the content (0: serve as usual)
    int delayMs = 0;                 // wait this long before answering
    bool truncateBody = false;       // announce the whole length, send half of it, then hang up
    bool omitLength = false;         // send no Content-Length: the answer ends where the board hangs up
    bool chunked = false;            // send the body in chunks (Transfer-Encoding: chunked), no length;
                                     // with truncateBody the board hangs up before the last chunk
    bool closeConnection = false;    // hang up without answering
    std::optional<QByteArray> body;  // send this body instead (e.g. JSON of the wrong shape)
    QList<Header> headers;           // extra answer headers (e.g. Location for a redirect)
    QByteArray method;               // only for this method ("HEAD", "GET", "POST"); empty: every method
    int times = -1;                  // how many matching requests it applies to; -1: all of them

    static Fault answering(int status) { Fault f; f.status = status; return f; }
    static Fault delayedBy(int ms) { Fault f; f.delayMs = ms; return f; }
    static Fault truncated() { Fault f; f.truncateBody = true; return f; }
    // Half the body with no length announced, then the hang-up: to the client it ends like a whole answer.
    static Fault truncatedWithoutLength() { Fault f; f.truncateBody = true; f.omitLength = true; return f; }
    static Fault inChunks() { Fault f; f.chunked = true; return f; }
    static Fault hangingUp() { Fault f; f.closeConnection = true; return f; }
    static Fault withBody(const QByteArray &body) { Fault f; f.body = body; return f; }
    Fault &header(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); return *this; }
    Fault &onlyFor(const QByteArray &m) { method = m; return *this; }
    Fault &limitedTo(int count) { times = count; return *this; }
};

// A real HTTP/1.1 server on loopback that looks like the imageboard: it serves a folder laid out like the
// service (boards.json, <board>/catalog.json, <board>/<page>.json, <board>/thread/<no>.json, media under
// <board>/) and in-memory content, answers HEAD and If-Modified-Since like the real service, accepts form
// posts, records every request and misbehaves on demand. It runs on the thread that created it.
class FakeBoard : public QObject
{
    Q_OBJECT
public:
    explicit FakeBoard(const QString &root = QString(), QObject *parent = nullptr);
    ~FakeBoard() override;

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    QString hostAndPort() const;      // "127.0.0.1:PORT"
    QUrl url(const QString &path) const;   // http://127.0.0.1:PORT + path

    void setRoot(const QString &root) { m_root = root; }
    QString root() const { return m_root; }

    // In-memory content replaces the folder's file of the same path; Last-Modified is the time of the call.
    void setContent(const QString &path, const QByteArray &body, const QByteArray &contentType = QByteArray());
    // The path answers 404 from now on, even when the folder has it.
    void removeContent(const QString &path);
    // Fix the Last-Modified text of a path; an empty text sends no Last-Modified at all.
    void setLastModified(const QString &path, const QByteArray &text);
    void clearLastModified(const QString &path);
    // The Last-Modified text the board sends for a path now (empty when it sends none or has no such path).
    QByteArray lastModified(const QString &path) const;
    static QByteArray httpDate(const QDateTime &time);
    // Like some servers and caches, answer If-Modified-Since with the full content (default: honour it).
    void setHonoursIfModifiedSince(bool honours) { m_honoursIfModifiedSince = honours; }

    void setFault(const QString &path, const Fault &fault);
    // Queued behind the path's faults: it applies once those before it are used up (their `times`).
    void addFault(const QString &path, const Fault &fault);
    // Hang up every new connection at once, before reading anything: to a client that asked for a secure
    // channel, its handshake is cut ("Connection closed").
    void setHangsUpAtOnce(bool hangsUp) { m_hangsUpAtOnce = hangsUp; }
    // The scheme the templates give the posting and deletion addresses, which carry their own (default
    // "http://"); "https://" makes the app ask this board for a secure channel there.
    void setFormScheme(const QString &scheme) { m_formScheme = scheme; }
    void clearFault(const QString &path);
    void clearFaults();

    // What a POST to the path is answered with (default: 200 and a short HTML page; for a board's
    // posting address "/<board>/post" the service's own checks, see below).
    void setPostAnswer(const QString &path, const QByteArray &page, int status = 200,
                       const QByteArray &contentType = "text/html; charset=utf-8");
    void clearPostAnswer(const QString &path) { m_postAnswers.remove(path); }

    // The posting address "/<board>/post" answers like the service, with HTML pages: a missing captcha
    // token, a token other than the required one (when one is required), a reply to a thread the board
    // does not have, a file larger than the file limit, a new thread without a file and a post with
    // neither comment nor file are refused with the service's sentences; anything else is accepted
    // with the next post number, and the post is added to the thread's JSON (a new thread gets one).
    void requireCaptchaToken(const QByteArray &token) { m_requiredCaptchaToken = token; }
    void setPostFileLimit(qint64 bytes) { m_postFileLimit = bytes; }
    void setNextPostNumber(qint64 number) { m_nextPostNumber = number; }
    qint64 nextPostNumber() const { return m_nextPostNumber; }
    // The service's pages: an accepted post (`thread` 0 for a new thread) and a refusal.
    QByteArray postSuccessPage(const QString &board, qint64 thread, qint64 number) const;
    static QByteArray postErrorPage(const QString &message);

    // The stand-in for the captcha provider's widget script, served at "/recaptcha/api.js": it draws
    // one check box into each ".g-recaptcha" element; ticking it makes `captchaToken()` the answer of
    // grecaptcha.getResponse() and calls the element's data-callback function with it.
    static QByteArray captchaToken() { return "03AGdBq-stub-captcha-token"; }
    static QByteArray captchaStubScript();
    // The base address the captcha page is loaded with when the app is pointed at this board.
    QString captchaBaseURL() const;

    // Like most web servers, send GET answers gzip-compressed to requests that accept it (default: off).
    void setCompressesAnswers(bool compresses) { m_compresses = compresses; }
    // The bodies as they went out, compressed or not, by path (the last answer of each).
    QByteArray sentBody(const QString &path) const { return m_sentBodies.value(path); }

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const { return requests(method, path).size(); }
    void clearRequests() { m_requests.clear(); }

    // URL templates of the service's keys, pointing at this board (scheme first, as the app fills them).
    QMap<QString, QString> apiTemplates() const;
    // Writes those templates as an XML property list; answers whether it could.
    bool writeApiUrlsPlist(const QString &filePath) const;
    // The value for LUMARET_MEDIA_HOSTS: this board as image, thumbnail and static host.
    QString mediaHosts() const;
    // Listens on loopback, writes the templates to `apiUrlsPlistPath` and points the application at this
    // board (LUMARET_API_URLS, LUMARET_MEDIA_HOSTS); answers whether it could. stopServingTheApplication
    // takes the variables back.
    bool serveTheApplication(const QString &apiUrlsPlistPath);
    static void stopServingTheApplication();

Q_SIGNALS:
    void requestReceived(const lumaret::test::RecordedRequest &request);

private:
    struct Content {
        QByteArray body;
        QByteArray contentType;
        QByteArray lastModified;
    };
    struct Connection {
        QByteArray buffer;
        bool busy = false;
    };
    struct PostAnswer {
        QByteArray page;
        int status = 200;
        QByteArray contentType;
    };

    void answerPost(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive, const QString &board);
    void addPostToThread(const QString &board, qint64 thread, qint64 number, const RecordedRequest &request);
    static PostAnswer defaultPostAnswer(const RecordedRequest &request);
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive);
    void answer(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive, const std::optional<Fault> &fault);
    void send(QTcpSocket *socket, int status, const QList<Header> &headers, const QByteArray &body, bool headOnly,
              bool keepAlive, bool truncate = false, bool omitLength = false, bool chunked = false);
    std::optional<Fault> takeFault(const QString &path, const QByteArray &method);
    std::optional<Content> lookup(const QString &path) const;
    QString filePathFor(const QString &path) const;

    QTcpServer *m_server;
    QString m_root;
    QHash<QTcpSocket *, Connection> m_connections;
    QHash<QString, Content> m_content;
    QHash<QString, bool> m_removed;
    QHash<QString, QByteArray> m_lastModified;
    QHash<QString, QList<Fault>> m_faults;
    QHash<QString, PostAnswer> m_postAnswers;
    QList<RecordedRequest> m_requests;
    bool m_honoursIfModifiedSince = true;
    bool m_hangsUpAtOnce = false;
    QString m_formScheme = QStringLiteral("http://");
    QByteArray m_requiredCaptchaToken;
    qint64 m_postFileLimit = 4 * 1024 * 1024;
    qint64 m_nextPostNumber = 570368001;
    bool m_compresses = false;
    QHash<QString, QByteArray> m_sentBodies;
};

} // namespace lumaret::test
