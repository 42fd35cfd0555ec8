#pragma once

#include "platform/ui/button.h"
#include "platform/ui/view.h"

// A bar behind the player's controls: a live blur where the platform has one; here the translucent
// fallback. Controls go into its content view (the bar itself). A press near a marginal button, within
// the bar, presses that button.
class KVRFallbackBlurView : public ui::View
{
    Q_OBJECT
public:
    KVRFallbackBlurView(const QRectF &frame, int style, QWidget *parent = nullptr);
    ui::View *contentView() { return m_contentView ? m_contentView : this; }
    void setContentView(ui::View *view) { m_contentView = view; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class KVRMarginalButton *buttonNear(const QPointF &point) const;
    QPointer<ui::View> m_contentView;
    QPointer<class KVRMarginalButton> m_pressed;
};

// A button whose touch area reaches `hitMargin` beyond its frame on each side.
class KVRMarginalButton : public ui::Button
{
    Q_OBJECT
public:
    explicit KVRMarginalButton(ui::ButtonType type = ui::ButtonType::System, QWidget *parent = nullptr)
        : ui::Button(type, parent)
    {
    }
    QSizeF hitMargin() const { return m_hitMargin; }
    void setHitMargin(const QSizeF &margin) { m_hitMargin = margin; }
    // `point` in the button's own coordinates.
    bool pointInside(const QPointF &point) const
    {
        return bounds().adjusted(-m_hitMargin.width(), -m_hitMargin.height(), m_hitMargin.width(), m_hitMargin.height())
            .contains(point);
    }

private:
    QSizeF m_hitMargin;
};
