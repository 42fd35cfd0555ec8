#pragma once
// Drives the application shell as a user meets it: launches it over the test's fresh home folder and
// finds what is on screen.

#include "app/KVRAppDelegate.h"
#include "app/KVRTabBarController.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace shelltest {

// Writes user defaults as an earlier run would have left them; call before the launch.
void presetDefaults(const QVariantMap &values);

// The first-run sequence already done, so the shell shows its tabs at once.
QVariantMap firstRunDone();

struct Shell
{
    std::unique_ptr<KVRAppDelegate> app;
    KVRTabBarController *tabs() const;
    // The screen at the top of what the tab bar presents, or null.
    ui::ViewController *topPresented() const;
    // The first screen of the presented navigation stack (or the presented screen itself).
    ui::ViewController *presentedScreen() const;
};

Shell launch();

template<typename T>
T *presentedAs(const Shell &shell)
{
    return qobject_cast<T *>(shell.presentedScreen());
}

} // namespace shelltest
