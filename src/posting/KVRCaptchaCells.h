#pragma once

#include "common/KVRTableViewCell.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"

#include <QPointer>
#include <functional>

namespace image { struct ImageRequest; }

// The no-script captcha's two rows, shared by the posting form and the report screen.

// The captcha picture with a spinner over it, both filling the row.
class KVRCaptchaImageCell : public KVRTableViewCell
{
public:
    KVRCaptchaImageCell(ui::ImageView *image, ui::ActivityIndicatorView *spinner)
        : KVRTableViewCell(ui::TableViewCellStyle::Default, QString())
        , m_image(image)
        , m_spinner(spinner)
    {
        contentView()->addSubview(image);
        contentView()->addSubview(spinner);
    }
    void layoutSubviews() override
    {
        KVRTableViewCell::layoutSubviews();
        const QRectF all = contentView()->bounds();
        m_image->setFrame(all);
        m_spinner->setFrame(all);
    }

private:
    ui::ImageView *m_image;
    ui::ActivityIndicatorView *m_spinner;
};

// The answer field, 8 points in from every edge.
class KVRCaptchaAnswerCell : public KVRTableViewCell
{
public:
    explicit KVRCaptchaAnswerCell(ui::TextField *field)
        : KVRTableViewCell(ui::TableViewCellStyle::Default, QString())
        , m_field(field)
    {
        contentView()->addSubview(field);
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    void layoutSubviews() override
    {
        KVRTableViewCell::layoutSubviews();
        m_field->setFrame(contentView()->bounds().adjusted(8, 8, -8, -8));
    }

private:
    ui::TextField *m_field;
};

// The no-script captcha's parts as the posting form and the report screen show them: the picture (a tap
// asks for another), the spinner over it, the answer field (no capitals or corrections, "RECAPTCHA" as its
// placeholder) and the two rows holding them. Each screen styles the field for its own rows.
struct KVRNoScriptCaptchaRows {
    ui::ImageView *image = nullptr;
    ui::ActivityIndicatorView *spinner = nullptr;
    ui::TextField *answer = nullptr;
    KVRCaptchaImageCell *imageCell = nullptr;
    KVRCaptchaAnswerCell *answerCell = nullptr;
};
KVRNoScriptCaptchaRows makeNoScriptCaptchaRows(std::function<void()> pictureTapped);
// The same, a tap on the picture calling `tapped` on `screen` while the screen lives.
template <typename Screen>
KVRNoScriptCaptchaRows makeNoScriptCaptchaRows(Screen *screen, void (Screen::*tapped)())
{
    QPointer<Screen> self(screen);
    return makeNoScriptCaptchaRows([self, tapped] {
        if (self)
            (self.data()->*tapped)();
    });
}

// Loads a captcha picture into `image`: once it shows, the spinner stops and the answer field is emptied
// for it; a picture that cannot be loaded only stops the spinner (a tap asks for another).
void showCaptchaPicture(ui::ImageView *image, ui::ActivityIndicatorView *spinner, ui::TextField *answer,
                        const image::ImageRequest &request);
