/*
 * Draws the poster-ID badge. The setter applies text, background and text colour, then sizes the
 * label to fit. sizeThatFits asks the base label for the text's size in a width 6 narrower and
 * adds 6 back, so 100 offered gives 94 to the text, and a 30 by 12 text yields a 36 by 12 badge.
 * paintEvent fills a rounded rectangle under the text.
 */
#include "reading/KVRRoundedLabel.h"

#include <QPainter>
#include <QPainterPath>

KVRRoundedLabel::KVRRoundedLabel(QWidget *parent)
    : ui::Label(parent)
{
}

void KVRRoundedLabel::setTextUserIDTextBackgroundColourTextColour(const QString &text, const QColor &background,
                                                                  const QColor &textColour)
{
    setText(text);
    setBackgroundColor(background);
    setTextColor(textColour);
    sizeToFit();
}

QSizeF KVRRoundedLabel::sizeThatFits(const QSizeF &size) const
{
    // The text's own rectangle, asked of the base 6 narrower, then widened again by the padding.
    const QSizeF inner(size.width() > 0 ? qMax<qreal>(0, size.width() - 2 * kHorizontalPadding) : 0, size.height());
    const QSizeF text = ui::Label::sizeThatFits(inner);
    // Empty text gives a zero size, so a badge with no ID takes no room rather than showing bare
    // padding.
    if (text.isEmpty())
        return {0, 0};
    return {text.width() + 2 * kHorizontalPadding, text.height()};
}

void KVRRoundedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = backgroundColor();
    // A clear or invalid background draws no shape, leaving only the text.
    if (background.isValid() && background.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(path, background);
    }
    // The text is drawn 1 point in from each side of the badge's rectangle.
    if (!text().isEmpty())
        paintText(painter, QRectF(rect()).adjusted(1, 0, -1, 0));
}
