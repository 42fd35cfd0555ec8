#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a one-time set-up (a Qt application on the offscreen platform, every
// stored file under a fresh temporary LUMARET_HOME) and the bytes of one input.
namespace fuzzing {

// Call from LLVMFuzzerInitialize; safe to call again.
void setUp(int *argc, char ***argv);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzing
