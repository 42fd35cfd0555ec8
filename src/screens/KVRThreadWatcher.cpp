// The watcher's store: the sorted list of records, its count and its file.
#include "screens/KVRThreadWatcher.h"
#include "service/KVRIdentifiers.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "service/KVR4ChanAPI.h"
#include "settings/KVRSettingsKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <mutex>

namespace {

// Record keys as they appear in the stored file; renaming one makes records that earlier saves
// wrote lose that entry when they are read back.
const QString kFileName = QStringLiteral("WatchedThreads.plist");
const QString kNo = QStringLiteral("no");
const QString kBoard = QStringLiteral("board");
const QString kViewed = QStringLiteral("Viewed");
const QString kHas404d = QStringLiteral("has404d");
const QString kLastModified = QStringLiteral("LastModified");
const QString kImages = QStringLiteral("images");
const QString kReplies = QStringLiteral("replies");

// Goes through foundation::UserDefaults::boolValue, so a record's flags are judged by that
// helper's rule for whatever type the file held.
bool isTrue(const QVariantMap &record, const QString &key)
{
    return foundation::UserDefaults::boolValue(record.value(key));
}

// A count as the service sends it (a number); none for anything else.
std::optional<qint64> countValue(const QVariant &value)
{
    // A text such as "12" gives none, so the caller keeps the stored figure instead of writing a
    // non-number into the record.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Starts from the key window's root and follows presented screens, stopping before one that is
// being dismissed so an alert is not put on a leaving screen; null when there is no key window.
ui::ViewController *topmostViewController()
{
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

} // namespace

// Writes the list on a thread of its own, one file at a time and always the newest list: saves asked for
// while a write runs are folded into one. Serialising and replacing the file never holds up the screens.
class KVRThreadWatcher::Writer
{
public:
    using Failure = std::function<void(const QString &)>;

    // One pool thread means writes never overlap and land in the order they were taken; the
    // destructor waits because the queued drain() uses this object.
    explicit Writer(Failure failure) : m_failure(std::move(failure)) { m_pool.setMaxThreadCount(1); }
    ~Writer() { m_pool.waitForDone(); }

    // Keeps only the newest list: saves of B and then C while A is being written leave just C
    // pending, so the file goes from A to C and B is never written.
    void save(const QString &path, const QVariantList &threads)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = Pending{path, threads};
        if (m_scheduled)
            return;
        m_scheduled = true;
        m_pool.start([this] { drain(); });
    }

    void waitForDone() { m_pool.waitForDone(); }

private:
    struct Pending {
        QString path;
        QVariantList threads;
    };

    // Takes the pending list under the lock but serialises and writes outside it, so save() on the
    // main thread never waits for the disk.
    void drain()
    {
        for (;;) {
            Pending next;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Clearing m_scheduled under the same lock as the emptiness check means a save
                // arriving just after this return starts a fresh drain, so no list is left
                // unwritten.
                if (!m_pending) {
                    m_scheduled = false;
                    return;
                }
                next = std::move(*m_pending);
                m_pending.reset();
            }
            // An empty result is taken as a list that could not be serialised; m_failure runs on
            // the writer thread.
            const QByteArray xml = foundation::Plist::toXml(next.threads);
            if (xml.isEmpty())
                m_failure(QStringLiteral("the list holds a value that cannot be stored"));
            else if (!foundation::writeFileAtomically(next.path, xml))
                m_failure(QStringLiteral("could not write %1").arg(next.path));
        }
    }

    Failure m_failure;
    QThreadPool m_pool;
    std::mutex m_mutex;
    std::optional<Pending> m_pending;
    bool m_scheduled = false;
};

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the list loaded by loadThreads().
KVRThreadWatcher *KVRThreadWatcher::sharedWatcher()
{
    static std::mutex creationLock;
    static std::atomic<KVRThreadWatcher *> instance{nullptr};
    if (KVRThreadWatcher *existing = instance.load(std::memory_order_acquire))
        return existing;
    std::lock_guard<std::mutex> lock(creationLock);
    if (!instance.load(std::memory_order_relaxed)) {
        auto *watcher = new KVRThreadWatcher;
        // It lives for the whole process and belongs to the main thread, wherever it was first asked for.
        if (QCoreApplication *app = QCoreApplication::instance(); app && watcher->thread() != app->thread())
            watcher->moveToThread(app->thread());
        watcher->loadThreads();
        instance.store(watcher, std::memory_order_release);
        // Whatever was saved last reaches the disk before the process ends.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, watcher, [watcher] { watcher->waitForSaves(); });
    }
    return instance.load(std::memory_order_relaxed);
}

// Failures are reported on the writer thread but handled on the main thread, where
// reportSaveFailure touches screens and m_saveFailureShown.
KVRThreadWatcher::KVRThreadWatcher()
    : m_writer(std::make_unique<Writer>([this](const QString &message) {
          foundation::dispatchMainAsync([this, message] { reportSaveFailure(message); });
      }))
{
}

KVRThreadWatcher::~KVRThreadWatcher() = default;

// Atomic so that threads other than the main one can read the count.
qint64 KVRThreadWatcher::unviewedThreads() const
{
    return m_unviewedThreads.load();
}

QVariantList KVRThreadWatcher::watchedThreads() const
{
    return m_watchedThreads;
}

QString KVRThreadWatcher::watchedThreadsPath() const
{
    return KVRSharedMethods::pathToFileWithFilename(kFileName);
}

KVRThreadWatcherDelegate *KVRThreadWatcher::delegate() const
{
    // A QObject delegate that was destroyed leaves m_delegateObject null and yields nullptr; a
    // delegate that is not a QObject is returned as given.
    return m_delegateIsObject && m_delegateObject.isNull() ? nullptr : m_delegate;
}

void KVRThreadWatcher::setDelegate(KVRThreadWatcherDelegate *delegate)
{
    m_delegate = delegate;
    // m_delegateIsObject tells a destroyed QObject delegate (null pointer, flag set) apart from a
    // plain delegate (null pointer, flag clear).
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject;
}

void KVRThreadWatcher::tellDelegate()
{
    if (KVRThreadWatcherDelegate *d = delegate())
        d->watchedThreadsUpdated();
}

// Lets text and numbers compare equal: int 1234567 and "1234567" both give "1234567", and the
// double 1234567.0 gives "1234567" rather than an exponent form, because of the 'f', 0 format.
QString KVRThreadWatcher::textForm(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'f', 0);
    default:
        return value.toString();
    }
}

bool KVRThreadWatcher::isValidBoard(const QString &board)
{
    return kvrid::isBoardCode(board);
}

bool KVRThreadWatcher::isValidThreadNumber(const QString &number)
{
    return kvrid::isPostNumber(number);
}

// The board must be stored as text, while the number may be text or a number, read through
// textForm.
bool KVRThreadWatcher::isValidRecord(const QVariantMap &record)
{
    return record.value(kBoard).typeId() == QMetaType::QString && isValidBoard(record.value(kBoard).toString())
        && isValidThreadNumber(textForm(record.value(kNo)));
}

void KVRThreadWatcher::setWatchedThreads(const QVariantList &threads)
{
    m_watchedThreads = threads;
}

void KVRThreadWatcher::loadThreads()
{
    const QString path = watchedThreadsPath();
    QVariantList threads;
    // A damaged file is set aside for the user to recover; an empty list is never written over it.
    QString setAside;
    // readStoredFile reports through setAside where it moved a file it could not read; the notice
    // is deferred to the main loop and guarded by QPointer.
    const std::optional<QVariant> root =
        foundation::Plist::readStoredFile(path, QMetaType::QVariantList, QStringLiteral("watched threads"), &setAside);
    if (!setAside.isEmpty()) {
        m_unreadableListKeptAt = setAside;
        // After the start-up has finished building the window.
        QPointer<KVRThreadWatcher> self(this);
        foundation::dispatchMainAsync([self] {
            if (self)
                self->showUnreadableListNotice();
        });
    }
    // Entries that are not dictionaries or that fail isValidRecord are dropped one by one; the
    // rest of the list is kept.
    if (root) {
        for (const QVariant &entry : root->toList()) {
            if (entry.typeId() == QMetaType::QVariantMap && isValidRecord(entry.toMap()))
                threads.append(entry);
            else
                foundation::log(QStringLiteral("Skipped a watched thread that names no valid board and number."));
        }
    } else if (QFileInfo::exists(path)) {
        // It could not even be moved: leave it as it is and write nothing this run.
        m_storeSetAsideFailed = true;
        // With no list read but the file still present, m_storeSetAsideFailed makes every later
        // save refuse to write, so the unreadable file is left as it is.
        foundation::log(QStringLiteral("Watched threads are not saved while the unreadable file stays in place."));
    }
    // Sorts, tells the delegate, then counts, which also posts the count.
    setWatchedThreads(sortThreadsWithArray(threads));
    tellDelegate();
    countNewThreads();
}

// Gone is decided by the presence of "has404d", not its value. Example: [A unviewed, B viewed, C
// unviewed, D gone] gives main [C, A, B] and gone [D], so the result is [C, A, B, D]. Sorting that
// again gives [A, C, B, D], so each sort flips the unviewed block.
QVariantList KVRThreadWatcher::sortThreadsWithArray(const QVariantList &threads)
{
    QVariantList main;
    QVariantList gone;
    for (const QVariant &thread : threads) {
        const QVariantMap record = thread.toMap();
        if (record.contains(kHas404d))
            gone.append(thread);
        else if (isTrue(record, kViewed))
            main.append(thread);
        else
            main.prepend(thread);
    }
    return main + gone;
}

// Posts the count after every count, even when it did not change.
void KVRThreadWatcher::countNewThreads()
{
    qint64 count = 0;
    for (const QVariant &thread : std::as_const(m_watchedThreads)) {
        const QVariantMap record = thread.toMap();
        if (!isTrue(record, kViewed) && !isTrue(record, kHas404d))
            ++count;
    }
    m_unviewedThreads.store(count);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::UpdatedWatcher,
                                                                         QVariant(count));
}

void KVRThreadWatcher::addThreadWithDictionaryTriggerDelegate(const QVariantMap &record, bool trigger)
{
    addThreadWithDictionaryAtStartTriggerDelegate(record, false, trigger);
}

void KVRThreadWatcher::addThreadWithDictionaryAtStartTriggerDelegate(const std::optional<QVariantMap> &record,
                                                                     bool atStart, bool trigger)
{
    // An invalid record is treated like a missing one: the list is still sorted, counted and saved
    // unchanged.
    std::optional<QVariantMap> accepted = record;
    if (accepted && !isValidRecord(*accepted)) {
        foundation::log(QStringLiteral("Refused to watch a thread that names no valid board and number."));
        accepted.reset();
    }
    // Drops the old record of the same board and number without saving or notifying, so only the
    // one save below happens.
    if (accepted)
        removeThreadFromBoardWithIdentifierAndSaveTriggerDelegate(accepted->value(kBoard).toString(),
                                                                  textForm(accepted->value(kNo)), false, false);
    QVariantList threads = m_watchedThreads;
    if (!accepted)
        foundation::log(QStringLiteral("Avoided a crash due to a nil thread."));
    else if (atStart)
        threads.prepend(*accepted);
    else
        threads.append(*accepted);
    setWatchedThreads(sortThreadsWithArray(threads));
    if (trigger)
        tellDelegate();
    countNewThreads();
    saveWatchedThreads();
    foundation::log(QStringLiteral("SAVED."));
}

void KVRThreadWatcher::removeThreadFromBoardWithIdentifierTriggerDelegate(const QString &board,
                                                                          const QString &identifier, bool trigger)
{
    removeThreadFromBoardWithIdentifierAndSaveTriggerDelegate(board, identifier, true, trigger);
}

void KVRThreadWatcher::removeThreadFromBoardWithIdentifierAndSaveTriggerDelegate(const QString &board,
                                                                                 const QString &identifier, bool save,
                                                                                 bool /*trigger*/)
{
    // Only the first match is removed; the trigger argument is not read, so removal never tells
    // the delegate.
    QVariantList threads = m_watchedThreads;
    for (qsizetype i = 0; i < threads.size(); ++i) {
        const QVariantMap record = threads.at(i).toMap();
        if (textForm(record.value(kNo)) == identifier && textForm(record.value(kBoard)) == board) {
            threads.removeAt(i);
            break;
        }
    }
    setWatchedThreads(sortThreadsWithArray(threads));
    if (save)
        saveWatchedThreads();
    countNewThreads();
}

// Returns a copy; callers change it and hand it back to
// addThreadWithDictionaryAtStartTriggerDelegate, which replaces the stored record.
std::optional<QVariantMap> KVRThreadWatcher::dictionaryForPostWithIdentifierOnBoard(const QVariant &identifier,
                                                                                    const QString &board) const
{
    const QString number = textForm(identifier);
    for (const QVariant &thread : m_watchedThreads) {
        const QVariantMap record = thread.toMap();
        if (textForm(record.value(kNo)) == number && record.value(kBoard).toString() == board) {
            foundation::log(QStringLiteral("FOUND"));
            return record;
        }
    }
    return std::nullopt;
}

void KVRThreadWatcher::setThreadViewedWithDictionary(const QVariantMap &record)
{
    // Board and number come from the given record, but every other field comes from the stored
    // one.
    std::optional<QVariantMap> stored =
        dictionaryForPostWithIdentifierOnBoard(record.value(kNo), textForm(record.value(kBoard)));
    if (stored) {
        // Already viewed: returns without sorting, counting or saving.
        if (isTrue(*stored, kViewed))
            return;
        stored->insert(kViewed, true);
    }
    addThreadWithDictionaryAtStartTriggerDelegate(stored, false, false);
}

void KVRThreadWatcher::updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart(
    const QVariantMap &dictionary, const QString &lastModified, const QString &identifier, const QString &board,
    bool atStart)
{
    // Example: {"images": 12, "replies": "7"} writes images 12 and leaves replies as stored;
    // "Viewed" is turned into a boolean.
    std::optional<QVariantMap> stored = dictionaryForPostWithIdentifierOnBoard(identifier, board);
    if (stored) {
        stored->insert(kLastModified, lastModified);
        // Only property-list values may enter the record: a missing figure stays as it was.
        for (const QString &key : {kImages, kReplies})
            if (const std::optional<qint64> figure = countValue(dictionary.value(key)))
                stored->insert(key, *figure);
        if (dictionary.contains(kViewed))
            stored->insert(kViewed, foundation::UserDefaults::boolValue(dictionary.value(kViewed)));
    }
    addThreadWithDictionaryAtStartTriggerDelegate(stored, atStart, false);
}

void KVRThreadWatcher::mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard(const QVariantMap &dictionary,
                                                                                 const QString & /*lastModified*/,
                                                                                 const QString &identifier,
                                                                                 const QString &board)
{
    // Unlike the update above, every entry of the dictionary is copied over the stored one without
    // any type check.
    std::optional<QVariantMap> stored = dictionaryForPostWithIdentifierOnBoard(identifier, board);
    if (stored)
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
            stored->insert(it.key(), it.value());
    addThreadWithDictionaryAtStartTriggerDelegate(stored, false, false);
}

void KVRThreadWatcher::saveWatchedThreads()
{
    // Reports instead of writing while the unreadable file still sits at the path.
    if (m_storeSetAsideFailed) {
        reportSaveFailure(QStringLiteral("the unreadable file could not be set aside"));
        return;
    }
    // The writer is given the list as it stands now; QVariantList's implicit sharing means later
    // changes here do not reach the copy being written.
    m_writer->save(watchedThreadsPath(), m_watchedThreads);
}

void KVRThreadWatcher::waitForSaves()
{
    // Blocks until the writer's drain has returned, including any save folded into it.
    m_writer->waitForDone();
}

void KVRThreadWatcher::showUnreadableListNotice()
{
    // Returns without clearing when there is no loaded screen, so a later call can still show the
    // notice; clearing just before the alert is what makes it appear once.
    if (m_unreadableListKeptAt.isEmpty())
        return;
    ui::ViewController *top = topmostViewController();
    if (!top || !top->isViewLoaded())
        return;
    const QString message =
        foundation::tr(QStringLiteral("WATCHER_LIST_UNREADABLE")).replace(QStringLiteral("%@"), m_unreadableListKeptAt);
    m_unreadableListKeptAt.clear();
    KVRSharedMethods::showErrorMessageViewController(message, top);
}

void KVRThreadWatcher::reportSaveFailure(const QString &message)
{
    foundation::log(QStringLiteral("Watched threads were not saved: %1").arg(message));
    // One alert per run is enough: the list stays in memory and every later change tries again.
    if (m_saveFailureShown)
        return;
    // The once-only flag is set only when a screen exists, so a failure before any screen is up
    // still allows the alert on a later failure.
    ui::ViewController *top = topmostViewController();
    if (!top)
        return;
    m_saveFailureShown = true;
    KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("WATCHER_NOT_SAVED")), top);
}
