/*
 * Builds the no-script captcha's picture and answer rows, and loads a captcha picture into them.
 * makeNoScriptCaptchaRows creates the image view with a single-tap recogniser, a translucent
 * spinner and the answer field, then wraps them in the two cells. showCaptchaPicture is called
 * later with a request; through guarded pointers it stops the spinner and, on success, empties the
 * answer.
 */
#include "posting/KVRCaptchaCells.h"

#include "platform/foundation/bundle.h"
#include "platform/image/view_loading.h"
#include "platform/ui/gesture_recognizer.h"

#include <QPointer>

KVRNoScriptCaptchaRows makeNoScriptCaptchaRows(std::function<void()> pictureTapped)
{
    KVRNoScriptCaptchaRows rows;
    rows.image = new ui::ImageView;
    rows.image->setContentMode(ui::ContentMode::ScaleAspectFit);
    rows.image->setUserInteractionEnabled(true);
    // The callback is moved into the recogniser's lambda. It fires only when a non-empty function
    // was given and the tap has reached Ended, so touches that begin and are cancelled ask for
    // nothing.
    auto *tap = new ui::TapGestureRecognizer([tapped = std::move(pictureTapped)](ui::GestureRecognizer *recogniser) {
        if (tapped && recogniser->state() == ui::GestureRecognizerState::Ended)
            tapped();
    }, rows.image);
    tap->setNumberOfTapsRequired(1);
    rows.image->addGestureRecognizer(tap);
    rows.spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::White);
    // Black with alpha int(255 * 0.3) = 76, so the picture stays dimly visible under the spinner
    // while it loads.
    rows.spinner->setBackgroundColor(QColor(0, 0, 0, int(255 * 0.3)));
    rows.spinner->setHidesWhenStopped(true);
    rows.spinner->setUserInteractionEnabled(false);
    rows.imageCell = new KVRCaptchaImageCell(rows.image, rows.spinner);

    rows.answer = new ui::TextField;
    rows.answer->setAutocapitalizationEnabled(false);
    rows.answer->setAutocorrectionEnabled(false);
    rows.answer->setPlaceholder(foundation::tr(QStringLiteral("RECAPTCHA")));
    rows.answerCell = new KVRCaptchaAnswerCell(rows.answer);
    return rows;
}

void showCaptchaPicture(ui::ImageView *image, ui::ActivityIndicatorView *spinner, ui::TextField *answer,
                        const image::ImageRequest &request)
{
    if (!image)
        return;
    // The spinner and field may be destroyed before the load ends; the guarded pointers turn null
    // then, and each callback skips what has gone.
    QPointer<ui::ActivityIndicatorView> weakSpinner(spinner);
    QPointer<ui::TextField> weakAnswer(answer);
    image::setImageWithRequest(
        image, request, QImage(),
        [weakSpinner, weakAnswer](const image::DecodedImage &, image::ImageSource) {
            if (weakSpinner)
                weakSpinner->stopAnimating();
            if (weakAnswer)
                weakAnswer->setText(QString());
        },
        [weakSpinner](const image::LoadError &) {
            if (weakSpinner)
                weakSpinner->stopAnimating();
        });
}
