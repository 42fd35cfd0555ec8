/*
 * Checks the settings store against its own defaults file through the SettingsStoreTest fixture,
 * where storeBeforeLaunch writes values as an earlier run would have and launch() builds fresh
 * defaults and a fresh store over the same file to stand for a restart. The tests cover the
 * defaults, how stored values of other types or out of range are read, which notifications each
 * load posts and in what order, writes with and without reload, reset, and keeping the deletion
 * password out of the log. Settings are written on their own thread, so every check of the file
 * first calls waitForBackgroundWrites.
 */
#include "settings_test_support.h"
#include "support/log_capture.h"

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "screens/KVRThreadWatcher.h"

#include <QRegularExpression>
#include <atomic>
#include <thread>

namespace K = KVRSettingKey;
namespace N = KVRNotification;

namespace {

// A deletion password is an underscore followed by exactly 32 ASCII letters or digits, 33
// characters in all; this pattern is shared by several tests below.
const QRegularExpression kPasswordPattern(QStringLiteral("^_[A-Za-z0-9]{32}$"));

} // namespace

TEST_F(SettingsStoreTest, FreshInstallHasTheDefaults)
{
    KVRSettingsManager &s = launch();
    // Each getter's result is held as a QVariant next to its expected value, with qint64 where the
    // getter returns one, so one loop can check them all and name the setting that failed.
    struct Expectation
    {
        const char *name;
        QVariant actual;
        QVariant expected;
    };
    const QList<Expectation> expectations{
        {"usingHTTPS", s.usingHTTPS(), true},
        {"themeStatusBar", s.themeStatusBar(), true},
        {"descriptiveActionMenu", s.descriptiveActionMenu(), true},
        {"dynamicCatalogueCellHeight", s.dynamicCatalogueCellHeight(), true},
        {"showNSFWIndicators", s.showNSFWIndicators(), true},
        {"useNewRecaptcha", s.useNewRecaptcha(), true},
        {"loadReplies", s.loadReplies(), false},
        {"blurAppSwitcher", s.blurAppSwitcher(), false},
        {"automaticWatcher", s.automaticWatcher(), false},
        {"automaticThreadRefresh", s.automaticThreadRefresh(), false},
        {"shownTutorial", s.shownTutorial(), false},
        {"agreedToEULA", s.agreedToEULA(), false},
        {"hasViewedModals", s.hasViewedModals(), false},
        {"useLegacyPost", s.useLegacyPost(), false},
        {"defaultView", s.defaultView(), 0},
        {"fontSize", s.fontSize(), 14.0},
        {"currentTheme", s.currentTheme(), qint64(0)},
        {"threadRefreshInterval", s.threadRefreshInterval(), qint64(10)},
        {"watcherInterval", s.watcherInterval(), qint64(30)},
        {"launchCount", s.launchCount(), qint64(0)},
        {"latestWhatsNewShown", s.latestWhatsNewShown(), QStringLiteral("1.0")},
        {"hiddenThreads", s.hiddenThreads(), QVariantMap()},
        {"filters", s.filters(), QVariantMap()},
        {"thumbnailSize", s.thumbnailSize(), 100.0},
    };
    for (const Expectation &e : expectations)
        EXPECT_EQ(e.actual, e.expected) << e.name;

    // The password is stored at once, so it is the same on the next launch.
    EXPECT_TRUE(kPasswordPattern.match(s.deletionPassword()).hasMatch()) << s.deletionPassword().toStdString();
    foundation::UserDefaults::waitForBackgroundWrites(); // the settings write on their own thread
    // The file is read as a plain plist rather than through user defaults, so it shows only what
    // actually reached the disk.
    const QVariantMap onDisk = foundation::Plist::readFile(defaultsPath())->toMap();
    EXPECT_EQ(onDisk.value(K::DeletionPassword), QVariant(s.deletionPassword()));
    // A first load must write the new password and nothing else; a default written back would make
    // it count as stored on the next launch.
    EXPECT_EQ(onDisk.size(), 1) << "only the password is written by a load";
}

TEST_F(SettingsStoreTest, StoredValuesAreReadThroughTheirTypedReadings)
{
    // Values of the wrong type: "NO" and "YES" strings read as booleans, a map with no boolean
    // reading gives false, the string "3" reads as theme 3, 12.9 is truncated to launch count 12,
    // a stored view of 5 reads as 1, and a non-dictionary filter value reads as empty.
    storeBeforeLaunch({{K::UseHTTPS, QStringLiteral("NO")},
                       {K::ColouriseStatusBar, QVariantMap{{QStringLiteral("no"), 1}}}, // no boolean reading
                       {K::DefaultView, qint64(5)},
                       {K::StockThemeValue, QStringLiteral("3")},
                       {K::LaunchCount, 12.9},
                       {K::BlurSwitcher, QStringLiteral("YES")},
                       {K::LatestWhatsNewVersionShown, QStringLiteral("2.3")},
                       {K::HiddenThreads, QVariantMap{{QStringLiteral("g"), QVariantList{QStringLiteral("123")}}}},
                       {K::FilterArray, QStringLiteral("not a dictionary")}});
    KVRSettingsManager &s = launch();
    EXPECT_FALSE(s.usingHTTPS());
    // Reading false here, though the default is true, shows that an unreadable value is not
    // replaced by the default.
    EXPECT_FALSE(s.themeStatusBar());
    EXPECT_EQ(s.defaultView(), 1);
    EXPECT_EQ(s.currentTheme(), 3);
    EXPECT_EQ(s.launchCount(), 12);
    EXPECT_TRUE(s.blurAppSwitcher());
    EXPECT_EQ(s.latestWhatsNewShown(), QStringLiteral("2.3"));
    EXPECT_EQ(s.hiddenThreads().value(QStringLiteral("g")).toList(), QVariantList{QStringLiteral("123")});
    EXPECT_TRUE(s.filters().isEmpty());
}

TEST_F(SettingsStoreTest, FontSizeIsTruncatedTowardZeroWithinTheOfferedSizes)
{
    // The settings screen offers 14 to 18 points; a stored size outside them is read as the nearest.
    const QList<std::pair<QVariant, double>> cases{
        {13.7, 14}, {14.99, 14}, {qint64(16), 16}, {QStringLiteral("15.5"), 15}, {17.9, 17}, {18.5, 18},
        {-2.5, 14},  {0.4, 14},   {qint64(200), 18}, {QStringLiteral("1e300"), 18}};
    launch();
    for (const auto &[stored, expected] : cases) {
        // Writing with reload set updates memory too, so each case is read back straight away
        // without a new launch.
        store->setObjectForSettingKeyReload(stored, K::FontSize, true);
        EXPECT_EQ(store->fontSize(), expected) << stored.toString().toStdString();
    }
    // With the key removed, the size falls back to the default of 14.
    store->removeObjectForSettingsKeyReload(K::FontSize, true);
    EXPECT_EQ(store->fontSize(), 14);
}

TEST_F(SettingsStoreTest, ThreadRefreshIntervalIsRaisedInMemoryAndNoneIsStoredAsOff)
{
    struct Case
    {
        QVariant interval;
        bool automatic;
        qint64 expectedInterval;
        bool expectedAutomatic;
        int expectedPosts;
        QVariant storedInterval; // what the file holds after the load
    };
    // For example, 5 with the switch on reads as 10, keeps the switch on, posts once and leaves 5
    // in the file; 0 or -3 turns the switch off, posts nothing and stores 10; with the switch off,
    // 5 is kept as it is.
    const QList<Case> cases{
        {qint64(5), true, 10, true, 1, qint64(5)},     {qint64(9), true, 10, true, 1, qint64(9)},
        {qint64(10), true, 10, true, 1, qint64(10)},   {qint64(25), true, 25, true, 1, qint64(25)},
        {qint64(0), true, 10, false, 0, qint64(10)},   {qint64(-3), true, 10, false, 0, qint64(10)},
        {qint64(-3), false, 10, false, 0, qint64(10)}, {qint64(5), false, 5, false, 0, qint64(5)},
        {QVariant(), true, 10, true, 1, QVariant()},
    };
    launch();
    for (const Case &c : cases) {
        const std::string what = c.interval.toString().toStdString() + (c.automatic ? " on" : " off");
        // The file is changed directly, behind the store's back, so only loadSettings can bring
        // each case into memory.
        defaults->setObjectForKey(c.interval, K::ThreadRefreshInterval);
        defaults->setBoolForKey(c.automatic, K::AutoRefreshThreads);
        // The recorder is made fresh for each case, so it counts only the posts of that case's
        // load.
        NotificationRecorder recorder({N::UpdateThreadRefresh});
        store->loadSettings();
        EXPECT_EQ(store->threadRefreshInterval(), c.expectedInterval) << what;
        EXPECT_EQ(store->automaticThreadRefresh(), c.expectedAutomatic) << what;
        EXPECT_EQ(recorder.count(N::UpdateThreadRefresh), c.expectedPosts) << what;
        // A raised interval stays in the file as the user set it; none at all is stored as the switch off.
        EXPECT_EQ(defaults->objectForKey(K::ThreadRefreshInterval), c.storedInterval) << what;
        EXPECT_EQ(defaults->boolForKey(K::AutoRefreshThreads), c.expectedAutomatic) << what;
    }
}

// A damaged or hand-edited file: every value outside what the settings screen offers is read as the
// nearest value offered, and the file keeps what it holds until the user changes the setting.
TEST_F(SettingsStoreTest, StoredValuesOutsideTheOfferedRangesAreReadAsTheNearestAndKept)
{
    struct Case {
        const char *key;
        QVariant stored;
        qint64 expected;
    };
    // Worked bounds: themes run from 0 to 4, font sizes from 14 to 18, the watcher interval is
    // capped at 600 and the thread interval at 300; values inside these bounds read unchanged.
    const Case cases[] = {
        {"StockThemeValue", qint64(9), 4},        {"StockThemeValue", qint64(-3), 0},
        {"StockThemeValue", qint64(2), 2},        {"FontSize", 200.0, 18},
        {"FontSize", 3.0, 14},                    {"WatcherRefreshInterval", qint64(100000), 600},
        {"WatcherRefreshInterval", qint64(90), 90}, {"ThreadRefreshInterval", qint64(86400), 300},
        {"ThreadRefreshInterval", qint64(60), 60},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored.toString().toStdString());
        // Both refresh switches are stored on, so an interval is checked as an interval and not
        // turned into the switch off.
        storeBeforeLaunch({{key, c.stored},
                           {K::AutoRefreshWatcher, true},
                           {K::AutoRefreshThreads, true}});
        launch();
        // Picks the getter that belongs to the key under test; the font size is cast so that every
        // reading compares as an integer.
        const qint64 read = key == K::StockThemeValue ? store->currentTheme()
            : key == K::FontSize                      ? qint64(store->fontSize())
            : key == K::WatcherRefreshInterval        ? store->watcherInterval()
                                                      : store->threadRefreshInterval();
        EXPECT_EQ(read, c.expected);
        if (key == K::WatcherRefreshInterval) {
            EXPECT_EQ(KVRThreadWatcher::sharedWatcher()->timerInterval(), double(c.expected));
        }
        // Another run reads the same file: nothing was written back.
        store.reset();
        defaults.reset();
        foundation::UserDefaults::waitForBackgroundWrites(); // the settings write on their own thread
        EXPECT_EQ(foundation::UserDefaults(defaultsPath()).objectForKey(key), c.stored);
    }
}

TEST_F(SettingsStoreTest, WatcherIntervalArmsOrStopsTheWatcherTimerOnEveryLoad)
{
    struct Case
    {
        qint64 interval;
        bool automatic;
        bool timerRunning;
        double timerInterval;
        qint64 expectedInterval;
        qint64 storedInterval;   // what the file holds after the load
    };
    // A raised interval is raised in memory only; one of 0 or less is stored as the switch off.
    const QList<Case> cases{
        {15, true, true, 30, 30, 15},  {29, true, true, 30, 30, 29}, {45, true, true, 45, 45, 45},
        {0, true, false, 0, 30, 30},   {-1, true, false, 0, 30, 30}, {60, false, false, 0, 60, 60},
        {-20, false, false, 0, 30, 30},
    };
    launch();
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.interval) + (c.automatic ? " on" : " off");
        // A timer left from earlier must be replaced or destroyed by the load.
        watcher->setupTimerWithInterval(999);
        defaults->setIntegerForKey(c.interval, K::WatcherRefreshInterval);
        defaults->setBoolForKey(c.automatic, K::AutoRefreshWatcher);
        store->loadSettings();
        EXPECT_EQ(watcher->isTimerRunning(), c.timerRunning) << what;
        EXPECT_EQ(watcher->timerInterval(), c.timerInterval) << what;
        // The watcher switch in memory follows whether the timer runs, so an interval of 0 or less
        // leaves it off even when it was stored on.
        EXPECT_EQ(store->automaticWatcher(), c.timerRunning) << what;
        EXPECT_EQ(store->watcherInterval(), c.expectedInterval) << what;
        // A raised interval such as 15 or 29 stays in the file as stored, while 0, -1 and -20 are
        // replaced by 30 there.
        EXPECT_EQ(defaults->integerForKey(K::WatcherRefreshInterval), c.storedInterval) << what;
        EXPECT_EQ(defaults->boolForKey(K::AutoRefreshWatcher), c.timerRunning) << what;
    }
}

TEST_F(SettingsStoreTest, ShowRepliesChangePostsUpdateThreadExactlyOnce)
{
    launch();
    NotificationRecorder recorder({N::UpdateThread});
    // Changing the reply setting posts UpdateThread once; the two plain reloads that follow change
    // nothing and must post nothing.
    store->setObjectForSettingKeyReload(true, K::ShowReplies, true);
    EXPECT_TRUE(store->loadReplies());
    EXPECT_EQ(recorder.count(N::UpdateThread), 1);
    store->loadSettings();
    store->loadSettings();
    EXPECT_EQ(recorder.count(N::UpdateThread), 1);
    store->setObjectForSettingKeyReload(false, K::ShowReplies, true);
    EXPECT_FALSE(store->loadReplies());
    EXPECT_EQ(recorder.count(N::UpdateThread), 2);
}

TEST_F(SettingsStoreTest, FontSizeChangePostsUpdateThreadOncePerChange)
{
    launch();
    NotificationRecorder recorder({N::UpdateThread});
    store->setObjectForSettingKeyReload(16.0, K::FontSize, true);
    EXPECT_EQ(store->fontSize(), 16.0);
    EXPECT_EQ(recorder.count(N::UpdateThread), 1);
    // Setting the same size again leaves nothing to redraw, so the count stays at 1.
    store->setObjectForSettingKeyReload(16.0, K::FontSize, true); // the same size again: nothing to re-render
    store->loadSettings();
    EXPECT_EQ(recorder.count(N::UpdateThread), 1);
    // Replies switched on together with a new size: one notice for both.
    defaults->setObjectForKey(true, K::ShowReplies);
    store->setObjectForSettingKeyReload(17.0, K::FontSize, true);
    EXPECT_EQ(recorder.count(N::UpdateThread), 2);
}

TEST_F(SettingsStoreTest, FirstLoadPostsUpdateThreadWhenRepliesWereStoredOn)
{
    storeBeforeLaunch({{K::ShowReplies, true}});
    // The recorder exists before launch, so it sees the posts of the very first load.
    NotificationRecorder recorder({N::UpdateThread});
    launch();
    EXPECT_TRUE(store->loadReplies());
    EXPECT_EQ(recorder.count(N::UpdateThread), 1);
}

TEST_F(SettingsStoreTest, EveryLoadPostsItsNotificationsInOrder)
{
    storeBeforeLaunch({{K::AutoRefreshThreads, true}, {K::ShowReplies, true}, {K::ShowNSFWIndicators, false}});
    NotificationRecorder recorder({N::UpdateNSFWIndicators, N::UpdateThreadRefresh, N::UpdateThread});
    launch();
    // The first load posts the NSFW indicators, then the refresh interval, then the thread update
    // because replies were stored on.
    EXPECT_EQ(recorder.names(), (QStringList{N::UpdateNSFWIndicators, N::UpdateThreadRefresh, N::UpdateThread}));
    EXPECT_FALSE(store->showNSFWIndicators());

    recorder.clear();
    store->loadSettings(); // nothing changed: the NSFW indicators and the refresh interval are posted anyway
    EXPECT_EQ(recorder.names(), (QStringList{N::UpdateNSFWIndicators, N::UpdateThreadRefresh}));
}

TEST_F(SettingsStoreTest, WritesWithoutReloadReachTheDiskButNotMemory)
{
    launch();
    // Without reload the value goes to disk but not into memory, which still reads "1.0" until the
    // next loadSettings.
    store->setObjectForSettingKey(QStringLiteral("2.0"), K::LatestWhatsNewVersionShown);
    EXPECT_EQ(store->latestWhatsNewShown(), QStringLiteral("1.0"));
    // Synchronised at once: a second reader of the file sees it.
    foundation::UserDefaults::waitForBackgroundWrites(); // the settings write on their own thread
    EXPECT_EQ(foundation::UserDefaults(defaultsPath()).stringForKey(K::LatestWhatsNewVersionShown), QStringLiteral("2.0"));
    store->loadSettings();
    EXPECT_EQ(store->latestWhatsNewShown(), QStringLiteral("2.0"));

    // A removal without reload also reaches only the file; memory keeps "2.0".
    store->removeObjectForSettingsKeyReload(K::LatestWhatsNewVersionShown, false);
    foundation::UserDefaults::waitForBackgroundWrites(); // the settings write on their own thread
    EXPECT_FALSE(foundation::UserDefaults(defaultsPath()).hasKey(K::LatestWhatsNewVersionShown));
    EXPECT_EQ(store->latestWhatsNewShown(), QStringLiteral("2.0"));
}

TEST_F(SettingsStoreTest, ResetClearsEverythingAndMakesANewPassword)
{
    int passcodeDeletions = 0;
    // The handler is static and shared by every store; it is cleared right after the reset so that
    // no later call reaches a lambda holding this test's local counter.
    KVRSettingsManager::setPasscodeDeletionHandler([&] { ++passcodeDeletions; });
    launch();
    const QString oldPassword = store->deletionPassword();
    store->setObjectForSettingKeyReload(true, K::HasViewedModalsV1, true);
    store->setObjectForSettingKeyReload(QVariantMap{{QStringLiteral("g"), QVariantList{QStringLiteral("foo")}}}, K::FilterArray, true);
    store->setObjectForSettingKeyReload(qint64(3), K::StockThemeValue, true);
    // These keys are written straight into the file, and the reset must clear them as well.
    defaults->setIntegerForKey(5, K::CacheLife);
    defaults->setObjectForKey(QVariantList{QVariantMap{{QStringLiteral("board"), QStringLiteral("g")}}}, K::AllBoards);
    ASSERT_TRUE(store->hasViewedModals());

    // The capture starts just before the reset, so "RESET" has to come from the reset itself.
    lumaret::test::LogCapture log;
    store->resetAllSettings();
    KVRSettingsManager::setPasscodeDeletionHandler(nullptr);

    EXPECT_EQ(passcodeDeletions, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("RESET")));
    EXPECT_FALSE(store->hasViewedModals());
    EXPECT_TRUE(store->filters().isEmpty());
    EXPECT_EQ(store->currentTheme(), 0);
    EXPECT_NE(store->deletionPassword(), oldPassword);
    EXPECT_TRUE(kPasswordPattern.match(store->deletionPassword()).hasMatch());
    // Only the new password is left, on disk too.
    foundation::UserDefaults::waitForBackgroundWrites(); // the settings write on their own thread
    const QVariantMap onDisk = foundation::UserDefaults(defaultsPath()).dictionaryRepresentation();
    // The file holds exactly one key, the new password, and nothing else survives the reset.
    EXPECT_EQ(onDisk, (QVariantMap{{K::DeletionPassword, store->deletionPassword()}}));
}

TEST_F(SettingsStoreTest, PasswordSurvivesARestartAndIsNeverLogged)
{
    lumaret::test::LogCapture log;
    launch();
    const QString password = store->deletionPassword();
    store->setObjectForSettingKeyReload(qint64(1), K::LaunchCount, true);
    // The setter is handed the secret itself, so any logging of written values is exercised with
    // the password as the value.
    store->setObjectForSettingKey(password, K::DeletionPassword); // a writer handed the secret itself
    store->setObjectForSettingKeyReload(true, K::ShowReplies, true);

    // New user defaults over the same file stand for a second process, so the password, the launch
    // count and the replies must all come back from disk.
    launch(); // a new process: new user defaults over the same file
    EXPECT_EQ(store->deletionPassword(), password);
    EXPECT_EQ(store->launchCount(), 1);
    EXPECT_TRUE(store->loadReplies());

    store->resetAllSettings();
    const QString second = store->deletionPassword();
    launch();
    EXPECT_EQ(store->deletionPassword(), second);

    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.contains(K::LaunchCount));
    EXPECT_TRUE(log.contains(K::DeletionPassword)); // the key is named...
    // The value without its leading underscore is checked too, so a log that printed only its
    // 32-character body would still fail.
    for (const QString &secret : {password, second, password.mid(1), second.mid(1)})
        EXPECT_FALSE(log.contains(secret)) << "...but the value never appears";
}

TEST_F(SettingsStoreTest, PasswordsUseTheWholeAlphabetAndDoNotRepeat)
{
    QSet<QString> seen;
    QSet<QChar> characters;
    // Across 200 passwords, none may repeat, and their bodies must use all 62 letters and digits
    // between them.
    for (int i = 0; i < 200; ++i) {
        const QString password = KVRSettingsManager::randomPassword();
        ASSERT_TRUE(kPasswordPattern.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
        for (QChar c : password.mid(1))
            characters.insert(c);
    }
    EXPECT_EQ(seen.size(), 200);
    EXPECT_EQ(characters.size(), 62);
}

TEST(SettingsDevice, DeviceClassAndThumbnailSize)
{
    using Idiom = KVRSettingsManager::InterfaceIdiom;
    struct Case
    {
        Idiom idiom;
        double longerSide;
        qint32 deviceClass;
        double thumbnail;
    };
    // On a phone the longer side chooses the class: 480 gives 0, 568 gives 1, 667 gives 2, and 736
    // and 812 give 3, while 600 and 700 give 0; a tablet is class 4 at any size.
    const QList<Case> cases{
        {Idiom::Phone, 480, 0, 60},  {Idiom::Phone, 568, 1, 60},  {Idiom::Phone, 667, 2, 80},
        {Idiom::Phone, 736, 3, 100}, {Idiom::Phone, 812, 3, 100}, {Idiom::Phone, 600, 0, 60},
        {Idiom::Phone, 700, 0, 60},  {Idiom::Tablet, 1024, 4, 100}, {Idiom::Tablet, 480, 4, 100},
    };
    for (const Case &c : cases) {
        const qint32 deviceClass = KVRSettingsManager::deviceClassForIdiom(c.idiom, c.longerSide);
        EXPECT_EQ(deviceClass, c.deviceClass) << c.longerSide;
        // The thumbnail size depends only on the class: 60 for classes 0 and 1, 80 for 2 and 100
        // for 3 and 4.
        EXPECT_EQ(KVRSettingsManager::thumbnailSizeForDeviceType(deviceClass), c.thumbnail) << c.longerSide;
    }
    // A class outside 0 to 4 gives a thumbnail size of 0.
    EXPECT_EQ(KVRSettingsManager::thumbnailSizeForDeviceType(5), 0);
    EXPECT_EQ(KVRSettingsManager::thumbnailSizeForDeviceType(-1), 0);
    EXPECT_EQ(KVRSettingsManager::getCurrentDevice(), 4); // the desktop counts as a tablet
}

TEST_F(SettingsStoreTest, CalloutIsPostedOnlyWhenTheLongPressBegins)
{
    launch();
    NotificationRecorder recorder({N::ShowSubjectCallout});
    // None of these gesture states may post the callout; only GestureStateBegan posts it, once,
    // with a null object.
    for (int state : {0, 2, 3, 4, 5})
        store->postCalloutNotification(state);
    EXPECT_EQ(recorder.count(N::ShowSubjectCallout), 0);
    store->postCalloutNotification(KVRSettingsManager::GestureStateBegan);
    EXPECT_EQ(recorder.names(), QStringList{N::ShowSubjectCallout});
    EXPECT_EQ(recorder.objects(), QVariantList{QVariant()});
}

TEST_F(SettingsStoreTest, BackgroundReadersNeverSeeTornValues)
{
    const QVariantMap filtersA{{QStringLiteral("g"), QVariantList{QStringLiteral("foo"), QStringLiteral("bar")}}};
    const QVariantMap filtersB{{QStringLiteral("v"), QVariantList{QStringLiteral("baz")}},
                               {QStringLiteral("a"), QVariantList{QStringLiteral("qux")}}};
    launch();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString password = store->deletionPassword();
                const QVariantMap filters = store->filters();
                const double font = store->fontSize();
                // A reader fails if it sees a value no writer ever stored: a password not matching
                // the pattern, filters other than empty (after a reset), A or B, or a font size
                // other than 14, 15 or 17.
                if (!kPasswordPattern.match(password).hasMatch())
                    ++bad;
                if (!filters.isEmpty() && filters != filtersA && filters != filtersB)
                    ++bad;
                if (font != 15 && font != 14 && font != 17)
                    ++bad;
                ++reads;
            }
        });
    }
    // The readers are reading before the writes begin, and the writes go on until they have read many
    // times meanwhile: on a busy machine the writes alone could be over before a reader ever ran.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return reads.load() > 0; }));
    const int readsBefore = reads.load();
    int i = 0;
    // There are at least 60 rounds, and the loop goes on until the readers have made 300 reads
    // since it began, stopping after 100000 rounds at most.
    for (; i < 60 || (reads.load() - readsBefore < 300 && i < 100000); ++i) {
        // Odd rounds write filtersA with 15 points and even rounds write filtersB with 17, so
        // every pair that was written is one the readers accept.
        store->setObjectForSettingKeyReload(i % 2 ? filtersA : filtersB, K::FilterArray, true);
        store->setObjectForSettingKeyReload(i % 2 ? 15.0 : 17.0, K::FontSize, true);
        // A reset on every 15th round, starting with round 0, brings back empty filters, a font
        // size of 14 and a new password while the readers are still running.
        if (i % 15 == 0)
            store->resetAllSettings();
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    // Too few reads would mean the readers hardly overlapped the writes, and a zero bad count
    // would then prove little.
    EXPECT_GE(reads.load() - readsBefore, 300) << "the readers hardly ran while the values changed";
    EXPECT_EQ(bad.load(), 0);
}
