#pragma once

// The settings tab of the launched application, driven as a user drives it: rows tapped, switches and
// steppers clicked, sheets and alerts answered.

#include "support/fake_board.h"
#include "support/test_app.h"

#include "app/KVRAppDelegate.h"
#include "app/KVRTabBarController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/system/passcode_lock.h"
#include "support/fake_desktop_opener.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"
#include "screens/KVRSettingsViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace settingstest {

using foundation::tr;
using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;

// Counts the notifications posted while it lives, with their objects.
class NotificationLog : public QObject
{
public:
    explicit NotificationLog(const QStringList &names)
    {
        for (const QString &name : names)
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, name, [this, name](const foundation::Notification &n) {
                    posted << name;
                    objects << n.object;
                });
    }
    ~NotificationLog() override { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const QString &name) const { return int(posted.count(name)); }
    void clear()
    {
        posted.clear();
        objects.clear();
    }
    QStringList posted;
    QVariantList objects;
};

// Types digits on the passcode screen's keypad, as a user clicks them.
inline void typeOnKeypad(sys::PasscodeViewController *screen, const QString &digits)
{
    for (QChar c : digits) {
        auto *key = screen->view()->findChild<QWidget *>(QStringLiteral("digit-") + c);
        ASSERT_NE(key, nullptr);
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every request goes to the fake board on loopback (the boards tab fetches its list at the start).
        board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
        ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(5));
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(false, KVRSettingKey::UseHTTPS);
        defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
        defaults.setBoolForKey(true, KVRSettingKey::ShownTutorial);
        defaults.setBoolForKey(true, KVRSettingKey::HasViewedModalsV1);
        defaults.synchronize();
        app = std::make_unique<KVRAppDelegate>();
        app->applicationDidFinishLaunchingWithOptions();
        app->window()->resize(480, 900);
        tabs()->setSelectedIndex(4);
        pumpEvents(20);
        // The launch's own cache cleaning (it begins after the first frame) is over, as it is long before
        // a reader reaches the settings.
        ASSERT_TRUE(lumaret::test::waitUntil([this] { return app->cacheCleaning().isFinished(); }));
        ASSERT_NE(settings(), nullptr);
        settings()->view()->layoutIfNeeded();
    }

    void TearDown() override
    {
        if (sys::PasscodeLock::sharedUser().doesPasscodeExist())
            sys::PasscodeLock::sharedUser().deletePasscode();
        app.reset();
        pumpEvents(10);
        lumaret::test::FakeBoard::stopServingTheApplication();
    }

    KVRTabBarController *tabs() const { return qobject_cast<KVRTabBarController *>(app->window()->rootViewController()); }
    ui::NavigationController *settingsStack() const
    {
        return qobject_cast<ui::NavigationController *>(tabs()->viewControllers().at(4));
    }
    KVRSettingsViewController *settings() const
    {
        return qobject_cast<KVRSettingsViewController *>(settingsStack()->viewControllers().front());
    }
    ui::TableView *table() const { return settings()->tableView(); }

    ui::IndexPath pathOf(const QString &titleKey) const
    {
        const auto ip = settings()->indexPathForRowTitleKey(titleKey);
        EXPECT_TRUE(ip.has_value()) << titleKey.toStdString();
        return ip.value_or(ui::IndexPath{0, 0});
    }

    // The row's cell, scrolled onto the screen.
    ui::TableViewCell *cellAt(const ui::IndexPath &ip) const
    {
        table()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        table()->layoutIfNeeded();
        return table()->cellForRowAtIndexPath(ip);
    }
    ui::TableViewCell *cellFor(const QString &titleKey) const { return cellAt(pathOf(titleKey)); }

    template<typename Control>
    Control *controlOf(const QString &titleKey) const
    {
        ui::TableViewCell *cell = cellFor(titleKey);
        return cell ? qobject_cast<Control *>(cell->accessoryView()) : nullptr;
    }

    // A click on a control where a user clicks it; steppers on their minus (left) or plus (right) half.
    static void click(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton); }
    static void clickPlus(QWidget *stepper)
    {
        QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() * 3 / 4, stepper->height() / 2));
    }
    static void clickMinus(QWidget *stepper)
    {
        QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 4, stepper->height() / 2));
    }

    void tapRow(const QString &titleKey) { tapRow(pathOf(titleKey)); }
    void tapRow(const ui::IndexPath &ip)
    {
        cellAt(ip);
        table()->userSelectRowAtIndexPath(ip);
    }

    // Answers the sheet or alert on screen; fails when none shows the button.
    static void answer(const QString &buttonKey)
    {
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(alert->pressButtonWithTitle(tr(buttonKey))) << alert->buttonTitles().join(QLatin1Char('|')).toStdString();
        pumpEvents(10);
    }

    sys::PasscodeViewController *passcodeScreen() const { return sys::PasscodeLock::sharedUser().currentScreen(); }

    // Runs the enabling flow from the PASSCODE switch with the given code.
    void enablePasscode(const QString &code)
    {
        auto *sw = controlOf<KVRSwitch>(QStringLiteral("PASSCODE"));
        ASSERT_NE(sw, nullptr);
        click(sw);
        ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
        typeOnKeypad(passcodeScreen(), code);
        typeOnKeypad(passcodeScreen(), code);
        ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
        pumpEvents(20);
    }

    lumaret::test::FakeBoard board;
    QTemporaryDir dir;
    std::unique_ptr<KVRAppDelegate> app;
    // The system browser and mail program: what the settings hand over.
    lumaret::test::FakeDesktopOpener desktop;
};

} // namespace settingstest
