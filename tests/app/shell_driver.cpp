#include "shell_driver.h"

#include "platform/foundation/user_defaults.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsKeys.h"
#include "support/test_app.h"

namespace shelltest {

void presetDefaults(const QVariantMap &values)
{
    auto &defaults = foundation::UserDefaults::standard();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        defaults.setObjectForKey(it.value(), it.key());
    defaults.synchronize();
}

QVariantMap firstRunDone()
{
    return {{KVRSettingKey::AgreedToEULAv1, true},
            {KVRSettingKey::ShownTutorial, true},
            {KVRSettingKey::HasViewedModalsV1, true}};
}

KVRTabBarController *Shell::tabs() const
{
    return app && app->window() ? qobject_cast<KVRTabBarController *>(app->window()->rootViewController()) : nullptr;
}

ui::ViewController *Shell::topPresented() const
{
    ui::ViewController *top = tabs() ? tabs()->presentedViewController() : nullptr;
    while (top && top->presentedViewController() && top->presentedViewController() != top)
        top = top->presentedViewController();
    return top;
}

ui::ViewController *Shell::presentedScreen() const
{
    ui::ViewController *top = tabs() ? tabs()->presentedViewController() : nullptr;
    if (auto *nav = qobject_cast<ui::NavigationController *>(top))
        return nav->viewControllers().empty() ? nullptr : nav->viewControllers().front();
    return top;
}

Shell launch()
{
    // The boards tab fetches the service's board list when none is stored; the shell's tests must not
    // reach the network, so they start with a (stored, empty) list of their own.
    auto &defaults = foundation::UserDefaults::standard();
    if (!defaults.hasKey(QStringLiteral("4ChanBoards")))
        defaults.setObjectForKey(QVariantList(), QStringLiteral("4ChanBoards"));
    Shell shell;
    shell.app = std::make_unique<KVRAppDelegate>();
    shell.app->applicationDidFinishLaunchingWithOptions();
    // What the window does once its first frame is on screen (the first-run sequence among it) is part
    // of the launch a user sees.
    lumaret::test::waitUntil([&] { return shell.app->window()->hasShownFirstFrame(); });
    return shell;
}

} // namespace shelltest
