#pragma once

#include "platform/net/http_types.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace net {
class HttpClient;
}

// Quoted post number (text) -> numbers (texts) of the posts quoting it, newest first, each once.
using KVRRepliesIndex = QHash<QString, QStringList>;

// Receives the API client's answers, on the main thread. Every callback is optional: the defaults do
// nothing. The client holds its delegate weakly: a delegate that is destroyed is simply not called.
class KVR4ChanAPIDelegate
{
public:
    KVR4ChanAPIDelegate();
    virtual ~KVR4ChanAPIDelegate();
    KVR4ChanAPIDelegate(const KVR4ChanAPIDelegate &) = delete;
    KVR4ChanAPIDelegate &operator=(const KVR4ChanAPIDelegate &) = delete;

    virtual void fetchingBoardsFailedWithError(const net::HttpError &) {}
    virtual void fetchingThreadsFailedWithError(const net::HttpError &) {}
    virtual void fetchingCatalogueFailedWithError(const net::HttpError &) {}
    virtual void fetchingPostsFailedWithError(const net::HttpError &) {}
    virtual void receivedBoards(const QVariantList &) {}
    virtual void receivedCatalogue(const QVariantList &) {}
    virtual void receivedThreads(const QVariantList &) {}
    // `replyData` is nothing unless reply data was asked for; `lastModificationTime` is the answer's
    // "Last-Modified" text (empty when the answer had none).
    virtual void receivedPostsAndReplyDataLastModificationTime(const QVariantList &,
                                                               const std::optional<KVRRepliesIndex> &,
                                                               const QString &)
    {
    }
    virtual void attemptedToFetchThreads() {}
    virtual void attemptedToFetchPosts() {}
    virtual void noNewPosts() {}
    // The load's first answer is late: its tries go on, and its outcome is told as usual. At most once a
    // load; what to show meanwhile is the screen's business.
    virtual void answerIsLate() {}
    virtual void cancelCurrentOperation() {}

private:
    friend class KVR4ChanAPI;
    struct Anchor {
        KVR4ChanAPIDelegate *delegate;
    };
    std::shared_ptr<Anchor> m_anchor;
};

// The client of the imageboard's read-only JSON interface, and the maker of every service address.
//
// Screens create their own client and are its delegate; requests start on the main thread and every
// completion, retry and callback runs there. A request in flight keeps the client's state alive, so a
// client dropped by its owner still finishes quietly. The URL templates and the scheme are fixed when
// the client is created. The address operations only read, so any thread may call them.
//
// Offline and in tests, LUMARET_API_URLS names a property list replacing the bundled "APIURLs", and
// LUMARET_MEDIA_HOSTS ("image-host,thumbnail-host,static-host", each host or host:port) replaces the
// three compiled-in media hosts.
class KVR4ChanAPI
{
public:
    KVR4ChanAPI();
    ~KVR4ChanAPI();
    KVR4ChanAPI(const KVR4ChanAPI &) = delete;
    KVR4ChanAPI &operator=(const KVR4ChanAPI &) = delete;

    // The process-wide client for addresses (media of thread posts, flags); created on first use from
    // any thread, never released.
    static KVR4ChanAPI &sharedInstance();

    // The URL templates: LUMARET_API_URLS's property list when set, else the bundle's "APIURLs".
    static QHash<QString, QString> apiSettingsFromFile();
    QHash<QString, QString> apiSettings() const;

    // "https://" or "http://", by the setting "UseHTTPS" when the client was created.
    QString protocol() const;

    // ---- Addresses -----------------------------------------------------------------------------------
    QString boardURL() const;
    QString threadURLWithBoardPage(const QString &board, qint64 page) const;
    QString catalogueURLWithBoard(const QString &board) const;
    QString postsURLWithBoardThread(const QString &board, const QString &thread) const;
    QString postURLWithBoard(const QString &board) const;
    QString deletionURLWithBoard(const QString &board) const;
    QString reportURLForBoardPostIdentifier(const QString &board, const QString &postIdentifier) const;
    QString basicReferrerURL() const;
    QString originURL() const;
    QString hostURL() const;
    QString noscriptURL() const;
    QString fallbackURL() const;
    QString captchaImageDomain() const;
    // Address of a posted file, or of its thumbnail (identifier + "s", ".jpg", thumbnail host); an empty
    // URL without identifier or extension. `identifier` is the post's "tim", a number or a text.
    QUrl imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail(const QVariant &identifier,
                                                                     const QString &extension, const QString &board,
                                                                     bool isThumbnail) const;
    QUrl flagImageURLFromCountryNameTroll(const QString &countryCode, bool troll) const;

    // The hosts in use (compiled in, or from LUMARET_MEDIA_HOSTS).
    QString imageHost() const;
    QString thumbnailHost() const;
    QString staticHost() const;

    // ---- Requests: each reports only through the delegate --------------------------------------------
    void loadBoardsList();
    void loadThreadsListForBoardPageNumber(const QString &board, qint64 page);
    void loadCatalogueForBoard(const QString &board);
    void loadPostsListForBoardWithReplyDataThreadNumber(const QString &board, bool withReplyData,
                                                        const QString &threadNumber);
    // Forgets the kept "Last-Modified", so the next thread load fetches in full.
    void cleanThread();
    // Ends the load under way (its tries stop, its outcome is never told) and drops the answers of
    // requests in flight until the next load; tells the delegate.
    void cancel();

    bool cancelled() const;
    void setCancelled(bool cancelled);
    KVR4ChanAPIDelegate *delegate() const;
    void setDelegate(KVR4ChanAPIDelegate *delegate);
    // The Last-Modified table; the only key used is "thread".
    QHash<QString, QString> lastModifiedTimes() const;

    // Whether a post or thread number from the service is one: decimal digits only, at most 19 of them.
    // Numbers go into addresses, form fields and headers; anything else is left out where it is read.
    static bool isPostNumber(const QString &number);

    // The array under "boards" of a decoded boards list; empty when there is none.
    static QVariantList boardsFromJSON(const QVariant &json);
    // The catalogue's pages' "threads", one list in page order.
    static QVariantList flattenedCatalogue(const QVariant &json);
    // The replies index of a thread's posts by the pattern (case-insensitive); `keepGoing` is asked
    // before each post and stops the walk (answering nothing) when it says no.
    static std::optional<KVRRepliesIndex> repliesIndex(const QVariantList &posts, const QString &pattern,
                                                       const std::function<bool()> &keepGoing = {});

    // Fills a template's "%@" and integer placeholders in order; "%%" is a percent sign. Arguments go in
    // literally, whatever they contain.
    static QString fillTemplate(const QString &pattern, const QVariantList &arguments);

    // A load is tried again after a failed connection or a server fault (any other answer is the
    // service's word): up to kRetries more times, at once, or for the catalogue kCatalogueRetryInterval
    // apart (in the HTTP client's retry units, seconds). A new load of a client replaces the one under
    // way: its tries stop and its outcome is never told.
    static constexpr int kRetries = 5;
    static constexpr int kRetryInterval = 0;
    static constexpr int kCatalogueRetryInterval = 5;

private:
    struct State;
    std::shared_ptr<State> d;
};
