#pragma once

#include "platform/ui/table_view_controller.h"

// The watched threads, root of the fourth tab. Its tab item is "WATCHER" with the watcher images, and
// the item's title is its navigation title.
class KVRThreadWatcherTableViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    explicit KVRThreadWatcherTableViewController(QObject *parent = nullptr);
};
