#pragma once

#include "platform/ui/view.h"

#include <QImage>

namespace ui {

// Shows one image by its content mode (scale to fill by default). Template rendering draws the
// image's shape in the view's tint colour.
class ImageView : public View {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);
    explicit ImageView(const QImage &image, QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QImage highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QImage &image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);

    bool rendersAsTemplate() const { return m_template; }
    void setRendersAsTemplate(bool t) { m_template = t; update(); }

    void setContentMode(ContentMode mode) override;
    QSizeF sizeThatFits(const QSizeF &size) const override;

    // Where an image of `imageSize` is drawn inside `rect` for `mode`.
    static QRectF imageRect(const QSizeF &imageSize, const QRectF &rect, ContentMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_highlightedImage;
    bool m_highlighted = false;
    bool m_template = false;
    // The image made smaller for the view, kept between paints: a scrolling grid repaints its pictures
    // at every step, and scaling one smoothly each time cost much of a frame.
    struct Scaled {
        qint64 source = 0;   // the image's cacheKey
        QSize pixels;
        QImage image;
    };
    Scaled m_scaled;
};

} // namespace ui
