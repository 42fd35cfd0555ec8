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
    // Marks a file that exists (or a folder), waiting for a sweep that holds it to let go.
    explicit FileInUse(const QString &path);
    ~FileInUse();
    FileInUse(FileInUse &&other) noexcept;
    FileInUse &operator=(FileInUse &&other) noexcept;
    FileInUse(const FileInUse &) = delete;
    FileInUse &operator=(const FileInUse &) = delete;

    QString path() const { return m_path; }
    // Whether other processes see the mark (the file's lock was taken).
    bool isLocked() const { return m_fd >= 0; }

    // Makes a new file at `path` (which must not exist) already marked: no other process ever finds it
    // there without its lock, so no sweep can take it from under its writer. Empty (not isLocked), with
    // the system's error number in `error`, when it cannot be made and locked.
    static FileInUse createFile(const QString &path, int *error = nullptr);

    // Removes the file at `path` unless it is in use: for sweeps of leftovers. The file is held locked
    // while it is removed, so a writer that takes its lock meanwhile finds it gone and makes another.
    static bool removeUnlessInUse(const QString &path);

    // Whether `path`, or anything inside it when it is a folder, is marked by this process or locked by
    // a running writer in another one.
    static bool isInUse(const QString &path);

private:
    FileInUse() = default;
    void release();

    QString m_path;
    int m_fd = -1;
};

} // namespace foundation
