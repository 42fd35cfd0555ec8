// Which of the drawer's buttons work while the thread has posts.
#include "reading/KVRPostViewController.h"

#include "platform/ui/bar_button_item.h"

void KVRPostViewController::enableDrawerButtons(bool enabled)
{
    for (ui::BarButtonItem *b :
         {m_downButton, m_watchButton, m_informationButton, m_shareButton, m_downloadButton, m_addButton})
        if (b)
            b->setEnabled(enabled);
}
