#pragma once

#include <QString>

namespace sys {

// Writes a report into the application's folder ("Lumaret/CrashReports") when the process dies of a
// fatal signal, then lets the signal take its course. Started once; later starts are ignored.
class CrashReporter
{
public:
    static CrashReporter &sharedReporter();

    // The API key identifies the build to the reporter: 40 hexadecimal digits. It is configuration,
    // not code: the user-defaults key "CrashReporterAPIKey" wins over the build option
    // LUMARET_CRASH_REPORTER_API_KEY. Empty when neither holds a valid key.
    static QString configuredAPIKey();
    static bool isValidAPIKey(const QString &key);

    // Installs the handlers. Answers false (and logs why) for an invalid key or a second start.
    bool startWithAPIKey(const QString &apiKey);
    // Loads the unwinder the reports' backtraces use, as starting does, on the calling thread. Loading
    // takes the dynamic loader's lock, which a worker loading a library holds for milliseconds: done
    // ahead on a worker, the start on the main thread finds it loaded.
    static void loadUnwinder();
    bool isStarted() const { return m_started; }

    // Where reports are written.
    static QString reportsDirectory();

private:
    CrashReporter() = default;
    bool m_started = false;
};

} // namespace sys
