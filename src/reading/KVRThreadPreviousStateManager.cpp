/*
 * Keeps per-board reading positions in a property-list file. A setter reads the current root,
 * moves the thread's entry to the front of its board's list and hands the whole root to save(),
 * which writes it on a background thread. The shared Saver holds the newest unwritten root, and
 * readRoot() returns that before the file, so a getter sees a position that is still waiting to be
 * written. Only one background writer runs at a time. It loops until no save has arrived during
 * its write, and finishSaving() blocks until it stops.
 */
#include "reading/KVRThreadPreviousStateManager.h"

#include "common/KVRSharedMethods.h"
#include "model/KVRJSONReading.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

const QString kFileName = QStringLiteral("ThreadStates.plist");
const QString kIdentifier = QStringLiteral("Identifier");
const QString kLoadedComments = QStringLiteral("LoadedComments");
const QString kCurrentComment = QStringLiteral("CurrentComment");

// Leaving a thread saves its position, and a save syncs the file to the disk: that wait is a background
// thread's. One write at a time, the newest state last; a state waits in `latest` until it is written.
struct Saver {
    std::mutex lock;
    std::condition_variable written;
    // The newest root not yet known to be on disk. It is set by every save and cleared only by the
    // writer once the current generation is written, so reads prefer it over the file.
    std::optional<QVariantMap> latest;
    QString path;
    // Counts saves. The writer compares it before and after a write to tell whether another save
    // arrived meanwhile.
    quint64 generation = 0;
    // True from the first save until the writer finds nothing newer; it keeps a second writer from
    // being started.
    bool writing = false;
};

Saver &saver()
{
    static Saver s;
    return s;
}

void save(const QString &path, const QVariantMap &root)
{
    Saver &s = saver();
    std::lock_guard guard(s.lock);
    s.latest = root;
    s.path = path;
    ++s.generation;
    // exchange sets writing and returns its old value. If a writer is already running, it will see
    // the raised generation and write this root on its next round, so no second task starts.
    if (std::exchange(s.writing, true))
        return;
    foundation::dispatchBackground([] {
        Saver &s = saver();
        for (;;) {
            std::unique_lock guard(s.lock);
            // Copies are taken under the lock and the lock is dropped for the slow disk write, so
            // saves on the main thread are not held up by it.
            const QVariantMap root = *s.latest;
            const QString path = s.path;
            const quint64 generation = s.generation;
            guard.unlock();
            if (!foundation::Plist::writeFile(path, root))
                foundation::log(QStringLiteral("Could not save the reading position."));
            guard.lock();
            // Example: the writer copied generation 3, and two saves arrived during the write, so
            // generation is now 5. The loop writes again with the root of save 5, and save 4 is
            // never written on its own.
            if (s.generation == generation) {
                // latest is cleared only here, so readRoot() falls back to the file only once the
                // file holds the last save.
                s.latest.reset();
                s.writing = false;
                s.written.notify_all();
                return;
            }
        }
    });
}

// The root dictionary; nothing when the file is missing or damaged (then it is set aside).
std::optional<QVariantMap> readRoot()
{
    {
        Saver &s = saver();
        std::lock_guard guard(s.lock);
        if (s.latest)
            return s.latest;
    }
    const std::optional<QVariant> root = foundation::Plist::readStoredFile(
        KVRThreadPreviousStateManager::fullThreadStateFilePath(), QMetaType::QVariantMap,
        QStringLiteral("reading positions"));
    // A missing or unreadable file reads as no positions at all.
    if (!root)
        return std::nullopt;
    return root->toMap();
}

} // namespace

QString KVRThreadPreviousStateManager::fullThreadStateFilePath()
{
    return KVRSharedMethods::pathToFileWithFilename(kFileName);
}

void KVRThreadPreviousStateManager::setLoadedCountCurrentPositionForThreadBoard(qint64 loadedCount,
                                                                                qint64 currentPosition,
                                                                                const QString &thread,
                                                                                const QString &board)
{
    if (thread.isEmpty() || board.isEmpty())
        return;
    const QString path = fullThreadStateFilePath();
    QVariantMap root;
    // Without a readable root the save starts a fresh one, so what the file held for other boards
    // is not carried over.
    if (std::optional<QVariantMap> existing = readRoot())
        root = *existing;
    // A board key that holds no list reads as an empty list.
    const QVariantList list = root.value(board).toList();
    QVariantMap entry;
    entry.insert(kLoadedComments, loadedCount);
    entry.insert(kCurrentComment, currentPosition);
    entry.insert(kIdentifier, thread);
    root.insert(board, arrayByInsertingDictionaryIntoArray(entry, list));
    save(path, root);
}

void KVRThreadPreviousStateManager::finishSaving()
{
    Saver &s = saver();
    std::unique_lock guard(s.lock);
    s.written.wait(guard, [&] { return !s.writing; });
}

bool KVRThreadPreviousStateManager::getLoadedCountCurrentPositionForThreadBoard(qint64 *loadedCount,
                                                                                qint64 *currentPosition,
                                                                                const QString &thread,
                                                                                const QString &board)
{
    const std::optional<QVariantMap> root = readRoot();
    if (!root)
        return false;
    const QVariant list = root->value(board);
    // A board value that is not a list counts as no position for any thread.
    if (list.typeId() != QMetaType::QVariantList)
        return false;
    const std::optional<QVariantMap> entry = threadWithIdentifierThreadList(thread, list.toList());
    if (!entry)
        return false;
    // Either pointer may be null to skip that value.
    if (loadedCount)
        *loadedCount = kvrjson::integer(*entry, kLoadedComments);
    if (currentPosition)
        *currentPosition = kvrjson::integer(*entry, kCurrentComment);
    return true;
}

std::optional<QVariantMap> KVRThreadPreviousStateManager::threadWithIdentifierThreadList(const QString &identifier,
                                                                                         const QVariantList &threadList)
{
    const qsizetype index = indexOfThreadInArray(identifier, threadList);
    if (index < 0)
        return std::nullopt;
    return threadList.at(index).toMap();
}

qsizetype KVRThreadPreviousStateManager::indexOfThreadInArray(const QString &identifier, const QVariantList &threadList)
{
    for (qsizetype i = 0; i < threadList.size(); ++i) {
        // Entries that are not dictionaries, or whose identifier is not a string, never match.
        const QVariant id = threadList.at(i).toMap().value(kIdentifier);
        if (id.typeId() == QMetaType::QString && id.toString() == identifier)
            return i;
    }
    return -1;
}

QVariantList KVRThreadPreviousStateManager::arrayByInsertingDictionaryIntoArray(const QVariantMap &entry,
                                                                               const QVariantList &threadList)
{
    QVariantList list = threadList;
    // Example: on a list of 20 that already holds the thread, its old entry goes first, leaving
    // 19, so nothing is trimmed. A new thread on a full list of 20 drops the last, oldest entry
    // and is then prepended, keeping 20.
    const qsizetype existing = indexOfThreadInArray(entry.value(kIdentifier).toString(), list);
    if (existing >= 0)
        list.removeAt(existing);
    while (list.size() >= kMaximumThreadsPerBoard) {
        foundation::log(QStringLiteral("Removing objects..."));
        list.removeLast();
    }
    list.prepend(entry);
    return list;
}
