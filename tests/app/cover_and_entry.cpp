// The app-switcher cover, the audio set-up of the process entry and the hand-over of addresses from a
// second start.

#include "shell_driver.h"
#include "support/test_app.h"

#include "app/KVRAudioSessionOverride.h"
#include "app/KVRBlurredWindow.h"
#include "app/KVRInstanceChannel.h"
#include "platform/foundation/log.h"
#include "platform/system/audio_session.h"
#include "platform/system/symbol_rebinding.h"
#include "platform/ui/image_view.h"
#include "platform/ui/window.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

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

    foundation::LogCapture log;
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
    foundation::LogCapture log;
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

TEST(InstanceChannel, NobodyListeningMeansNoHandOver)
{
    EXPECT_FALSE(KVRInstanceChannel::sendToRunningInstance(QStringLiteral("lumaret://open?type=home"), 200));
}
