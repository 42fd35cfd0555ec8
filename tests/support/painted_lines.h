#pragma once

// What a label paints of its lines: read off its pixels, so a line cut through its middle at the label's
// lower edge shows, whatever the font.
#include "platform/ui/label.h"

#include <QFontMetricsF>
#include <QImage>
#include <cmath>

namespace lumaret::test {

struct PaintedLines {
    int lastInkRow = -1;        // the lowest row holding a pixel of the text, -1 for none
    int wholeLineBottom = 0;    // the lower edge of the last line that fits the label whole
};

// Paints the label's text black on white (its own colours are put back) and measures where the ink ends
// against the lines that fit its height whole. Lines are stacked as the kit stacks them: leading, then
// the line's height.
inline PaintedLines paintedLines(ui::Label *label)
{
    const QColor text = label->textColor();
    const QColor background = label->backgroundColor();
    label->setTextColor(Qt::black);
    label->setBackgroundColor(Qt::white);
    const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    label->setTextColor(text);
    label->setBackgroundColor(background);

    PaintedLines result;
    const qreal dpr = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1;
    for (int y = shot.height() - 1; y >= 0 && result.lastInkRow < 0; --y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 160) {
                result.lastInkRow = int(y / dpr);
                break;
            }
    const QFontMetricsF metrics(label->font());
    const qreal step = metrics.leading() + metrics.height();
    const int whole = int(std::floor((label->height() + 0.5) / step));
    result.wholeLineBottom = int(std::ceil(whole * step));
    return result;
}

} // namespace lumaret::test
