#pragma once

// Which files a process has open, read from the system (/proc/PID/fd): how a test sees how far a program
// it started has come without the program saying so.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <climits>
#include <unistd.h>

namespace lumaret::test {

// How many times the process `pid` has the file at `path` open.
inline int timesOpen(qint64 pid, const QString &path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (target.isEmpty())
        return 0;
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
        count += n > 0 && QByteArray(link, int(n)) == target;
    }
    return count;
}

inline bool processHasOpen(qint64 pid, const QString &path)
{
    return timesOpen(pid, path) > 0;
}

} // namespace lumaret::test
