/*
 * Builds a form post's body in one of two encodings: url-encoded pairs joined by '&', or multipart
 * parts separated by a random boundary. The boundary is fixed at construction, so contentType()
 * and encode() always name the same one. Parts are kept in the order they were added, and encode()
 * writes them all out afresh on each call.
 */
#include "form_body.h"

#include <QRandomGenerator>
#include <QUrl>

namespace net {

namespace {

// Names and file names go inside a quoted header parameter: keep them from closing the quote or
// starting a new header line (the form used by browsers).
QByteArray quotedParameter(const QString &text)
{
    // For example, the name x"y becomes x%22y, so it cannot close the quoted parameter early.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

QByteArray makeBoundary()
{
    QByteArray b = "----LumaretFormBoundary";
    // Four random 32-bit values in unpadded hex, so the boundary's length varies a little from one
    // body to the next.
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return b;
}

} // namespace

FormBody::FormBody(Encoding encoding)
    : m_encoding(encoding)
    , m_boundary(encoding == Encoding::Multipart ? makeBoundary() : QByteArray())
{
}

void FormBody::addField(const QString &name, const QString &value)
{
    m_parts.append(Part{name, value.toUtf8(), false, {}, {}});
}

void FormBody::addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                       const QByteArray &data)
{
    // Without a content type, a file part is sent as application/octet-stream.
    m_parts.append(Part{name, data, true, fileName,
                        contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : contentType});
}

QByteArray FormBody::contentType() const
{
    if (m_encoding == Encoding::Multipart)
        return "multipart/form-data; boundary=" + m_boundary;
    if (!m_charset.isEmpty())
        return "application/x-www-form-urlencoded; charset=" + m_charset;
    return "application/x-www-form-urlencoded";
}

QByteArray FormBody::encode() const
{
    QByteArray out;
    if (m_encoding == Encoding::UrlEncoded) {
        for (const Part &p : m_parts) {
            if (!out.isEmpty())
                out += '&';
            // A file part goes in like a field: its file name and content type are dropped. A
            // space becomes %20, not '+'.
            out += QUrl::toPercentEncoding(p.name) + '=' + p.value.toPercentEncoding();
        }
        return out;
    }
    for (const Part &p : m_parts) {
        out += "--" + m_boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quotedParameter(p.name) + '"';
        if (p.isFile) {
            out += "; filename=\"" + quotedParameter(p.fileName) + "\"\r\n";
            // Line breaks are stripped from the content type, so it cannot start another header
            // line.
            out += "Content-Type: " + QByteArray(p.contentType).replace('\r', "").replace('\n', "") + "\r\n";
        } else {
            out += "\r\n";
        }
        // The blank line ends the part's headers; the value follows as raw bytes.
        out += "\r\n";
        out += p.value;
        out += "\r\n";
    }
    // The closing delimiter ends with "--". With no parts at all, the body is just this line.
    out += "--" + m_boundary + "--\r\n";
    return out;
}

} // namespace net
