#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// The gallery on disk: plain folders and files, no index. The root is Documents/Lumaret/Gallery; every
// folder directly inside it is an album; an album's media files lie directly inside it and each file's
// thumbnail is "_thumbs/<name without extension>s.jpg" in the same album. Whatever lies in the folders is
// the gallery: every listing reads them afresh.
//
// Every operation here is plain blocking file work with no user interface, safe on any thread. Screens
// run them on the gallery's own worker (`run`), one after another, and take the answer on the main
// thread. Every path an operation writes or deletes is checked to lie inside the gallery first, and names
// typed by the user are checked by `albumNameProblem`, so nothing here can reach outside the root.
class KVRGalleryStorage
{
public:
    // Documents/Lumaret/Gallery; nothing is created.
    static QString rootDirectory();
    // `name` inside `folder`, whatever the name looks like: unlike QDir::filePath, a name that Qt would
    // read as a path of its own (":)" is a resource path to Qt) still names an entry of the folder.
    static QString pathInFolder(const QString &folder, const QString &name);
    // "_thumbs"
    static QString thumbnailFolderName();
    // "png", "gif", "jpg", "jpeg", "bmp", "webm", "pdf", "swf"
    static const QStringList &acceptableExtensions();

    // The extension of a file name, as the gallery reads it: what follows the last dot, none for a name
    // whose only dot leads it (".png").
    static QString pathExtension(const QString &fileName);
    // The name without that extension.
    static QString deletingPathExtension(const QString &fileName);
    // Where the thumbnail of a media file (any path inside an album) lies, whether or not it exists.
    static QString thumbnailPathForMediaPath(const QString &mediaPath);
    // Not a folder (an entry that cannot be read counts as not a folder) and a media extension.
    static bool fileCompliesToGallerySpecifications(const QString &path);

    // ---- Albums ----

    // Creates the root when it is missing (logging "Created gallery directory."). False with a reason
    // when it cannot be made.
    static bool ensureRootDirectory(QString *error = nullptr);
    // The album folders' paths in the order the file system lists them (hidden ones included, links
    // not followed); the root is made first when missing. No answer, with a reason, when it cannot be.
    static std::optional<QStringList> albumPaths(QString *error = nullptr);
    // Whether `path` is an album: a folder (not a link) directly inside the root.
    static bool isAlbumPath(const QString &path);

    // Why a name typed for an album cannot be used, in words for the user; empty when it can. Names
    // with "/", NUL, "." and "..", a leading dot, or longer than a file name may be, are refused.
    // A blank name is not asked about here: see `isBlankAlbumName`.
    static QString albumNameProblem(const QString &name);
    static bool isBlankAlbumName(const QString &name);

    struct AlbumResult {
        enum class Status { Done, BlankName, InvalidName, AlreadyExists, Failed };
        Status status = Status::Failed;
        QString path;     // the album's path (also when it already existed)
        QString message;  // for InvalidName and Failed: what to tell the user
        bool ok() const { return status == Status::Done; }
    };
    // A new album named `name` in the root (made when missing). `ownerOnly` gives the folder access for
    // the user alone (what albums made by downloads get). A blank name or an existing album does
    // nothing (the status says which; the existing album's path is given).
    static AlbumResult createAlbum(const QString &name, bool ownerOnly = false);
    // Gives the album at `albumPath` the name `newName`; it stays in the root. An existing name (the
    // same one included) or a blank one does nothing.
    static AlbumResult renameAlbum(const QString &albumPath, const QString &newName);
    // Removes the album folder with everything in it.
    static AlbumResult deleteAlbum(const QString &albumPath);

    // One row of the album list. As a dictionary: "directoryPath" (file address), "directoryName",
    // "directoryContents" (number of files, "_thumbs" not counted), "previewFile" (the thumbnail path
    // of the first file listed, empty when there is none).
    struct AlbumSummary {
        QString directoryPath;
        QString directoryName;
        qint64 directoryContents = 0;
        QString previewFile;
        QVariantMap toDictionary() const;
        bool operator==(const AlbumSummary &) const = default;
    };
    static AlbumSummary summaryOfAlbum(const QString &albumPath);
    static QList<AlbumSummary> directoryInfoFromSubdirectories(const QStringList &albumPaths);

    // ---- Media ----

    // One media file of an album, in listing order: the file, its thumbnail path (by the rule; it may
    // not exist), and whether it is a WebM video.
    struct MediaEntry {
        QString path;
        QString thumbnailPath;
        bool isWebM = false;
    };
    static QList<MediaEntry> albumMedia(const QString &albumPath);

    // What a move or a delete handles: a media file and its thumbnail (either may be empty).
    struct MediaFiles {
        QString photoPath;
        QString thumbnailPath;
    };
    struct BatchResult {
        int succeeded = 0;
        QStringList failedPaths;  // media files that could not be moved or deleted
        QString message;          // the first reason, for the log
        bool ok() const { return failedPaths.isEmpty(); }
    };
    // Moves each media file into the album `targetAlbum` under its own name, never over a file there,
    // and then its thumbnail into the target's "_thumbs". A thumbnail goes only with its media file;
    // one that another file of the source album also shows (a.png and a.webm share "as.jpg") is copied
    // instead, and one whose name is taken in the target stays where it is. A missing thumbnail is no
    // failure. A file that is not a folder in place of the target's "_thumbs" stops the whole move.
    //
    // A move is a series of steps that a crash or a kill can cut short. Before the first one, the move
    // notes what it is about to do in a hidden file in the root, and removes that note when done; a note
    // found later (finishInterruptedMoves) is a move cut short, and is finished from the state on disk.
    static BatchResult moveMedia(const QList<MediaFiles> &items, const QString &targetAlbum);
    // Finishes the moves cut short in an earlier run: a file that reached its new album gets its
    // thumbnail there, and nothing is left in two places. Runs on the gallery's worker before its first
    // operation of the process; answers how many cut-short moves were found.
    static int finishInterruptedMoves();
    // Deletes each media file, then its thumbnail — only when the media file went and no other file of
    // the album shows the same thumbnail. A missing thumbnail is no failure; a missing media file is.
    static BatchResult deleteMedia(const QList<MediaFiles> &items);

    // ---- Running off the main thread ----

    // Runs `work` on the gallery's worker (one operation at a time, in the order asked) and hands its
    // answer to `done` on the main thread, unless `context` is gone by then.
    template<typename Result>
    static void run(QObject *context, std::function<Result()> work, std::function<void(Result)> done)
    {
        QPointer<QObject> guard(context);
        const bool hadContext = context != nullptr;
        post([guard, hadContext, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            deliver([guard, hadContext, result, done = std::move(done)] {
                if (hadContext && !guard)
                    return;
                if (done)
                    done(std::move(*result));
            });
        });
    }
    // Waits until the worker has nothing left to do (tests, and shutting down).
    static void waitForPendingWork();

private:
    static void post(std::function<void()> job);
    static void deliver(std::function<void()> onMain);
};
