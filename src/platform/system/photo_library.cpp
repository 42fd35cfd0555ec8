#include "platform/system/photo_library.h"

#include "platform/foundation/checked_file.h"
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
    QString path = dir.filePath(base + QLatin1Char('.') + QString::fromLatin1(format));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(QString::fromLatin1(format)));
    // Written beside its place under a hidden name and renamed into it once whole: another program never
    // finds half a picture, and a write that fails says why in the user's words ("the disk is full").
    const QString partial = dir.filePath(QStringLiteral(".%1.part").arg(QFileInfo(path).fileName()));
    if (!foundation::CheckedFileWriter::writeWhole(path, partial, data, error))
        return {};
    return path;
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
