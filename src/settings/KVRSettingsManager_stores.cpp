// Filter terms, hidden threads, the service's board list and the cleaning of cached files.
#include "settings/KVRSettingsManager.h"

#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/image_loader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QStringList textsOf(const QVariant &value)
{
    return value.toStringList();
}

// Removes a temporary entry: a folder with everything in it, a link without what it points at.
} // namespace

QStringList KVRSettingsManager::filtersForBoard(const QString &board) const
{
    return textsOf(snapshot()->filters.value(board));
}

void KVRSettingsManager::addFilterForBoard(const QString &term, const QString &board)
{
    QStringList terms = filtersForBoard(board);
    if (!terms.contains(term)) {
        terms.append(term);
        foundation::log(QStringLiteral("Filter added."));
    } else {
        foundation::log(QStringLiteral("Filter exists."));
    }
    saveFiltersForBoard(terms, board);
}

bool KVRSettingsManager::removeFilterAtIndexForBoard(qsizetype index, const QString &board)
{
    QStringList terms = filtersForBoard(board);
    if (index < 0 || index >= terms.size()) {
        foundation::log(QStringLiteral("Filter %1 of board %2 does not exist; nothing removed.").arg(index).arg(board));
        return false;
    }
    terms.removeAt(index);
    saveFiltersForBoard(terms, board);
    return true;
}

void KVRSettingsManager::saveFiltersForBoard(const QStringList &terms, const QString &board)
{
    QVariantMap all = filters();
    all.insert(board, terms);
    // The reload brings the new dictionary into memory (with every other effect of a load).
    setObjectForSettingKeyReload(all, KVRSettingKey::FilterArray, true);
}

void KVRSettingsManager::hideThreadBoard(const QString &threadNumber, const QString &board)
{
    QVariantMap all = hiddenThreads();
    QStringList numbers = textsOf(all.value(board));
    if (!numbers.contains(threadNumber))
        numbers.append(threadNumber);
    all.insert(board, numbers);
    setObjectForSettingKeyReload(all, KVRSettingKey::HiddenThreads, false);
    setField(&Snapshot::hiddenThreads, all);
}

std::optional<QStringList> KVRSettingsManager::hiddenThreadsForBoard(const QString &board) const
{
    const auto snap = snapshot();
    const auto it = snap->hiddenThreads.constFind(board);
    if (it == snap->hiddenThreads.cend())
        return std::nullopt;
    return textsOf(it.value());
}

void KVRSettingsManager::removeAllHiddenThreads()
{
    setField(&Snapshot::hiddenThreads, QVariantMap());
    removeObjectForSettingsKeyReload(KVRSettingKey::HiddenThreads, false);
}

void KVRSettingsManager::updateBoardsWithArray(const QVariantList &boards)
{
    m_defaults.setObjectForKey(boards, KVRSettingKey::AllBoards);
    m_defaults.synchronizeInBackground();
}

bool KVRSettingsManager::emptyMemoryCacheForCleaning(qint32 age)
{
    if (age == 10)
        return false;   // keep everything
    if (age == -1)
        foundation::log(QStringLiteral("Any file age."));
    image::ImageLoader::shared()->clearMemory();
    return true;
}

void KVRSettingsManager::deleteCachedFilesWithFileAge(qint32 age)
{
    if (emptyMemoryCacheForCleaning(age))
        deleteCachedDiskFiles(age, image::ImageLoader::AnyTime);
}

QFuture<void> KVRSettingsManager::deleteCachedFilesWithFileAgeInBackground(qint32 age)
{
    if (!emptyMemoryCacheForCleaning(age))
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run([age] { deleteCachedDiskFiles(age, image::ImageLoader::AnyTime); });
}

QFuture<void> KVRSettingsManager::deleteFilesCachedBeforeLaunchInBackground(qint32 age, qint64 launch)
{
    if (age == 10)
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run([age, launch] { deleteCachedDiskFiles(age, launch); });
}

void KVRSettingsManager::deleteCachedDiskFiles(qint32 age, qint64 changedBefore)
{
    qint64 removed = image::ImageLoader::shared()->clearDisk(changedBefore);

    // Only the app's own temporary folder, never the shared system one; only its direct entries.
    const QDir temporary(foundation::Paths::temporaryDirectory());
    const QFileInfoList entries =
        temporary.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo &entry : entries) {
        // A running download's partial file (or a folder holding one) stays, whatever its age.
        if (foundation::FileInUse::isInUse(entry.filePath()))
            continue;
        if (age == -1) {
            removed += image::ImageLoader::removeEntry(entry, changedBefore);
            continue;
        }
        // Linux records no reliable creation time; the last change is the entry's age. An entry
        // whose time cannot be read stays.
        const QDateTime changed = entry.lastModified();
        if (!changed.isValid())
            continue;
        if (daysBetweenDateAndDate(changed, now) > age)
            removed += image::ImageLoader::removeEntry(entry, changedBefore);
    }
    // One line for the whole cleaning, however many files it took.
    foundation::log(QStringLiteral("Cache cleaned: %1 files deleted.").arg(removed));
}

qint64 KVRSettingsManager::daysBetweenDateAndDate(const QDateTime &first, const QDateTime &second)
{
    // Whole calendar days between the days that hold each date, in local time.
    return first.toLocalTime().date().daysTo(second.toLocalTime().date());
}
