#pragma once

// A machine kept busy while a test runs: one busy loop per core, each a process of its own, ended (by its
// own id) when the load goes out of scope. Input and pages must still behave as on an idle machine.
#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

namespace lumaret::test {

class BusyLoad {
public:
    explicit BusyLoad(int loops = QThread::idealThreadCount())
    {
        for (int i = 0; i < loops; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (loop->waitForStarted(5000))
                m_loops.push_back(std::move(loop));
        }
    }
    ~BusyLoad()
    {
        for (auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

    int running() const { return int(m_loops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace lumaret::test
