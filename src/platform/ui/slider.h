/*
 * Declares a horizontal slider control holding a float value within a range, the track colours,
 * and whether changes are reported during a drag or only at release. The track is inset by a fixed
 * margin at each end, and press, move and release events share the dragging flag.
 */
#pragma once

#include "platform/ui/control.h"

namespace ui {

// A horizontal slider; dragging the thumb sends ValueChanged (continuously, or at release).
class Slider : public Control {
    Q_OBJECT
public:
    explicit Slider(QWidget *parent = nullptr);
    float value() const { return m_value; }
    void setValue(float v, bool animated = false);
    float minimumValue() const { return m_min; }
    void setMinimumValue(float v);
    float maximumValue() const { return m_max; }
    void setMaximumValue(float v);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }
    QColor minimumTrackTintColor() const { return m_minTrack; }
    void setMinimumTrackTintColor(const QColor &c) { m_minTrack = c; update(); }
    QColor maximumTrackTintColor() const { return m_maxTrack; }
    void setMaximumTrackTintColor(const QColor &c) { m_maxTrack = c; update(); }
    bool isTracking() const { return m_dragging; }
    // Takes the offered width when positive, else 200, with a fixed height of 31.
    QSizeF sizeThatFits(const QSizeF &size) const override { return {size.width() > 0 ? size.width() : 200, 31}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    float valueAt(qreal x) const;
    // Fourteen on each side leaves room for the thumb of radius 13 at either end.
    qreal trackLeft() const { return 14; }
    // At least 1 so valueAt never divides by zero on a very narrow slider.
    qreal trackWidth() const { return qMax<qreal>(1, width() - 28); }
    float m_value = 0, m_min = 0, m_max = 1;
    bool m_continuous = true;
    // True only between a left-button press on an enabled slider and its release.
    bool m_dragging = false;
    QColor m_minTrack, m_maxTrack;
};

} // namespace ui
