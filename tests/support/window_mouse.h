#pragma once

// The mouse as the window system reports it: events go to the window, which finds the widget under the
// pointer (or the one holding the pointer, a scroll view that took a drag over) as it does for a user.
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace lumaret::test {

// Points in the window's coordinates of `widget`'s top-level window.
inline void pressAt(QWidget *window, QPoint at) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at); }
inline void moveTo(QWidget *window, QPoint at) { QTest::mouseMove(window->windowHandle(), at); }
inline void releaseAt(QWidget *window, QPoint at) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at); }

// Moves the held pointer from `from` to `to` in `steps` even steps.
inline void dragTo(QWidget *window, QPoint from, QPoint to, int steps)
{
    for (int i = 1; i <= steps; ++i)
        moveTo(window, from + (to - from) * i / steps);
}

// A click at `point` in `widget`'s coordinates, delivered to the widget the window shows there (whatever
// lies over `widget`), as a real click is.
inline void clickThroughWindow(QWidget *widget, QPoint point)
{
    QWidget *win = widget->window();
    const QPoint inWindow = widget->mapTo(win, point);
    QWidget *target = win->childAt(inWindow);
    if (!target)
        target = win;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(win, inWindow));
}

} // namespace lumaret::test
