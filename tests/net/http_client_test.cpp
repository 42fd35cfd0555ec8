#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/net/http_client.h"
#include "support/stepped_clock.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdio>
#include <optional>

using namespace lumaret::test;
using namespace std::chrono_literals;

namespace {

// What one request ended with.
struct Outcome {
    bool done = false;
    std::optional<net::HttpResponse> response;
    std::optional<net::HttpError> error;
    QJsonDocument json;
    QByteArray data;
    int callbacks = 0;
    bool onMainThread = true;
};

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        client.setRetryIntervalUnit(10ms);
        board.setContent("/g/thread/1.json", R"({"posts":[{"no":1,"com":"hi"}]})");
        board.setLastModified("/g/thread/1.json", "Fri, 02 May 2014 09:14:31 GMT");
    }

    net::HttpClient::JsonSuccess jsonInto(Outcome &o)
    {
        return [&o](const net::HttpResponse &r, const QJsonDocument &d) {
            o.response = r;
            o.json = d;
            finish(o);
        };
    }
    net::HttpClient::DataSuccess dataInto(Outcome &o)
    {
        return [&o](const net::HttpResponse &r, const QByteArray &d) {
            o.response = r;
            o.data = d;
            finish(o);
        };
    }
    net::HttpClient::HeadSuccess headInto(Outcome &o)
    {
        return [&o](const net::HttpResponse &r) {
            o.response = r;
            finish(o);
        };
    }
    net::HttpClient::Failure failInto(Outcome &o)
    {
        return [&o](const net::HttpError &e) {
            o.error = e;
            o.response = e.response;
            finish(o);
        };
    }
    static void finish(Outcome &o)
    {
        o.done = true;
        ++o.callbacks;
        o.onMainThread = o.onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    FakeBoard board;
    net::HttpClient client;
};

TEST_F(HttpClientTest, GetJsonDecodesTheBodyAndSendsAUserAgent)
{
    Outcome o;
    client.getJson(board.url("/g/thread/1.json"), {}, jsonInto(o), failInto(o));
    ASSERT_EVENTUALLY(o.done);
    ASSERT_FALSE(o.error) << o.error->message.toStdString();
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.response->statusCode, 200);
    EXPECT_EQ(o.response->header("last-modified"), "Fri, 02 May 2014 09:14:31 GMT");
    EXPECT_EQ(o.json.object().value("posts").toArray().at(0).toObject().value("com").toString(), "hi");
    ASSERT_EQ(board.count("GET", "/g/thread/1.json"), 1);
    const RecordedRequest sent = board.requests().first();
    EXPECT_EQ(sent.header("User-Agent"), net::HttpClient::defaultUserAgent());
    EXPECT_FALSE(sent.hasHeader("If-Modified-Since"));
}

TEST_F(HttpClientTest, HeadSendsIfModifiedSinceOnlyWhenGiven)
{
    Outcome first, second;
    client.head(board.url("/g/thread/1.json"), {}, headInto(first), failInto(first));
    ASSERT_EVENTUALLY(first.done);
    ASSERT_FALSE(first.error);
    EXPECT_EQ(first.response->header("Last-Modified"), "Fri, 02 May 2014 09:14:31 GMT");

    net::RequestOptions options;
    options.ifModifiedSince = "Thu, 01 May 2014 00:00:00 GMT";
    client.head(board.url("/g/thread/1.json"), options, headInto(second), failInto(second));
    ASSERT_EVENTUALLY(second.done);
    EXPECT_FALSE(second.error);

    const QList<RecordedRequest> heads = board.requests("HEAD", "/g/thread/1.json");
    ASSERT_EQ(heads.size(), 2);
    EXPECT_FALSE(heads[0].hasHeader("If-Modified-Since"));
    EXPECT_EQ(heads[1].header("If-Modified-Since"), "Thu, 01 May 2014 00:00:00 GMT");
}

// A status outside 2xx is a failure, reported once, with the response. Only a server fault (5xx) may pass
// and is asked again; any other status is the server's answer (304: nothing changed; 404: not there) and
// is reported after the one request.
TEST_F(HttpClientTest, NonSuccessStatusesAreReportedOnceAndOnlyServerFaultsRetried)
{
    struct Case {
        const char *name;
        int status;
        int retries;
        int sent;
    } cases[] = {{"not modified", 304, 5, 1}, {"gone", 404, 2, 1}, {"refused", 403, 2, 1},
                 {"server error", 500, 0, 1}, {"busy", 503, 1, 2}, {"bad gateway", 502, 3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearRequests();
        net::RequestOptions options;
        options.retries = c.retries;
        if (c.status == 304) {
            options.ifModifiedSince = board.lastModified("/g/thread/1.json");
        } else {
            board.setFault("/g/thread/1.json", Fault::answering(c.status).header("X-Reason", "scripted"));
        }
        Outcome o;
        client.head(board.url("/g/thread/1.json"), options, headInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        pumpEvents(30);
        board.clearFaults();
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.callbacks, 1);
        EXPECT_EQ(o.error->kind, net::HttpError::Kind::HttpStatus);
        EXPECT_EQ(o.error->statusCode(), c.status);
        if (c.status != 304) {
            EXPECT_EQ(o.error->response.header("X-Reason"), "scripted");
        }
        EXPECT_EQ(board.count("HEAD", "/g/thread/1.json"), c.sent);
    }
}

TEST_F(HttpClientTest, ATransientFailureHealedByARetryIsNotReported)
{
    board.setFault("/g/thread/1.json", Fault::answering(500).limitedTo(2));
    net::RequestOptions options;
    options.retries = 5;
    Outcome o;
    client.getJson(board.url("/g/thread/1.json"), options, jsonInto(o), failInto(o));
    ASSERT_EVENTUALLY(o.done);
    pumpEvents(30);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.callbacks, 1);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 3);
}

// The waits run on a clock the test moves on: each interval is checked as what it is, however busy the
// machine.
TEST_F(HttpClientTest, RetriesWaitTheIntervalInWholeUnitsOrGoAtOnceBelowOne)
{
    lumaret::test::SteppedClock clock(&client);
    client.setRetryIntervalUnit(40ms);
    board.setFault("/g/thread/1.json", Fault::answering(500));

    net::RequestOptions options;
    options.retries = 2;
    options.retryInterval = 2;   // 80 ms here
    Outcome spaced;
    client.get(board.url("/g/thread/1.json"), options, dataInto(spaced), failInto(spaced));
    for (int tries = 1; tries <= 2; ++tries) {
        SCOPED_TRACE(tries);
        ASSERT_EVENTUALLY(board.count("GET", "/g/thread/1.json") == tries);
        // The next try waits the whole interval from the failed answer on.
        ASSERT_EVENTUALLY(clock.nextDue() == 80ms);
        clock.advance(79ms);
        EXPECT_EQ(clock.nextDue(), 1ms) << "the retry went before its interval";
        clock.advance(1ms);
    }
    ASSERT_EVENTUALLY(spaced.done);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 3);
    EXPECT_TRUE(spaced.error);

    board.clearRequests();
    options.retryInterval = 0;
    client.setRetryIntervalUnit(10s);   // an interval of 0 must not wait at all
    Outcome atOnce;
    client.get(board.url("/g/thread/1.json"), options, dataInto(atOnce), failInto(atOnce));
    ASSERT_EVENTUALLY(atOnce.done);   // the clock stands still meanwhile
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), 3);
}

TEST_F(HttpClientTest, BrokenAnswersFailWithTheirKind)
{
    struct Case {
        const char *name;
        Fault fault;
        net::HttpError::Kind kind;
        int sent;         // a body that is not JSON is the server's answer: asked once; a cut connection twice
        int extraSends;   // QtNetwork itself sends a GET once more when a reused connection closes unanswered
    } cases[] = {
        {"not JSON", Fault::withBody("<html>oops"), net::HttpError::Kind::Decode, 1, 0},
        {"JSON scalar", Fault::withBody("42"), net::HttpError::Kind::Decode, 1, 0},
        {"truncated", Fault::truncated(), net::HttpError::Kind::Network, 2, 0},
        {"hung up", Fault::hangingUp(), net::HttpError::Kind::Network, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearRequests();
        board.setFault("/g/thread/1.json", c.fault);
        net::RequestOptions options;
        options.retries = 1;
        Outcome o;
        client.getJson(board.url("/g/thread/1.json"), options, jsonInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->kind, c.kind) << o.error->message.toStdString();
        EXPECT_GE(board.count("GET", "/g/thread/1.json"), c.sent);
        EXPECT_LE(board.count("GET", "/g/thread/1.json"), c.sent + c.extraSends);
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttpAddresses)
{
    board.setFault("/old.json", Fault::answering(302).header("Location", "/g/thread/1.json"));
    Outcome followed;
    client.getJson(board.url("/old.json"), {}, jsonInto(followed), failInto(followed));
    ASSERT_EVENTUALLY(followed.done);
    ASSERT_FALSE(followed.error);
    EXPECT_EQ(followed.response->url.path(), "/g/thread/1.json");

    for (const char *target : {"file:///etc/passwd", "ftp://127.0.0.1/x.json", "javascript:alert(1)"}) {
        SCOPED_TRACE(target);
        board.clearRequests();
        board.setFault("/bad.json", Fault::answering(301).header("Location", target));
        net::RequestOptions options;
        options.retries = 3;
        Outcome o;
        client.getJson(board.url("/bad.json"), options, jsonInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->kind, net::HttpError::Kind::RedirectRefused);
        EXPECT_EQ(o.error->statusCode(), 301);
        EXPECT_EQ(board.count("GET", "/bad.json"), 1) << "refused for good, not retried";
    }
}

TEST_F(HttpClientTest, BodiesOverTheCapAreRefused)
{
    board.setContent("/big.json", "[" + QByteArray(5000, ' ') + "]");
    net::RequestOptions options;
    options.maxBodyBytes = 1000;
    options.retries = 3;   // the same answer again would be refused again: no retry
    Outcome refused, accepted;
    client.getJson(board.url("/big.json"), options, jsonInto(refused), failInto(refused));
    ASSERT_EVENTUALLY(refused.done);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, net::HttpError::Kind::TooLarge);
    EXPECT_EQ(board.count("GET", "/big.json"), 1);

    options.maxBodyBytes = 5002;
    client.getJson(board.url("/big.json"), options, jsonInto(accepted), failInto(accepted));
    ASSERT_EVENTUALLY(accepted.done);
    EXPECT_FALSE(accepted.error);
}

// A board's JSON of long repetitive comments compresses far better than QtNetwork's guard against
// decompression bombs allows (about 40 times past 10 MB): such an answer loads up to the request's cap.
// One past the cap, and a compression that cannot be undone, fail as what they are, never as a lost
// connection, and are not asked for again. Past the cap, whichever bound notices first says it: the
// client's count ("too large") or QtNetwork's guard, set to the same cap ("cannot read"), depending on
// how far ahead of the reading QtNetwork has decompressed.
TEST_F(HttpClientTest, CompressedAnswersAreBoundByTheCapAndFailAsWhatTheyAre)
{
    board.setCompressesAnswers(true);
    const QByteArray comment = QByteArray("<b>").repeated(2 * 1024 * 1024) + QByteArray("</i>").repeated(2 * 1024 * 1024);
    const QByteArray json = "[\"" + comment + "\"]";   // 14 MB that compress about 1000 times
    board.setContent("/g/catalog.json", json);
    net::RequestOptions options;
    options.retries = 2;
    Outcome loaded;
    client.getJson(board.url("/g/catalog.json"), options, jsonInto(loaded), failInto(loaded));
    ASSERT_EVENTUALLY(loaded.done);
    ASSERT_FALSE(loaded.error) << loaded.error->message.toStdString();
    ASSERT_LT(board.sentBody("/g/catalog.json").size(), json.size() / 100) << "the answer went out compressed";
    EXPECT_EQ(loaded.json.array().at(0).toString().size(), comment.size());

    const struct {
        const char *name;
        qint64 cap;
        std::optional<Fault> fault;
        QList<net::HttpError::Kind> kinds;
    } cases[] = {
        {"past the cap", 4 * 1024 * 1024, std::nullopt, {net::HttpError::Kind::TooLarge, net::HttpError::Kind::Decode}},
        {"not gzip at all", -1, Fault::withBody("this is not gzip").header("Content-Encoding", "gzip"),
         {net::HttpError::Kind::Decode}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearRequests();
        if (c.fault)
            board.setFault("/g/catalog.json", *c.fault);
        options.maxBodyBytes = c.cap;
        Outcome o;
        client.getJson(board.url("/g/catalog.json"), options, jsonInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        ASSERT_TRUE(o.error);
        EXPECT_TRUE(c.kinds.contains(o.error->kind)) << int(o.error->kind) << " " << o.error->message.toStdString();
        const QString said = KVRSharedMethods::messageForNetworkError(*o.error);
        EXPECT_EQ(said, foundation::tr(o.error->kind == net::HttpError::Kind::TooLarge ? QStringLiteral("NETWORK_TOO_LARGE")
                                                                                       : QStringLiteral("NETWORK_UNREADABLE")));
        EXPECT_EQ(board.count("GET", "/g/catalog.json"), 1) << "the same answer again fails the same: not asked again";
    }
}

TEST_F(HttpClientTest, ARequestThatKeepsUpToTheCapGetsTheBeginningOfALongerAnswer)
{
    // A page of distinct lines, so that a piece from anywhere but its start would show.
    QByteArray page;
    for (int line = 0; page.size() < 300 * 1024; ++line)
        page += "line " + QByteArray::number(line) + "\n";
    board.setContent("/long.html", page, "text/html");
    struct Case {
        const char *what;
        bool post;
        int status;
    } cases[] = {{"data", false, 200}, {"a post's answer", true, 200}, {"a post's refusal page", true, 403}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board.setPostAnswer("/g/post", page, c.status);
        net::RequestOptions options;
        options.maxBodyBytes = 1000;
        options.keepBodyUpToMax = true;
        Outcome o;
        if (c.post) {
            net::FormBody body = net::FormBody::urlEncoded();
            body.addField("com", "hi");
            client.post(board.url("/g/post"), body, options, dataInto(o), failInto(o));
        } else {
            client.get(board.url("/long.html"), options, dataInto(o), failInto(o));
        }
        ASSERT_EVENTUALLY(o.done);
        EXPECT_EQ(o.callbacks, 1);
        if (c.status == 200) {
            ASSERT_FALSE(o.error) << o.error->message.toStdString();
            EXPECT_EQ(o.data, page.left(1000));
            EXPECT_FALSE(o.response->bodyComplete) << "what was kept is not the whole answer";
        } else {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->kind, net::HttpError::Kind::HttpStatus);
            EXPECT_EQ(o.error->statusCode(), 403);
            EXPECT_EQ(o.error->body, page.left(1000));
        }
    }
    EXPECT_EQ(board.count("POST", "/g/post"), 2) << "a post is sent once, however its answer is read";
}

TEST_F(HttpClientTest, ASilentServerTimesOut)
{
    lumaret::test::SteppedClock clock(&client);
    board.setFault("/g/thread/1.json", Fault::delayedBy(600000));
    net::RequestOptions options;
    options.timeoutMs = 100;
    Outcome o;
    client.getJson(board.url("/g/thread/1.json"), options, jsonInto(o), failInto(o));
    ASSERT_EVENTUALLY(board.count("GET", "/g/thread/1.json") == 1);
    clock.advance(99ms);
    EXPECT_FALSE(o.done) << "given up before its time-out";
    clock.advance(1ms);
    ASSERT_EVENTUALLY(o.done);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, net::HttpError::Kind::Timeout);
}

TEST_F(HttpClientTest, ACancelledRequestReportsNothingAndStopsRetrying)
{
    board.setFault("/g/thread/1.json", Fault::answering(500));
    net::RequestOptions options;
    options.retries = 50;
    options.retryInterval = 1;
    Outcome o;
    net::HttpHandle handle = client.getJson(board.url("/g/thread/1.json"), options, jsonInto(o), failInto(o));
    ASSERT_EVENTUALLY(board.count("GET", "/g/thread/1.json") >= 2);
    EXPECT_TRUE(handle.isRunning());
    handle.cancel();
    EXPECT_FALSE(handle.isRunning());
    const int sent = board.count("GET", "/g/thread/1.json");
    pumpEvents(100);
    EXPECT_FALSE(o.done);
    EXPECT_EQ(board.count("GET", "/g/thread/1.json"), sent);
    handle.cancel();   // harmless once done
}

TEST_F(HttpClientTest, DownloadsToAFileWithProgressAndNeverLeaveAHalfFile)
{
    QTemporaryDir dir;
    const QByteArray media(200 * 1024, 'x');
    board.setContent("/g/1400000000000.webm", media);
    const QString path = dir.filePath("clip.webm");
    QList<QPair<qint64, qint64>> steps;
    Outcome o;
    client.downloadToFile(board.url("/g/1400000000000.webm"), path, {},
                          [&](qint64 got, qint64 total) { steps.append({got, total}); }, headInto(o), failInto(o));
    ASSERT_EVENTUALLY(o.done);
    ASSERT_FALSE(o.error);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.last(), qMakePair(qint64(media.size()), qint64(media.size())));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), media);
    file.close();

    // A failed download keeps what was there before.
    board.setFault("/g/1400000000000.webm", Fault::truncated());
    Outcome broken;
    client.downloadToFile(board.url("/g/1400000000000.webm"), path, {}, {}, headInto(broken), failInto(broken));
    ASSERT_EVENTUALLY(broken.done);
    EXPECT_TRUE(broken.error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), media);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"clip.webm"});
}

TEST_F(HttpClientTest, DownloadsIntoADevice)
{
    board.setContent("/g/1.png", QByteArray("\x89PNG data"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Outcome o;
    client.downloadToDevice(board.url("/g/1.png"), &buffer, {}, {}, headInto(o), failInto(o));
    ASSERT_EVENTUALLY(o.done);
    ASSERT_FALSE(o.error);
    EXPECT_EQ(buffer.data(), QByteArray("\x89PNG data"));
}

TEST_F(HttpClientTest, PostsFormsWithTheirHeaders)
{
    board.setPostAnswer("/g/post", "<html><!-- thread:0,no:77 --></html>");
    net::RequestOptions options;
    options.userAgent = "Poster/2";
    options.headers = {{"Referer", "http://boards.example/g/"}, {"Origin", "http://boards.example"},
                       {"Host", board.hostAndPort().toLatin1()}};

    net::FormBody multipart = net::FormBody::multipart();
    multipart.addField("com", "line one\r\nsecond & \"third\"");
    multipart.addField("na\"me", "Anonymous");
    multipart.addFile("upfile", "pic\".png", "image/png", QByteArray("\x89PNG\0raw", 8));
    Outcome o;
    client.post(board.url("/g/post"), multipart, options, dataInto(o), failInto(o));
    ASSERT_EVENTUALLY(o.done);
    ASSERT_FALSE(o.error);
    EXPECT_EQ(o.data, "<html><!-- thread:0,no:77 --></html>");

    net::FormBody encoded = net::FormBody::urlEncoded();
    encoded.addField("mode", "report");
    encoded.addField("text", "a b&c=d/é");
    Outcome p;
    client.post(board.url("/g/imgboard.php"), encoded, {}, dataInto(p), failInto(p));
    ASSERT_EVENTUALLY(p.done);
    ASSERT_FALSE(p.error);

    const QList<RecordedRequest> posts = board.requests("POST", QString());
    ASSERT_EQ(posts.size(), 2);
    const RecordedRequest &m = posts[0];
    EXPECT_EQ(m.header("User-Agent"), "Poster/2");
    EXPECT_EQ(m.header("Referer"), "http://boards.example/g/");
    EXPECT_EQ(m.header("Origin"), "http://boards.example");
    EXPECT_EQ(m.header("Host"), board.hostAndPort().toLatin1());
    const QByteArray type = m.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    EXPECT_TRUE(m.body.contains("--" + boundary + "\r\nContent-Disposition: form-data; name=\"com\"\r\n\r\n"
                                "line one\r\nsecond & \"third\"\r\n"));
    EXPECT_TRUE(m.body.contains("name=\"na%22me\"\r\n\r\nAnonymous\r\n"));
    EXPECT_TRUE(m.body.contains("name=\"upfile\"; filename=\"pic%22.png\"\r\nContent-Type: image/png\r\n\r\n" +
                                QByteArray("\x89PNG\0raw", 8) + "\r\n"));
    EXPECT_TRUE(m.body.endsWith("--" + boundary + "--\r\n"));

    const RecordedRequest &u = posts[1];
    EXPECT_EQ(u.path, "/g/imgboard.php");
    EXPECT_EQ(u.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(u.header("User-Agent"), net::HttpClient::defaultUserAgent());
    EXPECT_EQ(u.body, "mode=report&text=a%20b%26c%3Dd%2F%C3%A9");
}

// A form post changes something on the server: it goes on the wire once per call, whatever the retry
// count, also when the server reads it and hangs up without answering (on a new connection and on one kept
// from an earlier request), and the caller hears that no answer came.
TEST_F(HttpClientTest, APostGoesOutOnceEvenWhenNoAnswerComes)
{
    board.setFault("/g/post", Fault::hangingUp().onlyFor("POST"));
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "kept connection" : "new connection");
        board.clearRequests();
        if (reused) {
            Outcome warm;
            client.get(board.url("/g/thread/1.json"), {}, dataInto(warm), failInto(warm));
            ASSERT_EVENTUALLY(warm.done);
        }
        net::FormBody body = net::FormBody::multipart();
        body.addField("com", "once");
        net::RequestOptions options;
        options.retries = 3;
        Outcome o;
        client.post(board.url("/g/post"), body, options, dataInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        pumpEvents(200);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.callbacks, 1);
        EXPECT_EQ(o.error->kind, net::HttpError::Kind::NoAnswer) << o.error->message.toStdString();
        EXPECT_EQ(board.count("POST", "/g/post"), 1);
    }
}

// A post that never went out (the connection refused, the secure channel cut in its handshake) is told
// apart from one that went out without an answer: nothing of it can have arrived.
TEST_F(HttpClientTest, APostThatNeverLeftIsToldAsNeverSent)
{
    FakeBoard cutting;
    ASSERT_TRUE(cutting.listen());
    cutting.setHangsUpAtOnce(true);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();
    const struct {
        const char *name;
        QUrl url;
    } cases[] = {
        {"connection refused", QUrl(QStringLiteral("http://127.0.0.1:%1/g/post").arg(nobody))},
        {"secure channel cut in its handshake", QUrl(QStringLiteral("https://%1/g/post").arg(cutting.hostAndPort()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        net::FormBody body = net::FormBody::multipart();
        body.addField("com", "never sent");
        Outcome o;
        client.post(c.url, body, {}, dataInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        ASSERT_TRUE(o.error);
        EXPECT_NE(o.error->kind, net::HttpError::Kind::NoAnswer) << o.error->message.toStdString();
        EXPECT_TRUE(o.error->neverSent()) << o.error->message.toStdString();
    }
    EXPECT_TRUE(cutting.requests().isEmpty());
}

// A request with no answer it can use in time is told as late, once, while it goes on to its outcome: a
// slow first answer, and a try that hangs after a server fault or a cut body, whose answer was no answer
// to use. An answer in time is not late, then or after, also when a quick server fault came first.
TEST_F(HttpClientTest, ALateAnswerIsToldOnceAndTheRequestGoesOn)
{
    const struct {
        const char *name;
        QList<Fault> faults;
        int lateAfterMs;
        int told;
        int tries;
    } cases[] = {
        {"a slow first answer", {Fault::delayedBy(1000)}, 150, 1, 1},
        {"an answer in time", {}, 2000, 0, 1},
        {"a server fault, then a try that hangs", {Fault::answering(503).limitedTo(1), Fault::delayedBy(1000)}, 150, 1, 2},
        {"a cut body, then a try that hangs", {Fault::truncated().limitedTo(1), Fault::delayedBy(1000)}, 150, 1, 2},
        {"a server fault, then an answer in time", {Fault::answering(503).limitedTo(1)}, 2000, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearFaults();
        for (const Fault &fault : c.faults)
            board.addFault("/g/thread/1.json", fault);
        int late = 0;
        Outcome o;
        net::RequestOptions options;
        options.retries = 2;
        options.lateAfterMs = c.lateAfterMs;
        options.late = [&late, &o] {
            EXPECT_FALSE(o.done) << "told late after its outcome";
            ++late;
        };
        client.getJson(board.url("/g/thread/1.json"), options, jsonInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        pumpEvents(c.lateAfterMs + 300);
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.json.object().value("posts").toArray().size(), 1);
        EXPECT_EQ(late, c.told);
        EXPECT_EQ(board.count("GET", "/g/thread/1.json"), c.tries);
        board.clearRequests();
    }
}

} // namespace

// The shared client, and with it the network manager, its thread and the replies still running, must go
// while the application object is whole: its children go after it has torn down what the manager's thread
// still uses while it winds down. The child leaves a request running and ends; the client says, as it
// goes, whether the application object was still there.
TEST(HttpClientQuitting, ChildEndsWithARequestRunning)
{
    if (qgetenv("LUMARET_HTTP_QUIT_CHILD").isEmpty())
        GTEST_SKIP() << "started by HttpClientQuitting only";
    auto *board = new FakeBoard;   // left to the process's end, like the request
    ASSERT_TRUE(board->listen());
    board->setContent("/slow", "late");
    board->setFault("/slow", Fault::delayedBy(60000));
    net::HttpClient *client = net::HttpClient::shared();
    QObject::connect(client, &QObject::destroyed, [] {
        std::printf(QCoreApplication::instance() ? "GONE WITH THE APPLICATION THERE\n" : "GONE AFTER THE APPLICATION\n");
        std::fflush(stdout);
    });
    client->get(board->url("/slow"), {}, [](const net::HttpResponse &, const QByteArray &) {},
                [](const net::HttpError &) {});
    ASSERT_TRUE(waitUntil([board] { return board->count("GET", "/slow") == 1; }, 30000));
}

TEST(HttpClientQuitting, TheSharedClientGoesWhileTheApplicationIsWhole)
{
    const lumaret::test::ChildRun child = lumaret::test::runChildTest(
        "HttpClientQuitting.ChildEndsWithARequestRunning", QStringLiteral("LUMARET_HTTP_QUIT_CHILD"), QStringLiteral("1"));
    ASSERT_TRUE(child.ended);
    EXPECT_TRUE(child.out.contains("GONE WITH THE APPLICATION THERE")) << child.out.right(600).toStdString();
    EXPECT_EQ(child.status, QProcess::NormalExit);
    EXPECT_EQ(child.code, 0) << child.err.right(600).toStdString();
}

// Whether an answer's body had an end of its own: a length that fully arrived. An answer that only the
// closing of the connection ended is not known to be whole (a cut looks the same), nor is one in chunks:
// QtNetwork usually fails chunks cut off before the last one, but when the answer is already there as the
// request goes out it may end them as whole. Whichever way, a cut answer is never said to be whole.
TEST_F(HttpClientTest, AnAnswerSaysWhetherItsWholeBodyIsKnownToHaveArrived)
{
    QByteArray body;
    for (int i = 0; body.size() < 20000; ++i)
        body += QByteArray::number(i) + ' ';
    board.setContent("/g/src/1.jpg", body, "image/jpeg");
    Fault unannounced;
    unannounced.omitLength = true;
    Fault cutChunks = Fault::inChunks();
    cutChunks.truncateBody = true;
    struct Case {
        const char *name;
        std::optional<Fault> fault;
        bool mayFail;
        bool complete;
        qsizetype received;
    } cases[] = {
        {"with its length", std::nullopt, false, true, body.size()},
        {"in chunks", Fault::inChunks(), false, false, body.size()},
        {"without a length", unannounced, false, false, body.size()},
        {"cut without a length", Fault::truncatedWithoutLength(), false, false, body.size() / 2},
        {"chunks cut off", cutChunks, true, false, body.size() / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            board.setFault("/g/src/1.jpg", *c.fault);
        else
            board.clearFaults();
        Outcome o;
        client.get(board.url("/g/src/1.jpg"), net::RequestOptions{}, dataInto(o), failInto(o));
        ASSERT_EVENTUALLY(o.done);
        if (o.error) {
            EXPECT_TRUE(c.mayFail) << o.error->message.toStdString();
            continue;
        }
        EXPECT_EQ(o.response->bodyComplete, c.complete);
        EXPECT_EQ(o.data, body.left(c.received));
    }
}
