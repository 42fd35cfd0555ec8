/*
 * Hands Qt's info messages in the default category to every live LogCapture. Each capture
 * registers its State as a weak_ptr in one process-wide list. The handler is installed with the
 * first capture, and later captures reuse it. For each message it takes strong references to the
 * live states under the list's mutex. It then appends the message under each state's own mutex and
 * passes it on to the handler it replaced. After the last capture ends, the handler stays in place
 * and only passes messages on.
 */
#include "support/log_capture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>
#include <cstring>
#include <vector>

namespace lumaret::test {

struct LogCapture::State
{
    mutable QMutex mutex;
    QStringList lines;
};

namespace {

// The captures alive now, and the handler that was in place before the first.
struct Captures
{
    QMutex mutex;
    // Weak, so the list never keeps a destroyed capture's lines alive.
    std::vector<std::weak_ptr<LogCapture::State>> alive;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

Captures &captures()
{
    // Never destroyed: lines may still be logged while static objects are torn down.
    static Captures *c = new Captures;
    return *c;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Captures &c = captures();
    // Strong references taken under c.mutex let a capture destroyed meanwhile keep its State until
    // the append below ends.
    std::vector<std::shared_ptr<LogCapture::State>> targets;
    QtMessageHandler previous;
    {
        QMutexLocker lock(&c.mutex);
        previous = c.previous;
        // The program's own lines: information in the default category, as foundation::log writes them.
        if (type == QtInfoMsg && (!context.category || std::strcmp(context.category, "default") == 0))
            for (const std::weak_ptr<LogCapture::State> &weak : c.alive)
                if (auto state = weak.lock())
                    targets.push_back(std::move(state));
    }
    // Appending outside c.mutex lets captures register, end or be read while a line is being
    // stored.
    for (const auto &state : targets) {
        QMutexLocker lock(&state->mutex);
        state->lines.append(message);
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
{
    Captures &c = captures();
    QMutexLocker lock(&c.mutex);
    c.alive.push_back(m_state);
    if (!c.installed) {
        c.installed = true;
        // The handler that was in place before the first capture, saved once so that every later
        // message can still reach it.
        c.previous = qInstallMessageHandler(handle);
    }
}

LogCapture::~LogCapture()
{
    Captures &c = captures();
    QMutexLocker lock(&c.mutex);
    // Also sweeps out entries whose State has already expired.
    std::erase_if(c.alive, [this](const std::weak_ptr<State> &weak) {
        const auto state = weak.lock();
        return !state || state == m_state;
    });
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString &needle) const
{
    QMutexLocker lock(&m_state->mutex);
    for (const QString &line : m_state->lines)
        if (line.contains(needle))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->lines.clear();
}

} // namespace lumaret::test
