#pragma once

// The current row of a list or tile of a grid: where the arrow keys, Return and Space act while the list
// holds the keys, framed in the tint as the desktop frames what has the keys. As in Qt's own item views the
// frame shows only while the reader works the window by keys: a key or a Tab into the window shows it, a
// press of the pointer hides it.

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QKeyEvent;

namespace ui {

class ScrollView;
class View;

// Whether the keys of `w`'s window are in use: its focus is drawn.
bool keyboardFocusShown(const QWidget *w);
// The reader now works `w`'s window by keys (or by the pointer).
void setKeyboardFocusShown(QWidget *w, bool shown);

// The keys a list or grid moves its current item with, and Return, Enter and Space that act on it, without
// modifiers; other keys keep their meaning (a scroll, a shortcut).
bool isCurrentItemKey(const QKeyEvent *event);
bool isActivationKey(const QKeyEvent *event);
// The Menu key and Shift+F10: what a right click (a long press) does on the current item.
bool isContextMenuKey(const QKeyEvent *event);

// Where a key acts on the current item's cell, in the cell's coordinates: the middle of the part of it the
// list shows.
QPointF keyPointInCell(const ScrollView *list, const QWidget *cell);
// Input standing for a gesture on `view` (a key, a right click): handed to the first of its recognisers of
// that gesture that takes it, which acts with its payload at `location` in the view. Answers whether one did.
bool deliverLongPress(View *view, const QPointF &location);
bool deliverClick(View *view, const QPointF &location);
// Sends a context menu request made by the keys to `cell` at `location`, where a right click there would
// land (the cell, then its parents).
void contextMenuFromKeys(QWidget *cell, const QPointF &location);

// The focus frame (focus_frame.h) around the current item, laid over the list's content (it moves with it
// and never takes a press). Placed in content coordinates; shown while the list holds the keys and they are
// in use.
class CurrentItemFrame : public QWidget {
public:
    explicit CurrentItemFrame(ScrollView *list);
    // Empty: no current item.
    void place(const QRectF &contentRect);
    // Shown or hidden by whether the list holds the keys and they are in use; kept above the cells.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ScrollView> m_list;
    QRectF m_rect;
};

} // namespace ui
