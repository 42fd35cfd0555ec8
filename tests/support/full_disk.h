#pragma once

// A disk that fills up, under the folders a test names: while a FullDisk lives, the files under them take
// only `bytesLeft` more bytes all together; after that a write to them puts down what still fits and the
// next one fails with "no space left on device", as on a real full disk. It stands between the program
// and the system's write(), so the code under test runs as it does on a disk that fills; writes anywhere
// else go through untouched. One at a time.

#include <QStringList>
#include <QtGlobal>

namespace lumaret::test {

class FullDisk
{
public:
    FullDisk(const QStringList &folders, qint64 bytesLeft);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
};

} // namespace lumaret::test
