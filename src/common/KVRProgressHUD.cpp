#include "common/KVRProgressHUD.h"

KVRProgressHUD *KVRProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    auto *hud = new KVRProgressHUD(view);
    hud->show(animated);
    return hud;
}

void KVRProgressHUD::setShouldIgnoreTouches(bool ignore)
{
    m_shouldIgnoreTouches = ignore;
    // Qt's hit testing skips a widget transparent for mouse events, as a failed point-inside test does.
    setAttribute(Qt::WA_TransparentForMouseEvents, ignore);
}
