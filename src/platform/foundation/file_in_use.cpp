#include "file_in_use.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace foundation {

namespace {

QMutex &registryLock()
{
    static QMutex mutex;
    return mutex;
}

// Absolute, cleaned paths; a path may be marked more than once.
QList<QString> &registry()
{
    static QList<QString> paths;
    return paths;
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool markedInProcess(const QString &path)
{
    const QString prefix = path + QLatin1Char('/');
    QMutexLocker lock(&registryLock());
    for (const QString &marked : std::as_const(registry())) {
        if (marked == path || marked.startsWith(prefix))
            return true;
    }
    return false;
}

// A writer elsewhere holds a lock on the file: taking an exclusive one without waiting fails.
bool lockedElsewhere(const QString &filePath)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);   // closing drops the lock if we got it
    return locked;
}

} // namespace

FileInUse::FileInUse(const QString &path)
    : m_path(normalised(path))
{
    {
        QMutexLocker lock(&registryLock());
        registry().append(m_path);
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_SH | LOCK_NB);
}

FileInUse::~FileInUse()
{
    release();
}

FileInUse::FileInUse(FileInUse &&other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

FileInUse &FileInUse::operator=(FileInUse &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::exchange(other.m_path, QString());
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileInUse::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_path.isEmpty())
        return;
    QMutexLocker lock(&registryLock());
    registry().removeOne(m_path);
    m_path.clear();
}

bool FileInUse::isInUse(const QString &path)
{
    const QString target = normalised(path);
    if (markedInProcess(target))
        return true;
    const QFileInfo info(target);
    if (info.isSymLink())
        return false;   // removing a link never touches what it points at
    if (!info.isDir())
        return lockedElsewhere(target);
    QDirIterator it(target, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (lockedElsewhere(it.next()))
            return true;
    }
    return false;
}

} // namespace foundation
