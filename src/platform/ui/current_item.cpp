/*
 * Lets a list or grid act on its current item by keys: it sorts key presses, records per window
 * whether focus is shown by keys, makes a key stand for a click, long press or right click on the
 * current cell, and frames the current item. Whether focus shows is the window's
 * Qt::WA_KeyboardFocusChange attribute: setKeyboardFocusShown writes it and keyboardFocusShown
 * reads it through keysMovedByKeyboard. deliverClick and deliverLongPress pass a point, such as
 * one from keyPointInCell, to the view's recognisers through recognizeWhole. CurrentItemFrame
 * keeps the rectangle from place and lets refresh decide from the list's focus and that attribute
 * whether to show.
 */
#include "platform/ui/current_item_p.h"

#include "platform/ui/focus_frame.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

namespace ui {

bool keyboardFocusShown(const QWidget *w)
{
    return keysMovedByKeyboard(w);
}

void setKeyboardFocusShown(QWidget *w, bool shown)
{
    // Returns early when the attribute already has the wanted value, so repeated calls do not
    // repaint the whole window.
    if (!w || w->window()->testAttribute(Qt::WA_KeyboardFocusChange) == shown)
        return;
    w->window()->setAttribute(Qt::WA_KeyboardFocusChange, shown);
    // What draws focus in the window draws it again (or no longer).
    w->window()->update();
}

namespace {

bool plain(const QKeyEvent *event)
{
    // The keypad modifier is masked off, so the number pad's arrows, Home, End and Enter count as
    // plain; any other modifier disqualifies the key.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool isCurrentItemKey(const QKeyEvent *event)
{
    if (!plain(event))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool isActivationKey(const QKeyEvent *event)
{
    return plain(event)
           && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
}

bool isContextMenuKey(const QKeyEvent *event)
{
    // Menu counts only bare and F10 only with exactly Shift; Ctrl+Shift+F10 fails the equality.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier)
           || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

QPointF keyPointInCell(const ScrollView *list, const QWidget *cell)
{
    // The cell is mapped into the list and clipped to what the list shows: a cell 100 tall whose
    // top is 40 above the list is hit about 70 from its top, the middle of its 60 shown. A cell
    // wholly out of sight falls back to its own middle.
    const QRect inList(cell->mapTo(list, QPoint(0, 0)), cell->size());
    const QRect shown = inList.intersected(list->rect());
    const QRect r = shown.isEmpty() ? inList : shown;
    return QPointF(cell->mapFrom(list, r.center()));
}

namespace {

template <class Recognizer>
bool fromKeys(View *view, const QPointF &location)
{
    if (!view)
        return false;
    // An action may free the cell or another recogniser of it (a reload, a screen closed).
    std::vector<QPointer<GestureRecognizer>> recognizers;
    // Each entry is a QPointer, so a recogniser destroyed by an earlier one's action reads as null
    // and is skipped; the loop stops at the first recogniser of the wanted kind whose
    // recognizeWhole answers true.
    for (GestureRecognizer *r : view->gestureRecognizers())
        recognizers.emplace_back(r);
    for (const QPointer<GestureRecognizer> &r : recognizers)
        if (auto *kind = qobject_cast<Recognizer *>(r.data()); kind && kind->recognizeWhole(location))
            return true;
    return false;
}

} // namespace

bool deliverLongPress(View *view, const QPointF &location)
{
    return fromKeys<LongPressGestureRecognizer>(view, location);
}

bool deliverClick(View *view, const QPointF &location)
{
    return fromKeys<TapGestureRecognizer>(view, location);
}

void contextMenuFromKeys(QWidget *cell, const QPointF &location)
{
    if (!cell)
        return;
    // Made accepted, as the window system makes it: one that a filter takes goes no further.
    const QPoint at = location.toPoint();
    // The point is given both in the cell and on the screen, and the event is sent at once rather
    // than posted.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, cell->mapToGlobal(at));
    QCoreApplication::sendEvent(cell, &request);
}

CurrentItemFrame::CurrentItemFrame(ScrollView *list)
    : QWidget(list->documentView())
    , m_list(list)
{
    setObjectName(QStringLiteral("ui_current_item"));
    // Transparent to the mouse and never focusable, so presses reach the cells beneath and focus
    // stays with the list.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void CurrentItemFrame::place(const QRectF &contentRect)
{
    m_rect = contentRect;
    refresh();
}

void CurrentItemFrame::refresh()
{
    // All four must hold: a live list, a non-empty rectangle, the list holding focus and its
    // window in keyboard mode. A click that clears the attribute makes the next refresh hide the
    // frame.
    const bool drawn = m_list && !m_rect.isEmpty() && m_list->hasFocus() && keyboardFocusShown(m_list);
    if (!drawn) {
        if (!isHidden())
            hide();
        return;
    }
    // toAlignedRect rounds outward to cover the fractional rectangle; geometry and visibility are
    // touched only when they change.
    const QRect r = m_rect.toAlignedRect();
    if (geometry() != r)
        setGeometry(r);
    if (isHidden())
        show();
    // Raised on every refresh so cells added since stay beneath the frame.
    raise();
}

void CurrentItemFrame::paintEvent(QPaintEvent *)
{
    if (!m_list)
        return;
    QPainter p(this);
    drawFocusFrame(p, m_list, rect());
}

} // namespace ui
