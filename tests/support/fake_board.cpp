/*
 * A local HTTP/1.1 server that stands in for the image board service the app talks to. FakeBoard
 * accepts connections and onReadyRead cuts each connection's buffer into requests, then records
 * each one and emits requestReceived. handle takes any scripted Fault for the path, waits out its
 * delay, then hands over to answer, which picks the reply. That reply may be the fault's status, a
 * form post handled by answerPost, the captcha stub script, a scripted POST page, or content from
 * setContent or from files under the root; send writes it out. Accepted posts rewrite thread JSON
 * through setContent, so later GETs see them. serveTheApplication writes the URL templates to a
 * plist and points the reserved environment variables at this server.
 */
#include "fake_board.h"

#include "environment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

namespace lumaret::test {

namespace {

// Names compare without regard to case, and when a name repeats the first one wins. `found` tells
// a header with an empty value apart from a missing one.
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

// Gives only the phrase that follows the status code. A status not listed here still goes out,
// with the phrase "Status".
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

// Chosen from the path's suffix after lower-casing, so "A.JPG" is served as image/jpeg. An unknown
// suffix falls back to a plain byte stream.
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

// Used for the plist's keys and strings, where &, <, > and double quotes must be escaped.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Decodes a chunked body at the start of `data`; answers the number of bytes used, 0 when incomplete.
qsizetype dechunk(const QByteArray &data, QByteArray *body)
{
    // Besides 0 for an incomplete body, answers -1 when a size line is not hexadecimal; the caller
    // answers that with 400. `body` is written only once the final zero chunk has arrived.
    qsizetype pos = 0;
    QByteArray out;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return 0;
        bool ok = false;
        // Chunk extensions after ';' are dropped, so "1a;x=y" gives a size of 26.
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
        // Waits until both the chunk's data and its closing CRLF are buffered. For example, size
        // 26 starting at pos 10 needs at least 38 bytes.
        if (data.size() < pos + size + 2)
            return 0;
        out += data.mid(pos, size);
        pos += size + 2;
    }
}

// The value of a parameter (name="value" or name=value) of a header such as Content-Disposition.
QByteArray headerParameter(const QByteArray &header, const QByteArray &parameter)
{
    // The parameter name is lower-cased before comparing, so callers pass it in lower case. Pieces
    // with no '=', or with '=' first, are skipped, such as the leading "form-data".
    for (const QByteArray &piece : header.split(';')) {
        const QByteArray p = piece.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq <= 0 || p.left(eq).trimmed().toLower() != parameter)
            continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        // Quotes are stripped only when they stand at both ends, so a value made of a single quote
        // character is kept as it is.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QByteArray formDecoded(QByteArray text)
{
    // '+' becomes a space before percent-decoding, so that an encoded "%2B" still comes out as
    // '+'.
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// Any framing it cannot follow gives an empty list rather than the parts read so far. That covers
// a missing first delimiter, a delimiter followed by neither CRLF nor "--", and a missing header
// end or next delimiter.
QList<FormPart> multipartParts(const QByteArray &body, const QByteArray &boundary)
{
    QList<FormPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return {};
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts;   // the closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return {};
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return {};
        // The CRLF before a delimiter belongs to that delimiter. So "abc\r\n--B" gives a value of
        // "abc".
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            return {};
        FormPart part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParameter(value, "name"));
                // Any filename= marks the part as a file, even when the file name is empty.
                if (value.contains("filename=")) {
                    part.isFile = true;
                    part.fileName = QString::fromUtf8(headerParameter(value, "filename"));
                }
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.value = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Leaves pos on the next delimiter's "--", which the top of the loop then skips.
        pos = next + 2;
    }
}

// A comment as the service stores it: HTML-escaped, lines joined by <br>, ">>123" a link to the post
// and a line starting with ">" green text.
QString commentHTML(const QString &text)
{
    static const QRegularExpression quote(QStringLiteral("&gt;&gt;([0-9]+)"));
    QStringList lines;
    for (const QString &line : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'))) {
        QString html = line.toHtmlEscaped();
        // A line whose escaped text starts with "&gt;" becomes green text only if it holds no
        // >>number anywhere. So ">yes" is wrapped in a quote span, while ">>12 yes" and ">a >>12"
        // are not.
        if (html.startsWith(QLatin1String("&gt;")) && !quote.match(html).hasMatch())
            html = QStringLiteral("<span class=\"quote\">%1</span>").arg(html);
        // Runs after escaping, which is why the pattern looks for "&gt;&gt;". The link keeps the
        // digits it captured, so ">>12" links to #p12.
        html.replace(quote, QStringLiteral("<a href=\"#p\\1\" class=\"quotelink\">&gt;&gt;\\1</a>"));
        lines << html;
    }
    return lines.join(QLatin1String("<br>"));
}

// The body as a gzip member, as a web server compresses it.
QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return data;
    // The output is sized from deflateBound plus 32 bytes of room, so one Z_FINISH call can finish
    // the whole stream.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // Falls back to the plain data whenever deflate did not reach the end of the stream.
    return result == Z_STREAM_END ? out : data;
}

} // namespace

QList<FormPart> RecordedRequest::formParts() const
{
    // The parser is chosen from the media type before ';', lower-cased. Any other type gives no
    // parts, and so does multipart without a boundary.
    const QByteArray type = header("Content-Type");
    const QByteArray mime = type.split(';').first().trimmed().toLower();
    if (mime == "multipart/form-data") {
        const QByteArray boundary = headerParameter(type, "boundary");
        return boundary.isEmpty() ? QList<FormPart>() : multipartParts(body, boundary);
    }
    if (mime == "application/x-www-form-urlencoded") {
        QList<FormPart> parts;
        for (const QByteArray &pair : body.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            FormPart part;
            // A pair without '=' becomes a name whose value is null. Both the name and the value
            // are form-decoded.
            part.name = QString::fromUtf8(formDecoded(eq < 0 ? pair : pair.left(eq)));
            part.value = eq < 0 ? QByteArray() : formDecoded(pair.mid(eq + 1));
            parts.append(part);
        }
        return parts;
    }
    return {};
}

std::optional<FormPart> RecordedRequest::formPart(const QString &name) const
{
    // Reparses the body on every call, and the first part with the name wins.
    for (const FormPart &part : formParts()) {
        if (part.name == name)
            return part;
    }
    return std::nullopt;
}

QString RecordedRequest::formValue(const QString &name) const
{
    const std::optional<FormPart> part = formPart(name);
    // An absent field gives a default QString. A present field with a null value reads through an
    // empty byte array instead.
    return part ? QString::fromUtf8(part->value.isNull() ? QByteArray("") : part->value) : QString();
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// What the service answers a form post nobody scripted: a deletion goes through, a report is taken,
// anything else is a successful post.
FakeBoard::PostAnswer FakeBoard::defaultPostAnswer(const RecordedRequest &request)
{
    const QByteArray html = "text/html; charset=utf-8";
    // Matched against the raw body bytes, so the check works for url-encoded and multipart forms
    // alike. A report, by contrast, is recognised from the query.
    if (request.body.contains("mode=usrdel"))
        return {"<html><head><meta http-equiv=\"refresh\" content=\"0;URL=/\"><title>Updating index...</title>"
                "</head><body>Updating index...</body></html>",
                200, html};
    if (request.query.contains(QLatin1String("mode=report")))
        return {"<html><head><title>Report submitted!</title></head><body><h3><font color=\"#FF0000\">"
                "Report submitted! This window will close in 5 seconds...</font></h3></body></html>",
                200, html};
    return {"<html><head><title>Post successful!</title></head><body></body></html>", 200, html};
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
    // An empty root means only paths given to setContent are served, because filePathFor then
    // answers nothing.
    connect(m_server, &QTcpServer::newConnection, this, &FakeBoard::onNewConnection);
}

FakeBoard::~FakeBoard() = default;

bool FakeBoard::listen(quint16 port, const QHostAddress &address)
{
    // With port 0 the system picks a free port, and port() reads the chosen one back afterwards.
    return m_server->listen(address, port);
}

quint16 FakeBoard::port() const
{
    return m_server->serverPort();
}

QString FakeBoard::hostAndPort() const
{
    // Uses the IPv4 loopback text whatever address listen was given, so every URL built here
    // assumes the server is reachable there.
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QUrl FakeBoard::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://%1%2").arg(hostAndPort(), path));
}

QByteArray FakeBoard::httpDate(const QDateTime &time)
{
    // The C locale keeps English day and month names whatever the system locale is. The result has
    // the fixed form "ddd, dd MMM yyyy hh:mm:ss GMT".
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

void FakeBoard::setContent(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    // Undoes an earlier removeContent for the path. The Last-Modified text is stamped with the
    // current time.
    m_removed.remove(path);
    m_content.insert(path, Content{body, contentType.isEmpty() ? contentTypeFor(path) : contentType,
                                   httpDate(QDateTime::currentDateTimeUtc())});
}

void FakeBoard::removeContent(const QString &path)
{
    // Because lookup checks m_removed first, this also hides a file under the root with the same
    // path.
    m_content.remove(path);
    m_removed.insert(path, true);
}

void FakeBoard::setLastModified(const QString &path, const QByteArray &text)
{
    // Overrides the Last-Modified text for in-memory and file content alike. lookup applies it
    // after reading, so it survives a later setContent until clearLastModified.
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
    // Replaces the path's whole queue with this one fault. addFault appends instead, so that fault
    // is used after the earlier ones run out.
    m_faults.insert(path, {fault});
}

void FakeBoard::addFault(const QString &path, const Fault &fault)
{
    m_faults[path].append(fault);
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
    // An empty method or path matches every request.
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
    // Most templates leave their leading %@ for the app to fill. The post and deletion URLs begin
    // with m_formScheme instead, and HostURL is the bare host and port.
    return {
        {QStringLiteral("BoardsList"), QStringLiteral("%@") + h + QStringLiteral("/boards.json")},
        {QStringLiteral("ThreadList"), QStringLiteral("%@") + h + QStringLiteral("/%@/%lld.json")},
        {QStringLiteral("Catalogue"), QStringLiteral("%@") + h + QStringLiteral("/%@/catalog.json")},
        {QStringLiteral("PostList"), QStringLiteral("%@") + h + QStringLiteral("/%@/thread/%@.json")},
        {QStringLiteral("PostURL"), m_formScheme + h + QStringLiteral("/%@/post")},
        {QStringLiteral("DeletionURL"), m_formScheme + h + QStringLiteral("/%@/imgboard.php")},
        {QStringLiteral("ReportURL"),
         QStringLiteral("%@") + h + QStringLiteral("/%@/imgboard.php?mode=report&no=%@")},
        {QStringLiteral("BasicReferrerURL"), QStringLiteral("%@") + h},
        {QStringLiteral("HostURL"), h},
        {QStringLiteral("NoScriptURL"), QStringLiteral("%@") + h + QStringLiteral("/captcha/noscript")},
        {QStringLiteral("FallbackURL"), QStringLiteral("%@") + h + QStringLiteral("/captcha/fallback")},
        {QStringLiteral("CaptchaImageDomain"), QStringLiteral("%@") + h},
        {QStringLiteral("RepliesRegex"), QStringLiteral("href=\"#p(\\d+)\"")},
        {QStringLiteral("NewThreadRegex"),
         QStringLiteral("<meta\\s+http-equiv=\"refresh\"\\s+content=\"\\d+;\\s*URL=([^\"]+)\"")},
    };
}

bool FakeBoard::serveTheApplication(const QString &apiUrlsPlistPath)
{
    // Binds first so the plist carries the real port. If binding or writing fails, the environment
    // is left as it was. setEnvironment fails the test for any name not reserved beforehand.
    if (!listen() || !writeApiUrlsPlist(apiUrlsPlistPath))
        return false;
    lumaret::test::setEnvironment("LUMARET_API_URLS", apiUrlsPlistPath.toUtf8());
    lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", mediaHosts().toUtf8());
    lumaret::test::setEnvironment("LUMARET_CAPTCHA_URL", captchaBaseURL().toUtf8());
    return true;
}

void FakeBoard::stopServingTheApplication()
{
    // Sets the three names back to empty, which the app reads as unset. The server itself keeps
    // listening.
    lumaret::test::clearEnvironment("LUMARET_API_URLS");
    lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    lumaret::test::clearEnvironment("LUMARET_CAPTCHA_URL");
}

QString FakeBoard::captchaBaseURL() const
{
    return QStringLiteral("http://%1/").arg(hostAndPort());
}

QByteArray FakeBoard::captchaStubScript()
{
    // A page script that puts a checkbox into each .g-recaptcha element (each element only once)
    // and installs a window.grecaptcha object whose getResponse and reset read and clear the
    // token. Ticking the box stores captchaToken(), pasted here between quotes, and calls the
    // function named by the element's data-callback.
    return QByteArrayLiteral(R"JS((function () {
  var token = "";
  function render(element) {
    if (element.getAttribute("data-stub-rendered")) return;
    element.setAttribute("data-stub-rendered", "1");
    var dark = element.getAttribute("data-theme") === "dark";
    var box = document.createElement("label");
    box.id = "stub-recaptcha";
    box.style.cssText = "display:inline-flex;align-items:center;gap:14px;padding:18px 22px;border-radius:3px;" +
      "font:15px sans-serif;cursor:pointer;border:1px solid " + (dark ? "#555" : "#d3d3d3") + ";background:" +
      (dark ? "#222" : "#f9f9f9") + ";color:" + (dark ? "#eee" : "#222");
    var input = document.createElement("input");
    input.type = "checkbox";
    input.id = "stub-recaptcha-checkbox";
    input.style.cssText = "width:26px;height:26px;margin:0";
    box.appendChild(input);
    box.appendChild(document.createTextNode("I'm not a robot"));
    element.appendChild(box);
    input.addEventListener("change", function () {
      if (!input.checked) return;
      token = ")JS") + captchaToken() + QByteArrayLiteral(R"JS(";
      var callback = element.getAttribute("data-callback");
      if (callback && typeof window[callback] === "function") window[callback](token);
    });
  }
  function renderAll() {
    var elements = document.querySelectorAll(".g-recaptcha");
    for (var i = 0; i < elements.length; ++i) render(elements[i]);
  }
  window.grecaptcha = {
    getResponse: function () { return token; },
    reset: function () { token = ""; },
    render: function (element) { render(typeof element === "string" ? document.getElementById(element) : element); }
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", renderAll);
  else renderAll();
})();
)JS");
}

QByteArray FakeBoard::postSuccessPage(const QString &board, qint64 thread, qint64 number) const
{
    // A new thread passes thread 0, so the address falls back to the post number. For example,
    // thread 0 and number 7 give /b/thread/7#p7, while the HTML comment records thread:0,no:7.
    const QString address = QStringLiteral("http://%1/%2/thread/%3#p%4")
                                .arg(hostAndPort(), board)
                                .arg(thread ? thread : number)
                                .arg(number);
    return QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"1;URL=%1\">"
                          "<title>Post successful!</title></head><body><h1 style=\"text-align:center\">"
                          "Post successful!</h1><!-- thread:%2,no:%3 --></body></html>")
        .arg(address.toHtmlEscaped())
        .arg(thread)
        .arg(number)
        .toUtf8();
}

QByteArray FakeBoard::postErrorPage(const QString &message)
{
    // The message is HTML-escaped before it goes into the page.
    return QStringLiteral("<!DOCTYPE html><html><head><title>4chan - Error</title></head><body>"
                          "<table style=\"text-align: center; width: 100%; height: 300px;\"><tr valign=\"middle\">"
                          "<td align=\"center\" style=\"font-size: x-large; font-weight: bold;\">"
                          "<span id=\"errmsg\" style=\"color: red;\">Error: %1</span><br><br>"
                          "[<a href=javascript:history.back()>Return</a>]</td></tr></table></body></html>")
        .arg(message.toHtmlEscaped())
        .toUtf8();
}

void FakeBoard::answerPost(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive, const QString &board)
{
    const QList<Header> headers{{"Content-Type", "text/html; charset=utf-8"}};
    // Every refusal is an error page sent with status 200.
    const auto refuse = [&](const QString &message) {
        send(socket, 200, headers, postErrorPage(message), false, keepAlive);
    };
    const QString token = request.formValue(QStringLiteral("g-recaptcha-response"));
    if (token.isEmpty())
        return refuse(QStringLiteral("You forgot to solve the CAPTCHA. Please try again."));
    // Any non-empty token passes unless a required token has been set.
    if (!m_requiredCaptchaToken.isEmpty() && token.toUtf8() != m_requiredCaptchaToken)
        return refuse(QStringLiteral("You seem to have mistyped the CAPTCHA. Please try again."));
    const QString resto = request.formValue(QStringLiteral("resto"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const bool reply = !resto.isEmpty();
    // A reply needs an all-digit resto whose thread JSON exists, either in memory or as a file
    // under the root.
    if (reply && (!digits.match(resto).hasMatch() || !lookup(QStringLiteral("/%1/thread/%2.json").arg(board, resto))))
        return refuse(QStringLiteral("Specified thread does not exist."));
    const std::optional<FormPart> file = request.formPart(QStringLiteral("upfile"));
    const bool hasFile = file && file->isFile && !file->value.isEmpty();
    // The size limit is checked only when a non-empty file was sent.
    if (hasFile && file->value.size() > m_postFileLimit)
        return refuse(QStringLiteral("File too large."));
    // A new thread must carry a file. A reply without a file must have comment text that is not
    // just whitespace.
    if (!reply && !hasFile)
        return refuse(QStringLiteral("No file selected."));
    if (!hasFile && request.formValue(QStringLiteral("com")).trimmed().isEmpty())
        return refuse(QStringLiteral("No text entered."));
    // The number is taken only after every check has passed, so refused posts leave no gap in the
    // numbering.
    const qint64 number = m_nextPostNumber++;
    const qint64 thread = reply ? resto.toLongLong() : 0;
    // A new thread's JSON is named after its own first post's number.
    addPostToThread(board, reply ? thread : number, number, request);
    send(socket, 200, headers, postSuccessPage(board, thread, number), false, keepAlive);
}

void FakeBoard::addPostToThread(const QString &board, qint64 thread, qint64 number, const RecordedRequest &request)
{
    // Starts from the thread's current posts, taken from memory or from a file. Missing or
    // unreadable JSON starts an empty list, and storing the result through setContent refreshes
    // its Last-Modified.
    const QString path = QStringLiteral("/%1/thread/%2.json").arg(board).arg(thread);
    QJsonArray posts;
    if (const std::optional<Content> content = lookup(path))
        posts = QJsonDocument::fromJson(content->body).object().value(QStringLiteral("posts")).toArray();
    QJsonObject post;
    post.insert(QStringLiteral("no"), number);
    // The thread's first post gets resto 0, while replies get the thread number.
    post.insert(QStringLiteral("resto"), thread == number ? 0 : thread);
    post.insert(QStringLiteral("time"), QDateTime::currentSecsSinceEpoch());
    const QString name = request.formValue(QStringLiteral("name"));
    // Name and subject are stored HTML-escaped, as the service stores them. An empty name becomes
    // "Anonymous".
    post.insert(QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Anonymous") : name.toHtmlEscaped());
    const QString subject = request.formValue(QStringLiteral("sub"));
    if (!subject.isEmpty())
        post.insert(QStringLiteral("sub"), subject.toHtmlEscaped());
    const QString comment = request.formValue(QStringLiteral("com"));
    if (!comment.isEmpty())
        post.insert(QStringLiteral("com"), commentHTML(comment));
    // A posted file is kept under the board like the service's media, with a thumbnail when it is a picture.
    const std::optional<FormPart> file = request.formPart(QStringLiteral("upfile"));
    if (file && file->isFile && !file->value.isEmpty()) {
        // The millisecond time names both the media at /board/<tim><ext> and the thumbnail at
        // /board/<tim>s.jpg.
        const qint64 tim = QDateTime::currentMSecsSinceEpoch();
        const QFileInfo name(file->fileName);
        const QString ext = QLatin1Char('.') + name.suffix().toLower();
        setContent(QStringLiteral("/%1/%2%3").arg(board).arg(tim).arg(ext), file->value);
        post.insert(QStringLiteral("tim"), tim);
        post.insert(QStringLiteral("filename"), name.completeBaseName());
        post.insert(QStringLiteral("ext"), ext);
        post.insert(QStringLiteral("fsize"), qint64(file->value.size()));
        // w and h are written for every file; data that does not decode as a picture gives a null
        // image, so both are 0.
        const QImage picture = QImage::fromData(file->value);
        post.insert(QStringLiteral("w"), picture.width());
        post.insert(QStringLiteral("h"), picture.height());
        if (!picture.isNull()) {
            // Only a picture wider or taller than 250 is scaled down, keeping its shape. For
            // example, 1000x500 becomes 250x125.
            const QImage thumbnail = picture.width() > 250 || picture.height() > 250
                ? picture.scaled(250, 250, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : picture;
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            // Converted to RGB32 first, which drops any alpha channel before saving as JPEG.
            thumbnail.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
            setContent(QStringLiteral("/%1/%2s.jpg").arg(board).arg(tim), jpeg);
            post.insert(QStringLiteral("tn_w"), thumbnail.width());
            post.insert(QStringLiteral("tn_h"), thumbnail.height());
        }
    }
    posts.append(post);
    QJsonObject root;
    root.insert(QStringLiteral("posts"), posts);
    setContent(path, QJsonDocument(root).toJson(QJsonDocument::Compact), "application/json");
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
    // QSaveFile writes to a temporary file and replaces filePath only at commit, so the file is
    // swapped in whole or not at all.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(xml.toUtf8());
    return file.commit();
}

QString FakeBoard::mediaHosts() const
{
    const QString h = hostAndPort();
    // The same host and port three times, comma-separated.
    return h + QLatin1Char(',') + h + QLatin1Char(',') + h;
}

void FakeBoard::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // With m_hangsUpAtOnce set, each accepted connection is aborted straight away, before
        // anything is read.
        if (m_hangsUpAtOnce) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // On disconnect the connection's state is dropped and the socket is deleted later.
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
    // Parses as many complete requests as the buffer holds. It stops while one is being answered
    // (busy) or when bytes are still missing, and any incomplete request stays buffered for the
    // next readyRead.
    it->buffer += socket->readAll();
    // One request at a time per connection; the next is parsed when the answer has gone out.
    while (!it->busy) {
        QByteArray &buffer = it->buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // The request line must split into exactly three pieces on spaces. Otherwise a 400 goes
        // out and the connection closes.
        if (requestLine.size() != 3) {
            send(socket, 400, {}, "bad request line", false, false);
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0];
        const QUrl target(QString::fromLatin1(requestLine[1]));
        // Path and query are fully decoded before they are recorded or matched.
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
        // A chunked Transfer-Encoding wins over Content-Length.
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
            // A missing or unreadable Content-Length reads as 0, which gives an empty body.
            const qint64 length = request.header("Content-Length").toLongLong();
            if (rest.size() < length)
                return;
            request.body = rest.left(length);
            used += length;
        }
        // Bytes are removed only once the whole request has arrived.
        buffer.remove(0, used);
        const bool keepAlive = request.header("Connection").toLower() != "close";
        it->busy = true;
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        // handle may drop the connection or answer it at once, and send clears busy. That is why
        // the connection is looked up again rather than reusing the old iterator.
        handle(socket, request, keepAlive);
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

std::optional<FakeBoard::Content> FakeBoard::lookup(const QString &path) const
{
    // Lookup order is removed paths first, then in-memory content, then files under the root. The
    // Last-Modified override is applied last to whichever was found.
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
    // Paths must be absolute, and "." and ".." segments and backslashes are refused. Empty
    // segments are dropped, so "//a" reads as "/a".
    if (m_root.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return {};
    // Nothing outside the served folder: no "..", no absolute tricks.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &s : segments) {
        if (s == QLatin1String("..") || s == QLatin1String(".") || s.contains(QLatin1Char('\\')))
            return {};
    }
    const QString rootDir = QDir(m_root).canonicalPath();
    // canonicalFilePath resolves symbolic links and answers empty for a missing file. So a link
    // leading out of the root fails the prefix check below, and so do folders.
    const QString candidate = QFileInfo(rootDir + QLatin1Char('/') + segments.join(QLatin1Char('/'))).canonicalFilePath();
    if (candidate.isEmpty() || !candidate.startsWith(rootDir + QLatin1Char('/')) || !QFileInfo(candidate).isFile())
        return {};
    return candidate;
}

std::optional<Fault> FakeBoard::takeFault(const QString &path, const QByteArray &method)
{
    auto it = m_faults.find(path);
    // Only the front fault of the path's queue is considered, and a method mismatch leaves it in
    // place for a later request. A fault with times of 0 or less is never used up; one with times
    // N applies to N requests before the next fault takes over.
    if (it == m_faults.end() || it->isEmpty())
        return std::nullopt;
    Fault &next = it->first();
    if (!next.method.isEmpty() && next.method != method)
        return std::nullopt;
    const Fault fault = next;
    if (next.times > 0 && --next.times == 0) {
        it->removeFirst();
        if (it->isEmpty())
            m_faults.erase(it);
    }
    return fault;
}

void FakeBoard::handle(QTcpSocket *socket, const RecordedRequest &request, bool keepAlive)
{
    // The fault is taken when the request arrives, not after the delay. The connection stays busy
    // meanwhile, so requests pipelined behind it wait.
    const std::optional<Fault> fault = takeFault(request.path, request.method);
    if (fault && fault->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault->delayMs, this, [this, guard, request, keepAlive, fault] {
            // Nothing is sent if the socket was deleted or has left m_connections during the
            // delay.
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
    // Drops the connection without sending any answer.
    if (fault && fault->closeConnection) {
        m_connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    const bool headOnly = request.method == "HEAD";
    QList<Header> headers = fault ? fault->headers : QList<Header>();
    const bool truncate = fault && fault->truncateBody;
    const bool omitLength = fault && fault->omitLength;

    // A fault with a status answers with its own headers and body and skips all routing. A HEAD
    // request still gets no body.
    if (fault && fault->status) {
        send(socket, fault->status, headers, fault->body.value_or(QByteArray()), headOnly, keepAlive, truncate);
        return;
    }
    static const QRegularExpression postingPath(QStringLiteral("^/([a-z0-9]+)/post$"));
    if (const QRegularExpressionMatch m = postingPath.match(request.path);
        request.method == "POST" && m.hasMatch() && !m_postAnswers.contains(request.path) && !(fault && fault->body)) {
        answerPost(socket, request, keepAlive, m.captured(1));
        return;
    }
    // The stub script is served only while no content exists at that path.
    if (request.method == "GET" && request.path == QLatin1String("/recaptcha/api.js") && !lookup(request.path)) {
        headers.append(Header("Content-Type", "application/javascript; charset=utf-8"));
        send(socket, 200, headers, captchaStubScript(), headOnly, keepAlive);
        return;
    }
    if (request.method == "POST") {
        // Any other POST gets the path's scripted answer or defaultPostAnswer. Its body is sent
        // even for HEAD-style requests, since headOnly is passed as false.
        const PostAnswer a = m_postAnswers.value(request.path, defaultPostAnswer(request));
        headers.append({"Content-Type", a.contentType});
        send(socket, a.status, headers, fault && fault->body ? *fault->body : a.page, false, keepAlive, truncate);
        return;
    }
    // Methods other than GET, HEAD and POST get 405.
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
    QByteArray body = fault && fault->body ? *fault->body : content->body;
    // Compression comes after any fault body has been chosen. m_sentBodies keeps the body as
    // compressed, before any cut made by send.
    if (m_compresses && request.header("Accept-Encoding").contains("gzip")) {
        body = gzipped(body);
        headers.append(Header("Content-Encoding", "gzip"));
    }
    m_sentBodies.insert(request.path, body);
    send(socket, 200, headers, body, headOnly, keepAlive, truncate, omitLength, fault && fault->chunked);
}

void FakeBoard::send(QTcpSocket *socket, int status, const QList<Header> &headers, const QByteArray &body,
                     bool headOnly, bool keepAlive, bool truncate, bool omitLength, bool chunked)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Date: " + httpDate(QDateTime::currentDateTimeUtc()) + "\r\n";
    out += "Server: fakeboard\r\n";
    for (const Header &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    // 304 and 204 answers carry no length header and no body.
    const bool noBody = status == 304 || status == 204;
    if (!noBody && chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (!noBody && !omitLength)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // A cut answer, or one without a length, closes the connection, because only the close marks
    // where its body ends.
    const bool close = !keepAlive || truncate || omitLength;
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!headOnly && !noBody && chunked) {
        // Pieces of 4 KB; a cut answer stops inside the piece that holds its middle.
        const QByteArray sent = truncate ? body.left(body.size() / 2) : body;
        for (qsizetype at = 0; at < body.size(); at += 4096) {
            const QByteArray piece = body.mid(at, 4096);
            out += QByteArray::number(piece.size(), 16) + "\r\n";
            if (truncate && at + piece.size() > sent.size()) {
                out += piece.left(sent.size() - at);
                break;
            }
            out += piece + "\r\n";
        }
        if (!truncate)
            out += "0\r\n\r\n";
    } else if (!headOnly && !noBody) {
        out += truncate ? body.left(body.size() / 2) : body;
    }
    socket->write(out);
    // After a close, the disconnected handler removes the connection and deletes the socket.
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    if (it != m_connections.end()) {
        // Bytes already buffered may never raise another readyRead, so parsing is resumed from the
        // event loop, guarded against the socket having been deleted.
        it->busy = false;
        if (!it->buffer.isEmpty())
            QTimer::singleShot(0, this, [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard)
                    onReadyRead(guard);
            });
    }
}

} // namespace lumaret::test
