/*
 * Keeps one process-wide set of hooks: setting replaces the whole set, and reading returns it by
 * reference.
 */
#include "reading/KVRThreadViewHooks.h"

namespace {

KVRThreadViewHooks &installed()
{
    static KVRThreadViewHooks hooks;
    return hooks;
}

} // namespace

void setThreadViewHooks(KVRThreadViewHooks hooks)
{
    installed() = std::move(hooks);
}

const KVRThreadViewHooks &threadViewHooks()
{
    return installed();
}
