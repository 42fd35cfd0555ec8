// The HTTP client's transport comes from a library a worker maps: requests made before it is there wait
// for it without blocking anyone, and a missing library fails every request plainly.
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/net/http_client.h"
#include "platform/net/resumable_download.h"
#include "platform/net/transport_loader.h"
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace lumaret::test;

namespace {

// Every way a request ended, counted.
struct Ends {
    int successes = 0;
    QList<net::HttpError> failures;
    int total() const { return successes + int(failures.size()); }
};

// How often a 5 ms timer of the main thread fires while it turns for `ms`: a main thread held up fires it
// seldom.
int timerTicksWhileTurning(int ms)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    pumpEvents(ms);
    return ticks;
}

// The program takes its network library from the file the environment names (set before anything maps it).
void useNetworkLibrary(const QString &path)
{
    lumaret::test::setEnvironment("LUMARET_NETWORK_LIBRARY", QFile::encodeName(path));
}

// Uses the library whose warm-up waits until the test ends it: until then it is not ready, and nothing blocks.
void holdTheWarmUp()
{
    useNetworkLibrary(QStringLiteral(LUMARET_HELD_WARM_UP_NETWORK_LIBRARY));
}

void endTheWarmUp()
{
    QLibrary library(QStringLiteral(LUMARET_HELD_WARM_UP_NETWORK_LIBRARY));
    const auto end = reinterpret_cast<void (*)()>(library.resolve("lumaret_test_end_warm_up"));
    ASSERT_NE(end, nullptr) << library.errorString().toStdString();
    end();
}

} // namespace

TEST(NetworkLibrary, RequestsMadeBeforeItIsMappedGoOutOnceWhenItIs)
{
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    board.setContent("/g/thread/1.json", R"({"posts":[{"no":1}]})");
    board.setContent("/file.webm", QByteArray(70000, 'w'));
    board.setPostAnswer("/g/post", "<html>posted</html>");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // Mapping begins on a worker as at start-up, and is held before the library is ready.
    holdTheWarmUp();
    net::HttpClient::prepareInBackground();
    net::HttpClient client;
    net::HttpClient other;   // a second client waits for the same mapping
    Ends ends;
    const auto ok = [&ends](auto &&...) { ++ends.successes; };
    const auto failed = [&ends](const net::HttpError &e) { ends.failures << e; };
    const net::HttpHandle json = client.getJson(board.url("/g/thread/1.json"), {}, ok, failed);
    other.head(board.url("/file.webm"), {}, ok, failed);
    net::FormBody form;
    form.addField("com", "once");
    client.post(board.url("/g/post"), form, {}, ok, failed);
    net::HttpHandle dropped = client.get(board.url("/dropped"), {}, ok, failed);
    const QString target = folder.filePath("file.webm");
    net::ResumableDownload download(board.url("/file.webm"), target);
    QString downloaded;
    download.setSuccess([&downloaded](const QString &path) { downloaded = path; });
    download.setFailure([&ends](const QString &message) { ends.failures << net::HttpError{net::HttpError::Kind::Network, message, {}, {}}; });
    download.start();

    // The main thread goes on turning meanwhile.
    EXPECT_GE(timerTicksWhileTurning(300), 10);
    EXPECT_EQ(net::transport::loaded(), nullptr);
    EXPECT_TRUE(json.isRunning());
    EXPECT_EQ(json.attempts(), 0);
    EXPECT_TRUE(board.requests().isEmpty());
    EXPECT_EQ(ends.total(), 0);
    dropped.cancel();   // cancelled while waiting: never sent

    endTheWarmUp();
    ASSERT_EVENTUALLY(ends.total() == 3 && !downloaded.isEmpty());
    for (const net::HttpError &e : ends.failures)
        ADD_FAILURE() << e.message.toStdString();
    pumpEvents(200);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 1);
    EXPECT_EQ(board.count("HEAD", "/file.webm"), 1);
    EXPECT_EQ(board.count("POST", "/g/post"), 1);
    EXPECT_EQ(board.count("GET", "/file.webm"), 1);
    EXPECT_EQ(board.count("GET", "/dropped"), 0);
    EXPECT_EQ(board.requests().size(), 4);
    EXPECT_EQ(ends.total(), 3);
    EXPECT_EQ(QFileInfo(downloaded).size(), 70000);
}

TEST(NetworkLibrary, ManyRequestsMadeBeforeItIsMappedGoOutOverSeveralTurnsEachOnce)
{
    // A screen asking for dozens of pictures before the library is there: they do not all go out in the
    // one turn the library arrives in (that turn would hold the window up for a frame or more).
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i)
        board.setContent(QStringLiteral("/t/%1.json").arg(i), R"({"posts":[]})");
    holdTheWarmUp();
    net::HttpClient::prepareInBackground();
    net::HttpClient client;
    int ends = 0;
    std::vector<net::HttpHandle> handles;
    for (int i = 0; i < kRequests; ++i)
        handles.push_back(client.getJson(board.url(QStringLiteral("/t/%1.json").arg(i)), {}, [&ends](auto &&...) { ++ends; },
                                         [&ends](const net::HttpError &) { ++ends; }));
    pumpEvents(50);
    ASSERT_EQ(net::transport::loaded(), nullptr);

    // Between turns, how many have gone out so far.
    QList<int> started;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        started << int(std::count_if(handles.begin(), handles.end(),
                                     [](const net::HttpHandle &h) { return h.attempts() > 0 || !h.isRunning(); }));
    });
    watch.start(0);
    endTheWarmUp();
    ASSERT_EVENTUALLY(ends == kRequests);
    watch.stop();
    EXPECT_TRUE(std::any_of(started.begin(), started.end(), [](int n) { return n > 0 && n < kRequests; }))
        << "all went out in one turn";
    pumpEvents(100);
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(board.count("GET", QStringLiteral("/t/%1.json").arg(i)), 1) << i;
}

TEST(NetworkLibrary, RequestsWaitForItsWarmUpWhileTheMainThreadGoesOn)
{
    // The TLS and proxy libraries' set-up holds locks a request started meanwhile would wait on, on the
    // main thread. Requests made during the warm-up go out once it is over, each once.
    holdTheWarmUp();
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    board.setContent("/g/thread/1.json", R"({"posts":[{"no":1}]})");
    net::HttpClient::prepareInBackground();
    net::HttpClient client;
    Ends ends;
    const auto ok = [&ends](auto &&...) { ++ends.successes; };
    const auto failed = [&ends](const net::HttpError &e) { ends.failures << e; };
    const net::HttpHandle json = client.getJson(board.url("/g/thread/1.json"), {}, ok, failed);

    EXPECT_GE(timerTicksWhileTurning(300), 10);
    EXPECT_EQ(net::transport::loaded(), nullptr);
    EXPECT_EQ(json.attempts(), 0);
    EXPECT_TRUE(board.requests().isEmpty());

    endTheWarmUp();
    ASSERT_EVENTUALLY(ends.total() == 1);
    for (const net::HttpError &e : ends.failures)
        ADD_FAILURE() << e.message.toStdString();
    EXPECT_EQ(ends.successes, 1);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 1);
}

TEST(NetworkLibrary, RequestsWaitingForAWarmUpThatNeverEndsFailAfterTheirTimeOut)
{
    // A proxy lookup or TLS set-up that hangs: requests made meanwhile give up after their own time-out
    // (each attempt, retries included), as they would on a connection that never answers, and the reader
    // is told there is no connection. None goes out once the library does arrive.
    holdTheWarmUp();
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    board.setContent("/g/thread/1.json", R"({"posts":[{"no":1}]})");
    board.setContent("/file.webm", QByteArray(1000, 'w'));
    board.setPostAnswer("/g/post", "<html>posted</html>");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    net::HttpClient::prepareInBackground();
    net::HttpClient client;
    client.setDefaultTimeoutMs(300);
    Ends ends;
    const auto ok = [&ends](auto &&...) { ++ends.successes; };
    const auto failed = [&ends](const net::HttpError &e) { ends.failures << e; };

    net::RequestOptions retried;
    retried.retries = 2;
    const net::HttpHandle json = client.getJson(board.url("/g/thread/1.json"), retried, ok, failed);
    client.head(board.url("/file.webm"), {}, ok, failed);
    net::FormBody form;
    form.addField("com", "never sent");
    client.post(board.url("/g/post"), form, {}, ok, failed);
    // One with a time-out of its own, far longer: it still waits when the others have given up.
    net::RequestOptions patient;
    patient.timeoutMs = 600000;
    const net::HttpHandle waiting = client.get(board.url("/g/thread/1.json"), patient, ok, failed);
    net::ResumableDownload download(board.url("/file.webm"), folder.filePath("file.webm"));
    download.setTimeoutMs(300);
    QString downloadFailure;
    download.setFailure([&downloadFailure](const QString &message) { downloadFailure = message; });
    download.start();

    ASSERT_EVENTUALLY(ends.total() == 3 && !downloadFailure.isEmpty());
    EXPECT_EQ(net::transport::loaded(), nullptr) << "the warm-up was meant to be still running";
    EXPECT_EQ(ends.successes, 0);
    for (const net::HttpError &e : ends.failures) {
        EXPECT_EQ(e.kind, net::HttpError::Kind::Timeout) << e.message.toStdString();
        EXPECT_EQ(KVRSharedMethods::messageForNetworkError(e).toStdString(),
                  foundation::tr(QStringLiteral("NETWORK_NO_CONNECTION")).toStdString());
    }
    EXPECT_FALSE(json.isRunning());
    EXPECT_EQ(downloadFailure.toStdString(), QStringLiteral("The download timed out.").toStdString());
    EXPECT_TRUE(waiting.isRunning());
    EXPECT_EQ(waiting.attempts(), 0);

    // The warm-up ends at last: only the request still waiting goes out, once.
    endTheWarmUp();
    ASSERT_EVENTUALLY(ends.total() == 4);
    pumpEvents(200);
    EXPECT_EQ(ends.successes, 1);
    EXPECT_EQ(board.requests().size(), 1);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 1);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("file.webm")));
}

TEST(NetworkLibrary, AWarmUpLongerThanTheWaitForAFirstAnswerIsToldAsLateAndTheRequestGoesOn)
{
    // The wait for the library is part of a request's wait for its first answer: whoever asked hears
    // that it is late, once, and the request itself goes out when the library comes, once.
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    board.setContent("/g/thread/1.json", R"({"posts":[{"no":1}]})");
    holdTheWarmUp();
    net::HttpClient::prepareInBackground();
    net::HttpClient client;
    client.setDefaultTimeoutMs(600000);
    client.setLateAnswerMs(200);
    Ends ends;
    int late = 0;
    net::RequestOptions options;
    options.retries = 1;
    options.late = [&late] { ++late; };
    const net::HttpHandle json = client.getJson(
        board.url("/g/thread/1.json"), options, [&ends](auto &&...) { ++ends.successes; },
        [&ends](const net::HttpError &e) { ends.failures << e; });

    ASSERT_EVENTUALLY(late == 1);
    EXPECT_EQ(net::transport::loaded(), nullptr) << "the warm-up was meant to be still held";
    EXPECT_TRUE(json.isRunning()) << "a late answer ends nothing";
    EXPECT_EQ(json.attempts(), 0);
    EXPECT_EQ(ends.total(), 0);

    // The library comes: the first try goes out and its answer arrives.
    endTheWarmUp();
    ASSERT_EVENTUALLY(ends.total() == 1);
    EXPECT_EQ(ends.successes, 1);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 1);
}

TEST(NetworkLibrary, WithoutItEveryRequestFailsAtOnceSayingWhy)
{
    const QString missing = QStringLiteral("/nonexistent/liblumaret_network.so");
    useNetworkLibrary(missing);
    FakeBoard board;
    ASSERT_TRUE(board.listen());
    board.setContent("/g/thread/1.json", R"({"posts":[]})");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    net::HttpClient::prepareInBackground();   // finds nothing to warm, and says nothing of it
    net::HttpClient client;
    // A retry would hold its failure back for hours: the failures below come only because there is none.
    client.setRetryIntervalUnit(std::chrono::hours(1));

    net::RequestOptions retrying;
    retrying.retries = 5;
    retrying.retryInterval = 1;
    Ends ends;
    const auto ok = [&ends](auto &&...) { ++ends.successes; };
    const auto failed = [&ends](const net::HttpError &e) { ends.failures << e; };
    const net::HttpHandle json = client.getJson(board.url("/g/thread/1.json"), retrying, ok, failed);
    const QString file = folder.filePath("saved.json");
    client.downloadToFile(board.url("/g/thread/1.json"), file, retrying, {}, ok, failed);
    ASSERT_EVENTUALLY(ends.total() == 2);
    // Known by now: a later request fails as plainly, from the event loop.
    client.head(board.url("/g/thread/1.json"), {}, ok, failed);
    EXPECT_EQ(ends.total(), 2);
    ASSERT_EVENTUALLY(ends.total() == 3);

    QString downloadFailure;
    net::ResumableDownload download(board.url("/g/thread/1.json"), folder.filePath("video.webm"));
    download.setFailure([&downloadFailure](const QString &message) { downloadFailure = message; });
    download.start();
    ASSERT_EVENTUALLY(!downloadFailure.isEmpty());
    EXPECT_TRUE(downloadFailure.contains(QStringLiteral("network library could not be loaded"))) << downloadFailure.toStdString();
    EXPECT_TRUE(downloadFailure.contains(missing)) << downloadFailure.toStdString();

    pumpEvents(100);
    EXPECT_EQ(ends.successes, 0);
    ASSERT_EQ(ends.failures.size(), 3);
    for (const net::HttpError &e : ends.failures) {
        EXPECT_EQ(e.kind, net::HttpError::Kind::Network);
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("the network library could not be loaded: ")))
            << e.message.toStdString();
        EXPECT_TRUE(e.message.contains(missing)) << e.message.toStdString();
    }
    EXPECT_FALSE(json.isRunning());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(board.requests().isEmpty());
}
