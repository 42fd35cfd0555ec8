/*
 * Scales a colour's HSB brightness while keeping its hue, saturation and alpha. An invalid colour
 * gives an invalid QColor. The lightness path caps the brightness at 1, and both paths clamp it to
 * 0–1.
 */
#include "theme/LightAndDark.h"

#include <algorithm>

namespace {

QColor withBrightness(const QColor &colour, double factor, bool capped)
{
    if (!colour.isValid())
        return QColor();
    const QColor hsv = colour.toHsv();
    // With brightness 0.8, lighterColor gives 0.8 × 1.3 = 1.04, which is clamped to 1.0.
    // darkerColor gives 0.8 × 0.75 = 0.6.
    double brightness = hsv.valueF() * factor;
    if (capped)
        brightness = std::min(brightness, 1.0);
    // HSB cannot express a brightness outside 0-1; clamping keeps the colour valid for either factor.
    brightness = std::clamp(brightness, 0.0, 1.0);
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), float(brightness), hsv.alphaF());
}

} // namespace

QColor colourByAdjustingLightness(const QColor &colour, double factor)
{
    return withBrightness(colour, factor, true);
}

QColor lighterColor(const QColor &colour)
{
    return colourByAdjustingLightness(colour, 1.3);
}

QColor colourByAdjustingDarkness(const QColor &colour, double factor)
{
    return withBrightness(colour, factor, false);
}

QColor darkerColor(const QColor &colour)
{
    return colourByAdjustingDarkness(colour, 0.75);
}
