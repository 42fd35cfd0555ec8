#pragma once

// The browsing screens driven as a user drives them: inside a navigation controller in a window, talking
// to the fake board over real HTTP on loopback.
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"
#include "support/window_mouse.h"
#include "support/note_shown.h"
#include "support/painted_colours.h"

#include "common/KVRLoadingDataView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <vector>

namespace browsing {

using lumaret::test::Fault;
using lumaret::test::FakeBoard;
using lumaret::test::waitUntil;

inline QVariantMap boardEntry(const QString &code, const QString &title, int workSafe, int pages = 10)
{
    return QVariantMap{{QStringLiteral("board"), code},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("ws_board"), workSafe},
                       {QStringLiteral("pages"), pages},
                       {QStringLiteral("max_filesize"), 4194304},
                       {QStringLiteral("max_webm_filesize"), 3145728},
                       {QStringLiteral("max_comment_chars"), 2000}};
}

inline QStringList codesOf(const QVariantList &boards)
{
    QStringList codes;
    for (const QVariant &b : boards)
        codes << b.toMap().value(QStringLiteral("board")).toString();
    return codes;
}

// A press on a row or tile that moves it on the screen, as a reader drags slowly: `before` points up
// while the press is timed, then `after` more once the long press would have begun.
struct SlowDrag {
    const char *name;
    int before;
    int after;
    bool offersSheet;
};

inline const std::vector<SlowDrag> &slowDrags()
{
    static const std::vector<SlowDrag> drags = {
        {"a slow drag of 50 points", 30, 20, false},
        {"a drag of 8 points the list took over", 8, 0, false},
        {"held still", 0, 0, true},
    };
    return drags;
}

// The long-press recogniser on `view`, or null.
inline ui::LongPressGestureRecognizer *longPressOn(ui::View *view)
{
    for (ui::GestureRecognizer *r : view->gestureRecognizers())
        if (auto *press = qobject_cast<ui::LongPressGestureRecognizer *>(r))
            return press;
    return nullptr;
}

// Does the drag with real mouse events through the window, from `at` (window coordinates) upwards.
inline void dragSlowly(QWidget *window, QPoint at, const SlowDrag &drag, ui::LongPressGestureRecognizer *press)
{
    QPointer<ui::LongPressGestureRecognizer> guard(press);
    const QPoint held = at - QPoint(0, drag.before);
    const QPoint end = held - QPoint(0, drag.after);
    lumaret::test::pressAt(window, at);
    lumaret::test::dragTo(window, at, held, qMax(1, drag.before / 2));
    // The press's duration passes with the pointer there.
    EXPECT_TRUE(waitUntil([&] { return !guard || !guard->isTimingPress(); }));
    lumaret::test::dragTo(window, held, end, qMax(1, drag.after / 2));
    lumaret::test::releaseAt(window, end);
    lumaret::test::pumpEvents(20);
}

using lumaret::test::expectNoteShown;

class BrowsingTest : public ::testing::Test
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
        defaults.setBoolForKey(false, KVRSettingKey::AutoRefreshThreads);
        KVRSettingsManager::sharedManager()->loadSettings();
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(10));

        window = new ui::Window();
        window->resize(480, 800);
    }

    void TearDown() override
    {
        delete window;
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }

    // Shows `root` as the root of a navigation stack in the window.
    ui::NavigationController *show(ui::ViewController *root)
    {
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return nav;
    }

    static QVariantList stored(const QString &key)
    {
        return foundation::UserDefaults::standard().arrayForKey(key);
    }

    // The user defaults as the next start would read them from disk, once the writes asked for are done.
    static QVariantList storedOnDisk(const QString &key)
    {
        foundation::UserDefaults::waitForBackgroundWrites();
        foundation::UserDefaults reread(foundation::UserDefaults::standard().filePath());
        return reread.arrayForKey(key);
    }

    FakeBoard board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;
};

} // namespace browsing
