#pragma once

#include "platform/ui/navigation_controller.h"

// A navigation stack that never rotates; it carries the tutorial.
class KVRPortraitNavigationController : public ui::NavigationController
{
    Q_OBJECT

public:
    explicit KVRPortraitNavigationController(ui::ViewController *root = nullptr, QObject *parent = nullptr)
        : ui::NavigationController(root, parent)
    {
    }
    bool shouldAutorotate() const override { return false; }
};

// A navigation stack that asks for light status-bar content, for full-screen media over dark bars.
class KVRLightNavigationController : public ui::NavigationController
{
    Q_OBJECT

public:
    explicit KVRLightNavigationController(ui::ViewController *root = nullptr, QObject *parent = nullptr)
        : ui::NavigationController(root, parent)
    {
    }
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
};
