/*
 * Stores and checks a passcode as a PBKDF2-SHA256 hash in a property-list record at one path.
 * setPasscode draws a fresh salt, then writes algorithm, iteration count, salt and hash with
 * owner-only permissions. verify rereads that record, refuses it unless every field is sane, then
 * re-derives with the stored salt and count and compares. Only the path is held in memory, so each
 * call sees the file as it is now.
 */
#include "passcode_store.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/pbkdf2.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace sys {

namespace {

const QString kSalt = QStringLiteral("Salt");
const QString kHash = QStringLiteral("Hash");
const QString kIterationsKey = QStringLiteral("Iterations");
const QString kAlgorithm = QStringLiteral("Algorithm");
const QString kPBKDF2 = QStringLiteral("PBKDF2-SHA256");
constexpr int kHashBytes = 32;
// A damaged record must not make the lock screen hash for minutes.
constexpr qint64 kMaxIterations = 10'000'000;

QByteArray derive(const QString &passcode, const QByteArray &salt, int iterations)
{
    // The passcode is hashed as its UTF-8 bytes, into 32 bytes (the length of a SHA-256 digest).
    return foundation::pbkdf2(QCryptographicHash::Sha256, passcode.toUtf8(), salt, iterations, kHashBytes);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are ORed over every byte with no early exit, so the time taken does not depend
    // on where the first differing byte lies.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

PasscodeStore::PasscodeStore(const QString &path)
    : m_path(path)
{
}

QString PasscodeStore::defaultPath()
{
    return QDir(foundation::Paths::preferencesDirectory()).filePath(QStringLiteral("passcode.plist"));
}

bool PasscodeStore::hasPasscode() const
{
    const auto stored = foundation::Plist::readStoredFile(m_path, QMetaType::QVariantMap, QStringLiteral("passcode"));
    if (!stored)
        return false;
    const QVariantMap record = stored->toMap();
    // Only reads the record; the iteration count is left for verify to check.
    return record.value(kAlgorithm).toString() == kPBKDF2 && !record.value(kHash).toByteArray().isEmpty()
        && !record.value(kSalt).toByteArray().isEmpty();
}

bool PasscodeStore::setPasscode(const QString &passcode)
{
    if (passcode.isEmpty())
        return false;
    // 16 bytes are exactly four 32-bit words, so generate fills the whole salt.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    QVariantMap record;
    record.insert(kAlgorithm, kPBKDF2);
    // The count travels with the record, so verify uses the count the hash was made with even if
    // kIterations changes.
    record.insert(kIterationsKey, qint64(kIterations));
    record.insert(kSalt, salt);
    record.insert(kHash, derive(passcode, salt, kIterations));
    // The folder is created first so that the write has somewhere to go.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!foundation::Plist::writeFile(m_path, record, QFile::ReadOwner | QFile::WriteOwner)) {
        foundation::log(QStringLiteral("Could not store the passcode."));
        return false;
    }
    return true;
}

bool PasscodeStore::verify(const QString &passcode) const
{
    const auto stored = foundation::Plist::readStoredFile(m_path, QMetaType::QVariantMap, QStringLiteral("passcode"));
    if (!stored)
        return false;
    const QVariantMap record = stored->toMap();
    const qint64 iterations = foundation::UserDefaults::integerValue(record.value(kIterationsKey));
    const QByteArray salt = record.value(kSalt).toByteArray();
    const QByteArray hash = record.value(kHash).toByteArray();
    // A count outside 1..kMaxIterations (0, or 20,000,000, say) or an empty field answers false
    // before any hashing.
    if (record.value(kAlgorithm).toString() != kPBKDF2 || iterations <= 0 || iterations > kMaxIterations || salt.isEmpty() || hash.isEmpty())
        return false;
    return constantTimeEquals(derive(passcode, salt, int(iterations)), hash);
}

bool PasscodeStore::remove()
{
    // A missing file already means no passcode, so it counts as success.
    return !QFile::exists(m_path) || QFile::remove(m_path);
}

} // namespace sys
