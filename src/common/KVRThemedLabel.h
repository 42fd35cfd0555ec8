#pragma once

#include "platform/ui/label.h"

// A label whose text colour follows the colour scheme: applying a scheme sets the themed-label text
// colour for all of them, and each one takes it at once, also while it is on screen.
class KVRThemedLabel : public ui::Label
{
    Q_OBJECT

public:
    // The appearance key the scheme's label colour is kept under.
    static constexpr const char *TextAppearanceColourKey = "KVRThemedLabel.textAppearanceColour";

    explicit KVRThemedLabel(QWidget *parent = nullptr);
    explicit KVRThemedLabel(const QString &text, QWidget *parent = nullptr);

    // The text colour of every themed label (the toolkit's appearance setting).
    static void setAppearanceTextAppearanceColour(const QColor &colour);
    // This label's text colour, until the scheme changes again.
    void setTextAppearanceColour(const QColor &colour);

    void appearanceDidChange() override;

private:
    void takeAppearanceColour();
};
