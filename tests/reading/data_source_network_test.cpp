// The thread data pipeline against the fake board over real HTTP on loopback: freshness checks, refreshes,
// a thread that is gone, and cancelling a load.
#include "data_source_recorder.h"
#include "model/model_fixtures.h"
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using lumaret::test::FakeBoard;
using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;

namespace {

const QString kThreadPath = QStringLiteral("/g/thread/100.json");

class DataSourceOverHTTP : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        ASSERT_TRUE(board.writeApiUrlsPlist(plist));
        lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
        lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
        setSetting(KVRSettingKey::UseHTTPS, false);
        setSetting(KVRSettingKey::ShowReplies, true);
        // The client's retries are immediate for threads; keep any interval short all the same.
        net::HttpClient::shared()->setRetryIntervalUnit(10ms);

        board.setContent(kThreadPath, threadFixtureBytes(QStringLiteral("g_100.json")), "application/json");
        board.setLastModified(kThreadPath, "Fri, 02 May 2014 09:24:00 GMT");
    }
    void TearDown() override
    {
        source.reset();
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }

    static void setSetting(const QString &key, bool on)
    {
        foundation::UserDefaults::standard().setBoolForKey(on, key);
        KVRSettingsManager::sharedManager()->loadSettings();
    }

    // A data source for /g/ thread 100 that records its callbacks.
    KVRThreadDataSource &makeSource()
    {
        source = std::make_unique<KVRThreadDataSource>(QStringLiteral("g"), QStringLiteral("100"));
        source->setDelegate(&recorder);
        return *source;
    }

    // Loads and waits for the load's last callback.
    bool load(const QString &lastEvent)
    {
        recorder.events.clear();
        source->loadPosts();
        return waitUntil([&] { return recorder.has(lastEvent); });
    }

    FakeBoard board;
    QTemporaryDir dir;
    DataSourceRecorder recorder;
    std::unique_ptr<KVRThreadDataSource> source;
};

} // namespace

TEST_F(DataSourceOverHTTP, LoadsThenFindsNothingNewThenRefreshesWithNewPosts)
{
    KVRThreadDataSource &s = makeSource();
    ASSERT_TRUE(load(QStringLiteral("received")));

    QStringList expected{"requested", "willBegin", "willBegin"};
    for (int k = 1; k <= 11; ++k)
        expected << QStringLiteral("progress %1/11").arg(k);
    expected << "parsedAll" << "received";
    EXPECT_EQ(recorder.events, expected);
    EXPECT_TRUE(recorder.allOnMainThread);

    // First load: a HEAD without If-Modified-Since, then the GET.
    ASSERT_EQ(board.count("HEAD", kThreadPath), 1);
    EXPECT_FALSE(board.requests("HEAD", kThreadPath).first().hasHeader("If-Modified-Since"));
    EXPECT_EQ(board.count("GET", kThreadPath), 1);
    EXPECT_EQ(s.lastModificationTime(), QStringLiteral("Fri, 02 May 2014 09:24:00 GMT"));
    ASSERT_EQ(s.comments().size(), 11);
    // With "ShowReplies" on, the client's replies index reaches the posts and their text.
    EXPECT_EQ(s.comments().at(0)->replyIDs(), (QStringList{"109", "106", "101"}));
    EXPECT_TRUE(s.attributedComments().at(0)->string().startsWith(QStringLiteral(">>101 >>106 >>109")));
    // Addresses point at the board the client was set up with.
    EXPECT_EQ(s.comments().at(0)->imageURL().port(), board.port());

    // Unchanged: the HEAD carries the kept text back, nothing is fetched, nothing is replaced.
    const KVRPostObjectPtr firstPost = s.comments().at(0);
    ASSERT_TRUE(load(QStringLiteral("noNew")));
    EXPECT_EQ(recorder.events, (QStringList{"requested", "noNew"}));
    EXPECT_EQ(board.requests("HEAD", kThreadPath).last().header("If-Modified-Since"),
              QByteArray("Fri, 02 May 2014 09:24:00 GMT"));
    EXPECT_EQ(board.count("GET", kThreadPath), 1);
    EXPECT_EQ(s.comments().at(0), firstPost);

    // The thread changes: a post is deleted and three are added.
    board.setContent(kThreadPath, threadFixtureBytes(QStringLiteral("g_100_refresh.json")), "application/json");
    board.setLastModified(kThreadPath, "Fri, 02 May 2014 09:27:00 GMT");
    ASSERT_TRUE(load(QStringLiteral("received")));
    EXPECT_EQ(board.count("GET", kThreadPath), 2);
    EXPECT_EQ(s.lastModificationTime(), QStringLiteral("Fri, 02 May 2014 09:27:00 GMT"));
    EXPECT_EQ(s.identifiers().size(), 13);
    EXPECT_EQ(s.identifiers().last(), QStringLiteral("113"));
    EXPECT_FALSE(s.identifiers().contains(QStringLiteral("103")));
    EXPECT_EQ(s.postTypes().size(), 13);
    EXPECT_EQ(s.attributedComments().size(), 13);
    EXPECT_TRUE(s.threadLocked());
    EXPECT_EQ(recorder.publishedSizes.last(), (QList<qsizetype>{13, 13, 13, 13}));
}

TEST_F(DataSourceOverHTTP, AThreadThatIsGoneReachesTheDelegateAndKeepsTheLists)
{
    KVRThreadDataSource &s = makeSource();
    ASSERT_TRUE(load(QStringLiteral("received")));

    board.removeContent(kThreadPath);
    ASSERT_TRUE(load(QStringLiteral("failed 404")));
    EXPECT_EQ(recorder.events, (QStringList{"requested", "failed 404"}));
    EXPECT_EQ(recorder.lastError.statusCode(), 404);
    // A 404 is the service's answer: the freshness check is not asked again.
    EXPECT_EQ(board.count("HEAD", kThreadPath), 1 + 1);
    EXPECT_EQ(s.comments().size(), 11);
    EXPECT_EQ(s.attributedComments().size(), 11);
    EXPECT_EQ(s.lastModificationTime(), QStringLiteral("Fri, 02 May 2014 09:24:00 GMT"));
}

TEST_F(DataSourceOverHTTP, AServerErrorOnTheFetchReachesTheDelegate)
{
    makeSource();
    lumaret::test::Fault fault;
    fault.status = 500;
    fault.method = "GET";
    board.setFault(kThreadPath, fault);
    ASSERT_TRUE(load(QStringLiteral("failed 500")));
    EXPECT_EQ(recorder.events, (QStringList{"requested", "failed 500"}));
    EXPECT_TRUE(source->comments().isEmpty());
}

TEST_F(DataSourceOverHTTP, ACancelledLoadPublishesNothingAndTheNextLoadWorks)
{
    KVRThreadDataSource &s = makeSource();
    recorder.events.clear();
    s.loadPosts();
    s.cancel();
    // The load ends there: its request never goes out and nothing of it is told.
    pumpEvents(200);
    ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    EXPECT_EQ(recorder.events, (QStringList{"requested"}));
    EXPECT_EQ(board.count("HEAD", kThreadPath) + board.count("GET", kThreadPath), 0);
    EXPECT_TRUE(s.comments().isEmpty());
    EXPECT_TRUE(s.identifiers().isEmpty());
    EXPECT_TRUE(s.postTypes().isEmpty());
    EXPECT_TRUE(s.attributedComments().isEmpty());

    // A new load clears the flag itself: it is announced and delivered in full.
    s.cancel();
    board.setLastModified(kThreadPath, "Fri, 02 May 2014 09:30:00 GMT");
    ASSERT_TRUE(load(QStringLiteral("received")));
    EXPECT_EQ(recorder.events.first(), QStringLiteral("requested"));
    EXPECT_EQ(s.comments().size(), 11);
}
