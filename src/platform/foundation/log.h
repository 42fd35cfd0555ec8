#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace foundation {

// Writes one plain diagnostic line to the system log (stderr). Safe from any thread.
// Never pass secrets: every line may end up in a bug report.
void log(const QString &line);

using LogSink = std::function<void(const QString &line)>;

// Extra receivers of every logged line (tests use them to assert what was and was not logged).
// Sinks are called on the logging thread; the answer is a handle for removeLogSink.
int addLogSink(LogSink sink);
void removeLogSink(int handle);

// Collects every line logged while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Whether any captured line contains `needle`.
    bool contains(const QString &needle) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
    int m_handle = -1;
};

} // namespace foundation
