/*
 * Scaffolding for the API tests. RecordingDelegate notes every KVR4ChanAPIDelegate callback by
 * name, in order, and keeps the latest payloads. ApiTest runs each test against a fake board that
 * serves the board fixtures. Tests poll ended() to know a load is over, then compare the event
 * list with the sequence they expect.
 */
#pragma once

#include "platform/net/http_client.h"
#include "service/KVR4ChanAPI.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumaret::test {

// A delegate that writes down every callback in order.
class RecordingDelegate : public KVR4ChanAPIDelegate
{
public:
    // Callback names in arrival order, such as "receivedPosts" followed by "attemptedPosts".
    QStringList events;
    QVariantList boards, catalogue, threads, posts;
    std::optional<KVRRepliesIndex> replies;
    QString lastModified;
    std::optional<net::HttpError> error;

    void fetchingBoardsFailedWithError(const net::HttpError &e) override { failed("boardsFailed", e); }
    void fetchingThreadsFailedWithError(const net::HttpError &e) override { failed("threadsFailed", e); }
    void fetchingCatalogueFailedWithError(const net::HttpError &e) override { failed("catalogueFailed", e); }
    void fetchingPostsFailedWithError(const net::HttpError &e) override { failed("postsFailed", e); }
    void receivedBoards(const QVariantList &b) override { boards = b; events << "receivedBoards"; }
    void receivedCatalogue(const QVariantList &c) override { catalogue = c; events << "receivedCatalogue"; }
    void receivedThreads(const QVariantList &t) override { threads = t; events << "receivedThreads"; }
    void receivedPostsAndReplyDataLastModificationTime(const QVariantList &p, const std::optional<KVRRepliesIndex> &r,
                                                       const QString &lm) override
    {
        posts = p;
        replies = r;
        lastModified = lm;
        events << "receivedPosts";
    }
    void attemptedToFetchThreads() override { events << "attemptedThreads"; }
    void attemptedToFetchPosts() override { events << "attemptedPosts"; }
    void noNewPosts() override { events << "noNewPosts"; }
    void answerIsLate() override { events << "answerIsLate"; }
    void cancelCurrentOperation() override { events << "cancelCurrentOperation"; }

    // True once a callback that closes a load has arrived. Thread and posts loads end with their
    // attempted* event, which follows their outcome; boards and catalogue loads end with the
    // outcome itself. noNewPosts, answerIsLate and cancelCurrentOperation do not end a load.
    bool ended() const
    {
        return events.contains("attemptedPosts") || events.contains("attemptedThreads") ||
               events.contains("receivedBoards") || events.contains("boardsFailed") ||
               events.contains("receivedCatalogue") || events.contains("catalogueFailed");
    }
    // Clears every field so one delegate can serve several loads in a single test.
    void reset()
    {
        events.clear();
        boards.clear();
        catalogue.clear();
        threads.clear();
        posts.clear();
        replies.reset();
        lastModified.clear();
        error.reset();
    }

private:
    // Only the latest error is kept.
    void failed(const char *name, const net::HttpError &e)
    {
        error = e;
        events << name;
    }
};

// A fake board serving the fixtures, and the app's addresses pointed at it over plain HTTP.
class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    static void setUsingHTTPS(bool on);

    // Serves files from the "board" fixture folder.
    FakeBoard board{fixturePath("board")};
    QTemporaryDir dir;
};

} // namespace lumaret::test
