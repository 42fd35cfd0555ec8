/*
 * Draws the player's control bars and routes presses to their buttons. KVRFallbackBlurView paints
 * either its translucent grey background or, once it has a video view in the same window, a
 * downscaled and blurred copy of the video under it with a white tint. Its controlColour follows
 * which of the two it shows. The bar takes presses itself and hands them to a KVRMarginalButton
 * whose widened hit area holds both the press point and the release point.
 */
#include "media/KVRWebMControls.h"

#include "platform/player/video_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// One pass of a 3x3 box blur over a small picture (the backdrop is blurred at an eighth of its size,
// so a few passes spread each colour over most of the bar's height).
QImage boxBlurred(const QImage &in)
{
    // The conversion lets the loops read every pixel as a 32-bit QRgb.
    const QImage src = in.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    for (int y = 0; y < h; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                // Edge pixels average only their neighbours inside the picture, and n counts them:
                // 4 at a corner, 9 inside. n is therefore never 0.
                if (yy < 0 || yy >= h)
                    continue;
                const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(yy));
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w)
                        continue;
                    r += qRed(row[xx]);
                    g += qGreen(row[xx]);
                    b += qBlue(row[xx]);
                    ++n;
                }
            }
            dst[x] = qRgb(r / n, g / n, b / n);
        }
    }
    return out;
}

} // namespace

KVRFallbackBlurView::KVRFallbackBlurView(const QRectF &frame, int style, QWidget *parent)
    : ui::View(frame, parent)
{
    Q_UNUSED(style);   // the style of the platform's backdrop; the fallback has one look
    setBackgroundColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.7f));
}

void KVRFallbackBlurView::setBackdropSource(player::VideoView *source)
{
    m_backdropSource = source;
    update();
}

QColor KVRFallbackBlurView::controlColour() const
{
    return m_backdropSource ? QColor(Qt::black) : QColor(Qt::white);
}

void KVRFallbackBlurView::paintEvent(QPaintEvent *event)
{
    player::VideoView *source = m_backdropSource;
    // With no source, or a source in another window, the mapping through the shared window below
    // is impossible, so the plain background is drawn.
    if (!source || source->window() != window()) {
        ui::View::paintEvent(event);
        return;
    }
    QPainter painter(this);
    constexpr qreal kScale = 1.0 / 8;
    // The bar's top-left corner is mapped through the window into the source's coordinates, with
    // the bar's size: the part of the video under the bar.
    const QRect region(source->mapFrom(window(), mapTo(window(), QPoint(0, 0))), size());
    // The region is rendered at an eighth of its size, so an 800x80 bar blurs a 100x10 picture.
    QImage under = source->renderedRegion(region, kScale);
    if (under.isNull()) {
        painter.fillRect(rect(), Qt::black);   // what the video view shows before its first picture
    } else {
        // Three passes spread each colour further than one 3x3 pass, and drawing scales the result
        // back up with smoothing.
        for (int i = 0; i < 3; ++i)
            under = boxBlurred(under);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), under);
    }
    painter.fillRect(rect(), backdropTint());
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
    // Only a left press picks a button; any other press clears the pressed one. The event is
    // accepted either way, so it does not go on to the bar's parent.
    m_pressed = event->button() == Qt::LeftButton ? buttonNear(event->position()) : nullptr;
    event->accept();
}

void KVRFallbackBlurView::mouseReleaseEvent(QMouseEvent *event)
{
    KVRMarginalButton *pressed = m_pressed;
    m_pressed = nullptr;
    // The action fires only when the release is still near the same button, so dragging off it
    // cancels the press.
    if (pressed && pressed == buttonNear(event->position()))
        pressed->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    event->accept();
}
