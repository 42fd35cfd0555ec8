/*
 * Rewrites JPEG, PNG and GIF files by walking their segments, chunks or blocks byte by byte and
 * copying only the parts that are kept, so the image data is never decoded. dataWithoutMetadata
 * picks a walker from the file's leading bytes. Each walker returns an empty optional as soon as a
 * length, offset or introducer does not fit the data, and the caller then hands back the input
 * unchanged. For JPEG, exifOrientation reads the orientation out of the APP1 segment being
 * dropped, and orientationSegment writes it back as a fresh minimal segment.
 */
#include "posting/KVRImageMetadata.h"

#include "platform/foundation/log.h"

#include <optional>

namespace {

// Reads two bytes big-endian with no bounds check, so every caller makes sure at + 1 lies inside
// the data.
quint16 be16(const QByteArray &d, qsizetype at)
{
    return quint16((quint8(d[at]) << 8) | quint8(d[at + 1]));
}

// Two big-endian halves: the bytes 00 00 01 02 give 258.
quint32 be32(const QByteArray &d, qsizetype at)
{
    return (quint32(be16(d, at)) << 16) | be16(d, at + 2);
}

// ---- JPEG ------------------------------------------------------------------------------------------

// The orientation tag (1 to 8) of an EXIF block ("Exif\0\0" + TIFF), when it has one.
std::optional<quint16> exifOrientation(const QByteArray &exif)
{
    // Needs at least the six-byte "Exif\0\0" prefix plus an eight-byte TIFF header.
    if (exif.size() < 14 || !exif.startsWith(QByteArray("Exif\0\0", 6)))
        return std::nullopt;
    const QByteArray tiff = exif.mid(6);
    // The TIFF byte order decides how every later number is read: "II" is little-endian and "MM"
    // big-endian; anything else is not EXIF.
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return std::nullopt;
    // Offsets count from the start of the TIFF header, not the segment, and every read is
    // bounds-checked, so a bad offset ends the search instead of reading past the data.
    const auto u16 = [&](qsizetype at) -> std::optional<quint16> {
        if (at < 0 || at + 2 > tiff.size())
            return std::nullopt;
        return little ? quint16(quint8(tiff[at]) | (quint8(tiff[at + 1]) << 8)) : be16(tiff, at);
    };
    const auto u32 = [&](qsizetype at) -> std::optional<quint32> {
        // The two 16-bit halves change places with the byte order; little-endian stores the low
        // half first.
        const auto lo = u16(little ? at : at + 2);
        const auto hi = u16(little ? at + 2 : at);
        if (!lo || !hi)
            return std::nullopt;
        return (quint32(*hi) << 16) | *lo;
    };
    const auto ifd = u32(4);
    if (!ifd)
        return std::nullopt;
    const auto count = u16(qsizetype(*ifd));
    if (!count)
        return std::nullopt;
    // Entries follow the 2-byte count at 12 bytes each: with the directory at 8, entry 0 starts at
    // 10 and entry 1 at 22; tag, type and the first value half sit at +0, +2 and +8.
    for (quint16 i = 0; i < *count; ++i) {
        const qsizetype entry = qsizetype(*ifd) + 2 + qsizetype(i) * 12;
        const auto tag = u16(entry);
        const auto type = u16(entry + 2);
        const auto value = u16(entry + 8);
        // An entry running off the data stops the whole search, even if a later entry would have
        // matched.
        if (!tag || !type || !value)
            return std::nullopt;
        // A matching tag with a value outside 1 to 8 is passed over and the search goes on.
        if (*tag == 0x0112 && *type == 3 && *value >= 1 && *value <= 8)
            return *value;
    }
    return std::nullopt;
}

// An APP1 segment holding nothing but the orientation.
QByteArray orientationSegment(quint16 orientation)
{
    // The TIFF data is built from scratch here, so nothing from the file's own EXIF block is ever
    // copied into it.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);                 // Orientation, SHORT, 1 value
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4);                                 // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length field counts itself but not the marker: the payload is 6 + 26 = 32 bytes, so the
    // field holds 34.
    const quint16 length = quint16(payload.size() + 2);
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    return segment + payload;
}

bool keepJpegSegment(quint8 marker, const QByteArray &payload)
{
    if (marker == 0xfe)                      // comment
        return false;
    if (marker < 0xe0 || marker > 0xef)      // tables, frames, restart intervals: the picture itself
        return true;
    if (marker == 0xe0)                      // JFIF / JFXX header
        return true;
    if (marker == 0xe2)                      // only the colour profile (not FlashPix or multi-picture data)
        return payload.startsWith(QByteArray("ICC_PROFILE\0", 12));
    if (marker == 0xee)                      // Adobe colour transform: needed to decode the colours right
        return payload.startsWith("Adobe");
    return false;                            // EXIF, XMP, IPTC and every other application block
}

std::optional<QByteArray> strippedJpeg(const QByteArray &d)
{
    // Starts with the two start-of-image bytes the caller has already checked.
    QByteArray out = d.left(2);
    std::optional<quint16> orientation;
    qsizetype pos = 2;
    qsizetype orientationAt = 2;             // after a JFIF header, when the file starts with one
    while (pos < d.size()) {
        // Between segments only a marker may stand; any other byte means the structure is lost,
        // and the file is refused.
        if (quint8(d[pos]) != 0xff)
            return std::nullopt;
        while (pos < d.size() && quint8(d[pos]) == 0xff)
            ++pos;                           // fill bytes
        if (pos >= d.size())
            return std::nullopt;
        const quint8 marker = quint8(d[pos]);
        ++pos;
        if (marker == 0xd9) {                // end of image
            out += QByteArray("\xff\xd9", 2);
            break;
        }
        // These markers carry no length field, so only the two marker bytes are copied.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            out += char(0xff);
            out += char(marker);
            continue;
        }
        if (pos + 2 > d.size())
            return std::nullopt;
        // The length counts its own two bytes, so a value below 2, or a segment running past the
        // end, is malformed.
        const quint16 length = be16(d, pos);
        if (length < 2 || pos + length > d.size())
            return std::nullopt;
        const QByteArray payload = d.mid(pos + 2, length - 2);
        // Each APP1 segment is tried until one yields an orientation, even though no APP1 segment
        // is ever kept.
        if (marker == 0xe1 && !orientation)
            orientation = exifOrientation(payload);
        if (keepJpegSegment(marker, payload)) {
            out += char(0xff);
            out += char(marker);
            // mid(pos, length) copies the length field together with the payload.
            out += d.mid(pos, length);
            // Set once, after the first APP0 segment that is kept, so the inserted orientation
            // segment follows it.
            if (marker == 0xe0 && orientationAt == 2)
                orientationAt = out.size();
        }
        pos += length;
        if (marker == 0xda) {                // start of scan: the compressed picture runs to the end
            out += d.mid(pos);
            break;
        }
    }
    // A value of 1 is the upright one and needs no segment; any other value found is inserted at
    // orientationAt.
    if (orientation && *orientation != 1)
        out.insert(orientationAt, orientationSegment(*orientation));
    // If the bytes end between segments, before the end or start-of-scan marker, what was copied
    // so far is still returned.
    return out;
}

// ---- PNG -------------------------------------------------------------------------------------------

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::optional<QByteArray> strippedPng(const QByteArray &d)
{
    QByteArray out = kPngSignature;
    qsizetype pos = kPngSignature.size();
    bool ended = false;
    while (pos < d.size() && !ended) {
        // A chunk is 12 bytes plus its data (length, type, data, CRC): an IHDR chunk with 13 data
        // bytes takes 25.
        if (pos + 12 > d.size())
            return std::nullopt;
        const quint32 length = be32(d, pos);
        // Checking the length against the size first keeps the addition below from going out of
        // range when a huge length is declared.
        if (length > quint32(d.size()) || pos + 12 + qsizetype(length) > d.size())
            return std::nullopt;
        const QByteArray type = d.mid(pos + 4, 4);
        const qsizetype chunkSize = 12 + qsizetype(length);
        // Dropped chunks go whole, CRC included; every other chunk, known or not, is copied
        // unchanged.
        static const QList<QByteArray> dropped{"tEXt", "zTXt", "iTXt", "eXIf", "tIME"};
        if (!dropped.contains(type))
            out += d.mid(pos, chunkSize);
        // The walk stops at IEND, so anything after it is dropped; data that ends before IEND
        // refuses the file.
        ended = type == "IEND";
        pos += chunkSize;
    }
    if (!ended)
        return std::nullopt;
    return out;
}

// ---- GIF -------------------------------------------------------------------------------------------

// The end of a run of sub-blocks starting at `pos` (just past its terminator), or -1.
qsizetype subBlocksEnd(const QByteArray &d, qsizetype pos)
{
    // Each sub-block is a size byte followed by that many bytes, and a size of 0 ends the run: for
    // 03 x y z 00 starting at 0 the result is 5. A size that jumps past the end gives -1.
    while (pos < d.size()) {
        const quint8 size = quint8(d[pos]);
        ++pos;
        if (size == 0)
            return pos;
        pos += size;
    }
    return -1;
}

std::optional<QByteArray> strippedGif(const QByteArray &d)
{
    // The 6-byte signature plus the 7-byte logical screen descriptor, whose packed flags are byte
    // 10.
    if (d.size() < 13)
        return std::nullopt;
    qsizetype pos = 13;
    const quint8 flags = quint8(d[10]);
    // With the global table flag set, the table holds 2^(n+1) three-byte entries: flags 0x87 give
    // 3 × 256 = 768 bytes, so blocks start at 781.
    if (flags & 0x80)
        pos += 3 * (qsizetype(1) << ((flags & 0x07) + 1));
    if (pos > d.size())
        return std::nullopt;
    QByteArray out = d.left(pos);
    while (pos < d.size()) {
        const quint8 introducer = quint8(d[pos]);
        if (introducer == 0x3b) {            // trailer
            // Anything after the trailer is dropped.
            out += char(0x3b);
            return out;
        }
        if (introducer == 0x21) {
            if (pos + 2 > d.size())
                return std::nullopt;
            const quint8 label = quint8(d[pos + 1]);
            const qsizetype end = subBlocksEnd(d, pos + 2);
            if (end < 0)
                return std::nullopt;
            // Graphic control, plain text and other non-application extensions stay.
            bool keep = label != 0xfe;       // comments go
            if (label == 0xff) {
                // An application extension's first sub-block is a size byte at pos + 2 followed by
                // 11 identifier bytes, compared here as one string.
                const QByteArray identifier = d.mid(pos + 3, 11);
                keep = identifier == "NETSCAPE2.0" || identifier == "ANIMEXTS1.0" || identifier == "ICCRGBG1012";
            }
            if (keep)
                out += d.mid(pos, end - pos);
            pos = end;
            continue;
        }
        if (introducer == 0x2c) {            // image: descriptor, colour table, LZW data
            // The image descriptor is 10 bytes, with its packed flags last, at pos + 9.
            if (pos + 10 > d.size())
                return std::nullopt;
            qsizetype next = pos + 10;
            const quint8 imageFlags = quint8(d[pos + 9]);
            if (imageFlags & 0x80)
                next += 3 * (qsizetype(1) << ((imageFlags & 0x07) + 1));
            next += 1;                       // LZW minimum code size
            if (next > d.size())
                return std::nullopt;
            const qsizetype end = subBlocksEnd(d, next);
            if (end < 0)
                return std::nullopt;
            out += d.mid(pos, end - pos);
            pos = end;
            continue;
        }
        // Any other introducer does not belong to the GIF structure, and the file is refused.
        return std::nullopt;
    }
    // Running out of data before the trailer refuses the file.
    return std::nullopt;
}

} // namespace

bool KVRImageMetadata::isStrippableExtension(const QString &extension)
{
    // Every dot is removed and the case is lowered: ".JPG" and "jpg" both pass.
    const QString e = QString(extension).remove(QLatin1Char('.')).toLower();
    return e == QLatin1String("jpg") || e == QLatin1String("jpeg") || e == QLatin1String("png")
        || e == QLatin1String("gif");
}

QByteArray KVRImageMetadata::dataWithoutMetadata(const QByteArray &data, const QString &extension, bool *ok)
{
    std::optional<QByteArray> stripped;
    // The format comes from the leading bytes; the extension is used only in the log line.
    if (data.startsWith(QByteArray("\xff\xd8", 2)))
        stripped = strippedJpeg(data);
    else if (data.startsWith(kPngSignature))
        stripped = strippedPng(data);
    else if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        stripped = strippedGif(data);
    if (ok)
        *ok = stripped.has_value();
    if (!stripped) {
        foundation::log(QStringLiteral("The %1 file's metadata could not be removed: not a well-formed image.")
                            .arg(extension));
        // Unrecognised or malformed data is returned exactly as given.
        return data;
    }
    return *stripped;
}
