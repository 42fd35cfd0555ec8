#pragma once

#include <QColor>

// Lighter and darker shades of a colour in HSB space: hue, saturation and alpha are kept, only the
// brightness is scaled. A colour that has no HSB form (an invalid colour) gives no shade: an invalid QColor.

// Brightness times `factor`, capped at 1.
QColor colourByAdjustingLightness(const QColor &colour, double factor);
// colourByAdjustingLightness with 1.3.
QColor lighterColor(const QColor &colour);
// Brightness times `factor`, unbounded (a factor above 1 still cannot pass 1 in HSB).
QColor colourByAdjustingDarkness(const QColor &colour, double factor);
// colourByAdjustingDarkness with 0.75.
QColor darkerColor(const QColor &colour);
