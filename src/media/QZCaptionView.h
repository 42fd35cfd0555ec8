#pragma once

#include "media/QZPhoto.h"
#include "platform/ui/view.h"

namespace ui { class Label; }

// The translucent bar with a photo's caption, laid by the browser over the bottom of a page.
class QZCaptionView : public ui::View
{
    Q_OBJECT

public:
    explicit QZCaptionView(const QZPhotoPtr &photo, QWidget *parent = nullptr);

    QZPhotoPtr photo() const { return m_photo; }
    ui::Label *label() const { return m_label; }
    void setupCaption();
    // The given width, and the text's height in it plus 20 points.
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void layoutSubviews() override;

private:
    QZPhotoPtr m_photo;
    ui::Label *m_label = nullptr;
};

#include "platform/ui/button.h"

#include <QUrl>

// The play button the browser puts on the page of a WebM video.
class KVRWebMButton : public ui::Button
{
    Q_OBJECT

public:
    explicit KVRWebMButton(QWidget *parent = nullptr) : ui::Button(ui::ButtonType::Custom, parent) {}
    QUrl webMURL() const { return m_webMURL; }
    void setWebMURL(const QUrl &url) { m_webMURL = url; }

private:
    QUrl m_webMURL;
};
