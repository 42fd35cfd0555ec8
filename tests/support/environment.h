#pragma once

#include <QByteArray>

// Tests change the process environment while other threads (the web engine's, the pool's, the network's)
// run and read it. Adding a name grows the environment's array, which may move and free the old one under
// a reader (the C library's getenv takes no lock), so the names tests change are all put there before the
// first thread starts, and then only changed in place. Empty stands for unset: the app reads both alike.
namespace lumaret::test {

// Puts every name below in the environment (empty where absent). Called by the test main first thing.
void reserveEnvironment();

// Sets a reserved name; fails the test, changing nothing, for a name that is not there.
void setEnvironment(const char *name, const QByteArray &value);
// Sets it to empty.
void clearEnvironment(const char *name);

} // namespace lumaret::test
