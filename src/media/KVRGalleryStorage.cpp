/*
 * Carries out the gallery's file operations: listing, naming and removing albums, and listing,
 * moving and deleting media files together with their thumbnails. Helpers in the anonymous
 * namespace do renames, copies and unlinks with POSIX calls, so a move never overwrites an entry
 * and a copy never appears half-written under its final name. moveMedia writes a JSON note in the
 * root before its first step and removes it after its last; finishInterruptedMoves reads any notes
 * left behind and completes those moves from what it finds on disk. post runs jobs one at a time
 * on a single worker thread, and the first job of the process runs finishInterruptedMoves before
 * its own work.
 */
#include "media/KVRGalleryStorage.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/checked_file.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <mutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pool is made on the first call; a function-local static is initialised once even when
// several threads call at the same time.
QThreadPool *workerPool()
{
    // One thread: gallery operations touch the same folders and must happen in the order asked.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        // A negative expiry keeps the one thread alive between jobs instead of letting it end when
        // idle.
        p->setExpiryTimeout(-1);
        // Its work makes pictures (the albums' covers): over before the application object ends.
        foundation::addApplicationWorkPool(p);
        return p;
    }();
    return pool;
}

QString cleanAbsolute(const QString &path)
{
    // An empty path stays empty, so callers can still test isEmpty after cleaning. Any other path
    // is made absolute and its ".", ".." and doubled slashes are collapsed, so two spellings of
    // one place compare equal. Links are not resolved.
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString &path)
{
    // A relative path is resolved against the current directory before its last component is
    // dropped.
    return QFileInfo(path).absolutePath();
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// A media file as the gallery handles it: a direct entry of an album.
bool isInsideAnAlbum(const QString &path)
{
    // For "<root>/Trip/a.png" the folder is "<root>/Trip", which isAlbumPath accepts. For
    // "<root>/Trip/_thumbs/as.jpg" the folder's parent is "<root>/Trip" rather than the root, so a
    // thumbnail never counts as a media file. A path ending in "/" has an empty name and is
    // refused.
    const QFileInfo info(path);
    return !info.fileName().isEmpty() && KVRGalleryStorage::isAlbumPath(info.absolutePath());
}

// A thumbnail as the gallery handles it: a direct entry of an album's "_thumbs" folder.
bool isInsideAThumbnailFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The "_thumbs" folder itself must not be a link, so a thumbnail is only accepted when it lies
    // in the album's real folder.
    return !info.fileName().isEmpty() && QFileInfo(folder).fileName() == KVRGalleryStorage::thumbnailFolderName()
        && !isLink(folder) && KVRGalleryStorage::isAlbumPath(parentOf(folder));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Renames `from` to `to` unless something is at `to` already; atomic where the file system can do it.
bool moveWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    // The names are converted to the file system's encoding for the POSIX calls.
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // With RENAME_NOREPLACE the kernel fails with EEXIST instead of replacing whatever is at the
    // destination, in one atomic step.
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the kernel or file system does not support the flag, so the link
    // route is tried. Any other errno, such as EEXIST or ENOENT, is the real answer.
    if (errno != EINVAL && errno != ENOSYS) {
        *error = systemError(errno);
        return false;
    }
#endif
    // File systems without that flag: a hard link cannot replace anything either.
    if (::link(src.constData(), dst.constData()) == 0) {
        // After link both names point to one inode. Unlinking the source completes the move; a
        // kill between the two calls leaves the file under both names, which sameFile later
        // detects.
        if (::unlink(src.constData()) == 0)
            return true;
        // errno is saved before the cleanup unlink can change it. Removing the new name leaves the
        // file only at its old name.
        const int e = errno;
        ::unlink(dst.constData());
        *error = systemError(e);
        return false;
    }
    *error = systemError(errno);
    return false;
}

bool removeFile(const QString &path, QString *error)
{
    // unlink removes a file or the link itself, never a folder. On failure the reason goes to
    // `error`.
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    *error = systemError(errno);
    return false;
}

bool exists(const QString &path)
{
    // A dangling link is still something standing at that name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Whether another media file of the same album shows `thumbnailPath` (a.png and a.webm share "as.jpg").
bool thumbnailSharedWithAnotherFile(const QString &thumbnailPath, const QString &mediaPath)
{
    // Only names with the same base are looked at: for "cat.png" that means "cat.gif", "cat.webm"
    // and so on. Each must also be a media file whose rule-made thumbnail path equals
    // `thumbnailPath`. The file itself is skipped by name, so the answer is the same whether or
    // not it has already left the folder.
    const QString album = parentOf(mediaPath);
    const QString base = KVRGalleryStorage::deletingPathExtension(QFileInfo(mediaPath).fileName());
    const QString self = QFileInfo(mediaPath).fileName();
    QDirIterator it(album, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name == self || KVRGalleryStorage::deletingPathExtension(name) != base)
            continue;
        const QString other = it.filePath();
        if (KVRGalleryStorage::fileCompliesToGallerySpecifications(other)
            && cleanAbsolute(KVRGalleryStorage::thumbnailPathForMediaPath(other)) == cleanAbsolute(thumbnailPath))
            return true;
    }
    return false;
}

// The leading dot hides notes. Notes are files, so albumPaths never lists them, and
// albumNameProblem refuses a leading dot, so no album can take a note's name.
const QString kMoveNotePrefix = QStringLiteral(".move-");

// The note of a move about to start, in the root: the target album and each media file with its
// thumbnail. Empty when it could not be written (a full disk): the move goes on without one.
QString writeMoveNote(const QList<KVRGalleryStorage::MediaFiles> &items, const QString &targetAlbum)
{
    // Items with an empty photoPath are left out, as the move loop skips them too.
    QJsonArray list;
    for (const KVRGalleryStorage::MediaFiles &item : items)
        if (!item.photoPath.isEmpty())
            list.append(QJsonArray{cleanAbsolute(item.photoPath), cleanAbsolute(item.thumbnailPath)});
    // The note reads {"target": album, "items": [[photo, thumbnail], ...]}. The paths are cleaned
    // the same way moveMedia and finishInterruptedMoves clean theirs, so they compare equal.
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("target"), cleanAbsolute(targetAlbum)},
                                                      {QStringLiteral("items"), list}})
                                .toJson(QJsonDocument::Compact);
    // A fresh UUID in the name keeps notes of different moves apart.
    const QString note = KVRGalleryStorage::pathInFolder(
        KVRGalleryStorage::rootDirectory(), kMoveNotePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString error;
    // The second argument is the interim name. finishInterruptedMoves treats a note still ending
    // in ".part" as one whose move had not begun.
    if (!foundation::CheckedFileWriter::writeWhole(note, note + QStringLiteral(".part"), text, &error)) {
        foundation::log(QStringLiteral("Moving media: no note of the move could be written: %1").arg(error));
        return {};
    }
    return note;
}

// The same file under two names (a move by link and unlink cut between the two).
bool sameFile(const QString &a, const QString &b)
{
    // lstat compares links themselves, not their targets. The same device and inode mean one file
    // under two names; if either lstat fails the answer is false.
    struct stat sa {}, sb {};
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::lstat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Sizes are compared first, so files of different lengths are never read. Files of equal size
    // are read whole into memory.
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.size() == fb.size()
        && fa.readAll() == fb.readAll();
}

// Where a copy is written before it takes its name, beside it: a copy cut short by a kill is left
// under this name, never as a cut-short file under the real one.
QString partialCopyPath(const QString &to)
{
    // For "<album>/_thumbs/cats.jpg" this gives "<album>/_thumbs/.cats.jpg.part", a hidden name
    // beside the target.
    return KVRGalleryStorage::pathInFolder(parentOf(to), QStringLiteral(".%1.part").arg(QFileInfo(to).fileName()));
}

bool copyFile(const QString &from, const QString &to, QString *error)
{
    // The copy is refused before anything is written when the target is taken. The reason given is
    // the EEXIST text.
    if (exists(to)) {
        *error = systemError(EEXIST);
        return false;
    }
    const QString partial = partialCopyPath(to);
    QString ignored;
    if (exists(partial))
        removeFile(partial, &ignored);   // left by a copy cut short
    // Every write checked: a copy cut short by a full disk is reported and removed, never kept.
    if (!foundation::CheckedFileWriter::copyFile(from, partial, error))
        return false;
    // A copy of a file that was written whole is whole as well.
    if (foundation::isMarkedWrittenWhole(from))
        foundation::markWrittenWhole(partial);
    // The final rename still refuses to replace a file that appeared at `to` during the copy. On
    // any failure the partial file is removed, so nothing is left under the interim name.
    if (moveWithoutReplacing(partial, to, error))
        return true;
    removeFile(partial, &ignored);
    return false;
}

} // namespace

QString KVRGalleryStorage::rootDirectory()
{
    // The root is a fixed relative path joined to the platform's documents directory.
    return QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Lumaret/Gallery"));
}

QString KVRGalleryStorage::pathInFolder(const QString &folder, const QString &name)
{
    // The name is joined by plain concatenation, and the slash is added only when the folder does
    // not already end in one.
    QString base = QFileInfo(folder).absoluteFilePath();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + name;
}

QString KVRGalleryStorage::thumbnailFolderName()
{
    return QStringLiteral("_thumbs");
}

const QStringList &KVRGalleryStorage::acceptableExtensions()
{
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("jpg"),
                                        QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("webm"),
                                        QStringLiteral("pdf"), QStringLiteral("swf")};
    return extensions;
}

QString KVRGalleryStorage::pathExtension(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // `dot > 0` rules out both "no dot" (-1) and a leading dot (0). "a.b.webm" gives "webm";
    // ".png" and "README" give an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString KVRGalleryStorage::deletingPathExtension(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The same rule applies: "a.b.webm" gives "a.b", and ".png" stays ".png".
    return dot > 0 ? name.left(dot) : name;
}

QString KVRGalleryStorage::thumbnailPathForMediaPath(const QString &mediaPath)
{
    const QFileInfo info(mediaPath);
    // "<root>/Trip/cat.png" maps to "<root>/Trip/_thumbs/cats.jpg". "cat.webm" maps to the same
    // path, which is how two files come to share one thumbnail.
    return pathInFolder(pathInFolder(info.absolutePath(), thumbnailFolderName()),
                        QStringLiteral("%1s.jpg").arg(deletingPathExtension(info.fileName())));
}

bool KVRGalleryStorage::fileCompliesToGallerySpecifications(const QString &path)
{
    // The folder test comes first, so a folder named "x.png" does not count. The extension is
    // lowercased, so "A.PNG" counts.
    if (QFileInfo(path).isDir())
        return false;
    return acceptableExtensions().contains(pathExtension(path).toLower());
}

// ---- Albums ----

bool KVRGalleryStorage::ensureRootDirectory(QString *error)
{
    const QString root = rootDirectory();
    if (QFileInfo(root).isDir())
        return true;
    // Something that is not a folder at the root's name makes this fail without calling mkpath.
    // The isDir test after mkpath catches a root that still is not a real folder. The message is
    // written only when a pointer was passed.
    if (exists(root) || !QDir().mkpath(root) || !QFileInfo(root).isDir()) {
        if (error)
            *error = foundation::tr(QStringLiteral("GALLERY_FOLDER_UNAVAILABLE")).arg(root);
        return false;
    }
    foundation::log(QStringLiteral("Created gallery directory."));
    return true;
}

std::optional<QStringList> KVRGalleryStorage::albumPaths(QString *error)
{
    if (!ensureRootDirectory(error))
        return std::nullopt;
    QStringList albums;
    // NoSymLinks leaves out linked folders, in line with isAlbumPath. Hidden folders are listed,
    // and the root's move notes are files, so they are not.
    QDirIterator it(rootDirectory(), QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext())
        albums << it.next();
    return albums;
}

bool KVRGalleryStorage::isAlbumPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // "<root>/Trip/" has an empty name and is refused, as are "." and "..".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The cleaned parent must be the cleaned root, so "<root>/Trip/Sub" is not an album. isDir
    // follows links, so the isSymLink test is what refuses a link to a folder.
    return cleanAbsolute(info.absolutePath()) == cleanAbsolute(rootDirectory()) && info.isDir() && !info.isSymLink();
}

bool KVRGalleryStorage::isBlankAlbumName(const QString &name)
{
    // trimmed strips whitespace, so "   " counts as blank.
    return name.trimmed().isEmpty();
}

QString KVRGalleryStorage::albumNameProblem(const QString &name)
{
    // A "/" would make a nested path, and a NUL cannot appear in a POSIX file name.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return foundation::tr(QStringLiteral("ALBUM_NAME_SLASH"));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return foundation::tr(QStringLiteral("ALBUM_NAME_DOTS"));
    if (name.startsWith(QLatin1Char('.')))
        return foundation::tr(QStringLiteral("ALBUM_NAME_LEADING_DOT"));
    // The limit counts encoded bytes, not characters. For example, 100 characters of 3 bytes each
    // in UTF-8 make 300 bytes and are refused.
    if (QFile::encodeName(name).size() > 255)
        return foundation::tr(QStringLiteral("ALBUM_NAME_TOO_LONG"));
    return {};
}

KVRGalleryStorage::AlbumResult KVRGalleryStorage::createAlbum(const QString &name, bool ownerOnly)
{
    AlbumResult result;
    // Blankness is tested first, so a blank name gets BlankName and no InvalidName message.
    if (isBlankAlbumName(name)) {
        result.status = AlbumResult::Status::BlankName;
        return result;
    }
    if (const QString problem = albumNameProblem(name); !problem.isEmpty()) {
        result.status = AlbumResult::Status::InvalidName;
        result.message = problem;
        return result;
    }
    // When the root cannot be made, the status stays Failed and ensureRootDirectory supplies the
    // message.
    if (!ensureRootDirectory(&result.message))
        return result;
    result.path = pathInFolder(rootDirectory(), name);
    if (exists(result.path)) {
        result.status = AlbumResult::Status::AlreadyExists;
        return result;
    }
    const QByteArray encoded = QFile::encodeName(result.path);
    // mkdir is used so the mode can be chosen; the process umask still narrows it. mkdir never
    // replaces anything, so a folder made between the exists test and this call gives EEXIST,
    // which also maps to AlreadyExists.
    if (::mkdir(encoded.constData(), ownerOnly ? 0700 : 0777) != 0) {
        const int e = errno;
        result.status = e == EEXIST ? AlbumResult::Status::AlreadyExists : AlbumResult::Status::Failed;
        if (e != EEXIST)
            result.message = foundation::tr(QStringLiteral("ALBUM_NOT_CREATED")).arg(name, systemError(e));
        return result;
    }
    result.status = AlbumResult::Status::Done;
    return result;
}

KVRGalleryStorage::AlbumResult KVRGalleryStorage::renameAlbum(const QString &albumPath, const QString &newName)
{
    AlbumResult result;
    result.path = albumPath;
    if (isBlankAlbumName(newName)) {
        result.status = AlbumResult::Status::BlankName;
        return result;
    }
    if (const QString problem = albumNameProblem(newName); !problem.isEmpty()) {
        result.status = AlbumResult::Status::InvalidName;
        result.message = problem;
        return result;
    }
    // The name checks come first; here the status stays Failed.
    if (!isAlbumPath(albumPath)) {
        result.message = foundation::tr(QStringLiteral("ALBUM_GONE")).arg(QFileInfo(albumPath).fileName());
        return result;
    }
    const QString target = pathInFolder(rootDirectory(), newName);
    if (exists(target)) {
        result.status = AlbumResult::Status::AlreadyExists;
        result.path = target;
        return result;
    }
    QString error;
    // Without replacing: an album made by someone else meanwhile under the new name is never lost.
    if (!moveWithoutReplacing(albumPath, target, &error)) {
        result.message = foundation::tr(QStringLiteral("ALBUM_NOT_RENAMED")).arg(QFileInfo(albumPath).fileName(), error);
        return result;
    }
    result.status = AlbumResult::Status::Done;
    result.path = target;
    return result;
}

KVRGalleryStorage::AlbumResult KVRGalleryStorage::deleteAlbum(const QString &albumPath)
{
    AlbumResult result;
    result.path = albumPath;
    if (!isAlbumPath(albumPath)) {
        result.message = foundation::tr(QStringLiteral("ALBUM_GONE")).arg(QFileInfo(albumPath).fileName());
        return result;
    }
    // removeRecursively goes on past entries it cannot remove, so a failed delete can leave the
    // album partly emptied.
    if (!QDir(albumPath).removeRecursively()) {
        result.message = foundation::tr(QStringLiteral("ALBUM_NOT_DELETED")).arg(QFileInfo(albumPath).fileName());
        return result;
    }
    result.status = AlbumResult::Status::Done;
    return result;
}

QVariantMap KVRGalleryStorage::AlbumSummary::toDictionary() const
{
    // Only directoryPath is converted, to a file URL; the other values go in as they are.
    return QVariantMap{{QStringLiteral("directoryPath"), QUrl::fromLocalFile(directoryPath)},
                       {QStringLiteral("directoryName"), directoryName},
                       {QStringLiteral("directoryContents"), directoryContents},
                       {QStringLiteral("previewFile"), previewFile}};
}

KVRGalleryStorage::AlbumSummary KVRGalleryStorage::summaryOfAlbum(const QString &albumPath)
{
    AlbumSummary summary;
    summary.directoryPath = albumPath;
    summary.directoryName = QFileInfo(albumPath).fileName();
    QString first;
    // Every entry that is not a folder is counted, including hidden files and files without a
    // media extension. "_thumbs" is skipped as a folder.
    QDirIterator it(albumPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir())
            continue;
        // The post-increment reads 0 only for the first file, which picks the preview.
        if (summary.directoryContents++ == 0)
            first = it.filePath();
    }
    // The preview is the rule-made thumbnail path, whether or not that file exists.
    if (!first.isEmpty())
        summary.previewFile = thumbnailPathForMediaPath(first);
    return summary;
}

QList<KVRGalleryStorage::AlbumSummary> KVRGalleryStorage::directoryInfoFromSubdirectories(const QStringList &albumPaths)
{
    QList<AlbumSummary> summaries;
    summaries.reserve(albumPaths.size());
    for (const QString &album : albumPaths)
        summaries << summaryOfAlbum(album);
    return summaries;
}

// ---- Media ----

QList<KVRGalleryStorage::MediaEntry> KVRGalleryStorage::albumMedia(const QString &albumPath)
{
    // Unlike summaryOfAlbum, only media extensions are kept. The order is the file system's
    // listing order, not sorted.
    QList<MediaEntry> media;
    QDirIterator it(albumPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir() || !acceptableExtensions().contains(pathExtension(it.fileName()).toLower()))
            continue;
        MediaEntry entry;
        entry.path = path;
        entry.thumbnailPath = thumbnailPathForMediaPath(path);
        entry.isWebM = pathExtension(it.fileName()).toLower() == QLatin1String("webm");
        media << entry;
    }
    return media;
}

KVRGalleryStorage::BatchResult KVRGalleryStorage::moveMedia(const QList<MediaFiles> &items, const QString &targetAlbum)
{
    BatchResult result;
    // Marks every non-empty item failed with one reason, logs it, and returns a copy of the
    // result.
    auto failAll = [&](const QString &why) {
        for (const MediaFiles &item : items)
            if (!item.photoPath.isEmpty())
                result.failedPaths << item.photoPath;
        result.message = why;
        foundation::log(QStringLiteral("Moving media failed: %1").arg(why));
        return result;
    };
    // The target is checked before anything on disk is touched.
    if (!isAlbumPath(targetAlbum))
        return failAll(foundation::tr(QStringLiteral("ALBUM_GONE")).arg(QFileInfo(targetAlbum).fileName()));
    const QString targetThumbs = pathInFolder(targetAlbum, thumbnailFolderName());
    if (!exists(targetThumbs)) {
        if (!QDir().mkpath(targetThumbs))
            return failAll(QStringLiteral("the folder \"%1\" could not be made").arg(targetThumbs));
    } else if (!QFileInfo(targetThumbs).isDir() || isLink(targetThumbs)) {
        // Thumbnails could not follow their files: nothing moves.
        return failAll(QStringLiteral("\"%1\" is not a folder").arg(targetThumbs));
    }

    // The note is written only after the checks above pass, so a refused move leaves no note. An
    // empty note path means there is nothing to remove at the end.
    const QString note = writeMoveNote(items, targetAlbum);
    // Thumbnails copied by this move because another file of the batch still showed them.
    QStringList copiedHere;
    for (const MediaFiles &item : items) {
        if (item.photoPath.isEmpty())
            continue;
        // Cleaned so the path matches the note's entry and finishInterruptedMoves can rebuild the
        // same final path.
        const QString photo = cleanAbsolute(item.photoPath);
        const QString finalPath = pathInFolder(targetAlbum, QFileInfo(photo).fileName());
        QString error;
        // moveWithoutReplacing's return value is not used: it sets `error` on every failure, so an
        // empty `error` means the file moved.
        if (!isInsideAnAlbum(photo))
            error = QStringLiteral("not a file of the gallery");
        else
            moveWithoutReplacing(photo, finalPath, &error);
        foundation::log(QStringLiteral("FILEPATH: %1\nFINAL PATH: %2\n\n.").arg(photo, finalPath));
        // A failed item does not stop the batch; only the first reason is kept in the message.
        if (!error.isEmpty()) {
            foundation::log(QStringLiteral("ERROR: %1").arg(error));
            result.failedPaths << item.photoPath;
            if (result.message.isEmpty())
                result.message = error;
            continue;
        }
        ++result.succeeded;

        // The thumbnail follows its file, under the name the rule gives the file in its new album.
        const QString thumb = cleanAbsolute(item.thumbnailPath);
        // The media file has already counted as moved. A missing thumbnail, or one outside an
        // album's "_thumbs", is simply left behind.
        if (thumb.isEmpty() || !exists(thumb) || !isInsideAThumbnailFolder(thumb))
            continue;
        const QString finalThumb = thumbnailPathForMediaPath(finalPath);
        // This is computed after the media file has left, so only files still in the source album
        // count as sharers.
        const bool shared = thumbnailSharedWithAnotherFile(thumb, photo);
        // For example, the batch [cat.png, cat.webm] shares "cats.jpg". cat.png goes first while
        // cat.webm is still there, so the thumbnail is copied and the copy is recorded. cat.webm
        // then finds that copy in the target and no sharer left behind, so it deletes the source
        // thumbnail.
        if (exists(finalThumb) && copiedHere.contains(finalThumb) && !shared) {
            // Its partner went first and took a copy: the last one to leave takes the original away.
            QString ignored;
            removeFile(thumb, &ignored);
            continue;
        }
        // A target name taken by anything else is logged, not counted as a failure.
        if (exists(finalThumb)) {
            foundation::log(QStringLiteral("Thumbnail %1 left in place: %2 is taken").arg(thumb, finalThumb));
            continue;
        }
        QString thumbError;
        // A shared thumbnail is copied so the file that stays behind keeps its own.
        const bool moved = shared ? copyFile(thumb, finalThumb, &thumbError)
                                  : moveWithoutReplacing(thumb, finalThumb, &thumbError);
        if (!moved)
            foundation::log(QStringLiteral("Thumbnail %1 not moved: %2").arg(thumb, thumbError));
        else if (shared)
            copiedHere << finalThumb;
    }
    // The note is removed only after every step has run.
    if (!note.isEmpty()) {
        QString ignored;
        removeFile(note, &ignored);
    }
    return result;
}

int KVRGalleryStorage::finishInterruptedMoves()
{
    // The pattern also matches notes still ending in ".part".
    const QFileInfoList notes = QDir(rootDirectory()).entryInfoList({kMoveNotePrefix + QLatin1Char('*')},
                                                                    QDir::Files | QDir::Hidden | QDir::System);
    int found = 0;
    for (const QFileInfo &noteInfo : notes) {
        const QString note = noteInfo.filePath();
        QString ignored;
        if (note.endsWith(QLatin1String(".part"))) {
            // A note cut short while written: its move had not begun.
            removeFile(note, &ignored);
            continue;
        }
        ++found;
        QFile file(note);
        // An unreadable note or bad JSON gives an empty object. Its target is then empty,
        // isAlbumPath refuses it, every item is skipped, and the note is still removed.
        const QJsonObject move =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        file.close();
        const QString target = move.value(QStringLiteral("target")).toString();
        foundation::log(QStringLiteral("Finishing a move into %1 that was cut short").arg(target));
        const QJsonArray items = move.value(QStringLiteral("items")).toArray();
        for (const QJsonValue &value : items) {
            const QString photo = value.toArray().at(0).toString();
            const QString thumb = value.toArray().at(1).toString();
            if (!isAlbumPath(target) || !isInsideAnAlbum(photo))
                continue;
            const QString finalPath = pathInFolder(target, QFileInfo(photo).fileName());
            const QString finalThumb = thumbnailPathForMediaPath(finalPath);
            // A leftover partial copy is removed so a fresh copy can take its place.
            if (exists(partialCopyPath(finalThumb)))
                removeFile(partialCopyPath(finalThumb), &ignored);   // a copy of its thumbnail cut short
            // One inode under both names means link succeeded but unlink did not. Dropping the old
            // name finishes the move.
            if (sameFile(photo, finalPath))
                removeFile(photo, &ignored);   // it had reached its album: the old name goes
            // If the file is still at its old name, or is not at the new one, it never moved and
            // its thumbnail stays.
            if (exists(photo) || !exists(finalPath))
                continue;   // never moved: it stays with its thumbnail
            if (thumb.isEmpty() || !exists(thumb) || !isInsideAThumbnailFolder(thumb))
                continue;
            // The file went and its thumbnail had not yet followed: it does now, as the move would have.
            const bool shared = thumbnailSharedWithAnotherFile(thumb, photo);
            // If the thumbnail has not arrived, the step is redone as moveMedia would have done
            // it. If it has arrived, no file left behind shows it, and its content is identical,
            // then the earlier copy completed. In that case the source thumbnail is removed, as
            // the partner's departure would have done.
            if (!exists(finalThumb)) {
                QString error;
                if (!(shared ? copyFile(thumb, finalThumb, &error) : moveWithoutReplacing(thumb, finalThumb, &error)))
                    foundation::log(QStringLiteral("Thumbnail %1 not moved: %2").arg(thumb, error));
            } else if (!shared && sameContent(thumb, finalThumb)) {
                removeFile(thumb, &ignored);   // the copy is there and no file here shows it any more
            }
        }
        // The note goes after its items, even when some of their steps failed; those failures are
        // only logged.
        removeFile(note, &ignored);
    }
    return found;
}

KVRGalleryStorage::BatchResult KVRGalleryStorage::deleteMedia(const QList<MediaFiles> &items)
{
    BatchResult result;
    for (const MediaFiles &item : items) {
        if (item.photoPath.isEmpty())
            continue;
        const QString photo = cleanAbsolute(item.photoPath);
        QString error;
        // The folder test means a folder named like a media file is never unlinked.
        if (!isInsideAnAlbum(photo) || QFileInfo(photo).isDir())
            error = QStringLiteral("not a file of the gallery");
        else
            removeFile(photo, &error);
        if (!error.isEmpty()) {
            foundation::log(QStringLiteral("Deleting %1 failed: %2").arg(photo, error));
            result.failedPaths << item.photoPath;
            if (result.message.isEmpty())
                result.message = error;
            continue;
        }
        const QString thumb = cleanAbsolute(item.thumbnailPath);
        // In each of these cases the thumbnail is kept and the item counts as done. The sharing
        // test runs after the media file is gone, so only other files count.
        if (thumb.isEmpty() || !exists(thumb) || !isInsideAThumbnailFolder(thumb) || QFileInfo(thumb).isDir()
            || thumbnailSharedWithAnotherFile(thumb, photo)) {
            ++result.succeeded;
            continue;
        }
        // When this fails, the item is reported failed even though its media file is already
        // deleted.
        if (!removeFile(thumb, &error)) {
            foundation::log(QStringLiteral("Deleting %1 failed: %2").arg(thumb, error));
            result.failedPaths << item.photoPath;
            if (result.message.isEmpty())
                result.message = error;
            continue;
        }
        ++result.succeeded;
    }
    return result;
}

// ---- Worker ----

void KVRGalleryStorage::post(std::function<void()> job)
{
    // The pool has one thread, so jobs run one at a time in the order posted.
    workerPool()->start([job = std::move(job)] {
        // Before the first operation of the process: moves an earlier run could not finish.
        static std::once_flag once;
        // call_once runs the recovery exactly once per process, inside the first job and before
        // its work. With one thread, it comes before every gallery operation.
        std::call_once(once, [] { finishInterruptedMoves(); });
        job();
    });
}

void KVRGalleryStorage::deliver(std::function<void()> onMain)
{
    // The callback is queued for the main thread; the worker does not wait for it.
    foundation::dispatchMainAsync(std::move(onMain));
}

void KVRGalleryStorage::waitForPendingWork()
{
    // Blocks until every queued job has run. The thread itself stays alive because it never
    // expires.
    workerPool()->waitForDone();
}
