#include "common/KVRThemedLabel.h"

#include "platform/ui/appearance.h"

KVRThemedLabel::KVRThemedLabel(QWidget *parent)
    : ui::Label(parent)
{
    takeAppearanceColour();
}

KVRThemedLabel::KVRThemedLabel(const QString &text, QWidget *parent)
    : ui::Label(text, parent)
{
    takeAppearanceColour();
}

void KVRThemedLabel::setAppearanceTextAppearanceColour(const QColor &colour)
{
    ui::Appearance::shared().setColor(TextAppearanceColourKey, colour);
}

void KVRThemedLabel::setTextAppearanceColour(const QColor &colour)
{
    setTextColor(colour);
}

void KVRThemedLabel::appearanceDidChange()
{
    takeAppearanceColour();
    ui::Label::appearanceDidChange();
}

void KVRThemedLabel::takeAppearanceColour()
{
    const QColor colour = ui::Appearance::shared().color(TextAppearanceColourKey);
    // Before any scheme is applied there is no themed colour: the label keeps the kit's label colour.
    if (colour.isValid())
        setTextColor(colour);
}
