/*
 * Turns one post into an HTTP form submission, and the service's reply page into a KVRPostAnswer.
 * KVRPostRequest moves through the states Idle, Preparing, Sending, Reading and Done. begin runs
 * the local checks and, when the setting asks for it, strips image metadata on a worker thread;
 * send builds the modern or the legacy form and posts it. handleReply tells network failures apart
 * from pages and reads pages on a worker thread through KVRPostAnswer::handleResponse, and finish
 * emits finished. Each step checks the state first, so a result arriving after cancel or
 * stopWaiting is dropped.
 */
#include "posting/KVRPostRequest.h"
#include "service/KVRIdentifiers.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/text/html_renderer.h"
#include "platform/text/page_text.h"
#include "posting/KVRImageMetadata.h"
#include "service/KVR4ChanAPI.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One table row: the text looked for, the kind it means and the translation key shown for it.
struct Sentence {
    const char *text;
    KVRPostAnswer::Kind kind;
    const char *key;
};

// The service's sentences, in the order they are looked for: the first one found decides.
const Sentence kSentences[] = {
    {"post successful", KVRPostAnswer::Kind::Accepted, "POST_COMPLETE"},
    {"You forgot to solve the CAPTCHA", KVRPostAnswer::Kind::ForgotCaptcha, "FORGOT_CAPTCHA_ERROR"},
    {"You seem to have mistyped the CAPTCHA", KVRPostAnswer::Kind::MistypedCaptcha, "MISTYPED_CAPTCHA_ERROR"},
    {"Our system thinks your post is spam.", KVRPostAnswer::Kind::Spam, "SPAM_ERROR"},
    {"Corrupted file or unsupported file type.", KVRPostAnswer::Kind::CorruptFile, "CORRUPT_OR_UNSUPPORTED_FILE_TYPE"},
    {"You must wait longer before posting a new thread.", KVRPostAnswer::Kind::WaitBeforeThread,
     "WAIT_BEFORE_POSTING_A_THREAD"},
    {"Duplicate file exists.", KVRPostAnswer::Kind::DuplicateFile, "DUPLICATE_FILE_EXISTS"},
    {"You cannot reply to this thread anymore.", KVRPostAnswer::Kind::ThreadClosed,
     "YOU_CANNOT_REPLY_TO_THIS_THREAD_ANYMORE"},
    {"Specified thread does not exist.", KVRPostAnswer::Kind::ThreadMissing, "THE_SPECIFIED_THREAD_DOES_NOT_EXIST"},
    {"Error: You are banned.", KVRPostAnswer::Kind::Banned, "BANNED_USERS_CANNOT_POST"},
    {"Error: No text entered.", KVRPostAnswer::Kind::NoText, "NO_TEXT_ENTERED"},
    {"Error: File too large.", KVRPostAnswer::Kind::FileTooLarge, "THE_UPLOADED_FILE_IS_TOO_LARGE."},
};

const QString kUnknownErrorKey = QStringLiteral("UNKNOWN_ERROR");
// Limits in UTF-16 units: for the service's error text, for the ban account and for how much of an
// unrecognised page is logged.
constexpr qsizetype kMaxServiceMessage = 300;
constexpr qsizetype kMaxBanWords = 600;
constexpr qsizetype kMaxLoggedAnswer = 4000;

QString shortened(const QString &text, qsizetype most)
{
    // Keeps most − 1 units and adds an ellipsis, so the result is exactly most long: a 450-unit
    // text with most 300 becomes 299 units plus "…".
    return text.size() > most ? text.left(most - 1) + QChar(0x2026) : text;
}

struct Marker {
    QString thread;
    QString number;
};

// The service's "<!-- thread:T,no:N -->" comment on an accepted post, among the page's comments.
std::optional<Marker> markerIn(const QStringList &comments)
{
    // The whole comment must match, apart from surrounding blanks, and the first matching comment
    // wins.
    static const QRegularExpression marker(QStringLiteral("^\\s*thread:([0-9]+),no:([0-9]+)\\s*$"));
    for (const QString &comment : comments) {
        const QRegularExpressionMatch m = marker.match(comment);
        if (m.hasMatch())
            return Marker{m.captured(1), m.captured(2)};
    }
    return std::nullopt;
}

// The ban page's own account of the ban, from "You have been banned" to the sentence that says when
// (or that) it expires: the board, the post, the rule and its reason, the dates. What follows (the
// poster's address, appeals) is left out.
QString banWordsIn(const QString &text)
{
    // The search ignores case; a page without the opening phrase gives an empty string, which
    // means no ban account was found.
    const qsizetype start = text.indexOf(QLatin1String("You have been banned"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    const qsizetype expiry = text.indexOf(QLatin1String("expire"), start, Qt::CaseInsensitive);
    qsizetype end = text.size();
    // The end of the sentence: a full stop or an exclamation mark before a blank or the end.
    for (qsizetype i = expiry >= 0 ? expiry : start; i < text.size(); ++i) {
        // The sentence ends at the first "." or "!" followed by a blank or the end of the text,
        // searched from "expire" when it follows the start, and otherwise from the start; with no
        // such stop the account runs to the end of the text.
        if ((text[i] == u'.' || text[i] == u'!') && (i + 1 == text.size() || text[i + 1].isSpace())) {
            end = i + 1;
            break;
        }
    }
    return shortened(text.mid(start, end - start).trimmed(), kMaxBanWords);
}

QString newThreadPattern()
{
    // An empty pattern makes getCreatedThreadURLFromResponse log a failure and give nothing,
    // leaving the marker comment as the only source.
    return KVR4ChanAPI::apiSettingsFromFile().value(QStringLiteral("NewThreadRegex"));
}

} // namespace

QString KVRPostAnswer::userMessage() const
{
    // An unrecognised page shows the service's own words untranslated; only when it had none is
    // the unknown-error text shown.
    if (kind == Kind::Unknown && !serviceMessage.isEmpty())
        return serviceMessage;
    // For NeverSent, the translated text takes the network error's description as its %1.
    if (kind == Kind::NeverSent)
        return foundation::tr(messageKey).arg(reason);
    return foundation::tr(messageKey.isEmpty() ? kUnknownErrorKey : messageKey);
}

KVRPostAnswer KVRPostAnswer::handleResponse(const QString &page)
{
    KVRPostAnswer answer;
    // One pass over the page: what it says (the sentences are looked for there, not in its markup, which
    // may split them), its error element and its comments.
    const text::PageText read = text::readPageText(page, u"errmsg");
    answer.serviceMessage = shortened(read.elementText, kMaxServiceMessage);
    const QString &said = read.text;
    // Folded once: a dozen searches ignoring case would each fold the page again.
    const QString folded = said.toCaseFolded();
    // Both sides are case-folded, and the table order decides when a page holds more than one
    // sentence.
    for (const Sentence &s : kSentences) {
        if (folded.contains(QString::fromLatin1(s.text).toCaseFolded())) {
            answer.kind = s.kind;
            answer.messageKey = QLatin1String(s.key);
            break;
        }
    }
    // The ban page itself (where a post from a banned poster may lead) has no error element: it is known
    // by its heading or its account of the ban, which is what the reader is shown.
    const QString banWords = banWordsIn(said);
    // Ban detection by heading or account runs only when no sentence in the table matched.
    if (answer.kind == Kind::Unknown
        && (folded.contains(QLatin1String("you are banned!")) || !banWords.isEmpty())) {
        answer.kind = Kind::Banned;
        answer.messageKey = QLatin1String("BANNED_USERS_CANNOT_POST");
    }
    // A ban found through the table sentence gets the account too, which stays empty when the page
    // gives none.
    if (answer.kind == Kind::Banned) {
        // The error element of a ban only says again that the poster is banned: the ban's own account, when
        // the page gives it, is what is left to read.
        answer.account = banWords;
    }
    // An unrecognised page keeps the service's error text as its account, and up to 4000
    // characters of the raw page go to the log.
    if (answer.kind == Kind::Unknown) {
        answer.messageKey = kUnknownErrorKey;
        answer.account = answer.serviceMessage;
        foundation::log(QStringLiteral("SOME OTHER ERROR"));
        foundation::log(QStringLiteral("\n\n\n\n%1").arg(page.left(kMaxLoggedAnswer)));
        return answer;
    }
    if (answer.kind == Kind::Accepted) {
        if (const std::optional<Marker> m = markerIn(read.comments)) {
            // A thread of "0" means the post opened its own thread: "thread:0,no:123" gives thread
            // 123 and post 123, while "thread:45,no:678" gives thread 45 and post 678.
            answer.threadNumber = m->thread == QLatin1String("0") ? m->number : m->thread;
            answer.postNumber = m->number;
        }
    } else if (answer.kind == Kind::CorruptFile) {
        foundation::log(QStringLiteral("Corrupt or unsupported file type."));
    }
    return answer;
}

std::optional<QString> KVRPostAnswer::getCreatedThreadURLFromResponse(const QString &page, const QString &pattern)
{
    // Extended syntax makes blanks in the pattern ignored, and matching ignores case.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::ExtendedPatternSyntaxOption);
    if (pattern.isEmpty() || !re.isValid()) {
        foundation::log(QStringLiteral("Failed to obtain thread URL."));
        return std::nullopt;
    }
    const QRegularExpressionMatch m = re.match(page);
    // The pattern needs at least one capture group; group 1 is taken as the address, with HTML
    // entities such as "&amp;" turned back into "&".
    if (!m.hasMatch() || m.lastCapturedIndex() < 1) {
        foundation::log(QStringLiteral("Failed to obtain thread URL."));
        return std::nullopt;
    }
    return text::unescapeHTMLEntities(m.captured(1));
}

std::optional<QString> KVRPostAnswer::threadNumberFromThreadURL(const QString &address)
{
    // Takes the segment after the first "thread" segment: "/b/thread/123#p456" gives "123", and a
    // trailing "thread" gives nothing.
    const QStringList components = address.split(QLatin1Char('/'));
    const qsizetype at = components.indexOf(QStringLiteral("thread"));
    if (at < 0 || at + 1 >= components.size())
        return std::nullopt;
    // "123#p456" and "123?x" name thread 123; anything else is not a thread's number.
    static const QRegularExpression suffix(QStringLiteral("[#?].*$"));
    const QString number = QString(components.at(at + 1)).remove(suffix);
    if (!kvrid::isPostNumber(number))
        return std::nullopt;
    return number;
}

std::optional<QString> KVRPostAnswer::createdThreadNumber(const QString &page, const QString &pattern)
{
    // The address pattern is tried first; the marker comment is the fallback, and it counts only
    // when it names thread 0.
    if (const std::optional<QString> address = getCreatedThreadURLFromResponse(page, pattern)) {
        if (const std::optional<QString> number = threadNumberFromThreadURL(*address))
            return number;
    }
    const std::optional<Marker> m = markerIn(text::readPageText(page).comments);
    if (m && m->thread == QLatin1String("0"))
        return m->number;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------

KVRPostRequest::KVRPostRequest(const KVRPostContent &content, QObject *parent)
    : QObject(parent)
    , m_content(content)
{
    // Registered so that KVRPostAnswer can travel through queued signal connections.
    qRegisterMetaType<KVRPostAnswer>();
}

KVRPostRequest::~KVRPostRequest()
{
    // Cancels any request still under way; the network callbacks also hold only a QPointer to this
    // object.
    m_handle.cancel();
}

std::optional<QString> KVRPostRequest::refusalBeforeSending(const KVRPostContent &content)
{
    // Only new threads are checked, since the subject is sent only with them.
    if (content.isNewThread() && !content.subject.isEmpty() && content.comment.isEmpty())
        return QStringLiteral("NEW_THREADS_CONTAINING_A_SUBJECT_MUST_CONTAIN_A_COMMENT");
    return std::nullopt;
}

QString KVRPostRequest::uploadFileName(const QString &extension)
{
    return KVRSharedMethods::randomFilenameWithLengthAndPrefixExtension(8, QStringLiteral("Jq_"), extension);
}

net::HttpClient *KVRPostRequest::formPostingClient()
{
    // One client is shared by every legacy post and owned by the application; it is created on
    // first use and again if it has been destroyed.
    static QPointer<net::HttpClient> client;
    if (!client) {
        client = new net::HttpClient(QCoreApplication::instance());
        client->setUserAgent(legacyUserAgent());
    }
    return client;
}

QList<QPair<QString, QString>> KVRPostRequest::formFields(const KVRPostContent &content, const QString &password,
                                                          const QString &captchaToken, bool legacyOrder)
{
    // This list order is the legacy order; "email" is always sent empty, and "resto" is empty for
    // a new thread.
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("MAX_FILE_SIZE"), QString::number(content.maxFileSize)},
        {QStringLiteral("mode"), QStringLiteral("regist")},
        {QStringLiteral("pwd"), password},
        {QStringLiteral("resto"), content.isNewThread() ? QString() : content.threadID},
        {QStringLiteral("name"), content.name},
        {QStringLiteral("email"), QString()},
        {QStringLiteral("g-recaptcha-response"), captchaToken},
        {QStringLiteral("com"), content.comment},
    };
    if (content.isNewThread() && !content.subject.isEmpty())
        fields.append({QStringLiteral("sub"), content.subject});
    // The modern form sorts names by their UTF-8 bytes, so "MAX_FILE_SIZE" comes before "com"
    // because upper case sorts first.
    if (!legacyOrder) {
        std::sort(fields.begin(), fields.end(),
                  [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    }
    return fields;
}

// The three entry points differ only in how the legacy flag is chosen: from the setting, or fixed
// off or on.
bool KVRPostRequest::createNewReplyWithResponse(const QString &captchaToken)
{
    const bool legacy = KVRSettingsManager::sharedManager()->useLegacyPost();
    return begin(captchaToken, legacy);
}

bool KVRPostRequest::createModernReplyWithResponse(const QString &captchaToken)
{
    return begin(captchaToken, false);
}

bool KVRPostRequest::createLegacyReplyWithResponse(const QString &captchaToken)
{
    return begin(captchaToken, true);
}

void KVRPostRequest::cancel()
{
    // Sets Done without emitting finished, so a worker or network result that comes later is
    // dropped by the state checks.
    m_handle.cancel();
    m_state = State::Done;
}

bool KVRPostRequest::begin(const QString &captchaToken, bool legacy)
{
    // Any state other than Idle refuses the call; the answer is queued, so it arrives after begin
    // has returned false.
    if (m_state != State::Idle) {
        KVRPostAnswer answer;
        answer.kind = KVRPostAnswer::Kind::AlreadySent;
        answer.messageKey = kUnknownErrorKey;
        // Reported to the caller's own attempt only; the attempt under way goes on untouched.
        QMetaObject::invokeMethod(this, [this, answer] { Q_EMIT finished(answer); }, Qt::QueuedConnection);
        return false;
    }
    // The state moves to Preparing before the checks, so a second call made while metadata is
    // being stripped is refused.
    m_state = State::Preparing;
    m_token = captchaToken;
    m_legacy = legacy;

    KVRPostAnswer refusal;
    // Refusals come in a fixed order: agreement first, then subject without comment, then a board
    // code or thread number that is not valid.
    if (!KVRSettingsManager::sharedManager()->agreedToEULA()) {
        refusal.kind = KVRPostAnswer::Kind::NotAgreed;
        refusal.messageKey = QStringLiteral("POSTING_NEEDS_AGREEMENT");
    } else if (const std::optional<QString> key = refusalBeforeSending(m_content)) {
        refusal.kind = KVRPostAnswer::Kind::SubjectWithoutComment;
        refusal.messageKey = *key;
    } else if (!kvrid::isBoardCode(m_content.board) || (!m_content.isNewThread() && !kvrid::isPostNumber(m_content.threadID))) {
        foundation::log(QStringLiteral("Not posting: the board or thread number is not valid."));
        refusal.kind = KVRPostAnswer::Kind::Unknown;
        refusal.messageKey = kUnknownErrorKey;
    } else {
        foundation::log(legacy ? QStringLiteral("Using classic post mechanism.")
                               : QStringLiteral("Using new post mechanism."));
        // Stripping needs a file, an extension from the strippable list and the RemoveMetadata
        // setting, which is off by default.
        const bool strip = m_content.hasFile() && KVRImageMetadata::isStrippableExtension(m_content.fileExtension)
            && KVRSettingsManager::sharedManager()->boolSettingNameWithDefaultSetting(KVRSettingKey::RemoveMetadata,
                                                                                      false);
        if (!strip) {
            // Even without stripping, send is queued, so sending and finished always come after
            // begin has returned.
            QMetaObject::invokeMethod(this, [this] { send(m_content.fileData); }, Qt::QueuedConnection);
            return true;
        }
        // Large images take a while to rewrite: off the main thread.
        auto *watcher = new QFutureWatcher<QByteArray>(this);
        // The result is used only while the state is still Preparing; after cancel or stopWaiting
        // it is thrown away.
        connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (m_state == State::Preparing)
                send(watcher->result());
        });
        // The worker gets copies of the bytes and the extension and touches no member of this
        // object.
        watcher->setFuture(QtConcurrent::run([data = m_content.fileData, ext = m_content.fileExtension] {
            return KVRImageMetadata::dataWithoutMetadata(data, ext);
        }));
        return true;
    }
    // Refusals are also queued, so the caller can connect to finished after begin returns true.
    QMetaObject::invokeMethod(this, [this, refusal] { finish(refusal); }, Qt::QueuedConnection);
    return true;
}

void KVRPostRequest::send(const QByteArray &fileData)
{
    // A strip result that arrives after the request has moved on does nothing.
    if (m_state != State::Preparing)
        return;
    m_state = State::Sending;
    KVR4ChanAPI api;
    const QUrl url(api.postURLWithBoard(m_content.board));
    const QString scheme = url.scheme().toLower();
    // Only a valid http or https address is posted to; otherwise the request ends with only the
    // unknown-error key set.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        foundation::log(QStringLiteral("Not posting: no valid posting address for the board."));
        KVRPostAnswer answer;
        answer.messageKey = kUnknownErrorKey;
        finish(answer);
        return;
    }

    const QString password = KVRSettingsManager::sharedManager()->deletionPassword();
    const QList<QPair<QString, QString>> fields = formFields(m_content, password, m_token, m_legacy);
    // With no file bytes, an empty "upfile" field is sent in place of a file.
    const bool hasFile = !fileData.isEmpty();
    const QString fileName = hasFile ? uploadFileName(m_content.fileExtension) : QString();

    net::RequestOptions options;
    options.headers.append({"Referer", api.basicReferrerURL().toUtf8()});
    // The answer body read is limited to kMaxAnswerBytes.
    options.maxBodyBytes = KVRPostAnswer::kMaxAnswerBytes;
    options.keepBodyUpToMax = true;
    net::HttpClient *client = nullptr;
    net::FormBody body = net::FormBody::multipart();
    if (!m_legacy) {
        options.headers.append({"Origin", api.originURL().toUtf8()});
        // The Host header names the address's own host; another one would send the post to a server
        // that is not the one connected to.
        const QString host = api.hostURL();
        // The port is added only when the address names one: a host with port 8080 gives
        // "host:8080", and no port gives the host alone.
        const QString authority = url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
        if (host.compare(authority, Qt::CaseInsensitive) == 0)
            options.headers.append({"Host", host.toUtf8()});
        for (const auto &f : fields)
            body.addField(f.first, f.second);
        if (hasFile)
            body.addFile(QStringLiteral("upfile"), fileName, "application/octet-stream", fileData);
        else
            body.addField(QStringLiteral("upfile"), QString());
        QStringList names;
        for (const auto &f : fields)
            names << f.first;
        // Names only: the values hold the deletion password and the captcha token.
        foundation::log(QStringLiteral("Parameters: %1").arg(names.join(QStringLiteral(", "))));
        // Each modern post gets its own client, owned by this request.
        m_client = new net::HttpClient(this);
        client = m_client;
    } else {
        // Legacy posts without a file go URL-encoded in UTF-8; with a file they stay multipart,
        // and the file carries the attachment's own media type.
        if (!hasFile) {
            body = net::FormBody::urlEncoded();
            body.setCharset("utf-8");
        }
        for (const auto &f : fields)
            body.addField(f.first, f.second);
        if (hasFile)
            body.addFile(QStringLiteral("upfile"), fileName, m_content.fileMimeType.toUtf8(), fileData);
        else
            body.addField(QStringLiteral("upfile"), QString());
        options.userAgent = legacyUserAgent();
        QStringList headerNames;
        for (const auto &h : options.headers)
            headerNames << QString::fromLatin1(h.first);
        // Header names only; cookies are never logged.
        foundation::log(QStringLiteral("Request Headers: %1").arg(headerNames.join(QStringLiteral(", "))));
        // Legacy posts share one client that carries the legacy user agent.
        client = formPostingClient();
    }

    Q_EMIT sending();
    // A callback can come after this object is gone, so each one checks the pointer first.
    QPointer<KVRPostRequest> self(this);
    m_handle = client->post(
        url, body, options,
        [self](const net::HttpResponse &response, const QByteArray &answer) {
            if (self)
                self->handleReply(response, answer, nullptr);
        },
        [self](const net::HttpError &error) {
            if (self)
                self->handleReply(error.response, error.body, &error);
        });
}

void KVRPostRequest::stopWaiting()
{
    // An answer being read has come: it is told in a moment.
    if (m_state != State::Sending && m_state != State::Preparing)
        return;
    // Preparing means nothing has gone out yet, while Sending means the post may already have
    // reached the service; the message key says which.
    const bool sent = m_state == State::Sending;
    m_handle.cancel();
    foundation::log(sent ? QStringLiteral("Stopped waiting for the post's answer.")
                         : QStringLiteral("Stopped before the post was sent."));
    KVRPostAnswer answer;
    answer.kind = KVRPostAnswer::Kind::NoAnswer;
    answer.messageKey = sent ? QStringLiteral("POST_NO_ANSWER") : QStringLiteral("POST_NOT_SENT");
    finish(answer);
}

void KVRPostRequest::handleReply(const net::HttpResponse &response, const QByteArray &body, const net::HttpError *error)
{
    // Callbacks that come after cancel, stopWaiting or a finished answer are ignored.
    if (m_state != State::Sending)
        return;
    if (error)
        foundation::log(QStringLiteral("Error: %1 (status %2)").arg(error->message).arg(response.statusCode));
    // The post may already be on the board, so it is reported as unanswered and never sent again
    // automatically.
    if (error && error->kind == net::HttpError::Kind::NoAnswer) {
        // The post went out and nothing came back: it may be on the board. Not sent again.
        KVRPostAnswer answer;
        answer.kind = KVRPostAnswer::Kind::NoAnswer;
        answer.messageKey = QStringLiteral("POST_NO_ANSWER");
        finish(answer);
        return;
    }
    // Any other error falls through, so an error status that comes with a page is read like any
    // other page.
    if (error && error->neverSent()) {
        // Nothing went out: the reader can send it again as it stands.
        KVRPostAnswer answer;
        answer.kind = KVRPostAnswer::Kind::NeverSent;
        answer.messageKey = QStringLiteral("POST_NEVER_SENT");
        answer.reason = KVRSharedMethods::messageForNetworkError(*error);
        finish(answer);
        return;
    }
    // Every answer goes through the answer table, a completed one without the success sentence
    // included: a refusal sent as an ordinary page must reach the user. The page is read off the main
    // thread: a long one takes milliseconds.
    m_state = State::Reading;
    const int status = response.statusCode;
    const bool newThread = m_content.isNewThread();
    // The pattern is read here, before the worker starts, because the worker only receives copies
    // of the body, the new-thread flag and the pattern.
    const QString pattern = newThread ? newThreadPattern() : QString();
    auto *watcher = new QFutureWatcher<KVRPostAnswer>(this);
    connect(watcher, &QFutureWatcher<KVRPostAnswer>::finished, this, [this, watcher, status] {
        watcher->deleteLater();
        // An answer read after stopWaiting or cancel is dropped.
        if (m_state != State::Reading)
            return;
        KVRPostAnswer answer = watcher->result();
        answer.statusCode = status;
        if (answer.accepted()) {
            foundation::log(QStringLiteral("SUCCESSFUL"));
            // A reply accepted without a marker comment takes the number of the thread it was sent
            // to.
            if (!m_content.isNewThread() && answer.threadNumber.isEmpty())
                answer.threadNumber = m_content.threadID;
        }
        finish(answer);
    });
    watcher->setFuture(QtConcurrent::run([body, newThread, pattern] {
        // The body is decoded as UTF-8 and classified; only new threads look for the created
        // thread's number.
        const QString page = QString::fromUtf8(body);
        KVRPostAnswer answer = KVRPostAnswer::handleResponse(page);
        if (answer.accepted() && newThread)
            answer.threadNumber = KVRPostAnswer::createdThreadNumber(page, pattern).value_or(QString());
        return answer;
    }));
}

void KVRPostRequest::finish(KVRPostAnswer answer)
{
    // finished is emitted at most once; after a first finish, or after cancel, later calls do
    // nothing.
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    Q_EMIT finished(answer);
}
