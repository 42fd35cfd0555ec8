#pragma once

#include "common/KVRLoadingDataView.h"
#include "platform/ui/label.h"
#include "support/painted_colours.h"
#include "support/test_app.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace lumaret::test {

// The list's note (nothing matches, say) as the reader sees it: on screen in the window, whole, every
// line of its message inside the view and painted.
inline void expectNoteShown(KVRLoadingDataView *note, QWidget *window, const QString &message)
{
    ASSERT_TRUE(note);
    pumpEvents(5);
    EXPECT_TRUE(note->isVisible());
    ui::Label *label = note->messageLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), message);
    EXPECT_TRUE(label->isVisible()) << "the message is hidden";
    const QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
    EXPECT_TRUE(QRect(note->mapTo(window, QPoint(0, 0)), note->size()).contains(shown)) << "the message leaves its view";
    EXPECT_TRUE(window->rect().contains(shown)) << "the message leaves the window";
    const QSizeF needed = label->sizeThatFits(QSizeF(label->width(), 0));
    EXPECT_GE(label->height() + 0.5, needed.height()) << "lines of the message are cut off";
    const QImage picture = window->grab().toImage();
    const qreal dpr = picture.devicePixelRatio();
    const QRect inPixels(shown.topLeft() * dpr, shown.size() * dpr);
    EXPECT_GT(shareOfPixelsNear(picture, inPixels, label->textColor(), 60), 0.02) << "no text painted there";
}

} // namespace lumaret::test
