#pragma once

#include <QFont>

// The application's bold font ("AvenirNext-DemiBold" on the phone). It is not a free font, so the bold cut
// of DejaVu Sans, a Debian font of the same weight, stands in for it; it is loaded from the system's fonts.
namespace KVRApplicationFont {

// The family that stands in for the named font.
inline constexpr const char *BoldFamily = "DejaVu Sans";

// The bold application font at `pointSize` points. When the family is not installed Qt's own font
// matching picks the nearest bold sans-serif font.
QFont boldApplicationFontOfSize(double pointSize);

} // namespace KVRApplicationFont
