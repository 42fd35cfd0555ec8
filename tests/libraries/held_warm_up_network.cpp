// The network library as the tests' stand-in for a slow machine: its warm-up waits until the test calls
// lumaret_test_end_warm_up(), then warms the real library, to which the transport is handed over.
#include "platform/net/transport.h"

#include <QLibrary>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_ended;
bool g_endWarmUp = false;

QLibrary &real()
{
    static QLibrary library(QStringLiteral(LUMARET_REAL_NETWORK_LIBRARY));
    return library;
}

} // namespace

extern "C" Q_DECL_EXPORT void lumaret_test_end_warm_up()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_endWarmUp = true;
    g_ended.notify_all();
}

extern "C" Q_DECL_EXPORT net::transport::Transport *lumaret_create_network_transport_v2()
{
    auto create = reinterpret_cast<net::transport::CreateTransportFunction>(real().resolve(net::transport::CreateTransportSymbol));
    return create ? create() : nullptr;
}

extern "C" Q_DECL_EXPORT void lumaret_warm_network_v2()
{
    {
        std::unique_lock<std::mutex> guard(g_lock);
        // Bounded, so a test that never ends it still ends.
        g_ended.wait_for(guard, std::chrono::seconds(60), [] { return g_endWarmUp; });
    }
    if (auto warm = reinterpret_cast<net::transport::WarmUpFunction>(real().resolve(net::transport::WarmUpSymbol)))
        warm();
}
