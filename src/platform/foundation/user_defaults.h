#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace foundation {

// The application's user defaults: a dictionary of property-list values kept in memory and written
// whole, atomically and owner-only (it holds a secret) to one plist file by synchronize().
// Safe to use from any thread.
class UserDefaults
{
public:
    // The one shared instance over Paths::userDefaultsFile(), read on first use.
    static UserDefaults &standard();

    // An instance over the given file, read at once (tests use a second instance to act as a restart).
    // A file that exists but does not read as a dictionary is set aside (renamed), never overwritten blindly.
    explicit UserDefaults(const QString &filePath);
    // Writes changes not yet synchronised, so nothing is lost at exit.
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // Invalid QVariant when the key is absent.
    QVariant objectForKey(const QString &key) const;
    bool hasKey(const QString &key) const;

    // Typed readings of the stored object (see boolValue() etc.); NO / 0 / empty when absent.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    // The text, or a number's text form; a null QString for anything else or when absent.
    QString stringForKey(const QString &key) const;
    // The stored array / dictionary, or empty when absent or of another kind.
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // Stores a property-list value (see Plist). An invalid QVariant removes the key. A value that is
    // not a property-list value is refused (logged, answer false) so it can never break the file.
    bool setObjectForKey(const QVariant &value, const QString &key);
    void setBoolForKey(bool value, const QString &key);
    void setIntegerForKey(qint64 value, const QString &key);
    void setDoubleForKey(double value, const QString &key);
    void removeObjectForKey(const QString &key);
    void removeAllObjects();
    QVariantMap dictionaryRepresentation() const;

    // Writes the whole dictionary to the file atomically with mode 0600; answers whether it was written.
    bool synchronize();
    // Writes the dictionary as it stands when the writer gets to it, on a writer thread of its own: the
    // disk's flush takes milliseconds the main thread should not wait for. Writes never go back in time:
    // one that finds the file already holding newer values is skipped. The instance's destruction and
    // the application object's waits for what is still to be written.
    void synchronizeInBackground();
    // Waits until every write asked for in the background is done (by any instance).
    static void waitForBackgroundWrites();
    // Runs `work` on the writer thread after the writes asked for before it; writes asked for later
    // wait for it. Tests hold the writer with it to see what a caller wrote at once.
    static void runOnWriterThread(std::function<void()> work);

    // The platform's typed readings of one object:
    // bool: a boolean itself; a number is YES when non-zero; a text is YES for "YES"/"true" (any case)
    //       or a non-zero leading number; anything else NO.
    // integer: a number truncated toward zero; a boolean 0/1; a text's leading integer ("12abc" 12); else 0.
    // double: a number; a boolean 0/1; a text's leading floating-point number; else 0.
    static bool boolValue(const QVariant &value);
    static qint64 integerValue(const QVariant &value);
    static double doubleValue(const QVariant &value);

private:
    void readFile();
    bool writeLatest(bool evenIfWritten);
    void changed();

    mutable QMutex m_mutex;
    const QString m_filePath;
    QVariantMap m_values;
    bool m_dirty = false;
    quint64 m_changes = 0;         // counts changes to m_values
    QMutex m_writeMutex;           // one write to the file at a time
    quint64 m_changesWritten = 0;  // what the file holds, under m_writeMutex
};

} // namespace foundation
