// The watcher's checks over real HTTP against the fake board, and the timer that runs them.
#include "watcher_support.h"
#include "support/log_capture.h"

#include "platform/foundation/log.h"

#include <QElapsedTimer>

using namespace watcher;

namespace {
// Two HTTP dates a day apart: a record kept with kMonday and served with kTuesday reads as
// changed, and the same date on both sides reads as unchanged.
const QByteArray kMonday = "Mon, 01 Dec 2026 10:00:00 GMT";
const QByteArray kTuesday = "Tue, 02 Dec 2026 10:00:00 GMT";
} // namespace

TEST_F(WatcherBoardTest, AnUnchangedThreadCostsOneConditionalHeadAndNothingElse)
{
    serve("100", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    // The third argument of record is the Viewed flag: a record added with false counts as
    // unviewed, as the gone-thread test shows.
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, kMonday), false);
    // A snapshot taken before the check, so that the test can prove the check wrote nothing to the
    // record.
    const QVariantMap before = stored("100");

    ASSERT_TRUE(check());
    ASSERT_EQ(board.count("HEAD", path("100")), 1);
    EXPECT_EQ(board.requests("HEAD", path("100")).first().header("If-Modified-Since"), kMonday);
    EXPECT_EQ(board.count("GET", path("100")), 0);
    EXPECT_EQ(stored("100"), before);
    EXPECT_EQ(w->unviewedThreads(), 0);
    // The probe counts one call for the check even though no thread changed.
    EXPECT_EQ(probe.calls, 1);

    // A server that ignores If-Modified-Since answers 200 with the same date: still nothing to fetch.
    board.setHonoursIfModifiedSince(false);
    // The board now answers 200 instead of 304, but the date it sends equals the kept one, so the
    // watcher still sends no GET.
    ASSERT_TRUE(check());
    EXPECT_EQ(board.count("HEAD", path("100")), 2);
    EXPECT_EQ(board.count("GET", path("100")), 0);
    EXPECT_EQ(stored("100"), before);
}

TEST_F(WatcherBoardTest, NewRepliesAreFetchedCountedAndMarkUnviewed)
{
    serve("100", 3, 1, kMonday);
    serve("200", 5, 2, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    // The kept counts 3 and 1 match what the board serves, so thread 100 has nothing new.
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, kMonday, 3, 1), false);
    w->addThreadWithDictionaryTriggerDelegate(record("200", "g", true, kMonday, 5, 2), false);

    // Only thread 200 changes, and it gets new counts and a new date before the check runs.
    serve("200", 9, 4, kTuesday);
    ASSERT_TRUE(check());
    // This waits because the GET's answer is handled after check() has returned.
    ASSERT_EVENTUALLY(w->unviewedThreads() == 1);
    EXPECT_EQ(board.count("GET", path("200")), 1);
    // The fetch also sends the kept date, not the one the HEAD has just seen.
    EXPECT_EQ(board.requests("GET", path("200")).first().header("If-Modified-Since"), kMonday);
    EXPECT_EQ(board.count("GET", path("100")), 0);
    const QVariantMap changed = stored("200");
    EXPECT_EQ(changed.value("replies").toLongLong(), 9);
    EXPECT_EQ(changed.value("images").toLongLong(), 4);
    EXPECT_FALSE(changed.value("Viewed").toBool());
    EXPECT_EQ(changed.value("LastModified"), QString::fromLatin1(kTuesday));
    EXPECT_EQ(changed.value("title"), QStringLiteral("Thread 200")); // the rest of the record stays
    EXPECT_FALSE(changed.contains("com"));                            // only the figures come from the post
    // The changed thread now comes before 100 in the stored order.
    EXPECT_EQ(storedNumbers(), (QStringList{"200", "100"}));
    // Saved: the file has the new figures.
    EXPECT_EQ(fileRecords().first().toMap().value("replies").toLongLong(), 9);

    // A changed date alone also means news, even with the same counts.
    w->setThreadViewedWithDictionary(stored("100"));
    // Only the date moves here; the counts stay at 3 and 1.
    board.setLastModified(path("100"), kTuesday);
    ASSERT_TRUE(check());
    ASSERT_EVENTUALLY(!stored("100").value("Viewed").toBool());
    EXPECT_EQ(w->unviewedThreads(), 2);
}

TEST_F(WatcherBoardTest, AGoneThreadIsMarkedKeptAndNeverAskedAgain)
{
    serve("100", 3, 1, kMonday);
    serve("200", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    // Thread 100 starts out unviewed, which makes the count 1 before it goes away.
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", false, kMonday), false);
    w->addThreadWithDictionaryTriggerDelegate(record("200", "g", true, kMonday), false);
    EXPECT_EQ(w->unviewedThreads(), 1);

    // The board loses the thread's content; after the check the record has has404d set.
    board.removeContent(path("100"));
    ASSERT_TRUE(check());
    EXPECT_TRUE(stored("100").value("has404d").toBool());
    EXPECT_EQ(storedNumbers(), (QStringList{"200", "100"})); // gone ones last
    EXPECT_EQ(w->unviewedThreads(), 0);                       // gone, so no longer counted
    EXPECT_TRUE(fileRecords().last().toMap().value("has404d").toBool());

    // Requests are cleared so that the counts below cover only the second check.
    board.clearRequests();
    ASSERT_TRUE(check());
    EXPECT_EQ(board.count("HEAD", path("100")), 0);
    EXPECT_EQ(board.count("HEAD", path("200")), 1);

    // Only gone threads left: no request, and the delegate is not told.
    w->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "200", false);
    board.clearRequests();
    const int calls = probe.calls;
    // checkForUpdates is called directly, and pumpEvents gives any request 100 ms to appear,
    // because a round with nothing to ask may never end in a report.
    w->checkForUpdates();
    lumaret::test::pumpEvents(100);
    EXPECT_TRUE(board.requests().isEmpty());
    EXPECT_EQ(probe.calls, calls);
}

TEST_F(WatcherBoardTest, FailuresLeaveRecordsForTheNextCheck)
{
    // The board serves every thread with kTuesday while each record keeps kMonday, so a round
    // without faults would take all three changes.
    serve("100", 3, 1, kTuesday);
    serve("200", 3, 1, kTuesday);
    serve("300", 3, 1, kTuesday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"100", "200", "300"})
        w->addThreadWithDictionaryTriggerDelegate(record(QString::fromLatin1(no), "g", true, kMonday), false);

    // A server error on the HEAD, a GET that fails, and a GET answered without "posts".
    board.setFault(path("100"), lumaret::test::Fault::answering(500).onlyFor("HEAD").limitedTo(1));
    board.setFault(path("200"), lumaret::test::Fault::answering(500).onlyFor("GET").limitedTo(1));
    // A GET answered with a body that has no "posts" counts as a failure, like the 500 on thread
    // 200.
    board.setFault(path("300"), lumaret::test::Fault::withBody(R"({"threads":[]})").onlyFor("GET").limitedTo(1));
    lumaret::test::LogCapture log;
    ASSERT_TRUE(check());
    // Both GETs must arrive; thread 100 never sends one because its HEAD failed. The pump that
    // follows lets their answers be handled.
    ASSERT_EVENTUALLY(board.count("GET", path("200")) == 1 && board.count("GET", path("300")) == 1);
    lumaret::test::pumpEvents(100);
    EXPECT_TRUE(log.contains(QStringLiteral("FAILED")));
    for (const char *no : {"100", "200", "300"}) {
        // No failed thread took anything: each stays viewed and keeps kMonday.
        EXPECT_TRUE(stored(no).value("Viewed").toBool()) << no;
        EXPECT_EQ(stored(no).value("LastModified"), QString::fromLatin1(kMonday)) << no;
    }

    // The next check sees every change again and takes it.
    ASSERT_TRUE(check());
    // With the faults used up, every thread still differs from its record and is taken now.
    ASSERT_EVENTUALLY(w->unviewedThreads() == 3);
    for (const char *no : {"100", "200", "300"})
        EXPECT_EQ(stored(no).value("LastModified"), QString::fromLatin1(kTuesday)) << no;
}

TEST_F(WatcherBoardTest, AnswersWithoutADateAreFetchedEachTimeAndStoreNoDate)
{
    serve("100", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, kMonday, 3, 1), false);
    // A board that sends no Last-Modified gives the watcher nothing to compare dates with.
    board.setLastModified(path("100"), QByteArray()); // the board sends no Last-Modified

    ASSERT_TRUE(check());
    // Without a date from the board, the watcher fetches the thread to compare its figures.
    ASSERT_EVENTUALLY(board.count("GET", path("100")) == 1);
    lumaret::test::pumpEvents(100);
    // Same figures: nothing to tell the user; the kept date stays a text.
    EXPECT_TRUE(stored("100").value("Viewed").toBool());
    EXPECT_EQ(stored("100").value("LastModified"), QString::fromLatin1(kMonday));

    // The reply count goes from 3 to 4 while the board still sends no date; the changed count
    // alone marks the thread unviewed.
    serve("100", 4, 1, kMonday);
    board.setLastModified(path("100"), QByteArray());
    ASSERT_TRUE(check());
    ASSERT_EVENTUALLY(!stored("100").value("Viewed").toBool());
    // Two GETs in two checks: with no date, each check fetches.
    EXPECT_EQ(board.count("GET", path("100")), 2);
    EXPECT_EQ(stored("100").value("replies").toLongLong(), 4);
    // The new figures are taken, but the kept date is not replaced by a missing one.
    EXPECT_EQ(stored("100").value("LastModified"), QString::fromLatin1(kMonday));
}

TEST_F(WatcherBoardTest, AThreadWithoutAKnownDateIsFetchedAtItsFirstCheck)
{
    serve("100", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, QString()), false);
    ASSERT_TRUE(check());
    ASSERT_EVENTUALLY(!stored("100").value("Viewed").toBool());
    EXPECT_FALSE(board.requests("HEAD", path("100")).first().hasHeader("If-Modified-Since"));
    // The date from the board's answer becomes the kept date.
    EXPECT_EQ(stored("100").value("LastModified"), QString::fromLatin1(kMonday));
}

TEST_F(WatcherBoardTest, HeadsGoOneAtATimeInListOrderAndTheDelegateHearsAfterTheLast)
{
    QStringList order;
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Records the path and arrival time of each HEAD, measured from the start of the test.
    QObject::connect(&board, &FakeBoard::requestReceived, &board, [&](const lumaret::test::RecordedRequest &r) {
        if (r.method == "HEAD") {
            order << r.path;
            arrivals << clock.elapsed();
        }
    });
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"1", "2", "3"}) {
        serve(no, 1, 0, kMonday);
        // Each HEAD is answered 150 ms late, so a HEAD sent before the last answer arrived would
        // come less than 150 ms after it.
        board.setFault(path(no), lumaret::test::Fault::delayedBy(150).onlyFor("HEAD"));
        w->addThreadWithDictionaryTriggerDelegate(record(QString::fromLatin1(no), "g", true, kMonday), false);
    }
    int callsWhenThirdArrived = -1;
    // A second handler records how many reports the probe had when thread 3's request came in, to
    // show that the report comes after the last thread.
    QObject::connect(&board, &FakeBoard::requestReceived, &board, [&](const lumaret::test::RecordedRequest &r) {
        if (r.path == path("3"))
            callsWhenThirdArrived = probe.calls;
    });

    ASSERT_TRUE(check());
    ASSERT_EQ(order, (QStringList{path("1"), path("2"), path("3")}));
    // Each HEAD waits for the answer to the one before it (150 ms each).
    EXPECT_GE(arrivals[1] - arrivals[0], 140);
    EXPECT_GE(arrivals[2] - arrivals[1], 140);
    EXPECT_EQ(callsWhenThirdArrived, 0);
    EXPECT_EQ(probe.calls, 1);
}

// The service asks for at most one request a second. Every request of a round (HEADs and the fetches of
// changed threads) waits the spacing after the answer to the one before; refreshes and timer ticks while a
// round runs join it; the round says which thread it is at.
TEST_F(WatcherBoardTest, ARoundSpacesItsRequestsAndIsNeverDoubled)
{
    KVRThreadWatcher::sharedWatcher()->setRequestSpacing(std::chrono::milliseconds(120));
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&board, &FakeBoard::requestReceived, &board,
                     [&](const lumaret::test::RecordedRequest &) { arrivals << clock.elapsed(); });
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    for (const char *no : {"1", "2", "3", "4"}) {
        // Threads 2 and 4 are served with kTuesday, so the round sends four HEADs and two GETs.
        const bool changed = QByteArray(no) == "2" || QByteArray(no) == "4";
        serve(no, 5, 1, changed ? kTuesday : kMonday);
        w->addThreadWithDictionaryTriggerDelegate(record(QString::fromLatin1(no), "g", true, kMonday), false);
    }
    QStringList seen;
    QObject::connect(w, &KVRThreadWatcher::roundProgressChanged, &board, [&] {
        if (const auto p = w->roundProgress())
            seen << QStringLiteral("%1 %2/%3").arg(p->identifier).arg(p->index + 1).arg(p->count);
    });
    w->checkForUpdates();
    // Timer ticks every 50 ms, while the round's six requests need at least five gaps of 120 ms,
    // about 600 ms, so ticks land during the round.
    w->setupTimerWithInterval(0.05);
    // Eight clicks 40 ms apart span about 320 ms, all inside the running round, which they must
    // join instead of starting a new one.
    for (int i = 0; i < 8; ++i) {   // eight clicks on refresh while the round runs
        lumaret::test::pumpEvents(40);
        w->checkForUpdates();
    }
    // The timer is dropped before the wait, so no tick can start a round after this one ends.
    w->destroyTimer();
    ASSERT_TRUE(waitUntil([&] { return w->runningChecks() == 0; }, 10000));
    lumaret::test::pumpEvents(300);

    EXPECT_EQ(board.requests().size(), 6) << "four HEADs and two fetches, once each";
    EXPECT_EQ(board.count("GET", path("2")), 1);
    EXPECT_EQ(board.count("GET", path("4")), 1);
    ASSERT_EQ(arrivals.size(), 6);
    for (int i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 115) << "request " << i;
    EXPECT_EQ(probe.calls, 1);
    // One progress entry per thread in list order, each shown once, with the position counted from
    // 1.
    EXPECT_EQ(seen, (QStringList{"1 1/4", "2 2/4", "3 3/4", "4 4/4"}));
    // Progress is cleared once the round ends.
    EXPECT_FALSE(w->roundProgress());
}

TEST_F(WatcherBoardTest, AThreadRemovedWhileItsFetchRunsIsNotAddedBack)
{
    serve("100", 3, 1, kTuesday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, kMonday), false);
    // The GET is answered 300 ms late, so the removal below lands while the fetch is still
    // running.
    board.setFault(path("100"), lumaret::test::Fault::delayedBy(300).onlyFor("GET"));
    w->checkForUpdates();
    ASSERT_EVENTUALLY(board.count("GET", path("100")) == 1);
    w->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "100", false);
    // 500 ms covers the delayed answer, so its handling has taken place before the checks.
    lumaret::test::pumpEvents(500);
    EXPECT_TRUE(w->watchedThreads().isEmpty());
    EXPECT_TRUE(fileRecords().isEmpty());
}

TEST_F(WatcherBoardTest, TheTimerChecksAtItsIntervalAndTheSettingsArmAndDropIt)
{
    serve("100", 3, 1, kMonday);
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->addThreadWithDictionaryTriggerDelegate(record("100", "g", true, kMonday), false);

    // Values written to the defaults take effect only when loadSettings reads them.
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(true, KVRSettingKey::AutoRefreshWatcher);
    defaults.setIntegerForKey(45, KVRSettingKey::WatcherRefreshInterval);
    KVRSettingsManager::sharedManager()->loadSettings();
    // timerInterval reports the interval as set, in seconds.
    EXPECT_EQ(w->timerInterval(), 45);
    defaults.setIntegerForKey(60, KVRSettingKey::WatcherRefreshInterval);
    KVRSettingsManager::sharedManager()->loadSettings();
    EXPECT_EQ(w->timerInterval(), 60);

    // A short interval (the settings never go below 30 seconds) shows the timer's ticks checking.
    w->setupTimerWithInterval(0.1);
    // Two HEADs or more prove that the timer's ticks repeat, not just that one check ran.
    ASSERT_EVENTUALLY(board.count("HEAD", path("100")) >= 2);

    defaults.setBoolForKey(false, KVRSettingKey::AutoRefreshWatcher);
    KVRSettingsManager::sharedManager()->loadSettings();
    EXPECT_FALSE(w->isTimerRunning());
    // The first pump lets a round already under way finish; the second shows that no further HEAD
    // goes out once the timer is off.
    lumaret::test::pumpEvents(150);
    const int heads = board.count("HEAD", path("100"));
    lumaret::test::pumpEvents(300);
    EXPECT_EQ(board.count("HEAD", path("100")), heads);
}
