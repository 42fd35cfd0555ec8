#include "platform/system/photo_library.h"

#include "platform/foundation/checked_file.h"
#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

QString PhotoLibrary::safeFileName(const QString &suggestedName)
{
    // Only the last part of what the service or the address said, in characters that are safe anywhere.
    QString base = QFileInfo(suggestedName).completeBaseName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    base = base.left(100);
    return base.isEmpty() ? QStringLiteral("image") : base;
}

namespace {

// Partial files of saves: hidden, named by a random identifier, so that each save has its own and a
// leftover of one cut off by a kill can be told from anything else in the folder.
const QRegularExpression &partialName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.lumaret-save-[0-9a-f]{32}\\.part$"));
    return pattern;
}

QString newPartialPath(const QDir &dir)
{
    return dir.filePath(QStringLiteral(".lumaret-save-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
}

// Gives the file at `from` the name `to` unless something has that name already (errno EEXIST then).
// One step, so two saves can never take the same name, nor one replace a file another put there.
bool renameIfFree(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of rename: a new link fails just the same when the name is taken.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

} // namespace

QString PhotoLibrary::write(const QByteArray &data, const QString &suggestedName, QString *error)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format = QImageReader::imageFormat(&buffer);
    if (data.isEmpty() || format.isEmpty()) {
        if (error)
            *error = QStringLiteral("not a picture");
        return {};
    }
    if (format == "jpeg")
        format = "jpg";
    const QDir dir(foundation::Paths::picturesDirectory());
    const QString base = safeFileName(suggestedName);
    const QString extension = QString::fromLatin1(format);
    // Written whole under a hidden name of its own, then given the first free name in one step: another
    // program never finds half a picture, saves running at once never share a file or a name, and a
    // write that fails says why in the user's words ("the disk is full").
    const QString partial = newPartialPath(dir);
    QString failure;
    {
        // Made marked, and marked until it has its name: a sweep at another start leaves it alone.
        int error = 0;
        const foundation::FileInUse mark = foundation::FileInUse::createFile(partial, &error);
        foundation::CheckedFileWriter file(partial);
        if (!mark.isLocked()) {
            failure = foundation::CheckedFileWriter::textForErrorNumber(error);
        } else if (!file.open(QIODevice::WriteOnly)) {
            failure = file.failureText();
        } else {
            file.write(data);
            file.close();
            if (file.failed())
                failure = file.failureText();
        }
        if (failure.isEmpty()) {
            QString path = dir.filePath(base + QLatin1Char('.') + extension);
            for (int n = 2; !renameIfFree(partial, path); ++n) {
                if (errno != EEXIST || n > 100000) {
                    failure = errno == EEXIST ? QStringLiteral("no free name for the picture")
                                              : foundation::CheckedFileWriter::textForErrorNumber(errno);
                    break;
                }
                path = dir.filePath(QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(extension));
            }
            if (failure.isEmpty())
                return path;
        }
    }
    QFile::remove(partial);
    if (error)
        *error = failure;
    return {};
}

void PhotoLibrary::removeLeftoverPartialFiles()
{
    const QFileInfoList files = QDir(foundation::Paths::picturesDirectory())
                                    .entryInfoList({QStringLiteral(".lumaret-save-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        // Only our own, and none that a save running now (in this process or another) is writing.
        if (file.isSymLink() || !partialName().match(file.fileName()).hasMatch())
            continue;
        if (foundation::FileInUse::removeUnlessInUse(file.filePath()))
            foundation::log(QStringLiteral("Removed the partial save %1").arg(file.filePath()));
    }
}

namespace {

void runAndAnswer(std::function<QString(QString *)> job, PhotoLibrary::Completion completion, QObject *context)
{
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject *receiver = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([job = std::move(job), completion = std::move(completion), guard, hadContext,
                                          receiver] {
        QString error;
        const QString path = job(&error);
        QMetaObject::invokeMethod(receiver, [completion, guard, hadContext, path, error] {
            if (hadContext && !guard)
                return;
            if (completion)
                completion(path, error);
        }, Qt::QueuedConnection);
    });
}

} // namespace

void PhotoLibrary::writeImageDataToSavedPhotosAlbum(const QByteArray &data, const QString &suggestedName,
                                                    Completion completion, QObject *context)
{
    runAndAnswer([data, suggestedName](QString *error) { return write(data, suggestedName, error); },
                 std::move(completion), context);
}

void PhotoLibrary::writeImageFileToSavedPhotosAlbum(const QString &filePath, const QString &suggestedName,
                                                    Completion completion, QObject *context)
{
    runAndAnswer([filePath, suggestedName](QString *error) {
        QFile file(filePath);
        if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            *error = filePath.isEmpty() ? QStringLiteral("no file") : file.errorString();
            return QString();
        }
        return write(file.readAll(), suggestedName, error);
    }, std::move(completion), context);
}

} // namespace sys
