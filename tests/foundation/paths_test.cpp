/*
 * Checks where the path helpers put each folder and that each one exists once asked for. With the
 * test home in place everything sits under it; with LUMARET_HOME unset the folders fall back to
 * the XDG locations and HOME. Preference and temporary folders must allow no group or other
 * access.
 */
#include "platform/foundation/paths.h"
#include "support/test_app.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using foundation::Paths;

namespace {

// The expected path is cleaned first, so the helper must return a path with no doubled or trailing
// separators, and the folder must exist on disk.
void expectFolder(const QString &actual, const QString &expected)
{
    EXPECT_EQ(actual, QDir::cleanPath(expected));
    EXPECT_TRUE(QFileInfo(actual).isDir()) << actual.toStdString() << " was not created";
}

// True when no group or other bit is set; the owner's bits are not looked at.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (QFile::permissions(path) & others) == QFileDevice::Permissions();
}

} // namespace

TEST(Paths, EverythingLivesUnderLumaretHome)
{
    const QString home = lumaret::test::testHome();
    ASSERT_FALSE(home.isEmpty());
    expectFolder(Paths::documentsDirectory(), home + QStringLiteral("/Documents"));
    expectFolder(Paths::appDirectory(), home + QStringLiteral("/Documents/Lumaret"));
    expectFolder(Paths::cachesDirectory(), home + QStringLiteral("/Caches"));
    expectFolder(Paths::temporaryDirectory(), home + QStringLiteral("/tmp"));
    expectFolder(Paths::preferencesDirectory(), home + QStringLiteral("/Preferences"));
    expectFolder(Paths::picturesDirectory(), home + QStringLiteral("/Pictures"));
    EXPECT_EQ(Paths::userDefaultsFile(), home + QStringLiteral("/Preferences/defaults.plist"));
    EXPECT_TRUE(ownerOnly(Paths::preferencesDirectory()));
    EXPECT_TRUE(ownerOnly(Paths::temporaryDirectory()));
}

TEST(Paths, WithoutLumaretHomeTheDesktopLocationsAreUsed)
{
    QTemporaryDir fakeHome;
    ASSERT_TRUE(fakeHome.isValid());
    const QString root = fakeHome.path();
    // With LUMARET_HOME unset and HOME and the XDG variables pointed into a temporary directory,
    // the fallback locations are predictable.
    qunsetenv("LUMARET_HOME");
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());

    expectFolder(Paths::documentsDirectory(), root + QStringLiteral("/data/lumaret"));
    expectFolder(Paths::appDirectory(), root + QStringLiteral("/data/lumaret/Lumaret"));
    expectFolder(Paths::preferencesDirectory(), root + QStringLiteral("/config/lumaret"));
    expectFolder(Paths::cachesDirectory(), root + QStringLiteral("/cache/lumaret"));
    expectFolder(Paths::temporaryDirectory(), root + QStringLiteral("/cache/lumaret/tmp"));
    // Pictures is expected under HOME itself, not under any of the XDG roots set above.
    expectFolder(Paths::picturesDirectory(), root + QStringLiteral("/Pictures/Lumaret"));
    // The temporary folder must not fall back under the system temp path.
    EXPECT_FALSE(Paths::temporaryDirectory().startsWith(QDir::tempPath() + QStringLiteral("/lumaret")));
}
