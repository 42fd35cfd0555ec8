/*
 * Checks the test harness itself: testHome() must give an existing, empty folder outside ~/.local,
 * and waitUntil() runs the event loop until its condition holds, returning false once its timeout
 * in milliseconds passes.
 */
#include "support/test_app.h"

#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lumaret::test;

TEST(Harness, HomeIsAFreshPrivateFolder)
{
    const QString home = testHome();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_TRUE(QDir(home).exists());
    EXPECT_FALSE(home.startsWith(QDir::homePath() + QStringLiteral("/.local")));
    EXPECT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(Harness, WaitUntilSeesEventsDeliveredByTheLoop)
{
    bool fired = false;
    QTimer::singleShot(30, [&] { fired = true; });
    EXPECT_FALSE(fired);
    EXPECT_TRUE(waitUntil([&] { return fired; }, 2000));
}

TEST(Harness, WaitUntilGivesUpAfterItsTimeout)
{
    bool fired = false;
    QTimer::singleShot(5000, [&] { fired = true; });
    EXPECT_FALSE(waitUntil([&] { return fired; }, 50));
}
