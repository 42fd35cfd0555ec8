// Entry points of the thread view's media, sharing, deletion and reporting. The image buttons, the post
// menu's items and the drawer's buttons are wired to these operations; the actions themselves (photo
// browser, downloads, sharing, deletion, reports) replace this file when they are built. Until then an
// entry point changes nothing and says so in the log, and the drawer offers only the buttons whose actions
// exist.
#include "reading/KVRPostViewController.h"

#include "platform/foundation/log.h"
#include "platform/ui/bar_button_item.h"

namespace {
void notAvailable(const char *action)
{
    foundation::log(QStringLiteral("Thread view: %1 is not available yet.").arg(QLatin1String(action)));
}
} // namespace

void KVRPostViewController::enableDrawerButtons(bool enabled)
{
    for (ui::BarButtonItem *b : {m_addButton, m_downloadButton})
        if (b)
            b->setEnabled(false);
    for (ui::BarButtonItem *b : {m_downButton, m_watchButton, m_informationButton, m_shareButton})
        if (b)
            b->setEnabled(enabled);
}

void KVRPostViewController::imageTapped(ui::Button *) { notAvailable("the photo browser"); }
void KVRPostViewController::imageHeld(ui::GestureRecognizer *) { notAvailable("reverse image search"); }
void KVRPostViewController::downloadMedia(ui::BarButtonItem *) { notAvailable("downloading media"); }
