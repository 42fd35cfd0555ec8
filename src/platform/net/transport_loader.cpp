/*
 * Maps the network library once per process on a worker thread and hands its two entry points to
 * whoever waits for them. One Loader, guarded by one mutex, moves from Idle through Loading to
 * Done. loadNow maps and warms the library with the lock released, then stores the result and
 * wakes both threads blocked on the condition variable and queued callbacks. whenLoaded queues a
 * callback, or posts it at once when loading is done, and starts loading on the first one. A
 * failed load still ends in Done, with an error text instead of entry points.
 */
#include "transport_loader.h"

#include "platform/foundation/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace net::transport {

namespace {

enum class State { Idle, Loading, Done };

struct Waiter {
    QObject *context;
    std::function<void()> done;
};

struct Loader {
    std::mutex lock;
    std::condition_variable ended;
    State state = State::Idle;
    Library library;
    std::vector<Waiter> waiters;
};

Loader &loader()
{
    static Loader l;
    return l;
}

QStringList candidates()
{
    return foundation::Paths::ownLibraryCandidates("LUMARET_NETWORK_LIBRARY", QStringLiteral("liblumaret_network.so"));
}

// Tries each existing path in order and returns the first library that exports both symbols;
// otherwise every failure is collected and the next path is tried.
Library map(const QStringList &paths)
{
    Library library;
    QStringList errors;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        // Kept loaded for the life of the process: replies and the TLS and proxy libraries live in it.
        auto *lib = new QLibrary(path);
        if (!lib->load()) {
            errors << lib->errorString();
            delete lib;
            continue;
        }
        library.create = reinterpret_cast<CreateTransportFunction>(lib->resolve(CreateTransportSymbol));
        library.warm = reinterpret_cast<WarmUpFunction>(lib->resolve(WarmUpSymbol));
        if (library.create && library.warm)
            return library;
        errors << QStringLiteral("%1 has no network transport").arg(path);
        library.create = nullptr;
        library.warm = nullptr;
    }
    // No error collected means no candidate path existed, so the message lists every path looked
    // at.
    library.error = errors.isEmpty()
        ? QStringLiteral("liblumaret_network.so was not found (looked for %1)").arg(paths.join(QStringLiteral(", ")))
        : errors.join(QStringLiteral("; "));
    return library;
}

void tell(const Waiter &w)
{
    // Queued: posted events die with their receiver, and the receiver waits in forget() until this ends.
    QMetaObject::invokeMethod(w.context, w.done, Qt::QueuedConnection);
}

} // namespace

const Library &loadNow()
{
    Loader &l = loader();
    std::unique_lock<std::mutex> guard(l.lock);
    // A second caller blocks until the first load ends, then shares its result instead of mapping
    // again.
    if (l.state == State::Loading) {
        l.ended.wait(guard, [&] { return l.state == State::Done; });
        return l.library;
    }
    if (l.state == State::Done)
        return l.library;
    l.state = State::Loading;
    // Released while mapping and warming, so loaded(), whenLoaded and forget never block on this
    // slow work; the Loading state keeps anyone else from starting it again.
    guard.unlock();
    Library library = map(candidates());
    // Requests wait for the warm-up too: started during it, they would wait on its locks where they
    // start, on the main thread.
    if (library.warm)
        library.warm();
    guard.lock();
    l.library = std::move(library);
    l.state = State::Done;
    // Taken out under the lock and posted, not called, so no callback runs while the lock is held.
    for (const Waiter &w : std::exchange(l.waiters, {}))
        tell(w);
    l.ended.notify_all();
    return l.library;
}

void startLoading()
{
    {
        Loader &l = loader();
        std::lock_guard<std::mutex> guard(l.lock);
        if (l.state != State::Idle)
            return;
    }
    // Two callers may both pass the check above; the second task then only waits in loadNow and
    // maps nothing.
    QThreadPool::globalInstance()->start([] { loadNow(); });
}

const Library *loaded()
{
    Loader &l = loader();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.state == State::Done ? &l.library : nullptr;
}

// done always arrives from the context's event loop, even when the library is already loaded.
void whenLoaded(QObject *context, std::function<void()> done)
{
    Loader &l = loader();
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        if (l.state == State::Done) {
            tell({context, std::move(done)});
            return;
        }
        l.waiters.push_back({context, std::move(done)});
        start = l.state == State::Idle;
    }
    if (start)
        startLoading();
}

void forget(QObject *context)
{
    Loader &l = loader();
    std::lock_guard<std::mutex> guard(l.lock);
    // Runs under the lock that every tell() runs under, so once this returns no new callback for
    // context can be posted.
    std::erase_if(l.waiters, [context](const Waiter &w) { return w.context == context; });
}

} // namespace net::transport
