#pragma once

// The thin progress bar along the bottom edge of a navigation bar: determinate (a bar that grows from the
// left) or indeterminate (a segment that sweeps across), shown while something loads, removed at once when
// it finishes or is cancelled. One bar per navigation controller, made on first use.

#include "platform/ui/view.h"

#include <QBasicTimer>

namespace ui {
class NavigationController;
}

namespace views {

class NavigationProgressBar : public ui::View {
    Q_OBJECT
public:
    static constexpr qreal Height = 2.5;

    // The bar of `controller`'s navigation bar, made (hidden) on first use; null without a controller.
    static NavigationProgressBar *forNavigationController(ui::NavigationController *controller);

    explicit NavigationProgressBar(QWidget *parent = nullptr);

    // 0-1, clamped.
    double progress() const { return m_progress; }
    void setProgress(double progress, bool animated = false);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);

    // Shows the bar (fully opaque).
    void showProgress();
    // Hides the bar at once: what it stood for is done. Afterwards its progress is 0.
    void finishProgress();
    // Hides the bar at once and resets it.
    void cancelProgress();
    bool isShowing() const { return m_showing; }

    // Invalid: the tint colour.
    QColor primaryColor() const { return m_colour; }
    void setPrimaryColor(const QColor &colour);

    // Where the indeterminate segment is now, 0-1 (tests and drawing).
    double sweepPhase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void updateSweep();

    double m_progress = 0;
    bool m_indeterminate = false;
    bool m_showing = false;
    QColor m_colour;
    QBasicTimer m_sweep;
    double m_phase = 0;
};

} // namespace views
