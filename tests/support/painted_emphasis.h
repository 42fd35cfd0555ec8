#pragma once

// How a widget draws lines of text, read off its pixels line by line: a bold line is wider and carries
// more ink than the same letters at normal weight, an italic one leans (its upper half stands further
// right than its lower half). So emphasis is judged by what is drawn, whatever the text's attributes say.
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace lumaret::test {

struct PaintedTextLine {
    int top = 0;
    int bottom = 0;     // last row holding ink
    int left = 0;
    int right = 0;      // last column holding ink
    double ink = 0;     // the sum of every pixel's ink, 0 to 1 each
    double slant = 0;   // where the upper half's ink stands, minus where the lower half's does, in pixels
    int width() const { return right - left + 1; }
};

// The lines of text `widget` draws, from the top: runs of pixel rows holding ink, where ink is how far a
// pixel stands from the most common colour (the background).
inline std::vector<PaintedTextLine> paintedTextLines(QWidget *widget)
{
    const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const auto inkAt = [&](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                                std::abs(qBlue(p) - qBlue(background))});
        return d / 255.0;
    };
    constexpr double kInk = 0.25;
    const auto rowHasInk = [&](int y) {
        for (int x = 0; x < shot.width(); ++x)
            if (inkAt(x, y) > kInk)
                return true;
        return false;
    };
    std::vector<PaintedTextLine> lines;
    for (int y = 0; y < shot.height();) {
        if (!rowHasInk(y)) {
            ++y;
            continue;
        }
        PaintedTextLine line;
        line.top = y;
        while (y < shot.height() && rowHasInk(y))
            ++y;
        line.bottom = y - 1;
        line.left = shot.width();
        line.right = -1;
        const int middle = (line.top + line.bottom + 1) / 2;
        double upperInk = 0, upperX = 0, lowerInk = 0, lowerX = 0;
        for (int row = line.top; row <= line.bottom; ++row)
            for (int x = 0; x < shot.width(); ++x) {
                const double ink = inkAt(x, row);
                if (ink > kInk) {
                    line.left = std::min(line.left, x);
                    line.right = std::max(line.right, x);
                }
                line.ink += ink;
                (row < middle ? upperInk : lowerInk) += ink;
                (row < middle ? upperX : lowerX) += ink * x;
            }
        if (upperInk > 0 && lowerInk > 0)
            line.slant = upperX / upperInk - lowerX / lowerInk;
        lines.push_back(line);
    }
    return lines;
}

} // namespace lumaret::test
