#pragma once

#include "model/KVRPostObject.h"
#include "platform/net/http_types.h"
#include "platform/text/attributed_string.h"
#include "service/KVR4ChanAPI.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class KVRThreadDataSource;

// A post's rendered comment, shared between the data source and whoever shows it; null for a post that
// has neither a comment page nor reply IDs.
using KVRAttributedComment = std::shared_ptr<const text::AttributedString>;

// What a thread data source tells the screen that shows the thread. Every callback runs on the main
// thread; all of them are optional (they do nothing unless overridden).
class KVRThreadDataSourceDelegate
{
public:
    virtual ~KVRThreadDataSourceDelegate() = default;

    // A parse job has replaced all lists together; they are consistent from now on.
    virtual void dataSourceReceivedPosts(KVRThreadDataSource *) {}
    // Sent when posts arrived, and again when their rendering starts.
    virtual void dataSourceWillBeginToParsePosts(KVRThreadDataSource *) {}
    // Rendering progress: `parsed` of `total` posts rendered so far.
    virtual void dataSourceParsedPostTotalPosts(KVRThreadDataSource *, qint64 parsed, qint64 total)
    {
        Q_UNUSED(parsed)
        Q_UNUSED(total)
    }
    // Every comment is rendered; the lists follow with dataSourceReceivedPosts.
    virtual void dataSourceParsedAllPosts(KVRThreadDataSource *) {}
    // The load has been asked of the service.
    virtual void dataSourceRequestedPosts(KVRThreadDataSource *) {}
    // A spoiler was revealed and the row rendered again.
    virtual void dataSourceSpoilerRevealedAtIndex(KVRThreadDataSource *, qint64 row) { Q_UNUSED(row) }
    // The thread has not changed since the last load.
    virtual void dataSourceReceievedNoNewPosts(KVRThreadDataSource *) {}
    // The load's first answer is late; it goes on, and its outcome follows.
    virtual void dataSourceAnswerIsLate(KVRThreadDataSource *) {}
    // The thread could not be fetched (after the client's retries); a thread that is gone answers 404
    // (`error.statusCode()`). The lists keep the previous load's values.
    virtual void dataSourceFetchingPostsFailedWithError(KVRThreadDataSource *, const net::HttpError &error)
    {
        Q_UNUSED(error)
    }
};

// The thread data pipeline: for one thread of one board it asks its own API client whether the thread
// changed, turns the posts into KVRPostObjects, renders every comment into attributed text on the global
// background queue, works out the thread-wide figures of the first post and tells its delegate, on the
// main thread, how far it has come. It also turns spoilers into "FT_INDEX:" link blocks and reveals them
// one at a time.
//
// Publication: a parse job builds all its lists privately and publishes them together on the main thread,
// right before dataSourceReceivedPosts, so readers on the main thread never see a mix of two loads. A newer
// answer supersedes a job still running (the old one stops and publishes nothing); a job that meets
// `cancel` publishes nothing either, so the lists always stay parallel.
//
// Use from the main thread only. The delegate is not owned: it must outlive the data source or be
// cleared with setDelegate(nullptr) first.
class KVRThreadDataSource : public KVR4ChanAPIDelegate
{
public:
    KVRThreadDataSource(const QString &board, const QString &thread);
    ~KVRThreadDataSource() override;

    KVRThreadDataSource(const KVRThreadDataSource &) = delete;
    KVRThreadDataSource &operator=(const KVRThreadDataSource &) = delete;

    void setDelegate(KVRThreadDataSourceDelegate *delegate) { m_delegate = delegate; }
    KVRThreadDataSourceDelegate *delegate() const { return m_delegate; }

    // Starts a load: a freshness check, then the posts when the thread changed.
    void loadPosts();
    // Ends the current load: its request and tries stop, nothing more of it reaches the delegate, and a
    // running parse job stops and publishes nothing.
    void cancel();
    void uncancel();
    bool cancelled() const;

    // Reveals spoiler `index` (0 is the comment's last spoiler) of the post at `row` and renders the row
    // again. The spoiler is remembered with its post, not its row, so it stays with the post when rows
    // shift. Answers false, and changes nothing, for a row or spoiler number that does not exist.
    bool revealSpoilerAtIndexIndex(int row, qint64 index);

    const QString &board() const { return m_board; }
    const QString &thread() const { return m_thread; }
    KVR4ChanAPI &api() { return *m_api; }

    const QList<KVRPostObjectPtr> &comments() const { return m_comments; }
    const QStringList &identifiers() const { return m_identifiers; }
    // 1 for a post with an attached file, 0 for every other post.
    const QList<int> &postTypes() const { return m_postTypes; }
    const QList<KVRAttributedComment> &attributedComments() const { return m_attributedComments; }
    // Row -> spoiler numbers revealed in that row, for the posts now in the lists.
    QMap<qint64, QList<qint64>> exclusionIndexes() const;
    const QString &lastModificationTime() const { return m_lastModificationTime; }
    const QString &htmlTitle() const { return m_htmlTitle; }
    bool threadLocked() const { return m_threadLocked; }
    bool threadStickied() const { return m_threadStickied; }
    qint64 uniqueIPCount() const { return m_uniqueIPCount; }
    qint64 replyCount() const { return m_replyCount; }
    qint64 imageCount() const { return m_imageCount; }

    // The thread view empties the lists with these when it goes away.
    void setComments(const QList<KVRPostObjectPtr> &comments) { m_comments = comments; }
    void setIdentifiers(const QStringList &identifiers) { m_identifiers = identifiers; }
    void setAttributedComments(const QList<KVRAttributedComment> &comments) { m_attributedComments = comments; }

    // The API client's answers (main thread).
    void noNewPosts() override;
    void receivedPostsAndReplyDataLastModificationTime(const QVariantList &posts,
                                                       const std::optional<KVRRepliesIndex> &replyData,
                                                       const QString &lastModificationTime) override;
    void fetchingPostsFailedWithError(const net::HttpError &error) override;
    void attemptedToFetchPosts() override;
    void answerIsLate() override;

    // ---- The pipeline's steps, usable on any thread ---------------------------------------------------

    // Everything one answer's parse produces.
    struct ParsedThread {
        QList<KVRPostObjectPtr> comments;
        QStringList identifiers;
        QList<int> postTypes;
        QList<KVRAttributedComment> attributedComments; // filled by rendering
        bool hasFirstPost = false;
        QString htmlTitle;
        bool threadLocked = false;
        bool threadStickied = false;
        qint64 uniqueIPCount = -1;
        qint64 replyCount = 0;
        qint64 imageCount = 0;
    };

    // Builds the post objects and the parallel lists of one answer and reads the first post's figures.
    // `commentPage` is the comment template; `referenceTime` the moment relative times are measured from.
    // Runs on up to `threads` threads (0: one per core).
    static ParsedThread postsFromDictionaries(const QVariantList &posts, const std::optional<KVRRepliesIndex> &replyData,
                                              const QString &board, const QString &commentPage,
                                              const QDateTime &referenceTime, int threads = 0);

    // Renders one post's comment: reply links in place, spoilers hidden except `revealed`, quotes of the
    // opening post `threadID` marked, set in the system font at `fontSize` points with its bold and italic.
    // The upright, regular fonts comments are drawn in at `fontSize` (see attributedCommentForPost): the
    // system font, and the fixed-width family code keeps. Bold and italic runs add their own faces of these.
    static std::vector<text::Font> commentFonts(qreal fontSize);
    static KVRAttributedComment attributedCommentForPost(const KVRPostObject &post, const QString &threadID,
                                                         const QList<qint64> &revealed, qreal fontSize);

    // Links to the quoting posts (newest first in `replyIDs`) in thread order, then two line breaks;
    // the empty text without reply IDs.
    static QString replyHTMLFromReplyArray(const QStringList &replyIDs);

    // Replaces the text of every spoiler not in `revealed` by its "FT_INDEX:" link block. Spoilers are
    // numbered from the comment's last one (0) backwards.
    static void hiddenSpoilersForCommentExlusionIndexes(QString &comment, const QList<qint64> *revealed);
    static qsizetype spoilerCountInComment(const QString &comment);

    // How many rendered posts lie between two progress reports, for `n` posts.
    static qint64 progressStepForPostCount(qint64 n);

    // This data source's answers are parsed and their comments rendered on this many threads at once (0,
    // the default: one per core); a change holds from the next answer.
    void setRenderThreadCount(int threads) { m_renderThreads = std::max(0, threads); }
    int renderThreadCount() const { return threadCount(m_renderThreads); }
    // The threads used when `asked` are asked for (0: one per core).
    static int threadCount(int asked);
    // Runs `body` for 0..count-1 in small batches on up to threadCount(threads) threads including the
    // caller's; `progress` runs on the calling thread with the count done so far, growing, and `stopped`
    // (may be empty) is asked before each item: once it says so, no thread starts another. Answers false
    // when it stopped before the end.
    static bool forEachInParallel(qint64 count, const std::function<void(qint64)> &body,
                                  const std::function<bool()> &stopped = {},
                                  const std::function<void(qint64)> &progress = {}, int threads = 0);
    // Renders every post's comment into `out` (a post without a page gets the null marker), in thread order,
    // as forEachInParallel runs its items. Answers false when it stopped before the end.
    static bool renderComments(const QList<KVRPostObjectPtr> &posts, const QString &thread, qreal fontSize,
                               std::vector<KVRAttributedComment> &out, const std::function<bool()> &stopped,
                               const std::function<void(qint64)> &progress, int threads = 0);
    // Comments renderComments has rendered in this process, for measuring how much work a load did.
    static quint64 renderedCommentCount();

    // The "html_comment_template" page, read once from the bundle.
    static QString commentTemplate();

private:
    struct Control;
    struct JobInput;

    void startParseJob(const QVariantList &posts, const std::optional<KVRRepliesIndex> &replyData);
    static void runParseJob(const std::shared_ptr<Control> &control, quint64 generation, const JobInput &input);
    void publish(ParsedThread &&parsed);

    QString m_thread;
    QString m_board;
    std::unique_ptr<KVR4ChanAPI> m_api;
    std::shared_ptr<Control> m_control;
    int m_renderThreads = 0;
    std::unique_ptr<QObject> m_context; // receives the parse jobs' main-thread calls
    bool m_threadStickied = false;
    bool m_threadLocked = false;
    QList<KVRPostObjectPtr> m_comments;
    QStringList m_identifiers;
    QList<int> m_postTypes;
    QList<KVRAttributedComment> m_attributedComments;
    // Revealed spoiler numbers by post number, so that they follow their post when rows shift.
    QHash<QString, QList<qint64>> m_revealedSpoilers;
    QString m_lastModificationTime;
    QString m_htmlTitle;
    qint64 m_uniqueIPCount = 0;
    qint64 m_replyCount = 0;
    qint64 m_imageCount = 0;
    KVRThreadDataSourceDelegate *m_delegate = nullptr;
};
