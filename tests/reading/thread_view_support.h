#pragma once

// A thread view driven as a user drives it: inside a navigation controller in a window, talking to the
// fake board over real HTTP on loopback.
#include "model/model_fixtures.h"
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

// Waits for what the test needs to happen (a load of a long thread, say), however long a loaded machine
// takes: only the test program's own time limit ends the wait, not a guess of how long it should take.
#define ASSERT_WHEN(cond) \
    ASSERT_TRUE(::lumaret::test::waitUntil([&] { return static_cast<bool>(cond); }, 110000)) << "never happened: " #cond

namespace threadview {

using lumaret::test::FakeBoard;
using lumaret::test::waitUntil;

inline QByteArray threadJSON(const QVariantList &posts)
{
    QVariantMap root;
    root.insert(QStringLiteral("posts"), posts);
    return QJsonDocument::fromVariant(root).toJson(QJsonDocument::Compact);
}

// A thread of `count` posts: every third one has a file (the board's fixture image), the opening post a
// subject. Numbers start at 1000.
inline QVariantList numberedPosts(int count)
{
    QVariantList posts = syntheticPosts(count);
    for (int i = 0; i < posts.size(); ++i) {
        QVariantMap p = posts[i].toMap();
        if (i % 3 == 0) {
            p.insert(QStringLiteral("tim"), 1399022071123LL);
            p.insert(QStringLiteral("ext"), QStringLiteral(".png"));
            p.insert(QStringLiteral("filename"), QStringLiteral("picture%1").arg(i));
            p.insert(QStringLiteral("fsize"), 20480 + i);
            p.insert(QStringLiteral("w"), 400);
            p.insert(QStringLiteral("h"), 300);
        }
        posts[i] = p;
    }
    return posts;
}

class ThreadViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
        ASSERT_TRUE(board.listen());
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        ASSERT_TRUE(board.writeApiUrlsPlist(plist));
        lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
        lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(false, KVRSettingKey::UseHTTPS);
        defaults.setBoolForKey(true, KVRSettingKey::ShowReplies);
        defaults.setBoolForKey(false, KVRSettingKey::AutoRefreshThreads);
        KVRSettingsManager::sharedManager()->loadSettings();
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(10));

        window = new ui::Window();
        root = new ui::ViewController();
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->resize(480, 800);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        delete window;
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }

    static QString threadPath(const QString &board, const QString &number)
    {
        return QStringLiteral("/%1/thread/%2.json").arg(board, number);
    }

    void serve(const QString &number, const QVariantList &posts, const QByteArray &lastModified,
               const QString &boardCode = QStringLiteral("g"))
    {
        const QString path = threadPath(boardCode, number);
        board.setContent(path, threadJSON(posts), "application/json");
        board.setLastModified(path, lastModified);
    }

    // Pushes a thread view as the catalogue would, and lets it load.
    QPointer<KVRPostViewController> open(const QString &number, const QString &boardCode = QStringLiteral("g"),
                                         const QString &subtitle = QStringLiteral("A thread"))
    {
        QVariantMap reference;
        reference.insert(QStringLiteral("board"), boardCode);
        reference.insert(QStringLiteral("number"), number);
        reference.insert(QStringLiteral("subtitle"), subtitle);
        auto *vc = new KVRPostViewController(reference);
        vc->setMaxCommentChars(2000);
        nav->pushViewController(vc, false);
        return vc;
    }

    static int rows(KVRPostViewController *vc) { return vc->tableView()->numberOfRowsInSection(0); }

    // Requests for a /g/ thread itself (HEAD and GET); the rows' pictures may still be on their way.
    int threadRequests(const QString &number) const
    {
        return board.count("HEAD", threadPath(QStringLiteral("g"), number))
            + board.count("GET", threadPath(QStringLiteral("g"), number));
    }

    // No load running and no row heights on their way (their arrival reloads the table and deals the
    // cells out anew).
    static bool idle(KVRPostViewController *vc) { return !vc->isLoading() && !vc->rowHeightsPending(); }

    // Waits for the load to end and for the rest of the posts' arrival that runs from the event loop.
    static bool settle(KVRPostViewController *vc, int expectedRows)
    {
        // However long parsing takes on a loaded machine: the load's end is the event waited for.
        const bool done = waitUntil([&] { return vc && rows(vc) == expectedRows && idle(vc); }, 110000);
        lumaret::test::pumpEvents(30);
        return done;
    }

    static void setAutoRefresh(bool on, qint64 interval = 10)
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(on, KVRSettingKey::AutoRefreshThreads);
        defaults.setIntegerForKey(interval, KVRSettingKey::ThreadRefreshInterval);
        KVRSettingsManager::sharedManager()->loadSettings();
    }

    FakeBoard board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
    ui::NavigationController *nav = nullptr;
};

} // namespace threadview
