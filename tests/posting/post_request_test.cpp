#include "request_support.h"
#include "support/environment.h"
#include "support/log_capture.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "service/KVR4ChanAPI.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace postingtest;
using foundation::tr;

namespace {

// What the ban page fixture says of its ban, as the reader is told it.
const QString kBanWords = QStringLiteral(
    "You have been banned from /g/ for posting >>57400002, a violation of Rule 1: Keep threads on the board's topic. "
    "Your ban was filed on December 16th, 2026 and expires on December 19th, 2026, which is 3 days from now.");

QByteArray fixture(const QString &name)
{
    QFile f(lumaret::test::fixturePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kSortedFields{"MAX_FILE_SIZE", "com", "email", "g-recaptcha-response", "mode", "name", "pwd", "resto"};

TEST_F(PostRequestTest, CurrentPathSendsTheSortedFieldsAndTheFileWithItsHeadersAndReadsTheNewPostNumber)
{
    const QByteArray png = pngBytes();
    KVRPostContent content = reply(QStringLiteral(">>57400015\n>be me\nI agree & \"so\" do you"));
    content.name = QStringLiteral("sage");
    content.fileData = png;
    content.fileExtension = QStringLiteral("png");
    content.fileMimeType = QStringLiteral("image/png");
    board.setNextPostNumber(57400999);

    const std::optional<KVRPostAnswer> answer = post(content, QString(), false);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted());
    EXPECT_EQ(answer->postNumber, "57400999");
    EXPECT_EQ(answer->threadNumber, "57400001");
    EXPECT_EQ(answer->userMessage(), tr("POST_COMPLETE"));
    EXPECT_EQ(answer->hudImageName(), "Tick.png");

    ASSERT_EQ(posts().size(), 1);
    const RecordedRequest r = posts().first();
    EXPECT_EQ(r.header("Referer"), "http://" + board.hostAndPort().toLatin1());
    EXPECT_EQ(r.header("Origin"), "http://" + board.hostAndPort().toLatin1());
    EXPECT_EQ(r.header("Host"), board.hostAndPort().toLatin1());
    EXPECT_EQ(r.header("User-Agent"), net::HttpClient::defaultUserAgent());
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<FormPart> parts = r.formParts();
    EXPECT_EQ(names(parts), kSortedFields + QStringList{"upfile"});
    EXPECT_EQ(r.formValue("MAX_FILE_SIZE"), "4194304");
    EXPECT_EQ(r.formValue("com"), content.comment);
    EXPECT_EQ(r.formValue("email"), "");
    EXPECT_EQ(r.formValue("g-recaptcha-response"), FakeBoard::captchaToken());
    EXPECT_EQ(r.formValue("mode"), "regist");
    EXPECT_EQ(r.formValue("name"), "sage");
    EXPECT_EQ(r.formValue("pwd"), KVRSettingsManager::sharedManager()->deletionPassword());
    EXPECT_FALSE(r.formValue("pwd").isEmpty());
    EXPECT_EQ(r.formValue("resto"), "57400001");
    const FormPart file = parts.last();
    EXPECT_TRUE(file.isFile);
    EXPECT_TRUE(QRegularExpression("^Jq_[a-zA-Z0-9]{8}\\.png$").match(file.fileName).hasMatch()) << file.fileName.toStdString();
    EXPECT_EQ(file.contentType, "application/octet-stream");
    EXPECT_EQ(file.value, png);

    // The board now has the reply in its thread, as the next refresh shows it.
    net::HttpClient client;
    QJsonDocument thread;
    client.getJson(board.url("/g/thread/57400001.json"), {}, [&](const net::HttpResponse &, const QJsonDocument &d) { thread = d; },
                   {});
    ASSERT_EVENTUALLY(!thread.isNull());
    const QJsonObject last = thread.object().value("posts").toArray().last().toObject();
    EXPECT_EQ(last.value("no").toInteger(), 57400999);
    EXPECT_EQ(last.value("resto").toInteger(), 57400001);
    EXPECT_EQ(last.value("com").toString(), "<a href=\"#p57400015\" class=\"quotelink\">&gt;&gt;57400015</a><br>"
                                            "<span class=\"quote\">&gt;be me</span><br>I agree &amp; &quot;so&quot; do you");
    // With its picture and thumbnail, as the service keeps them.
    EXPECT_EQ(last.value("ext").toString(), ".png");
    EXPECT_EQ(last.value("w").toInt(), 24);
    EXPECT_EQ(last.value("fsize").toInteger(), png.size());
    EXPECT_TRUE(last.value("filename").toString().startsWith("Jq_"));
    const QString tim = QString::number(last.value("tim").toInteger());
    EXPECT_FALSE(board.lastModified("/g/" + tim + ".png").isEmpty());
    EXPECT_FALSE(board.lastModified("/g/" + tim + "s.jpg").isEmpty());
}

TEST_F(PostRequestTest, CurrentPathWithoutAFileSendsAnEmptyUpfileFieldAndANewThreadItsSubject)
{
    // A reply without a file.
    ASSERT_TRUE(post(reply(QStringLiteral("text only")), QString(), false));
    // A new thread with subject and file.
    const std::optional<KVRPostAnswer> created = post(newThread("Subject line", "Opening post", pngBytes()), QString(), false);
    ASSERT_TRUE(created);
    ASSERT_EQ(posts().size(), 2);

    const RecordedRequest text = posts().at(0);
    EXPECT_EQ(names(text.formParts()), kSortedFields + QStringList{"upfile"});
    const std::optional<FormPart> upfile = text.formPart("upfile");
    ASSERT_TRUE(upfile);
    EXPECT_FALSE(upfile->isFile);
    EXPECT_TRUE(upfile->value.isEmpty());
    EXPECT_FALSE(text.formPart("sub"));

    const RecordedRequest thread = posts().at(1);
    EXPECT_EQ(names(thread.formParts()), (kSortedFields + QStringList{"sub", "upfile"}));
    EXPECT_EQ(thread.formValue("resto"), "");
    EXPECT_EQ(thread.formValue("sub"), "Subject line");

    EXPECT_TRUE(created->accepted());
    EXPECT_FALSE(created->threadNumber.isEmpty());
    EXPECT_EQ(created->threadNumber, created->postNumber);
    // The new thread exists on the board under that number.
    EXPECT_EQ(board.count("GET", QString()), 0);
    EXPECT_FALSE(board.lastModified(QStringLiteral("/g/thread/%1.json").arg(created->threadNumber)).isEmpty());
}

TEST_F(PostRequestTest, LegacyPathKeepsTheFormOrderTheAttachmentsTypeAndItsOwnUserAgent)
{
    KVRPostContent withFile = newThread("", "Opening post", pngBytes());
    withFile.fileExtension = QStringLiteral("jpeg");
    withFile.fileMimeType = QStringLiteral("image/jpg");
    ASSERT_TRUE(post(withFile, QString(), true));
    ASSERT_TRUE(post(reply(QStringLiteral("plain & simple")), QString(), true));
    ASSERT_EQ(posts().size(), 2);

    const QStringList formOrder{"MAX_FILE_SIZE", "mode", "pwd", "resto", "name", "email", "g-recaptcha-response", "com",
                                "upfile"};
    const RecordedRequest multipart = posts().at(0);
    EXPECT_EQ(multipart.header("User-Agent"), "iOS");
    EXPECT_EQ(multipart.header("Referer"), "http://" + board.hostAndPort().toLatin1());
    EXPECT_FALSE(multipart.hasHeader("Origin"));
    EXPECT_TRUE(multipart.header("Content-Type").startsWith("multipart/form-data"));
    EXPECT_EQ(names(multipart.formParts()), formOrder);
    const std::optional<FormPart> file = multipart.formPart("upfile");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->contentType, "image/jpg");
    EXPECT_TRUE(file->fileName.startsWith("Jq_") && file->fileName.endsWith(".jpeg"));

    const RecordedRequest encoded = posts().at(1);
    EXPECT_EQ(encoded.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(encoded.header("User-Agent"), "iOS");
    EXPECT_EQ(names(encoded.formParts()), formOrder);
    EXPECT_TRUE(encoded.body.endsWith("&upfile="));
    EXPECT_EQ(encoded.formValue("com"), "plain & simple");
    EXPECT_EQ(encoded.formValue("resto"), "57400001");
}

TEST_F(PostRequestTest, TheSettingChoosesThePath)
{
    setBoolSetting(KVRSettingKey::UseLegacyPost, true);
    ASSERT_TRUE(post(reply("one")));
    setBoolSetting(KVRSettingKey::UseLegacyPost, false);
    ASSERT_TRUE(post(reply("two")));
    ASSERT_EQ(posts().size(), 2);
    EXPECT_EQ(posts().at(0).header("User-Agent"), "iOS");
    EXPECT_NE(posts().at(1).header("User-Agent"), "iOS");
}

// Every answer the service gives, as the user would read it.
TEST_F(PostRequestTest, EveryAnswerShapeReachesTheUser)
{
    struct Case {
        const char *what;
        std::function<void(FakeBoard &)> arrange;
        KVRPostContent content;
        KVRPostAnswer::Kind kind;
        QString message;
        QString account = {};   // what stays on the form to be read
    };
    const QString gone = QStringLiteral("99999999");
    const Case cases[] = {
        {"wrong captcha", [](FakeBoard &b) { b.requireCaptchaToken("another-token"); }, reply("hi"),
         KVRPostAnswer::Kind::MistypedCaptcha, tr("MISTYPED_CAPTCHA_ERROR")},
        {"thread gone", {}, reply("hi", gone), KVRPostAnswer::Kind::ThreadMissing,
         tr("THE_SPECIFIED_THREAD_DOES_NOT_EXIST")},
        {"file too large", [](FakeBoard &b) { b.setPostFileLimit(100); }, newThread("", "big", pngBytes()),
         KVRPostAnswer::Kind::FileTooLarge, tr("THE_UPLOADED_FILE_IS_TOO_LARGE.")},
        {"flood",
         [](FakeBoard &b) {
             b.setPostAnswer("/g/post", FakeBoard::postErrorPage("You must wait longer before posting a new thread."));
         },
         newThread("", "again", pngBytes()), KVRPostAnswer::Kind::WaitBeforeThread, tr("WAIT_BEFORE_POSTING_A_THREAD")},
        {"ban page with an error status",
         [](FakeBoard &b) { b.setPostAnswer("/g/post", FakeBoard::postErrorPage("You are banned."), 403); }, reply("hi"),
         KVRPostAnswer::Kind::Banned, tr("BANNED_USERS_CANNOT_POST")},
        // The service's own answers to a banned poster: a sentence with a link in it, and its ban page.
        {"the short banned answer", [](FakeBoard &b) { b.setPostAnswer("/g/post", fixture("posting/banned_short.html")); },
         reply("hi"), KVRPostAnswer::Kind::Banned, tr("BANNED_USERS_CANNOT_POST")},
        {"the ban page", [](FakeBoard &b) { b.setPostAnswer("/g/post", fixture("posting/banned.html"), 403); }, reply("hi"),
         KVRPostAnswer::Kind::Banned, tr("BANNED_USERS_CANNOT_POST"), kBanWords},
        {"a refusal the table does not know: the service's own words",
         [](FakeBoard &b) {
             b.setPostAnswer("/g/post", FakeBoard::postErrorPage("You must wait at least 60 seconds before posting a reply."));
         },
         reply("hi"), KVRPostAnswer::Kind::Unknown, "Error: You must wait at least 60 seconds before posting a reply.",
         "Error: You must wait at least 60 seconds before posting a reply."},
        {"an unknown page", [](FakeBoard &b) { b.setPostAnswer("/g/post", "<html><body>Maintenance</body></html>"); },
         reply("hi"), KVRPostAnswer::Kind::Unknown, tr("UNKNOWN_ERROR")},
        {"server error without a page", [](FakeBoard &b) { b.setPostAnswer("/g/post", "", 500); }, reply("hi"),
         KVRPostAnswer::Kind::Unknown, tr("UNKNOWN_ERROR")},
        {"read and hung up without an answer: it may be in",
         [](FakeBoard &b) { b.setFault("/g/post", lumaret::test::Fault::hangingUp()); }, reply("hi"),
         KVRPostAnswer::Kind::NoAnswer, tr("POST_NO_ANSWER")},
    };
    for (const bool legacy : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (legacy ? " (legacy)" : " (current)"));
            board.requireCaptchaToken({});
            board.setPostFileLimit(4 * 1024 * 1024);
            board.clearPostAnswer("/g/post");
            board.clearFaults();
            board.clearRequests();
            if (c.arrange)
                c.arrange(board);
            const std::optional<KVRPostAnswer> answer = post(c.content, QString(), legacy);
            ASSERT_TRUE(answer);
            lumaret::test::pumpEvents(100);
            EXPECT_EQ(board.count("POST", "/g/post"), 1) << "one post on the wire per attempt";
            EXPECT_EQ(answer->kind, c.kind);
            EXPECT_EQ(answer->userMessage().toStdString(), c.message.toStdString());
            EXPECT_EQ(answer->account.toStdString(), c.account.toStdString());
            EXPECT_FALSE(answer->userMessage().isEmpty());
            EXPECT_EQ(answer->hudImageName(), "Cross.png");
            EXPECT_TRUE(answer->postNumber.isEmpty());
        }
    }
}

TEST(PostAnswerTable, TheFirstKnownSentenceDecidesIgnoringCase)
{
    struct Case {
        QString page;
        KVRPostAnswer::Kind kind;
        QString key;
    } cases[] = {
        {"<title>POST SUCCESSFUL!</title><!-- thread:57400001,no:57400123 -->", KVRPostAnswer::Kind::Accepted, "POST_COMPLETE"},
        {"Error: You forgot to solve the CAPTCHA. Error: File too large.", KVRPostAnswer::Kind::ForgotCaptcha,
         "FORGOT_CAPTCHA_ERROR"},
        {"error: you seem to have mistyped the captcha.", KVRPostAnswer::Kind::MistypedCaptcha, "MISTYPED_CAPTCHA_ERROR"},
        {"Our system thinks your post is spam.", KVRPostAnswer::Kind::Spam, "SPAM_ERROR"},
        {"Corrupted file or unsupported file type.", KVRPostAnswer::Kind::CorruptFile, "CORRUPT_OR_UNSUPPORTED_FILE_TYPE"},
        {"Corrupt or unsupported file type.", KVRPostAnswer::Kind::Unknown, "UNKNOWN_ERROR"},
        {"Duplicate file exists.", KVRPostAnswer::Kind::DuplicateFile, "DUPLICATE_FILE_EXISTS"},
        {"You cannot reply to this thread anymore.", KVRPostAnswer::Kind::ThreadClosed,
         "YOU_CANNOT_REPLY_TO_THIS_THREAD_ANYMORE"},
        {"Error: No text entered.", KVRPostAnswer::Kind::NoText, "NO_TEXT_ENTERED"},
        {"", KVRPostAnswer::Kind::Unknown, "UNKNOWN_ERROR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        const KVRPostAnswer a = KVRPostAnswer::handleResponse(c.page);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.messageKey, c.key);
        EXPECT_NE(tr(a.messageKey), a.messageKey) << "every message has a text";
    }
    const KVRPostAnswer accepted = KVRPostAnswer::handleResponse(cases[0].page);
    EXPECT_EQ(accepted.threadNumber, "57400001");
    EXPECT_EQ(accepted.postNumber, "57400123");
    // Numbers must be digits: a marker with anything else yields none.
    EXPECT_TRUE(KVRPostAnswer::handleResponse("Post successful! <!-- thread:12a,no:5 -->").postNumber.isEmpty());
}

// Answers of a broken or hostile server: a long run of one shape of markup before the service's own page.
// Each is read to its end and right, whatever the shape left open.
TEST(PostAnswerTable, HostileAnswersAreReadToTheEndAndRight)
{
    const auto hostile = [](const QString &shape, const QByteArray &page) {
        QString text;
        while (text.size() < 256 * 1024)
            text += shape;
        // The shape's open constructs are closed as a browser would need them closed.
        return text + QStringLiteral("\"'>--></script></style>") + QString::fromUtf8(page);
    };
    const QByteArray shortBan = fixture("posting/banned_short.html");
    const QByteArray banPage = fixture("posting/banned.html");
    const QByteArray success = "<html><head><title>Post successful!</title></head><body>"
                               "<!-- thread:0,no:57401300 --></body></html>";
    const QByteArray unknown = "<span id=\"errmsg\">Error: You must wait <b>60</b> seconds.</span>";
    for (const QString &shape :
         {QStringLiteral("<script>x"), QStringLiteral("<style>x"), QStringLiteral("<!--x"), QStringLiteral("<b>"),
          QStringLiteral("</i>"), QStringLiteral("<span id=errmsg>"), QStringLiteral("<a<a"), QStringLiteral("&&&"),
          QStringLiteral("<"), QStringLiteral("<font></p>"), QStringLiteral("You have been banned ")}) {
        SCOPED_TRACE(shape.toStdString());
        const KVRPostAnswer ban = KVRPostAnswer::handleResponse(hostile(shape, shortBan));
        EXPECT_EQ(ban.kind, KVRPostAnswer::Kind::Banned);
        EXPECT_EQ(ban.userMessage().toStdString(), tr("BANNED_USERS_CANNOT_POST").toStdString());
        const KVRPostAnswer page = KVRPostAnswer::handleResponse(hostile(shape, banPage));
        EXPECT_EQ(page.kind, KVRPostAnswer::Kind::Banned);
        const KVRPostAnswer accepted = KVRPostAnswer::handleResponse(hostile(shape, success));
        EXPECT_EQ(accepted.kind, KVRPostAnswer::Kind::Accepted);
        EXPECT_EQ(accepted.postNumber, "57401300");
        EXPECT_EQ(KVRPostAnswer::createdThreadNumber(hostile(shape, success), "URL=([^\"]+)\""), "57401300");
        const KVRPostAnswer other = KVRPostAnswer::handleResponse(hostile(shape, unknown));
        if (shape.contains(QLatin1String("You have been banned")))
            continue;   // that shape makes the answer a ban
        EXPECT_EQ(other.kind, KVRPostAnswer::Kind::Unknown);
        if (shape != QLatin1String("<span id=errmsg>")) {
            EXPECT_EQ(other.account.toStdString(), "Error: You must wait 60 seconds.");
        }
    }
    // The ban page's account stays whole after a run of the words that begin it.
    const KVRPostAnswer ban = KVRPostAnswer::handleResponse(banPage);
    EXPECT_EQ(ban.account.toStdString(), kBanWords.toStdString());
}

TEST(PostAnswerTable, ANewThreadsNumberComesFromItsAddressOrElseTheMarker)
{
    const QString pattern = KVR4ChanAPI::apiSettingsFromFile().value("NewThreadRegex");
    ASSERT_FALSE(pattern.isEmpty());
    const auto page = [](const QString &address, const QString &marker) {
        return QStringLiteral("<meta http-equiv=\"refresh\" content=\"1;URL=%1\"><title>Post successful!</title>%2")
            .arg(address, marker);
    };
    struct Case {
        QString page;
        std::optional<QString> number;
    } cases[] = {
        {page("https://boards.4chan.org/g/thread/57401234#p57401234", ""), "57401234"},
        {page("https://boards.4chan.org/g/thread/57401234/a-slug", ""), "57401234"},
        {page("https://boards.4chan.org/g/thread", ""), std::nullopt},
        {page("https://boards.4chan.org/g/thread/../../x", ""), std::nullopt},
        {page("https://boards.4chan.org/g/", "<!-- thread:0,no:57401300 -->"), "57401300"},
        {"<title>Post successful!</title><!-- thread:0,no:57401301 -->", "57401301"},
        {"<title>Post successful!</title><!-- thread:57400001,no:57401302 -->", std::nullopt},
        {"<title>Post successful!</title>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        EXPECT_EQ(KVRPostAnswer::createdThreadNumber(c.page, pattern), c.number);
    }
}

TEST_F(PostRequestTest, ATokenIsAcceptedOnceAndNothingIsSentWithoutTheAgreementOrWithASubjectAlone)
{
    KVRPostRequest request(reply("only once"));
    QList<KVRPostAnswer> answers;
    QObject::connect(&request, &KVRPostRequest::finished, [&](const KVRPostAnswer &a) { answers << a; });
    EXPECT_TRUE(request.createNewReplyWithResponse("token-1"));
    EXPECT_FALSE(request.createNewReplyWithResponse("token-1"));
    EXPECT_FALSE(request.createModernReplyWithResponse("token-2"));
    ASSERT_EVENTUALLY(answers.size() == 3);
    lumaret::test::pumpEvents(200);
    EXPECT_EQ(posts().size(), 1);
    int accepted = 0;
    for (const KVRPostAnswer &a : answers)
        accepted += a.accepted();
    EXPECT_EQ(accepted, 1);

    const std::optional<QString> refusal = KVRPostRequest::refusalBeforeSending(newThread("Subject", "", pngBytes()));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "NEW_THREADS_CONTAINING_A_SUBJECT_MUST_CONTAIN_A_COMMENT");
    EXPECT_FALSE(KVRPostRequest::refusalBeforeSending(newThread("", "", pngBytes())));
    const std::optional<KVRPostAnswer> subjectOnly = post(newThread("Subject", "", pngBytes()));
    ASSERT_TRUE(subjectOnly);
    EXPECT_EQ(subjectOnly->kind, KVRPostAnswer::Kind::SubjectWithoutComment);
    EXPECT_FALSE(subjectOnly->wasSent());

    setBoolSetting(KVRSettingKey::AgreedToEULAv1, false);
    const std::optional<KVRPostAnswer> refused = post(reply("not agreed"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, KVRPostAnswer::Kind::NotAgreed);
    EXPECT_NE(refused->userMessage(), "POSTING_NEEDS_AGREEMENT");
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(PostRequestTest, NeitherPathLogsThePasswordTheTokenOrCookies)
{
    lumaret::test::LogCapture log;
    const QString token = QStringLiteral("secret-token-7f3a");
    board.setPostAnswer("/g/post", FakeBoard::postErrorPage("Some new refusal."));
    ASSERT_TRUE(post(reply("x"), token, false));
    ASSERT_TRUE(post(reply("y"), token, true));
    board.clearPostAnswer("/g/post");
    ASSERT_TRUE(post(newThread("", "z", pngBytes()), token, true));
    ASSERT_EQ(posts().size(), 3);
    const QString password = KVRSettingsManager::sharedManager()->deletionPassword();
    ASSERT_FALSE(password.isEmpty());
    EXPECT_TRUE(log.contains("Parameters:"));
    EXPECT_TRUE(log.contains("Request Headers:"));
    EXPECT_FALSE(log.contains(password));
    EXPECT_FALSE(log.contains(token));
    EXPECT_FALSE(log.contains("Cookie"));
}

TEST_F(PostRequestTest, BadBoardOrThreadNumbersBuildNoAddress)
{
    for (const auto &[boardCode, thread] : {std::pair<QString, QString>{"g/../x", "57400001"},
                                            {"G", "57400001"},
                                            {"g", "57400001?x=1"},
                                            {"g", "-1"}}) {
        KVRPostContent c = reply("x", thread);
        c.board = boardCode;
        const std::optional<KVRPostAnswer> answer = post(c);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, KVRPostAnswer::Kind::Unknown);
    }
    EXPECT_TRUE(board.requests("POST", QString()).isEmpty());
}

TEST(PostAddress, StaysSecureWhateverUseHTTPSSays)
{
    lumaret::test::clearEnvironment("LUMARET_API_URLS");
    for (const bool https : {false, true}) {
        setBoolSetting(KVRSettingKey::UseHTTPS, https);
        KVR4ChanAPI api;
        EXPECT_TRUE(api.postURLWithBoard("g").startsWith("https://")) << https;
    }
}

} // namespace
