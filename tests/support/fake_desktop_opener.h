#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

namespace lumaret::test {

// The desktop's opener (xdg-open) as a test's stand-in for the system browser and mail program: a script
// first on the PATH while this lives, which records every address it is handed and answers as a desktop
// whose program took it, or as one where no program did. The app runs it as it runs the real one.
class FakeDesktopOpener
{
public:
    FakeDesktopOpener() : m_path(qgetenv("PATH"))
    {
        const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            // The answer is read before the address is recorded: once a test sees the address, the answer
            // it had set then is the one given.
            file.write("#!/bin/sh\nanswer=$(cat '" + QFile::encodeName(answerPath()) + "')\nprintf '%s\\n' \"$1\" >> '"
                       + QFile::encodeName(logPath()) + "'\nexit $answer\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        setTakes(true);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + (m_path.isEmpty() ? QByteArray() : ":" + m_path));
    }
    ~FakeDesktopOpener() { qputenv("PATH", m_path); }
    FakeDesktopOpener(const FakeDesktopOpener &) = delete;
    FakeDesktopOpener &operator=(const FakeDesktopOpener &) = delete;

    // Whether a program takes what is handed over from now on.
    void setTakes(bool takes) { setExitCode(takes ? 0 : 1); }
    // The opener's answer from now on: 0 when a program took the address, else why none could.
    void setExitCode(int code)
    {
        QFile answer(answerPath());
        if (answer.open(QIODevice::WriteOnly | QIODevice::Truncate))
            answer.write(QByteArray::number(code) + "\n");
    }
    // The addresses handed over so far, in order.
    QList<QUrl> opened() const
    {
        QList<QUrl> urls;
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    urls << QUrl::fromEncoded(line);
        return urls;
    }
    void clear() { QFile::remove(logPath()); }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("opened")); }
    QString answerPath() const { return m_dir.filePath(QStringLiteral("answer")); }

    QTemporaryDir m_dir;
    QByteArray m_path;
};

} // namespace lumaret::test
