/*
 * Keeps the refresh strip's state. beginRefreshing and endRefreshing switch it on and off, and
 * with it the strip's visibility, an 80 ms timer and the refreshingChanged signal. The two
 * user-trigger methods wrap beginRefreshing and send ValueChanged to the control's targets. Each
 * timer tick advances a twelve-step phase, which paintEvent turns into a spinner whose brightest
 * spoke goes round the circle.
 */
#include "platform/ui/refresh_control.h"

#include "platform/ui/appearance.h"

#include <QPainter>
#include <QTimerEvent>
#include <cmath>

namespace ui {

RefreshControl::RefreshControl(QWidget *parent)
    : Control(parent)
{
    // The strip stays hidden until beginRefreshing shows it.
    hide();
}

void RefreshControl::beginRefreshing()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    // The timer id is kept so timerEvent can tell this timer's ticks from any other, and so
    // endRefreshing can kill it.
    m_timer = startTimer(80);
    show();
    Q_EMIT refreshingChanged(true);
}

void RefreshControl::endRefreshing()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    killTimer(m_timer);
    m_timer = 0;
    hide();
    Q_EMIT refreshingChanged(false);
}

void RefreshControl::userTriggered()
{
    if (m_refreshing || !isEnabled())
        return;
    beginRefreshing();
    // Sent after beginRefreshing, so a target that reads isRefreshing already sees true.
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void RefreshControl::userTriggeredAnew()
{
    if (!isEnabled())
        return;
    if (!m_refreshing)
        beginRefreshing();
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

void RefreshControl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer) {
        // The phase cycles 0 to 11; each tick moves the brightest spoke one place on.
        m_phase = (m_phase + 1) % 12;
        update();
    }
}

void RefreshControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bg = backgroundColor();
    if (!bg.isValid())
        bg = Appearance::shared().color(appearance::RefreshControlBackgroundColor);
    if (bg.isValid())
        p.fillRect(rect(), bg);
    QColor tint = Appearance::shared().color(appearance::RefreshControlTintColor);
    p.setRenderHint(QPainter::Antialiasing);
    // With a title, the spinner moves 60 to the left to leave room for the text drawn beside it.
    const QPointF c(width() / 2.0 - (m_title.isEmpty() ? 0 : 60), height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = tint;
        // The spoke just behind the phase is fully opaque and the others fade from there. With
        // phase 3, spoke 2 gives (2 - 3 + 12) % 12 = 11, so alpha 1.0; spoke 3 gives 0, so alpha
        // 0.15.
        spoke.setAlphaF(0.15 + 0.85 * ((i - m_phase + 12) % 12) / 11.0);
        p.setPen(QPen(spoke, 2, Qt::SolidLine, Qt::RoundCap));
        // pi/6 is 30 degrees, so the twelve spokes go all the way round; each one runs from radius
        // 5 to radius 9.
        const double a = i * M_PI / 6;
        p.drawLine(c + QPointF(std::cos(a) * 5, std::sin(a) * 5), c + QPointF(std::cos(a) * 9, std::sin(a) * 9));
    }
    if (!m_title.isEmpty()) {
        p.setPen(tint);
        p.drawText(QRectF(c.x() + 16, 0, width() - c.x() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }
}

} // namespace ui
