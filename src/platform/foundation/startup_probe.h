#pragma once

// Start-up timing, written when the logging category "lumaret.startup" has its debug messages on
// (QT_LOGGING_RULES="lumaret.startup.debug=true"); otherwise every call does nothing. Each line goes to
// standard output and carries the system's monotonic clock (CLOCK_MONOTONIC, in milliseconds), so a
// program that started this one can time it against its own reading of the same clock:
//   "startup step <name> <ms>"   as each timed step ends (the first as the application object exists), and
//   "startup first-frame <ms>"   once the first window has painted.

namespace foundation {

// Call right after the application object exists.
void installStartupProbe();
// Ends the step that began at the previous call (or at installStartupProbe).
void startupStep(const char *name);

} // namespace foundation
