#pragma once

#include "platform/ui/control.h"

namespace ui {

// An on/off switch; a click toggles it and sends ValueChanged.
class Switch : public Control {
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    QColor onTintColor() const;
    void setOnTintColor(const QColor &c) { m_onTint = c; update(); }
    QSizeF sizeThatFits(const QSizeF &) const override { return {51, 31}; }

protected:
    // Inside the track, whose ends are round.
    QRectF focusFrameRectangle() const override;
    qreal focusFrameRadius() const override { return 12.5; }
    void paintEvent(QPaintEvent *event) override;
    void touchUpInside(const QPointF &position) override;

private:
    bool m_on = false;
    QColor m_onTint;
};

} // namespace ui
