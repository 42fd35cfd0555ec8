#pragma once

#include "platform/image/image_loader.h"

#include <QImage>

namespace ui {
class Button;
class ImageView;
}

namespace image {

// Loading into views. A view remembers the address it was last given: giving it another address (or
// cancelling) drops the earlier load, and a load that arrives late never lands on a view that asked for
// something else meanwhile, as happens when table cells are reused. The placeholder is shown at once
// (unless the image is in memory) and stays when the load fails. On success the view shows the image
// (animated images play) and then `success` runs; on failure only `failure` runs. Both on the main
// thread, and neither once the view is gone. `loader` null: the shared loader.
void setImageWithRequest(ui::ImageView *view, const ImageRequest &request, const QImage &placeholder = QImage(),
                         ImageLoader::Success success = nullptr, ImageLoader::Failure failure = nullptr,
                         ImageLoader *loader = nullptr);
// The same for a button's image in one control state.
void setImageWithRequest(ui::Button *button, unsigned state, const ImageRequest &request,
                         const QImage &placeholder = QImage(), ImageLoader::Success success = nullptr,
                         ImageLoader::Failure failure = nullptr, ImageLoader *loader = nullptr);

// Drops the view's running load; the view keeps what it shows.
void cancelImageLoad(ui::ImageView *view);
void cancelImageLoad(ui::Button *button, unsigned state);

// The address the view was last given, empty when none.
QUrl imageAddress(const ui::ImageView *view);

// Shows the image in the view; an animated one plays its frames at their own pace, looping as the
// image asks. Replaces whatever animation the view was playing.
void showImage(ui::ImageView *view, const DecodedImage &image);
void stopAnimation(ui::ImageView *view);
bool isAnimating(const ui::ImageView *view);

} // namespace image
