#pragma once

#include "platform/ui/table_view_controller.h"

// The downloads list, root of the third tab: the system "downloads" tab item (tag 0), whose title is
// also its navigation title.
class KVRDownloaderTableViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    explicit KVRDownloaderTableViewController(QObject *parent = nullptr);
};
