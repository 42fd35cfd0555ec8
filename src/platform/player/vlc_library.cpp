/*
 * Opens libVLC once at run time and fills the function table from its symbols. The mutex and
 * loadTried let the first call do the work and make every later call return the same answer, even
 * after a failure. The table is published only once every symbol has resolved.
 */
#include "platform/player/vlc_library_p.h"

#include "platform/player/vlc_instance.h"

#include "platform/foundation/log.h"

#include <QStringList>
#include <dlfcn.h>
#include <mutex>

namespace player {

namespace {

std::mutex loadMutex;
// Looked up by the system's loader, as any library is.
const QString libraryFile = QStringLiteral("libvlc.so.5");
bool loadTried = false;
VlcLibrary table;
const VlcLibrary *loaded = nullptr;

} // namespace

const VlcLibrary *loadVlcLibrary()
{
    std::lock_guard lock(loadMutex);
    if (loadTried)
        return loaded;
    loadTried = true;
    // Kept open for the life of the process: libVLC's threads and plug-ins outlive any one player.
    void *handle = dlopen(libraryFile.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        foundation::log(QStringLiteral("libVLC could not be loaded: %1").arg(QString::fromLocal8Bit(reason ? reason : "")));
        return nullptr;
    }
    VlcLibrary found;
    QStringList missing;
// Expands once per listed name, looking up the symbol by that name and recording it if absent, so
// the log names every missing one.
#define LUMARET_VLC_RESOLVE(name)                                                                            \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name));                     \
    if (!found.name)                                                                                         \
        missing.append(QStringLiteral(#name));
    LUMARET_VLC_FUNCTIONS(LUMARET_VLC_RESOLVE)
#undef LUMARET_VLC_RESOLVE
    if (!missing.isEmpty()) {
        foundation::log(QStringLiteral("libVLC could not be loaded: %1 has no %2")
                            .arg(libraryFile, missing.join(QStringLiteral(", "))));
        return nullptr;
    }
    table = found;
    loaded = &table;
    return loaded;
}

const VlcLibrary &vlc()
{
    return table;
}

} // namespace player
