#pragma once

#include <QString>

namespace foundation {

// Marks a file (or a folder) as being written, so that cache cleaning leaves it alone. A download holds
// one for its partial file, from just after creating it until it is moved away or deleted:
//     foundation::FileInUse mark(partialPath);
// Within the process the mark is a registry entry; other processes see it as a shared advisory lock
// (flock) on the file, which the system drops by itself when the writer dies, so leftovers of a crashed
// run can still be cleaned. Marks are taken and checked on any thread.
class FileInUse
{
public:
    explicit FileInUse(const QString &path);
    ~FileInUse();
    FileInUse(FileInUse &&other) noexcept;
    FileInUse &operator=(FileInUse &&other) noexcept;
    FileInUse(const FileInUse &) = delete;
    FileInUse &operator=(const FileInUse &) = delete;

    QString path() const { return m_path; }

    // Whether `path`, or anything inside it when it is a folder, is marked by this process or locked by
    // a running writer in another one.
    static bool isInUse(const QString &path);

private:
    void release();

    QString m_path;
    int m_fd = -1;
};

} // namespace foundation
