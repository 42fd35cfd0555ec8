#pragma once

#include <QString>

namespace text {

// Text someone else wrote (a name, a poster ID, a file name) put between the app's own text: wrapped in a
// first-strong isolate, so that its direction and any direction controls in it (a right-to-left override,
// an isolate or embedding left open) end where it ends and cannot reorder what stands around it.
QString isolatedText(const QString &text);

// The same text with its isolates balanced, for a container that isolates it itself (an HTML <bdi>):
// closing isolates with no opening one in the text are dropped (they would close the container's
// isolate early), and isolates the text leaves open are closed at its end.
QString balancedIsolates(const QString &text);

} // namespace text
