#pragma once

#include "platform/views/progress_hud.h"

// The progress overlay, able to let touches through to the views beneath it (message overlays do).
class KVRProgressHUD : public views::ProgressHUD
{
    Q_OBJECT

public:
    using views::ProgressHUD::ProgressHUD;

    // A new overlay added to `view` and shown.
    static KVRProgressHUD *showHUDAddedTo(QWidget *view, bool animated);

    bool shouldIgnoreTouches() const { return m_shouldIgnoreTouches; }
    // While set, a touch on the overlay reaches whatever lies under it.
    void setShouldIgnoreTouches(bool ignore);

private:
    bool m_shouldIgnoreTouches = false;
};
