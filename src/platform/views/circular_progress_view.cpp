#include "platform/views/circular_progress_view.h"

#include "platform/ui/animation.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace views {

CircularProgressView::CircularProgressView(QWidget *parent)
    : ui::View(parent)
{
}

CircularProgressView::CircularProgressView(const QRectF &frame, QWidget *parent)
    : ui::View(frame, parent)
{
}

void CircularProgressView::setProgress(double progress, bool animated)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    if (m_animation)
        m_animation->stop();
    if (!animated || !ui::areAnimationsEnabled()) {
        m_displayed = m_progress;
        update();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_displayed = v.toDouble();
            update();
        });
    }
    m_animation->setStartValue(m_displayed);
    m_animation->setEndValue(m_progress);
    m_animation->start();
}

void CircularProgressView::setProgressTintColor(const QColor &c)
{
    m_progressTint = c;
    update();
}

void CircularProgressView::setTrackTintColor(const QColor &c)
{
    m_trackTint = c;
    update();
}

void CircularProgressView::setThickness(qreal points)
{
    m_thickness = std::max<qreal>(1, points);
    update();
}

QSizeF CircularProgressView::sizeThatFits(const QSizeF &) const
{
    return QSizeF(37, 37);
}

void CircularProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter);

    QColor fill = m_progressTint.isValid() ? m_progressTint : tintColor();
    QColor track = m_trackTint;
    if (!track.isValid()) {
        track = fill;
        track.setAlphaF(fill.alphaF() / 3);
    }
    const qreal side = std::min(width(), height()) - m_thickness;
    if (side <= 0)
        return;
    const QRectF ring(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));

    QPen pen(track, m_thickness);
    painter.setPen(pen);
    painter.drawEllipse(ring);
    if (m_displayed > 0) {
        pen.setColor(fill);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        // Qt's angles run counter-clockwise from three o'clock, in 16ths of a degree.
        painter.drawArc(ring, 90 * 16, -int(m_displayed * 360 * 16));
    }
}

} // namespace views
