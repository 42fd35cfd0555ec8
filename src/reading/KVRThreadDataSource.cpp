#include "reading/KVRThreadDataSource.h"

#include "common/KVRSharedMethods.h"
#include "model/KVRJSONReading.h"
#include "model/KVRModelServices.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "settings/KVRSettingsManager.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>

// ---- Job control ------------------------------------------------------------------------------------------

// Shared by the data source and its parse jobs. A job may outlive its data source: it then notices
// `destroyed` at its next check and stops, and a main-thread call it is waiting for is dropped together
// with `context`, which wakes it.
struct KVRThreadDataSource::Control {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> destroyed{false};
    std::atomic<quint64> generation{0};

    QMutex mutex;                          // guards `context` against the data source's destruction
    QObject *context = nullptr;            // main-thread receiver of the jobs' calls, owned by the source
    KVRThreadDataSource *owner = nullptr;  // dereferenced only on the main thread, while `context` lives

    bool superseded(quint64 generation_) const { return destroyed || generation != generation_; }
    bool stopped(quint64 generation_) const { return superseded(generation_) || cancelled; }
};

struct KVRThreadDataSource::JobInput {
    QVariantList posts;
    std::optional<KVRRepliesIndex> replyData;
    QString board;
    QString thread;
    QString commentPage;
    qreal fontSize = 0;
    int threads = 0;
};

namespace {

// Runs `fn` with the data source on the main thread and waits for it. Answers false without running it
// when the data source is gone (or goes before the call is delivered); the caller never blocks forever.
template <typename Control, typename Fn>
bool callOnMainThread(const std::shared_ptr<Control> &control, Fn fn)
{
    if (foundation::isMainThread()) {
        if (!control->owner)
            return false;
        fn(*control->owner);
        return true;
    }
    struct Waker {
        explicit Waker(std::shared_ptr<QSemaphore> s) : semaphore(std::move(s)) {}
        Waker(const Waker &) = delete;
        Waker &operator=(const Waker &) = delete;
        ~Waker() { semaphore->release(); }
        std::shared_ptr<QSemaphore> semaphore;
    };
    auto done = std::make_shared<QSemaphore>(0);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto waker = std::make_shared<Waker>(done);
    {
        QMutexLocker lock(&control->mutex);
        if (!control->context)
            return false;
        // The posted call owns the only reference to the waker: whether it runs or is dropped with its
        // receiver, the waker goes with it and releases the job.
        QMetaObject::invokeMethod(
            control->context,
            [control, fn = std::move(fn), waker = std::move(waker), ran]() mutable {
                if (control->owner) {
                    *ran = true;
                    fn(*control->owner);
                }
            },
            Qt::QueuedConnection);
    }
    done->acquire();
    return *ran;
}

// Queues `fn` for the main thread without waiting for it: progress reports, which would otherwise hold
// the job (and with it the rendering threads' progress) for a round trip each. Queued calls run in the
// order they were posted, so every report comes before the job's next waited-for call.
template <typename Control, typename Fn>
void postToMainThread(const std::shared_ptr<Control> &control, Fn fn)
{
    QMutexLocker lock(&control->mutex);
    if (!control->context)
        return;
    QMetaObject::invokeMethod(
        control->context,
        [control, fn = std::move(fn)]() mutable {
            if (control->owner)
                fn(*control->owner);
        },
        Qt::QueuedConnection);
}

const QString kRepliesMarker = QStringLiteral("<!--REPLIES-->");

} // namespace

// ---- Life cycle -------------------------------------------------------------------------------------------

KVRThreadDataSource::KVRThreadDataSource(const QString &board, const QString &thread)
    : m_thread(thread),
      m_board(board),
      m_api(std::make_unique<KVR4ChanAPI>()),
      m_control(std::make_shared<Control>()),
      m_context(std::make_unique<QObject>())
{
    m_api->setDelegate(this);
    m_control->context = m_context.get();
    m_control->owner = this;
}

KVRThreadDataSource::~KVRThreadDataSource()
{
    m_api->setDelegate(nullptr);
    {
        QMutexLocker lock(&m_control->mutex);
        m_control->destroyed = true;
        m_control->context = nullptr;
        m_control->owner = nullptr;
    }
    // Drops any call a job is waiting for, which wakes the job; it then stops at its next check.
    m_context.reset();
}

bool KVRThreadDataSource::cancelled() const
{
    return m_control->cancelled;
}

void KVRThreadDataSource::cancel()
{
    m_control->cancelled = true;
    // The screen has gone: the board is asked nothing more for it.
    m_api->cancel();
}

void KVRThreadDataSource::uncancel()
{
    m_control->cancelled = false;
}

// ---- Loading ----------------------------------------------------------------------------------------------

void KVRThreadDataSource::loadPosts()
{
    m_control->cancelled = false;
    const bool withReplies = KVRSettingsManager::sharedManager()->loadReplies();
    m_api->loadPostsListForBoardWithReplyDataThreadNumber(m_board, withReplies, m_thread);
    if (!cancelled() && m_delegate)
        m_delegate->dataSourceRequestedPosts(this);
}

void KVRThreadDataSource::noNewPosts()
{
    if (m_delegate)
        m_delegate->dataSourceReceievedNoNewPosts(this);
}

void KVRThreadDataSource::receivedPostsAndReplyDataLastModificationTime(
    const QVariantList &posts, const std::optional<KVRRepliesIndex> &replyData, const QString &lastModificationTime)
{
    m_lastModificationTime = lastModificationTime;
    startParseJob(posts, replyData);
    foundation::log(QStringLiteral("Done."));
    if (m_delegate)
        m_delegate->dataSourceWillBeginToParsePosts(this);
}

void KVRThreadDataSource::fetchingPostsFailedWithError(const net::HttpError &error)
{
    // The screen has to be able to end its loading state; a cancelled source's screen has gone away.
    if (!cancelled() && m_delegate)
        m_delegate->dataSourceFetchingPostsFailedWithError(this, error);
}

void KVRThreadDataSource::attemptedToFetchPosts()
{
}

void KVRThreadDataSource::answerIsLate()
{
    if (!cancelled() && m_delegate)
        m_delegate->dataSourceAnswerIsLate(this);
}

void KVRThreadDataSource::startParseJob(const QVariantList &posts, const std::optional<KVRRepliesIndex> &replyData)
{
    // Values that settings and the bundle give are taken here, once per answer, so the job reads nothing
    // that the main thread may be changing.
    JobInput input;
    input.posts = posts;
    input.replyData = replyData;
    input.board = m_board;
    input.thread = m_thread;
    input.commentPage = commentTemplate();
    input.fontSize = KVRSettingsManager::sharedManager()->fontSize();
    input.threads = m_renderThreads;

    // A newer answer supersedes any job still running.
    const quint64 generation = ++m_control->generation;
    foundation::dispatchBackground([control = m_control, generation, input = std::move(input)] {
        runParseJob(control, generation, input);
    });
}

void KVRThreadDataSource::runParseJob(const std::shared_ptr<Control> &control, quint64 generation,
                                      const JobInput &input)
{
    QElapsedTimer timer;
    timer.start();

    ParsedThread parsed = postsFromDictionaries(input.posts, input.replyData, input.board, input.commentPage, QDateTime::currentDateTimeUtc(),
                                                input.threads);
    if (control->stopped(generation))
        return;

    callOnMainThread(control, [generation](KVRThreadDataSource &source) {
        if (!source.m_control->stopped(generation) && source.m_delegate)
            source.m_delegate->dataSourceWillBeginToParsePosts(&source);
    });

    const qint64 total = parsed.comments.size();
    const qint64 step = progressStepForPostCount(total);
    foundation::log(QStringLiteral("Every: %1 posts.").arg(step));

    // Progress is told in steps of the rendered count, in order, whichever thread rendered the posts.
    qint64 nextReport = step;
    const auto report = [&](qint64 renderedSoFar) {
        for (; nextReport <= renderedSoFar; nextReport += step) {
            // A job cancelled during a report tells nothing more.
            if (control->stopped(generation))
                return;
            const qint64 rendered = nextReport;
            postToMainThread(control, [generation, rendered, total](KVRThreadDataSource &source) {
                // Queued before a cancel arrived, a report of a cancelled job is not told either.
                if (!source.m_control->stopped(generation) && source.m_delegate)
                    source.m_delegate->dataSourceParsedPostTotalPosts(&source, rendered, total);
            });
        }
    };
    std::vector<KVRAttributedComment> renderedComments;
    const bool finished = renderComments(parsed.comments, input.thread, input.fontSize, renderedComments,
                                         [&] { return control->stopped(generation); }, report, input.threads);
    if (!finished)
        return;
    parsed.attributedComments = QList<KVRAttributedComment>(renderedComments.begin(), renderedComments.end());
    const qint64 rendered = total;

    callOnMainThread(control, [generation](KVRThreadDataSource &source) {
        if (!source.m_control->stopped(generation) && source.m_delegate)
            source.m_delegate->dataSourceParsedAllPosts(&source);
    });
    foundation::log(QStringLiteral("%1 %2").arg(rendered).arg(total));

    callOnMainThread(control, [generation, &parsed](KVRThreadDataSource &source) {
        // Publish only what is still wanted: a cancelled or superseded job leaves the lists as they were.
        if (source.m_control->stopped(generation))
            return;
        source.publish(std::move(parsed));
        if (source.m_delegate)
            source.m_delegate->dataSourceReceivedPosts(&source);
    });
    foundation::log(QStringLiteral("Time: %1").arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 6));
}

// ---- Rendering on every core -----------------------------------------------------------------------------

namespace {

// The comment renderers' own pool, so that a parse job waiting for them never holds a thread they need.
QThreadPool &renderPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // Rendering lays text out with the application's fonts: over before the application object ends.
        foundation::addApplicationWorkPool(&pool);
        return true;
    }();
    Q_UNUSED(sized)
    return pool;
}

// Posts handed out to a rendering thread at a time: small enough to share the work evenly and to notice a
// cancel soon, large enough that taking the next batch costs nothing next to rendering it.
constexpr qint64 kRenderBatch = 8;

} // namespace

int KVRThreadDataSource::threadCount(int asked)
{
    return asked > 0 ? asked : std::max(1, QThread::idealThreadCount());
}

bool KVRThreadDataSource::forEachInParallel(qint64 count, const std::function<void(qint64)> &body,
                                            const std::function<bool()> &stopped,
                                            const std::function<void(qint64)> &progress, int threads)
{
    struct Shared {
        std::atomic<qint64> nextBatch{0};
        std::atomic<qint64> done{0};
        std::atomic<bool> stop{false};
        QMutex mutex;
        QWaitCondition helperDone;
        int helpers = 0;
    } shared;
    const qint64 batches = (count + kRenderBatch - 1) / kRenderBatch;
    // Runs the next batch; false when none is left or the work was stopped.
    const auto runNextBatch = [&]() -> bool {
        if (shared.stop || (stopped && stopped())) {
            shared.stop = true;
            return false;
        }
        const qint64 batch = shared.nextBatch++;
        if (batch >= batches)
            return false;
        const qint64 begin = batch * kRenderBatch;
        const qint64 end = std::min(count, begin + kRenderBatch);
        // A reader who left the thread waits for no more than the items under way: a long comment
        // may take a while, eight of them longer.
        for (qint64 i = begin; i < end; ++i) {
            if (i > begin && stopped && stopped()) {
                shared.stop = true;
                return false;
            }
            body(i);
        }
        shared.done += end - begin;
        return true;
    };
    const auto tell = [&](qint64 done) {
        if (progress && !shared.stop && !(stopped && stopped()))
            progress(done);
    };

    const int helpers = int(std::min<qint64>(threadCount(threads) - 1, std::max<qint64>(0, batches - 1)));
    shared.helpers = helpers;
    for (int h = 0; h < helpers; ++h) {
        renderPool().start([&] {
            while (runNextBatch()) {
            }
            QMutexLocker lock(&shared.mutex);
            if (--shared.helpers == 0)
                shared.helperDone.wakeAll();
        });
    }
    // This thread works too, and between its batches tells the progress of all of them.
    while (runNextBatch())
        tell(shared.done);
    // The helpers use this frame's data: wait for every one of them, telling the progress meanwhile.
    {
        QMutexLocker lock(&shared.mutex);
        while (shared.helpers > 0) {
            shared.helperDone.wait(&shared.mutex, 5);
            lock.unlock();
            tell(shared.done);
            lock.relock();
        }
    }
    if (shared.stop)
        return false;
    tell(count);
    return true;
}

namespace {
std::atomic<quint64> renderedComments{0};
} // namespace

quint64 KVRThreadDataSource::renderedCommentCount()
{
    return renderedComments.load();
}

bool KVRThreadDataSource::renderComments(const QList<KVRPostObjectPtr> &posts, const QString &thread, qreal fontSize,
                                         std::vector<KVRAttributedComment> &out, const std::function<bool()> &stopped,
                                         const std::function<void(qint64)> &progress, int threads)
{
    out.assign(size_t(posts.size()), nullptr);
    const QList<qint64> noneRevealed;
    // Each post's result goes to its own place, so thread order is kept whichever thread renders it.
    return forEachInParallel(
        posts.size(),
        [&](qint64 i) {
            const KVRPostObject &post = *posts.at(i);
            const bool hasPage = !post.comment().isNull() || !post.replyIDs().isEmpty();
            out[size_t(i)] = hasPage ? attributedCommentForPost(post, thread, noneRevealed, fontSize) : nullptr;
            ++renderedComments;
        },
        stopped, progress, threads);
}

void KVRThreadDataSource::publish(ParsedThread &&parsed)
{
    m_identifiers = std::move(parsed.identifiers);
    m_postTypes = std::move(parsed.postTypes);
    m_attributedComments = std::move(parsed.attributedComments);
    m_comments = std::move(parsed.comments);
    // An empty answer has no first post: the thread-wide figures keep their values.
    if (parsed.hasFirstPost) {
        m_htmlTitle = parsed.htmlTitle;
        m_threadLocked = parsed.threadLocked;
        m_threadStickied = parsed.threadStickied;
        m_uniqueIPCount = parsed.uniqueIPCount;
        m_replyCount = parsed.replyCount;
        m_imageCount = parsed.imageCount;
    }
}

// ---- Spoilers ---------------------------------------------------------------------------------------------

QMap<qint64, QList<qint64>> KVRThreadDataSource::exclusionIndexes() const
{
    QMap<qint64, QList<qint64>> byRow;
    if (m_revealedSpoilers.isEmpty())
        return byRow;
    for (qsizetype row = 0; row < m_comments.size(); ++row) {
        const auto it = m_revealedSpoilers.constFind(m_comments.at(row)->postID());
        if (it != m_revealedSpoilers.constEnd())
            byRow.insert(row, *it);
    }
    return byRow;
}

bool KVRThreadDataSource::revealSpoilerAtIndexIndex(int row, qint64 index)
{
    if (row < 0 || row >= m_comments.size() || row >= m_attributedComments.size()) {
        foundation::log(QStringLiteral("Ignored a spoiler reveal in row %1 of %2.").arg(row).arg(m_comments.size()));
        return false;
    }
    const KVRPostObject &post = *m_comments.at(row);
    if (index < 0 || index >= spoilerCountInComment(post.comment())) {
        foundation::log(QStringLiteral("Ignored a reveal of spoiler %1 in row %2.").arg(index).arg(row));
        return false;
    }
    QList<qint64> &revealed = m_revealedSpoilers[post.postID()];
    revealed.append(index);
    m_attributedComments[row] = attributedCommentForPost(post, m_thread, revealed,
                                                         KVRSettingsManager::sharedManager()->fontSize());
    if (m_delegate)
        m_delegate->dataSourceSpoilerRevealedAtIndex(this, row);
    return true;
}

namespace {

// Each spoiler's content, in order: "<s>", the shortest run of at least one character other than a line
// end, "</s>", in any letter case; the search goes on after each spoiler's end. One pass over the comment:
// a "<s>" that finds no end before the line's end means no "<s>" before that line end can find one.
struct SpoilerSpan {
    qsizetype start;
    qsizetype end;
};

std::vector<SpoilerSpan> spoilerSpans(const QString &comment)
{
    std::vector<SpoilerSpan> spans;
    const QStringView text(comment);
    const QLatin1StringView open("<s>");
    const QLatin1StringView close("</s>");
    qsizetype from = 0;
    qsizetype lineEnd = -1; // the end of the line `from` is on, once known
    for (;;) {
        const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const qsizetype content = start + open.size();
        if (lineEnd < content) {
            lineEnd = text.indexOf(u'\n', content);
            if (lineEnd < 0)
                lineEnd = text.size();
        }
        // At least one character of content, so the end is looked for one character on, on this line.
        const qsizetype end = content < lineEnd ? text.left(lineEnd).indexOf(close, content + 1, Qt::CaseInsensitive)
                                                : -1;
        if (end < 0) {
            if (lineEnd >= text.size())
                break;
            from = lineEnd + 1;
            continue;
        }
        spans.push_back({content, end});
        from = end + close.size();
    }
    return spans;
}

} // namespace

qsizetype KVRThreadDataSource::spoilerCountInComment(const QString &comment)
{
    return qsizetype(spoilerSpans(comment).size());
}

void KVRThreadDataSource::hiddenSpoilersForCommentExlusionIndexes(QString &comment, const QList<qint64> *revealed)
{
    const std::vector<SpoilerSpan> spans = spoilerSpans(comment);
    if (spans.empty())
        return;
    const QSet<qint64> shown = revealed ? QSet<qint64>(revealed->cbegin(), revealed->cend()) : QSet<qint64>();
    const QString label = foundation::tr(QStringLiteral("SPOILER"));
    // Spoilers are numbered from the last one; the comment is built anew front to back, so that each
    // spoiler costs its own length however many there are.
    QString result;
    result.reserve(comment.size() + qsizetype(spans.size()) * 80);
    qsizetype copied = 0;
    qint64 number = qint64(spans.size()) - 1;
    for (const SpoilerSpan &span : spans) {
        if (!shown.contains(number)) {
            result.append(QStringView(comment).mid(copied, span.start - copied));
            result.append(QStringLiteral("<a style=\"font-family: monospace\" href=\"FT_INDEX:%1\">").arg(number));
            result.append(label);
            result.append(QLatin1StringView("</a>"));
            copied = span.end;
        }
        --number;
    }
    result.append(QStringView(comment).mid(copied));
    comment = std::move(result);
}

// ---- Parsing and rendering --------------------------------------------------------------------------------

QString KVRThreadDataSource::replyHTMLFromReplyArray(const QStringList &replyIDs)
{
    if (replyIDs.isEmpty())
        return QString(QLatin1String(""));
    QString markup = QStringLiteral("<br><br>");
    // The list is newest first; putting each link in front leaves them in thread order.
    for (const QString &id : replyIDs)
        markup.prepend(QStringLiteral("<a href=\"/#p%1\" class=\"replylink\">&gt;&gt;%1</a> ").arg(id));
    return markup;
}

qint64 KVRThreadDataSource::progressStepForPostCount(qint64 n)
{
    const qint64 divisor = n <= 100 ? 20 : n <= 200 ? 50 : n <= 500 ? 80 : 100;
    const qint64 step = n / divisor;
    return step > 0 ? step : 1;
}

QString KVRThreadDataSource::commentTemplate()
{
    static const QString page = [] {
        const QString resource = foundation::Bundle::main().stringForResource(QStringLiteral("html_comment_template"),
                                                                              QStringLiteral("html"));
        // Without the page every comment would be lost; its two markers alone still show them.
        return resource.isNull() ? QStringLiteral("<!--REPLIES--><!--CONTENT-->") : resource;
    }();
    return page;
}

KVRThreadDataSource::ParsedThread KVRThreadDataSource::postsFromDictionaries(
    const QVariantList &posts, const std::optional<KVRRepliesIndex> &replyData, const QString &board,
    const QString &commentPage, const QDateTime &referenceTime, int threads)
{
    ParsedThread parsed;
    parsed.comments.reserve(posts.size());
    parsed.identifiers.reserve(posts.size());
    parsed.postTypes.reserve(posts.size());

    // The post objects are built on every core, each into its own place; the lists and the first post's
    // figures then follow in thread order on this thread.
    std::vector<KVRPostObjectPtr> built(size_t(posts.size()));
    forEachInParallel(
        posts.size(),
        [&](qint64 i) {
            const QVariant &value = posts.at(i);
            // Anything but a dictionary in the list is not a post.
            if (value.typeId() != QMetaType::QVariantMap)
                return;
            KVRPostObject::Fields fields =
                KVRPostObject::fieldsFromDictionary(value.toMap(), board, referenceTime, commentPage);
            if (replyData) {
                fields.replyIDs = replyData->value(fields.postID);
                fields.replyHTML = replyHTMLFromReplyArray(fields.replyIDs);
            }
            built[size_t(i)] = std::make_shared<const KVRPostObject>(std::move(fields));
        },
        nullptr, nullptr, threads);
    for (qsizetype i = 0; i < posts.size(); ++i) {
        KVRPostObjectPtr &object = built[size_t(i)];
        if (!object)
            continue;
        // Post numbers go into addresses, form fields and headers: a post without a proper one is left out.
        if (!KVR4ChanAPI::isPostNumber(object->postID())) {
            foundation::log(QStringLiteral("Left out a post of /%1/ with the number \"%2\"").arg(board, object->postID()));
            continue;
        }
        parsed.identifiers.append(object->postID());
        parsed.postTypes.append(object->hasImage() ? 1 : 0);
        parsed.comments.append(std::move(object));

        if (!parsed.hasFirstPost) {
            const QVariantMap post = posts.at(i).toMap();
            parsed.hasFirstPost = true;
            parsed.htmlTitle = KVRSharedMethods::titleHTMLFromHTMLSubjectComment(post.value(QStringLiteral("sub")),
                                                                                 post.value(QStringLiteral("com")));
            parsed.threadLocked = kvrjson::truth(post, QStringLiteral("closed"));
            parsed.threadStickied = kvrjson::truth(post, QStringLiteral("sticky"));
            const qint64 uniqueIPs = kvrjson::integer(post, QStringLiteral("unique_ips"), 0);
            parsed.uniqueIPCount = uniqueIPs == 0 ? -1 : uniqueIPs;
            const kvrmodel::ThreadCounts counts = kvrmodel::threadCounts(posts.mid(i));
            parsed.replyCount = counts.replies;
            parsed.imageCount = counts.images;
        }
    }
    return parsed;
}

std::vector<text::Font> KVRThreadDataSource::commentFonts(qreal fontSize)
{
    // The fixed-width family is the one the stylesheet gives code.
    static const QString codeFamily = [] {
        const std::optional<text::AttributedString> code = KVRSharedMethods::attributedStringFromHTML(QStringLiteral("<pre>0</pre>"));
        if (code)
            for (const text::AttributedString::Run &run : code->runs())
                if (run.attributes.has(text::Attribute::Font) && run.attributes.font().monospace)
                    return run.attributes.font().family;
        return QString();
    }();
    std::vector<text::Font> fonts;
    text::Font plain;
    plain.pointSize = fontSize;
    fonts.push_back(plain);
    text::Font code = plain;
    code.family = codeFamily;
    code.monospace = true;
    fonts.push_back(code);
    return fonts;
}

KVRAttributedComment KVRThreadDataSource::attributedCommentForPost(const KVRPostObject &post, const QString &threadID,
                                                                  const QList<qint64> &revealed, qreal fontSize)
{
    QString page = post.comment();
    if (!post.replyIDs().isEmpty())
        page.replace(kRepliesMarker, post.replyHTML());
    hiddenSpoilersForCommentExlusionIndexes(page, revealed.isEmpty() ? nullptr : &revealed);
    KVRSharedMethods::addOPIdentifierToCommentWithPostID(page, threadID);

    std::optional<text::AttributedString> rendered = KVRSharedMethods::attributedStringFromHTML(page);
    if (!rendered)
        return nullptr;
    // The whole text in the system font at the reader's size, whatever families and sizes the markup
    // chose. Weight and slant are the markup's emphasis (bold, italic, the ban note), not a choice of
    // font, and stay; code keeps its fixed-width family, so that indented code and tree drawings stay aligned.
    std::vector<text::AttributedString::Run> runs = rendered->runs();
    for (text::AttributedString::Run &run : runs) {
        text::Font font;
        font.pointSize = fontSize;
        if (run.attributes.has(text::Attribute::Font)) {
            const text::Font &chosen = run.attributes.font();
            font.bold = chosen.bold;
            font.italic = chosen.italic;
            if (chosen.monospace) {
                font.family = chosen.family;
                font.monospace = true;
            }
        }
        run.attributes.setFont(font);
    }
    return std::make_shared<const text::AttributedString>(
        text::AttributedString::fromParts(rendered->string(), std::move(runs)));
}
