// Random names and the paths of the application's own files.
#include "common/KVRSharedMethods.h"

#include "platform/foundation/paths.h"
#include "platform/foundation/random_text.h"

#include <QDir>

QString KVRSharedMethods::randomFilenameWithLengthAndPrefixExtension(quint64 length, const QString &prefix,
                                                                     const std::optional<QString> &extension)
{
    // The same routine makes the deletion password: the characters come from a secure source.
    QString name = prefix + foundation::randomAlphanumeric(length);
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
