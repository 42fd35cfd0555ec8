/*
 * Builds the bold application font from the fixed family, asking Qt for a bold sans-serif face at
 * a fractional point size.
 */
#include "common/KVRApplicationFont.h"

namespace KVRApplicationFont {

QFont boldApplicationFontOfSize(double pointSize)
{
    QFont font(QString::fromLatin1(BoldFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace KVRApplicationFont
