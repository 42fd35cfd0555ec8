/*
 * Keeps one mutex-guarded name-to-function table for the process, created on first use;
 * registration fills it, lookups read it, and rebinding swaps entries in place.
 */
#include "symbol_rebinding.h"

#include <QHash>
#include <QMutex>

namespace sys {

namespace {
struct Table
{
    QMutex mutex;
    QHash<QByteArray, AnyFunction> bindings;
};

Table &table()
{
    static Table instance;
    return instance;
}
} // namespace

void registerSymbol(const char *name, AnyFunction function)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    // The first registration wins, so re-registering cannot undo a rebinding.
    if (!t.bindings.contains(name))
        t.bindings.insert(name, function);
}

AnyFunction lookupSymbol(const char *name)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    return t.bindings.value(name, nullptr);
}

int rebindSymbols(const Rebinding *rebindings, int count)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    int rebound = 0;
    for (int i = 0; i < count; ++i) {
        const Rebinding &r = rebindings[i];
        auto it = t.bindings.find(r.name);
        if (it == t.bindings.end())
            continue;
        // The old binding is handed back before it is overwritten, so a replacement can still call
        // through to it.
        if (r.replaced)
            *r.replaced = it.value();
        it.value() = r.replacement;
        ++rebound;
    }
    return rebound;
}

} // namespace sys
