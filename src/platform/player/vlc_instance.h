#pragma once

#include <QStringList>
#include <functional>

struct libvlc_instance_t;

// The process-wide libVLC instance and the one thread that makes libVLC's blocking calls.
//
// Creating the instance loads and scans libVLC's plug-ins, and stopping or releasing a player joins
// its decoder threads; both take far longer than a frame, so every call that can block runs on the
// player queue, in the order it was asked for, and never on the main thread.
namespace player {

// The options the instance is created with, in their order.
QStringList instanceOptions();

// The shared instance, created on first call; call it only from the player queue. The library is
// loaded then, not when the app starts. Null when libVLC cannot start (the library, one of its
// functions or its plug-ins are missing): players then report the Error state.
libvlc_instance_t *sharedInstance();
bool sharedInstanceExists();

// Runs `task` on the player queue after everything queued before it.
void enqueue(std::function<void()> task);

// Blocks until everything queued so far has run, at most `timeoutMs`; answers whether it had. For
// tests, benchmarks and quitting, never for screens.
bool drainQueue(int timeoutMs = 10000);

// Whether nothing is queued or running on the player queue now.
bool queueIsIdle();

} // namespace player
