#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The one file a post carries: its bytes, its extension as the source gave it (no dot, case kept) and the
// media type derived from that extension. An attachment without data means the post has no file.
class KVRPostAttachment
{
public:
    KVRPostAttachment() = default;
    KVRPostAttachment(const QByteArray &data, const QString &extension);

    const std::optional<QByteArray> &data() const { return m_data; }
    bool hasData() const { return m_data.has_value(); }
    QString mimeType() const { return m_mimeType; }
    QString extension() const { return m_extension; }

    // The media type for an extension compared exactly (callers lower-case it and drop dots first).
    static QString mimeTypeFromExtension(const QString &extension);

    // What the posting form accepts by address extension and by "Content-Type".
    static const QStringList &imageExtensions();
    static const QStringList &imageMIMEs();

private:
    std::optional<QByteArray> m_data;
    QString m_mimeType;
    QString m_extension;
};
