/*
 * Declares two loading indicators built on View: a spinner that animates while started, and a thin
 * bar that shows a fraction of progress over a track. The spinner's isAnimating reads only
 * m_timer, so startAnimating and stopAnimating must keep that field nonzero exactly while it runs.
 */
#pragma once

#include "platform/ui/view.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// The spinning wheel shown while something loads.
class ActivityIndicatorView : public View {
    Q_OBJECT
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::Gray, QWidget *parent = nullptr);
    void startAnimating();
    void stopAnimating();
    // Reads only the timer field, so any nonzero m_timer counts as animating.
    bool isAnimating() const { return m_timer != 0; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool h);
    QColor color() const;
    void setColor(const QColor &c) { m_color = c; update(); }
    ActivityIndicatorStyle style() const { return m_style; }
    QSizeF sizeThatFits(const QSizeF &) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    ActivityIndicatorStyle m_style;
    QColor m_color;
    bool m_hidesWhenStopped = true;
    // Timer id, zero when stopped; isAnimating depends on that.
    int m_timer = 0;
    int m_phase = 0;
};

// A thin determinate progress bar.
class ProgressView : public View {
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);
    float progress() const { return m_progress; }
    void setProgress(float p, bool animated = false);
    QColor progressTintColor() const { return m_tint; }
    void setProgressTintColor(const QColor &c) { m_tint = c; update(); }
    QColor trackTintColor() const { return m_track; }
    void setTrackTintColor(const QColor &c) { m_track = c; update(); }
    // Keeps the offered width and asks for a fixed 2-point height.
    QSizeF sizeThatFits(const QSizeF &size) const override { return {size.width(), 2}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    QColor m_tint, m_track;
};

} // namespace ui
