#include "media/QZCaptionView.h"

#include "platform/ui/label.h"

#include <QFontMetricsF>
#include <cmath>

QZCaptionView::QZCaptionView(const QZPhotoPtr &photo, QWidget *parent)
    : ui::View(QRectF(0, 0, 320, 44), parent)
    , m_photo(photo)
{
    setUserInteractionEnabled(false);
    // A dark bar the photo shows through.
    setBackgroundColor(QColor(0, 0, 0, 140));
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    setupCaption();
}

void QZCaptionView::setupCaption()
{
    m_label = new ui::Label(this);
    m_label->setFrame(QRectF(10, 0, std::round(bounds().width() - 20), std::round(bounds().height())));
    m_label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_label->setBackgroundColor(Qt::transparent);
    m_label->setTextAlignment(ui::TextAlignment::Center);
    m_label->setLineBreakMode(ui::LineBreakMode::WordWrap);
    m_label->setNumberOfLines(0);
    m_label->setTextColor(Qt::white);
    m_label->setSystemFontSize(17);
    const QString caption = m_photo ? m_photo->caption() : QString();
    m_label->setText(caption.isEmpty() ? QStringLiteral(" ") : caption);
}

QSizeF QZCaptionView::sizeThatFits(const QSizeF &size) const
{
    const QFontMetricsF metrics(m_label->font());
    qreal maxHeight = 9999;
    if (m_label->numberOfLines() > 0)
        maxHeight = metrics.lineSpacing() * m_label->numberOfLines();
    const qreal width = qMax<qreal>(1, size.width() - 20);
    const QRectF text = metrics.boundingRect(QRectF(0, 0, width, maxHeight), Qt::TextWordWrap | Qt::AlignHCenter,
                                             m_label->text());
    return QSizeF(size.width(), std::ceil(qMin(maxHeight, text.height())) + 20);
}
