#pragma once

#include "platform/ui/control.h"
#include "platform/ui/geometry.h"

#include <QFont>
#include <QImage>
#include <QMap>

namespace ui {

class Label;
class ImageView;

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// A button with a title and an image per state. A system button draws its title in the tint colour
// and dims while pressed; a custom button draws exactly what it is given.
class Button : public Control {
    Q_OBJECT
public:
    explicit Button(ButtonType type = ButtonType::Custom, QWidget *parent = nullptr);
    explicit Button(QWidget *parent) : Button(ButtonType::Custom, parent) {}

    ButtonType buttonType() const { return m_type; }

    void setTitle(const QString &title, unsigned state = StateNormal);
    QString titleForState(unsigned state) const;
    void setTitleColor(const QColor &c, unsigned state = StateNormal);
    QColor titleColorForState(unsigned state) const;
    void setImage(const QImage &image, unsigned state = StateNormal);
    QImage imageForState(unsigned state) const;
    void setBackgroundImage(const QImage &image, unsigned state = StateNormal);
    QImage backgroundImageForState(unsigned state) const;

    // What is shown now, for the current state.
    QString currentTitle() const { return titleForState(state()); }
    QImage currentImage() const { return imageForState(state()); }

    // The label and image view that show the current title and image.
    Label *titleLabel();
    ImageView *imageView();

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets &i) { m_contentInsets = i; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets &i) { m_imageInsets = i; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets &i) { m_titleInsets = i; setNeedsLayout(); }

    // Sets the content mode of the button and of its image view.
    void setContentMode(ContentMode mode) override;

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void appearanceDidChange() override;

protected:
    qreal focusFrameRadius() const override { return cornerRadius() > 0 ? cornerRadius() : 4; }
    // A title given its own colour shows in it on the button's background: the frame takes it too.
    QColor focusFrameColour() const override { return m_titleColors.value(StateNormal); }
    void paintEvent(QPaintEvent *event) override;
    void tintColorDidChange() override;

private:
    void refresh();
    template <class T> static T lookup(const QMap<unsigned, T> &map, unsigned state);

    ButtonType m_type;
    QMap<unsigned, QString> m_titles;
    QMap<unsigned, QColor> m_titleColors;
    QMap<unsigned, QImage> m_images;
    QMap<unsigned, QImage> m_backgrounds;
    Label *m_titleLabel = nullptr;
    ImageView *m_imageView = nullptr;
    EdgeInsets m_contentInsets;
    EdgeInsets m_imageInsets;
    EdgeInsets m_titleInsets;
};

} // namespace ui
