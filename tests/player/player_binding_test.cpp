// The libVLC binding played for real on the small WebM fixture, headless (no sound device).
#include "platform/player/frame_sink.h"
#include "platform/player/list_player.h"
#include "platform/player/media_player.h"
#include "platform/player/video_view.h"
#include "platform/player/vlc_instance.h"
#include "support/test_app.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace lumaret::test;
using player::MediaPlayerState;

namespace {

class Recorder : public player::MediaPlayerDelegate
{
public:
    void mediaPlayerStateChanged(player::MediaPlayer *p) override
    {
        states.push_back(p->state());
        offMainThread |= QThread::currentThread() != qApp->thread();
    }
    void mediaPlayerTimeChanged(player::MediaPlayer *) override
    {
        ++timeEvents;
        offMainThread |= QThread::currentThread() != qApp->thread();
    }
    std::vector<MediaPlayerState> states;
    int timeEvents = 0;
    bool offMainThread = false;
    int count(MediaPlayerState s) const { return int(std::count(states.begin(), states.end(), s)); }
};

class PlayerBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting libVLC scans its plug-ins: seconds on a loaded machine. Started here, so the waits
        // below measure playback only.
        player::enqueue([] { player::sharedInstance(); });
        ASSERT_TRUE(player::drainQueue(60000));
        view = std::make_unique<player::VideoView>(QRectF(0, 0, 320, 240));
        view->show();
        list = std::make_unique<player::ListPlayer>();
        list->mediaPlayer()->setDrawable(view.get());
        list->mediaPlayer()->setDelegate(&recorder);
        list->setRepeatMode(player::RepeatMode::RepeatCurrentItem);
    }
    void TearDown() override
    {
        list.reset();
        EXPECT_TRUE(player::drainQueue());
    }
    player::MediaPlayer *mp() { return list->mediaPlayer(); }
    void playFixture()
    {
        list->playMedia(player::Media::mediaWithPath(fixturePath(QStringLiteral("media/loop.webm"))));
    }
    // The colour at the view's centre, as the user sees it.
    QColor centreColour()
    {
        const QImage shot = view->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }

    Recorder recorder;
    std::unique_ptr<player::VideoView> view;
    std::unique_ptr<player::ListPlayer> list;
};

} // namespace

TEST(PlayerTime, TextsOfTheTimeLabels)
{
    const struct {
        std::optional<qint64> ms;
        const char *text;
    } cases[] = {
        {std::nullopt, "--:--"}, {0, "00:00"},          {999, "00:00"},         {61'500, "01:01"},
        {-3'599'999, "-59:59"},  {3'600'000, "1:00:00"}, {-7'325'000, "-2:02:05"}, {36'000'000, "10:00:00"},
    };
    for (const auto &c : cases) {
        const player::Time t = c.ms ? player::Time(*c.ms) : player::Time();
        EXPECT_EQ(t.stringValue(), QString::fromLatin1(c.text)) << (c.ms ? *c.ms : -1);
    }
}

TEST(PlayerGeometry, CropAndAspectShapeThePictureFittedIntoTheView)
{
    const QSize frame(320, 240);   // 4:3
    const QSizeF view(400, 200);
    const struct {
        const char *aspect;
        const char *crop;
        QRectF source;
        QRectF target;
    } cases[] = {
        {"", "", {0, 0, 320, 240}, {66.6667, 0, 266.6667, 200}},
        {"16:9", "", {0, 0, 320, 240}, {22.2222, 0, 355.5556, 200}},
        {"2.21:1", "", {0, 0, 320, 240}, {0, 9.5023, 400, 180.9955}},
        {"", "16:9", {0, 30, 320, 180}, {22.2222, 0, 355.5556, 200}},
        {"", "1:2", {100, 0, 120, 240}, {150, 0, 100, 200}},
        {"nonsense", "0:9", {0, 0, 320, 240}, {66.6667, 0, 266.6667, 200}},
    };
    for (const auto &c : cases) {
        const auto g = player::VideoView::geometryFor(frame, view, QString::fromLatin1(c.aspect),
                                                      QString::fromLatin1(c.crop));
        auto near = [](const QRectF &a, const QRectF &b) {
            return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01
                && std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
        };
        EXPECT_TRUE(near(g.source, c.source)) << c.aspect << "/" << c.crop;
        EXPECT_TRUE(near(g.target, c.target)) << c.aspect << "/" << c.crop << " got " << g.target.x() << ","
                                              << g.target.y() << " " << g.target.width() << "x" << g.target.height();
    }
}

TEST_F(PlayerBinding, PlaysTheFixtureIntoTheViewWithEventsOnTheMainThread)
{
    playFixture();
    ASSERT_EVENTUALLY(mp()->state() == MediaPlayerState::Playing);
    ASSERT_EVENTUALLY(mp()->framesDelivered() > 5 && view->framesPainted() > 0);
    ASSERT_EVENTUALLY(recorder.timeEvents > 2 && mp()->length().hasValue());

    EXPECT_FALSE(recorder.offMainThread);
    EXPECT_EQ(view->videoSize(), QSize(320, 240));
    EXPECT_NEAR(double(mp()->length().intValue()), 3000, 150);
    EXPECT_TRUE(mp()->time().hasValue());
    EXPECT_LT(mp()->remainingTime().intValue(), 0);
    EXPECT_TRUE(mp()->remainingTime().stringValue().startsWith(QLatin1Char('-')));
    // The test picture is colourful: its centre is not the black of an empty surface.
    const QColor c = centreColour();
    EXPECT_GT(c.red() + c.green() + c.blue(), 60) << c.name().toStdString();
    // The fixture's one audio track is listed by libVLC's own id.
    ASSERT_EVENTUALLY(!mp()->audioTrackIndexes().isEmpty());
    EXPECT_EQ(mp()->audioTrackIndexes().size(), 1);
    EXPECT_NE(mp()->audioTrackIndexes().first(), -1);
}

TEST_F(PlayerBinding, PauseSeekAndSilenceSurviveTheLoop)
{
    playFixture();
    ASSERT_EVENTUALLY(mp()->state() == MediaPlayerState::Playing && !mp()->audioTrackIndexes().isEmpty());
    const int audio = mp()->audioTrackIndexes().first();

    mp()->setCurrentAudioTrackIndex(-1);
    EXPECT_EQ(mp()->currentAudioTrackIndex(), -1);

    list->pause();
    ASSERT_EVENTUALLY(mp()->state() == MediaPlayerState::Paused);
    EXPECT_FALSE(mp()->isPlaying());
    list->play();
    ASSERT_EVENTUALLY(mp()->isPlaying());

    // Near the end: the loop restarts the item (Stopped, then playing again from the start).
    recorder.states.clear();
    mp()->setPosition(0.9f);
    ASSERT_TRUE(waitUntil([&] { return recorder.count(MediaPlayerState::Stopped) > 0; }));
    ASSERT_EVENTUALLY(mp()->isPlaying());
    ASSERT_EVENTUALLY(mp()->time().hasValue() && mp()->time().intValue() < 1500);
    pumpEvents(300);
    EXPECT_EQ(mp()->currentAudioTrackIndex(), -1);

    // Sound back on by the library's id, kept through the next seek.
    mp()->setCurrentAudioTrackIndex(audio);
    mp()->setPosition(0.5f);
    ASSERT_EVENTUALLY(mp()->time().intValue() >= 1400);
    EXPECT_EQ(mp()->currentAudioTrackIndex(), audio);
}

TEST_F(PlayerBinding, AFileThatIsNotAVideoEndsInError)
{
    const QString path = testHome() + QStringLiteral("/not-a-video.webm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    list->setRepeatMode(player::RepeatMode::DoNotRepeat);
    list->playMedia(player::Media::mediaWithPath(path));
    ASSERT_EVENTUALLY(recorder.count(MediaPlayerState::Error) > 0 || recorder.count(MediaPlayerState::Stopped) > 0);
    pumpEvents(200);
    EXPECT_EQ(mp()->framesDelivered(), 0u);
    EXPECT_FALSE(view->hasPicture());
}

namespace {

// A page a server answers instead of a video (a 404 page under the video's name).
QByteArray webPage()
{
    return QByteArrayLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>404 Not Found</title>"
                             "<link rel=\"stylesheet\" href=\"/css/style.css\"><script src=\"/js/app.js\"></script></head>\n"
                             "<body><h1>404 Not Found</h1><p>The file <a href=\"/wsg/1.webm\">1.webm</a> was not found.</p>"
                             "<video src=\"/wsg/1.webm\"></video><img src=\"/a.png\"></body></html>\n");
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = testHome() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Stops its player when the item ends or fails, as the video screen does with a file it cannot play.
class StopAtEnd : public player::MediaPlayerDelegate
{
public:
    explicit StopAtEnd(player::ListPlayer *list) : m_list(list) {}
    void mediaPlayerStateChanged(player::MediaPlayer *p) override
    {
        if (p->state() == MediaPlayerState::Opening)
            ++openings;
        if (p->state() == MediaPlayerState::Stopped || p->state() == MediaPlayerState::Error) {
            ++ends;
            if (stopping)
                m_list->stop();
        }
    }
    bool stopping = true;
    int openings = 0;
    int ends = 0;

private:
    player::ListPlayer *m_list;
};

} // namespace

TEST_F(PlayerBinding, StoppingARepeatingItemAsItEndsNeverAbortsTheProcess)
{
    // Stopping while the repeat restarts the item was an abort inside libVLC, one opening in a few.
    QFile video(fixturePath(QStringLiteral("media/loop.webm")));
    ASSERT_TRUE(video.open(QIODevice::ReadOnly));
    const struct {
        const char *name;
        QByteArray bytes;
        int openings;
    } cases[] = {
        {"web page", webPage(), 30},
        {"truncated video", video.readAll().left(20000), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.name) + QStringLiteral(".webm"), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        for (int i = 0; i < c.openings; ++i) {
            auto repeating = std::make_unique<player::ListPlayer>();
            StopAtEnd stopper(repeating.get());
            repeating->mediaPlayer()->setDelegate(&stopper);
            repeating->setRepeatMode(player::RepeatMode::RepeatCurrentItem);
            repeating->playMedia(player::Media::mediaWithPath(path));
            // The first start in a process scans libVLC's plug-ins: slow on a loaded machine.
            ASSERT_TRUE(waitUntil([&] { return stopper.ends > 0; }, 30000)) << i;
            pumpEvents(7 * (i % 4));
            repeating->mediaPlayer()->setDelegate(nullptr);
            repeating.reset();
        }
        ASSERT_TRUE(player::drainQueue());
    }
}

TEST_F(PlayerBinding, AnItemThatCannotPlayIsNotReopenedByTheRepeat)
{
    const QString path = writeFile(QStringLiteral("page.webm"), webPage());
    ASSERT_FALSE(path.isEmpty());
    StopAtEnd watcher(list.get());
    watcher.stopping = false;
    mp()->setDelegate(&watcher);
    list->playMedia(player::Media::mediaWithPath(path));
    ASSERT_TRUE(waitUntil([&] { return watcher.ends > 0; }, 30000));
    pumpEvents(600);
    EXPECT_EQ(watcher.openings, 1);
    EXPECT_EQ(mp()->framesDelivered(), 0u);
    EXPECT_FALSE(mp()->isPlaying());
    mp()->setDelegate(&recorder);
}

TEST_F(PlayerBinding, ReleasingThePlayerStopsThePictures)
{
    playFixture();
    ASSERT_EVENTUALLY(mp()->framesDelivered() > 3);
    const std::shared_ptr<player::FrameSink> sink = view->frameSink();
    list.reset();
    EXPECT_EQ(view->frameSink(), nullptr);
    ASSERT_TRUE(player::drainQueue());
    const quint64 delivered = sink->framesDelivered();
    pumpEvents(300);
    EXPECT_EQ(sink->framesDelivered(), delivered);
}

TEST_F(PlayerBinding, ThePictureSitsOnBlackBarsTurnedOrZoomed)
{
    // A wide view: the 4:3 picture leaves black bars left and right; a quarter turn makes it 3:4.
    view->setFrame(QRectF(0, 0, 400, 200));
    playFixture();
    ASSERT_EVENTUALLY(view->framesPainted() > 2);
    const auto isBlack = [](const QColor &c) { return c.red() + c.green() + c.blue() < 10; };
    const struct {
        const char *name;
        QTransform transform;
    } cases[] = {
        {"upright", QTransform()},
        {"quarter turn", QTransform().rotate(90)},
        {"zoomed out", QTransform::fromScale(0.5, 0.5)},
        {"zoomed in", QTransform::fromScale(3, 3)},
        {"half way through a turn", QTransform().rotate(45)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view->setVideoTransform(c.transform);
        const QRectF picture = view->displayedVideoRect();
        const QImage shot = view->grab().toImage();
        // Inside the picture: the colourful test pattern; outside it and inside the view: black.
        const QPoint centre(shot.width() / 2, shot.height() / 2);
        const QColor mid = shot.pixelColor(centre);
        EXPECT_GT(mid.red() + mid.green() + mid.blue(), 60) << mid.name().toStdString();
        int outside = 0, blackOutside = 0;
        for (int y = 2; y < shot.height(); y += 7)
            for (int x = 2; x < shot.width(); x += 7) {
                if (picture.adjusted(-2, -2, 2, 2).contains(QPointF(x, y)))
                    continue;
                ++outside;
                blackOutside += isBlack(shot.pixelColor(x, y)) ? 1 : 0;
            }
        if (QString::fromLatin1(c.name) != QLatin1String("zoomed in")) {
            EXPECT_GT(outside, 100);
        }
        EXPECT_EQ(blackOutside, outside);
    }
}

// Quitting while a player opens: libVLC loads its plug-ins on its own threads (all of them, one by one,
// when it has no plug-in cache), and a plug-in loaded while the process unloads its libraries runs their
// initialisers again (OpenMP's and GObject's abort on that). The child plays the fixture and ends at once,
// the player just released or left playing; a handler that runs after the player's own, just before the
// libraries unload, says whether the player queue still had work.
TEST(PlayerQuitting, ChildPlaysAndQuits)
{
    const QByteArray mode = qgetenv("LUMARET_PLAYER_QUIT_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "started by PlayerQuitting only";
    std::atexit([] {
        std::printf(player::queueIsIdle() ? "IDLE AT EXIT\n" : "BUSY AT EXIT\n");
        std::fflush(stdout);
    });
    auto *list = new player::ListPlayer;
    list->playMedia(player::Media::mediaWithPath(fixturePath(QStringLiteral("media/loop.webm"))));
    pumpEvents(mode.toInt() * 40);
    if (mode.toInt() % 2)
        delete list;   // else it is still playing when the process ends
}

TEST(PlayerQuitting, AProcessEndingWhilePlayersOpenExitsCleanly)
{
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        const lumaret::test::ChildRun child = lumaret::test::runChildTest(
            "PlayerQuitting.ChildPlaysAndQuits", QStringLiteral("LUMARET_PLAYER_QUIT_CHILD"), QString::number(run));
        ASSERT_TRUE(child.ended);
        EXPECT_TRUE(child.out.contains("IDLE AT EXIT"));
        EXPECT_EQ(child.status, QProcess::NormalExit) << child.err.right(600).toStdString();
        EXPECT_EQ(child.code, 0) << child.err.right(600).toStdString();
    }
}
