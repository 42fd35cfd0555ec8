#include "media/KVRDownloaderTableViewController.h"

#include "platform/ui/tab_bar.h"

KVRDownloaderTableViewController::KVRDownloaderTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(ui::TabBarSystemItem::Downloads, 0, this);
    setTabBarItem(item);
    setTitle(item->title());
}
