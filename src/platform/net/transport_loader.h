#pragma once

#include "transport.h"

#include <QObject>
#include <functional>

namespace net::transport {

// Starts mapping the network library on a pool thread, unless it is mapped or being mapped.
void startLoading();
// Maps the library and warms it up on the calling thread (never the main thread: it takes milliseconds),
// or waits for the thread already doing it. Harmless to call more than once.
const Library &loadNow();
// The library once mapping and warming up have ended (check its error), nullptr before.
const Library *loaded();
// Once mapping and warming up have ended, calls `done` from `context`'s event loop; at once (still from
// the event loop) when they already have. Starts mapping when nobody has. A context that is deleted before is not called;
// it must call forget() in its destructor if it lives on another thread than the one that maps.
void whenLoaded(QObject *context, std::function<void()> done);
void forget(QObject *context);

} // namespace net::transport
