#pragma once

// The moment between a file's making and its lock, held open for a test: while a SweepBeforeLock lives,
// the next shared lock the program takes on a file whose path holds `marker` first runs `sweep` (another
// instance of the program sweeping for leftovers, say) and only then goes to the system. It stands
// between the program and the system's flock(), as FullDisk stands before write(). Once, one at a time.

#include <QString>
#include <functional>

namespace lumaret::test {

class SweepBeforeLock
{
public:
    SweepBeforeLock(const QString &marker, std::function<void()> sweep);
    ~SweepBeforeLock();
    SweepBeforeLock(const SweepBeforeLock &) = delete;
    SweepBeforeLock &operator=(const SweepBeforeLock &) = delete;

    // Whether the sweep ran (a lock was taken on such a file).
    bool swept() const;
};

} // namespace lumaret::test
