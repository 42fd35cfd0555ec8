/*
 * Keeps a map of property-list values in memory under one mutex, counts every change, and writes
 * the whole map to its file owner-only through Plist. A write either runs on the calling thread or
 * is queued on one shared single-thread pool. writeLatest serialises writes with a second mutex
 * and compares change counts, so a queued write already covered by an earlier one is skipped. The
 * typed getters read the stored value and convert it with boolValue, integerValue and doubleValue,
 * which accept numbers, booleans and the leading number of a text.
 */
#include "user_defaults.h"

#include "log.h"
#include "paths.h"
#include "plist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThreadPool>
#include <cmath>
#include <limits>

namespace foundation {

namespace {

// Passed to every write so the file gets these permissions from its creation.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One writer thread for every instance, so writes run in the order they were asked for.
QThreadPool &writer()
{
    // Never deleted, so the pool outlives any instance whose writes it still runs; one thread at
    // most keeps tasks in the order they were started.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("user defaults writer"));
        // Whatever is still to be written is written before the application object goes.
        qAddPostRoutine([] { writer().waitForDone(); });
        return p;
    }();
    return *pool;
}

// Every numeric QVariant type, integer and floating alike; callers test isFloating first to pick
// out the floating ones.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Converts without an out-of-range cast: NaN gives 0 and values beyond the range clamp, e.g. 1e30
// gives the maximum and -3.7 gives -3.
qint64 truncatedToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The largest qint64 rounds to 2^63 as a double, so any value at or above it would overflow
    // the cast.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}

// The leading number of a text, like the platform's reading of texts: leading white space, a sign,
// digits with an optional fraction and exponent; trailing characters are ignored.
double leadingDouble(const QString &text)
{
    // For example, "  3.5e2px" matches "3.5e2" and gives 350, ".5" gives 0.5, and "abc" has no
    // match and gives 0.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    return match.captured(1).toDouble();
}

qint64 leadingInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([+-]?\d+))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // The pattern admits only a sign and digits, so conversion fails only on overflow, e.g.
    // "99999999999999999999" gives the maximum.
    const qint64 value = match.captured(1).toLongLong(&ok);
    if (ok)
        return value;
    // Too many digits: saturate like the platform does.
    return match.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                          : std::numeric_limits<qint64>::max();
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    // Created once, never destroyed: background work may still read it while statics are torn down.
    // Unsaved changes are written when the application quits.
    static UserDefaults *instance = [] {
        auto *defaults = new UserDefaults(Paths::userDefaultsFile());
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [defaults] {
                QMutexLocker lock(&defaults->m_mutex);
                const bool dirty = defaults->m_dirty;
                // The lock is released before synchronize, which takes the same non-recursive
                // mutex inside writeLatest.
                lock.unlock();
                if (dirty)
                    defaults->synchronize();
            });
        }
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_filePath(filePath)
{
    // No other thread can see the object yet, so m_values is filled without the mutex; a missing
    // or damaged file leaves the map empty.
    readFile();
}

UserDefaults::~UserDefaults()
{
    // Queued writes hold this pointer, so they must finish before the members go; the wait covers
    // the writes of every instance.
    waitForBackgroundWrites();
    if (m_dirty)
        synchronize();
}

void UserDefaults::readFile()
{
    // Only a readable dictionary replaces the values; readStoredFile has already set a damaged
    // file aside.
    if (const std::optional<QVariant> root = Plist::readStoredFile(m_filePath, QMetaType::QVariantMap,
                                                                   QStringLiteral("user defaults")))
        m_values = root->toMap();
}

QString UserDefaults::filePath() const
{
    return m_filePath;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    // An absent key gives an invalid QVariant, which each typed getter turns into NO, 0 or empty.
    return m_values.value(key);
}

bool UserDefaults::hasKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return boolValue(objectForKey(key));
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    return integerValue(objectForKey(key));
}

double UserDefaults::floatForKey(const QString &key) const
{
    return doubleValue(objectForKey(key));
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return doubleValue(objectForKey(key));
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isFloating(value))
        return QString::number(value.toDouble(), 'g', 17);
    if (isNumber(value))
        return value.toString();
    return QString();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Exact type check: a stored map or text gives an empty list rather than a conversion.
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    if (!Plist::isPropertyList(value)) {
        log(QStringLiteral("Refused to store a value of type %1 under %2: not a property-list value")
                .arg(QString::fromLatin1(value.typeName()), key));
        return false;
    }
    // The insert and the change count share one lock, so writeLatest never takes a snapshot
    // holding a change it has not counted.
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, value);
    changed();
    return true;
}

void UserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::setIntegerForKey(qint64 value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::setDoubleForKey(double value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // Only a key that was present counts as a change, so removing an absent key leaves the dirty
    // flag as it was.
    if (m_values.remove(key) > 0)
        changed();
}

void UserDefaults::removeAllObjects()
{
    QMutexLocker lock(&m_mutex);
    m_values.clear();
    changed();
}

// Callers hold m_mutex. m_changes only grows; writeLatest compares it with its snapshot to decide
// whether to skip and whether to clear m_dirty.
void UserDefaults::changed()
{
    m_dirty = true;
    ++m_changes;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

bool UserDefaults::synchronize()
{
    return writeLatest(true);
}

void UserDefaults::synchronizeInBackground()
{
    // The task keeps a raw this, so the instance must live until the task runs; the destructor
    // waits for that.
    writer().start([this] { writeLatest(false); });
}

void UserDefaults::waitForBackgroundWrites()
{
    writer().waitForDone();
}

void UserDefaults::runOnWriterThread(std::function<void()> work)
{
    writer().start(std::move(work));
}

bool UserDefaults::writeLatest(bool evenIfWritten)
{
    // The write mutex is held through the whole disk write, but m_mutex only while the snapshot is
    // taken, so setters and readers never wait for the disk.
    QMutexLocker writing(&m_writeMutex);
    QMutexLocker lock(&m_mutex);
    const QVariantMap values = m_values;
    const quint64 changes = m_changes;
    lock.unlock();
    // Snapshots are taken under the write lock, so none is older than what the file holds; a background
    // write whose values another write already put in the file has nothing to do.
    if (!evenIfWritten && changes <= m_changesWritten)
        return true;
    // An empty dictionary is still written, so a removal of every key reaches the disk.
    const bool written = Plist::writeFile(m_filePath, QVariant(values), kOwnerOnly);
    // A failed write leaves m_changesWritten and m_dirty as they were, so a later synchronize or
    // the quit handler tries again.
    if (!written) {
        log(QStringLiteral("User defaults could not be written to %1").arg(m_filePath));
        return false;
    }
    m_changesWritten = changes;
    lock.relock();
    // A setter that ran during the disk write moved m_changes past the snapshot, e.g. snapshot 5
    // and now 6, so the instance stays dirty.
    if (m_changes == changes)
        m_dirty = false;
    return true;
}

bool UserDefaults::boolValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isFloating(value))
        return value.toDouble() != 0.0;
    if (isNumber(value))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Otherwise the text's leading number decides, e.g. "2 apples" is YES, while "0.0" and
        // "no" are NO.
        return leadingDouble(text) != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Floating values are tested before the general number case, so they go through
    // truncatedToInteger, e.g. 2.9 gives 2 and -2.9 gives -2.
    if (isFloating(value))
        return truncatedToInteger(value.toDouble());
    if (isNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString)
        return leadingInteger(value.toString());
    return 0;
}

double UserDefaults::doubleValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    // isNumber also covers the floating types, so every numeric kind converts directly.
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString)
        return leadingDouble(value.toString());
    return 0.0;
}

} // namespace foundation
