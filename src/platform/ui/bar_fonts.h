#pragma once

#include <QFont>

namespace ui {

// The bars' fonts, made from the application's font.
QFont barTitleFont();                       // a navigation bar's title
QFont barButtonFont(bool done = false);     // a bar button's or a plain button's title (bold: "Done")
QFont tabBarTitleFont();                    // a tab's title

} // namespace ui
