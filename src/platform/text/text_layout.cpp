/*
 * Lays attributed text out one QTextLayout per "\n"-separated paragraph, and records each laid-out
 * line as a vertical band (paragraph, line index, top, bottom) in m_lines. build must run first
 * and fills every member. After that, hit-testing, range rectangles, drawing and image drawing
 * only read m_lines and m_paragraphs. They convert between absolute string indexes and
 * paragraph-local ones by subtracting Paragraph::start.
 */
#include "platform/text/text_layout.h"

#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace text {

std::shared_ptr<const TextLayout> TextLayout::build(const AttributedString &text, const QFont &font, qreal width,
                                                    int maxLines)
{
    auto result = std::make_shared<TextLayout>();
    TextLayout &l = *result;
    l.m_width = width;
    const QString &s = text.string();
    // A zero or negative width still gives each line a positive width rather than an unusable one.
    const qreal available = std::max<qreal>(width, 1);
    qreal y = 0;
    qreal widest = 0;
    int start = 0;
    bool stop = false;
    while (!stop) {
        // No newline means this is the last paragraph, running to the string's end: for "ab\ncd",
        // the first pass gives end 2, the next starts at 3 and ends at 5.
        int end = int(s.indexOf(u'\n', start));
        const bool last = end < 0;
        if (last)
            end = int(s.size());
        const Attributes first = text.attributesAtIndex(start);
        const ParagraphStyle style = first.has(Attribute::Paragraph) ? first.paragraphStyle() : ParagraphStyle{};
        // The first paragraph gets no space before it.
        if (!l.m_paragraphs.empty())
            y += style.paragraphSpacingBefore;

        QString paragraphText = s.mid(start, end - start);
        // One character is swapped for one, so local indexes still line up with the absolute ones
        // the image runs use.
        paragraphText.replace(QChar::ObjectReplacementCharacter, QChar::Nbsp); // see charFormat()
        Paragraph p{start, end - start, std::make_unique<QTextLayout>(paragraphText, font)};
        QTextOption option(style.alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p.layout->setTextOption(option);
        p.layout->setFormats(text.formatRanges(start, end - start, font));
        p.layout->setCacheEnabled(true);
        p.layout->beginLayout();
        const int paragraphIndex = int(l.m_paragraphs.size());
        for (int i = 0;; ++i) {
            // Checked before each new line, so at most maxLines lines are made; stop also ends the
            // paragraph loop, and the partly filled paragraph is still kept.
            if (maxLines > 0 && l.m_lineCount >= maxLines) {
                stop = true;
                break;
            }
            QTextLine line = p.layout->createLine();
            if (!line.isValid())
                break;
            const qreal indent = i == 0 ? style.firstLineHeadIndent : style.headIndent;
            line.setLineWidth(std::max<qreal>(available - indent, 1));
            line.setPosition(QPointF(indent, y));
            const qreal multiple = style.lineHeightMultiple > 0 ? style.lineHeightMultiple : 1;
            // With a line height of 20, a multiple of 1.5 and spacing of 2, the advance is 32, and
            // the line is placed 5 below y.
            const qreal advance = line.height() * multiple + style.lineSpacing;
            // Extra line height goes above the glyphs, as in a browser's half-leading, split evenly.
            if (multiple != 1)
                line.setPosition(QPointF(indent, y + (advance - style.lineSpacing - line.height()) / 2));
            widest = std::max(widest, indent + line.naturalTextWidth());
            // Each band runs to where the next line starts, so it includes the line spacing;
            // characterIndexAt uses these bands.
            l.m_lines.push_back({paragraphIndex, i, y, y + advance});
            y += advance;
            ++l.m_lineCount;
        }
        p.layout->endLayout();
        l.m_paragraphs.push_back(std::move(p));
        if (last || stop)
            break;
        // Space after comes from this paragraph's own style and is never added after the last one.
        y += style.paragraphSpacing;
        start = end + 1;
    }
    l.m_size = QSizeF(std::ceil(widest), std::ceil(y));
    for (const AttributedString::Run &run : text.runs()) {
        // Only runs whose first character is a placeholder are drawn as images.
        if (run.attributes.has(Attribute::Image) && s.at(run.start) == QChar::ObjectReplacementCharacter)
            l.m_images.push_back({run.start, run.attributes.image()});
    }
    return result;
}

int TextLayout::characterIndexAt(QPointF point) const
{
    for (const Line &entry : m_lines) {
        // A point in a gap left by paragraph spacing matches no band and gives -1.
        if (point.y() < entry.top || point.y() >= entry.bottom)
            continue;
        const Paragraph &p = m_paragraphs[std::size_t(entry.paragraph)];
        const QTextLine line = p.layout->lineAt(entry.lineIndex);
        const qreal left = line.x() + line.cursorToX(line.textStart());
        const qreal right = line.x() + line.cursorToX(line.textStart() + line.textLength());
        // Taking min and max handles right-to-left lines, where the end cursor lies left of the
        // start.
        if (line.textLength() == 0 || point.x() < std::min(left, right) || point.x() >= std::max(left, right))
            return -1;
        int index = line.xToCursor(point.x() - line.x(), QTextLine::CursorOnCharacter);
        // The clamp keeps the index on one of this line's characters even when xToCursor returns
        // the position after the last one.
        index = std::clamp(index, line.textStart(), line.textStart() + line.textLength() - 1);
        // A trailing blank at a wrap is not drawn.
        if (p.layout->text().at(index).isSpace()) {
            const qreal glyphRight = line.x() + line.cursorToX(index + 1);
            if (point.x() >= glyphRight)
                return -1;
        }
        return p.start + index;
    }
    return -1;
}

QList<QRectF> TextLayout::rectsForRange(Range range) const
{
    QList<QRectF> rects;
    for (const Line &entry : m_lines) {
        const Paragraph &p = m_paragraphs[std::size_t(entry.paragraph)];
        const QTextLine line = p.layout->lineAt(entry.lineIndex);
        const int lineStart = p.start + line.textStart();
        const int lineEnd = lineStart + line.textLength();
        // The range is cut to this line: a range from 3 to 8 on a line holding 5 to 10 gives 5 to
        // 8.
        const int from = std::max(range.location, lineStart);
        const int to = std::min(range.end(), lineEnd);
        if (from >= to)
            continue;
        const qreal x1 = line.x() + line.cursorToX(from - p.start);
        const qreal x2 = line.x() + line.cursorToX(to - p.start);
        rects << QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
    }
    return rects;
}

void TextLayout::draw(QPainter *painter, QPointF origin, const QList<QTextLayout::FormatRange> &overrides) const
{
    for (const Paragraph &p : m_paragraphs) {
        QList<QTextLayout::FormatRange> local;
        for (const QTextLayout::FormatRange &o : overrides) {
            // Overrides are clipped to the paragraph and shifted to local indexes: start 4, length
            // 6 against a paragraph at 6 of length 3 gives local start 0, length 3.
            const int from = std::max(o.start, p.start);
            const int to = std::min(o.start + o.length, p.start + p.length);
            if (from < to)
                local.append({from - p.start, to - from, o.format});
        }
        p.layout->draw(painter, origin, local);
    }
}

} // namespace text

namespace text {

void TextLayout::drawImages(QPainter *painter, QPointF origin,
                            const std::function<QImage(const InlineImage &)> &picture) const
{
    for (const Image &image : m_images) {
        // The image's line is found by its placeholder index; images past a maxLines cut match no
        // line and are not drawn.
        for (const Line &entry : m_lines) {
            const Paragraph &p = m_paragraphs[std::size_t(entry.paragraph)];
            const QTextLine line = p.layout->lineAt(entry.lineIndex);
            const int at = image.index - p.start;
            if (at < line.textStart() || at >= line.textStart() + line.textLength())
                continue;
            const QImage pixels = picture(image.image);
            if (!pixels.isNull()) {
                // An image without a valid size of its own is drawn at its pixel size.
                const QSizeF size = image.image.size.isValid() ? image.image.size : QSizeF(pixels.size());
                // The top sits one image height above the baseline, so the bottom rests on it.
                const QPointF topLeft(line.x() + line.cursorToX(at), line.y() + line.ascent() - size.height());
                painter->drawImage(QRectF(origin + topLeft, size), pixels);
            }
            break;
        }
    }
}

} // namespace text
