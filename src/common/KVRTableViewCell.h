#pragma once

#include "platform/ui/table_view_cell.h"

// The plain cell form rows are built from. Its only difference from a kit cell was a content-frame fix
// for old phone systems; the kit lays the content view out to the cell's bounds already.
class KVRTableViewCell : public ui::TableViewCell
{
    Q_OBJECT

public:
    using ui::TableViewCell::TableViewCell;
};
