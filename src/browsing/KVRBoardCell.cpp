/*
 * Draws a row of the boards list: a code label, a title label and a red gradient circle with a
 * white "!" at the right. KVRCircleView paints its gradient clipped to an ellipse and sizes its
 * text from its own height. KVRBoardCell builds its three subviews once and places them by hand in
 * layoutSubviews, and sizeThatFits gives the row height.
 */
#include "browsing/KVRBoardCell.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// ---- KVRCircleView --------------------------------------------------------------------------------------

KVRCircleView::KVRCircleView(QWidget *parent)
    : ui::View(parent)
{
    // The background is transparent so that the corners outside the circle show what lies behind.
    setBackgroundColor(Qt::transparent);
}

void KVRCircleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawRect(painter, bounds());
}

void KVRCircleView::drawRect(QPainter &painter, const QRectF &rect) const
{
    // The gradient runs straight down the middle, from the top colour to the bottom colour.
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    gradient.setSpread(QGradient::PadSpread);
    painter.save();
    QPainterPath circle;
    circle.addEllipse(rect);
    // Clipping turns the square fill into a circle; restore drops the clip again before the text
    // is drawn.
    painter.setClipPath(circle);
    painter.fillRect(rect, gradient);
    painter.restore();
    drawSubtractedTextInRect(painter, QStringLiteral("!"), rect);
}

void KVRCircleView::drawSubtractedTextInRect(QPainter &painter, const QString &text, const QRectF &rect)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Sizes here are in the view's own units (pixels), as the rectangle is.
    QFont font = QApplication::font();
    font.setBold(true);
    // A 100-pixel size gives the metrics a known reference. It is then replaced by the fitted
    // size, rounded and never below 1.
    font.setPixelSize(100);
    font.setPixelSize(std::max(1, qRound(optimumFontSizeForFontInRectWithText(font, rect, text))));
    const qreal lineHeight = QFontMetricsF(font).height();
    // The line's box is centred on the rectangle's middle, and its text is centred inside it.
    painter.translate(rect.left(), rect.center().y() - lineHeight / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, rect.width(), lineHeight), Qt::AlignCenter, text);
    painter.restore();
}

qreal KVRCircleView::optimumFontSizeForFontInRectWithText(const QFont &font, const QRectF &rect, const QString &text)
{
    const qreal lineHeight = QFontMetricsF(font).height();
    // The font's size in the same units as its line height.
    const qreal fontSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // The rectangle's height is scaled by the font's line height per pixel of size. If a 100-pixel
    // font had 117-pixel lines, a 40-pixel circle would give 46.8, and one character would then
    // give 46.8 × 0.8 = 37.44, drawn at 37 pixels.
    const qreal size = rect.height() * (lineHeight / std::max<qreal>(1, fontSize));
    if (text.size() == 1)
        return size * 0.8;
    // Longer text shrinks by its character count; empty text keeps the full size.
    return text.isEmpty() ? size : size / text.size();
}

// ---- KVRBoardCell ---------------------------------------------------------------------------------------

KVRBoardCell::KVRBoardCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    setupViews();
    setupConstraints();
}

void KVRBoardCell::setupViews()
{
    // The guard keeps the subviews from being created twice.
    if (m_didSetupViews)
        return;
    m_didSetupViews = true;
    m_boardNameLabel = new KVRThemedLabel;
    m_boardNameLabel->setSystemFontSize(18);
    m_boardIdentifier = new KVRThemedLabel;
    m_boardIdentifier->setSystemFontSize(14);
    m_nsfwIndicator = new KVRCircleView;
    m_nsfwIndicator->setTopCircleColour(QColor::fromRgbF(0.85f, 0, 0, 1));
    m_nsfwIndicator->setBottomCircleColour(QColor::fromRgbF(0.8f, 0, 0, 1));
    contentView()->addSubview(m_boardIdentifier);
    contentView()->addSubview(m_boardNameLabel);
    contentView()->addSubview(m_nsfwIndicator);
}

void KVRBoardCell::setupConstraints()
{
    // The geometry is worked out in layoutSubviews; this only keeps the once-only set-up of the row.
    m_didSetupConstraints = true;
}

void KVRBoardCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QRectF content = contentView()->bounds();
    // The mark's place is kept whether it shows or not, so titles line up.
    const QRectF mark(content.width() - kEdge - kMarkSize, (content.height() - kMarkSize) / 2, kMarkSize, kMarkSize);
    m_nsfwIndicator->setFrame(mark);
    const qreal lineTop = kEdge;
    const qreal lineHeight = std::max<qreal>(0, content.height() - 2 * kEdge);
    // The board code leads the row in its smaller font, on the title's baseline.
    const QSizeF code = m_boardIdentifier->sizeThatFits(QSizeF(content.width(), lineHeight));
    // An empty code takes no width, and the title then starts with no gap.
    const qreal codeWidth = m_boardIdentifier->text().isEmpty() ? 0 : std::ceil(code.width());
    const QFontMetricsF nameMetrics(m_boardNameLabel->font());
    const QFontMetricsF codeMetrics(m_boardIdentifier->font());
    const qreal nameTop = lineTop + (lineHeight - nameMetrics.height()) / 2;
    const qreal baseline = nameTop + nameMetrics.ascent();
    // The code label's top is the shared baseline minus its own ascent, which puts both baselines
    // on one line.
    m_boardIdentifier->setFrame(QRectF(kEdge, baseline - codeMetrics.ascent(), codeWidth, codeMetrics.height()));
    const qreal nameLeft = kEdge + (codeWidth > 0 ? codeWidth + kGap : 0);
    const qreal nameRight = mark.left() - kGap;
    // The title spans from after the code to one gap before the mark, clamped at zero width.
    m_boardNameLabel->setFrame(QRectF(nameLeft, lineTop, std::max<qreal>(0, nameRight - nameLeft), lineHeight));
}

QSizeF KVRBoardCell::sizeThatFits(const QSizeF &size) const
{
    const qreal label = QFontMetricsF(m_boardNameLabel->font()).height();
    // The width passes through unchanged. The height is one title line, rounded up, plus kEdge
    // above and below.
    return QSizeF(size.width(), std::ceil(label) + 2 * kEdge);
}
