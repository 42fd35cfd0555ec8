#pragma once

// Whether what a user can press shows whole inside the window, as at the window's least size.
#include "platform/ui/button.h"
#include "platform/ui/control.h"

#include <QRect>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace lumaret::test {

// A name for a control in a failure message: its title, else its object name, else its class.
inline std::string describeControl(ui::Control *control)
{
    if (auto *button = qobject_cast<ui::Button *>(control)) {
        if (!button->currentTitle().isEmpty())
            return button->currentTitle().toStdString();
        if (!button->toolTip().isEmpty())
            return button->toolTip().toStdString();
    }
    if (!control->objectName().isEmpty())
        return control->objectName().toStdString();
    return control->metaObject()->className();
}

// Every control shown in `area` lies whole inside its window and is at least `least` points wide and high.
// Answers how many were looked at.
inline int expectControlsInsideWindow(QWidget *area, int least = 16)
{
    QWidget *window = area->window();
    int seen = 0;
    for (ui::Control *control : area->findChildren<ui::Control *>()) {
        if (!control->isVisibleTo(window))
            continue;
        ++seen;
        const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(shown))
            << describeControl(control) << " at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
            << shown.height() << " lies outside the " << window->width() << "x" << window->height() << " window";
        EXPECT_GE(shown.width(), least) << describeControl(control) << " is squeezed";
        EXPECT_GE(shown.height(), least) << describeControl(control) << " is squeezed";
    }
    return seen;
}

} // namespace lumaret::test
