// The file judge's verdicts on the fuzzer's seeds (one small file of each format the boards serve),
// whole and cut, and on the ends that once fooled it.
#include "platform/foundation/whole_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

using foundation::judgeWholeness;
using foundation::Wholeness;

namespace {

QByteArray seed(const char *name)
{
    QFile file(QDir(QStringLiteral(LUMARET_FUZZ_CORPUS_DIR "/whole_file")).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray le32(quint32 v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24);
}

// A zlib stream of `megabytes` MB of zeros, made of one flushed block repeated (quick to make at any size).
QByteArray zerosDeflated(int megabytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 16, '\0');
    const auto pass = [&](int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = flush == Z_FINISH ? 0 : uInt(zeros.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        return out.left(out.size() - qsizetype(stream.avail_out));
    };
    QByteArray result = pass(Z_FULL_FLUSH);   // the zlib header and the first megabyte
    const QByteArray block = pass(Z_FULL_FLUSH);
    for (int i = 1; i < megabytes; ++i)
        result += block;
    (void)pass(Z_FINISH);
    deflateEnd(&stream);
    // Every further block is made the same, so the stream's end is written by hand: an empty last
    // block and the check sum of that many zeros.
    const quint32 adler = quint32((quint64(megabytes) << 20) % 65521) << 16 | 1;
    result += QByteArray("\x03\x00", 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        result += char((adler >> shift) & 0xFF);
    return result;
}

} // namespace

// Each seed is whole; cut at a quarter, at half and one byte short of its end, it is cut.
TEST(WholeFile, EachFormatsSeedIsWholeAndCutWhereverItIsCut)
{
    const struct {
        const char *name;
        bool lastByteCounts;   // a cut of the last byte is a cut (not so for a missing trailer or line end)
    } seeds[] = {
        {"picture.jpg", true},   {"picture.png", true},    {"animation.gif", false}, {"picture.bmp", true},
        {"video.webm", true},    {"recording.webm", true}, {"updated.pdf", false},   {"movie-fws.swf", true},
        {"movie-cws.swf", true}, {"movie-zws.swf", true}, {"linearized-updated.pdf", false},
        {"attachment-update.pdf", false},
    };
    for (const auto &s : seeds) {
        SCOPED_TRACE(s.name);
        const QByteArray bytes = seed(s.name);
        ASSERT_GT(bytes.size(), 32);
        EXPECT_EQ(judgeWholeness(bytes), Wholeness::Whole);
        EXPECT_EQ(judgeWholeness(bytes.left(bytes.size() / 4)), Wholeness::Cut);
        EXPECT_EQ(judgeWholeness(bytes.left(bytes.size() / 2)), Wholeness::Cut);
        EXPECT_EQ(judgeWholeness(bytes.left(bytes.size() - 2)), Wholeness::Cut);
        if (s.lastByteCounts) {
            EXPECT_EQ(judgeWholeness(bytes.left(bytes.size() - 1)), Wholeness::Cut);
        }
        EXPECT_EQ(judgeWholeness(bytes.left(3)), Wholeness::Cut);
    }
    EXPECT_EQ(judgeWholeness(QByteArray()), Wholeness::Cut);
    EXPECT_EQ(judgeWholeness(QByteArray("plain text, no format")), Wholeness::Unknown);
}

// A PDF is whole only when "%%EOF" ends it, but for the end of its line: a cut anywhere after an
// earlier revision's end is a cut, short of exactly that end, which nothing can tell from a whole file.
TEST(WholeFile, APdfIsWholeOnlyWithItsEndMarkAtItsVeryEnd)
{
    const QByteArray pdf = seed("updated.pdf");
    const qsizetype lastEnd = pdf.lastIndexOf("%%EOF");
    const qsizetype firstEnd = pdf.indexOf("%%EOF") + 6;   // with its line end
    ASSERT_GT(lastEnd, firstEnd);
    ASSERT_EQ(pdf.at(firstEnd - 1), '\n');
    for (qsizetype cut = firstEnd + 1; cut < lastEnd + 5; ++cut)
        ASSERT_EQ(judgeWholeness(pdf.left(cut)), Wholeness::Cut) << "cut after " << cut << " of " << pdf.size() << " bytes";
    EXPECT_EQ(judgeWholeness(pdf.left(firstEnd)), Wholeness::Whole);
    EXPECT_EQ(judgeWholeness(pdf.left(lastEnd + 5)), Wholeness::Whole);
    EXPECT_EQ(judgeWholeness(pdf + "\r\n \t\n"), Wholeness::Whole);
    EXPECT_EQ(judgeWholeness(pdf + "% a comment after the end\n"), Wholeness::Cut);
}

// A linearized PDF names in its first object the length of its first revision; an update appended later
// leaves that length as it was. Cut anywhere, the file is judged by its end: every cut is a cut but the
// one exactly at the first revision's end, which nothing can tell from a whole file, and the whole file.
TEST(WholeFile, ALinearizedPdfWithAnUpdateIsJudgedByItsEndNotByTheLengthItNames)
{
    const QByteArray pdf = seed("linearized-updated.pdf");
    const qsizetype at = pdf.indexOf("/L ");
    ASSERT_GT(at, 0);
    const qsizetype firstRevision = pdf.mid(at + 3, 7).toLongLong();
    ASSERT_EQ(pdf.at(firstRevision - 1), '\n');
    ASSERT_TRUE(pdf.first(firstRevision).endsWith("%%EOF\n"));
    const qsizetype lastEnd = pdf.lastIndexOf("%%EOF");
    ASSERT_GT(lastEnd, firstRevision);
    ASSERT_EQ(lastEnd + 6, pdf.size());
    std::vector<qsizetype> misjudged;
    for (qsizetype cut = 1; cut < pdf.size(); ++cut) {
        const bool whole = cut == firstRevision || cut == lastEnd + 5;
        if (judgeWholeness(pdf.left(cut)) != (whole ? Wholeness::Whole : Wholeness::Cut))
            misjudged.push_back(cut);
    }
    EXPECT_TRUE(misjudged.empty()) << misjudged.size() << " cut points misjudged, the first after " << misjudged.front()
                                   << " of " << pdf.size() << " bytes (the first revision ends at " << firstRevision << ")";
    EXPECT_EQ(judgeWholeness(pdf), Wholeness::Whole);
}

// An update that carries a whole PDF in a stream (an attachment) holds that PDF's end marks, each after
// its own "startxref" and an offset counted from the attachment's start. Cut right after one of them, the
// file is cut: its last offset does not name a section of this file after which no revision ended. Every
// cut inside the update is a cut; the file is whole only at the first revision's end and at its own end.
TEST(WholeFile, APdfCutAfterTheEndMarkOfAnAttachedPdfIsCut)
{
    const QByteArray updated = seed("updated.pdf");
    const QByteArray base = updated.left(updated.indexOf("%%EOF") + 6);
    // One attachment whose offset lands on the base's own table, one whose offsets land inside the stream.
    for (const QByteArray &attached : {base, updated}) {
        SCOPED_TRACE(attached.size());
        QByteArray pdf = base + "5 0 obj\n<< /Type /EmbeddedFile /Length " + QByteArray::number(attached.size())
            + " >>\nstream\n" + attached + "\nendstream\nendobj\n";
        const qsizetype table = pdf.size();
        pdf += "xref\n0 1\n0000000000 65535 f \n5 1\n" + QByteArray::number(base.size()).rightJustified(10, '0')
            + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev 186 >>\nstartxref\n" + QByteArray::number(table)
            + "\n%%EOF\n";
        ASSERT_EQ(judgeWholeness(pdf), Wholeness::Whole);
        const qsizetype stream = pdf.indexOf("stream\n", base.size()) + 7;
        int marks = 0;
        for (qsizetype mark = pdf.indexOf("%%EOF", stream); mark >= 0 && mark < table; mark = pdf.indexOf("%%EOF", mark + 1)) {
            ++marks;
            EXPECT_EQ(judgeWholeness(pdf.left(mark + 5)), Wholeness::Cut) << "cut after the attachment's end mark at " << mark;
            EXPECT_EQ(judgeWholeness(pdf.left(mark + 6)), Wholeness::Cut) << "cut after the attachment's end mark at " << mark;
        }
        EXPECT_GE(marks, 1);
        std::vector<qsizetype> misjudged;
        for (qsizetype cut = base.size() + 1; cut < pdf.size() - 1; ++cut)
            if (judgeWholeness(pdf.left(cut)) != Wholeness::Cut)
                misjudged.push_back(cut);
        EXPECT_TRUE(misjudged.empty()) << misjudged.size() << " cuts judged whole, the first after " << misjudged.front()
                                       << " of " << pdf.size() << " bytes";
        EXPECT_EQ(judgeWholeness(pdf.left(base.size())), Wholeness::Whole);
    }
}

// A zlib-compressed Flash file is inflated only as far as the length its header names (and never past a
// bound): what lies beyond is not looked at.
TEST(WholeFile, ACompressedFlashFileIsInflatedOnlyAsFarAsItsHeaderSays)
{
    const QByteArray stream = zerosDeflated(48);
    const auto flash = [](quint32 length, const QByteArray &deflated) { return "CWS\x0A" + le32(length) + deflated; };
    // Whole, and longer than is ever inflated to judge it: followed that far, it is not cut.
    EXPECT_EQ(judgeWholeness(flash(8 + (48u << 20), stream)), Wholeness::Unknown);
    // Its header names 1 MB, and that much came: the rest of the stream is never inflated.
    EXPECT_EQ(judgeWholeness(flash(8 + (1u << 20), stream.left(stream.size() / 2))), Wholeness::Whole);
    // It names more than is ever inflated to judge it: cut past that point, it cannot be told from whole.
    EXPECT_EQ(judgeWholeness(flash(0xFFFFFFFFu, stream.left(stream.size() * 7 / 8))), Wholeness::Unknown);
    // Cut before the length it names came out, or inside the check sum after it.
    EXPECT_EQ(judgeWholeness(flash(8 + (48u << 20), stream.left(stream.size() / 64))), Wholeness::Cut);
    const QByteArray small = zerosDeflated(4);
    EXPECT_EQ(judgeWholeness(flash(8 + (4u << 20), small.left(small.size() / 2))), Wholeness::Cut);
    EXPECT_EQ(judgeWholeness(flash(8 + (4u << 20), small)), Wholeness::Whole);
    EXPECT_EQ(judgeWholeness(flash(8 + (4u << 20), small.left(small.size() - 2))), Wholeness::Cut);
}
