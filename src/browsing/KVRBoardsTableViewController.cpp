#include "browsing/KVRBoardsTableViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/tab_bar.h"
#include "settings/KVRSettingsKeys.h"

KVRBoardsTableViewController::KVRBoardsTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("BOARDS")), ui::imageNamed(QStringLiteral("Clover")),
                                    ui::imageNamed(QStringLiteral("Clover-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}

void KVRBoardsTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::UpdateNSFWIndicators, [this](const foundation::Notification &) {
            tableView()->reloadData();
        });
}
