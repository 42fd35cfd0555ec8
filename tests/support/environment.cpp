/*
 * Puts a fixed list of names into the environment so that later changes only overwrite values in
 * place. setEnvironment refuses any name left off that list, which shows up as a failed test.
 */
#include "environment.h"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace lumaret::test {

namespace {

constexpr const char *kReservedNames[] = {
    "LUMARET_API_URLS", "LUMARET_MEDIA_HOSTS",     "LUMARET_CAPTCHA_URL",        "LUMARET_CAPTCHA",
    "LUMARET_NETWORK_LIBRARY", "LUMARET_WEB_ENGINE_LIBRARY", "QTWEBENGINE_CHROMIUM_FLAGS", "TZ",
};

} // namespace

void reserveEnvironment()
{
    // A name that is already set keeps its value, so a variable the caller gave the run survives.
    for (const char *name : kReservedNames)
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, QByteArray());
}

void setEnvironment(const char *name, const QByteArray &value)
{
    if (!qEnvironmentVariableIsSet(name)) {
        ADD_FAILURE() << name << " is not in the environment: reserve it in reserveEnvironment()";
        return;
    }
    qputenv(name, value);
}

void clearEnvironment(const char *name) { setEnvironment(name, QByteArray()); }

} // namespace lumaret::test
