#include "file_in_use.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// A shared lock on `fd`, waiting while a sweep holds its exclusive one (only for as long as a check or
// a removal takes).
bool lockShared(int fd)
{
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether `fd` is still the file named `path`: a sweep that removed it first leaves it nameless.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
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
    if (m_fd >= 0 && !lockShared(m_fd)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileInUse FileInUse::createFile(const QString &path, int *error)
{
    FileInUse mark;
    mark.m_path = normalised(path);
    {
        QMutexLocker lock(&registryLock());
        registry().append(mark.m_path);
    }
    const QByteArray name = QFile::encodeName(mark.m_path);
    // A sweep in another process can find the file between its making and its lock, and remove it: then
    // the lock is on a file without a name, and the file is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            break;
        if (!lockShared(fd)) {
            const int failure = errno;
            ::close(fd);
            ::unlink(name.constData());
            errno = failure;
            break;
        }
        if (stillNamed(fd, name)) {
            mark.m_fd = fd;
            return mark;
        }
        ::close(fd);
        errno = ENOENT;
    }
    if (error)
        *error = errno;
    mark.release();
    return mark;
}

bool FileInUse::removeUnlessInUse(const QString &path)
{
    const QString target = normalised(path);
    if (markedInProcess(target))
        return false;
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Held while the name goes: a writer's lock waits for it, then finds its file gone.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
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
