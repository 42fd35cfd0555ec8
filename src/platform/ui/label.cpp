/*
 * Draws a label's text either on one line (elided, or shrunk to fit) or wrapped over a limited
 * number of lines, where the last line shown ends elided when text is left over. sizeThatFits
 * answers through measure and keeps only the last question and answer in m_lastSize. paintEvent
 * draws through paintText, either straight to the widget or into a kept TextPicture that is
 * redrawn only when its key changes. Multi-line text goes through withLineSeparators and
 * layOutWrapped. linesThatFit and drawLinesThatFit share linesFittingIn and elidedLastLine, so the
 * lines listed and the lines drawn agree.
 */
#include "platform/ui/label.h"

#include "platform/ui/appearance.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <QTextLayout>
#include <cmath>

namespace ui {

namespace {

// Lays out multi-line text as the toolkit wraps it: at word boundaries, and inside a word only when the
// word alone is wider than the line (a long file name), so no text runs out of the label on either side.
// Lines are spaced as QPainter::drawText spaces them, so text whose words fit measures as before.
QSizeF layOutWrapped(QTextLayout &layout, qreal width, int alignment, LineBreakMode mode)
{
    QTextOption option{Qt::Alignment(alignment)};
    // CharWrap may break anywhere. Every other mode breaks at word boundaries and splits a word
    // only when the word alone is wider than the line.
    option.setWrapMode(mode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width of the widest line, not the line width, so a layout given 1e6 still
        // measures only its text.
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

QString withLineSeparators(QString text)
{
    // QTextLayout breaks a line at QChar::LineSeparator, so each newline starts a new line within
    // the one layout.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

Label::Label(QWidget *parent)
    : View(parent)
{
    // Turned off so the label itself receives mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

Label::Label(const QString &text, QWidget *parent)
    : Label(parent)
{
    m_text = text;
}

// What a kept picture was drawn from: any difference draws it again.
struct Label::TextPicture {
    struct Key {
        QString text;
        QFont font;
        QColor colour;
        QSize size;
        qreal ratio = 0;
        TextAlignment alignment = TextAlignment::Natural;
        int lines = 1;
        LineBreakMode lineBreak = LineBreakMode::TruncateTail;
        bool adjusts = false;
        // The device pixel ratio is part of the key, so moving to a screen of another density
        // draws the picture again.
        bool operator==(const Key &) const = default;
    };
    bool keep = true;
    Key key;
    QImage image;
};

struct Label::SizeAnswer {
    QString text;
    QFont font;
    qreal width = 0;
    qreal preferredWidth = 0;
    TextAlignment alignment = TextAlignment::Natural;
    int lines = 1;
    LineBreakMode lineBreak = LineBreakMode::TruncateTail;
    QSizeF answer;
    // The colour is left out because it does not change the size; the cheap numbers are compared
    // before text and font.
    bool sameQuestion(const SizeAnswer &o) const
    {
        return width == o.width && preferredWidth == o.preferredWidth && alignment == o.alignment && lines == o.lines
            && lineBreak == o.lineBreak && text == o.text && font == o.font;
    }
};

Label::~Label() = default;

void Label::setKeepsTextPicture(bool keep)
{
    // Turning it off frees the picture; turning it on again keeps one that already exists.
    if (!keep) {
        m_picture.reset();
    } else if (!m_picture) {
        m_picture = std::make_unique<TextPicture>();
    }
}

void Label::paintTextPicture(QPainter &painter)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : devicePixelRatioF();
    TextPicture::Key key{m_text,   font(), effectiveTextColor(), size(),  ratio,
                         m_alignment, m_lines, m_lineBreak,      m_adjusts};
    if (m_picture->image.isNull() || !(m_picture->key == key)) {
        // The image is whole device pixels: a 101 × 21 label at ratio 1.5 gets a 152 × 32 image.
        QImage image(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font());
        p.setRenderHints(painter.renderHints());
        // Drawn with the same hints as the real painter, so the kept picture looks the same as
        // direct drawing.
        paintText(p, QRectF(rect()));
        p.end();
        m_picture->image = std::move(image);
        m_picture->key = std::move(key);
    }
    painter.drawImage(QPointF(0, 0), m_picture->image);
}

void Label::setText(const QString &text)
{
    // Equal text returns early, without a repaint.
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void Label::setFont(const QFont &font)
{
    QWidget::setFont(font);
    update();
}

void Label::setSystemFontSize(qreal pointSize, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    setFont(f);
}

QColor Label::textColor() const { return effectiveTextColor(); }

void Label::setTextColor(const QColor &c)
{
    m_textColor = c;
    update();
}

QColor Label::effectiveTextColor() const
{
    // The highlighted colour is used only when it is valid. Otherwise the explicit colour is used,
    // then the appearance colour for m_colorKey, then LabelTextColor.
    if (m_highlighted && m_highlightedTextColor.isValid())
        return m_highlightedTextColor;
    return m_textColor.isValid() ? m_textColor
                                 : Appearance::shared().color(m_colorKey ? m_colorKey : appearance::LabelTextColor);
}

void Label::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    update();
}

void Label::setNumberOfLines(int lines)
{
    // Negative values become 0, and 0 sets no cap on lines: measure caps the height only when
    // m_lines is above 1.
    m_lines = qMax(0, lines);
    update();
}

void Label::setLineBreakMode(LineBreakMode m)
{
    m_lineBreak = m;
    update();
}

int Label::qtAlignment() const
{
    switch (m_alignment) {
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Justified: return Qt::AlignJustify;
    // Natural and Left both align left.
    default: return Qt::AlignLeft;
    }
}

QString Label::elidedText(const QFontMetricsF &fm, qreal width) const
{
    // ElideRight stays for TruncateTail and any mode not listed.
    Qt::TextElideMode mode = Qt::ElideRight;
    switch (m_lineBreak) {
    case LineBreakMode::TruncateHead: mode = Qt::ElideLeft; break;
    case LineBreakMode::TruncateMiddle: mode = Qt::ElideMiddle; break;
    case LineBreakMode::Clip:
    case LineBreakMode::WordWrap:
    case LineBreakMode::CharWrap: mode = Qt::ElideNone; break;
    default: break;
    }
    QString oneLine = m_text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return mode == Qt::ElideNone ? oneLine : fm.elidedText(oneLine, mode, width);
}

QSizeF Label::sizeThatFits(const QSizeF &size) const
{
    // Empty text answers zero and is not cached.
    if (m_text.isEmpty())
        return {0, 0};
    // Bars and cells ask the same label the same question several times in one layout pass.
    SizeAnswer asked{m_text, font(), size.width(), m_preferredWidth, m_alignment, m_lines, m_lineBreak, {}};
    // Only the last question is kept: a label asked at two widths in turn measures every time.
    if (m_lastSize && m_lastSize->sameQuestion(asked))
        return m_lastSize->answer;
    asked.answer = measure(size);
    m_lastSize = std::make_unique<SizeAnswer>(std::move(asked));
    return m_lastSize->answer;
}

QSizeF Label::measure(const QSizeF &size) const
{
    const QFontMetricsF fm(font());
    if (m_lines == 1) {
        QString oneLine = m_text;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // One line is as wide as its text, capped at a positive offered width. Text 120.3 wide
        // offered 100 answers 100 by the ceiled font height.
        qreal w = std::ceil(fm.horizontalAdvance(oneLine));
        if (size.width() > 0)
            w = qMin(w, size.width());
        return {w, std::ceil(fm.height())};
    }
    // With no offered or preferred width, 1e6 lets lines break only at newlines.
    qreal width = size.width() > 0 ? size.width() : (m_preferredWidth > 0 ? m_preferredWidth : 1e6);
    QTextLayout layout(withLineSeparators(m_text), font());
    const QSizeF r = layOutWrapped(layout, width, qtAlignment(), m_lineBreak);
    qreal h = r.height();
    if (m_lines > 1)
        h = qMin(h, m_lines * fm.lineSpacing());
    return {std::ceil(r.width()), std::ceil(h)};
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    if (m_text.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // A label taller than its window never shows whole: its picture would cost more than drawing what shows.
    if (m_picture && height() <= window()->height())
        paintTextPicture(painter);
    else
        paintText(painter, QRectF(rect()));
}

void Label::paintText(QPainter &painter, const QRectF &rect)
{
    QFont f = font();
    QFontMetricsF fm(f);
    if (m_adjusts && m_lines == 1) {
        const qreal w = fm.horizontalAdvance(m_text);
        if (w > rect.width() && w > 0) {
            // The point size shrinks in proportion, but not below 6: a 12 pt text 200 wide in 150
            // becomes 9 pt.
            f.setPointSizeF(qMax(6.0, f.pointSizeF() * rect.width() / w));
            painter.setFont(f);
            fm = QFontMetricsF(f);
        }
    }
    painter.setFont(f);
    painter.setPen(effectiveTextColor());
    if (m_lines == 1) {
        // Newlines become spaces, and the text is elided according to the line break mode.
        painter.drawText(rect, qtAlignment() | Qt::AlignVCenter, elidedText(fm, rect.width()));
        return;
    }
    // Multi-line text is centred vertically as a block, like the toolkit's label.
    const QSizeF needed = sizeThatFits(QSizeF(rect.width(), 0));
    QRectF box = rect;
    // Text taller than the rect keeps the whole rect as its box and is cut by linesFittingIn.
    if (needed.height() < rect.height())
        box = QRectF(rect.left(), rect.top() + (rect.height() - needed.height()) / 2, rect.width(), needed.height());
    painter.save();
    painter.setClipRect(box);
    QTextLayout layout(withLineSeparators(m_text), f);
    layOutWrapped(layout, box.width(), qtAlignment(), m_lineBreak);
    drawLinesThatFit(painter, layout, box.topLeft(), box.height());
    painter.restore();
}

namespace {

int linesFittingIn(const QTextLayout &layout, qreal height)
{
    const int count = layout.lineCount();
    int fitting = 0;
    // Half a pixel of rounding is not a missing line.
    while (fitting < count && layout.lineAt(fitting).rect().bottom() <= height + 0.5)
        ++fitting;
    // At least one line is shown even when the first does not fit, except for a layout with no
    // lines, which answers 0.
    return fitting == count ? count : qMax(1, fitting);
}

// The last line shown when lines are left over: it carries on with everything after it, elided.
QString elidedLastLine(const QTextLayout &layout, const QTextLine &last)
{
    // Takes everything from the last line's start, with separators turned to spaces and runs of
    // space collapsed, then elides it to that line's width.
    QString rest = layout.text().mid(last.textStart());
    for (QChar &c : rest)
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n')
            c = u' ';
    return QFontMetricsF(layout.font()).elidedText(rest.simplified(), Qt::ElideRight, last.width());
}

} // namespace

QStringList linesThatFit(const QTextLayout &layout, qreal height)
{
    QStringList lines;
    const int fitting = linesFittingIn(layout, height);
    for (int i = 0; i < fitting; ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << layout.text().mid(line.textStart(), line.textLength());
    }
    // Only when lines are left over is the last line replaced by its elided tail.
    if (fitting > 0 && fitting < layout.lineCount())
        lines.last() = elidedLastLine(layout, layout.lineAt(fitting - 1));
    return lines;
}

void drawLinesThatFit(QPainter &painter, const QTextLayout &layout, const QPointF &topLeft, qreal height)
{
    // Lines outside what is painted are passed over: a long text in a tall view is painted a band at a time.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    const int fitting = linesFittingIn(layout, height);
    // Everything fits, so the layout draws itself within the clip.
    if (fitting == layout.lineCount()) {
        layout.draw(&painter, topLeft, {}, clip);
        return;
    }
    for (int i = 0; i < fitting - 1; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (clip.isNull() || line.rect().translated(topLeft).intersects(clip))
            line.draw(&painter, topLeft);
    }

    const QTextLine last = layout.lineAt(fitting - 1);
    // The elided tail gets its own unwrapped layout, placed at the last line's position and width,
    // so it stays on that one line.
    QTextLayout tail(elidedLastLine(layout, last), layout.font());
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::NoWrap);
    tail.setTextOption(option);
    tail.beginLayout();
    QTextLine line = tail.createLine();
    if (line.isValid()) {
        line.setLineWidth(last.width());
        line.setPosition(last.position());
    }
    tail.endLayout();
    tail.draw(&painter, topLeft);
}

} // namespace ui
