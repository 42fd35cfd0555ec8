#include "fake_board.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lumaret::test {

namespace {

QByteArray findHeader(const QList<Header> &headers, const QByteArray &name, bool *found = nullptr)
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return h.second;
        }
    }
    if (found)
        *found = false;
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray contentTypeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("json")) return "application/json";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "image/jpeg";
    if (suffix == QLatin1String("png")) return "image/png";
    if (suffix == QLatin1String("gif")) return "image/gif";
    if (suffix == QLatin1String("webm")) return "video/webm";
    if (suffix == QLatin1String("html")) return "text/html; charset=utf-8";
    return "application/octet-stream";
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Decodes a chunked body at the start of `data`; answers the number of bytes used, 0 when incomplete.
qsizetype dechunk(const QByteArray &data, QByteArray *body)
{
    qsizetype pos = 0;
    QByteArray out;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return 0;
        bool ok = false;
        const qint64 size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            const qsizetype end = data.indexOf("\r\n", pos);   // no trailers expected
            if (end < 0)
                return 0;
            *body = out;
            return end + 2;
        }
        if (data.size() < pos + size + 2)
            return 0;
        out += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    bool found = false;
    findHeader(headers, name, &found);
    return found;
}

FakeBoard::FakeBoard(const QString &root, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_root(root)
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeBoard::onNewConnection);
}

FakeBoard::~FakeBoard() = default;

bool FakeBoard::listen(quint16 port, const QHostAddress &address)
{
    return m_server->listen(address, port);
}

quint16 FakeBoard::port() const
{
    return m_server->serverPort();
}

QString FakeBoard::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QUrl FakeBoard::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://%1%2").arg(hostAndPort(), path));
}

QByteArray FakeBoard::httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

void FakeBoard::setContent(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    m_removed.remove(path);
    m_content.insert(path, Content{body, contentType.isEmpty() ? contentTypeFor(path) : contentType,
                                   httpDate(QDateTime::currentDateTimeUtc())});
}

void FakeBoard::removeContent(const QString &path)
{
    m_content.remove(path);
    m_removed.insert(path, true);
}

void FakeBoard::setLastModified(const QString &path, const QByteArray &text)
{
    m_lastModified.insert(path, text);
}

void FakeBoard::clearLastModified(const QString &path)
{
    m_lastModified.remove(path);
}

QByteArray FakeBoard::lastModified(const QString &path) const
{
    const std::optional<Content> content = lookup(path);
    return content ? content->lastModified : QByteArray();
}

void FakeBoard::setFault(const QString &path, const Fault &fault)
{
    m_faults.insert(path, fault);
}

void FakeBoard::clearFault(const QString &path)
{
    m_faults.remove(path);
}

void FakeBoard::clearFaults()
{
    m_faults.clear();
}

void FakeBoard::setPostAnswer(const QString &path, const QByteArray &page, int status, const QByteArray &contentType)
{
    m_postAnswers.insert(path, PostAnswer{page, status, contentType});
}

QList<RecordedRequest> FakeBoard::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : m_requests) {
        if ((method.isEmpty() || r.method == method) && (path.isEmpty() || r.path == path))
            out.append(r);
    }
    return out;
}

QMap<QString, QString> FakeBoard::apiTemplates() const
{
    const QString h = hostAndPort();
    return {
        {QStringLiteral("BoardsList"), QStringLiteral("%@") + h + QStringLiteral("/boards.json")},
        {QStringLiteral("ThreadList"), QStringLiteral("%@") + h + QStringLiteral("/%@/%lld.json")},
        {QStringLiteral("Catalogue"), QStringLiteral("%@") + h + QStringLiteral("/%@/catalog.json")},
        {QStringLiteral("PostList"), QStringLiteral("%@") + h + QStringLiteral("/%@/thread/%@.json")},
        {QStringLiteral("PostURL"), QStringLiteral("http://") + h + QStringLiteral("/%@/post")},
        {QStringLiteral("DeletionURL"), QStringLiteral("%@") + h + QStringLiteral("/%@/imgboard.php")},
        {QStringLiteral("ReportURL"),
         QStringLiteral("%@") + h + QStringLiteral("/%@/imgboard.php?mode=report&no=%@")},
        {QStringLiteral("BasicReferrerURL"), QStringLiteral("%@") + h},
        {QStringLiteral("HostURL"), h},
        {QStringLiteral("NoScriptURL"), QStringLiteral("%@") + h + QStringLiteral("/captcha/noscript")},
        {QStringLiteral("FallbackURL"), QStringLiteral("%@") + h + QStringLiteral("/captcha/fallback")},
        {QStringLiteral("CaptchaImageDomain"), QStringLiteral("%@") + h},
        {QStringLiteral("RepliesRegex"), QStringLiteral("href=\"#p(\\d+)\"")},
        {QStringLiteral("NewThreadRegex"), QStringLiteral("<!-- thread:(\\d+),no:(\\d+) -->")},
    };
}

bool FakeBoard::serveTheApplication(const QString &apiUrlsPlistPath)
{
    if (!listen() || !writeApiUrlsPlist(apiUrlsPlistPath))
        return false;
    qputenv("LUMARET_API_URLS", apiUrlsPlistPath.toUtf8());
    qputenv("LUMARET_MEDIA_HOSTS", mediaHosts().toUtf8());
    return true;
}

void FakeBoard::stopServingTheApplication()
{
    qunsetenv("LUMARET_API_URLS");
    qunsetenv("LUMARET_MEDIA_HOSTS");
}

bool FakeBoard::writeApiUrlsPlist(const QString &filePath) const
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n");
    const QMap<QString, QString> templates = apiTemplates();
    for (auto it = templates.cbegin(); it != templates.cend(); ++it) {
        xml += QStringLiteral("\t<key>%1</key>\n\t<string>%2</string>\n").arg(xmlEscaped(it.key()),
                                                                             xmlEscaped(it.value()));
    }
    xml += QStringLiteral("</dict>\n</plist>\n");
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(xml.toUtf8());
    return file.commit();
}

QString FakeBoard::mediaHosts() const
{
    const QString h = hostAndPort();
    return h + QLatin1Char(',') + h + QLatin1Char(',') + h;
}

void FakeBoard::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeBoard::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    // One request at a time per connection; the next is parsed when the answer has gone out.
    while (!it->busy) {
        QByteArray &buffer = it->buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            send(socket, 400, {}, "bad request line", false, false);
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0];
        const QUrl target(QString::fromLatin1(requestLine[1]));
        request.path = target.path(QUrl::FullyDecoded);
        request.query = target.query(QUrl::FullyDecoded);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qsizetype used = headerEnd + 4;
        const QByteArray rest = buffer.mid(used);
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            const qsizetype n = dechunk(rest, &request.body);
            if (n < 0) {
                send(socket, 400, {}, "bad chunked body", false, false);
                return;
            }
            if (n == 0)
                return;
            used += n;
        } else {
            const qint64 length = request.header("Content-Length").toLongLong();
            if (rest.size() < length)
                return;
            request.body = rest.left(length);
            used += length;
        }
        buffer.remove(0, used);
        const bool keepAlive = request.header("Connection").toLower() != "close";
        it->busy = true;
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        handle(socket, request, keepAlive);
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

std::optional<FakeBoard::Content> FakeBoard::lookup(const QString &path) const
{
    if (m_removed.contains(path))
        return std::nullopt;
    std::optional<Content> content;
    if (auto it = m_content.constFind(path); it != m_content.cend()) {
        content = *it;
    } else {
        const QString file = filePathFor(path);
        if (file.isEmpty())
            return std::nullopt;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        content = Content{f.readAll(), contentTypeFor(file), httpDate(QFileInfo(file).lastModified())};
    }
    if (auto it = m_lastModified.constFind(path); it != m_lastModified.cend())
        content->lastModified = *it;
    return content;
}

QString FakeBoard::filePathFor(const QString &path) const
{
    if (m_root.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return {};
    // Nothing outside the served folder: no "..", no absolute tricks.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &s : segments) {
        if (s == QLatin1String("..") || s == QLatin1String(".") || s.contains(QLatin1Char('\\')))
            return {};
    }
    const QString rootDir = QDir(m_root).canonicalPath();
    const QString candidate = QFileInfo(rootDir + QLatin1Char('/') + segments.join(QLatin1Char('/'))).canonicalFilePath();
    if (candidate.isEmpty() || !candidate.startsWith(rootDir + QLatin1Char('/')) || !QFileInfo(candidate).isFile())
        return {};
    return candidate;
}

std::optional<Fault> FakeBoard::takeFault(const QString &path, const QByteArray &method)
{
    auto it = m_faults.find(path);
    if (it == m_faults.end() || (!it->method.isEmpty() && it->method != method))
        return std::nullopt;
    Fault fault = *it;
    if (it->times > 0 && --it->times == 0)
        m_faults.erase(it);
    return fault;
}

void FakeBoard::handle(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive)
{
    const std::optional<Fault> fault = takeFault(request.path, request.method);
    if (fault && fault->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault->delayMs, this, [this, guard, request, keepAlive, fault] {
            if (guard && m_connections.contains(guard))
                answer(guard, request, keepAlive, fault);
        });
        return;
    }
    answer(socket, request, keepAlive, fault);
}

void FakeBoard::answer(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive,
                       const std::optional<Fault> &fault)
{
    if (fault && fault->closeConnection) {
        m_connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    const bool headOnly = request.method == "HEAD";
    QList<Header> headers = fault ? fault->headers : QList<Header>();
    const bool truncate = fault && fault->truncateBody;

    if (fault && fault->status) {
        send(socket, fault->status, headers, fault->body.value_or(QByteArray()), headOnly, keepAlive, truncate);
        return;
    }
    if (request.method == "POST") {
        const PostAnswer a = m_postAnswers.value(
            request.path, PostAnswer{"<html><head><title>Post successful!</title></head><body></body></html>", 200,
                                     "text/html; charset=utf-8"});
        headers.append({"Content-Type", a.contentType});
        send(socket, a.status, headers, fault && fault->body ? *fault->body : a.page, false, keepAlive, truncate);
        return;
    }
    if (request.method != "GET" && !headOnly) {
        send(socket, 405, headers, {}, false, keepAlive);
        return;
    }
    const std::optional<Content> content = lookup(request.path);
    if (!content) {
        send(socket, 404, headers, "<html><body>404 Not Found</body></html>", headOnly, keepAlive);
        return;
    }
    if (!content->lastModified.isEmpty()) {
        headers.append({"Last-Modified", content->lastModified});
        // The service answers 304 only to the very text it sent.
        if (m_honoursIfModifiedSince && request.header("If-Modified-Since") == content->lastModified) {
            send(socket, 304, headers, {}, true, keepAlive);
            return;
        }
    }
    headers.append({"Content-Type", content->contentType});
    send(socket, 200, headers, fault && fault->body ? *fault->body : content->body, headOnly, keepAlive, truncate);
}

void FakeBoard::send(QTcpSocket *socket, int status, const QList<Header> &headers, const QByteArray &body,
                     bool headOnly, bool keepAlive, bool truncate)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Date: " + httpDate(QDateTime::currentDateTimeUtc()) + "\r\n";
    out += "Server: fakeboard\r\n";
    for (const Header &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool noBody = status == 304 || status == 204;
    if (!noBody)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    const bool close = !keepAlive || truncate;
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!headOnly && !noBody)
        out += truncate ? body.left(body.size() / 2) : body;
    socket->write(out);
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it != m_connections.end()) {
        it->busy = false;
        if (!it->buffer.isEmpty())
            QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard)
                    onReadyRead(guard);
            });
    }
}

} // namespace lumaret::test
