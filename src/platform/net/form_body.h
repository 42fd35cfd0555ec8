#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace net {

// The body of a form post, either "application/x-www-form-urlencoded" or "multipart/form-data".
// Encoded once into bytes, so a retried post sends exactly the same body.
class FormBody
{
public:
    enum class Encoding { UrlEncoded, Multipart };

    explicit FormBody(Encoding encoding = Encoding::UrlEncoded);

    static FormBody urlEncoded() { return FormBody(Encoding::UrlEncoded); }
    static FormBody multipart() { return FormBody(Encoding::Multipart); }

    void addField(const QString &name, const QString &value);
    // A file part (multipart only; in a url-encoded body the data goes in as the field's value).
    void addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                 const QByteArray &data);

    // A url-encoded body's "charset" parameter of its Content-Type (none by default).
    void setCharset(const QByteArray &charset) { m_charset = charset; }

    Encoding encoding() const { return m_encoding; }
    bool isEmpty() const { return m_parts.isEmpty(); }
    // The Content-Type header value, with the boundary for multipart bodies.
    QByteArray contentType() const;
    QByteArray encode() const;

private:
    struct Part {
        QString name;
        QByteArray value;
        bool isFile = false;
        QString fileName;
        QByteArray contentType;
    };
    Encoding m_encoding;
    QByteArray m_boundary;
    QByteArray m_charset;
    QList<Part> m_parts;
};

} // namespace net
