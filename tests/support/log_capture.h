#pragma once

#include <QStringList>
#include <memory>

namespace lumaret::test {

// Collects every line the program logs (foundation::log) while it lives, as the system log receives it:
// through Qt's message handler, which it stands in front of. Safe with lines logged on any thread.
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

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumaret::test
