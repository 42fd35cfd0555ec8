#pragma once

// Start-up timing for bench/startup. The benchmark starts the program with LUMARET_STARTUP_PROBE_T0
// set to the monotonic clock (nanoseconds) at launch; the program then prints to standard output
//   "startup step <name> <ms>"   for each timed step (its own duration), and
//   "startup first-frame <ms>"   once its first window has painted (milliseconds since launch).
// Without the variable every call does nothing.

namespace foundation {

// Call right after the application object exists.
void installStartupProbe();
bool startupProbeActive();
// Ends the step that began at the previous call (or at installStartupProbe) and prints its duration.
void startupStep(const char *name);

} // namespace foundation
