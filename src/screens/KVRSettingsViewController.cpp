#include "screens/KVRSettingsViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/image.h"
#include "platform/ui/tab_bar.h"

KVRSettingsViewController::KVRSettingsViewController(ui::TableViewStyle, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("SETTINGS")), ui::imageNamed(QStringLiteral("Settings")),
                                    ui::imageNamed(QStringLiteral("Settings-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}
