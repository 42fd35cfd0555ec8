/*
 * Maps an attachment's extension to a media type and holds the accepted-type lists. The
 * constructor normalises only the copy it uses for the lookup, so extension() returns the text as
 * it was passed.
 */
#include "posting/KVRPostAttachment.h"

KVRPostAttachment::KVRPostAttachment(const QByteArray &data, const QString &extension)
    : m_data(data)
    , m_extension(extension)
{
    // ".PNG" is looked up as "png", while m_extension keeps ".PNG".
    m_mimeType = mimeTypeFromExtension(extension.toLower().remove(QLatin1Char('.')));
}

QString KVRPostAttachment::mimeTypeFromExtension(const QString &extension)
{
    // Comparisons are exact; any unlisted extension, including an empty one, falls through to
    // image/jpeg.
    if (extension == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    // "jpeg" and "jpg" alike: "image/jpg" is no registered type and servers refuse or mislabel it.
    return QStringLiteral("image/jpeg");
}

const QStringList &KVRPostAttachment::imageExtensions()
{
    // Built once on first call, so the reference returned stays valid; "webm" has a media type
    // above but is in neither list.
    static const QStringList list{QStringLiteral("gif"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                  QStringLiteral("bmp"), QStringLiteral("tiff"), QStringLiteral("png")};
    return list;
}

const QStringList &KVRPostAttachment::imageMIMEs()
{
    static const QStringList list{QStringLiteral("image/gif"), QStringLiteral("image/jpeg"),
                                  QStringLiteral("image/bmp"), QStringLiteral("image/tiff"),
                                  QStringLiteral("image/png")};
    return list;
}
