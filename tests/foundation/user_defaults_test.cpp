/*
 * Exercises foundation::UserDefaults, a key-value store kept in a plist file. The tests check
 * three things: how it tells absent keys from a stored false or zero, how the typed getters
 * convert each stored kind, and how values reach the disk. Every instance here opens the same
 * path, so an instance built after another has synchronised or been destroyed reads back what that
 * one wrote. Values reach the file through synchronize(), through synchronizeInBackground()
 * followed by waitForBackgroundWrites(), or when the instance is destroyed. The tests also cover
 * the file's permissions, how an unparsable file is set aside, and the shared standard() instance.
 */
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "support/test_app.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using foundation::UserDefaults;

namespace {

// Every instance in this file is opened on this one path, and the aside test expects exactly one
// aside file, so a leftover from another test would break it.
QString defaultsPath()
{
    return QDir(lumaret::test::testHome()).filePath(QStringLiteral("test-defaults.plist"));
}

} // namespace

TEST(UserDefaults, TellsAnAbsentKeyFromAStoredZeroOrNo)
{
    UserDefaults defaults(defaultsPath());
    // False and 0 are stored on purpose. The getters give the same false and 0 for an absent key,
    // so only hasKey() and a valid objectForKey() tell the two apart.
    defaults.setBoolForKey(false, QStringLiteral("Off"));
    defaults.setIntegerForKey(0, QStringLiteral("Zero"));

    EXPECT_FALSE(defaults.hasKey(QStringLiteral("Absent")));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Absent")).isValid());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("Absent")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Absent")), 0);
    // An absent string reads as a null QString, not merely an empty one.
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("Absent")).isNull());

    for (const QString &key : {QStringLiteral("Off"), QStringLiteral("Zero")}) {
        EXPECT_TRUE(defaults.hasKey(key));
        EXPECT_TRUE(defaults.objectForKey(key).isValid());
    }
    // Booleans stay Bool rather than becoming numbers, and integers come back as LongLong.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Off")).typeId(), QMetaType::Bool);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Zero")).typeId(), QMetaType::LongLong);

    // Storing nothing removes the key.
    defaults.setObjectForKey(QVariant(), QStringLiteral("Zero"));
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("Zero")));
}

TEST(UserDefaults, TypedReadingsFollowThePlatformRules)
{
    // One stored value and what boolForKey, integerForKey and doubleForKey must each give for it.
    struct Case
    {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
    };
    // Worked readings: 13.7 gives integer 13 and -2.5 gives -2, so integers truncate toward zero.
    // "  42abc" reads 42, skipping leading spaces and stopping at the first non-digit. "YES" and
    // "true" are true for boolForKey but 0 as numbers. An overlong digit string clamps to the
    // qint64 maximum yet reads 1e20 as a double. Maps, lists and byte arrays read as false and 0.
    const QList<Case> cases{
        {QVariant(true), true, 1, 1.0},
        {QVariant(false), false, 0, 0.0},
        {QVariant(qint64(12)), true, 12, 12.0},
        {QVariant(qint64(0)), false, 0, 0.0},
        {QVariant(qint64(-3)), true, -3, -3.0},
        {QVariant(13.7), true, 13, 13.7},
        {QVariant(-2.5), true, -2, -2.5},
        {QVariant(0.0), false, 0, 0.0},
        {QVariant(QStringLiteral("12")), true, 12, 12.0},
        {QVariant(QStringLiteral("  42abc")), true, 42, 42.0},
        {QVariant(QStringLiteral("14.99")), true, 14, 14.99},
        {QVariant(QStringLiteral("YES")), true, 0, 0.0},
        {QVariant(QStringLiteral("true")), true, 0, 0.0},
        {QVariant(QStringLiteral("NO")), false, 0, 0.0},
        {QVariant(QStringLiteral("0")), false, 0, 0.0},
        {QVariant(QStringLiteral("")), false, 0, 0.0},
        {QVariant(QStringLiteral("-5")), true, -5, -5.0},
        {QVariant(QStringLiteral("99999999999999999999")), true, std::numeric_limits<qint64>::max(), 1e20},
        {QVariant(QVariantMap{{QStringLiteral("a"), 1}}), false, 0, 0.0},
        {QVariant(QVariantList{1}), false, 0, 0.0},
        {QVariant(QByteArray("1")), false, 0, 0.0},
    };
    UserDefaults defaults(defaultsPath());
    for (const Case &c : cases) {
        // One key is overwritten in turn, so each case's readings come from its own value;
        // setObjectForKey must accept every kind listed.
        ASSERT_TRUE(defaults.setObjectForKey(c.stored, QStringLiteral("Key")));
        // Failure label: the value's text followed by its Qt type name.
        const std::string what = c.stored.toString().toStdString() + " (" + c.stored.typeName() + ")";
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("Key")), c.asBool) << what;
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("Key")), c.asInteger) << what;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("Key")), c.asDouble) << what;
    }
}

TEST(UserDefaults, SynchronisedValuesAreReadBackByTheNextInstance)
{
    // A map holding a list checks that nested containers survive the round trip through the file.
    const QVariantMap dictionary{{QStringLiteral("g"), QVariantList{QStringLiteral("123")}}};
    {
        UserDefaults first(defaultsPath());
        first.setBoolForKey(false, QStringLiteral("Off"));
        first.setIntegerForKey(30, QStringLiteral("Interval"));
        first.setDoubleForKey(13.5, QStringLiteral("FontSize"));
        first.setObjectForKey(QStringLiteral("_secret"), QStringLiteral("Text"));
        first.setObjectForKey(dictionary, QStringLiteral("Dictionary"));
        // Set and then removed before synchronising, so the key must not reach the file; that is
        // why five keys, not six, are read back.
        first.setObjectForKey(QStringLiteral("gone"), QStringLiteral("Removed"));
        first.removeObjectForKey(QStringLiteral("Removed"));
        ASSERT_TRUE(first.synchronize());
    }
    UserDefaults second(defaultsPath());
    EXPECT_EQ(second.dictionaryRepresentation().size(), 5);
    EXPECT_EQ(second.objectForKey(QStringLiteral("Off")), QVariant(false));
    EXPECT_EQ(second.objectForKey(QStringLiteral("Interval")), QVariant(qint64(30)));
    EXPECT_EQ(second.objectForKey(QStringLiteral("FontSize")), QVariant(13.5));
    EXPECT_EQ(second.stringForKey(QStringLiteral("Text")), QStringLiteral("_secret"));
    EXPECT_EQ(second.dictionaryForKey(QStringLiteral("Dictionary")), dictionary);
    EXPECT_FALSE(second.hasKey(QStringLiteral("Removed")));

    second.removeAllObjects();
    ASSERT_TRUE(second.synchronize());
    // The fresh instance reads the file itself, so the emptied dictionary must have been written
    // by the synchronize above.
    EXPECT_TRUE(UserDefaults(defaultsPath()).dictionaryRepresentation().isEmpty());
}

TEST(UserDefaults, ChangesNotYetSynchronisedAreWrittenWhenTheInstanceGoes)
{
    {
        UserDefaults first(defaultsPath());
        // No synchronize here: the value can reach the file only when this instance is destroyed
        // at the end of the block.
        first.setIntegerForKey(7, QStringLiteral("CacheLife"));
    }
    EXPECT_EQ(UserDefaults(defaultsPath()).integerForKey(QStringLiteral("CacheLife")), 7);
}

TEST(UserDefaults, FileIsOwnerOnly)
{
    UserDefaults defaults(defaultsPath());
    defaults.setObjectForKey(QStringLiteral("_secret"), QStringLiteral("DeletionPassword"));
    ASSERT_TRUE(defaults.synchronize());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(defaultsPath()).constData(), &info), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Tightened again when someone loosened it.
    ASSERT_EQ(::chmod(QFile::encodeName(defaultsPath()).constData(), 0644), 0);
    // A second synchronize must bring a loosened 0644 file back to 0600, so the mode is set on
    // each write, not only when the file is created.
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_EQ(::stat(QFile::encodeName(defaultsPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideNotOverwritten)
{
    QFile file(defaultsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The plist stops mid-key and cannot be parsed; the instance must start empty rather than
    // fail.
    file.write("<?xml version=\"1.0\"?><plist><dict><key>Trunc");
    file.close();

    UserDefaults defaults(defaultsPath());
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    defaults.setIntegerForKey(1, QStringLiteral("LaunchCount"));
    ASSERT_TRUE(defaults.synchronize());

    // The aside copy keeps the file's name plus ".unreadable-" and some suffix. Any suffix
    // matches, but exactly one such file must exist, holding the truncated bytes unchanged.
    const QStringList asides = QDir(lumaret::test::testHome())
                                   .entryList({QStringLiteral("test-defaults.plist.unreadable-*")}, QDir::Files);
    ASSERT_EQ(asides.size(), 1);
    QFile aside(QDir(lumaret::test::testHome()).filePath(asides.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_TRUE(aside.readAll().endsWith("<key>Trunc"));
}

TEST(UserDefaults, RefusesValuesThatCannotBeStored)
{
    UserDefaults defaults(defaultsPath());
    defaults.setIntegerForKey(3, QStringLiteral("Kept"));
    // A null QObject pointer has no plist form, so setObjectForKey returns false and the key stays
    // absent.
    EXPECT_FALSE(defaults.setObjectForKey(QVariant::fromValue(static_cast<QObject *>(nullptr)), QStringLiteral("Bad")));
    EXPECT_FALSE(defaults.hasKey(QStringLiteral("Bad")));
    // Refusing one value must not spoil the rest: the earlier key still reaches the file.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(defaultsPath()).integerForKey(QStringLiteral("Kept")), 3);
}

TEST(UserDefaults, StandardLivesInThePreferencesFolder)
{
    UserDefaults &standard = UserDefaults::standard();
    // standard() must hand back the same instance on every call.
    EXPECT_EQ(&standard, &UserDefaults::standard());
    EXPECT_EQ(standard.filePath(), QDir(lumaret::test::testHome()).filePath(QStringLiteral("Preferences/defaults.plist")));
    standard.setIntegerForKey(5, QStringLiteral("LaunchCount"));
    ASSERT_TRUE(standard.synchronize());
    // Read through Plist::readFile rather than UserDefaults, so this checks the file's own
    // contents, including that the integer is stored as a 64-bit value.
    EXPECT_EQ(foundation::Plist::readFile(standard.filePath())->toMap().value(QStringLiteral("LaunchCount")),
              QVariant(qint64(5)));
}

// A write asked for in the background happens on the writer thread and never puts older values over newer
// ones, whatever mix of background and immediate writes came before; an instance that goes waits for it.
TEST(UserDefaults, BackgroundWritesLandInOrderAndAreWaitedForAtTheEnd)
{
    {
        UserDefaults defaults(defaultsPath());
        for (int i = 1; i <= 50; ++i) {
            defaults.setIntegerForKey(i, QStringLiteral("LaunchCount"));
            defaults.synchronizeInBackground();
            // Every tenth round, a blocking synchronize runs while background writes may still be
            // queued. A fresh reader must then see i, so no queued older write may land after it.
            if (i % 10 == 0) {
                // An immediate write between background ones: the file holds what was set last.
                ASSERT_TRUE(defaults.synchronize());
                EXPECT_EQ(UserDefaults(defaultsPath()).integerForKey(QStringLiteral("LaunchCount")), i);
            }
        }
        defaults.setIntegerForKey(51, QStringLiteral("LaunchCount"));
        defaults.synchronizeInBackground();
        // Static: it waits for the writer thread shared by all instances, after which the file can
        // be read directly.
        UserDefaults::waitForBackgroundWrites();
        EXPECT_EQ(foundation::Plist::readFile(defaultsPath())->toMap().value(QStringLiteral("LaunchCount")),
                  QVariant(qint64(51)));
        defaults.setIntegerForKey(52, QStringLiteral("LaunchCount"));
        // Left pending on purpose: destruction at the end of the block must wait for it, so the
        // next instance reads 52.
        defaults.synchronizeInBackground();
    }
    EXPECT_EQ(UserDefaults(defaultsPath()).integerForKey(QStringLiteral("LaunchCount")), 52);
}
