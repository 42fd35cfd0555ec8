#pragma once

#include <QIODevice>
#include <QString>

namespace foundation {

// A new file written with every step checked. A failed or short write, and a failed close, are kept
// with the system's reason; after the first failure nothing more is written, so what reached the disk
// is never mistaken for the whole. Writes go straight to the system (no buffer that could fail later).
class CheckedFileWriter : public QIODevice
{
public:
    explicit CheckedFileWriter(const QString &path);
    ~CheckedFileWriter() override;

    QString path() const { return m_path; }

    // Creates the file for writing, replacing one at that path unless `mode` has NewOnly.
    bool open(OpenMode mode) override;
    // Closes the file; a failed close counts as a failed write.
    void close() override;
    bool isSequential() const override { return true; }

    bool failed() const { return m_errno != 0; }
    int errorNumber() const { return m_errno; }
    // Why writing failed, in words for the user ("the disk is full"); empty while it has not.
    QString failureText() const;
    // Bytes handed to write() and bytes that reached the file.
    qint64 bytesOffered() const { return m_offered; }
    qint64 bytesWritten() const { return m_written; }

    // The user's words for a system error number met while writing.
    static QString textForErrorNumber(int error);
    // Whether `text` is those words for the disk itself refusing (full, read-only, file too large).
    static bool describesDiskProblem(const QString &text);

    // Copies a file to `to`, which must not exist yet, checking every write the same way; a copy that
    // fails leaves nothing at `to`. False, with the reason, when it fails.
    static bool copyFile(const QString &from, const QString &to, QString *error);

    // Puts `data` at `path` whole or not at all: written to `partialPath` (beside it, on the same disk),
    // then renamed over `path`. False, with the reason in the user's words, when it fails; nothing is
    // left at `partialPath` then.
    static bool writeWhole(const QString &path, const QString &partialPath, const QByteArray &data, QString *error);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(int error);

    QString m_path;
    int m_fd = -1;
    int m_errno = 0;
    qint64 m_offered = 0;
    qint64 m_written = 0;
};

} // namespace foundation
