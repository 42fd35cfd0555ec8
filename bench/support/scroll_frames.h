#pragma once

// A full scroll of a table from its first row to its last, one wheel notch per frame; each frame is the
// table's layout (cells reused, heights measured as rows come near) and a paint of the window. The frame
// times (the main thread's CPU time) of every pass are collected and reported as benchmark counters and one
// summary line.
#include <QString>
#include <vector>

class QWidget;
namespace benchmark {
class State;
}
namespace ui {
class TableView;
}

namespace lumaret::bench {

struct ScrollFrames {
    std::vector<double> times;   // milliseconds, one per frame
    int maxLiveCells = 0;

    // One pass from the top to the end in steps of `step` points.
    void scrollThrough(ui::TableView *table, QWidget *window, double step);
    // Counters worst/mean/99th percentile/over 8 ms/cells, and a line naming `what`.
    void report(benchmark::State &state, const QString &what) const;
};

} // namespace lumaret::bench
