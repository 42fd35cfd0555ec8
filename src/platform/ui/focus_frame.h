#pragma once

// The focus frame: how every kit widget, and a list's current row or tile, shows where the keys are.
// One look for all of them, as the desktop draws it: a rounded frame in the focus colour, drawn only
// while the keys came there by the keyboard (Tab, an arrow, a shortcut) and not after a click, as Qt's
// own widgets show focus (QStyle::State_KeyboardFocusChange).

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace ui {

// The appearance key (appearance.h) of the frame's colour for every widget; unset, each widget's own tint.
inline constexpr const char *FocusFrameColorKey = "Focus.frameColor";

// How wide the frame is drawn, in pixels.
inline constexpr qreal FocusFrameWidth = 2;

// Whether `widget` shows the focus frame now: it holds the keys (or is the focus proxy's owner of the
// widget that does) and its window last moved them by the keyboard.
bool showsFocus(const QWidget *widget);

// Whether the keys of `widget`'s window were last moved by the keyboard, for a widget that draws a
// part of itself as current (a list's row, a segment) while it holds the keys.
bool keysMovedByKeyboard(const QWidget *widget);

// The frame's colour for `widget`: the appearance's FocusFrameColorKey when the app set one, else the
// widget's tint (a kit view's tintColor(): the bar's, the alert's, the theme's), else the palette's
// highlight. The tint is what the widget's own title and glyphs are drawn in, so the frame shows
// against its background in every colour scheme.
QColor focusFrameColor(const QWidget *widget);

// Draws the frame inside `rect` (its outer edge on `rect`'s edge) with corners of `radius`.
void drawFocusFrame(QPainter &painter, const QRectF &rect, const QColor &color, qreal radius = 4);
// The same in `widget`'s focus colour.
void drawFocusFrame(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius = 4);

// Shows the frame over `owner`, above its children (a button's title and image), around `rect` in
// `owner`'s coordinates; hides it when `shown` is false. A widget calls it when it gains or loses the
// keys, or when the part of it that is current moves (a segment, a tab).
// An invalid `color` is the owner's focusFrameColor.
void setFocusFrame(QWidget *owner, bool shown, const QRectF &rect = {}, qreal radius = 4, const QColor &color = {});
// Whether the frame shows over `owner`, and where (tests, and widgets that move it).
bool focusFrameShown(const QWidget *owner);
QRectF focusFrameRect(const QWidget *owner);

} // namespace ui
