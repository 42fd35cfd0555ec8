// The shared store and the shared watcher are created once per process; every test here runs in a
// process of its own, so each one sees the first creation.
#include "settings_test_support.h"

#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "screens/KVRThreadWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <array>
#include <future>
#include <latch>
#include <thread>

namespace K = KVRSettingKey;
namespace N = KVRNotification;

namespace {

// Runs `fn` on another thread and fails the test (instead of hanging) when it does not finish in time.
void runWithDeadline(const std::function<void()> &fn)
{
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the call did not return";
        std::_Exit(1);
    }
    done.get();
}

} // namespace

TEST(SharedSettingsStore, NestedRequestsDuringTheFirstLoadGetTheSameStoreWithoutDeadlock)
{
    auto &standard = foundation::UserDefaults::standard();
    standard.setObjectForKey(17.0, K::FontSize);
    standard.setObjectForKey(true, K::AutoRefreshWatcher);

    QObject observer;
    KVRSettingsManager *fromWatcher = nullptr;
    KVRSettingsManager *fromLoad = nullptr;
    double fontSeenDuringLoad = 0;
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The watcher is created inside the first load; whatever it triggers may ask for the store again.
    center.addObserver(&observer, N::UpdatedWatcher, [&](const foundation::Notification &) {
        fromWatcher = KVRSettingsManager::sharedManager();
    });
    center.addObserver(&observer, N::UpdateNSFWIndicators, [&](const foundation::Notification &) {
        fromLoad = KVRSettingsManager::sharedManager();
        fontSeenDuringLoad = fromLoad->fontSize();
    });

    KVRSettingsManager *store = nullptr;
    runWithDeadline([&] { store = KVRSettingsManager::sharedManager(); });
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(fromWatcher, store);
    EXPECT_EQ(fromLoad, store);
    EXPECT_EQ(fontSeenDuringLoad, 17); // the values read so far
    EXPECT_EQ(KVRSettingsManager::sharedManager(), store);
    EXPECT_EQ(store->thumbnailSize(), 100);
    // The watcher exists after the first load and lives on the main thread, where its timer is armed
    // even though this first load ran elsewhere.
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    EXPECT_EQ(watcher->thread(), QCoreApplication::instance()->thread());
    ASSERT_EVENTUALLY(watcher->isTimerRunning());
    EXPECT_EQ(watcher->timerInterval(), 30);
}

TEST(SharedSettingsStore, ThreadsAskingAtOnceGetOneFullyLoadedStore)
{
    // Read last by the load, so a store seen with it set has finished loading.
    foundation::UserDefaults::standard().setObjectForKey(true, K::ShowReplies);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::array<KVRSettingsManager *, kThreads> seen{};
    // Plain bools, one each: the threads write them at once, and a std::vector<bool> packs them into
    // shared words, where one thread's write can undo another's.
    std::array<bool, kThreads> loaded{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = KVRSettingsManager::sharedManager();
            loaded[i] = seen[i]->loadReplies();
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_TRUE(loaded[i]) << "thread " << i << " got a store still loading";
    }
    // One store, one password, stored once.
    EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(K::DeletionPassword), seen[0]->deletionPassword());
}

TEST(SharedThreadWatcher, CountsRecordsNeitherViewedNorGoneAndSortsThem)
{
    auto record = [](const QString &no, const QVariant &viewed, const QVariant &gone) {
        QVariantMap r{{QStringLiteral("no"), no}, {QStringLiteral("board"), QStringLiteral("g")}};
        if (viewed.isValid())
            r.insert(QStringLiteral("Viewed"), viewed);
        if (gone.isValid())
            r.insert(QStringLiteral("has404d"), gone);
        return QVariant(r);
    };
    const QVariantList records{record(QStringLiteral("1"), false, {}), record(QStringLiteral("2"), true, {}),
                               record(QStringLiteral("3"), {}, {}), record(QStringLiteral("4"), false, true),
                               record(QStringLiteral("5"), false, false), record(QStringLiteral("6"), true, {})};
    const QString path = QDir(foundation::Paths::appDirectory()).filePath(QStringLiteral("WatchedThreads.plist"));
    ASSERT_TRUE(foundation::Plist::writeFile(path, records));

    NotificationRecorder recorder({N::UpdatedWatcher});
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    EXPECT_EQ(watcher, KVRThreadWatcher::sharedWatcher());
    EXPECT_EQ(watcher->watchedThreadsPath(), path);
    // Unviewed (1, 3) and the not-gone "has404d" NO record (5) count.
    EXPECT_EQ(watcher->unviewedThreads(), 3);
    EXPECT_EQ(recorder.objects(), QVariantList{QVariant(qint64(3))});

    QStringList order;
    for (const QVariant &r : watcher->watchedThreads())
        order << r.toMap().value(QStringLiteral("no")).toString();
    // Unviewed reversed, then viewed in order, then every record carrying "has404d" in order.
    EXPECT_EQ(order, (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("6"),
                                  QStringLiteral("4"), QStringLiteral("5")}));

    // A file that is not a list of records reads as none.
    ASSERT_TRUE(foundation::Plist::writeFile(path, QVariantMap{{QStringLiteral("no"), 1}}));
    watcher->loadThreads();
    EXPECT_EQ(watcher->unviewedThreads(), 0);
    EXPECT_TRUE(watcher->watchedThreads().isEmpty());
    EXPECT_EQ(recorder.objects().last(), QVariant(qint64(0)));
}

TEST(SharedThreadWatcher, TimerIsReplacedAndDestroyed)
{
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    EXPECT_FALSE(watcher->isTimerRunning());
    watcher->destroyTimer(); // nothing to destroy
    watcher->setupTimerWithInterval(45);
    EXPECT_TRUE(watcher->isTimerRunning());
    EXPECT_EQ(watcher->timerInterval(), 45);
    watcher->setupTimerWithInterval(0.01);
    EXPECT_EQ(watcher->timerInterval(), 0.01);
    lumaret::test::pumpEvents(50); // ticks run without harm
    EXPECT_TRUE(watcher->isTimerRunning());
    watcher->destroyTimer();
    EXPECT_FALSE(watcher->isTimerRunning());
    EXPECT_EQ(watcher->timerInterval(), 0);
}
