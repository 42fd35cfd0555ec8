/*
 * Fills the callback slots that the settings store and the thread view expose with lambdas that
 * reach the shared thread watcher and the board screens. The lower layers can then call upward
 * without including these classes.
 */
#include "app/KVRLayerHooks.h"

#include "browsing/KVRBoardScreens.h"
#include "reading/KVRThreadViewHooks.h"
#include "screens/KVRThreadWatcher.h"
#include "settings/KVRSettingsManager.h"

void KVRInstallLayerHooks()
{
    // A positive interval sets the watcher's timer up with that period, and zero or a negative
    // value destroys it. Each call fetches the shared watcher, so the watcher exists by the time
    // the first interval arrives.
    KVRSettingsManager::setWatcherTimerHandler([](double interval) {
        KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
        if (interval > 0)
            watcher->setupTimerWithInterval(interval);
        else
            watcher->destroyTimer();
    });

    KVRThreadViewHooks hooks;
    hooks.watchedRecord = [](const QString &thread, const QString &board) {
        return KVRThreadWatcher::sharedWatcher()->dictionaryForPostWithIdentifierOnBoard(thread, board);
    };
    hooks.mendWatchedRecord = [](const QVariantMap &values, const QString &thread, const QString &board) {
        // The last-modified argument is passed empty, so only the thread and board identify the
        // record being merged into.
        KVRThreadWatcher::sharedWatcher()->mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard(values, QString(),
                                                                                                    thread, board);
    };
    hooks.watchThread = [](const QVariantMap &record) {
        KVRThreadWatcher::sharedWatcher()->addThreadWithDictionaryTriggerDelegate(record, false);
    };
    hooks.openBoard = &KVRBoardScreens::pushBoardWithCode;
    // The filled hooks are handed over as one value, after every slot has been set.
    setThreadViewHooks(std::move(hooks));
}
