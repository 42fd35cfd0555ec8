/*
 * Derives the bars' fonts from the application's font by scaling its point size, read afresh on
 * each call.
 */
#include "platform/ui/bar_fonts.h"

#include <QGuiApplication>
#include <algorithm>

namespace ui {

namespace {
QFont scaled(qreal factor, bool bold = false)
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(f.pointSizeF() * factor);
    if (bold)
        f.setBold(true);
    return f;
}
} // namespace

QFont barTitleFont() { return scaled(1.25, true); }

QFont barButtonFont(bool done) { return scaled(1.15, done); }

QFont tabBarTitleFont()
{
    QFont f = QGuiApplication::font();
    // Small fonts stop at 7 points. A 10-point application font gives 8, and an 8-point one gives
    // 7 rather than 6.4.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() * 0.8));
    return f;
}

} // namespace ui
