// The gallery on disk: album names typed by the user, renaming and deleting albums, listing albums and
// their media, and moving and deleting media with their thumbnails.

#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include "media/KVRGalleryStorage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/checked_file.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using Status = KVRGalleryStorage::AlbumResult::Status;

QString root()
{
    return KVRGalleryStorage::rootDirectory();
}

// Joins the name onto the root without checking it. The tests use it to compare against paths that
// storage returns, and to name albums they clear out. It is not used for names beginning with ":",
// since QDir::filePath would not join those.
QString album(const QString &name)
{
    return QDir(root()).filePath(name);
}

// Parent folders are made first, so nested paths such as "_thumbs/1s.jpg" can be written straight
// away. An ASSERT in a void helper returns only from the helper, and the calling test goes on. The
// default content is the four bytes "data".
void writeFile(const QString &path, const QByteArray &bytes = "data")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array. Comparing against non-empty bytes
// therefore also fails when the file is missing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of the folder tree, relative to it, sorted: what a user would find on disk.
QStringList tree(const QString &folder)
{
    QStringList entries;
    // Hidden and System entries are included so dot-files and links show up too. Subdirectories
    // lists nested entries as relative paths such as "_thumbs/1s.jpg".
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // Sorted so that comparisons with expected lists do not depend on the order the iterator walks
    // in.
    entries.sort();
    return entries;
}

// Uses EXPECT rather than ASSERT, so a failed create is reported and the test goes on with
// whatever path the result carries.
QString makeAlbum(const QString &name)
{
    const KVRGalleryStorage::AlbumResult r = KVRGalleryStorage::createAlbum(name);
    EXPECT_EQ(r.status, Status::Done) << name.toStdString() << ": " << r.message.toStdString();
    return r.path;
}

KVRGalleryStorage::MediaFiles files(const QString &albumPath, const QString &name)
{
    const QString photo = QDir(albumPath).filePath(name);
    return {photo, KVRGalleryStorage::thumbnailPathForMediaPath(photo)};
}

} // namespace

TEST(GalleryStorage, AlbumNamesThatWouldLeaveTheGalleryAreRefusedWithAClearMessage)
{
    // The tree under this documents subfolder is listed before and after the bad names, so any
    // file or folder a refused name created there shows up as a difference.
    const QString outside = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Lumaret"));
    // Each bad name is paired with the translation key its message must come from. Slashes,
    // absolute paths and an embedded NUL all map to the slash key. "." and ".." map to the dots
    // key, other names with a leading dot map to the leading-dot key, and 256 characters is too
    // long.
    const struct {
        QString name;
        const char *key;
    } bad[] = {
        {QStringLiteral("/"), "ALBUM_NAME_SLASH"},
        {QStringLiteral("../Escaped"), "ALBUM_NAME_SLASH"},
        {QStringLiteral("a/b"), "ALBUM_NAME_SLASH"},
        {QStringLiteral("/tmp/abs"), "ALBUM_NAME_SLASH"},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), "ALBUM_NAME_SLASH"},
        {QStringLiteral("."), "ALBUM_NAME_DOTS"},
        {QStringLiteral(".."), "ALBUM_NAME_DOTS"},
        {QStringLiteral(".hidden"), "ALBUM_NAME_LEADING_DOT"},
        {QStringLiteral("..."), "ALBUM_NAME_LEADING_DOT"},
        {QString(256, QLatin1Char('x')), "ALBUM_NAME_TOO_LONG"},
    };
    // The root is made first, so a refusal below can only come from the name and not from a
    // missing root.
    ASSERT_TRUE(KVRGalleryStorage::ensureRootDirectory());
    const QStringList before = tree(outside);
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name.toStdString());
        const KVRGalleryStorage::AlbumResult r = KVRGalleryStorage::createAlbum(c.name);
        EXPECT_EQ(r.status, Status::InvalidName);
        // The message must be the translated text of the key. The next check requires that text to
        // differ from the key itself, which means a translation really exists.
        EXPECT_EQ(r.message, foundation::tr(QString::fromLatin1(c.key)));
        EXPECT_NE(r.message, QString::fromLatin1(c.key)) << "the message has a text behind its key";
    }
    EXPECT_EQ(tree(outside), before) << "nothing was made anywhere";

    // A null name and a name of spaces only are BlankName, a status separate from InvalidName.
    for (const QString &blank : {QString(), QStringLiteral("   ")})
        EXPECT_EQ(KVRGalleryStorage::createAlbum(blank).status, Status::BlankName);

    // Names a user may well type are kept as typed.
    for (const QString &good : {QStringLiteral("Cats"), QStringLiteral("My Album 2"), QStringLiteral("Ünïcødé ✓"),
                                QStringLiteral("a..b"), QStringLiteral("end."), QStringLiteral("_thumbs")}) {
        // Each of these names must be kept exactly as typed. That includes "a..b", "end." and
        // "_thumbs", even though "_thumbs" is also the name of the thumbnail folder inside albums.
        SCOPED_TRACE(good.toStdString());
        const QString path = makeAlbum(good);
        EXPECT_EQ(path, album(good));
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_TRUE(KVRGalleryStorage::isAlbumPath(path));
    }
    // A second album of the same name is not made, and the first one is untouched.
    writeFile(QDir(album(QStringLiteral("Cats"))).filePath(QStringLiteral("a.png")));
    // A file is put in Cats first, so the check after the duplicate create proves the existing
    // album was left as it was.
    const KVRGalleryStorage::AlbumResult again = KVRGalleryStorage::createAlbum(QStringLiteral("Cats"));
    EXPECT_EQ(again.status, Status::AlreadyExists);
    EXPECT_EQ(again.path, album(QStringLiteral("Cats")));
    EXPECT_TRUE(QFileInfo::exists(QDir(album(QStringLiteral("Cats"))).filePath(QStringLiteral("a.png"))));

    // Albums of downloads are for the user alone.
    const KVRGalleryStorage::AlbumResult own = KVRGalleryStorage::createAlbum(QStringLiteral("Mine"), true);
    ASSERT_EQ(own.status, Status::Done);
    // Zero-initialised, so a failed stat cannot leave garbage behind for the mode check.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own.path).constData(), &st), 0);
    // The mask 077 covers all group and other permission bits. Only the owner's bits may be set on
    // an album made with the second argument true.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // What is on disk is the gallery: a fresh listing (as after a restart) shows the same albums.
    QStringList listed = *KVRGalleryStorage::albumPaths();
    // The listing is dereferenced and then sorted, because only the set of albums is compared and
    // not their order.
    listed.sort();
    // The list holds all seven albums made above. Equality means no refused or duplicate name
    // added an album, and that the root holds no other albums at this point.
    QStringList expected{album(QStringLiteral("Cats")), album(QStringLiteral("My Album 2")),
                         album(QStringLiteral("Ünïcødé ✓")), album(QStringLiteral("a..b")),
                         album(QStringLiteral("end.")), album(QStringLiteral("_thumbs")), album(QStringLiteral("Mine"))};
    expected.sort();
    EXPECT_EQ(listed, expected);
}

TEST(GalleryStorage, RenamingKeepsTheAlbumWholeAndInsideTheGallery)
{
    const QString a = makeAlbum(QStringLiteral("A"));
    writeFile(QDir(a).filePath(QStringLiteral("1.png")), "one");
    writeFile(QDir(a).filePath(QStringLiteral("_thumbs/1s.jpg")), "thumb");
    const QString other = makeAlbum(QStringLiteral("Other"));
    writeFile(QDir(other).filePath(QStringLiteral("keep.gif")));

    // Renaming must carry the album's whole tree, including its _thumbs folder, to the new name
    // and remove the old path.
    const KVRGalleryStorage::AlbumResult renamed = KVRGalleryStorage::renameAlbum(a, QStringLiteral("B"));
    ASSERT_EQ(renamed.status, Status::Done) << renamed.message.toStdString();
    EXPECT_EQ(renamed.path, album(QStringLiteral("B")));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(tree(renamed.path), (QStringList{QStringLiteral("1.png"), QStringLiteral("_thumbs"), QStringLiteral("_thumbs/1s.jpg")}));
    EXPECT_EQ(readFile(QDir(renamed.path).filePath(QStringLiteral("1.png"))), "one");

    // Onto an existing album, or its own name: nothing happens to either.
    EXPECT_EQ(KVRGalleryStorage::renameAlbum(renamed.path, QStringLiteral("Other")).status, Status::AlreadyExists);
    // Renaming to the album's own name is reported as AlreadyExists, not as Done.
    EXPECT_EQ(KVRGalleryStorage::renameAlbum(renamed.path, QStringLiteral("B")).status, Status::AlreadyExists);
    EXPECT_EQ(tree(other), QStringList{QStringLiteral("keep.gif")});
    // Still three entries (1.png, _thumbs and _thumbs/1s.jpg), so neither refused rename touched
    // B.
    EXPECT_EQ(tree(renamed.path).size(), 3);

    // Names that would move it elsewhere.
    const QString documents = foundation::Paths::documentsDirectory();
    // A snapshot of the whole documents folder, compared after the bad names to show that nothing
    // was moved into it or made there.
    const QStringList before = tree(documents);
    for (const QString &bad : {QStringLiteral("../../Out"), QStringLiteral(".."), QStringLiteral("."),
                               QStringLiteral(".B"), QStringLiteral("x/y"), QStringLiteral("/tmp/out")}) {
        SCOPED_TRACE(bad.toStdString());
        const KVRGalleryStorage::AlbumResult r = KVRGalleryStorage::renameAlbum(renamed.path, bad);
        EXPECT_EQ(r.status, Status::InvalidName);
        EXPECT_FALSE(r.message.isEmpty());
    }
    // A name of a single space is blank, not invalid.
    EXPECT_EQ(KVRGalleryStorage::renameAlbum(renamed.path, QStringLiteral(" ")).status, Status::BlankName);
    EXPECT_EQ(tree(documents), before);

    // Only albums are renamed: not the root, not a folder outside, not an album's own folders.
    const QString outside = QDir(documents).filePath(QStringLiteral("Outside"));
    // Made on disk, so the refusal below comes from the folder not being an album, not from it
    // being missing.
    QDir().mkpath(outside);
    // The candidates are the root itself, a real folder outside the gallery, an album's _thumbs
    // folder, an album that does not exist, and a path that reaches the root through "..". Each
    // must fail with a message, and Failed is the status because "Moved" is a valid name.
    for (const QString &notAnAlbum : {root(), outside, QDir(renamed.path).filePath(QStringLiteral("_thumbs")),
                                      album(QStringLiteral("Missing")), QDir(root()).filePath(QStringLiteral("../Gallery"))}) {
        SCOPED_TRACE(notAnAlbum.toStdString());
        const KVRGalleryStorage::AlbumResult r = KVRGalleryStorage::renameAlbum(notAnAlbum, QStringLiteral("Moved"));
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_FALSE(r.message.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(outside).isDir());
    EXPECT_FALSE(QFileInfo::exists(album(QStringLiteral("Moved"))));
}

TEST(GalleryStorage, DeletingAnAlbumRemovesItWholeAndNothingOutsideTheGallery)
{
    const QString doomed = makeAlbum(QStringLiteral("Doomed"));
    writeFile(QDir(doomed).filePath(QStringLiteral("a.png")));
    writeFile(QDir(doomed).filePath(QStringLiteral("_thumbs/as.jpg")));
    // The album goes together with its files and its _thumbs folder. The root it sat in must
    // survive.
    EXPECT_TRUE(KVRGalleryStorage::deleteAlbum(doomed).ok());
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_TRUE(QFileInfo(root()).isDir());

    const QString outside = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Precious"));
    writeFile(QDir(outside).filePath(QStringLiteral("keep.png")));
    // A link in the root that points elsewhere is no album, and removing "it" never reaches its target.
    ASSERT_TRUE(QFile::link(outside, album(QStringLiteral("Link"))));
    // Each candidate must be refused with a message: the folder outside, the root, a symbolic link
    // in the root that points to the outside folder, and an album that does not exist.
    for (const QString &path : {outside, root(), album(QStringLiteral("Link")), album(QStringLiteral("Missing"))}) {
        SCOPED_TRACE(path.toStdString());
        const KVRGalleryStorage::AlbumResult r = KVRGalleryStorage::deleteAlbum(path);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.message.isEmpty());
    }
    // keep.png surviving shows that refusing the link did not reach through it to its target.
    EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("keep.png"))));
    EXPECT_TRUE(QFileInfo(root()).isDir());
}

TEST(GalleryStorage, SummariesCountFilesAndMediaListsKeepOnlyMediaWithTheirThumbnails)
{
    const QString mixed = makeAlbum(QStringLiteral("Mixed"));
    writeFile(QDir(mixed).filePath(QStringLiteral("a.png")));
    writeFile(QDir(mixed).filePath(QStringLiteral("b.webm")));
    writeFile(QDir(mixed).filePath(QStringLiteral("notes.txt")));
    writeFile(QDir(mixed).filePath(QStringLiteral("PIC.JPG")));
    writeFile(QDir(mixed).filePath(QStringLiteral("_thumbs/as.jpg")));
    // A folder whose name has a media extension. It must count neither as a file nor as media.
    QDir(mixed).mkpath(QStringLiteral("folder.png"));
    const QString empty = makeAlbum(QStringLiteral("Empty"));

    // The summaries come back in the order of the input paths, so index 0 is Mixed and index 1 is
    // Empty.
    const QList<KVRGalleryStorage::AlbumSummary> summaries = KVRGalleryStorage::directoryInfoFromSubdirectories({mixed, empty});
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].directoryName, QStringLiteral("Mixed"));
    // Four top-level files (a.png, b.webm, notes.txt and PIC.JPG). Neither _thumbs/as.jpg nor the
    // folder folder.png counts.
    EXPECT_EQ(summaries[0].directoryContents, 4) << "every file counts, folders do not";
    // The preview must be the thumbnail path of one of the four files. Only as.jpg exists on disk,
    // so the check allows a preview path whose file is absent.
    const QStringList previews{QDir(mixed).filePath(QStringLiteral("_thumbs/as.jpg")),
                               QDir(mixed).filePath(QStringLiteral("_thumbs/bs.jpg")),
                               QDir(mixed).filePath(QStringLiteral("_thumbs/notess.jpg")),
                               QDir(mixed).filePath(QStringLiteral("_thumbs/PICs.jpg"))};
    EXPECT_TRUE(previews.contains(summaries[0].previewFile)) << summaries[0].previewFile.toStdString();
    // An empty album counts zero files and has no preview.
    EXPECT_EQ(summaries[1].directoryContents, 0);
    EXPECT_TRUE(summaries[1].previewFile.isEmpty());
    // In the map, the path is a local-file QUrl and the count reads back as an integer.
    const QVariantMap dict = summaries[0].toDictionary();
    EXPECT_EQ(dict.value(QStringLiteral("directoryPath")).toUrl(), QUrl::fromLocalFile(mixed));
    EXPECT_EQ(dict.value(QStringLiteral("directoryName")).toString(), QStringLiteral("Mixed"));
    EXPECT_EQ(dict.value(QStringLiteral("directoryContents")).toLongLong(), 4);

    // Only media are listed. notes.txt and the folder.png folder drop out, while the upper-case
    // PIC.JPG stays.
    const QList<KVRGalleryStorage::MediaEntry> media = KVRGalleryStorage::albumMedia(mixed);
    QStringList names;
    for (const auto &m : media) {
        names << QFileInfo(m.path).fileName();
        EXPECT_EQ(m.thumbnailPath, KVRGalleryStorage::thumbnailPathForMediaPath(m.path));
        EXPECT_EQ(m.isWebM, m.path.endsWith(QStringLiteral(".webm")));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("PIC.JPG"), QStringLiteral("a.png"), QStringLiteral("b.webm")}));
    // The derived thumbnail name drops only the last suffix and appends "s.jpg" inside _thumbs.
    // PIC.JPG becomes _thumbs/PICs.jpg, and x.y.gif becomes _thumbs/x.ys.jpg.
    EXPECT_EQ(KVRGalleryStorage::thumbnailPathForMediaPath(QDir(mixed).filePath(QStringLiteral("PIC.JPG"))),
              QDir(mixed).filePath(QStringLiteral("_thumbs/PICs.jpg")));
    EXPECT_EQ(KVRGalleryStorage::thumbnailPathForMediaPath(QDir(mixed).filePath(QStringLiteral("x.y.gif"))),
              QDir(mixed).filePath(QStringLiteral("_thumbs/x.ys.jpg")));
    // A folder with a media extension and a file named only ".png" are not gallery files.
    EXPECT_FALSE(KVRGalleryStorage::fileCompliesToGallerySpecifications(QDir(mixed).filePath(QStringLiteral("folder.png"))));
    EXPECT_FALSE(KVRGalleryStorage::fileCompliesToGallerySpecifications(QDir(mixed).filePath(QStringLiteral(".png"))));
}

TEST(GalleryStorage, MovingKeepsEachFileWithItsThumbnailAndNeverOverwrites)
{
    const QString from = makeAlbum(QStringLiteral("From"));
    const QString to = makeAlbum(QStringLiteral("To"));
    writeFile(QDir(from).filePath(QStringLiteral("1.png")), "one");
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/1s.jpg")), "t1");
    writeFile(QDir(from).filePath(QStringLiteral("2.gif")), "two");  // no thumbnail
    writeFile(QDir(from).filePath(QStringLiteral("v.webm")), "video");
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/vs.jpg")), "tv");
    // clash.png and its thumbnail exist in both albums with different bytes, so any overwrite
    // would show in the contents checked below.
    writeFile(QDir(from).filePath(QStringLiteral("clash.png")), "mine");
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/clashs.jpg")), "my thumb");
    writeFile(QDir(to).filePath(QStringLiteral("clash.png")), "theirs");
    writeFile(QDir(to).filePath(QStringLiteral("_thumbs/clashs.jpg")), "their thumb");

    // Captures log lines, so the destination reported for each moved file can be checked.
    lumaret::test::LogCapture log;
    KVRGalleryStorage::BatchResult r = KVRGalleryStorage::moveMedia(
        {files(from, QStringLiteral("1.png")), files(from, QStringLiteral("2.gif")), files(from, QStringLiteral("v.webm")),
         files(from, QStringLiteral("clash.png"))},
        to);
    // Three moves succeed: 1.png, 2.gif (which has no thumbnail) and v.webm. clash.png fails
    // because a file of that name is already in To, and only its media path is reported.
    EXPECT_EQ(r.succeeded, 3);
    EXPECT_EQ(r.failedPaths, QStringList{QDir(from).filePath(QStringLiteral("clash.png"))});
    EXPECT_TRUE(log.contains(QStringLiteral("FINAL PATH: ") + QDir(to).filePath(QStringLiteral("1.png"))));
    // From keeps only the failed pair. Every moved file took its thumbnail along.
    EXPECT_EQ(tree(from), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/clashs.jpg"), QStringLiteral("clash.png")}));
    EXPECT_EQ(tree(to), (QStringList{QStringLiteral("1.png"), QStringLiteral("2.gif"), QStringLiteral("_thumbs"),
                                     QStringLiteral("_thumbs/1s.jpg"), QStringLiteral("_thumbs/clashs.jpg"),
                                     QStringLiteral("_thumbs/vs.jpg"), QStringLiteral("clash.png"), QStringLiteral("v.webm")}));
    // Neither the target's clash.png nor its thumbnail was overwritten, and the source's own
    // thumbnail stayed in From.
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("clash.png"))), "theirs");
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("_thumbs/clashs.jpg"))), "their thumb");
    EXPECT_EQ(readFile(QDir(from).filePath(QStringLiteral("_thumbs/clashs.jpg"))), "my thumb");
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("_thumbs/vs.jpg"))), "tv");

    // Into the album they already lie in: every file fails, nothing is lost.
    r = KVRGalleryStorage::moveMedia({files(to, QStringLiteral("1.png")), files(to, QStringLiteral("v.webm"))}, to);
    // Moving files into the album they already lie in fails for each of them, and their bytes and
    // thumbnail stay in place.
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_EQ(r.failedPaths.size(), 2);
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("1.png"))), "one");
    EXPECT_TRUE(QFileInfo::exists(QDir(to).filePath(QStringLiteral("_thumbs/1s.jpg"))));
}

TEST(GalleryStorage, FilesSharingAThumbnailNameNeverTakeEachOthers)
{
    const QString from = makeAlbum(QStringLiteral("From"));
    const QString to = makeAlbum(QStringLiteral("To"));
    // a.png and a.webm both show _thumbs/as.jpg.
    writeFile(QDir(from).filePath(QStringLiteral("a.png")), "image");
    // a.png and a.webm have the same base name, so both derive _thumbs/as.jpg.
    writeFile(QDir(from).filePath(QStringLiteral("a.webm")), "video");
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/as.jpg")), "shared");

    // Moving one leaves the other its thumbnail and gives the moved one a copy.
    EXPECT_TRUE(KVRGalleryStorage::moveMedia({files(from, QStringLiteral("a.png"))}, to).ok());
    // From keeps the thumbnail for a.webm, and To holds the same bytes.
    EXPECT_EQ(readFile(QDir(from).filePath(QStringLiteral("_thumbs/as.jpg"))), "shared");
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("_thumbs/as.jpg"))), "shared");

    // Deleting the one left keeps nothing behind; deleting a file whose partner stays keeps the thumbnail.
    writeFile(QDir(to).filePath(QStringLiteral("a.gif")), "gif");
    // In To, a.gif also derives _thumbs/as.jpg, so deleting a.png must leave the thumbnail.
    EXPECT_TRUE(KVRGalleryStorage::deleteMedia({files(to, QStringLiteral("a.png"))}).ok());
    EXPECT_TRUE(QFileInfo::exists(QDir(to).filePath(QStringLiteral("_thumbs/as.jpg")))) << "a.gif still shows it";
    // With a.gif gone, no file in To shows as.jpg any more, and the thumbnail goes with it.
    EXPECT_TRUE(KVRGalleryStorage::deleteMedia({files(to, QStringLiteral("a.gif"))}).ok());
    EXPECT_FALSE(QFileInfo::exists(QDir(to).filePath(QStringLiteral("_thumbs/as.jpg"))));

    // Both partners moved in one go: the thumbnail ends up in the target only.
    writeFile(QDir(from).filePath(QStringLiteral("a.png")), "image again");
    const QString third = makeAlbum(QStringLiteral("Third"));
    // When both partners move in one call, the thumbnail must end up only in Third. From is left
    // with an empty _thumbs folder, as the tree below shows.
    EXPECT_TRUE(KVRGalleryStorage::moveMedia({files(from, QStringLiteral("a.png")), files(from, QStringLiteral("a.webm"))}, third).ok());
    EXPECT_EQ(tree(from), QStringList{QStringLiteral("_thumbs")});
    EXPECT_EQ(tree(third), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/as.jpg"),
                                        QStringLiteral("a.png"), QStringLiteral("a.webm")}));
}

// Qt reads a name beginning with ":" as a path into its resources, never as a name in a folder: such
// albums and files must still be made, renamed and moved inside the gallery, and nowhere else.
TEST(GalleryStorage, NamesBeginningWithAColonStayInsideTheGallery)
{
    ASSERT_TRUE(KVRGalleryStorage::ensureRootDirectory());
    // The current directory is listed before and after, since a name resolved against it rather
    // than against the root would land there.
    const QString outside = QDir::currentPath();
    const QStringList before = tree(outside);
    // Expected paths are joined by hand. QDir::filePath treats a name beginning with ":" as
    // absolute and would return it unjoined.
    const QString inRoot = root() + QLatin1Char('/');

    const KVRGalleryStorage::AlbumResult smile = KVRGalleryStorage::createAlbum(QStringLiteral(":)"));
    ASSERT_EQ(smile.status, Status::Done) << smile.message.toStdString();
    EXPECT_EQ(smile.path, inRoot + QStringLiteral(":)"));
    EXPECT_TRUE(KVRGalleryStorage::isAlbumPath(smile.path));
    EXPECT_EQ(KVRGalleryStorage::createAlbum(QStringLiteral(":)")).status, Status::AlreadyExists);

    // pathInFolder is used instead of QDir::filePath for the same reason. The thumbnail it leads
    // to is _thumbs/:as.jpg.
    writeFile(KVRGalleryStorage::pathInFolder(smile.path, QStringLiteral(":a.png")), "colon");
    writeFile(KVRGalleryStorage::thumbnailPathForMediaPath(KVRGalleryStorage::pathInFolder(smile.path, QStringLiteral(":a.png"))),
              "thumb");
    EXPECT_EQ(tree(smile.path), (QStringList{QStringLiteral(":a.png"), QStringLiteral("_thumbs"), QStringLiteral("_thumbs/:as.jpg")}));

    // The renamed album must stay in the root under ":escape" with all three entries.
    const KVRGalleryStorage::AlbumResult renamed = KVRGalleryStorage::renameAlbum(smile.path, QStringLiteral(":escape"));
    ASSERT_EQ(renamed.status, Status::Done) << renamed.message.toStdString();
    EXPECT_EQ(renamed.path, inRoot + QStringLiteral(":escape"));
    EXPECT_EQ(tree(renamed.path).size(), 3);

    const QString target = makeAlbum(QStringLiteral(":target"));
    EXPECT_EQ(target, inRoot + QStringLiteral(":target"));
    const QString photo = KVRGalleryStorage::pathInFolder(renamed.path, QStringLiteral(":a.png"));
    // The pair is built inline from pathInFolder, because the files() helper joins with
    // QDir::filePath.
    EXPECT_TRUE(KVRGalleryStorage::moveMedia({{photo, KVRGalleryStorage::thumbnailPathForMediaPath(photo)}}, target).ok());
    EXPECT_EQ(tree(target), (QStringList{QStringLiteral(":a.png"), QStringLiteral("_thumbs"), QStringLiteral("_thumbs/:as.jpg")}));
    EXPECT_EQ(readFile(KVRGalleryStorage::pathInFolder(target, QStringLiteral(":a.png"))), "colon");

    // Nothing may appear in the current directory from any of the colon names above.
    EXPECT_EQ(tree(outside), before) << "something was made outside the gallery";
    QStringList listed = *KVRGalleryStorage::albumPaths();
    EXPECT_TRUE(listed.contains(renamed.path));
    EXPECT_TRUE(listed.contains(target));
}

// A copy the disk cannot hold whole is not kept: neither a short thumbnail nor an empty one is left.
TEST(GalleryStorage, ACopyCutShortByAFullDiskLeavesNothing)
{
    const QString from = makeAlbum(QStringLiteral("FullFrom"));
    const QString to = makeAlbum(QStringLiteral("FullTo"));
    // 200000 bytes, far more than either limit tried below, so the copy must run out of room
    // partway.
    const QByteArray thumbnail(200000, 't');
    writeFile(QDir(from).filePath(QStringLiteral("a.png")), "image");
    writeFile(QDir(from).filePath(QStringLiteral("a.webm")), "video");
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/as.jpg")), thumbnail);

    // Two limits: no room at all, and 65536 bytes, which lets part of the copy be written before
    // the disk fills.
    for (const qint64 space : {qint64(0), qint64(65536)}) {
        SCOPED_TRACE(space);
        const QString copy = QDir(to).filePath(QStringLiteral("b.jpg"));
        QString error;
        {
            // Only while this scope lasts, the test expects writes under the root to run out of
            // room after the given number of bytes.
            lumaret::test::FullDisk disk({root()}, space);
            // Copying the thumbnail must fail and fill in the error text.
            EXPECT_FALSE(foundation::CheckedFileWriter::copyFile(QDir(from).filePath(QStringLiteral("_thumbs/as.jpg")), copy, &error));
        }
        EXPECT_EQ(error, QStringLiteral("the disk is full"));
        // Neither an empty copy nor a partial copy may be left at the target path.
        EXPECT_FALSE(QFileInfo::exists(copy));
    }

    // In a move, the file itself goes (a rename needs no room); its thumbnail's copy is not kept short.
    KVRGalleryStorage::BatchResult moved;
    {
        // 1000 bytes cannot hold the 200000-byte thumbnail. Because a.webm stays in From and
        // shares as.jpg, the thumbnail has to be copied rather than renamed.
        lumaret::test::FullDisk disk({root()}, 1000);
        moved = KVRGalleryStorage::moveMedia({files(from, QStringLiteral("a.png"))}, to);
    }
    // The move still counts as done: a.png arrives whole, the short copy of its thumbnail is not
    // kept, and the source thumbnail keeps all its bytes.
    EXPECT_TRUE(moved.ok());
    EXPECT_EQ(readFile(QDir(to).filePath(QStringLiteral("a.png"))), "image");
    EXPECT_FALSE(QFileInfo::exists(QDir(to).filePath(QStringLiteral("_thumbs/as.jpg"))));
    EXPECT_EQ(readFile(QDir(from).filePath(QStringLiteral("_thumbs/as.jpg"))), thumbnail);
}

TEST(GalleryStorage, DeletingTakesTheThumbnailOnlyWhenItsFileWent)
{
    const QString a = makeAlbum(QStringLiteral("A"));
    writeFile(QDir(a).filePath(QStringLiteral("with.png")));
    writeFile(QDir(a).filePath(QStringLiteral("_thumbs/withs.jpg")));
    writeFile(QDir(a).filePath(QStringLiteral("without.png")));
    writeFile(QDir(a).filePath(QStringLiteral("_thumbs/gones.jpg")));  // its file is already gone

    KVRGalleryStorage::BatchResult r = KVRGalleryStorage::deleteMedia(
        {files(a, QStringLiteral("with.png")), files(a, QStringLiteral("without.png")), files(a, QStringLiteral("gone.png"))});
    // with.png and without.png succeed, the second despite having no thumbnail. gone.png fails
    // because the file itself is missing.
    EXPECT_EQ(r.succeeded, 2) << "a missing thumbnail is no failure";
    EXPECT_EQ(r.failedPaths, QStringList{QDir(a).filePath(QStringLiteral("gone.png"))});
    // gones.jpg stays, because its file was not deleted in this call.
    EXPECT_EQ(tree(a), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/gones.jpg")}))
        << "the thumbnail of a file that could not be deleted stays";

    // Only files of the gallery are deleted.
    const QString outside = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("keep.png"));
    // A real file outside the gallery, so a wrong deletion would show as it disappearing.
    writeFile(outside);
    // Three paths are refused: a file outside the gallery, a thumbnail inside _thumbs given as if
    // it were media, and a path that leaves the root through "..". Each counts as a failure.
    r = KVRGalleryStorage::deleteMedia({{outside, QString()}, {QDir(a).filePath(QStringLiteral("_thumbs/gones.jpg")), QString()},
                                        {QDir(root()).filePath(QStringLiteral("../keep.png")), QString()}});
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_EQ(r.failedPaths.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(outside));
    const QString b = makeAlbum(QStringLiteral("B"));
    writeFile(QDir(b).filePath(QStringLiteral("x.png")));
    // The media file is deleted and the call succeeds, but the given thumbnail path lies outside
    // any album and is left alone.
    r = KVRGalleryStorage::deleteMedia({{QDir(b).filePath(QStringLiteral("x.png")), outside}});
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a thumbnail path outside an album is never followed";
}

TEST(GalleryStorage, AFileInPlaceOfTheTargetsThumbnailFolderStopsTheMoveAndSaysSo)
{
    const QString from = makeAlbum(QStringLiteral("From"));
    const QString to = makeAlbum(QStringLiteral("To"));
    writeFile(QDir(from).filePath(QStringLiteral("1.png")));
    writeFile(QDir(from).filePath(QStringLiteral("_thumbs/1s.jpg")));
    // A plain file stands where To's _thumbs folder would be, so the thumbnail has nowhere to go.
    writeFile(QDir(to).filePath(QStringLiteral("_thumbs")), "a file");
    const KVRGalleryStorage::BatchResult r = KVRGalleryStorage::moveMedia({files(from, QStringLiteral("1.png"))}, to);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failedPaths.size(), 1);
    // 1.png stays in From as well, so the whole pair is refused, not only its thumbnail.
    EXPECT_EQ(tree(from), (QStringList{QStringLiteral("1.png"), QStringLiteral("_thumbs"), QStringLiteral("_thumbs/1s.jpg")}));

    // A target that is not an album moves nothing either.
    const QString outside = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Elsewhere"));
    QDir().mkpath(outside);
    // Moving into a folder outside the gallery fails for the one file and leaves that folder
    // empty.
    EXPECT_EQ(KVRGalleryStorage::moveMedia({files(from, QStringLiteral("1.png"))}, outside).failedPaths.size(), 1);
    EXPECT_EQ(tree(outside), QStringList());
}

TEST(GalleryStorage, WorkRunsOffTheMainThreadAndAnswersOnItUnlessTheAskerIsGone)
{
    auto *context = new QObject;
    QThread *workThread = nullptr;
    QThread *answerThread = nullptr;
    int answered = 0;
    // The work runs first and returns an int, which is handed to the answer callback together with
    // the context object.
    KVRGalleryStorage::run<int>(context, [&] { workThread = QThread::currentThread(); return 42; },
                                [&](int value) { answerThread = QThread::currentThread(); answered = value; });
    ASSERT_EVENTUALLY(answered == 42);
    // The work ran on some other thread, and the answer came back on the test's thread.
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(answerThread, QThread::currentThread());

    bool late = false;
    // The work sleeps 50 ms, so the context is deleted while it is still running.
    KVRGalleryStorage::run<int>(context, [] { QThread::msleep(50); return 1; }, [&](int) { late = true; });
    delete context;
    // Waits for the work to end, then pumps events for 50 ms, so any answer that had been queued
    // would have been delivered. late must stay false because its context is gone.
    KVRGalleryStorage::waitForPendingWork();
    lumaret::test::pumpEvents(50);
    EXPECT_FALSE(late);
}

// The app may be closed while the gallery's worker makes a picture (an album's cover, with its text): that
// work ends before the application object does, and the process ends cleanly. The child leaves such work
// running and ends; the work says, as it draws, whether the application object was still there.
TEST(GalleryQuitting, ChildEndsWhileTheGalleryDraws)
{
    // Runs only in the child process that TheGallerysWorkEndsBeforeTheApplicationObject starts
    // with this variable set.
    if (qgetenv("LUMARET_GALLERY_QUIT_CHILD").isEmpty())
        GTEST_SKIP() << "started by GalleryQuitting only";
    // No context and an empty answer: the work is started and the test body returns at once, so
    // the child goes on to end while the work still runs.
    KVRGalleryStorage::run<int>(nullptr, [] {
        // The 300 ms sleep keeps the drawing running past the end of the test body.
        QThread::msleep(300);
        QImage cover(64, 64, QImage::Format_ARGB32_Premultiplied);
        cover.fill(Qt::white);
        QPainter painter(&cover);
        painter.drawText(cover.rect(), Qt::AlignCenter, QStringLiteral("Album"));
        painter.end();
        // The output line records whether the application object still existed when the drawing
        // finished.
        std::printf(QCoreApplication::instance() ? "DREW WITH THE APPLICATION THERE\n" : "DREW AFTER THE APPLICATION\n");
        // Flushed so the parent reads the line even though the process ends soon after.
        std::fflush(stdout);
        return 0;
    }, {});
}

TEST(GalleryQuitting, TheGallerysWorkEndsBeforeTheApplicationObject)
{
    // Runs the named child test in a separate process with the variable set, and collects its end,
    // exit status, exit code, stdout and stderr.
    const lumaret::test::ChildRun child = lumaret::test::runChildTest(
        "GalleryQuitting.ChildEndsWhileTheGalleryDraws", QStringLiteral("LUMARET_GALLERY_QUIT_CHILD"), QStringLiteral("1"));
    ASSERT_TRUE(child.ended);
    // Only the line printed with the application still there passes. The last 600 characters of
    // stdout are shown on failure.
    EXPECT_TRUE(child.out.contains("DREW WITH THE APPLICATION THERE")) << child.out.right(600).toStdString();
    EXPECT_EQ(child.status, QProcess::NormalExit);
    // Exit code 0 from a normal exit. The tail of stderr is shown on failure.
    EXPECT_EQ(child.code, 0) << child.err.right(600).toStdString();
}

// A move killed before any of its changes to the gallery's files (a move in a process of its own, which
// kills itself just before its Nth change) is finished from what is on disk the next time the gallery
// works: every file ends in exactly one album, with its thumbnail beside it, and no thumbnail is left
// behind that no file shows.
TEST(GalleryStorage, AMoveKilledBeforeAnyOfItsChangesIsFinishedWithNothingLostOrTwice)
{
    // Each media file with its thumbnail name and its bytes. The helper process gets the same
    // pairs as arguments.
    struct Media {
        QString name;
        QString thumbnail;   // empty: it has none
        QByteArray bytes;
    };
    // 1.png has its own thumbnail, a.png and a.webm share one, and 2.gif has none, so each kind of
    // change occurs in every run.
    const QList<Media> media = {
        {QStringLiteral("1.png"), QStringLiteral("1s.jpg"), "one"},
        {QStringLiteral("a.png"), QStringLiteral("as.jpg"), "a picture"},   // a.png and a.webm share as.jpg
        {QStringLiteral("a.webm"), QStringLiteral("as.jpg"), "a video"},
        {QStringLiteral("2.gif"), QString(), "two"},
    };
    // Each thumbnail's bytes, checked wherever the thumbnail ends up.
    const QHash<QString, QByteArray> thumbnails = {{QStringLiteral("1s.jpg"), "thumb one"},
                                                   {QStringLiteral("as.jpg"), "thumb a"}};
    bool finishedWhole = false;
    // The kill point starts at 1 and rises by one each round, until a round in which the helper
    // runs to its end.
    int killBefore = 1;
    for (; !finishedWhole; ++killBefore) {
        SCOPED_TRACE(killBefore);
        // A cap of 200 rounds stops the loop if the helper never finishes.
        ASSERT_LT(killBefore, 200) << "the move never ran to its end";
        for (const QString &name : {QStringLiteral("From"), QStringLiteral("To")})
            QDir(album(name)).removeRecursively();
        const QString from = makeAlbum(QStringLiteral("From"));
        const QString to = makeAlbum(QStringLiteral("To"));
        // The target album comes first, then the photo path and thumbnail path of each media file,
        // in order.
        QStringList arguments{to};
        for (const Media &m : media) {
            writeFile(QDir(from).filePath(m.name), m.bytes);
            if (!m.thumbnail.isEmpty())
                writeFile(QDir(from).filePath(QStringLiteral("_thumbs/") + m.thumbnail), thumbnails.value(m.thumbnail));
            const KVRGalleryStorage::MediaFiles f = files(from, m.name);
            arguments << f.photoPath << f.thumbnailPath;
        }

        QProcess move;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The helper reads this number and kills itself just before that change.
        environment.insert(QStringLiteral("LUMARET_TEST_KILL_BEFORE_CHANGE"), QString::number(killBefore));
        move.setProcessEnvironment(environment);
        // The helper's stderr goes straight to the test's output, to help when a round fails.
        move.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        move.start(QStringLiteral(LUMARET_KILLED_GALLERY_MOVE), arguments);
        // Sixty seconds per round. A timeout fails the test.
        ASSERT_TRUE(move.waitForFinished(60000));
        // A normal exit means the helper was not killed before any change. Only then must its exit
        // code be 0.
        finishedWhole = move.exitStatus() == QProcess::NormalExit;
        if (finishedWhole) {
            ASSERT_EQ(move.exitCode(), 0) << "the move process failed";
        }

        // Move notes are hidden ".move-*" files in the root. The negative lookahead drops any name
        // ending in ".part": ".move-x" is kept and ".move-x.part" is dropped.
        const QStringList notes = QDir(root()).entryList({QStringLiteral(".move-*")}, QDir::Files | QDir::Hidden)
                                      .filter(QRegularExpression(QStringLiteral("^(?!.*\\.part$)")));
        bool anyMoved = false;
        for (const Media &m : media)
            anyMoved = anyMoved || QFileInfo::exists(QDir(to).filePath(m.name));
        // Once any file has reached To in a killed round, exactly one note must describe the move.
        if (anyMoved && !finishedWhole) {
            EXPECT_EQ(notes.size(), 1) << "a move killed after it moved a file left no note of itself";
        }
        // Finishing must report as many moves as there were notes.
        EXPECT_EQ(KVRGalleryStorage::finishInterruptedMoves(), notes.size());

        // Index 0 collects the thumbnails shown by files in From, index 1 those shown by files in
        // To.
        QSet<QString> shownThumbnails[2];
        for (const Media &m : media) {
            SCOPED_TRACE(m.name.toStdString());
            const bool inFrom = QFileInfo::exists(QDir(from).filePath(m.name));
            const bool inTo = QFileInfo::exists(QDir(to).filePath(m.name));
            // Each file must be in exactly one album, never in both and never in neither.
            ASSERT_NE(inFrom, inTo) << (inFrom ? "in both albums" : "in neither album");
            const QString here = inTo ? to : from;
            EXPECT_EQ(readFile(QDir(here).filePath(m.name)), m.bytes);
            if (m.thumbnail.isEmpty())
                continue;
            // The thumbnail must sit beside its file with its full bytes. When a.png and a.webm
            // end up in different albums, as.jpg must be in both.
            EXPECT_EQ(readFile(QDir(here).filePath(QStringLiteral("_thumbs/") + m.thumbnail)), thumbnails.value(m.thumbnail))
                << "its thumbnail is not beside it";
            shownThumbnails[inTo ? 1 : 0] << m.thumbnail;
        }
        const QString albums[2] = {from, to};
        for (int i = 0; i < 2; ++i) {
            // Each album's thumbnails must equal the set its files show, so a thumbnail that no
            // file shows fails the check.
            const QStringList left = QDir(QDir(albums[i]).filePath(QStringLiteral("_thumbs"))).entryList(QDir::Files | QDir::Hidden);
            EXPECT_EQ(QSet<QString>(left.begin(), left.end()), shownThumbnails[i]) << "a thumbnail no file shows";
        }
        // No note may remain after finishing, ".part" files included.
        EXPECT_TRUE(QDir(root()).entryList({QStringLiteral(".move-*")}, QDir::Files | QDir::Hidden).isEmpty());
        if (finishedWhole) {
            // After a whole move, From holds no top-level files. Its _thumbs folder may remain,
            // since only files are listed.
            EXPECT_EQ(QDir(from).entryList(QDir::Files | QDir::Hidden), QStringList()) << "a whole move left files behind";
        }
    }
    // The note, each file and each thumbnail are changes of their own: a count this low would mean the
    // move's changes went unseen, and it was never killed in between them.
    EXPECT_GT(killBefore, 10);
}
