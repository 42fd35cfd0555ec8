// The 720p WebM fixture played through libVLC into a 1280x720 video view on the window system there is (offscreen without one), without a sound
// device, looping for a few seconds. Reports the pictures the decoder delivered, the pictures the view
// painted and the worst time one paint took on the main thread (decoding itself runs on libVLC's threads).
#include "support/bench_app.h"

#include "platform/player/list_player.h"
#include "platform/player/media_player.h"
#include "platform/player/video_view.h"
#include "platform/player/vlc_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kPlaySeconds = 6; // three loops of the two-second fixture

void BM_Play720pWebM(benchmark::State &state)
{
    const QString path = QStringLiteral(LUMARET_FIXTURES_DIR "/media/hd.webm");
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("tests/fixtures/media/hd.webm is missing");
        return;
    }
    for (auto _ : state) {
        player::VideoView view(QRectF(0, 0, 1280, 720));
        view.show();
        auto list = std::make_unique<player::ListPlayer>();
        player::MediaPlayer *mp = list->mediaPlayer();
        mp->setDrawable(&view);
        list->setRepeatMode(player::RepeatMode::RepeatCurrentItem);

        // The instance is made on first use (its plug-in scan is not part of playing): wait for the first
        // picture, then count from a clean start.
        list->playMedia(player::Media::mediaWithPath(path));
        QElapsedTimer clock;
        clock.start();
        while (view.framesPainted() == 0 && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (view.framesPainted() == 0) {
            state.SkipWithError("no picture within 20 s");
            break;
        }
        const quint64 deliveredBefore = mp->framesDelivered();
        view.resetPaintStatistics();
        clock.restart();
        while (clock.elapsed() < kPlaySeconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const quint64 delivered = mp->framesDelivered() - deliveredBefore;
        const quint64 painted = view.framesPainted();
        const double worstMs = double(view.worstPaintNanoseconds()) / 1e6;
        const double worstCpuMs = double(view.worstPaintCpuNanoseconds()) / 1e6;
        const double meanMs = view.paints() ? double(view.totalPaintNanoseconds()) / double(view.paints()) / 1e6 : 0;

        list.reset();
        player::drainQueue();

        state.counters["frames_delivered"] = double(delivered);
        state.counters["frames_painted"] = double(painted);
        state.counters["worst_paint_ms"] = worstMs;
        state.counters["worst_paint_cpu_ms"] = worstCpuMs;
        std::printf("720p WebM, %.1f s of playback into a 1280x720 view: %llu frames delivered (%.1f/s), "
                    "%llu painted (%.1f/s); worst main-thread paint %.2f ms (%.2f ms CPU), mean %.2f ms\n",
                    seconds, static_cast<unsigned long long>(delivered), double(delivered) / seconds,
                    static_cast<unsigned long long>(painted), double(painted) / seconds, worstMs, worstCpuMs,
                    meanMs);
    }
}
BENCHMARK(BM_Play720pWebM)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

LUMARET_BENCH_MAIN()
