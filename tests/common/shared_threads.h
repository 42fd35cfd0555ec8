#pragma once

#include "support/test_app.h"

#include <QThread>
#include <functional>

namespace lumaret::test {

// Runs `work` on a thread of its own and waits for it while the main thread goes on serving its event
// loop, so that work dispatched synchronously to the main thread can run. Answers whether it finished.
inline bool runOnWorkerThread(const std::function<void()> &work)
{
    QThread *worker = QThread::create(work);
    worker->start();
    const bool finished = waitUntil([&] { return worker->isFinished(); });
    worker->wait();
    delete worker;
    return finished;
}

} // namespace lumaret::test
