#pragma once

// Benchmarks never reach the network: a figure that waited on a far server, or on a failed look-up of
// one, says nothing of the program. Every connection and host name look-up of a benchmark program comes
// here first (the program's own definitions of connect() and getaddrinfo() take the place of the C
// library's); those to loopback and local sockets go on, any other is refused at once and noted.
//
// A run ends clean only when nothing was refused and the test support it used reported no failure (a fake
// board that could not point the app at itself, say): runWasClean() says why not, and the program fails.
namespace lumaret::bench {

// Prints what spoiled the run, if anything, under the program's name; true when nothing did.
bool runWasClean(const char *program);

} // namespace lumaret::bench
