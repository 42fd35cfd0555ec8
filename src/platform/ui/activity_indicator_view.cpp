#include "platform/ui/activity_indicator_view.h"

#include "platform/ui/animation.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QtMath>
#include <QTimerEvent>
#include <cmath>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style, QWidget *parent)
    : View(parent)
    , m_style(style)
{
    const QSizeF s = sizeThatFits({});
    setFrame(QRectF(QPointF(0, 0), s));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_hidesWhenStopped)
        hide();
}

namespace {

// Shows the indicator where it is. One not yet placed in a view is only no longer hidden, so that it shows
// once it is added: shown by itself it would open as a window of its own, and take the keys from the
// reader's window.
void showInPlace(QWidget *w)
{
    if (w->parentWidget())
        w->show();
    else
        w->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

} // namespace

QSizeF ActivityIndicatorView::sizeThatFits(const QSizeF &) const
{
    return m_style == ActivityIndicatorStyle::WhiteLarge ? QSizeF(37, 37) : QSizeF(20, 20);
}

QColor ActivityIndicatorView::color() const
{
    if (m_color.isValid())
        return m_color;
    return m_style == ActivityIndicatorStyle::Gray ? QColor(128, 128, 128) : QColor(Qt::white);
}

void ActivityIndicatorView::startAnimating()
{
    if (!m_timer)
        m_timer = startTimer(80);
    showInPlace(this);
}

void ActivityIndicatorView::stopAnimating()
{
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    if (m_hidesWhenStopped)
        hide();
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h)
{
    m_hidesWhenStopped = h;
    if (h && !m_timer)
        hide();
    else if (!h)
        showInPlace(this);
}

void ActivityIndicatorView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer) {
        m_phase = (m_phase + 1) % 12;
        update();
    }
}

void ActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackground(p);
    // Each of the twelve frames is drawn once per size and colour and then only copied: a queue of
    // downloads keeps several wheels turning at once.
    const qreal dpr = devicePixelRatioF();
    const QColor spokeColor = color();
    const QString key = QStringLiteral("ui-spinner:%1x%2:%3:%4:%5")
                            .arg(width()).arg(height()).arg(spokeColor.rgba()).arg(m_phase).arg(dpr);
    QPixmap frame;
    if (!QPixmapCache::find(key, &frame)) {
        QImage image(QSize(qCeil(width() * dpr), qCeil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        const qreal r = qMin(width(), height()) / 2.0;
        const QPointF c(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor spoke = spokeColor;
            spoke.setAlphaF(0.15 + 0.85 * ((i - m_phase + 12) % 12) / 11.0);
            ip.setPen(QPen(spoke, qMax(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
            const double a = i * M_PI / 6;
            ip.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.5, c + QPointF(std::cos(a), std::sin(a)) * r * 0.9);
        }
        ip.end();
        frame = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, frame);
    }
    p.drawPixmap(QPointF(0, 0), frame);
}

ProgressView::ProgressView(QWidget *parent)
    : View(parent)
{
    setFrame(QRectF(0, 0, 150, 2));
}

void ProgressView::setProgress(float p, bool)
{
    m_progress = std::clamp(p, 0.0f, 1.0f);
    update();
}

void ProgressView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_track.isValid() ? m_track : QColor(183, 183, 183));
    p.fillRect(QRectF(0, 0, width() * m_progress, height()), m_tint.isValid() ? m_tint : tintColor());
}

} // namespace ui
