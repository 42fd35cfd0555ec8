#pragma once

#include <QByteArrayView>
#include <QString>

namespace foundation {

// Whether a file's own structure says it is all there, for the formats the boards serve: JPEG, PNG, GIF,
// BMP, WebM (Matroska), PDF and SWF. The format is told by the bytes, not by a name. It is what a
// download goes by when the server named no length, so the end of the answer was only the end of the
// connection: a file cut there looks like a whole one to the transfer.
//
// Bytes after a format's end (a JPEG after its end-of-image mark, a PNG after IEND, a GIF after its
// trailer, a video appended to a phone photo) belong to a whole file: the end is found by walking the
// format's own segments, chunks or blocks, never by looking at the last few bytes.
//
// Where the structure cannot tell a cut from the whole, the file counts as whole:
// - a GIF that ends right after a complete image without its trailer (some writers leave it out);
// - a WebM whose segment does not declare its size (a recording) and that ends between two whole
//   elements;
// - a PDF cut exactly after an earlier revision's complete end ("startxref … %%EOF" and the end of its
//   line) before an update; a PDF counts as whole only when "%%EOF" is its very end, but for white
//   space, linearized or not (the length a linearized one names is its first revision's);
// - a zlib-compressed SWF that inflates to more than 32 MB: only that much is inflated to judge it.
// Any other format is Unknown: nothing in it says where it ends.
enum class Wholeness {
    Whole,
    Cut,
    Unknown,
};

Wholeness judgeWholeness(QByteArrayView bytes);
// The same for a file on disk (mapped, not read into memory); a file that cannot be read, or an empty
// one, counts as cut.
Wholeness judgeFileWholeness(const QString &path);

// A file judged once, as it was written: a mark on the file itself (an extended attribute, which moves
// and is renamed with it) that it was written whole, so it is never judged again. False where the file
// system keeps no such marks; such a file is judged by its structure as before.
bool markWrittenWhole(const QString &path);
bool isMarkedWrittenWhole(const QString &path);

} // namespace foundation
