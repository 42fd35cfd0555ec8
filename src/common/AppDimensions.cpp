/*
 * Works out the application's usable size for each interface orientation from the main window, or
 * from the primary screen's available size when no window is visible. mainWindowSize feeds two
 * paths: currentOrientation reads the window's shape, and the one-argument sizeInOrientation
 * stands the window upright and passes it to the four-argument rule with no status bar.
 */
#include "common/AppDimensions.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace AppDimensions {

namespace {

// The window the user sees the application in: the active one, else the largest visible top-level window.
QWidget *mainWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    // Among the visible top-level windows, popups and tooltips excluded, the one with the largest
    // area wins; on a tie the first one found stays.
    QWidget *best = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        if (!best || w->width() * w->height() > best->width() * best->height())
            best = w;
    }
    return best;
}

QSizeF mainWindowSize()
{
    if (QWidget *w = mainWindow())
        return QSizeF(w->size());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return QSizeF(screen->availableSize());
    // With neither a window nor a screen the result is an invalid QSizeF, and callers get that
    // back unchanged.
    return QSizeF();
}

bool isLandscape(int orientation)
{
    return orientation == LandscapeLeft || orientation == LandscapeRight;
}

} // namespace

QSizeF sizeInOrientation(int orientation, QSizeF portraitBounds, QSizeF statusBarFrame, bool statusBarShown)
{
    QSizeF size = isLandscape(orientation) ? portraitBounds.transposed() : portraitBounds;
    if (statusBarShown)
        size.setHeight(size.height() - std::min(statusBarFrame.width(), statusBarFrame.height()));
    return size;
}

int currentOrientation()
{
    const QSizeF size = mainWindowSize();
    // A square window counts as portrait. Only LandscapeLeft or Portrait ever come back from here.
    return size.width() > size.height() ? LandscapeLeft : Portrait;
}

QSizeF sizeInOrientation(int orientation)
{
    const QSizeF window = mainWindowSize();
    // Hold the window upright, as a phone's screen bounds are given, then apply the rule.
    const QSizeF upright = window.width() > window.height() ? window.transposed() : window;
    return sizeInOrientation(orientation, upright, QSizeF(), false);
}

QSizeF currentSize()
{
    return sizeInOrientation(currentOrientation());
}

} // namespace AppDimensions
