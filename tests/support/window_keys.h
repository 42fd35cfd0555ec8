#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace lumaret::test {

// Presses a key where the keyboard focus is in `window` (on the window itself when nothing in it has the
// focus), as a user does. The window's own keys (F5, Ctrl+R, …) answer only in the active window: it is
// made active first.
inline void pressInWindow(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!window->isActiveWindow()) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << "the window's keys answer only in the active window";
    }
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, key, modifiers);
}

} // namespace lumaret::test
