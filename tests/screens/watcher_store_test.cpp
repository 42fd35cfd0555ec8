// The watcher's store: records added, replaced, removed and marked viewed, their order and count, and the
// file that keeps them. Each test runs in a process of its own, so each sees the watcher's first creation.
#include "watcher_support.h"
#include "support/log_capture.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <QDir>
#include <QFile>

using namespace watcher;
namespace N = KVRNotification;

namespace {

class Recorder : public QObject
{
public:
    Recorder()
    {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, N::UpdatedWatcher, [this](const foundation::Notification &n) { counts << n.object; });
    }
    QVariantList counts;
};

QString watcherFile()
{
    return QDir(foundation::Paths::appDirectory()).filePath(QStringLiteral("WatchedThreads.plist"));
}

QVariantMap gone(QVariantMap r)
{
    r.insert(QStringLiteral("has404d"), true);
    return r;
}

} // namespace

TEST(WatcherStore, SortPutsUnviewedFirstReversedThenViewedThenGone)
{
    const QVariantList given{record("A", "g", false), record("B", "g", true), gone(record("C", "g", false)),
                             record("D", "g", false)};
    const QVariantList once = KVRThreadWatcher::sortThreadsWithArray(given);
    EXPECT_EQ(numbers(once), (QStringList{"D", "A", "B", "C"}));
    // Every sort reverses the unviewed records among themselves.
    EXPECT_EQ(numbers(KVRThreadWatcher::sortThreadsWithArray(once)), (QStringList{"A", "D", "B", "C"}));
    EXPECT_TRUE(KVRThreadWatcher::sortThreadsWithArray({}).isEmpty());
}

TEST(WatcherStore, StartsEmptyWithoutAFileAndPostsZeroOnce)
{
    Recorder recorder;
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    EXPECT_TRUE(w->watchedThreads().isEmpty());
    EXPECT_EQ(w->unviewedThreads(), 0);
    EXPECT_EQ(recorder.counts, QVariantList{QVariant(qint64(0))});
    EXPECT_FALSE(QFile::exists(watcherFile())); // nothing written until something changes
}

TEST(WatcherStore, AddingReplacesTheSameThreadWhetherItsNumberIsTextOrNumberAndSavesWhole)
{
    Recorder recorder;
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    QVariantMap first = record(QStringLiteral("12345"), "g", false);
    first.insert(QStringLiteral("subject"), QStringLiteral("Old"));
    w->addThreadWithDictionaryTriggerDelegate(first, false);
    w->addThreadWithDictionaryTriggerDelegate(record(QStringLiteral("777"), "v"), false);
    EXPECT_EQ(w->unviewedThreads(), 1);

    lumaret::test::LogCapture log;
    QVariantMap again = record(qint64(12345), "g", true);
    again.insert(QStringLiteral("countryCode"), QStringLiteral("NZ"));
    w->addThreadWithDictionaryTriggerDelegate(again, false);
    EXPECT_TRUE(log.contains(QStringLiteral("SAVED.")));
    EXPECT_EQ(storedNumbers(), (QStringList{"777", "12345"})); // one record, the new one, added as viewed
    const QVariantMap kept = stored(QStringLiteral("12345"));
    EXPECT_FALSE(kept.contains(QStringLiteral("subject")));
    EXPECT_EQ(kept.value(QStringLiteral("countryCode")), QStringLiteral("NZ"));
    EXPECT_EQ(w->unviewedThreads(), 0);
    // An add posts twice: after taking the old record out and after putting the new one in.
    EXPECT_EQ(recorder.counts.mid(recorder.counts.size() - 2),
              (QVariantList{QVariant(qint64(0)), QVariant(qint64(0))}));

    // The file holds the list in order with the value types of the record, read back by libplist.
    const QVariantList onDisk = fileRecords();
    ASSERT_EQ(numbers(onDisk), (QStringList{"777", "12345"}));
    const QVariantMap read = onDisk.at(1).toMap();
    EXPECT_EQ(read.value(QStringLiteral("date")).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(read.value(QStringLiteral("date")).toDateTime(), again.value(QStringLiteral("date")).toDateTime());
    EXPECT_EQ(read.value(QStringLiteral("Viewed")).typeId(), QMetaType::Bool);
    EXPECT_EQ(read.value(QStringLiteral("replies")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(read.value(QStringLiteral("capcodeValue")).typeId(), QMetaType::LongLong);

    // Re-reading the file (as a restart does) gives the same list.
    const QVariantList before = w->watchedThreads();
    w->loadThreads();
    EXPECT_EQ(w->watchedThreads(), before);
}

TEST(WatcherStore, RemovalTakesOneRecordSavesAtOnceAndNeverTellsTheDelegate)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    DelegateProbe probe;
    w->setDelegate(&probe);
    w->addThreadWithDictionaryTriggerDelegate(record("1", "g", false), true);
    w->addThreadWithDictionaryTriggerDelegate(record("2", "g"), false);
    w->addThreadWithDictionaryTriggerDelegate(record("1", "a"), false);
    EXPECT_EQ(probe.calls, 1);
    Recorder recorder;

    w->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "1", true);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(storedNumbers(), (QStringList{"2", "1"}));
    EXPECT_EQ(stored("1", "a").value("board"), QStringLiteral("a"));
    EXPECT_EQ(numbers(fileRecords()), (QStringList{"2", "1"}));
    EXPECT_EQ(recorder.counts, QVariantList{QVariant(qint64(0))});

    // A thread not in the list: the unchanged list is saved and the unchanged count posted.
    w->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "999", false);
    EXPECT_EQ(storedNumbers(), (QStringList{"2", "1"}));
    EXPECT_EQ(recorder.counts.size(), 2);
    w->setDelegate(nullptr);
}

TEST(WatcherStore, MarkingViewedChangesOnlyTheViewedStateOfTheStoredRecord)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("10"), false);
    w->addThreadWithDictionaryTriggerDelegate(gone(record("20")), false);
    const QVariantMap screenCopy = record("30", "g", false, "Mon, 01 Dec 2026 10:00:00 GMT", 3, 1);
    w->addThreadWithDictionaryTriggerDelegate(screenCopy, false);
    // A check lands after the screen copied the list: newer figures, still unviewed.
    w->updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart(
        {{"replies", 12}, {"images", 4}, {"Viewed", false}}, "Tue, 02 Dec 2026 10:00:00 GMT", "30", "g", true);
    EXPECT_EQ(w->unviewedThreads(), 1);
    EXPECT_EQ(storedNumbers(), (QStringList{"30", "10", "20"}));
    Recorder recorder;

    w->setThreadViewedWithDictionary(screenCopy);
    const QVariantMap after = stored("30");
    EXPECT_TRUE(after.value("Viewed").toBool());
    EXPECT_EQ(after.value("replies").toLongLong(), 12);
    EXPECT_EQ(after.value("images").toLongLong(), 4);
    EXPECT_EQ(after.value("LastModified"), QStringLiteral("Tue, 02 Dec 2026 10:00:00 GMT"));
    // At the end of the viewed ones, before the gone one; the count drops by one.
    EXPECT_EQ(storedNumbers(), (QStringList{"10", "30", "20"}));
    EXPECT_EQ(recorder.counts.last(), QVariant(qint64(0)));
    EXPECT_TRUE(fileRecords().at(1).toMap().value("Viewed").toBool());
}

TEST(WatcherStore, UpdatesAndMergesForAThreadNoLongerWatchedAddNothing)
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("1"), false);
    lumaret::test::LogCapture log;
    w->updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart({{"replies", 9}, {"Viewed", false}}, "x",
                                                                         "2", "g", true);
    w->mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard({{"has404d", true}}, "", "3", "g");
    w->setThreadViewedWithDictionary(record("4"));
    EXPECT_EQ(storedNumbers(), QStringList{"1"});
    EXPECT_TRUE(log.contains(QStringLiteral("Avoided a crash due to a nil thread.")));

    // A merge adds its entries to the stored record and keeps the rest.
    w->mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard({{"has404d", true}}, "", "1", "g");
    EXPECT_TRUE(stored("1").value("has404d").toBool());
    EXPECT_EQ(stored("1").value("title"), QStringLiteral("Thread 1"));
    // A figure that is not a number never reaches the record (the file could not hold it).
    w->updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart({{"Viewed", false}}, "y", "1", "g", false);
    EXPECT_EQ(stored("1").value("replies").toLongLong(), 3);
    EXPECT_EQ(fileRecords().size(), 1);
}

TEST(WatcherStore, RecordsWithoutAValidBoardAndNumberAreRefusedAndSkipped)
{
    struct Case {
        QVariant no;
        QVariant board;
    };
    const QList<Case> bad{{"123", "../etc"}, {"123", "G"}, {"123", ""}, {"12a", "g"}, {"", "g"},
                          {"1/../2", "g"}, {QVariant(), "g"}, {"123", 5}, {"-5", "g"},
                          {"123\n", "g"}, {"123", "g\n"}};
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const Case &c : bad) {
        QVariantMap r = record("1");
        r.insert("no", c.no);
        r.insert("board", c.board);
        w->addThreadWithDictionaryTriggerDelegate(r, false);
        EXPECT_TRUE(w->watchedThreads().isEmpty()) << c.no.toString().toStdString() << " "
                                                    << c.board.toString().toStdString();
    }

    // Read back from a file: the valid records stay, the others are left out, and none is requested.
    QVariantList onDisk{record("1"), QString("not a record")};
    for (const Case &c : bad) {
        QVariantMap r = record("1");
        r.insert("no", c.no.isValid() ? c.no : QVariant(QString()));
        r.insert("board", c.board);
        onDisk.append(r);
    }
    onDisk.append(record(qint64(2), "a1"));
    w->waitForSaves(); // the refused adds above still saved the (empty) list
    ASSERT_TRUE(foundation::Plist::writeFile(watcherFile(), onDisk));
    w->loadThreads();
    EXPECT_EQ(storedNumbers(), (QStringList{"1", "2"}));
}

TEST(WatcherStore, ADamagedFileIsSetAsideNeverOverwritten)
{
    QDir().mkpath(foundation::Paths::appDirectory());
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><array><dict><key>no</key><string>1</str";
    {
        QFile f(watcherFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    lumaret::test::LogCapture log;
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    EXPECT_TRUE(w->watchedThreads().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("set aside")));
    const QStringList aside = QDir(foundation::Paths::appDirectory())
                                  .entryList({QStringLiteral("WatchedThreads.plist.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(foundation::Paths::appDirectory()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);

    // The next change writes a new file; the set-aside bytes stay as they were.
    w->addThreadWithDictionaryTriggerDelegate(record("5"), false);
    EXPECT_EQ(numbers(fileRecords()), QStringList{"5"});
    kept.seek(0);
    EXPECT_EQ(kept.readAll(), damaged);
}

// The user is told once that the old list could not be read, and where it was kept.
TEST(WatcherStore, AnUnreadableListIsToldOnceWithWhereItWasKept)
{
    QDir().mkpath(foundation::Paths::appDirectory());
    {
        QFile f(watcherFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a property list");
    }
    ui::Window window;
    window.resize(420, 700);
    auto *root = new ui::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();

    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    EXPECT_TRUE(w->watchedThreads().isEmpty());
    const QStringList aside = QDir(foundation::Paths::appDirectory())
                                  .entryList({QStringLiteral("WatchedThreads.plist.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString keptAt = QDir(foundation::Paths::appDirectory()).filePath(aside.first());

    ASSERT_EVENTUALLY(root->presentedViewController() != nullptr);
    auto *alert = qobject_cast<ui::AlertController *>(root->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("ERROR")));
    EXPECT_TRUE(alert->message().contains(keptAt)) << alert->message().toStdString();
    EXPECT_FALSE(alert->message().contains(QStringLiteral("%@")));
    EXPECT_TRUE(alert->view()->isVisible());

    // Once only: not again on the next load, nor when the watcher list appears.
    root->dismissViewController(false);
    w->loadThreads();
    w->showUnreadableListNotice();
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(WatcherStore, AFailedWriteIsLoggedAndShownOnceAndTheListKept)
{
    ui::Window window;
    auto *root = new ui::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    // A folder where the file should be: every write fails.
    ASSERT_TRUE(QDir().mkpath(watcherFile()));

    lumaret::test::LogCapture log;
    w->addThreadWithDictionaryTriggerDelegate(record("1"), false);
    ASSERT_EVENTUALLY(root->presentedViewController() != nullptr);
    auto *alert = qobject_cast<ui::AlertController *>(root->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("WATCHER_NOT_SAVED")));
    EXPECT_TRUE(log.contains(QStringLiteral("Watched threads were not saved")));

    root->dismissViewController(false);
    w->addThreadWithDictionaryTriggerDelegate(record("2"), false);
    ASSERT_EVENTUALLY(log.lines().filter(QStringLiteral("were not saved")).size() == 2);
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(root->presentedViewController(), nullptr); // shown once only
    EXPECT_EQ(storedNumbers(), (QStringList{"1", "2"}));

    // Once the way is free again, the next change saves everything.
    ASSERT_TRUE(QDir().rmdir(watcherFile()));
    w->addThreadWithDictionaryTriggerDelegate(record("3"), false);
    EXPECT_EQ(numbers(fileRecords()), (QStringList{"1", "2", "3"}));
}
