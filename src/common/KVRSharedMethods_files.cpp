// Random names and the paths of the application's own files.
#include "common/KVRSharedMethods.h"

#include "platform/foundation/paths.h"

#include <QDir>
#include <QRandomGenerator>

QString KVRSharedMethods::randomFilenameWithLengthAndPrefixExtension(quint64 length, const QString &prefix,
                                                                     const std::optional<QString> &extension)
{
    // The same routine makes the deletion password, so the characters come from the operating system's
    // cryptographically secure source, never from a seeded generator.
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr quint32 alphabetSize = sizeof(alphabet) - 1;
    QRandomGenerator *random = QRandomGenerator::system();

    QString name = prefix;
    name.reserve(prefix.size() + qsizetype(length) + (extension ? extension->size() + 1 : 0));
    for (quint64 i = 0; i < length; ++i)
        name.append(QLatin1Char(alphabet[random->bounded(alphabetSize)]));
    if (extension)
        name.append(QLatin1Char('.')).append(*extension);
    return name;
}

QString KVRSharedMethods::randomFilenameWithLengthAndPrefix(quint64 length, const QString &prefix)
{
    return randomFilenameWithLengthAndPrefixExtension(length, prefix, std::nullopt);
}

QString KVRSharedMethods::pathToFileWithFilename(const QString &fileName)
{
    // Callers write to the answer at once (watched threads, reading positions), so the folder must exist
    // even on a first run; appDirectory() creates it.
    return QDir(foundation::Paths::appDirectory()).filePath(fileName);
}
