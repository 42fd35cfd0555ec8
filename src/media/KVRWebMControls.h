#pragma once

#include "platform/ui/button.h"
#include "platform/ui/view.h"

namespace player {
class VideoView;
}

// A bar behind the player's controls: a light live blur of the video under it once it is given the
// video view as its backdrop, else the translucent grey fallback. Controls go into its content view (the
// bar itself). A press near a marginal button, within the bar, presses that button.
class KVRFallbackBlurView : public ui::View
{
    Q_OBJECT
public:
    KVRFallbackBlurView(const QRectF &frame, int style, QWidget *parent = nullptr);
    ui::View *contentView() { return m_contentView ? m_contentView : this; }
    void setContentView(ui::View *view) { m_contentView = view; }

    // The view whose picture the bar blurs (it lies under the bar in the same window).
    void setBackdropSource(player::VideoView *source);

    // The blurred backdrop's light tint over the picture.
    static QColor backdropTint() { return QColor::fromRgbF(1, 1, 1, 0.75f); }
    // The colour a control on the bar reads in: black on the light blur, white on the grey fallback.
    QColor controlColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class KVRMarginalButton *buttonNear(const QPointF &point) const;
    QPointer<ui::View> m_contentView;
    QPointer<player::VideoView> m_backdropSource;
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
