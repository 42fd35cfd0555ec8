// The no-script captcha exchange against the fake board's stub of the provider's no-script page.
#include "support/fake_board.h"
#include "support/log_capture.h"
#include "support/fake_captcha.h"
#include "support/test_app.h"

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "posting/KVRRecaptchaManager.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using lumaret::test::FakeBoard;
using lumaret::test::Fault;
namespace noscript = lumaret::test::noscript;

namespace {

// Records what the manager tells its delegate.
class Recorder : public QObject, public KVRRecaptchaManagerDelegate
{
public:
    // Each failure is kept as a (type, message) pair in arrival order, so a test can check the
    // first entry's type against the manager's error constants and its text against
    // stringForError.
    void recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *, const QString &message,
                                                          qint32 type) override
    {
        errors.append({type, message});
    }
    // Tokens are appended, not overwritten, so a success reported twice would show up as a second
    // entry.
    void recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *, const QString &token) override
    {
        tokens.append(token);
    }
    // The whole picture request is kept so tests can check its URL, its headers and its maxBytes
    // limit.
    void recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *,
                                                             const image::ImageRequest &request) override
    {
        images.append(request);
    }
    // Every case in a loop starts with this, so each case sees only the callbacks its own request
    // caused.
    void reset()
    {
        errors.clear();
        tokens.clear();
        images.clear();
    }
    // The sum of all three kinds of callback; load and answer compare it before and after a call,
    // so they return on any delegate reply, and the test must then check which kind arrived.
    int heard() const { return int(errors.size() + tokens.size() + images.size()); }

    QList<QPair<qint32, QString>> errors;
    QStringList tokens;
    QList<image::ImageRequest> images;
};

// Each test gets a board serving the application's URL list from a temporary directory, plain
// HTTP, and a new manager that reports to the recorder.
class RecaptchaManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test stops here if the board cannot serve the URL list at this path in the temporary
        // directory.
        ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        // Settings are reloaded after the defaults are written, so the manager built next sees
        // UseHTTPS switched off.
        KVRSettingsManager::sharedManager()->loadSettings();
        manager = std::make_unique<KVRRecaptchaManager>();
        manager->setDelegate(&recorder);
    }
    void TearDown() override
    {
        // The manager is destroyed before the board stops serving, so the manager is gone before
        // the server it talks to goes away.
        manager.reset();
        FakeBoard::stopServingTheApplication();
    }

    // Both the challenge GET and the answer POST go to this one path; kPagePath is Latin-1 bytes.
    QString pagePath() const { return QString::fromLatin1(noscript::kPagePath); }

    // Loads a challenge and waits until the delegate heard of it.
    void load()
    {
        // The count is read before the call so that callbacks from earlier steps in the same test
        // do not end the wait.
        const int before = recorder.heard();
        manager->loadRecaptcha();
        ASSERT_EVENTUALLY(recorder.heard() > before);
    }
    void answer(const QString &text)
    {
        const int before = recorder.heard();
        // The typed text goes out together with the challenge cached by the last load, as the POST
        // body check in the first test shows.
        manager->getCaptchaHashWithResponse(text);
        ASSERT_EVENTUALLY(recorder.heard() > before);
    }

    // Declared before board, so by member order it is destroyed after it.
    QTemporaryDir dir;
    FakeBoard board;
    Recorder recorder;
    // Held by pointer so a test can destroy the manager while a request is still in flight.
    std::unique_ptr<KVRRecaptchaManager> manager;
};

} // namespace

TEST_F(RecaptchaManagerTest, AChallengeIsShownAnsweredAndTradedForTheTokenCompressedOrPlain)
{
    // The same exchange runs once with the board compressing its answers and once without;
    // requests and callbacks are cleared at the start of each pass.
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        board.clearRequests();
        recorder.reset();
        // A challenge per pass, and a token built from it, so the token can only come from this
        // pass's page.
        const QString challenge = compressed ? QStringLiteral("03AHJ_gz") : QStringLiteral("03AHJ_plain");
        noscript::install(board, challenge, QStringLiteral("TOKEN-") + challenge);
        board.setCompressesAnswers(compressed);

        load();
        ASSERT_TRUE(recorder.errors.isEmpty()) << recorder.errors.first().second.toStdString();
        ASSERT_EQ(recorder.images.size(), 1);
        // The page's "payload?c=…&amp;k=…" is relative to the page itself.
        EXPECT_EQ(recorder.images.first().url.toString(),
                  board.url(QStringLiteral("/captcha/payload")).toString() + QStringLiteral("?c=%1&k=6Ld").arg(challenge));
        // The picture request asks for images only.
        EXPECT_EQ(recorder.images.first().headers, (QList<net::RawHeader>{{"Accept", "image/*"}}));
        // The manager keeps the challenge read from the page; it is what the answer later sends
        // back as "c".
        EXPECT_EQ(manager->cachedChallenge(), challenge);
        // The first GET of the page as the board recorded it, used to check the headers the
        // manager sent.
        const lumaret::test::RecordedRequest page = board.requests("GET", pagePath()).first();
        EXPECT_EQ(page.header("User-Agent"), "iOS");
        EXPECT_EQ(page.header("Referer"), "https://boards.4chan.org/");
        EXPECT_EQ(page.header("Accept-Language"), "en-US,en;q=0.8");
        EXPECT_TRUE(page.header("Accept").startsWith("text/html,"));
        EXPECT_TRUE(page.header("Accept-Encoding").contains("gzip")) << "the HTTP layer offers what it decodes";
        // The body sent starts with the gzip magic bytes 1f 8b exactly when compression is on, so
        // the compressed pass really exercised decoding.
        EXPECT_EQ(board.sentBody(pagePath()).startsWith("\x1f\x8b"), compressed);

        // The space in the answer must arrive percent-encoded: "lumaret 42" becomes
        // "response=lumaret%2042" in the POST body.
        answer(QStringLiteral("lumaret 42"));
        ASSERT_EQ(recorder.tokens, QStringList{QStringLiteral("TOKEN-") + challenge});
        const lumaret::test::RecordedRequest post = board.requests("POST", pagePath()).first();
        EXPECT_EQ(post.body, "c=" + challenge.toLatin1() + "&response=lumaret%2042");
        // The answer POST carries a different User-Agent from the page GET checked above.
        EXPECT_EQ(post.header("User-Agent"), "Android");
    }
}

TEST_F(RecaptchaManagerTest, ChallengePagesWithoutWhatTheyShouldHoldAreReportedNotShown)
{
    // A relative picture address, used to build a page whose only missing part is the challenge
    // field.
    const QString image = QStringLiteral("payload?c=x");
    // A page with a picture but no hidden input named c gives NoChallenge; each other page here,
    // including empty and binary bytes, lacks a picture and gives NoImage.
    struct Case {
        const char *name;
        QByteArray page;
        qint32 error;
    } cases[] = {
        {"no picture", noscript::tokenPage("t"), KVRRecaptchaManager::NoImage},
        {"a picture but no challenge",
         QByteArray(noscript::challengePage("c", image)).replace("<input type=\"hidden\" name=\"c\" value=\"c\">", ""),
         KVRRecaptchaManager::NoChallenge},
        {"not a page at all", QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 16), KVRRecaptchaManager::NoImage},
        {"empty", QByteArray(), KVRRecaptchaManager::NoImage},
    };
    // Each page is served as HTML and loaded; exactly one error must arrive, with the case's type
    // and stringForError's text, and no picture request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reset();
        board.setContent(pagePath(), c.page, "text/html");
        load();
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors.first().first, c.error);
        EXPECT_EQ(recorder.errors.first().second, KVRRecaptchaManager::stringForError(c.error));
        EXPECT_TRUE(recorder.images.isEmpty()) << "no picture is handed out";
    }
}

TEST_F(RecaptchaManagerTest, AFailedChallengeRequestSaysSoSoTheSpinnerEnds)
{
    // A 500 answer and a dropped connection must both end in exactly one ChallengeRequestFailed,
    // so whatever waits on the load hears an outcome.
    for (const Fault &fault : {Fault::answering(500), Fault::hangingUp()}) {
        recorder.reset();
        board.setFault(pagePath(), fault);
        load();
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors.first().first, KVRRecaptchaManager::ChallengeRequestFailed);
        EXPECT_FALSE(recorder.errors.first().second.isEmpty());
        // The message must differ from the key text itself; the streamed note marks that case.
        EXPECT_NE(recorder.errors.first().second, QStringLiteral("UNABLE_TO_LOAD_CAPTCHA")) << "the text is missing";
    }
}

TEST_F(RecaptchaManagerTest, AnAbsolutePictureAddressIsTakenAsItStands)
{
    // An address on the board's own host with a two-parameter query; it must come out unchanged,
    // with no resolving against the page and the "&" kept.
    const QString elsewhere = QStringLiteral("http://%1/elsewhere/picture.png?a=1&b=2").arg(board.hostAndPort());
    board.setContent(pagePath(), noscript::challengePage(QStringLiteral("c1"), elsewhere), "text/html");
    load();
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_EQ(recorder.images.first().url.toString(), elsewhere);
}

// The page is outside input: its picture is fetched only over the web from the provider's own host, and
// only a picture's worth of it; anything else fails the captcha with a message.
TEST_F(RecaptchaManagerTest, APictureFromAnywhereButTheProvidersWebAddressIsRefused)
{
    // The accepted host is taken from where the page itself was served.
    const QString host = QUrl(board.url(pagePath())).host();
    // Other schemes, another host, and a host that only begins with the page host's name are all
    // listed here.
    const QStringList refused{
        QStringLiteral("file:///dev/zero"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("ftp://%1/picture.png").arg(host),
        QStringLiteral("http://captcha.example/picture.png"),
        QStringLiteral("https://%1.example/picture.png").arg(host),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("qrc:/images/Tick.png"),
    };
    // For each address, no picture request may be handed out and exactly one ImageRefused error
    // must arrive with its own text.
    for (const QString &picture : refused) {
        SCOPED_TRACE(picture.toStdString());
        recorder.reset();
        board.setContent(pagePath(), noscript::challengePage(QStringLiteral("c1"), picture), "text/html");
        load();
        EXPECT_TRUE(recorder.images.isEmpty()) << "handed out " << recorder.images.value(0).url.toString().toStdString();
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors.first().first, KVRRecaptchaManager::ImageRefused);
        EXPECT_EQ(recorder.errors.first().second, KVRRecaptchaManager::stringForError(KVRRecaptchaManager::ImageRefused));
        EXPECT_NE(recorder.errors.first().second, QStringLiteral("CAPTCHA_PICTURE_REFUSED")) << "the text is missing";
    }
    // The provider's own picture goes out, with its size limit.
    recorder.reset();
    // A relative address resolves against the page's host, so it is accepted and carries the
    // manager's byte limit.
    board.setContent(pagePath(), noscript::challengePage(QStringLiteral("c1"), QStringLiteral("payload?c=c1")), "text/html");
    load();
    ASSERT_EQ(recorder.images.size(), 1);
    EXPECT_EQ(recorder.images.first().url.host(), host);
    EXPECT_EQ(recorder.images.first().maxBytes, KVRRecaptchaManager::kMaxImageBytes);
}

TEST_F(RecaptchaManagerTest, AnswerPagesDecideBetweenTokenAndError)
{
    // A load comes first so the manager has a challenge cached before any answer is sent.
    noscript::install(board);
    load();
    struct Case {
        const char *name;
        std::optional<QByteArray> page;
        Fault fault;
        qint32 error;   // -2: the token "T" arrives
    } cases[] = {
        {"token", noscript::tokenPage("T"), {}, -2},
        {"try again, even with a token",
         noscript::tryAgainPage("c", "payload") + noscript::tokenPage("T"), {}, KVRRecaptchaManager::IncorrectAnswer},
        {"no token", noscript::challengePage("c", "payload"), {}, KVRRecaptchaManager::NoVerificationToken},
        {"refused", std::nullopt, Fault::answering(500), KVRRecaptchaManager::RequestFailed},
        {"no connection", std::nullopt, Fault::hangingUp(), KVRRecaptchaManager::RequestFailed},
    };
    // Faults are cleared each pass so one case's POST fault cannot reach the next; faults apply to
    // POST only, so the page GET stays untouched.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reset();
        board.clearFaults();
        if (c.page)
            board.setPostAnswer(pagePath(), *c.page);
        else
            board.setFault(pagePath(), Fault(c.fault).onlyFor("POST"));
        answer(QStringLiteral("anything"));
        // The token case checks the token alone and skips the error checks.
        if (c.error == -2) {
            EXPECT_EQ(recorder.tokens, QStringList{QStringLiteral("T")});
            continue;
        }
        ASSERT_EQ(recorder.errors.size(), 1);
        EXPECT_EQ(recorder.errors.first().first, c.error);
        EXPECT_TRUE(recorder.tokens.isEmpty());
    }
}

TEST_F(RecaptchaManagerTest, ADelegateThatIsGoneHearsNothingAndNothingBreaks)
{
    noscript::install(board);
    {
        lumaret::test::LogCapture log;
        {
            // The recorder dies at the end of this block, leaving the manager with a delegate that
            // no longer exists.
            Recorder shortLived;
            manager->setDelegate(&shortLived);
        }
        manager->loadRecaptcha();
        // The manager logs this line instead of calling into the destroyed recorder.
        ASSERT_EVENTUALLY(log.lines().contains(QStringLiteral("Delegate has not been implemented :(.")));
    }
    // A manager dropped with a request in flight drops its answer.
    manager->setDelegate(&recorder);
    // The 200 ms delay keeps the GET in flight while the manager is destroyed; the 400 ms pump
    // outlasts it, and no callback may arrive.
    board.setFault(pagePath(), Fault::delayedBy(200));
    manager->loadRecaptcha();
    manager.reset();
    lumaret::test::pumpEvents(400);
    EXPECT_EQ(recorder.heard(), 0);
}
