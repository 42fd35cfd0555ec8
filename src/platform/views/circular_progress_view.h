#pragma once

// A ring that fills clockwise from the top as the progress goes from 0 to 1: a track in one colour and
// the filled arc in another.

#include "platform/ui/view.h"

class QPainter;
class QVariantAnimation;

namespace views {

class CircularProgressView : public ui::View {
    Q_OBJECT
public:
    explicit CircularProgressView(QWidget *parent = nullptr);
    explicit CircularProgressView(const QRectF &frame, QWidget *parent = nullptr);

    // Clamped to 0-1. Animated, the ring sweeps to the new value (at once with animations switched off).
    double progress() const { return m_progress; }
    void setProgress(double progress, bool animated = false);

    // Invalid: the tint colour.
    QColor progressTintColor() const { return m_progressTint; }
    void setProgressTintColor(const QColor &c);
    // Invalid: the progress tint at a third of its opacity.
    QColor trackTintColor() const { return m_trackTint; }
    void setTrackTintColor(const QColor &c);

    qreal thickness() const { return m_thickness; }
    void setThickness(qreal points);

    // The arc as drawn now (differs from progress() while an animation runs).
    double displayedProgress() const { return m_displayed; }

    QSizeF sizeThatFits(const QSizeF &size) const override;

    // The ring as the view draws it, into `rect` of another view's painter (drawn once per look, then copied).
    static void paintRing(QPainter &painter, const QRectF &rect, qreal dpr, qreal thickness, const QColor &track,
                          const QColor &fill, double progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    double m_displayed = 0;
    QColor m_progressTint;
    QColor m_trackTint;
    qreal m_thickness = 4;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace views
