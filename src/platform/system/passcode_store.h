#pragma once

#include <QString>

namespace sys {

// Keeps the passcode as a salted PBKDF2-SHA256 hash in an owner-only property list; the passcode itself
// is never written anywhere.
class PasscodeStore
{
public:
    // The store file; by default "passcode.plist" in the preferences folder.
    explicit PasscodeStore(const QString &path = defaultPath());
    static QString defaultPath();

    bool hasPasscode() const;
    // Replaces any stored passcode. Answers false when the file cannot be written.
    bool setPasscode(const QString &passcode);
    bool verify(const QString &passcode) const;
    // Answers true when no passcode is stored afterwards.
    bool remove();

    QString path() const { return m_path; }

    static constexpr int kIterations = 120000;

private:
    QString m_path;
};

} // namespace sys
