#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QVariant>
#include <optional>

namespace foundation {

// Property lists (XML and binary) mapped to Qt values without losing type:
//   dict <-> QVariantMap          array   <-> QVariantList     string <-> QString
//   integer <-> qint64 (LongLong) real    <-> double           bool   <-> bool
//   date <-> QDateTime (UTC)      data    <-> QByteArray
// On writing, other integer kinds (int, uint, qulonglong) are written as integers, float as real,
// QStringList as an array and QVariantHash as a dict. Anything else (an invalid QVariant, a QObject,
// a QUrl, ...) is not a property-list value: conversions answer nothing / false for it.
class Plist
{
public:
    // Reads XML or binary; nothing when the file is missing or not a property list.
    static std::optional<QVariant> readFile(const QString &path);
    static std::optional<QVariant> readData(const QByteArray &data);

    // Writes XML atomically: the old file stays whole until the new one replaces it in one step.
    // `permissions`, when given, apply from before the first byte is written (for files holding secrets).
    static bool writeFile(const QString &path, const QVariant &value,
                          std::optional<QFileDevice::Permissions> permissions = std::nullopt);

    // Serialisations; an empty array when `value` is not a property-list value.
    static QByteArray toXml(const QVariant &value);
    static QByteArray toBinary(const QVariant &value);

    // Whether `value` (recursively) can be stored in a property list.
    static bool isPropertyList(const QVariant &value);

    // Reads one of the app's own stored files, whose top level must be of `type` (a dict or an array).
    // Nothing when the file is missing. A file that is there but damaged, whatever its bytes, is renamed to
    // "<path>.unreadable-<UTC time>" with a log line naming `what`, so that the next save starts afresh
    // without destroying what might still be recovered; `setAsidePath`, when given, receives where it went
    // (empty when nothing was set aside).
    static std::optional<QVariant> readStoredFile(const QString &path, QMetaType::Type type, const QString &what,
                                                  QString *setAsidePath = nullptr);
};

// Writes `data` to `path` atomically (temporary file in the same folder, renamed over the target).
bool writeFileAtomically(const QString &path, const QByteArray &data,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace foundation
