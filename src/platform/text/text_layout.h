#pragma once

#include "platform/text/attributed_string.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace text {

// Attributed text laid out at one width: one QTextLayout per paragraph ("\n" separates paragraphs), with
// the paragraph styles' indents, spacing and line heights. Building one needs no widget and is safe on
// any thread, so row heights can be worked out off the main thread; a built layout is read-only.
class TextLayout {
public:
    // `maxLines` 0 lays out every line; otherwise lines after that many are dropped.
    static std::shared_ptr<const TextLayout> build(const AttributedString &text, const QFont &font, qreal width,
                                                   int maxLines = 0);

    qreal width() const { return m_width; }
    // The size the text covers: its widest line and the bottom of its last line, rounded up.
    QSizeF size() const { return m_size; }
    int lineCount() const { return m_lineCount; }

    // The index of the character drawn under `point` (layout coordinates), or -1 where no glyph is.
    int characterIndexAt(QPointF point) const;
    // Rectangles covering the characters of `range`, one per line it touches.
    QList<QRectF> rectsForRange(Range range) const;
    // Draws the text with its top-left corner at `origin`; text without a colour of its own takes the
    // painter's pen. `overrides` change the look of character ranges (absolute indexes) while drawing.
    void draw(QPainter *painter, QPointF origin, const QList<QTextLayout::FormatRange> &overrides = {}) const;
    // Draws the inline images, each in the space its placeholder takes, bottom on the baseline, with the
    // pictures `picture` gives (a null image draws nothing).
    void drawImages(QPainter *painter, QPointF origin, const std::function<QImage(const InlineImage &)> &picture) const;

private:
    struct Line {
        int paragraph;
        int lineIndex; // within its paragraph's layout
        qreal top;
        qreal bottom; // where the next line starts
    };
    struct Paragraph {
        int start;
        int length;
        std::unique_ptr<QTextLayout> layout;
    };
    struct Image {
        int index;
        InlineImage image;
    };
    std::vector<Paragraph> m_paragraphs;
    std::vector<Image> m_images;
    std::vector<Line> m_lines;
    qreal m_width = 0;
    QSizeF m_size;
    int m_lineCount = 0;
};

} // namespace text
