#pragma once

// One press, one change of what is in front.
//
// A reader used to the desktop double-clicks rows, tiles, links and buttons, and clicks fast. When a press
// (with its release) changed what is in front of the window (pushed, presented or dismissed a screen, showed
// an alert, a sheet or a menu), the press that follows it as a double click's second press would (within the
// window system's double-click time and distance, same button) was meant for what stood there before: it is
// delivered to nothing, with its double click, its release and the moves it holds the button through. So is
// a press that follows that one as closely (a triple click). A press after one that changed nothing is
// delivered as ever (a double click in a text still selects a word); what opens without a press is never held.

namespace ui {

// Starts watching the presses delivered to the application's windows (each window does, when made).
void watchPresses();

// What is in front of a window changed (the kit's containers and layers tell). Counts for the press being
// delivered, if any: from its press until the turn after its release.
void frontChanged();

// Whether a press of the mouse is being delivered (from its press until the turn after its release).
bool pressUnderWay();

} // namespace ui
