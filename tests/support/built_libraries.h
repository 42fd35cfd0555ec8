#pragma once

// Programs run from the build tree (tests, benchmarks) load the network and web engine libraries built
// beside them: the program finds its own libraries only next to itself or in ../lib/lumaret, as installed,
// so the environment names these. A library the caller named already is kept. Call it first in main(),
// before any thread starts.
#include <QByteArray>
#include <QtGlobal>

namespace lumaret::test {

inline void useBuiltLibraries()
{
    if (qEnvironmentVariableIsEmpty("LUMARET_NETWORK_LIBRARY"))
        qputenv("LUMARET_NETWORK_LIBRARY", QByteArray(LUMARET_BUILT_NETWORK_LIBRARY));
    if (qEnvironmentVariableIsEmpty("LUMARET_WEB_ENGINE_LIBRARY"))
        qputenv("LUMARET_WEB_ENGINE_LIBRARY", QByteArray(LUMARET_BUILT_WEB_ENGINE_LIBRARY));
}

} // namespace lumaret::test
