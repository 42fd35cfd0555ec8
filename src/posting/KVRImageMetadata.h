#pragma once

#include <QByteArray>
#include <QString>

// Removes what an image file says about where, when and with what it was made (EXIF, XMP, IPTC,
// comments, text chunks) without decoding it, so its pixels stay exactly as they were. JPEG keeps its
// JFIF header, colour profile and Adobe colour marker, and the EXIF orientation as the only tag so the
// picture still shows upright; PNG keeps every chunk but text, EXIF and time; GIF keeps its animation
// loop and colour profile but drops comments and other application data. Other files pass unchanged.
class KVRImageMetadata
{
public:
    // Whether files of this extension (any case, with or without a dot) are rewritten.
    static bool isStrippableExtension(const QString &extension);
    // The file without its metadata. The format is told by the bytes, not the extension; a file that is
    // not a well-formed JPEG, PNG or GIF comes back unchanged and `ok` (when given) is false.
    static QByteArray dataWithoutMetadata(const QByteArray &data, const QString &extension, bool *ok = nullptr);
};
