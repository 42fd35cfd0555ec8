#pragma once

// A font used for the first time on a thread costs a few milliseconds: it is matched among the system's
// fonts and its file opened; its glyphs drawn for the first time cost about as much again. A screen that
// knows the fonts it is about to lay out and paint loads them ahead, one per pass of the event loop, so no
// single pass pays for several. Main thread only.

#include "platform/text/attributed_string.h"

#include <QFont>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QObject;

namespace text {

// Starts reading the system's font configuration (fontconfig's files and caches, about 8 ms) on a thread
// of its own. Called before the application object exists, it runs while that is made, and the first text
// measured later no longer waits for it. Safe to call more than once; does nothing without fontconfig.
void startReadingFontConfiguration();

// Whether `font` was loaded by loadFontNow on this thread.
bool isFontLoaded(const QFont &font);
// Loads `font` on this thread and draws `sample` in it once off screen, so that the glyphs a screen is
// about to show are drawn already when it paints.
void loadFontNow(const QFont &font, const QString &sample);
// Loads `fonts` (each with its sample text) in order, one per pass of the event loop while `context`
// lives; fonts loaded before take no pass. `done` runs after the last one.
void loadFontsOneATurn(QObject *context, std::vector<std::pair<QFont, QString>> fonts, std::function<void()> done = {});
// The fonts `text` is drawn in, `base` being the drawing font: the base and every run's own font, each once.
std::vector<QFont> fontsIn(const AttributedString &text, const QFont &base);

} // namespace text
