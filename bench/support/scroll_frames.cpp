/*
 * Measures scrolling by driving a TableView by hand. scrollThrough steps the content offset from
 * the top and records each step's main-thread CPU time and the most cells alive. report sorts a
 * copy of those times and turns them into statistics. Times and maxLiveCells build up across
 * passes, so several scrollThrough calls before one report pool their frames.
 */
#include "support/scroll_frames.h"

#include "platform/ui/table_view.h"
#include "support/stall_probe.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <numeric>

namespace lumaret::bench {

void ScrollFrames::scrollThrough(ui::TableView *table, QWidget *window, double step)
{
    // A negative top inset as the offset puts the first row at the top edge.
    table->setContentOffset(QPointF(0, -table->contentInset().top));
    // The layout is done before the loop, so the first timed frame does not include the initial
    // layout.
    table->layoutIfNeeded();
    while (true) {
        const qreal y = table->contentOffset().y();
        // The main thread's own CPU time: on a busy machine the wall clock also counts other processes.
        const qint64 start = threadCpuNs();
        table->setContentOffset(QPointF(0, y + step));
        table->layoutIfNeeded();
        // Painted as the event loop paints a frame: what the step left to repaint.
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        times.push_back(double(threadCpuNs() - start) / 1e6);
        maxLiveCells = std::max(maxLiveCells, table->liveCellCount());
        // When the offset no longer advances, the table is clamped at its end; that last frame has
        // already been recorded.
        if (table->contentOffset().y() <= y) // the end
            break;
    }
}

void ScrollFrames::report(benchmark::State &state, const QString &what) const
{
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const int frames = int(sorted.size());
    const double worst = sorted.empty() ? 0 : sorted.back();
    const double mean = sorted.empty() ? 0 : std::accumulate(sorted.begin(), sorted.end(), 0.0) / frames;
    // The index is floor((n-1)*0.99): with 100 frames, 98.01 gives index 98, the second-worst
    // frame.
    const double p99 = sorted.empty() ? 0 : sorted[size_t(double(frames - 1) * 0.99)];
    const int over8 = int(std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 8; }));
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = mean;
    state.counters["p99_frame_ms"] = p99;
    state.counters["frames_over_8ms"] = over8;
    state.counters["max_live_cells"] = maxLiveCells;
    std::printf("full scroll of %s: %d frames, worst frame %.2f ms, 99th percentile %.2f ms, mean %.2f ms, "
                "%d frames over 8 ms, at most %d cells alive\n",
                qPrintable(what), frames, worst, p99, mean, over8, maxLiveCells);
}

} // namespace lumaret::bench
