/*
 * Tests several system services. Rebinding a function by name must send all callers to a
 * replacement that can still reach the original. The audio session's property setter checks the
 * property and its size, and its category setter can be exchanged for a wrapper. The crash
 * reporter validates its key, reads it from settings, writes a report on a fatal signal, and
 * starts once. URL opening reports whether a faked desktop opener found a program. g_original and
 * g_originalCalls are shared between the first test and forceAmbient.
 */
#include "platform/foundation/user_defaults.h"
#include "platform/system/audio_session.h"
#include "platform/system/crash_reporter.h"
#include "platform/system/symbol_rebinding.h"
#include "platform/system/url_opening.h"
#include "support/fake_desktop_opener.h"
#include "support/test_app.h"

#include <QDir>
#include <QTemporaryDir>
#include <optional>
#include <QFile>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using namespace sys;

namespace {

// Counts how many times forceAmbient passed a call on to the original.
int32_t g_originalCalls = 0;
// Filled in by rebindSymbols with the function the name was bound to before, so that forceAmbient
// can call it.
AudioSessionSetPropertyFunction g_original = nullptr;

// Shaped like the replacement start-up installs: forces the category whatever the caller asked.
int32_t forceAmbient(uint32_t property, uint32_t size, const void *value)
{
    // Writes ambient into the caller's buffer through const_cast, so value must point to at least
    // four writable bytes. The test passes a local uint32_t.
    uint32_t ambient = kAudioSessionCategory_AmbientSound;
    std::memcpy(const_cast<void *>(value), &ambient, sizeof ambient);
    ++g_originalCalls;
    return g_original(property, size, value);
}

} // namespace

// After rebinding, a playback request made through callAudioSessionSetProperty goes through
// forceAmbient exactly once. The session then reports ambient and the media role this test expects
// for it.
TEST(SymbolRebinding, ReplacesTheSetterForEveryCallerAndKeepsTheOriginalCallable)
{
    ASSERT_NE(lookupSymbol(kAudioSessionSetPropertySymbol), nullptr);
    Rebinding rebinding{kAudioSessionSetPropertySymbol, reinterpret_cast<AnyFunction>(&forceAmbient),
                        reinterpret_cast<AnyFunction *>(&g_original)};
    // rebindSymbols answers the number of names it rebound: 1 for this single known name.
    ASSERT_EQ(rebindSymbols(&rebinding, 1), 1);
    ASSERT_NE(g_original, nullptr);

    uint32_t playback = kAudioSessionCategory_MediaPlayback;
    EXPECT_EQ(callAudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof playback, &playback),
              kAudioSessionNoError);
    EXPECT_EQ(g_originalCalls, 1);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryAmbient);
    EXPECT_EQ(AudioSession::sharedInstance().mediaRole(), QStringLiteral("animation"));
}

// An unknown name counts for nothing, its previous-function slot is left null, and lookupSymbol
// finds nothing for it.
TEST(SymbolRebinding, UnknownNamesAreSkipped)
{
    AnyFunction previous = nullptr;
    Rebinding rebinding{"NoSuchFunction", reinterpret_cast<AnyFunction>(&forceAmbient), &previous};
    EXPECT_EQ(rebindSymbols(&rebinding, 1), 0);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(lookupSymbol("NoSuchFunction"), nullptr);
}

// A size of 2 is too small for the four-byte category and gives the size error. An unknown
// four-character code gives the unsupported-property error. A correct call stores playback.
TEST(AudioSession, PropertySetterChecksPropertyAndSize)
{
    uint32_t playback = kAudioSessionCategory_MediaPlayback;
    EXPECT_EQ(callAudioSessionSetProperty(kAudioSessionProperty_AudioCategory, 2, &playback),
              kAudioSessionBadPropertySizeError);
    EXPECT_EQ(callAudioSessionSetProperty(fourCharCode("xxxx"), sizeof playback, &playback),
              kAudioSessionUnsupportedPropertyError);
    EXPECT_EQ(callAudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof playback, &playback),
              kAudioSessionNoError);
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSession::CategoryPlayback);

    // known starts true so the test can see otherAudioIsPlaying set it to false.
    bool known = true;
    EXPECT_FALSE(AudioSession::sharedInstance().otherAudioIsPlaying(&known));
    EXPECT_FALSE(known);
}

// The wrapper records each requested category and passes ambient on to the previous setter.
TEST(AudioSession, ExchangedCategorySetterSeesEveryRequestAndCanPassItOn)
{
    AudioSession &session = AudioSession::sharedInstance();
    QStringList seen;
    AudioSession::CategorySetter previous;
    previous = session.exchangeCategorySetter([&](AudioSession &s, const QString &category, QString *error) {
        seen << category;
        return previous(s, AudioSession::CategoryAmbient, error);
    });
    EXPECT_TRUE(session.setCategory(AudioSession::CategoryPlayback));
    EXPECT_EQ(seen, QStringList{AudioSession::CategoryPlayback});
    EXPECT_EQ(session.category(), AudioSession::CategoryAmbient);

    // Puts storeCategory back as the setter, so the next call checks the category directly. An
    // unknown one is refused, and an error text is filled in.
    session.exchangeCategorySetter(&AudioSession::storeCategory);
    QString error;
    EXPECT_FALSE(session.setCategory(QStringLiteral("Loud"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A valid key is exactly 40 hexadecimal digits in either case. The cases reject 39 and 41 digits,
// a non-hex first character, and an empty string.
TEST(CrashReporter, KeyMustBeFortyHexDigits)
{
    struct Case { const char *key; bool valid; };
    const Case cases[] = {
        {"0123456789abcdef0123456789ABCDEF01234567", true},
        {"0123456789abcdef0123456789ABCDEF0123456", false},
        {"0123456789abcdef0123456789ABCDEF012345678", false},
        {"g123456789abcdef0123456789ABCDEF01234567", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CrashReporter::isValidAPIKey(QString::fromLatin1(c.key)), c.valid) << c.key;

    // An invalid key must leave the reporter unstarted.
    EXPECT_FALSE(CrashReporter::sharedReporter().startWithAPIKey(QStringLiteral("not a key")));
    EXPECT_FALSE(CrashReporter::sharedReporter().isStarted());
}

// configuredAPIKey reads the "CrashReporterAPIKey" setting, and does not return a stored value
// that fails the check.
TEST(CrashReporter, KeyComesFromTheSettings)
{
    const QString key = QStringLiteral("89ABCDEF0123456789abcdef0123456789abcdef");
    foundation::UserDefaults::standard().setObjectForKey(key, QStringLiteral("CrashReporterAPIKey"));
    EXPECT_EQ(CrashReporter::configuredAPIKey(), key);
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("short"), QStringLiteral("CrashReporterAPIKey"));
    EXPECT_NE(CrashReporter::configuredAPIKey(), QStringLiteral("short"));
}

TEST(CrashReporter, FatalSignalLeavesAReportInTheAppFolder)
{
    // The fast death-test style forks from this point. The child starts the reporter and raises
    // SIGSEGV, and the parent expects it to die by that same signal.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    EXPECT_EXIT(
        {
            CrashReporter::sharedReporter().startWithAPIKey(key);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    // Back in the parent, exactly one crash-*.txt file is expected. It must contain the signal
    // number and a backtrace, must not contain the key, and must be unreadable by group and
    // others.
    const QDir reports(CrashReporter::reportsDirectory());
    const QStringList files = reports.entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile report(reports.filePath(files.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Signal: 11"));
    EXPECT_TRUE(text.contains("Backtrace:"));
    EXPECT_FALSE(text.contains(key.toLatin1()));
    EXPECT_EQ(report.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(CrashReporter, StartsOnlyOnce)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    CrashReporter &reporter = CrashReporter::sharedReporter();
    EXPECT_TRUE(reporter.startWithAPIKey(key));
    EXPECT_TRUE(reporter.isStarted());
    // A second start returns false once the reporter has started.
    EXPECT_FALSE(reporter.startWithAPIKey(key));
    // Leave the process's default handling in place for the rest of the run.
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGABRT, SIG_DFL);
}

TEST(URLOpening, SaysWhetherTheDesktopsOpenerFoundAProgramForTheAddress)
{
    // The desktop's opener answers 0 when a program took the address, 3 or 4 when none could.
    struct Case {
        int exitCode;
        bool taken;
    };
    // Exit code 0 means a program took the address; 3 and 4 mean none could.
    const std::vector<Case> cases = {{0, true}, {3, false}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exitCode);
        // A fresh fake opener is created for each case with that case's exit code, and it records
        // every address it was asked to open.
        lumaret::test::FakeDesktopOpener opener;
        opener.setExitCode(c.exitCode);
        std::optional<bool> answer;
        sys::URLOpening::openURL(QUrl(QStringLiteral("mailto:someone@example.org")), [&](bool taken) { answer = taken; });
        EXPECT_FALSE(answer.has_value()) << "the answer comes later, from the event loop";
        // Waits up to 10000 ms for the callback to run.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(*answer, c.taken);
        EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org"))});
    }
    // Addresses no program here can take are refused without asking anyone.
    std::optional<bool> answer;
    // The callback still runs later for a refused address, so the test waits for it here too.
    sys::URLOpening::openURL(QUrl(QStringLiteral("tweetbot:///user_profile/x")), [&](bool taken) { answer = taken; });
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(*answer);
}
