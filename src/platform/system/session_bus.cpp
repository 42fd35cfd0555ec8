#include "platform/system/session_bus.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {
// Where the bus library looks for its launcher (it is installed with the launcher's package).
constexpr const char *kLauncher = "/usr/bin/dbus-launch";
} // namespace

bool sessionBusReachable(const SessionBusSetting &setting)
{
    if (setting.address && *setting.address)
        return true;
    if (setting.runtimeDir && *setting.runtimeDir) {
        const std::string socket = std::string(setting.runtimeDir) + "/bus";
        struct stat st{};
        if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
    }
    return !setting.launcher.empty() && access(setting.launcher.c_str(), X_OK) == 0;
}

bool disableUnreachableSessionBus()
{
    const SessionBusSetting setting{std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), kLauncher};
    if (sessionBusReachable(setting))
        return false;
    // An address of a kind no transport serves: asking for the bus fails at once.
    return setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}

} // namespace sys
