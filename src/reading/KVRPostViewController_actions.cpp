// Entry points of the thread view's post menu, links, media and watching. The cells' recognisers, image
// buttons and comment labels and the drawer's buttons are wired to these operations; the actions
// themselves (post menu, quoting, link handling, photo browser, downloads, sharing, watcher, thread
// information) replace this file when they are built. Until then an entry point changes nothing and says
// so in the log, and the drawer offers only the buttons whose actions exist.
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
    for (ui::BarButtonItem *b : {m_addButton, m_downloadButton, m_shareButton})
        if (b)
            b->setEnabled(false);
    for (ui::BarButtonItem *b : {m_downButton, m_watchButton, m_informationButton})
        if (b)
            b->setEnabled(enabled);
}

void KVRPostViewController::tapDown(ui::GestureRecognizer *) { notAvailable("the post menu"); }
void KVRPostViewController::swipedLeftWithCell(ui::GestureRecognizer *) { notAvailable("stepping to the next post"); }
void KVRPostViewController::imageTapped(ui::Button *) { notAvailable("the photo browser"); }
void KVRPostViewController::imageHeld(ui::GestureRecognizer *) { notAvailable("reverse image search"); }
void KVRPostViewController::downloadMedia(ui::BarButtonItem *) { notAvailable("downloading media"); }
void KVRPostViewController::shareLink() { notAvailable("sharing"); }
void KVRPostViewController::makeReply(ui::BarButtonItem *) { notAvailable("replying"); }
void KVRPostViewController::showSubjectCallout(const foundation::Notification &) { notAvailable("the subject callout"); }
void KVRPostViewController::removePopupMenu() {}
void KVRPostViewController::attributedLabelDidSelectLinkWithURL(text::AttributedLabel *, const QString &)
{
    notAvailable("opening links");
}
void KVRPostViewController::attributedLabelDidLongPressLinkWithURLAtPoint(text::AttributedLabel *, const QString &,
                                                                          QPointF)
{
    notAvailable("the link sheet");
}
void KVRPostViewController::attributedLabelTouchEndedWithoutLink(text::AttributedLabel *, QPointF)
{
    notAvailable("the post menu");
}
