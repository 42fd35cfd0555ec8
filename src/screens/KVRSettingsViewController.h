#pragma once

#include "platform/ui/table_view_controller.h"

// The settings, root of the fifth tab: always a grouped table, whatever style it is made with. Its tab
// item is "SETTINGS" with the settings images, and the item's title is its navigation title.
class KVRSettingsViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    // `initWithStyle:` — the style is not used.
    explicit KVRSettingsViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped, QObject *parent = nullptr);
};
