/*
 * Stores the light's state in an atomic flag and forwards every change to the one installed sink,
 * which a mutex guards.
 */
#include "network_activity.h"

#include <QMutex>
#include <atomic>

namespace net {

namespace {
std::atomic<bool> g_visible{false};
QMutex g_sinkLock;
std::function<void(bool)> g_sink;
} // namespace

void NetworkActivityIndicator::setVisible(bool visible)
{
    g_visible.store(visible);
    std::function<void(bool)> sink;
    {
        QMutexLocker lock(&g_sinkLock);
        // Copied under the lock and called after it is released, so a sink may itself call setSink
        // without deadlocking.
        sink = g_sink;
    }
    if (sink)
        sink(visible);
}

bool NetworkActivityIndicator::isVisible()
{
    return g_visible.load();
}

void NetworkActivityIndicator::setSink(std::function<void(bool)> sink)
{
    QMutexLocker lock(&g_sinkLock);
    g_sink = std::move(sink);
}

} // namespace net
