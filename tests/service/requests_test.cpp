/*
 * Exercises KVR4ChanAPI's loads against the fake board over HTTP. Covered here: thread loads that
 * send a HEAD, compare Last-Modified and fetch with GET only on a change; the replies index built
 * from quote links; catalogue flattening; retries and their spacing; JSON of the wrong shape;
 * cancelling; replacing a load under way; the late-answer notice; and delegate lifetime. Each test
 * reads the outcome from both the delegate's event list and the requests the board recorded, so
 * the callbacks and the exact requests sent are both pinned.
 */
#include "api_support.h"
#include "support/stepped_clock.h"
#include "support/log_capture.h"

#include "platform/foundation/log.h"
#include "platform/net/network_activity.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lumaret::test;

namespace {

const QString kThread = QStringLiteral("/g/thread/57400001.json");

class RequestsTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // Each test gets a fresh client, so no Last-Modified date carries over between tests.
        api = std::make_unique<KVR4ChanAPI>();
        api->setDelegate(&delegate);
    }

    // Clearing the delegate and the board's request log first means each assertion sees only this
    // load's callbacks and requests.
    void loadThread(bool replies = false, const QString &number = "57400001")
    {
        delegate.reset();
        board.clearRequests();
        api->loadPostsListForBoardWithReplyDataThreadNumber("g", replies, number);
    }
    // Methods sent to one path in arrival order, e.g. HEAD then GET.
    QStringList methodsFor(const QString &path) const
    {
        QStringList out;
        for (const RecordedRequest &r : board.requests({}, path))
            out << QString::fromLatin1(r.method);
        return out;
    }

    RecordingDelegate delegate;
    std::unique_ptr<KVR4ChanAPI> api;
};

TEST_F(RequestsTest, FirstLoadAsksWithoutADateThenFetches)
{
    // A first load has no stored date, so the HEAD goes without If-Modified-Since and a GET
    // follows. The answer's date is kept under "thread".
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD", "GET"}));
    EXPECT_FALSE(board.requests("HEAD", kThread).first().hasHeader("If-Modified-Since"));
    EXPECT_EQ(delegate.lastModified, board.lastModified(kThread));
    EXPECT_EQ(api->lastModifiedTimes().value("thread"), board.lastModified(kThread));
    ASSERT_EQ(delegate.posts.size(), 6);
    EXPECT_EQ(delegate.posts[0].toMap().value("sub").toString(), "Desktop thread");
    // A 16-digit tim and a non-Latin name come through unchanged.
    EXPECT_EQ(delegate.posts[4].toMap().value("tim").toLongLong(), 1399022395789012LL);
    EXPECT_EQ(delegate.posts[3].toMap().value("name").toString(), QString::fromUtf8("あの人"));
    EXPECT_FALSE(delegate.replies.has_value());
    EXPECT_FALSE(net::NetworkActivityIndicator::isVisible());
}

// A server that honours If-Modified-Since answers 304: "no new posts" after that one HEAD, no retries.
TEST_F(RequestsTest, AnUnchangedThreadAnswered304IsNoNewPostsAfterOneHead)
{
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    // The second load sends the date kept from the first as If-Modified-Since.
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"noNewPosts", "attemptedPosts"}));
    // The pump gives any late GET or retry time to arrive before the request list is checked.
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD"}));
    for (const RecordedRequest &r : board.requests("HEAD", kThread))
        EXPECT_EQ(r.header("If-Modified-Since"), board.lastModified(kThread));
}

TEST_F(RequestsTest, AnUnchangedThreadWithAnEqualDateIsNoNewPostsWithoutAGet)
{
    // The board ignores If-Modified-Since and answers 200, so the client must itself see the equal
    // date and skip the GET.
    board.setHonoursIfModifiedSince(false);
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"noNewPosts", "attemptedPosts"}));
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD"}));
}

TEST_F(RequestsTest, AChangedThreadIsFetchedAndItsNewDateKept)
{
    board.setHonoursIfModifiedSince(false);
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    // The second HEAD returns a different date, so a GET follows and the new date replaces the
    // kept one.
    board.setLastModified(kThread, "Fri, 02 May 2014 09:30:00 GMT");
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD", "GET"}));
    EXPECT_EQ(delegate.lastModified, "Fri, 02 May 2014 09:30:00 GMT");
    EXPECT_EQ(api->lastModifiedTimes().value("thread"), "Fri, 02 May 2014 09:30:00 GMT");
}

// A 404 is the service's answer: the thread is gone, and asking again cannot change that.
TEST_F(RequestsTest, AThreadThatIsGoneFailsAfterOneHead)
{
    board.removeContent(kThread);
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"postsFailed", "attemptedPosts"}));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->statusCode(), 404);
    // One HEAD and nothing more: no GET and no retry.
    EXPECT_EQ(methodsFor(kThread), QStringList(1, "HEAD"));
}

TEST_F(RequestsTest, AFailedFetchAfterAChangeIsReported)
{
    // Only GET fails, so the HEAD succeeds and the GET is tried 1 + kRetries times before the
    // failure is reported.
    board.setFault(kThread, Fault::answering(500).onlyFor("GET"));
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"postsFailed", "attemptedPosts"}));
    EXPECT_EQ(delegate.error->statusCode(), 500);
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD"}) + QStringList(1 + KVR4ChanAPI::kRetries, "GET"));
}

// Without Last-Modified there is nothing to compare: every load fetches, and nothing is kept.
TEST_F(RequestsTest, AnAnswerWithoutADateIsAlwaysTreatedAsChanged)
{
    board.setLastModified(kThread, "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        loadThread();
        ASSERT_EVENTUALLY(delegate.ended());
        EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
        EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD", "GET"}));
        EXPECT_FALSE(board.requests("HEAD", kThread).first().hasHeader("If-Modified-Since"));
        EXPECT_EQ(delegate.lastModified, "");
        // An empty date is neither passed on as a value to compare nor kept.
        EXPECT_FALSE(api->lastModifiedTimes().contains("thread"));
    }
}

TEST_F(RequestsTest, CleanThreadMakesTheNextLoadFetchInFull)
{
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    // Dropping the kept date makes the next load a first load again.
    api->cleanThread();
    EXPECT_FALSE(api->lastModifiedTimes().contains("thread"));
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD", "GET"}));
    EXPECT_FALSE(board.requests("HEAD", kThread).first().hasHeader("If-Modified-Since"));
}

// Another thread that happens to carry the same date is still a first load, not "no new posts".
TEST_F(RequestsTest, AnotherThreadIsNotComparedWithTheFirstThreadsDate)
{
    // Both threads carry the same date, but the kept date belongs to the first thread, so the
    // second load sends no If-Modified-Since.
    const QString other = "/g/thread/57311523.json";
    board.setLastModified(kThread, "Fri, 02 May 2014 09:14:31 GMT");
    board.setLastModified(other, "Fri, 02 May 2014 09:14:31 GMT");
    loadThread();
    ASSERT_EVENTUALLY(delegate.ended());
    loadThread(false, "57311523");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_FALSE(board.requests("HEAD", other).first().hasHeader("If-Modified-Since"));
    EXPECT_EQ(delegate.posts.first().toMap().value("sub").toString(), "The /g/ Wiki");
}

TEST_F(RequestsTest, RepliesIndexListsQuotingPostsNewestFirstOnce)
{
    const QString path = "/g/thread/1.json";
    // Post 4 quotes post 1 twice, the second time in upper case, and post 5 has no com at all.
    auto quote = [](int n) { return QString("<a href=\"#p%1\" class=\"quotelink\">&gt;&gt;%1</a><br>").arg(n); };
    QJsonArray posts;
    posts.append(QJsonObject{{"no", 1}, {"com", "first"}});
    posts.append(QJsonObject{{"no", 2}, {"com", quote(1)}});
    posts.append(QJsonObject{{"no", 3}, {"com", quote(1) + quote(2)}});
    posts.append(QJsonObject{{"no", 4}, {"com", quote(1) + "and again " + quote(1).toUpper()}});
    posts.append(QJsonObject{{"no", 5}});
    board.setContent(path, QJsonDocument(QJsonObject{{"posts", posts}}).toJson());

    loadThread(true, "1");
    ASSERT_EVENTUALLY(delegate.ended());
    ASSERT_TRUE(delegate.replies.has_value());
    // 1 is quoted by 2, 3 and 4, listed newest first, and 4 appears once despite its second link.
    EXPECT_EQ(delegate.replies->value("1"), QStringList({"4", "3", "2"}));
    EXPECT_EQ(delegate.replies->value("2"), QStringList({"3"}));
    // Only posts 1 and 2 are quoted, so the index has two keys.
    EXPECT_EQ(delegate.replies->size(), 2);

    // Cleaning first makes the load fetch in full; with replies off, no index comes with the
    // posts.
    api->cleanThread();
    loadThread(false, "1");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_FALSE(delegate.replies.has_value());
}

TEST_F(RequestsTest, RepliesIndexOfTheFixtureThread)
{
    loadThread(true);
    ASSERT_EVENTUALLY(delegate.ended());
    ASSERT_TRUE(delegate.replies);
    EXPECT_EQ(delegate.replies->value("57400001"), QStringList({"57400015", "57400010"}));
    EXPECT_EQ(delegate.replies->value("57400015"), QStringList({"57400030"}));
    EXPECT_FALSE(delegate.replies->contains("57399999")) << "dead links quote nothing";
    EXPECT_FALSE(delegate.replies->contains("57311523")) << "links into other threads are not replies here";
}

TEST_F(RequestsTest, TheCatalogueIsFlattenedInPageOrder)
{
    // Ten pages of 15 threads numbered page*100 + i, then an 11th page with no threads key.
    QJsonArray pages;
    for (int page = 1; page <= 10; ++page) {
        QJsonArray threads;
        for (int i = 0; i < 15; ++i)
            threads.append(QJsonObject{{"no", page * 100 + i}, {"sub", QString("t%1").arg(page * 100 + i)}});
        pages.append(QJsonObject{{"page", page}, {"threads", threads}});
    }
    pages.append(QJsonObject{{"page", 11}});
    board.setContent("/g/catalog.json", QJsonDocument(pages).toJson());
    api->loadCatalogueForBoard("g");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedCatalogue"}));
    ASSERT_EQ(delegate.catalogue.size(), 150);
    for (int k = 0; k < 150; ++k)
        ASSERT_EQ(delegate.catalogue[k].toMap().value("no").toInt(), (k / 15 + 1) * 100 + k % 15);
}

// A server fault is asked again five more times, five seconds (here 5 × 10 ms) apart, and then said.
TEST_F(RequestsTest, AFailingCatalogueIsTriedAgainFiveSecondsApart)
{
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Records when each request reaches the board, in ms since the load began.
    QObject::connect(&board, &FakeBoard::requestReceived, [&](const RecordedRequest &) { arrivals << clock.elapsed(); });
    board.setFault("/g/catalog.json", Fault::answering(500));
    api->loadCatalogueForBoard("g");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"catalogueFailed"}));
    // One try plus kRetries retries.
    ASSERT_EQ(arrivals.size(), 1 + KVR4ChanAPI::kRetries);
    for (int i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], KVR4ChanAPI::kCatalogueRetryInterval * 10 - 1) << i;
}

TEST_F(RequestsTest, BoardsAndIndexPagesReportTheirParts)
{
    // Capturing before the load shows the boards address being logged.
    lumaret::test::LogCapture log;
    api->loadBoardsList();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedBoards"}));
    ASSERT_EQ(delegate.boards.size(), 5);
    EXPECT_EQ(delegate.boards[1].toMap().value("board").toString(), "g");
    // A key missing from a board stays missing rather than being filled in.
    EXPECT_FALSE(delegate.boards[4].toMap().contains("max_filesize"));
    EXPECT_TRUE(log.contains(api->boardURL()));

    delegate.reset();
    api->loadThreadsListForBoardPageNumber("g", 1);
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedThreads", "attemptedThreads"}));
    ASSERT_EQ(delegate.threads.size(), 2);
    EXPECT_EQ(delegate.threads[1].toMap().value("posts").toList().size(), 4);

    delegate.reset();
    board.clearRequests();
    api->loadThreadsListForBoardPageNumber("g", 11);
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"threadsFailed", "attemptedThreads"}));
    EXPECT_EQ(board.count("GET", "/g/11.json"), 1) << "a page the board does not have is not asked again";

    delegate.reset();
    // A dropped connection ends a boards load with boardsFailed alone.
    board.setFault("/boards.json", Fault::hangingUp());
    api->loadBoardsList();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"boardsFailed"}));
}

// Answers of the wrong shape give empty values, never a crash.
TEST_F(RequestsTest, WrongShapesGiveEmptyValues)
{
    // Each case serves a body whose shape is wrong for its load (an array where an object is
    // expected, nulls, strings, an object where a list is expected). Each expects the usual event
    // sequence and an empty list.
    struct Case {
        const char *path;
        QByteArray body;
        std::function<void()> load;
        QStringList events;
        std::function<qsizetype()> size;
    } cases[] = {
        {"/boards.json", "[]", [&] { api->loadBoardsList(); }, {"receivedBoards"}, [&] { return delegate.boards.size(); }},
        {"/boards.json", R"({"boards":{"g":1}})", [&] { api->loadBoardsList(); }, {"receivedBoards"},
         [&] { return delegate.boards.size(); }},
        {"/g/catalog.json", R"({"threads":[{"no":1}]})", [&] { api->loadCatalogueForBoard("g"); },
         {"receivedCatalogue"}, [&] { return delegate.catalogue.size(); }},
        {"/g/catalog.json", R"([1,"two",null,{"threads":"x"},{"threads":[]}])", [&] { api->loadCatalogueForBoard("g"); },
         {"receivedCatalogue"}, [&] { return delegate.catalogue.size(); }},
        {"/g/2.json", R"({"threads":null})", [&] { api->loadThreadsListForBoardPageNumber("g", 2); },
         {"receivedThreads", "attemptedThreads"}, [&] { return delegate.threads.size(); }},
        {"/g/thread/9.json", R"([{"posts":[]}])", [&] { loadThread(true, "9"); },
         {"receivedPosts", "attemptedPosts"}, [&] { return delegate.posts.size(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + std::string(" ") + c.body.toStdString());
        delegate.reset();
        board.setContent(c.path, c.body);
        c.load();
        ASSERT_EVENTUALLY(delegate.ended());
        EXPECT_EQ(delegate.events, c.events);
        EXPECT_EQ(c.size(), 0);
    }
}

// Posts are passed on untouched; the replies index reads only what it can.
TEST_F(RequestsTest, OddPostsAreHandedOnAndIndexedSafely)
{
    // The posts are a bare number, a post whose no is a string and whose com is a number, and an
    // upper-case link. Only the last gives an index entry: 1 quoted by 12.
    board.setContent("/g/thread/9.json", R"({"posts":[7,{"no":"x","com":5},{"no":12,"com":"<A HREF=\"#p1\">"}]})");
    loadThread(true, "9");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
    EXPECT_EQ(delegate.posts.size(), 3);
    ASSERT_TRUE(delegate.replies);
    EXPECT_EQ(*delegate.replies, KVRRepliesIndex({{"1", {"12"}}}));
}

TEST_F(RequestsTest, CancelEndsTheLoadAndTellsADelegateThatListens)
{
    // Holding the HEAD for 150 ms lets the cancel arrive while it is in flight.
    board.setFault(kThread, Fault::delayedBy(150).onlyFor("HEAD"));
    loadThread();
    ASSERT_EVENTUALLY(board.count("HEAD", kThread) == 1);
    EXPECT_TRUE(net::NetworkActivityIndicator::isVisible());
    // Cancelling hides the activity indicator and tells the delegate straight away.
    api->cancel();
    EXPECT_TRUE(api->cancelled());
    EXPECT_FALSE(net::NetworkActivityIndicator::isVisible());
    EXPECT_EQ(delegate.events, QStringList({"cancelCurrentOperation"}));
    // The load ends there: its HEAD's answer reaches no one and no GET follows it.
    pumpEvents(400);
    EXPECT_EQ(board.count("HEAD", kThread), 1);
    EXPECT_EQ(board.count("GET", kThread), 0);
    EXPECT_EQ(delegate.events, QStringList({"cancelCurrentOperation"}));

    // A delegate that does not listen for the cancellation gets nothing at all.
    KVR4ChanAPIDelegate quiet;
    KVR4ChanAPI other;
    other.setDelegate(&quiet);
    other.cancel();
    EXPECT_TRUE(other.cancelled());
    // Resets the cancelled flag directly.
    other.setCancelled(false);
    EXPECT_EQ(delegate.events, QStringList({"cancelCurrentOperation"}));
}

// A new load (Try Again, F5) replaces the one under way, also after a cancel: the earlier load's tries
// stop and only the new load's outcome is told.
TEST_F(RequestsTest, ANewLoadReplacesTheOneUnderWay)
{
    for (const bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "after a cancel" : "while it runs");
        delegate.reset();
        board.clearRequests();
        // Only the first catalogue GET is delayed, by 300 ms, so the replacing load is answered at
        // once.
        board.setFault("/g/catalog.json", Fault::delayedBy(300).limitedTo(1));
        api->loadCatalogueForBoard("g");
        ASSERT_EVENTUALLY(board.count("GET", "/g/catalog.json") == 1);
        if (cancelFirst)
            api->cancel();
        api->loadCatalogueForBoard("g");
        // A new load clears the cancelled flag.
        EXPECT_FALSE(api->cancelled());
        ASSERT_EVENTUALLY(delegate.events.contains("receivedCatalogue"));
        pumpEvents(600);   // the first answer would have come by now
        EXPECT_EQ(delegate.events.count("receivedCatalogue"), 1);
        EXPECT_EQ(delegate.catalogue.size(), 34) << "every thread of the fixture's three pages";
        // Two GETs only: the replaced load was not retried.
        EXPECT_EQ(board.count("GET", "/g/catalog.json"), 2);
    }
}

// A thread whose first answer is late, and which is gone when a later try gets through: the delegate hears
// that the answer is late, once, then the one outcome, the 404.
TEST_F(RequestsTest, AThreadGoneWhenALateAnswerComesIsToldGoneOnce)
{
    // The waits run on a clock the test moves on.
    lumaret::test::SteppedClock clock;
    // Thresholds come from the shared client, so the test follows whatever values it uses.
    const std::chrono::milliseconds late(net::HttpClient::shared()->lateAnswerMs());
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    board.removeContent(kThread);
    // The first HEAD is held far past the timeout; limitedTo(1) lets the retry through at once,
    // and it meets the 404 left by the removed content.
    board.setFault(kThread, Fault::delayedBy(600000).limitedTo(1));
    loadThread();
    ASSERT_EVENTUALLY(board.count("HEAD", kThread) == 1);
    // Moving the stepped clock to the late mark triggers answerIsLate without waiting in real
    // time.
    clock.advance(late);
    ASSERT_EVENTUALLY(delegate.events.contains("answerIsLate"));
    // A late answer does not end the load.
    EXPECT_FALSE(delegate.ended());
    // Reaching the timeout ends the first HEAD, and one retry HEAD gets the 404.
    clock.advance(timeout - late);
    ASSERT_EVENTUALLY(delegate.ended());
    pumpEvents(200);
    EXPECT_EQ(delegate.events, QStringList({"answerIsLate", "postsFailed", "attemptedPosts"}));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->statusCode(), 404);
    EXPECT_EQ(methodsFor(kThread), QStringList({"HEAD", "HEAD"}));
}

TEST_F(RequestsTest, AGoneDelegateIsNeverCalledAndADroppedClientStillFinishes)
{
    // An 80 ms delay lets the delegate go out of scope before the answer comes.
    board.setFault(kThread, Fault::delayedBy(80));
    {
        RecordingDelegate shortLived;
        api->setDelegate(&shortLived);
        loadThread();
        EXPECT_EQ(api->delegate(), &shortLived);
    }
    // Destroying the delegate clears the client's pointer to it.
    EXPECT_EQ(api->delegate(), nullptr);
    // The load still runs to its GET and hides the indicator, with no one left to tell.
    ASSERT_EVENTUALLY(board.count("GET", kThread) == 1 && !net::NetworkActivityIndicator::isVisible());

    // A client dropped by its owner still finishes its request, for a delegate still there.
    api->setDelegate(&delegate);
    // The previous load kept a date, so cleaning makes this load fetch in full and end with
    // receivedPosts.
    api->cleanThread();
    loadThread();
    // The client is destroyed mid-load, and the delegate still hears the outcome.
    api.reset();
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"receivedPosts", "attemptedPosts"}));
}

} // namespace
