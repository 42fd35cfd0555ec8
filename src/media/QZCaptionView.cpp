#include "media/QZCaptionView.h"

#include "platform/ui/label.h"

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
    // Measured as the label wraps it, so a long file name gets the lines it needs.
    const qreal width = qMax<qreal>(1, size.width() - 20);
    return QSizeF(size.width(), std::ceil(m_label->sizeThatFits(QSizeF(width, 0)).height()) + 20);
}

void QZCaptionView::layoutSubviews()
{
    // Laid from the bar's own size each time: the bar is resized with its page and by its text, and the
    // label keeps its margins on both sides whatever sizes it went through.
    m_label->setFrame(QRectF(10, 0, std::round(qMax<qreal>(0, bounds().width() - 20)), std::round(bounds().height())));
}
