#include "platform/foundation/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/xattr.h>
#include <zlib.h>

namespace foundation {

namespace {

using Bytes = const uchar *;

quint32 be32(Bytes p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint32 le32(Bytes p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// Segments from the start-of-image mark up to the end-of-image mark; the entropy-coded data after each
// start-of-scan runs up to the next mark that is neither a stuffed byte nor a restart. Stray bytes between
// segments are passed over as decoders do.
Wholeness jpeg(Bytes p, size_t n)
{
    size_t pos = 2;
    for (;;) {
        while (pos < n && p[pos] != 0xFF)
            ++pos;
        while (pos < n && p[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            return Wholeness::Cut;
        const uchar mark = p[pos++];
        if (mark == 0xD9)
            return Wholeness::Whole;
        if (mark == 0x00 || mark == 0x01 || mark == 0xD8 || (mark >= 0xD0 && mark <= 0xD7))
            continue;
        if (pos + 2 > n)
            return Wholeness::Cut;
        const size_t length = size_t(p[pos]) << 8 | p[pos + 1];
        if (length < 2)
            continue;
        if (pos + length > n)
            return Wholeness::Cut;
        pos += length;
        if (mark != 0xDA)
            continue;
        for (;;) {
            const auto *ff = static_cast<Bytes>(std::memchr(p + pos, 0xFF, n - pos));
            if (!ff || size_t(ff - p) + 1 >= n)
                return Wholeness::Cut;
            pos = size_t(ff - p);
            const uchar next = p[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                pos += 2;
            else if (next == 0xFF)
                pos += 1;
            else
                break;
        }
    }
}

// Chunks (length, type, data, check) up to IEND.
Wholeness png(Bytes p, size_t n)
{
    size_t pos = 8;
    for (;;) {
        if (pos + 8 > n)
            return Wholeness::Cut;
        const quint32 length = be32(p + pos);
        if (length > 0x7FFFFFFFu)
            return Wholeness::Unknown;
        const size_t end = pos + 12 + length;
        if (end > n)
            return Wholeness::Cut;
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0)
            return Wholeness::Whole;
        pos = end;
    }
}

// Extensions and images, each a run of sized sub-blocks, up to the trailer.
Wholeness gif(Bytes p, size_t n)
{
    if (n < 13)
        return Wholeness::Cut;
    size_t pos = 13;
    if (p[10] & 0x80)
        pos += size_t(3) << ((p[10] & 7) + 1);
    bool afterImage = false;
    const auto skipSubBlocks = [&]() {
        for (;;) {
            if (pos >= n)
                return false;
            const uchar size = p[pos++];
            if (size == 0)
                return true;
            pos += size;
        }
    };
    for (;;) {
        if (pos >= n)
            return afterImage ? Wholeness::Whole : Wholeness::Cut;
        const uchar introducer = p[pos];
        if (introducer == 0x3B)
            return Wholeness::Whole;
        if (introducer == 0x21) {
            pos += 2;
            if (!skipSubBlocks())
                return Wholeness::Cut;
            afterImage = false;
        } else if (introducer == 0x2C) {
            if (pos + 10 > n)
                return Wholeness::Cut;
            const uchar flags = p[pos + 9];
            pos += 10;
            if (flags & 0x80)
                pos += size_t(3) << ((flags & 7) + 1);
            pos += 1;   // the code size
            if (!skipSubBlocks())
                return Wholeness::Cut;
            afterImage = true;
        } else {
            return Wholeness::Unknown;
        }
    }
}

Wholeness bmp(Bytes p, size_t n)
{
    if (n < 6)
        return Wholeness::Cut;
    const quint32 declared = le32(p + 2);
    if (declared < 26)
        return Wholeness::Unknown;
    return n >= declared ? Wholeness::Whole : Wholeness::Cut;
}

// An EBML number: an element's identifier (marker kept) or size (marker dropped; all ones: unknown).
struct VarInt {
    enum class State { Ok, Short, Invalid } state = State::Invalid;
    quint64 value = 0;
    int width = 0;
    bool unknown = false;
};

VarInt readVarInt(Bytes p, size_t n, size_t pos, bool keepMarker)
{
    VarInt v;
    if (pos >= n) {
        v.state = VarInt::State::Short;
        return v;
    }
    const uchar first = p[pos];
    int width = 1;
    while (width <= 8 && !(first & (0x80 >> (width - 1))))
        ++width;
    if (width > 8 || (keepMarker && width > 4))
        return v;
    if (pos + size_t(width) > n) {
        v.state = VarInt::State::Short;
        return v;
    }
    const uchar mask = uchar(0xFF >> width);
    quint64 value = keepMarker ? first : (first & mask);
    bool allOnes = (first & mask) == mask;
    for (int i = 1; i < width; ++i) {
        value = (value << 8) | p[pos + size_t(i)];
        allOnes = allOnes && p[pos + size_t(i)] == 0xFF;
    }
    v.state = VarInt::State::Ok;
    v.value = value;
    v.width = width;
    v.unknown = !keepMarker && allOnes;
    return v;
}

constexpr quint64 kEbmlHeader = 0x1A45DFA3;
constexpr quint64 kSegment = 0x18538067;
constexpr quint64 kCluster = 0x1F43B675;

// The elements that stand directly in a segment: one of them ends a cluster of unknown size.
bool isTopLevel(quint64 id)
{
    switch (id) {
    case kEbmlHeader:
    case kSegment:
    case kCluster:
    case 0x114D9B74:   // seek head
    case 0x1549A966:   // info
    case 0x1654AE6B:   // tracks
    case 0x1C53BB6B:   // cues
    case 0x1254C367:   // tags
    case 0x1043A770:   // chapters
    case 0x1941A469:   // attachments
        return true;
    default:
        return false;
    }
}

Wholeness ebmlProblem(const VarInt &v)
{
    return v.state == VarInt::State::Short ? Wholeness::Cut : Wholeness::Unknown;
}

// Header and segment. A segment that declares its size is judged by it; one that does not (a recording
// written as it went) is walked element by element, clusters of unknown size child by child.
Wholeness matroska(Bytes p, size_t n)
{
    const VarInt headerSize = readVarInt(p, n, 4, false);
    if (headerSize.state != VarInt::State::Ok)
        return ebmlProblem(headerSize);
    if (headerSize.unknown)
        return Wholeness::Unknown;
    const quint64 segment = 4 + quint64(headerSize.width) + headerSize.value;
    if (segment >= n)
        return Wholeness::Cut;
    const VarInt segmentId = readVarInt(p, n, size_t(segment), true);
    if (segmentId.state != VarInt::State::Ok)
        return ebmlProblem(segmentId);
    if (segmentId.value != kSegment)
        return Wholeness::Unknown;
    const VarInt segmentSize = readVarInt(p, n, size_t(segment) + 4, false);
    if (segmentSize.state != VarInt::State::Ok)
        return ebmlProblem(segmentSize);
    size_t pos = size_t(segment) + 4 + size_t(segmentSize.width);
    if (!segmentSize.unknown)
        return quint64(pos) + segmentSize.value <= n ? Wholeness::Whole : Wholeness::Cut;

    // One element at `pos`: its identifier, size and where its data starts.
    struct Element {
        VarInt id, size;
        size_t data = 0;
    };
    const auto elementAt = [&](size_t at) {
        Element e;
        e.id = readVarInt(p, n, at, true);
        if (e.id.state == VarInt::State::Ok)
            e.size = readVarInt(p, n, at + size_t(e.id.width), false);
        e.data = at + size_t(e.id.width) + size_t(e.size.width);
        return e;
    };
    while (pos < n) {
        const Element e = elementAt(pos);
        if (e.id.state != VarInt::State::Ok)
            return ebmlProblem(e.id);
        if (e.size.state != VarInt::State::Ok)
            return ebmlProblem(e.size);
        if (!e.size.unknown) {
            if (quint64(e.data) + e.size.value > n)
                return Wholeness::Cut;
            pos = size_t(e.data + e.size.value);
            continue;
        }
        if (e.id.value != kCluster)
            return Wholeness::Unknown;
        pos = e.data;
        while (pos < n) {
            const VarInt id = readVarInt(p, n, pos, true);
            if (id.state != VarInt::State::Ok)
                return ebmlProblem(id);
            if (isTopLevel(id.value))
                break;
            const Element child = elementAt(pos);
            if (child.size.state != VarInt::State::Ok)
                return ebmlProblem(child.size);
            if (child.size.unknown)
                return Wholeness::Unknown;
            if (quint64(child.data) + child.size.value > n)
                return Wholeness::Cut;
            pos = size_t(child.data + child.size.value);
        }
    }
    return Wholeness::Whole;
}

bool isPdfSpace(uchar c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// The number after `key` followed by white space, as in "/L 12345"; -1 when there is none.
qint64 numberAfter(QByteArrayView text, QByteArrayView key)
{
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        qsizetype i = at + key.size();
        if (i >= text.size() || !isPdfSpace(uchar(text[i])))
            continue;
        while (i < text.size() && isPdfSpace(uchar(text[i])))
            ++i;
        qint64 value = -1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < (qint64(1) << 50))
            value = (value < 0 ? 0 : value * 10) + (text[i++] - '0');
        if (value >= 0)
            return value;
    }
    return -1;
}

// Where the trailer of the cross-reference section starting at `offset` begins: after a table ("xref")
// its "trailer" dictionary; for a cross-reference stream ("N G obj") the object's own dictionary. -1 when
// no section starts there.
qsizetype sectionTrailer(QByteArrayView text, qint64 offset)
{
    qsizetype i = qsizetype(offset);
    while (i < text.size() && isPdfSpace(uchar(text[i])))
        ++i;
    if (text.sliced(i).startsWith("xref"))
        return text.indexOf("trailer", i);
    for (int number = 0; number < 2; ++number) {
        const qsizetype digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == digits || i >= text.size() || !isPdfSpace(uchar(text[i])))
            return -1;
        while (i < text.size() && isPdfSpace(uchar(text[i])))
            ++i;
    }
    return text.sliced(i).startsWith("obj") ? i : -1;
}

// A PDF ends, as readers require, with "startxref", the offset of its cross-reference data, and "%%EOF",
// followed by nothing but the end of its line: an end mark further back is an earlier revision's, and what
// came after it was cut. The end mark is the file's own only when that offset names a cross-reference
// section after which no other revision ended: a PDF embedded in a stream of an update ends with end
// marks of its own, whose offsets count from its start, not the file's. A linearized file's last offset
// names the first page's section near the start, which lies before the first page's end mark; its trailer
// leads on ("/Prev") to the main section, and that one must then be the revision's. A linearized file
// also names in its first object the length of its first revision only (an update appended later leaves
// it as it was), so a file shorter than that is cut, and a longer one is judged by its end like any other.
Wholeness pdf(Bytes p, size_t n)
{
    const QByteArrayView all(reinterpret_cast<const char *>(p), qsizetype(n));
    const QByteArrayView start = all.first(qsizetype(std::min<size_t>(n, 1024)));
    if (const qsizetype at = start.indexOf("/Linearized"); at >= 0) {
        const qsizetype close = start.indexOf(">>", at);
        if (close < 0)
            return Wholeness::Cut;   // the dictionary itself did not arrive
        const qint64 firstRevision = numberAfter(start.sliced(at, close - at), "/L");
        if (firstRevision > 0 && quint64(firstRevision) > n)
            return Wholeness::Cut;
    }
    size_t end = n;
    while (end > 0 && isPdfSpace(p[end - 1]))
        --end;
    const QByteArrayView body = all.first(qsizetype(end));
    if (!body.endsWith("%%EOF"))
        return Wholeness::Cut;
    const qsizetype eof = body.size() - 5;
    const qsizetype startxref = body.first(eof).lastIndexOf("startxref");
    if (startxref < 0)
        return Wholeness::Cut;
    // "startxref", the offset and the end mark, with nothing else between them.
    qsizetype i = startxref + 9;
    if (i >= eof || !isPdfSpace(uchar(body[i])))
        return Wholeness::Cut;
    while (i < eof && isPdfSpace(uchar(body[i])))
        ++i;
    qint64 section = -1;
    while (i < eof && body[i] >= '0' && body[i] <= '9' && section < (qint64(1) << 50))
        section = (section < 0 ? 0 : section * 10) + (body[i++] - '0');
    while (i < eof && isPdfSpace(uchar(body[i])))
        ++i;
    if (section < 0 || i != eof)
        return Wholeness::Cut;
    // At most a few steps along the trailers, each further on in the file.
    for (int step = 0; step < 4; ++step) {
        if (section >= startxref)
            return Wholeness::Cut;
        const qsizetype trailer = sectionTrailer(body.first(startxref), section);
        if (trailer < 0)
            return Wholeness::Cut;
        if (body.sliced(qsizetype(section), startxref - qsizetype(section)).indexOf("%%EOF") < 0)
            return Wholeness::Whole;
        qsizetype trailerEnd = body.indexOf("startxref", trailer);
        if (const qsizetype stream = body.indexOf("stream", trailer); stream >= 0 && stream < trailerEnd)
            trailerEnd = stream;
        const qint64 next = numberAfter(body.sliced(trailer, trailerEnd - trailer), "/Prev");
        if (next <= section)
            return Wholeness::Cut;
        section = next;
    }
    return Wholeness::Cut;
}

// The most a zlib-compressed Flash file is inflated to be judged. Inflating takes time by what comes out,
// and a few megabytes of compressed zeros name gigabytes: real films stay far below this.
constexpr size_t kMaxInflated = 32 * 1024 * 1024;

// A zlib stream holding `declared` bytes: whole when it ends, or once all it names came out (more is
// never looked at); cut when the bytes run out first. A stream that names more than can be inflated
// here is whole as far as it was followed.
Wholeness deflated(Bytes p, size_t n, size_t declared)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return Wholeness::Unknown;
    stream.next_in = const_cast<Bytef *>(p);
    stream.avail_in = uInt(std::min<size_t>(n, 0xFFFFFFFFu));
    // Past the length it names, the stream still gets its check sum and end in.
    uchar out[64 * 1024];
    const size_t budget = std::min(declared, kMaxInflated) + sizeof out;
    int result = Z_OK;
    while (result == Z_OK && stream.total_out < budget) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    if (result == Z_STREAM_END)
        return Wholeness::Whole;
    // Z_BUF_ERROR: every byte was taken and the stream wants more.
    if (result == Z_BUF_ERROR)
        return Wholeness::Cut;
    if (result != Z_OK)
        return Wholeness::Unknown;
    return declared <= kMaxInflated ? Wholeness::Whole : Wholeness::Unknown;
}

// Flash: the uncompressed file names its length; the zlib-compressed one names the length of what its
// stream inflates to (after the 8 bytes of header); the LZMA-compressed one names the length of its
// compressed data.
Wholeness swf(Bytes p, size_t n)
{
    if (p[0] == 'F')
        return n >= 8 && n >= le32(p + 4) ? Wholeness::Whole : Wholeness::Cut;
    if (p[0] == 'C') {
        if (n <= 8)
            return Wholeness::Cut;
        const quint32 length = le32(p + 4);
        return deflated(p + 8, n - 8, length > 8 ? length - 8 : 0);
    }
    if (n < 17)
        return Wholeness::Cut;
    return n >= 17 + quint64(le32(p + 8)) ? Wholeness::Whole : Wholeness::Cut;
}

bool startsWith(Bytes p, size_t n, const char *magic, size_t length)
{
    return n >= length && std::memcmp(p, magic, length) == 0;
}

} // namespace

Wholeness judgeWholeness(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<Bytes>(bytes.data());
    const size_t n = size_t(bytes.size());
    if (n == 0)
        return Wholeness::Cut;
    if (startsWith(p, n, "\xFF\xD8", 2))
        return jpeg(p, n);
    if (startsWith(p, n, "\x89PNG\r\n\x1A\n", 8))
        return png(p, n);
    if (startsWith(p, n, "GIF87a", 6) || startsWith(p, n, "GIF89a", 6))
        return gif(p, n);
    if (startsWith(p, n, "\x1A\x45\xDF\xA3", 4))
        return matroska(p, n);
    if (startsWith(p, n, "BM", 2))
        return bmp(p, n);
    if (startsWith(p, n, "FWS", 3) || startsWith(p, n, "CWS", 3) || startsWith(p, n, "ZWS", 3))
        return swf(p, n);
    // Readers accept a few bytes before the header.
    if (QByteArrayView(bytes.first(qsizetype(std::min<size_t>(n, 1024)))).indexOf("%PDF-") >= 0)
        return pdf(p, n);
    // The first bytes of a known format that did not all arrive.
    static const char *const prefixes[] = {"\xFF\xD8", "\x89PNG\r\n\x1A\n", "GIF89a", "GIF87a", "\x1A\x45\xDF\xA3", "FWS", "CWS", "ZWS", "%PDF-"};
    for (const char *prefix : prefixes)
        if (n < std::strlen(prefix) && std::memcmp(p, prefix, n) == 0)
            return Wholeness::Cut;
    return Wholeness::Unknown;
}

Wholeness judgeFileWholeness(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Wholeness::Cut;
    const qint64 size = file.size();
    if (size <= 0)
        return Wholeness::Cut;
    if (const uchar *mapped = file.map(0, size)) {
        const Wholeness verdict = judgeWholeness(QByteArrayView(mapped, size));
        file.unmap(const_cast<uchar *>(mapped));
        return verdict;
    }
    return judgeWholeness(file.readAll());
}

namespace {
constexpr char kWrittenWhole[] = "user.lumaret.written-whole";
}

bool markWrittenWhole(const QString &path)
{
    return ::setxattr(QFile::encodeName(path).constData(), kWrittenWhole, "1", 1, 0) == 0;
}

bool isMarkedWrittenWhole(const QString &path)
{
    char value = 0;
    return ::getxattr(QFile::encodeName(path).constData(), kWrittenWhole, &value, 1) == 1 && value == '1';
}

} // namespace foundation
