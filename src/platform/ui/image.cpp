#include "platform/ui/image.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>
#include <QThreadPool>
#include <future>

namespace ui {

namespace {

QImage loadImageNamed(const QString &name);

// Bundle pictures never change while the program runs, and drawing an SVG is slow: a screen of cells
// that each ask for the same mark would otherwise draw it once per cell. Each picture is drawn once;
// a caller that asks while another thread draws it waits for that drawing.
std::shared_future<QImage> imageNamedOnce(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, std::shared_future<QImage>> cache;
    std::promise<QImage> promise;
    const std::shared_future<QImage> drawn = promise.get_future().share();
    {
        QMutexLocker lock(&mutex);
        if (auto it = cache.constFind(name); it != cache.cend())
            return *it;
        cache.insert(name, drawn);
    }
    promise.set_value(loadImageNamed(name));
    return drawn;
}

} // namespace

QImage imageNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    return imageNamedOnce(name).get();
}

void prefetchImagesNamed(const QStringList &names)
{
    // One task each: the pictures are drawn side by side, so the first asked for is ready soonest.
    for (const QString &name : names)
        if (!name.isEmpty())
            QThreadPool::globalInstance()->start([name] { imageNamedOnce(name); });
}

namespace {

QImage loadImageNamed(const QString &name)
{
    const QString base = QFileInfo(name).suffix().isEmpty() ? name : name.left(name.size() - QFileInfo(name).suffix().size() - 1);
    const QStringList folders = {QStringLiteral(":/bundle/images/"), QStringLiteral(":/bundle/")};
    QStringList candidates;
    for (const QString &folder : folders) {
        candidates << folder + name << folder + base + QStringLiteral(".png") << folder + base + QStringLiteral("@2x.png")
                   << folder + base + QStringLiteral(".svg");
    }
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        if (path.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer svg(path);
            if (!svg.isValid())
                continue;
            QSize size = svg.defaultSize();
            if (size.isEmpty())
                size = QSize(30, 30);
            QImage img(size * 2, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            svg.render(&p);
            p.end();
            img.setDevicePixelRatio(2);
            return img;
        }
        QImage img(path);
        if (img.isNull())
            continue;
        if (path.contains(QLatin1String("@2x")))
            img.setDevicePixelRatio(2);
        return img;
    }
    return {};
}

} // namespace

QImage tintedImage(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return image;
    // Bars tint the same few pictures at every paint: each tint is made once (the cache is small and
    // emptied when full; a worker may fill it ahead of the screen that paints them).
    static QMutex mutex;
    static QHash<QPair<qint64, QRgb>, QImage> tints;
    const QPair<qint64, QRgb> key(image.cacheKey(), color.rgba());
    {
        QMutexLocker lock(&mutex);
        if (const auto it = tints.constFind(key); it != tints.constEnd())
            return *it;
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), out.size()), color);
    p.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    QMutexLocker lock(&mutex);
    if (tints.size() >= 128)
        tints.clear();
    tints.insert(key, out);
    return out;
}

} // namespace ui
