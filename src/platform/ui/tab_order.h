#pragma once

// Tab and Shift+Tab walk the screen in front only: the widgets of the frontmost layer over a window (a
// presented screen, a sheet, an alert, a popup menu), else of the window, in reading order, wrapping inside
// it. What lies beneath a layer is not reachable by keys while the layer shows.

#include <vector>

class QWidget;

namespace ui {

// Marks `layer`, a child of a window that covers the screens beneath it, as in front of them (or no longer,
// once it is on its way out). The frontmost marked layer that shows is where Tab walks.
void setFrontLayer(QWidget *layer, bool front);
bool isFrontLayer(const QWidget *layer);

// Where Tab walks in `window`: its frontmost layer that shows, else the window itself.
QWidget *tabScope(QWidget *window);

// The widgets Tab stops at in `scope`, in reading order: container by container, top to bottom and then
// left to right; each shown, enabled and taking keys by Tab, and named by where its keys go (its focus
// proxy), once.
std::vector<QWidget *> tabOrder(QWidget *scope);

// Where Tab (`next`) or Shift+Tab goes from `from` inside `scope`: the following (preceding) stop in
// reading order, wrapping at the ends; from a widget outside the scope, its first (last) stop. `from`
// itself when it is the only stop; null when the scope has none.
QWidget *nextTabStop(QWidget *scope, QWidget *from, bool next);

} // namespace ui
