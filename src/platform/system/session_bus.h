#pragma once

// Where there is no session bus and no way to start one, the message-bus library still tries to start
// one the first time the bus is asked for (the accessibility bridge asks as the first window is made):
// it forks the whole process to run a launcher that is not installed. The fork stalls every thread for
// a moment, and afterwards each memory page the program had is copied on its next write, which slows
// the making of the first window by tens of milliseconds. Saying up front that there is no bus skips
// that attempt; it ends the same way, without the fork.

#include <string>

namespace sys {

struct SessionBusSetting {
    const char *address = nullptr;    // the session bus address set in the environment, if any
    const char *runtimeDir = nullptr; // the user's runtime folder, where a running bus has its socket
    std::string launcher;             // the program the library runs to start a bus
};

// Whether the library could find or start a session bus with this setting: an address is given, the
// runtime folder holds the bus's socket, or the launcher can be run.
bool sessionBusReachable(const SessionBusSetting &setting);

// Marks the session bus as unavailable (DBUS_SESSION_BUS_ADDRESS=disabled:) when it cannot be reached,
// for this program and what it starts. Changes the environment: call before any other thread runs.
// Returns whether it did.
bool disableUnreachableSessionBus();

} // namespace sys
