#include "common/KVRButton.h"

#include "platform/ui/image_view.h"

KVRButton::KVRButton(ui::ButtonType type, QWidget *parent)
    : ui::Button(type, parent)
{
    imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
}

void KVRButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // The image view is as wide and as high as the button and centred in it; the content mode places
    // the picture inside.
    imageView()->setFrame(bounds());
}
