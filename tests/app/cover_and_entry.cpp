// The app-switcher cover, the audio set-up of the process entry and the hand-over of addresses from a
// second start.

#include "shell_driver.h"
#include "support/log_capture.h"
#include "support/open_files.h"
#include "support/test_app.h"

#include "app/KVRAudioSessionOverride.h"
#include "app/KVRBlurredWindow.h"
#include "app/KVRInstanceChannel.h"
#include "platform/foundation/log.h"
#include "platform/system/audio_session.h"
#include "platform/system/symbol_rebinding.h"
#include "platform/ui/image_view.h"
#include "platform/ui/window.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace shelltest;

TEST(AppSwitcherCover, CoversTheWindowWhileInactiveWithBlurSwitcherOn)
{
    QVariantMap defaults = firstRunDone();
    defaults.insert(QStringLiteral("BlurSwitcher"), true);
    presetDefaults(defaults);
    Shell shell = launch();
    KVRBlurredWindow *cover = shell.app->overlayWindow();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isHidden());
    EXPECT_FALSE(cover->userInteractionEnabled());

    shell.app->applicationWillResignActive();
    EXPECT_TRUE(cover->isVisible());
    EXPECT_DOUBLE_EQ(cover->alpha(), 1.0);
    EXPECT_EQ(cover->frame(), shell.app->window()->bounds());
    EXPECT_FALSE(cover->blurredImageView()->image().isNull());

    shell.app->applicationDidBecomeActive();
    EXPECT_TRUE(cover->isHidden());
    EXPECT_DOUBLE_EQ(cover->alpha(), 0.0);
    EXPECT_TRUE(shell.app->window()->isVisible());

    // Again: the cover comes back after a fade-in.
    shell.app->applicationWillResignActive();
    EXPECT_TRUE(cover->isVisible());
    EXPECT_DOUBLE_EQ(cover->alpha(), 1.0);
}

TEST(AppSwitcherCover, LeftAloneWithBlurSwitcherOff)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    KVRBlurredWindow *cover = shell.app->overlayWindow();
    shell.app->applicationWillResignActive();
    EXPECT_TRUE(cover->isHidden());
    EXPECT_TRUE(cover->blurredImageView()->image().isNull());
    shell.app->applicationDidBecomeActive();
    EXPECT_TRUE(cover->isHidden());
    EXPECT_DOUBLE_EQ(cover->alpha(), 1.0);
}

TEST(ProcessEntry, AudioRequestsBecomeAmbientThroughBothOverrides)
{
    sys::AudioSession &session = sys::AudioSession::sharedInstance();
    KVRInstallAudioSessionCategoryOverride();
    ASSERT_TRUE(session.setCategory(sys::AudioSession::CategoryPlayback));
    EXPECT_EQ(session.category(), sys::AudioSession::CategoryAmbient);
    ASSERT_TRUE(session.setCategory(KVR_OVERRIDE_AVAUDIOSESSION));
    EXPECT_EQ(session.category(), sys::AudioSession::CategoryPlayback);

    lumaret::test::LogCapture log;
    ASSERT_TRUE(KVRInstallAudioSessionSetterReplacement());
    EXPECT_TRUE(log.contains(QStringLiteral("AudioSessionSetProperty rebound")));
    // What the video player asks for (media playback) becomes a category that mixes with others; the
    // caller's own value is left as it was.
    const uint32_t media = sys::kAudioSessionCategory_MediaPlayback;
    EXPECT_EQ(sys::callAudioSessionSetProperty(sys::kAudioSessionProperty_AudioCategory, sizeof media, &media),
              sys::kAudioSessionNoError);
    EXPECT_EQ(media, sys::kAudioSessionCategory_MediaPlayback);
    bool known = true;
    const bool others = session.otherAudioIsPlaying(&known);
    EXPECT_EQ(session.category(), (!known || others) ? sys::AudioSession::CategoryAmbient
                                                     : sys::AudioSession::CategorySoloAmbient);
    // A value too short to hold a category is not written past its end; the platform judges it.
    const uint16_t tiny = 7;
    EXPECT_EQ(sys::callAudioSessionSetProperty(sys::kAudioSessionProperty_AudioCategory, sizeof tiny, &tiny),
              sys::kAudioSessionBadPropertySizeError);
}

TEST(ProcessEntry, WithoutTheMarkerResourceTheSetterStays)
{
    lumaret::test::LogCapture log;
    const auto before = sys::lookupSymbol(sys::kAudioSessionSetPropertySymbol);
    EXPECT_FALSE(KVRInstallAudioSessionSetterReplacement(QStringLiteral("no-such-marker")));
    EXPECT_TRUE(log.contains(QStringLiteral("replacement disabled")));
    EXPECT_EQ(sys::lookupSymbol(sys::kAudioSessionSetPropertySymbol), before);
}

TEST(InstanceChannel, ASecondStartHandsItsAddressToTheRunningOne)
{
    KVRInstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QStringList received;
    QObject::connect(&channel, &KVRInstanceChannel::messageReceived, [&](const QString &m) { received << m; });

    const auto sendInBackground = [](const QString &message) {
        std::atomic<int> result{-1};
        std::thread sender([&] { result = KVRInstanceChannel::sendToRunningInstance(message, 2000) ? 1 : 0; });
        const bool done = lumaret::test::waitUntil([&] { return result.load() != -1; });
        sender.join();
        return done && result.load() == 1;
    };
    EXPECT_TRUE(sendInBackground(QStringLiteral("lumaret://open?type=board&board=g")));
    EXPECT_TRUE(sendInBackground(QString(5000, QLatin1Char('x'))));
    ASSERT_EVENTUALLY(received.size() == 2);
    EXPECT_EQ(received[0], QStringLiteral("lumaret://open?type=board&board=g"));
    // Too long to be an address: only the request to come forward arrives.
    EXPECT_EQ(received[1], QString());

    // Only the owner may connect.
    const QFileInfo socketFile(KVRInstanceChannel::serverName());
    EXPECT_FALSE(socketFile.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// The program started again, while an instance runs: it hands the address over and ends cleanly, every time.
TEST(InstanceChannel, TheProgramStartedAgainHandsOverAndEndsCleanly)
{
    KVRInstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    QStringList received;
    QObject::connect(&channel, &KVRInstanceChannel::messageReceived, [&](const QString &m) { received << m; });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMARET_HOME"), qEnvironmentVariable("LUMARET_HOME"));
    for (int i = 0; i < 6; ++i) {
        const QString address = QStringLiteral("lumaret://open?type=board&board=g%1").arg(i);
        // Given Qt's own options too, the address is the one after them.
        const QStringList arguments = i % 2 ? QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), address}
                                            : QStringList{address};
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(LUMARET_APP_BINARY), arguments);
        ASSERT_TRUE(second.waitForStarted(10000));
        // Served on this thread's event loop meanwhile.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000)) << i;
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << i << second.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << i;
        ASSERT_EVENTUALLY(received.size() == i + 1);
        EXPECT_EQ(received.last(), address);
    }
}

TEST(InstanceChannel, NobodyListeningMeansNoHandOver)
{
    EXPECT_FALSE(KVRInstanceChannel::sendToRunningInstance(QStringLiteral("lumaret://open?type=home"), 200));
    // Found out without making the channel's folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(KVRInstanceChannel::serverName()).absolutePath()));
}

// An instance that ended without closing leaves its socket file: the next one listens in its place, a
// start that finds only the file hands nothing over, and a client that never ends its line holds up
// no other.
TEST(InstanceChannel, ALeftoverSocketIsReplacedAndASilentClientHoldsUpNoOne)
{
    const QString name = KVRInstanceChannel::serverName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(fd);   // the file stays, nobody listens on it
    }
    ASSERT_TRUE(QFileInfo::exists(name));
    EXPECT_FALSE(KVRInstanceChannel::sendToRunningInstance(QStringLiteral("lumaret://open?type=home"), 200));

    QStringList received;
    {
        KVRInstanceChannel channel;
        ASSERT_TRUE(channel.listen());
        QObject::connect(&channel, &KVRInstanceChannel::messageReceived, [&](const QString &m) { received << m; });

        // Connected, half a line, then nothing.
        const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::send(silent, "lumaret://open?type=bo", 22, 0), 22);

        std::atomic<int> result{-1};
        std::thread sender([&] {
            result = KVRInstanceChannel::sendToRunningInstance(QStringLiteral("lumaret://open?type=board&board=v"), 2000) ? 1 : 0;
        });
        const bool done = lumaret::test::waitUntil([&] { return result.load() != -1; });
        sender.join();
        EXPECT_TRUE(done && result.load() == 1);
        ASSERT_EVENTUALLY(received.size() == 1);
        EXPECT_EQ(received[0], QStringLiteral("lumaret://open?type=board&board=v"));
        // The silent one is dropped in time, its half line never taken for an address.
        char byte;
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0; }, 10000));
        ::close(silent);
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(received.size(), 1);
    }
    // Closed, the channel takes its file away: the next start finds nobody at once.
    EXPECT_FALSE(QFileInfo::exists(name));
}

// Only the process that holds the home's lock makes the socket, and only it removes it: another that
// tries to listen on the same home gets neither, and its end leaves the owner reachable.
TEST(InstanceChannel, OnlyTheOwnerOfTheHomeMakesOrRemovesTheSocket)
{
    QStringList received;
    {
        KVRInstanceChannel owner;
        ASSERT_TRUE(owner.listen());
        EXPECT_TRUE(owner.ownsHome());
        QObject::connect(&owner, &KVRInstanceChannel::messageReceived, [&](const QString &m) { received << m; });
        {
            KVRInstanceChannel other;
            EXPECT_FALSE(other.claimHome());
            EXPECT_FALSE(other.listen());
            EXPECT_FALSE(other.ownsHome());
            EXPECT_FALSE(other.isListening());
        }
        EXPECT_TRUE(QFileInfo::exists(KVRInstanceChannel::serverName()));
        std::atomic<int> result{-1};
        std::thread sender([&] { result = KVRInstanceChannel::sendToRunningInstance(QStringLiteral("lumaret://open?type=home"), 5000) ? 1 : 0; });
        const bool done = lumaret::test::waitUntil([&] { return result.load() != -1; });
        sender.join();
        EXPECT_TRUE(done && result.load() == 1);
        ASSERT_EVENTUALLY(received.size() == 1);
    }
    // The owner gone, the home is free for the next one.
    EXPECT_FALSE(QFileInfo::exists(KVRInstanceChannel::serverName()));
    KVRInstanceChannel next;
    EXPECT_TRUE(next.listen());
}

// A start that does not own the home waits for the owner: until it serves, and takes the home itself when
// the owner ends first; an owner that never answers is waited for no longer than the limit.
TEST(InstanceChannel, AStartWaitsForTheOwnerAndTakesTheHomeWhenItEnds)
{
    using HandOver = KVRInstanceChannel::HandOver;
    struct Waiting {
        std::atomic<int> outcome{-1};
        std::atomic<bool> ownsAfter{false};
        std::thread thread;
        Waiting(const QString &message, int timeoutMs)
        {
            thread = std::thread([this, message, timeoutMs] {
                KVRInstanceChannel start;
                const HandOver handed = start.handOverOrClaim(message, KVRInstanceChannel::now(), timeoutMs);
                ownsAfter = start.ownsHome() && start.isListening();
                outcome = int(handed);
            });
        }
        ~Waiting() { thread.join(); }
        bool ended() const { return outcome.load() != -1; }
    };
    QStringList received;
    auto owner = std::make_unique<KVRInstanceChannel>();
    ASSERT_TRUE(owner->claimHome());
    QObject::connect(owner.get(), &KVRInstanceChannel::messageReceived, [&](const QString &m) { received << m; });

    // An owner that never takes anything is waited for no longer than the limit, and what that start
    // asked for never turns up later.
    {
        Waiting start(QStringLiteral("lumaret://open?type=catalogue&board=g"), 300);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return start.ended(); }, 20000));
        EXPECT_EQ(start.outcome.load(), int(HandOver::Unanswered));
    }
    // The owner still starting: a start waits in its queue until it serves, then it is taken.
    {
        Waiting start(QStringLiteral("lumaret://open?type=board&board=g"), 30000);
        // Begun: it has the lock file open beside the owner while it waits, and it waits.
        ASSERT_EVENTUALLY(lumaret::test::timesOpen(::getpid(), KVRInstanceChannel::lockName()) == 2 || start.ended());
        EXPECT_FALSE(start.ended());
        owner->serve();
        ASSERT_EVENTUALLY(start.ended());
        EXPECT_EQ(start.outcome.load(), int(HandOver::Delivered));
        ASSERT_EVENTUALLY(received.size() == 1);
        EXPECT_EQ(received, QStringList{QStringLiteral("lumaret://open?type=board&board=g")});
    }
    // The owner ends while a start waits for it (its socket already gone, the home still held): the
    // start owns the home and listens in its place.
    owner->stopServing();
    EXPECT_FALSE(QFileInfo::exists(KVRInstanceChannel::serverName()));
    {
        Waiting start(QStringLiteral("lumaret://open?type=home"), 30000);
        ASSERT_EVENTUALLY(lumaret::test::timesOpen(::getpid(), KVRInstanceChannel::lockName()) == 2 || start.ended());
        EXPECT_FALSE(start.ended());
        owner.reset();
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return start.ended(); }, 30000));
        EXPECT_EQ(start.outcome.load(), int(HandOver::Claimed));
        EXPECT_TRUE(start.ownsAfter.load());
    }
}
