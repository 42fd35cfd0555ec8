/*
 * Builds the cover window, which resizes with its parent and holds one image view that matches its
 * frame and resize mask.
 */
#include "app/KVRBlurredWindow.h"

#include "platform/ui/image_view.h"

KVRBlurredWindow::KVRBlurredWindow(const QRectF &frame, QWidget *parent)
    : ui::Window(parent)
{
    setFrame(frame);
    setup();
}

void KVRBlurredWindow::setup()
{
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_blurredImageView = new ui::ImageView;
    m_blurredImageView->setFrame(frame());
    m_blurredImageView->setAutoresizingMask(autoresizingMask());
    addSubview(m_blurredImageView);
}
