#pragma once

// The alert a save into Pictures leaves when files were not saved, as the reader meets it: titled "Error"
// with one "OK", the message shown whole inside the window, still there long after the old overlay had
// gone by itself, and gone once the reader clicks OK.

#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "support/stepped_animation_clock.h"
#include "support/test_app.h"
#include "support/window_mouse.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace lumaret::test {

inline void expectFailedSaveAlertStaysUntilAnswered(const QString &message)
{
    QPointer<ui::AlertController> alert;
    ASSERT_TRUE(waitUntil([&] { return (alert = ui::AlertController::topmost()) && alert->isViewVisible(); }))
        << "no alert says what was not saved";
    EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("ERROR")));
    EXPECT_EQ(alert->message(), message);
    ASSERT_EQ(alert->buttonTitles(), QStringList{foundation::tr(QStringLiteral("OK"))});

    const auto expectShownWhole = [&] {
        QWidget *window = alert->view()->window();
        ui::Label *shown = nullptr;
        for (ui::Label *label : alert->view()->findChildren<ui::Label *>())
            if (label->text() == message)
                shown = label;
        ASSERT_TRUE(shown) << "the message is not on the alert";
        EXPECT_TRUE(shown->isVisible());
        const QRect onScreen(shown->mapTo(window, QPoint(0, 0)), shown->size());
        EXPECT_TRUE(window->rect().contains(onScreen)) << "the message leaves the window";
        const QSizeF needed = shown->sizeThatFits(QSizeF(shown->width(), 0));
        EXPECT_GE(shown->height() + 0.5, needed.height()) << "lines of the message are cut off";
        EXPECT_GE(shown->width() + 0.5, needed.width()) << "the message is cut";
    };
    expectShownWhole();

    // Well past the two seconds the overlay used to stay: nothing takes the message away by itself.
    {
        SteppedAnimationClock clock;
        clock.advance(5000);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(alert);
    EXPECT_EQ(ui::AlertController::topmost(), alert.data());
    EXPECT_TRUE(alert->isViewVisible());
    expectShownWhole();

    // The reader clicks OK: it goes.
    ui::Button *ok = nullptr;
    for (ui::Button *button : alert->view()->findChildren<ui::Button *>())
        if (button->currentTitle() == foundation::tr(QStringLiteral("OK")))
            ok = button;
    ASSERT_TRUE(ok);
    clickThroughWindow(ok, ok->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !alert || !alert->isViewVisible(); })) << "OK leaves the alert up";
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
}

} // namespace lumaret::test
