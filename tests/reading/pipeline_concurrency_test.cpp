// The parse job against the main thread: cancelling, superseding and destroying while it runs.
#include "data_source_recorder.h"
#include "model/model_fixtures.h"
#include "support/test_app.h"

#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;

namespace {

// Waits until no parse job runs any more (while the main thread keeps serving their calls).
bool jobsFinished()
{
    // Returns false if waitUntil gives up while a job on the global pool is still active, so
    // callers ASSERT on it rather than checking lists a job may still change.
    return waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
}

// Checks that the four published lists have the same length and that each row's comment carries
// the identifier at that same row, which is what keeps them parallel.
void expectParallel(const KVRThreadDataSource &s, qsizetype size)
{
    EXPECT_EQ(s.comments().size(), size);
    EXPECT_EQ(s.identifiers().size(), size);
    EXPECT_EQ(s.postTypes().size(), size);
    EXPECT_EQ(s.attributedComments().size(), size);
    // Bounded by the smaller size so a short comments list fails the size check above instead of
    // indexing past its end.
    for (qsizetype i = 0; i < std::min(size, s.comments().size()); ++i)
        EXPECT_EQ(s.comments().at(i)->postID(), s.identifiers().at(i));
}

} // namespace

TEST(ThreadPipelineJobs, CancelDuringRenderingPublishesNothingAndKeepsTheListsConsistent)
{
    KVRThreadDataSource source(QStringLiteral("g"), QStringLiteral("100"));
    DataSourceRecorder recorder;
    source.setDelegate(&recorder);
    source.receivedPostsAndReplyDataLastModificationTime(threadFixturePosts(QStringLiteral("g_100.json")),
                                                         std::nullopt, QString());
    ASSERT_EVENTUALLY(recorder.has(QStringLiteral("received")));
    // Cleared after the first load has been received, so the counts below see only the second
    // load.
    recorder.events.clear();

    // Cancels on the first progress report; the cancelled() check keeps later reports from calling
    // cancel again.
    recorder.hook = [](KVRThreadDataSource *s, const QString &event) {
        if (event.startsWith(QStringLiteral("progress ")) && !s->cancelled())
            s->cancel();
    };
    // A large answer, so the job is still rendering when the cancel lands.
    source.receivedPostsAndReplyDataLastModificationTime(syntheticPosts(2000), std::nullopt, QStringLiteral("later"));
    ASSERT_TRUE(jobsFinished());
    pumpEvents(20);

    // Both willBegin callbacks of the second load still arrive; only the progress report that
    // triggered the cancel follows them.
    EXPECT_EQ(recorder.count(QStringLiteral("willBegin")), 2);
    EXPECT_EQ(recorder.progress().size(), 1);
    EXPECT_FALSE(recorder.has(QStringLiteral("parsedAll")));
    EXPECT_FALSE(recorder.has(QStringLiteral("received")));
    // The previous load's lists stay, whole and parallel.
    expectParallel(source, 11);
    // Row 0 is still the first load's opening post.
    EXPECT_EQ(source.identifiers().first(), QStringLiteral("100"));
    // The recorder is declared after the source and destroyed first, so the source must stop
    // calling it before then.
    source.setDelegate(nullptr);
}

TEST(ThreadPipelineJobs, ANewerAnswerSupersedesAJobStillRunning)
{
    KVRThreadDataSource source(QStringLiteral("g"), QStringLiteral("100"));
    DataSourceRecorder recorder;
    source.setDelegate(&recorder);
    bool answeredAgain = false;
    // The second answer arrives while the first one's job is rendering.
    recorder.hook = [&](KVRThreadDataSource *s, const QString &event) {
        if (event.startsWith(QStringLiteral("progress ")) && !answeredAgain) {
            answeredAgain = true;
            // Deferred to the event loop, so the second answer is fed from outside the delegate
            // callback, as a real network answer would be.
            QTimer::singleShot(0, [s] {
                s->receivedPostsAndReplyDataLastModificationTime(threadFixturePosts(QStringLiteral("g_100.json")),
                                                                 std::nullopt, QStringLiteral("second"));
            });
        }
    };
    source.receivedPostsAndReplyDataLastModificationTime(syntheticPosts(3000), std::nullopt, QStringLiteral("first"));
    ASSERT_EVENTUALLY(recorder.has(QStringLiteral("received")));
    ASSERT_TRUE(jobsFinished());
    pumpEvents(20);

    ASSERT_TRUE(answeredAgain);
    // The 3000-post job never publishes; the one received event belongs to the 11-post answer.
    EXPECT_EQ(recorder.count(QStringLiteral("received")), 1);
    EXPECT_EQ(recorder.count(QStringLiteral("parsedAll")), 1);
    EXPECT_EQ(recorder.publishedSizes, (QList<QList<qsizetype>>{{11, 11, 11, 11}}));
    expectParallel(source, 11);
    EXPECT_EQ(source.lastModificationTime(), QStringLiteral("second"));
    // No progress of the superseded job reaches the delegate after the newer one's first report.
    const QStringList progress = recorder.progress();
    // Marks the newer job's first report; from there on, any "/3000" report would come from the
    // superseded job.
    const qsizetype firstOfSecond = progress.indexOf(QStringLiteral("progress 1/11"));
    ASSERT_GE(firstOfSecond, 0);
    for (qsizetype i = firstOfSecond; i < progress.size(); ++i)
        EXPECT_TRUE(progress.at(i).endsWith(QStringLiteral("/11"))) << progress.at(i).toStdString();
    source.setDelegate(nullptr);
}

TEST(ThreadPipelineJobs, DestroyingTheSourceWhileItsJobRunsIsSafe)
{
    // On the heap so the deferred lambda can delete it and null the pointer that the wait below
    // watches.
    auto *source = new KVRThreadDataSource(QStringLiteral("g"), QStringLiteral("100"));
    DataSourceRecorder recorder;
    source->setDelegate(&recorder);
    recorder.hook = [&](KVRThreadDataSource *, const QString &event) {
        // Fires early in a 3000-post job, so the job is still running when the source is deleted.
        if (event == QStringLiteral("progress 30/3000")) {
            // Gone from outside any callback, as when its screen closes.
            QTimer::singleShot(0, [&] {
                delete source;
                source = nullptr;
            });
        }
    };
    source->receivedPostsAndReplyDataLastModificationTime(syntheticPosts(3000), std::nullopt, QString());
    ASSERT_EVENTUALLY(source == nullptr);
    ASSERT_TRUE(jobsFinished());
    // Counted once the job has ended; pumping more events must add none, so no queued callback
    // from the deleted source reaches the recorder.
    const qsizetype eventsAtDeath = recorder.events.size();
    pumpEvents(30);
    EXPECT_EQ(recorder.events.size(), eventsAtDeath);
    EXPECT_FALSE(recorder.has(QStringLiteral("received")));
}
