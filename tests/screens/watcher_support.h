/*
 * Test helpers for the thread watcher: builders for watched-thread records and served thread JSON,
 * readers of what the shared watcher holds in memory and in its saved file, and a fixture that
 * wires the watcher to a fake board. SetUp starts the board, points the address list and media
 * hosts at it through environment variables, turns HTTPS and auto-refresh off, reloads settings,
 * shortens request spacing and attaches a counting delegate. check() drives one update round.
 * TearDown waits for running checks, detaches the delegate and drains saves and pool threads
 * before clearing the environment, because every test shares the one watcher instance.
 */
#pragma once

// The thread watcher against the fake board over real HTTP on loopback, with records as the thread view
// writes them.
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "screens/KVRThreadWatcher.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace watcher {

using lumaret::test::FakeBoard;
using lumaret::test::waitUntil;

// A record as the thread view writes it when the user watches a thread.
inline QVariantMap record(const QVariant &no, const QString &board = QStringLiteral("g"), bool viewed = true,
                          const QString &lastModified = QString(), qint64 replies = 3, qint64 images = 1)
{
    // The no value keeps whatever QVariant type the caller passes, string or number. Title and
    // htmlTitle are built from its text, so no 57 gives "Thread 57" and "Thread <b>57</b>".
    return QVariantMap{
        {QStringLiteral("no"), no},
        {QStringLiteral("board"), board},
        {QStringLiteral("images"), images},
        {QStringLiteral("replies"), replies},
        {QStringLiteral("title"), QStringLiteral("Thread %1").arg(no.toString())},
        {QStringLiteral("thumbnailURL"), QString()},
        {QStringLiteral("imageURL"), QString()},
        {QStringLiteral("LastModified"), lastModified},
        {QStringLiteral("Viewed"), viewed},
        {QStringLiteral("htmlTitle"), QStringLiteral("Thread <b>%1</b>").arg(no.toString())},
        {QStringLiteral("name"), QStringLiteral("Anonymous")},
        {QStringLiteral("capcodeValue"), quint32(0)},
        {QStringLiteral("locked"), false},
        {QStringLiteral("sticky"), false},
        {QStringLiteral("date"), QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC)},
    };
}

// Maps each record's no through KVRThreadWatcher::textForm, giving a list that compares directly
// with string literals whatever type no was stored as.
inline QStringList numbers(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &r : records)
        out << KVRThreadWatcher::textForm(r.toMap().value(QStringLiteral("no")));
    return out;
}

// What the shared watcher holds in memory, in its own order; fileRecords reads the saved file
// instead.
inline QStringList storedNumbers()
{
    return numbers(KVRThreadWatcher::sharedWatcher()->watchedThreads());
}

// An absent thread gives an empty map, so a missing key reads as an invalid QVariant rather than
// failing.
inline QVariantMap stored(const QString &no, const QString &board = QStringLiteral("g"))
{
    return KVRThreadWatcher::sharedWatcher()->dictionaryForPostWithIdentifierOnBoard(no, board).value_or(QVariantMap());
}

// The file as another program would read it, once every save has landed.
inline QVariantList fileRecords()
{
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    // Saves may still be pending; reading before they finish would see an older file.
    w->waitForSaves();
    // A missing or unreadable file gives an invalid QVariant and so an empty list.
    return foundation::Plist::readFile(w->watchedThreadsPath()).value_or(QVariant()).toList();
}

// One opening post carries the reply and image counts, followed by replies numbered no+1 through
// no+replies: no 100 with 2 replies gives posts 100, 101 and 102.
inline QByteArray threadJSON(qint64 no, qint64 replies, qint64 images)
{
    QVariantList posts{QVariantMap{{QStringLiteral("no"), no},
                                   {QStringLiteral("replies"), replies},
                                   {QStringLiteral("images"), images},
                                   {QStringLiteral("sub"), QStringLiteral("Subject")},
                                   {QStringLiteral("com"), QStringLiteral("Opening post")},
                                   {QStringLiteral("time"), 1764590400}}};
    for (qint64 i = 1; i <= replies; ++i)
        posts.append(QVariantMap{{QStringLiteral("no"), no + i}, {QStringLiteral("com"), QStringLiteral("reply")}});
    return QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("posts"), posts}}).toJson(QJsonDocument::Compact);
}

// Counts delegate calls, as the watcher list does.
struct DelegateProbe : KVRThreadWatcherDelegate {
    // Raised once per watchedThreadsUpdated; tests compare it before and after a check.
    int calls = 0;
    void watchedThreadsUpdated() override { ++calls; }
};

class WatcherBoardTest : public ::testing::Test
{
protected:
    // Defaults are written before loadSettings so the reloaded settings pick up UseHTTPS and
    // AutoRefreshWatcher off. ASSERT_TRUE aborts the test if the board cannot listen or the list
    // cannot be written.
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        ASSERT_TRUE(board.writeApiUrlsPlist(plist));
        lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
        lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::AutoRefreshWatcher);
        KVRSettingsManager::sharedManager()->loadSettings();
        // A 5 ms gap between the watcher's requests keeps a check over several threads short.
        KVRThreadWatcher::sharedWatcher()->setRequestSpacing(std::chrono::milliseconds(5));
        KVRThreadWatcher::sharedWatcher()->setDelegate(&probe);
    }

    void TearDown() override
    {
        // Waiting for checks to finish first means no answer is still in flight once the delegate
        // is detached and the board goes away.
        waitUntil([] { return KVRThreadWatcher::sharedWatcher()->runningChecks() == 0; });
        // Detached before the fixture, and the probe it points to, is destroyed.
        KVRThreadWatcher::sharedWatcher()->setDelegate(nullptr);
        KVRThreadWatcher::sharedWatcher()->waitForSaves();
        // Pool work must finish before the next test starts with the same shared watcher.
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }

    static QString path(const QString &no, const QString &boardCode = QStringLiteral("g"))
    {
        // Board "g" and no "57" give /g/thread/57.json.
        return QStringLiteral("/%1/thread/%2.json").arg(boardCode, no);
    }

    // Serves a thread with fixed counts and Last-Modified text.
    void serve(const QString &no, qint64 replies, qint64 images, const QByteArray &lastModified,
               const QString &boardCode = QStringLiteral("g"))
    {
        // The body's number comes from toLongLong, so a non-numeric no writes 0 into the JSON
        // while the path keeps the text.
        board.setContent(path(no, boardCode), threadJSON(no.toLongLong(), replies, images), "application/json");
        board.setLastModified(path(no, boardCode), lastModified);
    }

    // Runs one check and waits until its HEADs are answered and the fetches they started have landed.
    bool check()
    {
        KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
        w->checkForUpdates();
        // runningChecks reaches zero once every HEAD is answered; waitUntil returns false on
        // timeout, and check() passes that on.
        const bool done = waitUntil([&] { return w->runningChecks() == 0; });
        // The 150 ms pump lets GETs started by changed HEADs finish and reach the watcher.
        lumaret::test::pumpEvents(150);
        return done;
    }

    FakeBoard board;
    // Holds the address list written in SetUp; the environment variable points into it, so it
    // lives as long as the test.
    QTemporaryDir dir;
    DelegateProbe probe;
};

} // namespace watcher
