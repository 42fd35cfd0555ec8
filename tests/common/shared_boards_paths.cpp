// Board limits and page counts from the stored board list, and the paths of the application's files.
#include "common/KVRSharedMethods.h"
#include "support/log_capture.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "support/test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Holds the three limits a board lookup writes; each starts at -1 so a field the lookup never
// writes cannot pass for a real 0, and the defaulted == lets one EXPECT_EQ compare all three
// fields.
struct Limits {
    qint64 comment = -1, file = -1, webm = -1;
    bool operator==(const Limits &) const = default;
};

// Wraps the out-parameter call so each test can compare a board's comment, file and WebM limits as
// one value.
Limits limitsOf(const QString &board)
{
    Limits l;
    KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(board, &l.comment, &l.file, &l.webm);
    return l;
}

// The lookups read the board list stored under "AllBoards" in the standard user defaults, as the
// tests below show by getting these entries' values back.
void storeBoards(const QVariantList &boards)
{
    foundation::UserDefaults::standard().setObjectForKey(boards, QStringLiteral("AllBoards"));
}

// Builds one entry with every key the lookups read; the title is only the code in capitals and
// takes no part in any check.
QVariantMap board(const QString &code, qint64 pages, qint64 comment, qint64 file, qint64 webm)
{
    return {{"board", code}, {"title", code.toUpper()}, {"ws_board", 1}, {"pages", pages},
            {"max_comment_chars", comment}, {"max_filesize", file}, {"max_webm_filesize", webm}};
}

// The limits a lookup gives for a board that is not in the list, in the order comment, file, WebM.
const Limits Fallback{2000, 3145728, 4194304};

// Relies on no "AllBoards" list being stored when the test starts; pages then fall back to 10 and
// each lookup logs its miss.
TEST(SharedBoards, WithoutAStoredListEveryBoardGetsTheFallbacks)
{
    lumaret::test::LogCapture log;
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("g")), 10);
    EXPECT_TRUE(log.contains(QStringLiteral("DIDN'T FIND BOARD.")));
    EXPECT_EQ(limitsOf(QStringLiteral("g")), Fallback);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not find board, assigning abitrary values.")));
    EXPECT_FALSE(KVRSharedMethods::boardDictionaryWithIdentifier(QStringLiteral("g")).has_value());
}

TEST(SharedBoards, StoredBoardsGiveTheirOwnValuesAndMissingOnesFallBack)
{
    // The "wsg" entry differs from the fallbacks in all three limits and in pages, so a lookup
    // that wrongly fell back would fail the checks below.
    storeBoards({board("a", 11, 2000, 4194304, 3145728), board("g", 10, 2000, 4194304, 4194304),
                 board("gif", 10, 2000, 4194304, 4194304), board("wsg", 7, 1500, 6291456, 6291456)});

    lumaret::test::LogCapture log;
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("a")), 11);
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("wsg")), 7);
    EXPECT_TRUE(log.contains(QStringLiteral("Found board, assigning values.")));
    EXPECT_FALSE(log.contains(QStringLiteral("DIDN'T FIND BOARD.")));
    EXPECT_EQ(limitsOf(QStringLiteral("wsg")), (Limits{1500, 6291456, 6291456}));

    // Codes compare exactly: no prefix match, no case folding.
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("gi")), 10);
    // A miss on "gi" or "G" gives 10 pages, the same number that stored "g" and "gif" have, so the
    // log check below is what shows that these lookups missed.
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("G")), 10);
    EXPECT_EQ(limitsOf(QStringLiteral("WSG")), Fallback);
    EXPECT_TRUE(log.contains(QStringLiteral("DIDN'T FIND BOARD.")));

    const auto gif = KVRSharedMethods::boardDictionaryWithIdentifier(QStringLiteral("gif"));
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->value("board").toString(), QStringLiteral("gif"));
}

TEST(SharedBoards, AnOldListWithoutLimitsGivesZeroForWhatIsMissing)
{
    // Old board lists carry only board, title, ws_board, per_page and pages; one newer entry lacks the WebM limit.
    storeBoards({QVariantMap{{"board", "v"}, {"title", "Video Games"}, {"ws_board", 1}, {"per_page", 15}, {"pages", 10}},
                 QVariantMap{{"board", "b"}, {"title", "Random"}, {"ws_board", 0}},
                 QVariantMap{{"board", "co"}, {"max_comment_chars", 2000}, {"max_filesize", 4194304}, {"pages", "10"}}});

    // An entry that is found but lacks a limit key gives 0 for that limit, not the fallback; the
    // fallbacks apply only to a code absent from the list, as "x" shows.
    EXPECT_EQ(limitsOf(QStringLiteral("v")), (Limits{0, 0, 0}));
    EXPECT_EQ(limitsOf(QStringLiteral("co")), (Limits{2000, 4194304, 0}));
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("b")), 0);  // found, but no page count
    // The page count is stored as the string "10" here and still reads as the number 10.
    EXPECT_EQ(KVRSharedMethods::pagesInBoard(QStringLiteral("co")), 10);
    EXPECT_EQ(limitsOf(QStringLiteral("x")), Fallback);
}

TEST(SharedPaths, FilesLiveInTheLumaretFolderWhichExistsBeforeTheFirstWrite)
{
    const QString documents = foundation::Paths::documentsDirectory();
    ASSERT_TRUE(documents.startsWith(lumaret::test::testHome()));
    // The folder is removed first so the path lookup has to create it itself; the assertion above
    // keeps the removal inside the test home.
    QDir(QDir(documents).filePath(QStringLiteral("Lumaret"))).removeRecursively();

    const QString path = KVRSharedMethods::pathToFileWithFilename(QStringLiteral("WatchedThreads.plist"));
    const QFileInfo info(path);
    EXPECT_EQ(info.fileName(), QStringLiteral("WatchedThreads.plist"));
    EXPECT_EQ(info.dir().dirName(), QStringLiteral("Lumaret"));
    // The Lumaret folder's parent must be the documents directory itself.
    EXPECT_EQ(QFileInfo(info.dir().absolutePath()).dir().absolutePath(), QFileInfo(documents).absoluteFilePath());
    // The folder exists after the path is only asked for, before anything is written to it.
    EXPECT_TRUE(info.dir().exists());

    QFile file(path);
    // A one-byte write shows the returned path can be created and written at once.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write("x"), 1);
}

} // namespace
