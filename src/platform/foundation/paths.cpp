/*
 * Works out each application folder from LUMARET_HOME when it is set, else from Qt's standard
 * locations with a lumaret or Lumaret subfolder. Most getters pass through ensured(), so the
 * folder exists and its path is cleaned before it is returned; cachesLocation is the exception,
 * and the preferences and temporary folders are also made owner-only.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace foundation {

namespace {

// mkpath's result is ignored: a folder that cannot be made still has its path returned, and the
// caller's own file operations then fail.
QString ensured(const QString &path, bool ownerOnly = false)
{
    QDir().mkpath(path);
    // Only the last folder gets owner read, write and search; parents made by mkpath keep the
    // default mode.
    if (ownerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir::cleanPath(path);
}

QString underHome(const QString &relative)
{
    // Called only when the override is non-empty; an empty root would make the path relative to
    // the working folder.
    return QDir(Paths::homeOverride()).filePath(relative);
}

QString xdg(QStandardPaths::StandardLocation location, const QString &relative)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(relative);
}

} // namespace

QString Paths::homeOverride()
{
    // A variable that is set but empty counts as not set, because every caller tests isEmpty().
    return qEnvironmentVariable("LUMARET_HOME");
}

QString Paths::documentsDirectory()
{
    return ensured(homeOverride().isEmpty() ? xdg(QStandardPaths::GenericDataLocation, QStringLiteral("lumaret"))
                                            : underHome(QStringLiteral("Documents")));
}

QString Paths::appDirectory()
{
    return ensured(QDir(documentsDirectory()).filePath(QStringLiteral("Lumaret")));
}

QString Paths::cachesLocation()
{
    // Same choice of path as cachesDirectory(), with no mkpath, so calling it creates nothing.
    return QDir::cleanPath(homeOverride().isEmpty() ? xdg(QStandardPaths::GenericCacheLocation, QStringLiteral("lumaret"))
                                                    : underHome(QStringLiteral("Caches")));
}

QString Paths::cachesDirectory()
{
    return ensured(cachesLocation());
}

QString Paths::temporaryDirectory()
{
    // Without the override this goes through cachesDirectory(), so the cache folder is created as
    // well.
    return ensured(homeOverride().isEmpty() ? QDir(cachesDirectory()).filePath(QStringLiteral("tmp"))
                                            : underHome(QStringLiteral("tmp")),
                   true);
}

QString Paths::preferencesDirectory()
{
    return ensured(homeOverride().isEmpty() ? xdg(QStandardPaths::GenericConfigLocation, QStringLiteral("lumaret"))
                                            : underHome(QStringLiteral("Preferences")),
                   true);
}

QString Paths::picturesDirectory()
{
    return ensured(homeOverride().isEmpty() ? xdg(QStandardPaths::PicturesLocation, QStringLiteral("Lumaret"))
                                            : underHome(QStringLiteral("Pictures")));
}

QString Paths::userDefaultsFile()
{
    return QDir(preferencesDirectory()).filePath(QStringLiteral("defaults.plist"));
}

QStringList Paths::ownLibraryCandidates(const char *environmentVariable, const QString &fileName)
{
    // A library named by whoever starts the program is the one meant: another copy found instead would
    // hide that it is missing or broken.
    const QString named = qEnvironmentVariable(environmentVariable);
    if (!named.isEmpty())
        return {named};
    QStringList out;
    const QString appDir = QCoreApplication::applicationDirPath();
    // With no known application folder the list is empty, and there is nothing to try.
    if (!appDir.isEmpty())
        out << appDir + QLatin1Char('/') + fileName << appDir + QStringLiteral("/../lib/lumaret/") + fileName;
    return out;
}

} // namespace foundation
