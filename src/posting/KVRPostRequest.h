#pragma once

#include "platform/net/form_body.h"
#include "platform/net/http_client.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class KVR4ChanAPI;

// What the posting form hands over for one post.
struct KVRPostContent {
    QString board;                 // board code
    QString threadID;              // the thread a reply goes to; empty for a new thread
    QString name;                  // the options field's text
    QString subject;               // new threads only
    QString comment;
    qint64 maxFileSize = 0;        // the board's image limit, sent as "MAX_FILE_SIZE"
    QByteArray fileData;           // empty: the post has no file
    QString fileExtension;         // as the attachment stores it, without a dot
    QString fileMimeType;          // the attachment's media type (legacy path only)

    bool isNewThread() const { return threadID.isEmpty(); }
    bool hasFile() const { return !fileData.isEmpty(); }
};

// The service's answer to a post, read from its HTML page.
struct KVRPostAnswer {
    enum class Kind {
        Accepted,
        ForgotCaptcha,
        MistypedCaptcha,
        Spam,
        CorruptFile,
        WaitBeforeThread,
        DuplicateFile,
        ThreadClosed,
        ThreadMissing,
        Banned,
        NoText,
        FileTooLarge,
        Unknown,                   // no known sentence, or an answer outside 2xx without one
        NoAnswer,                  // sent, and no answer came (or the user stopped waiting): it may be in
        NeverSent,                 // the connection failed before the post went out: nothing arrived
        // Refused here, nothing sent:
        NotAgreed,                 // the agreement has not been accepted
        SubjectWithoutComment,     // a new thread with a subject must have a comment
        AlreadySent,               // this request was already used for an attempt
    };

    // What is read of the service's answer: enough for any page the service sends, and a page far longer
    // (a broken or hostile server's) is cut there rather than read whole.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    Kind kind = Kind::Unknown;
    QString messageKey;            // string-table key: "POST_COMPLETE" or the refusal's message
    QString serviceMessage;        // the service's own error sentence (plain text), when its page has one
    // What the service said that the reader must be able to read at leisure, beyond userMessage(): a ban's
    // own account (board, post, rule, reason, expiry), or the service's sentence for a refusal the table
    // does not know. Empty for every other answer.
    QString account;
    QString reason;                // NeverSent: what stopped it, in a reader's words
    QString threadNumber;          // accepted: the thread the post is in (a new thread: its number); digits
    QString postNumber;            // accepted: the new post's number; digits, or empty when not found
    int statusCode = 0;            // HTTP status; 0 when no answer arrived or nothing was sent

    bool accepted() const { return kind == Kind::Accepted; }
    // Whether the request went out at all (the pre-send refusals and a failed connection sent nothing).
    bool wasSent() const
    {
        return kind != Kind::NotAgreed && kind != Kind::SubjectWithoutComment && kind != Kind::AlreadySent
            && kind != Kind::NeverSent;
    }
    // The text for the user: the message of the key; for an unknown refusal the service's own sentence
    // when its page has one (a refusal is never swallowed), else the text of "UNKNOWN_ERROR". Said once:
    // a ban's error element, which repeats the message, is not added.
    QString userMessage() const;
    // The progress overlay's picture for this answer: "Tick.png" when accepted, else "Cross.png".
    QString hudImageName() const { return accepted() ? QStringLiteral("Tick.png") : QStringLiteral("Cross.png"); }

    // The answer table: the first known sentence found (ignoring case) decides. Numbers are read only for
    // an accepted post, from the service's "<!-- thread:T,no:N -->" marker. The page is read in one pass
    // whose cost grows with its length alone: callers bound the length (kMaxAnswerBytes).
    static KVRPostAnswer handleResponse(const QString &page);
    // The text of capture group 1 of `pattern` (case-insensitive, extended syntax) in the page; nothing
    // when the pattern does not match or is not valid.
    static std::optional<QString> getCreatedThreadURLFromResponse(const QString &page, const QString &pattern);
    // The component after the first "thread" component of an address's path, when it is all digits.
    static std::optional<QString> threadNumberFromThreadURL(const QString &address);
    // The number of a newly created thread: from the address the pattern finds, else from the marker
    // (thread 0 means "new", its post number is the thread's).
    static std::optional<QString> createdThreadNumber(const QString &page, const QString &pattern);
};

// One attempt to send a post: built from the form's content, sent by the current path or, with
// "UseLegacyPost" on, the legacy one, and its answer read. An object sends at most once: a second token
// is refused, so repeated callbacks cannot post twice. Signals come on the main thread, never from
// inside the call that started the work. Destroying the object cancels a request under way.
class KVRPostRequest : public QObject
{
    Q_OBJECT

public:
    explicit KVRPostRequest(const KVRPostContent &content, QObject *parent = nullptr);
    ~KVRPostRequest() override;

    const KVRPostContent &content() const { return m_content; }

    // Checks made before a captcha is asked for: the string-table key of the refusal, or nothing.
    static std::optional<QString> refusalBeforeSending(const KVRPostContent &content);

    // Sends the post with the captcha token by the path the settings choose. Answers false, and sends
    // nothing, when this request has already been used; `finished` then reports AlreadySent.
    bool createNewReplyWithResponse(const QString &captchaToken);
    // The two paths, for callers that choose themselves.
    bool createModernReplyWithResponse(const QString &captchaToken);
    bool createLegacyReplyWithResponse(const QString &captchaToken);
    void cancel();
    // The user stops waiting for the answer: the request is dropped and `finished` reports NoAnswer (what
    // was sent may or may not have arrived). Nothing when no request is under way.
    void stopWaiting();
    bool isSending() const { return m_state == State::Preparing || m_state == State::Sending || m_state == State::Reading; }

    // The form fields in the order the path sends them (the file part not included). The current path
    // sorts them by name byte by byte; the legacy path keeps the service's form order.
    static QList<QPair<QString, QString>> formFields(const KVRPostContent &content, const QString &password,
                                                     const QString &captchaToken, bool legacyOrder);
    // "Jq_" + 8 random characters + "." + the extension.
    static QString uploadFileName(const QString &extension);

    // The form-posting client of the legacy path, shared by the process; its user agent is "iOS".
    static net::HttpClient *formPostingClient();
    static QByteArray legacyUserAgent() { return QByteArrayLiteral("iOS"); }

Q_SIGNALS:
    // The request is about to go out (the overlay shows "POSTING").
    void sending();
    void finished(const KVRPostAnswer &answer);

private:
    enum class State { Idle, Preparing, Sending, Reading, Done };
    bool begin(const QString &captchaToken, bool legacy);
    void send(const QByteArray &fileData);
    void handleReply(const net::HttpResponse &response, const QByteArray &body, const net::HttpError *error);
    void finish(KVRPostAnswer answer);

    KVRPostContent m_content;
    QString m_token;
    bool m_legacy = false;
    State m_state = State::Idle;
    net::HttpClient *m_client = nullptr;   // the current path's own client
    net::HttpHandle m_handle;
};

Q_DECLARE_METATYPE(KVRPostAnswer)
