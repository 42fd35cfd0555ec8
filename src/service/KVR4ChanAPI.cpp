#include "service/KVR4ChanAPI.h"
#include "service/KVRIdentifiers.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/net/http_client.h"
#include "platform/net/network_activity.h"
#include "settings/KVRSettingsManager.h"

#include <algorithm>
#include <QRegularExpression>

#include <memory>
#include <cmath>

namespace {

// The service's media hosts. Each is joined to the scheme as it stands, so it is a bare host name.
const QString kImageHost = QStringLiteral("i.4cdn.org");
const QString kThumbnailHost = QStringLiteral("i.4cdn.org");
const QString kStaticHost = QStringLiteral("s.4cdn.org");

const QString kThreadKey = QStringLiteral("thread");

void indicator(bool visible)
{
    net::NetworkActivityIndicator::setVisible(visible);
}

// A host, optionally with a port, and nothing else: it is put between the scheme and a path. Checked by
// hand: a pattern's first match compiles it, most of a millisecond of the turn that opens a thread.
bool isBareHost(const QString &host)
{
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    const QStringView name = QStringView(host).left(colon < 0 ? host.size() : colon);
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto letter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (!(digit(c) || letter(c) || c == QLatin1Char('.') || c == QLatin1Char('-')))
            return false;
    if (colon < 0)
        return true;
    const QStringView port = QStringView(host).mid(colon + 1);
    return !port.isEmpty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), digit);
}

QString textOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double number = value.toDouble();
        // Whole numbers in decimal; anything past 64 bits (or not a number) is no whole number here.
        if (std::isfinite(number) && std::fabs(number) < 9.2e18 && number == std::trunc(number))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toString();
    default:
        return QString();
    }
}

QVariantList listUnder(const QVariant &json, const QString &key)
{
    if (json.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant value = json.toMap().value(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

} // namespace

// ---- Delegate --------------------------------------------------------------------------------------

KVR4ChanAPIDelegate::KVR4ChanAPIDelegate()
    : m_anchor(std::make_shared<Anchor>(Anchor{this}))
{
}

KVR4ChanAPIDelegate::~KVR4ChanAPIDelegate() = default;

// ---- State -----------------------------------------------------------------------------------------

struct KVR4ChanAPI::State {
    QHash<QString, QString> apiSettings;
    QString protocol;
    QString imageHost = kImageHost;
    QString thumbnailHost = kThumbnailHost;
    QString staticHost = kStaticHost;

    // Main thread only.
    QHash<QString, QString> lastModifiedTimes;
    // The thread address the kept "thread" text belongs to.
    QString lastModifiedAddress;
    bool cancelled = false;
    std::weak_ptr<KVR4ChanAPIDelegate::Anchor> delegate;

    // The load under way. A new load replaces it: its tries stop and its outcome is never told, so a
    // screen hears one outcome, of the load it asked for last.
    struct Load {
        net::HttpHandle request;   // the request the load waits for now (a thread's HEAD, then its GET)
        bool toldLate = false;
    };
    std::shared_ptr<Load> load;

    std::shared_ptr<Load> beginLoad()
    {
        if (load)
            load->request.cancel();
        load = std::make_shared<Load>();
        return load;
    }

    KVR4ChanAPIDelegate *target() const
    {
        const std::shared_ptr<KVR4ChanAPIDelegate::Anchor> anchor = delegate.lock();
        return anchor ? anchor->delegate : nullptr;
    }
    // Calls the delegate when there still is one.
    template <typename F>
    void tell(F &&call) const
    {
        if (KVR4ChanAPIDelegate *d = target())
            call(*d);
    }

    // The end of a request: dropped while cancelled, else the indicator goes off and the delegate hears
    // each call in turn (asked for again before each, as a callback may end the delegate).
    template <typename... F>
    void report(F &&...calls) const
    {
        if (cancelled)
            return;
        indicator(false);
        (tell(calls), ...);
    }

    QString address(const QString &key, const QVariantList &arguments) const
    {
        const auto it = apiSettings.constFind(key);
        if (it == apiSettings.cend()) {
            foundation::log(QStringLiteral("KVR4ChanAPI: the address list has no \"%1\"").arg(key));
            return QString();
        }
        return fillTemplate(*it, arguments);
    }

    void keepLastModified(const QString &address, const QString &text)
    {
        // An answer without the header cannot be compared later: keep nothing, so the next load fetches.
        if (text.isEmpty()) {
            lastModifiedTimes.remove(kThreadKey);
            lastModifiedAddress.clear();
            return;
        }
        lastModifiedTimes.insert(kThreadKey, text);
        lastModifiedAddress = address;
    }

    // The kept text, when it belongs to this thread; a client asked for another thread starts afresh.
    QString keptLastModified(const QString &address) const
    {
        return address == lastModifiedAddress ? lastModifiedTimes.value(kThreadKey) : QString();
    }
};

// ---- Creation --------------------------------------------------------------------------------------

KVR4ChanAPI::KVR4ChanAPI()
    : d(std::make_shared<State>())
{
    d->apiSettings = apiSettingsFromFile();
    d->protocol = KVRSettingsManager::sharedManager()->usingHTTPS() ? QStringLiteral("https://")
                                                                   : QStringLiteral("http://");
    const QString hosts = qEnvironmentVariable("LUMARET_MEDIA_HOSTS");
    if (!hosts.isEmpty()) {
        const QStringList parts = hosts.split(QLatin1Char(','));
        if (parts.size() == 3 && isBareHost(parts[0].trimmed()) && isBareHost(parts[1].trimmed())
            && isBareHost(parts[2].trimmed())) {
            d->imageHost = parts[0].trimmed();
            d->thumbnailHost = parts[1].trimmed();
            d->staticHost = parts[2].trimmed();
        } else {
            foundation::log(QStringLiteral("KVR4ChanAPI: LUMARET_MEDIA_HOSTS must be three hosts "
                                           "(host or host:port) separated by commas; ignored"));
        }
    }
}

KVR4ChanAPI::~KVR4ChanAPI() = default;

KVR4ChanAPI &KVR4ChanAPI::sharedInstance()
{
    static KVR4ChanAPI *instance = new KVR4ChanAPI();   // never released: used until the process ends
    return *instance;
}

QHash<QString, QString> KVR4ChanAPI::apiSettingsFromFile()
{
    const QString overridePath = qEnvironmentVariable("LUMARET_API_URLS");
    std::optional<QVariant> read;
    QString source;
    if (!overridePath.isEmpty()) {
        source = overridePath;
        read = foundation::Plist::readFile(overridePath);
    } else {
        source = QStringLiteral("APIURLs.plist");
        read = foundation::Plist::readData(foundation::Bundle::main().dataForResource(QStringLiteral("APIURLs"),
                                                                                       QStringLiteral("plist")));
    }
    QHash<QString, QString> settings;
    if (!read || read->typeId() != QMetaType::QVariantMap) {
        // No fallback: with LUMARET_API_URLS set, quietly reaching the real service would be worse.
        foundation::log(QStringLiteral("KVR4ChanAPI: cannot read the address list %1").arg(source));
        return settings;
    }
    const QVariantMap map = read->toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            settings.insert(it.key(), it.value().toString());
    }
    return settings;
}

QHash<QString, QString> KVR4ChanAPI::apiSettings() const
{
    return d->apiSettings;
}

QString KVR4ChanAPI::protocol() const
{
    return d->protocol;
}

// ---- Addresses -------------------------------------------------------------------------------------

QString KVR4ChanAPI::fillTemplate(const QString &pattern, const QVariantList &arguments)
{
    QString out;
    out.reserve(pattern.size() + 64);
    qsizetype next = 0;
    const auto takeArgument = [&]() -> QString {
        if (next >= arguments.size()) {
            foundation::log(QStringLiteral("KVR4ChanAPI: address template \"%1\" wants more arguments").arg(pattern));
            return QString();
        }
        return textOf(arguments.at(next++));
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar n = pattern.at(i + 1);
        if (n == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        if (n == QLatin1Char('@')) {
            out += takeArgument();
            ++i;
            continue;
        }
        // An integer conversion: optional length modifiers, then d, i or u.
        qsizetype j = i + 1;
        while (j < pattern.size() && QStringLiteral("lqhzjt").contains(pattern.at(j)))
            ++j;
        if (j < pattern.size() && QStringLiteral("diu").contains(pattern.at(j))) {
            out += takeArgument();
            i = j;
            continue;
        }
        out += c;   // not a placeholder: kept as written
    }
    return out;
}

QString KVR4ChanAPI::boardURL() const
{
    return d->address(QStringLiteral("BoardsList"), {d->protocol});
}

QString KVR4ChanAPI::threadURLWithBoardPage(const QString &board, qint64 page) const
{
    return d->address(QStringLiteral("ThreadList"), {d->protocol, board, page});
}

QString KVR4ChanAPI::catalogueURLWithBoard(const QString &board) const
{
    return d->address(QStringLiteral("Catalogue"), {d->protocol, board});
}

QString KVR4ChanAPI::postsURLWithBoardThread(const QString &board, const QString &thread) const
{
    return d->address(QStringLiteral("PostList"), {d->protocol, board, thread});
}

QString KVR4ChanAPI::postURLWithBoard(const QString &board) const
{
    return d->address(QStringLiteral("PostURL"), {board});
}

QString KVR4ChanAPI::deletionURLWithBoard(const QString &board) const
{
    // The deletion password travels with this request: it goes over https whatever "UseHTTPS" says. Only
    // an address list that writes its own scheme into the template (a local test server) chooses another.
    const QString key = QStringLiteral("DeletionURL");
    if (d->apiSettings.value(key).startsWith(QLatin1String("%@")))
        return d->address(key, {QStringLiteral("https://"), board});
    return d->address(key, {board});
}

QString KVR4ChanAPI::reportURLForBoardPostIdentifier(const QString &board, const QString &postIdentifier) const
{
    return d->address(QStringLiteral("ReportURL"), {d->protocol, board, postIdentifier});
}

QString KVR4ChanAPI::basicReferrerURL() const
{
    return d->address(QStringLiteral("BasicReferrerURL"), {d->protocol});
}

QString KVR4ChanAPI::originURL() const
{
    return basicReferrerURL();
}

QString KVR4ChanAPI::hostURL() const
{
    const auto it = d->apiSettings.constFind(QStringLiteral("HostURL"));
    if (it == d->apiSettings.cend()) {
        foundation::log(QStringLiteral("KVR4ChanAPI: the address list has no \"HostURL\""));
        return QString();
    }
    return *it;
}

QString KVR4ChanAPI::noscriptURL() const
{
    return d->address(QStringLiteral("NoScriptURL"), {d->protocol});
}

QString KVR4ChanAPI::fallbackURL() const
{
    return d->address(QStringLiteral("FallbackURL"), {d->protocol});
}

QString KVR4ChanAPI::captchaImageDomain() const
{
    return d->address(QStringLiteral("CaptchaImageDomain"), {d->protocol});
}

QUrl KVR4ChanAPI::imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail(const QVariant &identifier,
                                                                              const QString &extension,
                                                                              const QString &board,
                                                                              bool isThumbnail) const
{
    QString name = textOf(identifier);
    if (name.isEmpty() || extension.isEmpty())
        return QUrl();
    QString ext = extension;
    QString host = d->imageHost;
    if (isThumbnail) {
        name += QLatin1Char('s');
        ext = QStringLiteral(".jpg");
        host = d->thumbnailHost;
    }
    const QUrl url(fillTemplate(QStringLiteral("%@%@/%@/%@%@"), {d->protocol, host, board, name, ext}),
                   QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QUrl KVR4ChanAPI::flagImageURLFromCountryNameTroll(const QString &countryCode, bool troll) const
{
    // The code becomes part of an address: only what the service sends (two letters for a country, two
    // to four letters and digits for a board's own flag) is taken, so that a post cannot pick another
    // path or a query, nor have any other name fetched.
    const auto fits = [troll](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (troll && u >= '0' && u <= '9');
    };
    const bool sized = troll ? countryCode.size() >= 2 && countryCode.size() <= 4 : countryCode.size() == 2;
    if (!sized || !std::all_of(countryCode.begin(), countryCode.end(), fits))
        return QUrl();
    const QString path = d->staticHost
        + (troll ? QStringLiteral("/image/country/troll/") : QStringLiteral("/image/country/"));
    const QUrl url(fillTemplate(QStringLiteral("%@%@%@.gif"), {d->protocol, path, countryCode.toLower()}),
                   QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QString KVR4ChanAPI::imageHost() const
{
    return d->imageHost;
}

QString KVR4ChanAPI::thumbnailHost() const
{
    return d->thumbnailHost;
}

QString KVR4ChanAPI::staticHost() const
{
    return d->staticHost;
}

// ---- Decoding --------------------------------------------------------------------------------------

bool KVR4ChanAPI::isPostNumber(const QString &number)
{
    return kvrid::isPostNumber(number);
}

QVariantList KVR4ChanAPI::boardsFromJSON(const QVariant &json)
{
    return listUnder(json, QStringLiteral("boards"));
}

QVariantList KVR4ChanAPI::flattenedCatalogue(const QVariant &json)
{
    QVariantList threads;
    if (json.typeId() != QMetaType::QVariantList)
        return threads;
    for (const QVariant &page : json.toList())
        threads += listUnder(page, QStringLiteral("threads"));
    return threads;
}

std::optional<KVRRepliesIndex> KVR4ChanAPI::repliesIndex(const QVariantList &posts, const QString &pattern,
                                                         const std::function<bool()> &keepGoing)
{
    KVRRepliesIndex index;
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        foundation::log(QStringLiteral("KVR4ChanAPI: \"RepliesRegex\" does not compile: %1").arg(expression.errorString()));
        return index;
    }
    for (qsizetype i = posts.size() - 1; i >= 0; --i) {
        if (keepGoing && !keepGoing())
            return std::nullopt;
        const QVariantMap post = posts.at(i).toMap();
        const QVariant comment = post.value(QStringLiteral("com"));
        if (comment.typeId() != QMetaType::QString)
            continue;
        const QString number = textOf(post.value(QStringLiteral("no")));
        // A post without a proper number is left out of the thread, so nothing may point at it.
        if (!isPostNumber(number))
            continue;
        QRegularExpressionMatchIterator matches = expression.globalMatch(comment.toString());
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            for (int group = 1; group <= expression.captureCount(); ++group) {
                QStringList &quoting = index[match.captured(group)];
                if (!quoting.contains(number))
                    quoting.append(number);
            }
        }
    }
    return index;
}

// ---- Requests --------------------------------------------------------------------------------------

bool KVR4ChanAPI::cancelled() const
{
    return d->cancelled;
}

void KVR4ChanAPI::setCancelled(bool cancelled)
{
    d->cancelled = cancelled;
    if (cancelled)
        d->tell([](KVR4ChanAPIDelegate &delegate) { delegate.cancelCurrentOperation(); });
}

void KVR4ChanAPI::cancel()
{
    // The load under way ends here: its tries stop, so a screen that went away asks the board nothing more.
    if (d->load) {
        d->load->request.cancel();
        d->load.reset();
    }
    indicator(false);
    setCancelled(true);
}

KVR4ChanAPIDelegate *KVR4ChanAPI::delegate() const
{
    return d->target();
}

void KVR4ChanAPI::setDelegate(KVR4ChanAPIDelegate *delegate)
{
    d->delegate = delegate ? std::weak_ptr<KVR4ChanAPIDelegate::Anchor>(delegate->m_anchor)
                           : std::weak_ptr<KVR4ChanAPIDelegate::Anchor>();
}

QHash<QString, QString> KVR4ChanAPI::lastModifiedTimes() const
{
    return d->lastModifiedTimes;
}

void KVR4ChanAPI::cleanThread()
{
    d->lastModifiedTimes.remove(kThreadKey);
    d->lastModifiedAddress.clear();
}

namespace {

// Retries as the load asks; a first answer that is late is told to the delegate once per load, while
// the tries go on.
template <typename StatePtr, typename LoadPtr>
net::RequestOptions retrying(const StatePtr &state, const LoadPtr &load, int interval = KVR4ChanAPI::kRetryInterval)
{
    net::RequestOptions options;
    options.retries = KVR4ChanAPI::kRetries;
    options.retryInterval = interval;
    options.late = [state, load] {
        if (load->toldLate || state->cancelled || state->load != load)
            return;
        load->toldLate = true;
        state->tell([](KVR4ChanAPIDelegate &delegate) { delegate.answerIsLate(); });
    };
    return options;
}

} // namespace

void KVR4ChanAPI::loadBoardsList()
{
    d->cancelled = false;
    indicator(true);
    const QString address = boardURL();
    foundation::log(address);
    auto state = d;
    const auto load = d->beginLoad();
    load->request = net::HttpClient::shared()->getJsonValue(
        QUrl(address), retrying(state, load),
        [state](const net::HttpResponse &, const QVariant &json) {
            const QVariantList boards = boardsFromJSON(json);
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.receivedBoards(boards); });
        },
        [state](const net::HttpError &error) {
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.fetchingBoardsFailedWithError(error); });
        });
}

void KVR4ChanAPI::loadThreadsListForBoardPageNumber(const QString &board, qint64 page)
{
    d->cancelled = false;
    indicator(true);
    auto state = d;
    const auto load = d->beginLoad();
    const auto attempted = [](KVR4ChanAPIDelegate &delegate) { delegate.attemptedToFetchThreads(); };
    load->request = net::HttpClient::shared()->getJsonValue(
        QUrl(threadURLWithBoardPage(board, page)), retrying(state, load),
        [state, attempted](const net::HttpResponse &, const QVariant &json) {
            const QVariantList threads = listUnder(json, QStringLiteral("threads"));
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.receivedThreads(threads); }, attempted);
        },
        [state, attempted](const net::HttpError &error) {
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.fetchingThreadsFailedWithError(error); },
                          attempted);
        });
}

void KVR4ChanAPI::loadCatalogueForBoard(const QString &board)
{
    d->cancelled = false;
    indicator(true);
    auto state = d;
    const auto load = d->beginLoad();
    load->request = net::HttpClient::shared()->getJsonValue(
        QUrl(catalogueURLWithBoard(board)), retrying(state, load, kCatalogueRetryInterval),
        [state](const net::HttpResponse &, const QVariant &json) {
            const QVariantList threads = flattenedCatalogue(json);
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.receivedCatalogue(threads); });
        },
        [state](const net::HttpError &error) {
            state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.fetchingCatalogueFailedWithError(error); });
        });
}

void KVR4ChanAPI::loadPostsListForBoardWithReplyDataThreadNumber(const QString &board, bool withReplyData,
                                                                 const QString &threadNumber)
{
    d->cancelled = false;
    indicator(true);
    const QString address = postsURLWithBoardThread(board, threadNumber);
    auto state = d;

    const auto load = d->beginLoad();

    const auto attempted = [](KVR4ChanAPIDelegate &delegate) { delegate.attemptedToFetchPosts(); };
    // The question (HEAD) and the fetch (GET) are one load, with one outcome.
    const auto failed = [state, attempted](const net::HttpError &error) {
        state->report([&](KVR4ChanAPIDelegate &delegate) { delegate.fetchingPostsFailedWithError(error); }, attempted);
    };
    const auto unchanged = [state, attempted] {
        state->report([](KVR4ChanAPIDelegate &delegate) { delegate.noNewPosts(); }, attempted);
    };
    const auto fetch = [state, load, address, withReplyData, attempted, failed] {
        indicator(true);
        load->request = net::HttpClient::shared()->getJsonValue(
            QUrl(address), retrying(state, load),
            [state, load, address, withReplyData, attempted](const net::HttpResponse &response, const QVariant &json) {
                const QString lastModified = response.headerText("Last-Modified");
                state->keepLastModified(address, lastModified);
                const QVariantList posts = listUnder(json, QStringLiteral("posts"));
                const auto deliver = [state, load, posts, lastModified, attempted](const std::optional<KVRRepliesIndex> &replies) {
                    // A load that a newer one replaced meanwhile tells nothing.
                    if (state->load != load)
                        return;
                    state->report(
                        [&](KVR4ChanAPIDelegate &delegate) {
                            delegate.receivedPostsAndReplyDataLastModificationTime(posts, replies, lastModified);
                        },
                        attempted);
                };
                if (!withReplyData) {
                    deliver(std::nullopt);
                    return;
                }
                indicator(true);
                // Matching every comment of a long thread takes the main thread a frame or more: it runs in
                // the background and the answer is delivered on the main thread afterwards (a cancel in
                // between still drops it there).
                const QString pattern = state->apiSettings.value(QStringLiteral("RepliesRegex"));
                foundation::dispatchBackground([posts, pattern, deliver] {
                    std::optional<KVRRepliesIndex> replies = repliesIndex(posts, pattern, {});
                    foundation::dispatchMainAsync([deliver, replies = std::move(replies)] { deliver(replies); });
                });
            },
            failed);
    };

    net::RequestOptions options = retrying(state, load);
    options.ifModifiedSince = state->keptLastModified(address).toLatin1();
    load->request = net::HttpClient::shared()->head(
        QUrl(address), options,
        [state, address, unchanged, fetch](const net::HttpResponse &response) {
            const QString lastModified = response.headerText("Last-Modified");
            const QString kept = state->keptLastModified(address);
            if (!kept.isEmpty() && lastModified == kept) {
                unchanged();
                return;
            }
            state->keepLastModified(address, lastModified);
            fetch();
        },
        [unchanged, failed](const net::HttpError &error) {
            if (error.statusCode() == 304)
                unchanged();
            else
                failed(error);
        });
}
