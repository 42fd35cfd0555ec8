#include "log.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <map>

namespace foundation {

namespace {

struct Sinks
{
    QMutex mutex;
    std::map<int, LogSink> sinks;
    int next = 1;
};

Sinks &sinks()
{
    // Never destroyed: lines may still be logged while static objects are torn down.
    static Sinks *s = new Sinks;
    return *s;
}

} // namespace

void log(const QString &line)
{
    qInfo().noquote() << line;
    std::vector<LogSink> targets;
    {
        Sinks &s = sinks();
        QMutexLocker lock(&s.mutex);
        for (const auto &entry : s.sinks)
            targets.push_back(entry.second);
    }
    // Called outside the lock, so a sink may itself log or remove sinks.
    for (const LogSink &sink : targets)
        sink(line);
}

int addLogSink(LogSink sink)
{
    Sinks &s = sinks();
    QMutexLocker lock(&s.mutex);
    const int handle = s.next++;
    s.sinks.emplace(handle, std::move(sink));
    return handle;
}

void removeLogSink(int handle)
{
    Sinks &s = sinks();
    QMutexLocker lock(&s.mutex);
    s.sinks.erase(handle);
}

struct LogCapture::State
{
    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    m_handle = addLogSink([weak](const QString &line) {
        if (auto state = weak.lock()) {
            QMutexLocker lock(&state->mutex);
            state->lines.append(line);
        }
    });
}

LogCapture::~LogCapture()
{
    removeLogSink(m_handle);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString &needle) const
{
    QMutexLocker lock(&m_state->mutex);
    for (const QString &line : m_state->lines) {
        if (line.contains(needle))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->lines.clear();
}

} // namespace foundation
