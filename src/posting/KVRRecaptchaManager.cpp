/*
 * Loads a captcha challenge page from the API's fallback address, finds the picture's address and
 * the challenge value in it, and hands the delegate a request for the picture. It then posts the
 * user's answer with the cached challenge and reads a verification token from the reply. Both
 * pages are parsed on a background thread through parseThen, and the result is used on the main
 * thread only while the manager still exists. A generation counter drops challenge pages from
 * superseded loads. Every outcome, success or failure, reaches the delegate through liveDelegate,
 * with failures turned into string-table text by stringForError.
 */
#include "posting/KVRRecaptchaManager.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/text/html_query.h"
#include "platform/text/html_renderer.h"
#include "service/KVR4ChanAPI.h"

namespace {

// What one parse of a page found; empty texts where the page had nothing.
struct ChallengePage {
    // The flags record whether an element existed at the configured index, kept apart from the
    // texts because an element may be present with an empty attribute.
    bool hasImage = false;
    bool hasChallenge = false;
    QString imageSource;
    QString challenge;
};

struct AnswerPage {
    bool hasToken = false;
    QString token;
};

// Each XPath search yields a list, and the element at the manager's index is used. An index past
// the end leaves the flag false: for example, index 1 with a single match gives hasImage false.
ChallengePage readChallengePage(const QByteArray &page)
{
    const text::HtmlDocument document(page);
    ChallengePage out;
    const QList<text::HtmlElement> images = document.search(KVRRecaptchaManager::xpathForCaptchaImage());
    const QList<text::HtmlElement> inputs = document.search(KVRRecaptchaManager::xpathForCaptchaChallenge());
    if (images.size() > KVRRecaptchaManager::capthcaImageElementIndex()) {
        out.hasImage = true;
        out.imageSource = images.at(KVRRecaptchaManager::capthcaImageElementIndex()).attribute(QStringLiteral("src"));
    }
    if (inputs.size() > KVRRecaptchaManager::challengeElementIndex()) {
        out.hasChallenge = true;
        out.challenge = inputs.at(KVRRecaptchaManager::challengeElementIndex()).attribute(QStringLiteral("value"));
    }
    return out;
}

// The token is the matched element's text content, not one of its attributes; a too-short result
// list leaves hasToken false.
AnswerPage readAnswerPage(const QByteArray &page)
{
    const text::HtmlDocument document(page);
    const QList<text::HtmlElement> tokens = document.search(KVRRecaptchaManager::xpathForVerificationToken());
    AnswerPage out;
    if (tokens.size() > KVRRecaptchaManager::verificationTokenIndex()) {
        out.hasToken = true;
        out.token = tokens.at(KVRRecaptchaManager::verificationTokenIndex()).textContent;
    }
    return out;
}

// Parses off the main thread and hands the result back to it, unless the manager is gone by then.
template <typename Result>
void parseThen(QObject *owner, std::function<Result()> parse, std::function<void(const Result &)> then)
{
    // The guard only stops the main-thread step. The parse still runs after the owner is
    // destroyed, so parse must capture only its own copies (the callers pass the page by value).
    QPointer<QObject> guard(owner);
    foundation::dispatchBackground([guard, parse = std::move(parse), then = std::move(then)] {
        Result result = parse();
        foundation::dispatchMainAsync([guard, result = std::move(result), then] {
            if (guard)
                then(result);
        });
    });
}

} // namespace

KVRRecaptchaManager::KVRRecaptchaManager(QObject *parent)
    : QObject(parent)
    , m_api(std::make_unique<KVR4ChanAPI>())
{
}

// Both requests are cancelled so neither keeps running for a manager that is gone; their callbacks
// also check a guard of their own.
KVRRecaptchaManager::~KVRRecaptchaManager()
{
    m_challengeRequest.cancel();
    m_answerRequest.cancel();
}

QList<net::RawHeader> KVRRecaptchaManager::challengeRequestHeaders()
{
    // No Accept-Encoding of our own: the HTTP layer offers what it can decode and decodes it.
    return {
        {"Referer", "https://boards.4chan.org/"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.8"},
    };
}

// Each load cancels the previous challenge request and takes a new generation number. The number
// travels with the request, so a page whose parse finishes after a newer load has started is
// ignored: a load given 3, followed by a load given 4, means 3's result is dropped.
void KVRRecaptchaManager::loadRecaptcha()
{
    m_challengeRequest.cancel();
    net::RequestOptions options;
    options.userAgent = "iOS";
    options.headers = challengeRequestHeaders();
    const QUrl address(m_api->fallbackURL());
    QPointer<KVRRecaptchaManager> self(this);
    m_challengeRequest = net::HttpClient::shared()->get(
        address, options,
        [self, generation = ++m_challengeGeneration](const net::HttpResponse &response, const QByteArray &page) {
            if (self)
                self->challengePageArrived(response.url, page, generation);
        },
        [self](const net::HttpError &error) {
            if (!self)
                return;
            foundation::log(QStringLiteral("ERROR: %1").arg(error.message));
            // The screen shows a spinner until it hears something: say the captcha could not be had.
            self->failedWithErrorType(ChallengeRequestFailed);
        });
}

// Only an http or https address with a non-empty host qualifies. The host is compared without case
// against the configured provider's host and the host of the page's final address. A javascript:
// address or a picture on any other host is refused.
bool KVRRecaptchaManager::isProviderAddress(const QUrl &address, const QUrl &pageURL) const
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const QString host = address.host().toLower();
    if (host.isEmpty())
        return false;
    // The provider's host as configured, or the one that answered the page after redirects.
    return host == QUrl(m_api->fallbackURL()).host().toLower() || host == pageURL.host().toLower();
}

void KVRRecaptchaManager::challengePageArrived(const QUrl &pageURL, const QByteArray &page, quint64 generation)
{
    // A response without a valid address falls back to the configured one as the base for
    // resolving a relative picture address.
    const QUrl base = pageURL.isValid() ? pageURL : QUrl(m_api->fallbackURL());
    parseThen<ChallengePage>(
        this, [page] { return readChallengePage(page); },
        [this, base, generation](const ChallengePage &found) {
            // A newer load has started meanwhile: its page decides.
            if (generation != m_challengeGeneration)
                return;
            // A missing image is reported before a missing challenge, and only one failure is
            // reported per page.
            if (!found.hasImage) {
                printImagesError();
                return;
            }
            if (!found.hasChallenge) {
                printChallengesError();
                return;
            }
            // The image's address as the page means it, relative or absolute.
            const QUrl imageURL(text::resolveURL(base.toString(QUrl::FullyEncoded), found.imageSource));
            // The page is outside input: its picture is fetched only from the provider over the web, and
            // only a picture's worth of it.
            if (!isProviderAddress(imageURL, base)) {
                foundation::log(QStringLiteral("Captcha picture refused: %1").arg(imageURL.toDisplayString()));
                failedWithErrorType(ImageRefused);
                return;
            }
            // The byte cap keeps a hostile page from making the picture fetch unbounded.
            image::ImageRequest request(imageURL, {{"Accept", "image/*"}});
            request.maxBytes = kMaxImageBytes;
            finishedLoadingWithURLRequest(request);
            // The cached challenge is what the next answer post sends as "c". It is replaced only
            // when a page yields both values and an allowed picture address.
            m_cachedChallenge = found.challenge;
        });
}

// A new answer cancels any earlier one in flight, then posts "c" and "response" as a URL-encoded
// form to the same fallback address the challenge came from.
void KVRRecaptchaManager::getCaptchaHashWithResponse(const QString &response)
{
    m_answerRequest.cancel();
    net::FormBody body = net::FormBody::urlEncoded();
    body.addField(QStringLiteral("c"), m_cachedChallenge);
    body.addField(QStringLiteral("response"), response);
    net::RequestOptions options;
    options.userAgent = answerUserAgent();
    QPointer<KVRRecaptchaManager> self(this);
    m_answerRequest = net::HttpClient::shared()->post(
        QUrl(m_api->fallbackURL()), body, options,
        [self](const net::HttpResponse &, const QByteArray &page) {
            if (self)
                self->answerPageArrived(page);
        },
        [self](const net::HttpError &) {
            if (self)
                self->failedWithErrorType(RequestFailed);
        });
}

void KVRRecaptchaManager::answerPageArrived(const QByteArray &page)
{
    // A byte-exact, case-sensitive check on the raw page decides a wrong answer without parsing
    // it.
    if (page.contains(">Try again<")) {
        failedWithErrorType(IncorrectAnswer);
        return;
    }
    parseThen<AnswerPage>(
        this, [page] { return readAnswerPage(page); },
        [this](const AnswerPage &found) {
            if (!found.hasToken) {
                printVerificationTokenError();
                return;
            }
            succeededWithResponse(found.token);
        });
}

// Types without a case, such as RequestFailed, fall to the "UNKNOWN_ERROR" text.
QString KVRRecaptchaManager::stringForError(qint32 errorType)
{
    switch (errorType) {
    case IncorrectAnswer: return foundation::tr(QStringLiteral("INCORRECT_RECAPTCHA"));
    case NoImage: return foundation::tr(QStringLiteral("UNABLE_TO_RETRIEVE_CAPTCHA_URL"));
    case NoChallenge: return foundation::tr(QStringLiteral("UNABLE_TO_DETERMINE_CAPTCHA_CHALLENGE"));
    case NoVerificationToken: return foundation::tr(QStringLiteral("UNABLE_TO_DETERMINE_VERIFICATION_TOKEN"));
    case ChallengeRequestFailed: return foundation::tr(QStringLiteral("UNABLE_TO_LOAD_CAPTCHA"));
    case ImageRefused: return foundation::tr(QStringLiteral("CAPTCHA_PICTURE_REFUSED"));
    default: return foundation::tr(QStringLiteral("UNKNOWN_ERROR"));
    }
}

// The delegate is cast to the delegate interface on every report. A missing delegate, or one that
// does not implement the interface, is logged and gives null, so that report is dropped.
KVRRecaptchaManagerDelegate *KVRRecaptchaManager::liveDelegate() const
{
    auto *delegate = dynamic_cast<KVRRecaptchaManagerDelegate *>(m_delegate.data());
    if (!delegate)
        foundation::log(QStringLiteral("Delegate has not been implemented :(."));
    return delegate;
}

void KVRRecaptchaManager::succeededWithResponse(const QString &token)
{
    if (KVRRecaptchaManagerDelegate *delegate = liveDelegate())
        delegate->recaptchaManagerDidSucceedWithResponse(this, token);
}

void KVRRecaptchaManager::failedWithErrorType(qint32 errorType)
{
    if (KVRRecaptchaManagerDelegate *delegate = liveDelegate())
        delegate->recaptchaManagerDidFailWithErrorMessageErrorType(this, stringForError(errorType), errorType);
}

void KVRRecaptchaManager::finishedLoadingWithURLRequest(const image::ImageRequest &request)
{
    if (KVRRecaptchaManagerDelegate *delegate = liveDelegate())
        delegate->recaptchaManagerDidFinishLoadingWithImageURLRequest(this, request);
}

// Each of these three helpers logs its own line, then reports its matching error type to the
// delegate.
void KVRRecaptchaManager::printImagesError()
{
    foundation::log(QStringLiteral("Unable to locate image URL in element array."));
    failedWithErrorType(NoImage);
}

void KVRRecaptchaManager::printChallengesError()
{
    foundation::log(QStringLiteral("Unable to locate challenge in element array."));
    failedWithErrorType(NoChallenge);
}

void KVRRecaptchaManager::printVerificationTokenError()
{
    foundation::log(QStringLiteral("Unable to locate verification token in element array."));
    failedWithErrorType(NoVerificationToken);
}
