// Start-up as two real processes in a row over one home folder: what the first stored, the second reads,
// and the deletion password never shows up in anything either process printed.
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsManager.h"
#include "support/test_app.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char *kChildHome = "LUMARET_RESTART_TEST_HOME";

QString hashOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// One launch: what start-up does with the store, then a report on stdout (the password only as a hash).
void runAsLaunch()
{
    qputenv("LUMARET_HOME", qgetenv(kChildHome));
    KVRSettingsManager *store = KVRSettingsManager::sharedManager();
    store->setObjectForSettingKeyReload(store->launchCount() + 1, KVRSettingKey::LaunchCount, true);
    printf("LAUNCH_COUNT=%lld\nPASSWORD_SHA256=%s\n", static_cast<long long>(store->launchCount()),
           qPrintable(hashOf(store->deletionPassword())));
    fflush(stdout);
}

struct Launch
{
    qint64 launchCount = -1;
    QString passwordHash;
    QByteArray everythingPrinted;
};

Launch launchChild(const QString &home)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildHome), home);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SettingsRestart.ValuesAndPasswordSurviveARealRestart")});
    Launch result;
    if (!child.waitForFinished(30000))
        return result;
    const QByteArray out = child.readAllStandardOutput();
    result.everythingPrinted = out + child.readAllStandardError();
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("LAUNCH_COUNT="))
            result.launchCount = line.mid(13).toLongLong();
        else if (line.startsWith("PASSWORD_SHA256="))
            result.passwordHash = QString::fromLatin1(line.mid(16));
    }
    return result;
}

} // namespace

TEST(SettingsRestart, ValuesAndPasswordSurviveARealRestart)
{
    if (qEnvironmentVariableIsSet(kChildHome)) {
        runAsLaunch();
        return;
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Launch first = launchChild(home.path());
    const Launch second = launchChild(home.path());
    EXPECT_EQ(first.launchCount, 1) << first.everythingPrinted.toStdString();
    EXPECT_EQ(second.launchCount, 2) << second.everythingPrinted.toStdString();
    ASSERT_EQ(first.passwordHash.size(), 64);
    EXPECT_EQ(second.passwordHash, first.passwordHash);

    // The password as stored, looked for in everything both processes printed (their whole log).
    const QString password = foundation::UserDefaults(home.filePath(QStringLiteral("Preferences/defaults.plist")))
                                 .stringForKey(KVRSettingKey::DeletionPassword);
    ASSERT_EQ(hashOf(password), first.passwordHash);
    for (const Launch &launch : {first, second}) {
        EXPECT_FALSE(launch.everythingPrinted.isEmpty());
        EXPECT_FALSE(launch.everythingPrinted.contains(password.toUtf8()));
        EXPECT_FALSE(launch.everythingPrinted.contains(password.mid(1).toUtf8()));
    }
}
