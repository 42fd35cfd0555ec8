#include "media/KVRWebMControls.h"

#include <QMouseEvent>

KVRFallbackBlurView::KVRFallbackBlurView(const QRectF &frame, int style, QWidget *parent)
    : ui::View(frame, parent)
{
    Q_UNUSED(style);   // the style of the platform's backdrop; the fallback has one look
    setBackgroundColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.7f));
}

KVRMarginalButton *KVRFallbackBlurView::buttonNear(const QPointF &point) const
{
    const auto buttons = findChildren<KVRMarginalButton *>();
    for (KVRMarginalButton *b : buttons) {
        if (b->isVisible() && b->isEnabled() && b->pointInside(b->mapFrom(this, point.toPoint())))
            return b;
    }
    return nullptr;
}

void KVRFallbackBlurView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? buttonNear(event->position()) : nullptr;
    event->accept();
}

void KVRFallbackBlurView::mouseReleaseEvent(QMouseEvent *event)
{
    KVRMarginalButton *pressed = m_pressed;
    m_pressed = nullptr;
    if (pressed && pressed == buttonNear(event->position()))
        pressed->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    event->accept();
}
