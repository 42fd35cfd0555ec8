#include "screens/KVRThreadWatcherTableViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/image.h"
#include "platform/ui/tab_bar.h"

KVRThreadWatcherTableViewController::KVRThreadWatcherTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("WATCHER")),
                                    ui::imageNamed(QStringLiteral("ThreadWatcher")),
                                    ui::imageNamed(QStringLiteral("ThreadWatcher-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}
