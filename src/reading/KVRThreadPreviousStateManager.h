#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Where the reader was in each thread: the state file "ThreadStates.plist" in the application's folder
// maps a board code to its most recently left threads, newest first, at most 20, each with "Identifier"
// (the thread number), "LoadedComments" (how many posts the thread view had loaded) and "CurrentComment"
// (the row at the top of the screen). Class operations only: every call reads the file afresh and every
// change writes it whole and atomically. Main thread.
class KVRThreadPreviousStateManager
{
public:
    KVRThreadPreviousStateManager() = delete;

    static constexpr int kMaximumThreadsPerBoard = 20;

    static QString fullThreadStateFilePath();

    // Saves one entry at the front of the board's list (replacing the thread's older one). Nothing is
    // written without a thread identifier or board code.
    static void setLoadedCountCurrentPositionForThreadBoard(qint64 loadedCount, qint64 currentPosition,
                                                            const QString &thread, const QString &board);
    // True, with both values set, when the thread has an entry; false, leaving them untouched, otherwise.
    static bool getLoadedCountCurrentPositionForThreadBoard(qint64 *loadedCount, qint64 *currentPosition,
                                                            const QString &thread, const QString &board);
    // Positions are written to the file on a background thread (the write waits on the disk); reads see
    // a position saved but not yet written. Waits until the file holds the last one saved.
    static void finishSaving();

    static std::optional<QVariantMap> threadWithIdentifierThreadList(const QString &identifier,
                                                                     const QVariantList &threadList);
    // Position of the first entry whose "Identifier" is exactly `identifier`; -1 when none.
    static qsizetype indexOfThreadInArray(const QString &identifier, const QVariantList &threadList);
    // The list with `entry` in front, its older entry removed and the list cut to make room.
    static QVariantList arrayByInsertingDictionaryIntoArray(const QVariantMap &entry, const QVariantList &threadList);
};
