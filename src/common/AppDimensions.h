#pragma once

#include <QSizeF>

// The usable size of the application for an interface orientation.
//
// On the desktop the application's "screen" is its main window: the window is never rotated, so its own
// shape tells the current orientation (landscape when wider than high), and the size for the other
// orientation is the window's size turned a quarter. There is no status bar to subtract.
namespace AppDimensions {

// Interface orientation values as the screens pass them.
enum Orientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
};

// The rule itself: `portraitBounds` is the screen's size as held upright; landscape orientations (3, 4)
// swap width and height; a shown status bar takes the smaller side of its frame off the height.
QSizeF sizeInOrientation(int orientation, QSizeF portraitBounds, QSizeF statusBarFrame, bool statusBarShown);

// The main window's usable size for `orientation` (the primary screen's available size while there is
// no window).
QSizeF sizeInOrientation(int orientation);

// sizeInOrientation of the orientation the main window has now.
QSizeF currentSize();

// Landscape when the main window is wider than high, else portrait.
int currentOrientation();

} // namespace AppDimensions
