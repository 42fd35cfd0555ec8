#pragma once

#include "platform/ui/window.h"

namespace ui {
class ImageView;
}

// The cover shown over the application while it is not the active one: a window-sized picture (the
// blurred screenshot). Here it lies over the main window's contents, above every presented screen, and
// follows the main window's size; it never takes input.
class KVRBlurredWindow : public ui::Window
{
    Q_OBJECT

public:
    KVRBlurredWindow(const QRectF &frame, QWidget *parent = nullptr);

    ui::ImageView *blurredImageView() const { return m_blurredImageView; }

private:
    void setup();

    ui::ImageView *m_blurredImageView = nullptr;
};
