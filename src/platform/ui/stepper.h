#pragma once

#include "platform/ui/control.h"

namespace ui {

// A minus/plus pair that steps a value within a range and sends ValueChanged.
class Stepper : public Control {
    Q_OBJECT
public:
    explicit Stepper(QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double v);
    double minimumValue() const { return m_min; }
    void setMinimumValue(double v);
    double maximumValue() const { return m_max; }
    void setMaximumValue(double v);
    double stepValue() const { return m_step; }
    void setStepValue(double v) { m_step = v > 0 ? v : 1; }
    bool wraps() const { return m_wraps; }
    void setWraps(bool w) { m_wraps = w; }
    // What a click on either half does.
    void increment();
    void decrement();
    QSizeF sizeThatFits(const QSizeF &) const override { return {94, 29}; }
    // The half that holds the keys: 0 minus, 1 plus (Tab visits each), or -1.
    int focusedHalf() const { return m_focused; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void touchUpInside(const QPointF &position) override;
    // Space presses the half that holds the keys; Up and Down step, as in the desktop's spin boxes.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    QRectF focusFrameRectangle() const override;
    QColor effectiveTint() const;

private:
    void stepBy(double delta);
    double m_value = 0, m_min = 0, m_max = 100, m_step = 1;
    bool m_wraps = false;
    int m_focused = -1;
};

} // namespace ui
