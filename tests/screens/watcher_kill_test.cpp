// The watch list survives the app being killed (SIGKILL) while a check writes it: a child process runs
// checks against its own fake board round after round, each changing every record and saving; the parent
// kills it at a random moment, many times over the same folder, and reads the file after every kill.
#include "watcher_support.h"

#include "platform/foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace watcher;

namespace {

constexpr int kThreads = 40;
constexpr int kKills = 20;     // kills inside the rounds
constexpr int kMaxKills = 80;  // kills in all
const char *const kChildHome = "LUMARET_WATCHER_KILL_HOME";

QString number(int i)
{
    return QString::number(1000 + i);
}

} // namespace

// The child: runs only when the parent starts it with its home folder.
TEST_F(WatcherBoardTest, ChildChecksForeverUntilKilled)
{
    const QByteArray home = qgetenv(kChildHome);
    if (home.isEmpty())
        GTEST_SKIP() << "started by WatcherKill only";
    // The watcher reads its folder when it is first asked for; the fixture's set-up already created it
    // under the test's own home, so the records go through the folder the parent gave instead.
    qputenv("LUMARET_HOME", home);
    // Rounds as fast as the board answers, so that kills land inside and between them.
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    w->setRequestSpacing(std::chrono::milliseconds(0));
    w->loadThreads();
    for (int i = 0; i < kThreads; ++i) {
        serve(number(i), 1, 0, "Mon, 01 Dec 2026 10:00:00 GMT");
        if (!w->dictionaryForPostWithIdentifierOnBoard(number(i), QStringLiteral("g")))
            w->addThreadWithDictionaryTriggerDelegate(record(number(i), "g", true, QString()), false);
    }
    w->waitForSaves();
    std::printf("READY\n");
    std::fflush(stdout);
    for (int round = 1;; ++round) {
        const QByteArray date = FakeBoard::httpDate(QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).addSecs(round));
        for (int i = 0; i < kThreads; ++i)
            serve(number(i), round + i, round % 7, date);
        w->checkForUpdates();
        waitUntil([&] { return w->runningChecks() == 0; }, 30000);
        std::printf("ROUND %d\n", round);
        std::fflush(stdout);
    }
}

TEST(WatcherKill, KilledWhileCheckingLeavesAReadableFileWithEveryRecord)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = QDir(home.path()).filePath(QStringLiteral("Documents/Lumaret/WatchedThreads.plist"));
    // Kills go on until enough of them landed inside the rounds (after the first one ended: the records are
    // being rewritten), however slow the machine; the pause before a kill grows while kills keep landing
    // before the first round ends. The bound only stops a child that never gets through a round.
    int killedMidRound = 0;
    int longestPause = 600;
    for (int kill = 0; killedMidRound < kKills && kill < kMaxKills; ++kill) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildHome), home.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WatcherBoardTest.ChildChecksForeverUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("READY")) {
            ASSERT_TRUE(child.waitForReadyRead(20000)) << "child did not get ready: " << out.toStdString()
                                                       << child.readAllStandardError().toStdString();
            out += child.readAllStandardOutput();
        }
        // Somewhere inside the rounds: after one to several of them, mid-write or between writes.
        QThread::msleep(QRandomGenerator::global()->bounded(20, longestPause));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        if (out.contains("ROUND"))
            ++killedMidRound;
        else
            longestPause = std::min(2 * longestPause, 20000);

        const std::optional<QVariant> root = foundation::Plist::readFile(file);
        ASSERT_TRUE(root.has_value()) << "kill " << kill << ": the file does not read";
        ASSERT_EQ(root->typeId(), QMetaType::QVariantList) << "kill " << kill;
        const QVariantList records = root->toList();
        ASSERT_EQ(records.size(), kThreads) << "kill " << kill;
        QStringList seen;
        for (const QVariant &r : records) {
            const QVariantMap m = r.toMap();
            EXPECT_TRUE(KVRThreadWatcher::isValidRecord(m));
            EXPECT_EQ(m.size(), 15) << "kill " << kill;
            seen << KVRThreadWatcher::textForm(m.value("no"));
        }
        seen.sort();
        QStringList expected;
        for (int i = 0; i < kThreads; ++i)
            expected << number(i);
        ASSERT_EQ(seen, expected) << "kill " << kill;
    }
    // Nothing was ever set aside as unreadable, and the kills landed while checks were writing.
    EXPECT_TRUE(QDir(QFileInfo(file).path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).isEmpty());
    EXPECT_EQ(killedMidRound, kKills) << "the child seldom got through a round";
}
