#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace sys {

// The saved-photos album ("the camera roll"): the Pictures folder of the application (Paths). Saving
// copies a picture's bytes unchanged into a new file there (an animated GIF stays animated), named
// after the picture with only safe characters and never replacing a file already there. The disk work
// runs on a worker thread; the answer comes back on the main thread.
class PhotoLibrary
{
public:
    // path: the file written (empty on failure); error: why it failed (empty on success).
    using Completion = std::function<void(const QString &path, const QString &error)>;

    // `suggestedName` gives the file its name (its folder part is ignored); the extension follows
    // what the bytes are (JPEG, PNG, GIF, WebP, ...). Data that is no picture is refused.
    static void writeImageDataToSavedPhotosAlbum(const QByteArray &data, const QString &suggestedName,
                                                 Completion completion, QObject *context = nullptr);
    // The same for a file on disk (read on the worker thread too).
    static void writeImageFileToSavedPhotosAlbum(const QString &filePath, const QString &suggestedName,
                                                 Completion completion, QObject *context = nullptr);

    // The work itself, on the calling thread: answers the path written, or an empty text and `error`.
    static QString write(const QByteArray &data, const QString &suggestedName, QString *error);
    static QString safeFileName(const QString &suggestedName);
    // Removes partial files of saves cut off between writing and naming (a kill, a crash) from the
    // Pictures folder: only files named as this library names them, and none a running save holds.
    static void removeLeftoverPartialFiles();
};

} // namespace sys
