#include "platform/ui/image_view.h"

#include "platform/ui/image.h"

#include <QCache>
#include <QPainter>

namespace ui {

namespace {

// The views of a grid show the same picture at the same size (a placeholder on every tile): it is
// scaled once for all of them.
QImage scaledImage(const QImage &image, const QSize &pixels, qreal ratio)
{
    static QCache<QString, QImage> cache(32 * 1024);   // in KB
    const QString key = QStringLiteral("%1/%2x%3@%4").arg(image.cacheKey()).arg(pixels.width()).arg(pixels.height()).arg(ratio);
    if (const QImage *kept = cache.object(key))
        return *kept;
    // Drawn as a paint would draw it (bilinear), once: QImage::scaled's smooth scaling costs several times
    // as much, at the first paint of every thumbnail that arrives.
    QImage scaled(pixels, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.hasAlphaChannel())
        scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), pixels), image);
    painter.end();
    scaled.setDevicePixelRatio(ratio);
    cache.insert(key, new QImage(scaled), int(qMax<qsizetype>(1, scaled.sizeInBytes() / 1024)));
    return scaled;
}

} // namespace

ImageView::ImageView(QWidget *parent)
    : View(parent)
{
}

ImageView::ImageView(const QImage &image, QWidget *parent)
    : View(parent)
    , m_image(image)
{
    if (!image.isNull())
        setFrame(QRectF(QPointF(0, 0), image.deviceIndependentSize()));
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ImageView::setHighlightedImage(const QImage &image)
{
    m_highlightedImage = image;
    update();
}

void ImageView::setHighlighted(bool h)
{
    m_highlighted = h;
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    View::setContentMode(mode);
}

QSizeF ImageView::sizeThatFits(const QSizeF &) const
{
    return m_image.isNull() ? QSizeF(0, 0) : m_image.deviceIndependentSize();
}

QRectF ImageView::imageRect(const QSizeF &img, const QRectF &r, ContentMode mode)
{
    if (img.isEmpty())
        return {};
    switch (mode) {
    case ContentMode::ScaleToFill:
        return r;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        const qreal sx = r.width() / img.width(), sy = r.height() / img.height();
        const qreal s = mode == ContentMode::ScaleAspectFit ? qMin(sx, sy) : qMax(sx, sy);
        const QSizeF size = img * s;
        return QRectF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
    }
    case ContentMode::Center:
        return QRectF(r.center().x() - img.width() / 2, r.center().y() - img.height() / 2, img.width(), img.height());
    case ContentMode::Top:
        return QRectF(r.center().x() - img.width() / 2, r.top(), img.width(), img.height());
    case ContentMode::Bottom:
        return QRectF(r.center().x() - img.width() / 2, r.bottom() - img.height(), img.width(), img.height());
    case ContentMode::Left:
        return QRectF(r.left(), r.center().y() - img.height() / 2, img.width(), img.height());
    case ContentMode::Right:
        return QRectF(r.right() - img.width(), r.center().y() - img.height() / 2, img.width(), img.height());
    }
    return r;
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    QImage img = (m_highlighted && !m_highlightedImage.isNull()) ? m_highlightedImage : m_image;
    if (img.isNull())
        return;
    if (m_template)
        img = tintedImage(img, tintColor());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    const QRectF target = imageRect(img.deviceIndependentSize(), QRectF(rect()), contentMode());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize();
    // Only an image drawn smaller than it is, at most as large as the window, is kept scaled: a zoomed
    // picture would be kept at its zoomed size.
    const QSize windowPixels = window()->size() * ratio;
    const bool keep = !pixels.isEmpty() && pixels.width() < img.width() && pixels.height() < img.height()
        && qint64(pixels.width()) * pixels.height() <= qint64(windowPixels.width()) * windowPixels.height();
    if (!keep) {
        m_scaled = {};
        painter.drawImage(target, img);
        return;
    }
    if (m_scaled.source != img.cacheKey() || m_scaled.pixels != pixels)
        m_scaled = {img.cacheKey(), pixels, scaledImage(img, pixels, ratio)};
    painter.drawImage(target.topLeft(), m_scaled.image);
}

} // namespace ui
