#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class KVR4ChanAPI;
class QTimer;

namespace foundation {
class Timer;
}

// Told when the watched threads changed. The watcher calls it on the main thread.
class KVRThreadWatcherDelegate
{
public:
    virtual ~KVRThreadWatcherDelegate() = default;
    virtual void watchedThreadsUpdated() {}
};

// The process-wide watcher of threads: keeps one watched-thread record per thread in a sorted list,
// saves the list whole to "WatchedThreads.plist" in the application's folder, counts the records
// neither viewed nor gone (posting "Lumaret.UpdatedWatcher" with the count after every count), and
// checks the watched threads against the service on a repeating timer or when asked.
//
// A record is a dictionary of property-list values ("no", "board", "images", "replies", "title",
// "thumbnailURL", "imageURL", "LastModified", "Viewed", "htmlTitle", "name", "capcodeValue", "locked",
// "sticky", "date", optionally "subject", "countryCode", "countryURL", and "has404d" once the thread is
// gone). It is identified by its board (lower-case letters and digits) and its number (digits), numbers
// compared by their text form. Records are values: a change replaces the stored record whole.
//
// Used on the main thread, apart from its creation. Saving happens on a writer thread of its own, one
// whole file at a time, atomically; the newest list always reaches the disk.
class KVRThreadWatcher : public QObject
{
    Q_OBJECT

public:
    // The one watcher, created on first use under a lock; it loads and counts the watched threads.
    static KVRThreadWatcher *sharedWatcher();

    // ---- Timer and checks ------------------------------------------------------------------------------
    // Replaces any running timer by a repeating one of `interval` seconds that runs updateWatcher();
    // the first check comes one interval after the set-up. The timer runs on the main thread: called
    // from another thread, the change is made there as soon as the main thread's loop runs.
    void setupTimerWithInterval(double interval);
    // Stops and drops the timer; nothing when there is none. Other threads are handed over as above.
    void destroyTimer();
    bool isTimerRunning() const;
    // Interval of the running timer in seconds, 0 when there is none.
    double timerInterval() const;

    // The timer's action: one check of the watched threads.
    void updateWatcher();
    // Starts one check (a round): a conditional HEAD per record that is not gone, one at a time in list
    // order; a thread whose "Last-Modified" changed is fetched and gets its new counts and "Viewed" NO; a
    // thread the service no longer has is marked gone. The service asks for at most one request a second:
    // each request starts at least requestSpacing() after the one before it was answered, so a round takes
    // as long as it needs. One round at a time: asked again while one runs (the timer, a refresh), the
    // running round is joined. The delegate is told when the round ends (not when there was nothing to
    // check).
    void checkForUpdates();
    // 1 while a round runs, else 0.
    int runningChecks() const { return m_check ? 1 : 0; }
    // The least time from the answer of one request of a round to the start of the next (one second
    // unless set; a change holds from the next request).
    std::chrono::milliseconds requestSpacing() const { return m_requestSpacing; }
    void setRequestSpacing(std::chrono::milliseconds spacing) { m_requestSpacing = spacing; }
    // The running round: the thread asked about now, its place and the round's size and age.
    struct RoundProgress {
        QString board;
        QString identifier;
        qsizetype index = 0;      // from 0
        qsizetype count = 0;
        qint64 elapsedMs = 0;
    };
    std::optional<RoundProgress> roundProgress() const;
    void hideActivity();

    // ---- Store -----------------------------------------------------------------------------------------
    // The records that are neither viewed nor gone, as last counted.
    qint64 unviewedThreads() const;
    // The sorted records; callers copy before they keep.
    QVariantList watchedThreads() const;
    QString watchedThreadsPath() const;

    KVRThreadWatcherDelegate *delegate() const;
    // Held weakly: a delegate that is destroyed is simply not called.
    void setDelegate(KVRThreadWatcherDelegate *delegate);

    // Adds the record at the end of the list (see below).
    void addThreadWithDictionaryTriggerDelegate(const QVariantMap &record, bool trigger);
    // Replaces any record of the same board and number by `record` (at the front or the end of the list
    // before it is sorted), optionally tells the delegate, counts and saves. A missing record, or one
    // whose board or number is not valid, is logged and changes nothing but the save.
    void addThreadWithDictionaryAtStartTriggerDelegate(const std::optional<QVariantMap> &record, bool atStart,
                                                       bool trigger);
    void removeThreadFromBoardWithIdentifierTriggerDelegate(const QString &board, const QString &identifier,
                                                            bool trigger);
    // Removes the first record of that board and number, sorts, saves when asked and counts. A removal
    // never tells the delegate.
    void removeThreadFromBoardWithIdentifierAndSaveTriggerDelegate(const QString &board, const QString &identifier,
                                                                   bool save, bool trigger);
    // A copy of the stored record of that board and number (the number a text or a number), or none.
    std::optional<QVariantMap> dictionaryForPostWithIdentifierOnBoard(const QVariant &identifier,
                                                                      const QString &board) const;
    // Marks the stored record of the given record's board and number viewed. Only "Viewed" changes: the
    // counts and "LastModified" stay as stored, so a check that finished meanwhile is not undone.
    void setThreadViewedWithDictionary(const QVariantMap &record);
    // Writes "LastModified" and the dictionary's "images", "replies" and "Viewed" into the stored record.
    // Nothing is added when the thread is no longer watched.
    void updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart(const QVariantMap &dictionary,
                                                                           const QString &lastModified,
                                                                           const QString &identifier,
                                                                           const QString &board, bool atStart);
    // Adds the dictionary's entries to the stored record. Nothing is added when the thread is no longer
    // watched.
    void mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard(const QVariantMap &dictionary,
                                                                   const QString &lastModified,
                                                                   const QString &identifier, const QString &board);

    // Counts the records whose "Viewed" and "has404d" are not true and posts the count.
    void countNewThreads();
    // Hands the whole list to the writer; the file is replaced in one step. A failed write is logged
    // (and shown once); the next save writes the list again.
    void saveWatchedThreads();
    // Waits until every save asked for so far is on disk (for shutdown and tests).
    void waitForSaves();
    // Reads the records from the file, keeps the valid ones, sorts and counts them. No file gives none;
    // a file that does not read as a list of records is set aside under another name, never overwritten.
    void loadThreads();
    // Tells the user, once, in an alert over the topmost screen, that the stored list could not be read
    // and where the old file was kept; nothing when there is nothing to tell or no screen to show it on
    // yet (it is asked again when the watcher list appears).
    void showUnreadableListNotice();
    QString unreadableListKeptAt() const { return m_unreadableListKeptAt; }
    // Unviewed records first (in reverse of their given order), then viewed ones, then gone ones
    // (any "has404d" entry) in their given order.
    static QVariantList sortThreadsWithArray(const QVariantList &threads);

    // Whether a record names a valid board and thread number.
    static bool isValidRecord(const QVariantMap &record);
    static bool isValidBoard(const QString &board);
    static bool isValidThreadNumber(const QString &number);
    // The text form of a record's "no" (a text, or a number).
    static QString textForm(const QVariant &value);

Q_SIGNALS:
    // A round moved on to another thread, or ended (roundProgress() is then empty).
    void roundProgressChanged();

private:
    KVRThreadWatcher();
    ~KVRThreadWatcher() override;

    class Writer;
    struct Check;

    void setWatchedThreads(const QVariantList &threads);
    void tellDelegate();
    void reportSaveFailure(const QString &message);
    // One HEAD of the round; the next step waits its turn when it is answered.
    void checkNext();
    void endRound();
    // Runs `step` of the round once the spacing since the last answer has passed.
    void afterSpacing(std::function<void()> step);
    void threadChanged(const QString &identifier, const QString &board, const QString &storedLastModified,
                       const QString &lastModified);

    std::unique_ptr<foundation::Timer> m_watchTimer;
    QVariantList m_watchedThreads;
    std::unique_ptr<KVR4ChanAPI> m_api;
    KVRThreadWatcherDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;   // set when the delegate is a QObject, to notice its end
    bool m_delegateIsObject = false;
    std::atomic<qint64> m_unviewedThreads{0};
    std::unique_ptr<Writer> m_writer;
    bool m_saveFailureShown = false;
    bool m_storeSetAsideFailed = false;
    QString m_unreadableListKeptAt;   // where the unreadable list went, until the user was told
    std::shared_ptr<Check> m_check;   // the running round, or none
    QTimer *m_paceTimer = nullptr;
    std::function<void()> m_pendingStep;
    QElapsedTimer m_lastAnswer;       // when the round's last request was answered
    std::chrono::milliseconds m_requestSpacing{1000};
};
