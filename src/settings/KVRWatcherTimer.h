#pragma once

#include <functional>

// How the thread watcher's timer follows the watcher settings on every load of the settings store: called
// with the interval in seconds, or with 0 to stop it. The watcher, which stands above the settings,
// installs it when it is made; a store already loaded then applies its values at once.
void setWatcherTimerHandler(std::function<void(double interval)> handler);
