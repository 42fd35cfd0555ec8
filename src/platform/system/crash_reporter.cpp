/*
 * Installs handlers for fatal signals that write a plain-text report into the reports folder,
 * giving the build version, the signal number and a backtrace, and then let the signal end the
 * process. startWithAPIKey checks the key, copies the folder path and version into fixed global
 * buffers, loads the unwinder, sets up an alternate stack and installs the handlers. From then on
 * the handler reads only those buffers and calls only write-level system functions. The reporter
 * is a process-wide singleton whose started flag makes a second start fail.
 */
#include "crash_reporter.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef LUMARET_CRASH_REPORTER_API_KEY
#define LUMARET_CRASH_REPORTER_API_KEY ""
#endif

namespace sys {

namespace {

// Everything the handler needs is prepared at start, because a signal handler may only call
// async-signal-safe functions: no allocation, no Qt, no stdio.
char g_directory[4096];
char g_version[64];
std::atomic<bool> g_handling{false};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Copies text after the first used characters, stopping one short of capacity so the buffer always
// ends in a terminator; used must be below capacity. Returns the new length.
size_t appendText(char *buffer, size_t used, size_t capacity, const char *text)
{
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

size_t appendNumber(char *buffer, size_t used, size_t capacity, unsigned long long value)
{
    // Digits come out lowest first and are copied back in reverse: 407 yields '7', '0', '4' here
    // and is written as "407". The do-while writes "0" for zero.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < int(sizeof digits));
    while (n > 0 && used + 1 < capacity)
        buffer[used++] = digits[--n];
    buffer[used] = '\0';
    return used;
}

void writeAll(int fd, const char *text)
{
    // Loops over partial writes; an error or a zero-length write ends the loop and leaves the rest
    // unwritten.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

void handleFatalSignal(int signal)
{
    // The exchange lets only the first fatal signal write a report; a crash on another thread, or
    // one inside the handler, goes straight to raising.
    if (!g_handling.exchange(true)) {
        char path[4352];
        size_t used = appendText(path, 0, sizeof path, g_directory);
        used = appendText(path, used, sizeof path, "/crash-");
        used = appendNumber(path, used, sizeof path, (unsigned long long)std::time(nullptr));
        used = appendText(path, used, sizeof path, "-");
        used = appendNumber(path, used, sizeof path, (unsigned long long)::getpid());
        appendText(path, used, sizeof path, ".txt");

        // The name carries the time and process id, as in crash-<time>-<pid>.txt. O_EXCL never
        // overwrites an existing file, and mode 0600 leaves the report readable by its owner only.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char header[256];
            size_t h = appendText(header, 0, sizeof header, "Lumaret crash report\nVersion: ");
            h = appendText(header, h, sizeof header, g_version);
            h = appendText(header, h, sizeof header, "\nSignal: ");
            h = appendNumber(header, h, sizeof header, (unsigned long long)signal);
            appendText(header, h, sizeof header, "\nBacktrace:\n");
            writeAll(fd, header);
            void *frames[64];
            // backtrace_symbols_fd writes the symbolised frames straight to the descriptor instead
            // of building strings in memory.
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The handler was installed with SA_RESETHAND: raising again ends the process the default way.
    ::raise(signal);
}

} // namespace

CrashReporter &CrashReporter::sharedReporter()
{
    static CrashReporter reporter;
    return reporter;
}

bool CrashReporter::isValidAPIKey(const QString &key)
{
    // \z anchors at the very end, so a key followed by a newline is refused, where $ would accept
    // it.
    static const QRegularExpression hex40(QStringLiteral("^[0-9A-Fa-f]{40}\\z"));
    return hex40.match(key).hasMatch();
}

QString CrashReporter::configuredAPIKey()
{
    // A stored value that is not a valid key is ignored, and the build option is tried next.
    const QString stored = foundation::UserDefaults::standard().stringForKey(QStringLiteral("CrashReporterAPIKey"));
    if (isValidAPIKey(stored))
        return stored;
    const QString built = QStringLiteral(LUMARET_CRASH_REPORTER_API_KEY);
    return isValidAPIKey(built) ? built : QString();
}

QString CrashReporter::reportsDirectory()
{
    return QDir(foundation::Paths::appDirectory()).filePath(QStringLiteral("CrashReports"));
}

void CrashReporter::loadUnwinder()
{
    void *frame[1];
    ::backtrace(frame, 1);
}

bool CrashReporter::startWithAPIKey(const QString &apiKey)
{
    if (m_started) {
        foundation::log(QStringLiteral("Crash reporter already started."));
        return false;
    }
    if (!isValidAPIKey(apiKey)) {
        foundation::log(QStringLiteral("Crash reporter not started: the API key must be 40 hexadecimal digits."));
        return false;
    }
    const QString directory = reportsDirectory();
    QDir().mkpath(directory);
    const QByteArray directoryBytes = QFile::encodeName(directory);
    // The path and its terminator must fit g_directory, so a path of 4096 bytes or more is
    // refused.
    if (size_t(directoryBytes.size()) >= sizeof g_directory) {
        foundation::log(QStringLiteral("Crash reporter not started: the reports folder path is too long."));
        return false;
    }
    std::memcpy(g_directory, directoryBytes.constData(), size_t(directoryBytes.size()) + 1);
    // The version is cut to 63 bytes so it fits with its terminator.
    const QByteArray version = QByteArrayLiteral(LUMARET_VERSION).left(int(sizeof g_version) - 1);
    std::memcpy(g_version, version.constData(), size_t(version.size()) + 1);

    // backtrace()'s unwinder is loaded now: the first call may allocate, which a handler must not.
    loadUnwinder();

    // Handlers run on this static stack (SA_ONSTACK), so a crash caused by stack exhaustion can
    // still write its report.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = &handleFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, which the final raise relies on. The
    // empty mask leaves other signals unblocked; g_handling keeps overlapping handlers from
    // writing twice.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);

    // Set only after every step above has succeeded, so a refused start can be retried.
    m_started = true;
    foundation::log(QStringLiteral("Crash reporter started."));
    return true;
}

} // namespace sys
