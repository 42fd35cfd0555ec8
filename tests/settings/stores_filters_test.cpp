/*
 * Tests how the settings manager keeps per-board filter terms, hidden thread numbers and the board
 * list, both in memory and in the defaults file. Each test launches the settings through the
 * shared fixture and records UpdateNSFWIndicators notifications to count reloads. Stored values
 * are read back through a fresh UserDefaults on the same path, as another process would. Filters
 * reload on every change, while hidden threads and the board list are stored without one. A second
 * launch checks that what was stored is read back.
 */
#include "settings_test_support.h"
#include "support/log_capture.h"

#include "platform/foundation/log.h"

namespace K = KVRSettingKey;
namespace N = KVRNotification;

namespace {

// What the defaults file holds under a key once the settings' writes are done, read as another process would.
QVariant storedValue(const QString &path, const QString &key)
{
    // Pending background writes are awaited first, so the fresh reader sees the last change
    // instead of an older file.
    foundation::UserDefaults::waitForBackgroundWrites();
    foundation::UserDefaults fresh(path);
    return fresh.objectForKey(key);
}

QStringList storedList(const QString &path, const QString &key, const QString &board)
{
    // A missing key or board gives an empty list, since converting and looking up absent entries
    // yield empty values.
    return storedValue(path, key).toMap().value(board).toStringList();
}

} // namespace

TEST_F(SettingsStoreTest, FiltersAreKeptPerBoardInMemoryAndStored)
{
    KVRSettingsManager &s = launch();
    // Started after launch, so only notifications from the changes below are counted.
    NotificationRecorder loads({N::UpdateNSFWIndicators});
    // Captured log lines tell an added term from a repeated one.
    lumaret::test::LogCapture log;

    s.addFilterForBoard(QStringLiteral("foo"), QStringLiteral("g"));
    EXPECT_TRUE(log.contains(QStringLiteral("Filter added.")));
    log.clear();
    // The repeated term is logged as existing and kept once, as g later holds foo only once.
    s.addFilterForBoard(QStringLiteral("foo"), QStringLiteral("g"));
    EXPECT_TRUE(log.contains(QStringLiteral("Filter exists.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Filter added.")));
    s.addFilterForBoard(QStringLiteral("bar"), QStringLiteral("g"));
    s.addFilterForBoard(QStringLiteral("baz"), QStringLiteral("v"));

    const QStringList g{QStringLiteral("foo"), QStringLiteral("bar")};
    EXPECT_EQ(s.filtersForBoard(QStringLiteral("g")), g);
    EXPECT_EQ(s.filtersForBoard(QStringLiteral("v")), QStringList{QStringLiteral("baz")});
    EXPECT_TRUE(s.filtersForBoard(QStringLiteral("a")).isEmpty());
    // filters() is a map, so its keys come out ordered by board name.
    EXPECT_EQ(s.filters().keys(), (QStringList{QStringLiteral("g"), QStringLiteral("v")}));
    EXPECT_EQ(storedList(defaultsPath(), K::FilterArray, QStringLiteral("g")), g);
    // Every change, even the repeated term, stores and reloads.
    EXPECT_EQ(loads.count(N::UpdateNSFWIndicators), 4);

    // Removing by index: only indexes of listed terms change anything.
    struct Removal {
        const char *name;
        QString board;
        // Signed, so a negative index can be tried.
        qsizetype index;
        bool removed;
        QStringList after;
    } removals[] = {
        {"negative", QStringLiteral("g"), -1, false, g},
        {"one past the end", QStringLiteral("g"), 2, false, g},
        {"board without terms", QStringLiteral("a"), 0, false, {}},
        {"first of two", QStringLiteral("g"), 0, true, {QStringLiteral("bar")}},
        {"the last one", QStringLiteral("g"), 0, true, {}},
    };
    for (const Removal &r : removals) {
        SCOPED_TRACE(r.name);
        // The cases run in order on the same store: the two removals at index 0 on g drop foo and
        // then bar, leaving g empty.
        EXPECT_EQ(s.removeFilterAtIndexForBoard(r.index, r.board), r.removed);
        EXPECT_EQ(s.filtersForBoard(r.board), r.after);
        // The stored list matches memory after every removal, including those that change nothing.
        EXPECT_EQ(storedList(defaultsPath(), K::FilterArray, r.board), r.after);
    }
    // Removals on g and a leave board v untouched.
    EXPECT_EQ(s.filtersForBoard(QStringLiteral("v")), QStringList{QStringLiteral("baz")});

    // Saving replaces one board's list whole and leaves the others.
    s.saveFiltersForBoard({QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("v"));
    EXPECT_EQ(s.filtersForBoard(QStringLiteral("v")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    // A later launch reads them back.
    KVRSettingsManager &again = launch();
    // The new launch reads the same defaults file.
    EXPECT_EQ(again.filtersForBoard(QStringLiteral("v")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    // g was emptied by the removals, so no terms come back for it.
    EXPECT_TRUE(again.filtersForBoard(QStringLiteral("g")).isEmpty());
}

TEST_F(SettingsStoreTest, HiddenThreadsAreKeptPerBoardWithoutAReload)
{
    KVRSettingsManager &s = launch();
    NotificationRecorder loads({N::UpdateNSFWIndicators});

    // Unlike filters, a board with no hidden threads gives no value at all rather than an empty
    // list.
    EXPECT_FALSE(s.hiddenThreadsForBoard(QStringLiteral("g")).has_value());
    s.hideThreadBoard(QStringLiteral("123"), QStringLiteral("g"));
    // The repeat is dropped, so g holds 123 once.
    s.hideThreadBoard(QStringLiteral("123"), QStringLiteral("g"));
    s.hideThreadBoard(QStringLiteral("7"), QStringLiteral("g"));
    EXPECT_EQ(s.hiddenThreadsForBoard(QStringLiteral("g")), (QStringList{QStringLiteral("123"), QStringLiteral("7")}));
    EXPECT_FALSE(s.hiddenThreadsForBoard(QStringLiteral("a")).has_value());
    EXPECT_EQ(storedList(defaultsPath(), K::HiddenThreads, QStringLiteral("g")),
              (QStringList{QStringLiteral("123"), QStringLiteral("7")}));
    EXPECT_EQ(loads.count(N::UpdateNSFWIndicators), 0) << "hiding a thread must not reload the settings";

    s.removeAllHiddenThreads();
    EXPECT_FALSE(s.hiddenThreadsForBoard(QStringLiteral("g")).has_value());
    // After clearing, the key is gone from the file rather than stored as an empty map.
    EXPECT_FALSE(storedValue(defaultsPath(), K::HiddenThreads).isValid());
    s.hideThreadBoard(QStringLiteral("5"), QStringLiteral("v"));
    const QVariantMap stored = storedValue(defaultsPath(), K::HiddenThreads).toMap();
    // Only v is stored after hiding again, so the cleared g entries do not come back.
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("v")});
    EXPECT_EQ(stored.value(QStringLiteral("v")).toStringList(), QStringList{QStringLiteral("5")});

    // Numbers stored by an older run as plist integers still compare as texts.
    storeBeforeLaunch({{K::HiddenThreads, QVariantMap{{QStringLiteral("b"), QVariantList{qint64(42)}}}}});
    // The value stored before this launch is read as if an earlier run had written it; the integer
    // 42 comes back as the text 42.
    KVRSettingsManager &again = launch();
    EXPECT_EQ(again.hiddenThreadsForBoard(QStringLiteral("b")), QStringList{QStringLiteral("42")});
}

TEST_F(SettingsStoreTest, BoardListIsStoredAsGivenWithoutAReload)
{
    KVRSettingsManager &s = launch();
    NotificationRecorder loads({N::UpdateNSFWIndicators});
    const QVariantList boards{
        QVariantMap{{QStringLiteral("board"), QStringLiteral("g")}, {QStringLiteral("title"), QStringLiteral("Technology")},
                    {QStringLiteral("pages"), 10}, {QStringLiteral("max_filesize"), 4194304},
                    {QStringLiteral("max_webm_filesize"), 3145728}, {QStringLiteral("max_comment_chars"), 2000},
                    {QStringLiteral("ws_board"), 1}},
        QVariantMap{{QStringLiteral("board"), QStringLiteral("b")}, {QStringLiteral("title"), QStringLiteral("Random")},
                    {QStringLiteral("pages"), 10}, {QStringLiteral("ws_board"), 0}},
    };
    // The list is stored as given, including fields only some boards carry, such as max_filesize.
    s.updateBoardsWithArray(boards);
    const QVariantList stored = storedValue(defaultsPath(), K::AllBoards).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Technology"));
    EXPECT_EQ(stored.at(0).toMap().value(QStringLiteral("max_filesize")).toLongLong(), 4194304);
    EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("board")).toString(), QStringLiteral("b"));
    // Storing the board list causes no reload notification.
    EXPECT_EQ(loads.count(N::UpdateNSFWIndicators), 0);
}
