#pragma once

#include "platform/ui/table_view_controller.h"

// The boards list, root of the first tab. Its tab item is "BOARDS" with the clover images, and the
// item's title is its navigation title.
class KVRBoardsTableViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    explicit KVRBoardsTableViewController(QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};
