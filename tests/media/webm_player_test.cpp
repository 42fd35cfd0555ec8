// The WebM player used as a user would: opened over a screen, the video downloaded from the fake board
// over loopback and played by libVLC (no sound device), its controls pressed, closed again.
#include "media/KVRWebMViewController.h"
#include "support/log_capture.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/player/vlc_instance.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/window.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace lumaret::test;
using player::MediaPlayerState;

namespace {

const QString kVideoPath = QStringLiteral("/wsg/1400000000001.webm");

QByteArray fixtureVideo()
{
    QFile f(fixturePath(QStringLiteral("media/loop.webm")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class WebMPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting libVLC scans its plug-ins: seconds on a loaded machine. Started here, so the waits
        // below measure playback only.
        player::enqueue([] { player::sharedInstance(); });
        ASSERT_TRUE(player::drainQueue(60000));
        ASSERT_TRUE(board.listen());
        video = fixtureVideo();
        ASSERT_FALSE(video.isEmpty());
        board.setContent(kVideoPath, video, "video/webm");
        root->view()->setBackgroundColor(QColor(40, 110, 200));
        window.resize(640, 480);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        if (root->presentedViewController())
            root->dismissViewController(false);
        pumpEvents(50);
        EXPECT_TRUE(player::drainQueue());
    }

    KVRWebMViewController *open(const QUrl &url)
    {
        auto *p = new KVRWebMViewController;
        p->setModalAnimation();
        p->setWebMURL(url);
        root->presentViewController(p, true);
        return p;
    }
    QStringList keptFiles() const
    {
        return QDir(foundation::Paths::temporaryDirectory()).entryList(QDir::Files);
    }
    static bool playing(KVRWebMViewController *p)
    {
        return p->mediaPlayer() && p->mediaPlayer()->isPlaying() && p->movieView()->hasPicture();
    }

    FakeBoard board;
    QByteArray video;
    ui::Window window;
    ui::ViewController *root = new ui::ViewController;
};

// The player when libVLC cannot be loaded, in a process of its own (the library, once loaded, stays): the
// test that starts it puts what the system's loader finds under libVLC's name.
class WebMPlayerWithoutLibrary : public WebMPlayer
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("LUMARET_VLC_LIBRARY_CHILD"))
            GTEST_SKIP() << "started by WebMPlayerLibrary only";
        WebMPlayer::SetUp();
    }
    lumaret::test::LogCapture log;
};

} // namespace

TEST_F(WebMPlayerWithoutLibrary, ChildOpensAVideo)
{
    // Twice: a second video in the same process says so too, and neither hangs nor crashes.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
        ASSERT_TRUE(waitUntil([&] { return p->messageLabel()->isVisible(); }, 30000));
        EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("This video cannot be played."));
        EXPECT_EQ(p->mediaPlayer()->state(), MediaPlayerState::Error);
        // The message is painted where the video would be, inside the screen.
        pumpEvents(100);
        const QRect where(p->messageLabel()->mapTo(&window, QPoint(0, 0)), p->messageLabel()->size());
        EXPECT_TRUE(window.rect().contains(where));
        const QImage shot = window.grab(where).toImage();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink += qGray(shot.pixel(x, y)) > 200;
        EXPECT_GT(ink, 40) << "white text painted";
        EXPECT_FALSE(ui::AlertController::topmost());
        pumpEvents(300);
        EXPECT_FALSE(p->movieView()->hasPicture());
        EXPECT_TRUE(p->progressView()->isHidden());
        EXPECT_EQ(p->mediaPlayer()->state(), MediaPlayerState::Error);
        p->dismissView();
        ASSERT_EVENTUALLY(!root->presentedViewController());
    }
    EXPECT_TRUE(player::drainQueue());
    EXPECT_FALSE(player::sharedInstanceExists());
    EXPECT_TRUE(log.contains(QStringLiteral("libVLC could not be loaded"))) << log.lines().join('\n').toStdString();
}

TEST(WebMPlayerLibrary, WithoutLibVLCAVideoSaysItCannotPlay)
{
    // The child's loader looks in a folder of the test's first, where libVLC's name is taken by a broken
    // file, or by a library that loads but is not libVLC (none of its functions are there).
    Dl_info zlib{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&zlibVersion), &zlib), 0);
    const struct {
        const char *name;
        QString library;   // what the name links to; a broken file when empty
        const char *logged;
    } cases[] = {
        {"a broken file", QString(), "libvlc.so.5"},
        {"another library", QFile::decodeName(zlib.dli_fname), "has no libvlc_new"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString name = folder.filePath(QStringLiteral("libvlc.so.5"));
        if (c.library.isEmpty()) {
            QFile broken(name);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::link(c.library, name));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMARET_VLC_LIBRARY_CHILD"), QStringLiteral("1"));
        const QString searched = env.value(QStringLiteral("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), folder.path() + (searched.isEmpty() ? QString() : QLatin1Char(':') + searched));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WebMPlayerWithoutLibrary.ChildOpensAVideo")});
        ASSERT_TRUE(child.waitForFinished(90000));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.right(1500).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << out.right(3000).toStdString();
        EXPECT_TRUE(out.contains("[       OK ] WebMPlayerWithoutLibrary.ChildOpensAVideo")) << out.right(3000).toStdString();
        EXPECT_TRUE(err.contains(c.logged)) << err.right(1500).toStdString();
    }
}

TEST_F(WebMPlayer, DownloadsOnceWithProgressPlaysInALoopAndPlaysTheKeptFileNextTime)
{
    board.setFault(kVideoPath, Fault::delayedBy(150));
    QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
    ASSERT_TRUE(p->progressView());
    EXPECT_FALSE(p->progressView()->isHidden()) << "progress shows while the video downloads";
    ASSERT_EVENTUALLY(playing(p));
    EXPECT_TRUE(p->progressView()->isHidden());
    EXPECT_EQ(board.count("GET", kVideoPath), 1);
    EXPECT_EQ(p->mediaPlayer()->currentAudioTrackIndex(), -1) << "starts silent";

    // Kept under a hash of the address with its size; no partial file left.
    const QStringList kept = keptFiles();
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(kept.first(), KVRWebMViewController::cacheFileStem(board.url(kVideoPath))
                                + QStringLiteral("-%1.webm").arg(video.size()));
    EXPECT_FALSE(kept.first().contains(QStringLiteral("1400000000001")));

    // The labels follow playback.
    ASSERT_EVENTUALLY(p->currentTime()->text().contains(QLatin1Char(':')) && p->remainingTime()->text().startsWith(QLatin1Char('-')));

    // Done closes: playback stops and the player goes.
    QPointer<player::ListPlayer> list = p->listPlayer();
    p->doneButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    ASSERT_EVENTUALLY(!root->presentedViewController());
    EXPECT_TRUE(list.isNull());
    EXPECT_FALSE(p && p->isPresented());

    // Again: no request, full progress, playing at once.
    QPointer<KVRWebMViewController> again = open(board.url(kVideoPath));
    ASSERT_EVENTUALLY(playing(again));
    EXPECT_EQ(board.count("GET", kVideoPath), 1);
}

TEST_F(WebMPlayer, AFailedDownloadSaysWhyAndNeverPlays)
{
    const struct {
        const char *name;
        Fault fault;
    } cases[] = {
        {"truncated", Fault::truncated()},
        {"not found", Fault::answering(404)},
        {"hung up", Fault::hangingUp()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board.setFault(kVideoPath, c.fault);
        QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
        ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
        ui::AlertController *alert = ui::AlertController::topmost();
        EXPECT_EQ(alert->title(), QStringLiteral("Error"));
        EXPECT_FALSE(alert->message().isEmpty());
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("Okay")});
        if (QString(c.name) == QLatin1String("not found")) {
            EXPECT_TRUE(alert->message().contains(QStringLiteral("404"))) << alert->message().toStdString();
        }
        EXPECT_TRUE(alert->pressButtonWithTitle(QStringLiteral("Okay")));
        pumpEvents(200);
        EXPECT_FALSE(p->movieView()->hasPicture());
        EXPECT_EQ(p->mediaPlayer()->state(), MediaPlayerState::Stopped);
        EXPECT_TRUE(KVRWebMViewController::cachedFileForURL(board.url(kVideoPath)).isEmpty());
        p->dismissView();
        ASSERT_EVENTUALLY(!root->presentedViewController());
        board.clearFaults();
    }
}

// Served without a length and cut at half, the answer ends as a whole one would: the player judges the
// file, says the download failed, plays nothing and keeps nothing; once the board serves the video whole,
// the next opening fetches it again and plays all of it.
TEST_F(WebMPlayer, AVideoCutWithoutALengthFailsAndIsNeverKept)
{
    board.setFault(kVideoPath, Fault::truncatedWithoutLength());
    QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *alert = ui::AlertController::topmost();
    EXPECT_EQ(alert->title(), QStringLiteral("Error"));
    EXPECT_EQ(alert->message(), QStringLiteral("The download ended before the whole file arrived."));
    EXPECT_TRUE(alert->view()->isVisible());
    EXPECT_TRUE(alert->pressButtonWithTitle(QStringLiteral("Okay")));
    pumpEvents(300);
    EXPECT_FALSE(p->movieView()->hasPicture());
    EXPECT_NE(p->mediaPlayer()->state(), MediaPlayerState::Playing);
    EXPECT_TRUE(KVRWebMViewController::cachedFileForURL(board.url(kVideoPath)).isEmpty());
    const QString stem = KVRWebMViewController::cacheFileStem(board.url(kVideoPath));
    EXPECT_TRUE(keptFiles().filter(QRegularExpression(QStringLiteral("^%1-.*\\.webm$").arg(stem))).isEmpty())
        << keptFiles().join(u',').toStdString();
    p->dismissView();
    ASSERT_EVENTUALLY(!root->presentedViewController());

    board.clearFaults();
    QPointer<KVRWebMViewController> again = open(board.url(kVideoPath));
    ASSERT_EVENTUALLY(playing(again));
    EXPECT_EQ(board.count("GET", kVideoPath), 2);
    const QString kept = KVRWebMViewController::cachedFileForURL(board.url(kVideoPath));
    ASSERT_FALSE(kept.isEmpty());
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), video);
}

TEST_F(WebMPlayer, NothingToPlaySaysSoOnScreen)
{
    // Opened without an address.
    QPointer<KVRWebMViewController> p = open(QUrl());
    ASSERT_TRUE(p->messageLabel());
    EXPECT_TRUE(p->messageLabel()->isVisible());
    EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("There is no video to play."));
    EXPECT_TRUE(p->messageLabel()->frame().width() <= p->view()->bounds().width());
    p->dismissView();
    ASSERT_EVENTUALLY(!root->presentedViewController());

    // A file libVLC cannot play.
    board.setContent(QStringLiteral("/wsg/2.webm"), QByteArray(8192, 'x'), "video/webm");
    p = open(board.url(QStringLiteral("/wsg/2.webm")));
    ASSERT_EVENTUALLY(p->messageLabel()->isVisible());
    EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("This video cannot be played."));
    pumpEvents(300);
    EXPECT_NE(p->mediaPlayer()->state(), MediaPlayerState::Playing);
}

TEST_F(WebMPlayer, OpeningWhatCannotPlayAgainAndAgainNeverCrashes)
{
    // A server's web page under a video's name: each opening says so; Done at any moment closes.
    const QString page = QStringLiteral("/wsg/3.webm");
    board.setContent(page,
                     QByteArrayLiteral("<!DOCTYPE html>\n<html><head><title>404 Not Found</title>"
                                       "<script src=\"/js/app.js\"></script></head><body><h1>404 Not Found</h1>"
                                       "<a href=\"/wsg/3.webm\">3.webm</a><video src=\"/wsg/3.webm\"></video></body></html>\n"),
                     "video/webm");
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        QPointer<KVRWebMViewController> p = open(board.url(page));
        if (i % 3 == 0) {
            ASSERT_TRUE(waitUntil([&] { return p->messageLabel()->isVisible(); }, 30000));
            EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("This video cannot be played."));
            pumpEvents(100);
            EXPECT_NE(p->mediaPlayer()->state(), MediaPlayerState::Playing);
            EXPECT_FALSE(p->movieView()->hasPicture());
        } else {
            pumpEvents(9 * i);   // Done while it opens or as it fails
        }
        p->dismissView();
        ASSERT_EVENTUALLY(!root->presentedViewController());
        EXPECT_FALSE(ui::AlertController::topmost());
    }
    EXPECT_EQ(board.count("GET", page), 1);

    // A cut-short video plays what there is, over and over, and closes at any moment.
    const QString cut = QStringLiteral("/wsg/4.webm");
    board.setContent(cut, video.left(20000), "video/webm");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QPointer<KVRWebMViewController> p = open(board.url(cut));
        ASSERT_TRUE(waitUntil([&] { return playing(p); }, 30000));
        pumpEvents(150 * i);
        p->dismissView();
        ASSERT_EVENTUALLY(!root->presentedViewController());
    }
    ASSERT_TRUE(player::drainQueue());
}

TEST_F(WebMPlayer, AVideoDeletedWhilePlayingSaysItCannotPlayWhenItLoops)
{
    const QString path = QDir(testHome()).filePath(QStringLiteral("going.webm"));
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    ASSERT_EQ(copy.write(video), video.size());
    copy.close();
    QPointer<KVRWebMViewController> p = open(QUrl::fromLocalFile(path));
    // libVLC's first start in a process scans its plug-ins: slow on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return playing(p); }, 30000));
    ASSERT_TRUE(QFile::remove(path));
    p->mediaPlayer()->setPosition(0.9f);
    ASSERT_TRUE(waitUntil([&] { return p->messageLabel()->isVisible(); }, 8000));
    EXPECT_EQ(p->messageLabel()->text(), QStringLiteral("This video cannot be played."));
    pumpEvents(300);
    EXPECT_NE(p->mediaPlayer()->state(), MediaPlayerState::Playing);
    p->dismissView();
    ASSERT_EVENTUALLY(!root->presentedViewController());
    ASSERT_TRUE(player::drainQueue());
}

TEST_F(WebMPlayer, TheSoundButtonReadsInBothStatesOnBothBarLooks)
{
    QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
    ASSERT_TRUE(waitUntil([&] { return playing(p) && !p->mediaPlayer()->audioTrackIndexes().isEmpty(); }, 30000));
    KVRFallbackBlurView *bar = p->hudBottom();
    // How far the button's darkest or lightest painted pixel stands from the bar around it.
    auto contrast = [&] {
        pumpEvents(50);
        const QImage shot = bar->grab().toImage();
        const QRect button = p->muteButton()->geometry();
        std::vector<int> around;
        for (int x = button.left() - 14; x <= button.right() + 14; x += 2)
            around.push_back(qGray(shot.pixel(std::clamp(x, 0, shot.width() - 1), std::max(0, button.top() - 6))));
        std::nth_element(around.begin(), around.begin() + qsizetype(around.size() / 2), around.end());
        const int background = around[around.size() / 2];
        int most = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - background));
        return most;
    };
    for (const char *look : {"light blur", "grey fallback"}) {
        SCOPED_TRACE(look);
        if (QString::fromLatin1(look) == QLatin1String("grey fallback")) {
            bar->setBackdropSource(nullptr);
            p->toggleMute();   // to sound on, then back, so both states are shown on this look
            p->toggleMute();
        }
        ASSERT_EQ(p->muteButtonImageName(), QStringLiteral("Mute.png"));
        EXPECT_GT(contrast(), 120) << "sound off";
        p->toggleMute();
        ASSERT_EQ(p->muteButtonImageName(), QStringLiteral("Volume.png"));
        EXPECT_GT(contrast(), 120) << "sound on";
        p->toggleMute();
    }
}

TEST_F(WebMPlayer, ControlsPauseUnmuteSeekRotateAndShapeThePicture)
{
    QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
    ASSERT_EVENTUALLY(playing(p) && !p->mediaPlayer()->audioTrackIndexes().isEmpty());
    player::MediaPlayer *mp = p->mediaPlayer();
    EXPECT_EQ(p->playButtonImageName(), QStringLiteral("Pause.png"));

    // Sound on by libVLC's id of the first audio track, and off again.
    p->muteButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(mp->currentAudioTrackIndex(), mp->audioTrackIndexes().first());
    EXPECT_EQ(p->savedTrack(), mp->audioTrackIndexes().first());
    EXPECT_EQ(p->muteButtonImageName(), QStringLiteral("Volume.png"));
    p->toggleMute();
    EXPECT_EQ(mp->currentAudioTrackIndex(), -1);
    EXPECT_EQ(p->muteButtonImageName(), QStringLiteral("Mute.png"));

    // A press 25 points beside the play button, still inside the bar, presses it.
    KVRMarginalButton *play = p->playButton();
    const QPoint beside = play->mapTo(p->hudBottom(), QPoint(play->width() + 25, play->height() / 2));
    QTest::mouseClick(p->hudBottom(), Qt::LeftButton, {}, beside);
    ASSERT_EVENTUALLY(mp->state() == MediaPlayerState::Paused);
    EXPECT_EQ(p->playButtonImageName(), QStringLiteral("Play.png"));
    p->togglePlayPause();
    ASSERT_EVENTUALLY(mp->isPlaying());

    // Seeking by the slider.
    p->positionSlider()->setValue(0.6f);
    p->positionSlider()->sendActionsForControlEvent(ui::ControlEvent::ValueChanged);
    ASSERT_EVENTUALLY(mp->time().intValue() >= 1700);

    // The picture: fitted 4:3 first; a quarter turn swaps its sides; four bring it upright.
    const QRectF upright = p->movieView()->displayedVideoRect();
    ASSERT_FALSE(upright.isEmpty());
    EXPECT_NEAR(upright.width() / upright.height(), 4.0 / 3.0, 0.01);
    p->rotateButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    const QRectF turned = p->movieView()->displayedVideoRect();
    EXPECT_NEAR(turned.width(), upright.height(), 0.5);
    EXPECT_NEAR(turned.height(), upright.width(), 0.5);
    for (int i = 0; i < 3; ++i)
        p->rotateButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_NEAR(p->movieView()->displayedVideoRect().width(), upright.width(), 0.5);

    // Aspect modes by double taps: 16:9 stretches the picture; six steps return to the start.
    p->setScreenSizeForCrop(QSizeF(320, 568));
    const QStringList expected{QStringLiteral("16:9") /*crop*/, QStringLiteral("4:3"), QStringLiteral("16:9"),
                               QStringLiteral("16:10"), QStringLiteral("2.21:1")};
    p->switchVideoDimensions();
    EXPECT_EQ(mp->videoCropGeometry(), QStringLiteral("16:9"));
    for (int i = 1; i < 5; ++i) {
        p->switchVideoDimensions();
        EXPECT_EQ(mp->videoAspectRatio(), expected[i]);
        EXPECT_TRUE(mp->videoCropGeometry().isEmpty());
        const QRectF r = p->movieView()->displayedVideoRect();
        EXPECT_NEAR(r.width() / r.height(), player::VideoView::parseRatio(expected[i]), 0.01);
    }
    p->switchVideoDimensions();
    EXPECT_EQ(p->currentAspectRatioMask(), 0);
    EXPECT_TRUE(mp->videoAspectRatio().isEmpty() && mp->videoCropGeometry().isEmpty());

    // Zoom stays between half and three times.
    for (int i = 0; i < 20; ++i)
        p->scale(2.0, true, true);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 3.0);
    for (int i = 0; i < 20; ++i)
        p->scale(0.3, true, true);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 0.5);
    p->scale(2.0, true, true);

    // The bars hide and come back.
    EXPECT_TRUE(p->hudShowing());
    p->toggleHUD();
    EXPECT_DOUBLE_EQ(p->hudTop()->alpha(), 0.0);
    EXPECT_DOUBLE_EQ(p->hudBottom()->alpha(), 0.0);
    p->toggleHUD();
    EXPECT_DOUBLE_EQ(p->hudTop()->alpha(), 1.0);

    // The bars are light (a tinted blur of the picture), so their black controls read clearly.
    for (KVRFallbackBlurView *bar : {p->hudTop(), p->hudBottom()}) {
        const QImage shot = bar->grab().toImage();
        std::vector<int> grey;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                grey.push_back(qGray(shot.pixel(x, y)));
        std::nth_element(grey.begin(), grey.begin() + qsizetype(grey.size() / 2), grey.end());
        EXPECT_GT(grey[grey.size() / 2], 170);
    }
    const QImage done = p->doneButton()->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < done.height(); ++y)
        for (int x = 0; x < done.width(); ++x)
            darkest = std::min(darkest, qGray(done.pixel(x, y)));
    EXPECT_LT(darkest, 60);

    // What the user sees: a playing frame under the controls.
    window.grab().save(outputPath(QStringLiteral("webm-player.png")));
}

TEST_F(WebMPlayer, TheButtonsSayWhatAPressDoesInTheirTooltips)
{
    QPointer<KVRWebMViewController> p = open(board.url(kVideoPath));
    ASSERT_EVENTUALLY(playing(p) && !p->mediaPlayer()->audioTrackIndexes().isEmpty());
    const auto tip = [](const char *key) { return foundation::tr(QString::fromLatin1(key)); };
    EXPECT_EQ(p->playButton()->toolTip(), tip("PAUSE"));
    EXPECT_EQ(p->muteButton()->toolTip(), tip("UNMUTE"));
    EXPECT_EQ(p->rotateButton()->toolTip(), tip("ROTATE_VIDEO"));
    for (const char *key : {"PLAY", "PAUSE", "MUTE", "UNMUTE", "ROTATE_VIDEO"})
        EXPECT_NE(tip(key), QString::fromLatin1(key)) << "the string table has " << key;

    p->toggleMute();
    EXPECT_EQ(p->muteButton()->toolTip(), tip("MUTE"));
    p->toggleMute();
    EXPECT_EQ(p->muteButton()->toolTip(), tip("UNMUTE"));
    p->togglePlayPause();
    ASSERT_EVENTUALLY(p->mediaPlayer()->state() == MediaPlayerState::Paused);
    EXPECT_EQ(p->playButton()->toolTip(), tip("PLAY"));
}
