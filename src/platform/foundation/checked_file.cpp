/*
 * Writes a new file through a raw POSIX descriptor behind a write-only, unbuffered QIODevice,
 * keeping the first error number from open, write or close and refusing every later write.
 * writeData loops over partial writes and counts the bytes offered against the bytes that reached
 * the file. writeWhole writes to a side path and then renames it into place. copyFile streams 64
 * KiB blocks into a path that must not exist yet and compares sizes afterwards. Both remove what
 * they wrote when they fail, and report the error through the texts of textForErrorNumber.
 */
#include "checked_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foundation {

CheckedFileWriter::CheckedFileWriter(const QString &path) : m_path(path) {}

CheckedFileWriter::~CheckedFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CheckedFileWriter::open(OpenMode mode)
{
    // Refuses a second open while a descriptor is held, and any mode that includes reading, since
    // readData always fails.
    if (m_fd >= 0 || !(mode & WriteOnly) || (mode & ReadOnly))
        return false;
    // NewOnly becomes O_EXCL, so open fails if the file already exists; otherwise an existing file
    // is truncated.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & NewOnly) ? O_EXCL : O_TRUNC);
    m_fd = ::open(QFile::encodeName(m_path).constData(), flags, 0666);
    if (m_fd < 0) {
        m_errno = errno;
        setErrorString(failureText());
        return false;
    }
    m_errno = 0;
    m_offered = m_written = 0;
    // Unbuffered, so each write() reaches writeData at once and a failure shows in its return
    // value rather than at a later flush.
    return QIODevice::open(WriteOnly | Unbuffered);
}

void CheckedFileWriter::close()
{
    if (m_fd >= 0) {
        // The system may report a write it could not complete only now (network and some local file systems).
        if (::close(m_fd) != 0 && !failed())
            fail(errno);
        // Cleared even when close fails, so the destructor never closes the descriptor a second
        // time.
        m_fd = -1;
    }
    QIODevice::close();
}

void CheckedFileWriter::fail(int error)
{
    // Only the first failure is kept; later errors never replace its reason.
    if (failed())
        return;
    // A zero error number would read as "not failed", so it becomes EIO.
    m_errno = error ? error : EIO;
    setErrorString(failureText());
}

QString CheckedFileWriter::textForErrorNumber(int error)
{
    switch (error) {
    case 0:
        return {};
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EFBIG:
        return QStringLiteral("the file is too large for the disk");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool CheckedFileWriter::describesDiskProblem(const QString &text)
{
    // EDQUOT maps to the same words as ENOSPC, so it matches too; empty text never counts.
    return !text.isEmpty()
        && (text == textForErrorNumber(ENOSPC) || text == textForErrorNumber(EFBIG) || text == textForErrorNumber(EROFS));
}

QString CheckedFileWriter::failureText() const
{
    return textForErrorNumber(m_errno);
}

qint64 CheckedFileWriter::readData(char *, qint64)
{
    return -1;
}

qint64 CheckedFileWriter::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || failed())
        return -1;
    // Counted before anything is written. For example, 10 bytes offered with 6 written before
    // ENOSPC leaves 10 offered and 6 written.
    m_offered += size;
    qint64 done = 0;
    // write() may take fewer bytes than asked, so the loop resumes where it stopped.
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that puts nothing down without saying why is a full disk.
            fail(n == 0 ? ENOSPC : errno);
            break;
        }
        done += n;
        m_written += n;
    }
    // Any failure reports -1, even after part was written, so a partial count is never taken as
    // success.
    return failed() ? -1 : done;
}

bool CheckedFileWriter::writeWhole(const QString &path, const QString &partialPath, const QByteArray &data,
                                   QString *error)
{
    CheckedFileWriter file(partialPath);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.failureText();
    } else {
        // The result is not checked here: fail() keeps the first error, and failed() after close
        // catches it.
        file.write(data);
        file.close();
        // The rename only happens after a clean close; rename replaces path in one step, so path
        // holds either its old contents or all of data.
        if (file.failed())
            failure = file.failureText();
        else if (::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(path).constData()) != 0)
            failure = textForErrorNumber(errno);
    }
    if (failure.isEmpty())
        return true;
    QFile::remove(partialPath);
    if (error)
        *error = failure;
    return false;
}

bool CheckedFileWriter::copyFile(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    CheckedFileWriter target(to);
    // If the open fails, `to` belongs to someone else, so it is left untouched rather than
    // removed.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = target.failureText();
        return false;
    }
    char block[64 * 1024];
    bool readFailed = false;
    // Stops at the first write failure; a read of 0 means end of file.
    while (!target.failed()) {
        const qint64 n = source.read(block, sizeof block);
        if (n < 0)
            readFailed = true;
        if (n <= 0)
            break;
        target.write(block, n);
    }
    target.close();
    // Checks both the counted bytes and the size on disk against the source, so a short source
    // read or a short file both fail here.
    const bool whole = !readFailed && !target.failed() && target.bytesWritten() == source.size()
        && QFile(to).size() == source.size();
    if (whole)
        return true;
    *error = readFailed ? source.errorString()
        : target.failed() ? target.failureText()
                          : QStringLiteral("the copy came out a different size");
    QFile::remove(to);
    return false;
}

} // namespace foundation
