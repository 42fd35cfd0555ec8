#pragma once

#include <QFuture>

#include "settings/KVRSettingsKeys.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QDateTime;

namespace foundation {
class UserDefaults;
}

// The settings store: one shared instance over the user defaults that holds every setting in memory.
//
// Readers answer from memory and may be called from any thread: the values are published as an
// immutable snapshot that writers replace whole, so a reader sees each value either from the previous
// or from the current load, never half-written. Writers and loadSettings() run on the main thread.
class KVRSettingsManager
{
public:
    // Every setting held in memory. Before the first load every field is NO / 0 / empty.
    struct Snapshot
    {
        bool themeStatusBar = false;
        bool loadReplies = false;
        bool blurAppSwitcher = false;
        bool usingHTTPS = false;
        bool automaticWatcher = false;
        bool automaticThreadRefresh = false;
        bool shownTutorial = false;
        bool dynamicCatalogueCellHeight = false;
        bool descriptiveActionMenu = false;
        bool showNSFWIndicators = false;
        bool agreedToEULA = false;
        bool hasViewedModals = false;
        bool useLegacyPost = false;
        qint32 defaultView = 0; // a boolean, 0 or 1
        double fontSize = 0; // always a whole number
        double thumbnailSize = 0; // points
        QString deletionPassword;
        QString latestWhatsNewShown;
        qint64 watcherInterval = 0; // seconds
        qint64 threadRefreshInterval = 0; // seconds
        qint64 currentTheme = 0; // colour scheme number
        qint64 launchCount = 0;
        QVariantMap hiddenThreads; // board code -> list of thread numbers (texts)
        QVariantMap filters; // board code -> list of filter terms
    };

    // Interface idiom of the device the store works out the thumbnail size for.
    enum class InterfaceIdiom { Phone, Tablet };

    // The one store, created on first use: under a re-entrant lock it is created, published, set up and
    // loaded, so a nested call from inside the first load (the thread watcher) gets it at once, and
    // callers on other threads wait for the fully loaded store.
    static KVRSettingsManager *sharedManager();

    // A store over the given user defaults, not yet set up or loaded. The application uses
    // sharedManager(); tests use this to act as a second process reading the same file.
    explicit KVRSettingsManager(foundation::UserDefaults &defaults);
    KVRSettingsManager(const KVRSettingsManager &) = delete;
    KVRSettingsManager &operator=(const KVRSettingsManager &) = delete;

    // The passcode lock's delete operation, run by resetAllSettings(). The application installs it at
    // start-up once the passcode lock exists.
    static void setPasscodeDeletionHandler(std::function<void()> handler);
    // How the thread watcher's timer follows the watcher settings: run at every load with the interval in
    // seconds, or 0 to stop it. The watcher stands above the settings; the application installs this at
    // start-up, before the first load, so that load already makes the watcher. A store loaded already
    // applies its values at once.
    static void setWatcherTimerHandler(std::function<void(double interval)> handler);

    // Works out the device class and from it the thumbnail size, once, at creation.
    void setupConstants();
    // The desktop counts as a tablet (class 4): its window is large like a tablet's screen.
    static qint32 getCurrentDevice();
    static qint32 deviceClassForIdiom(InterfaceIdiom idiom, double longerScreenSide);
    static double thumbnailSizeForDeviceType(qint32 deviceClass);

    // Typed readings of the user defaults: the stored object's reading, or the default when absent.
    bool boolSettingNameWithDefaultSetting(const QString &key, bool defaultValue) const;
    qint64 integerSettingNameWithDefaultSetting(const QString &key, qint64 defaultValue) const;
    // The stored float, or the default, truncated toward zero.
    qint64 floatSettingNameWithDefaultSetting(const QString &key, double defaultValue) const;
    QVariant stringSettingNameWithDefaultSetting(const QString &key, const QVariant &defaultValue) const;
    QVariant objectSettingNameWithDefaultSetting(const QString &key, const QVariant &defaultValue) const;

    // "_" followed by 32 characters from a-z, A-Z, 0-9, from a cryptographically secure source.
    static QString randomPassword();

    // Re-reads every setting from the user defaults, applies the interval rules, arms or stops the
    // watcher timer and posts the notifications of a load.
    void loadSettings();

    // The current in-memory settings, whole.
    std::shared_ptr<const Snapshot> snapshot() const;

    bool themeStatusBar() const { return snapshot()->themeStatusBar; }
    bool loadReplies() const { return snapshot()->loadReplies; }
    bool blurAppSwitcher() const { return snapshot()->blurAppSwitcher; }
    bool usingHTTPS() const { return snapshot()->usingHTTPS; }
    bool automaticWatcher() const { return snapshot()->automaticWatcher; }
    bool automaticThreadRefresh() const { return snapshot()->automaticThreadRefresh; }
    bool shownTutorial() const { return snapshot()->shownTutorial; }
    bool dynamicCatalogueCellHeight() const { return snapshot()->dynamicCatalogueCellHeight; }
    bool descriptiveActionMenu() const { return snapshot()->descriptiveActionMenu; }
    bool showNSFWIndicators() const { return snapshot()->showNSFWIndicators; }
    bool agreedToEULA() const { return snapshot()->agreedToEULA; }
    bool hasViewedModals() const { return snapshot()->hasViewedModals; }
    bool useLegacyPost() const { return snapshot()->useLegacyPost; }
    qint32 defaultView() const { return snapshot()->defaultView; }
    double fontSize() const { return snapshot()->fontSize; }
    double thumbnailSize() const { return snapshot()->thumbnailSize; }
    QString deletionPassword() const { return snapshot()->deletionPassword; }
    QString latestWhatsNewShown() const { return snapshot()->latestWhatsNewShown; }
    qint64 watcherInterval() const { return snapshot()->watcherInterval; }
    qint64 threadRefreshInterval() const { return snapshot()->threadRefreshInterval; }
    qint64 currentTheme() const { return snapshot()->currentTheme; }
    qint64 launchCount() const { return snapshot()->launchCount; }
    QVariantMap hiddenThreads() const { return snapshot()->hiddenThreads; }
    QVariantMap filters() const { return snapshot()->filters; }
    // The web captcha, always; LUMARET_CAPTCHA=noscript switches to the no-script exchange (offline, tests).
    bool useNewRecaptcha() const { return qEnvironmentVariable("LUMARET_CAPTCHA") != QLatin1String("noscript"); }

    // Stores one key, synchronises the user defaults, and re-reads everything when `reload` is set.
    // The log line names the key; secret values ("DeletionPassword") are never logged.
    void setObjectForSettingKeyReload(const QVariant &object, const QString &key, bool reload);
    void setObjectForSettingKey(const QVariant &object, const QString &key);
    void removeObjectForSettingsKeyReload(const QString &key, bool reload);

    // Deletes the stored passcode, removes every user-defaults key, synchronises and reloads: every
    // setting returns to its default and a new deletion password is made.
    void resetAllSettings();

    // Action of the long press on a thread view's title bar: posts "Lumaret.ShowSubjectCallout" when
    // the recogniser has just begun (state 1); nothing in any other state.
    static constexpr int GestureStateBegan = 1;
    void postCalloutNotification(int gestureState);

    // Filter terms per board ("FilterArray"), hidden threads per board ("HiddenThreads"), the service's
    // board list ("AllBoards") and the cleaning of cached files: KVRSettingsManager_stores.cpp.
    QStringList filtersForBoard(const QString &board) const;
    void addFilterForBoard(const QString &term, const QString &board);
    // Answers false, changing nothing, when the index lies outside the board's list.
    bool removeFilterAtIndexForBoard(qsizetype index, const QString &board);
    void saveFiltersForBoard(const QStringList &terms, const QString &board);
    void hideThreadBoard(const QString &threadNumber, const QString &board);
    // No value when the board has no hidden threads at all.
    std::optional<QStringList> hiddenThreadsForBoard(const QString &board) const;
    void removeAllHiddenThreads();
    void updateBoardsWithArray(const QVariantList &boards);

    // 10 keeps everything; any other value empties the image caches first, then -1 removes every entry
    // of the app's temporary folder and N every entry last modified more than N calendar days ago.
    // Entries a running download is writing are never touched.
    static void deleteCachedFilesWithFileAge(qint32 age);
    // The same, with the disk work on a background thread (the memory cache is emptied at once, on the
    // calling thread): what start-up uses, so a full cache does not hold up the first frame.
    static QFuture<void> deleteCachedFilesWithFileAgeInBackground(qint32 age);
    // The start of every cleaning: false for the age that keeps everything, else the memory cache is
    // emptied and the disk's turn follows.
    static bool emptyMemoryCacheForCleaning(qint32 age);
    // Start-up's cleaning, which may begin after the first screen has cached pictures: the image caches
    // are emptied of what was there at the launch (the memory cache at once, by emptyMemoryCacheForCleaning
    // on the calling thread, before any screen asks for pictures), and the disk work on a background thread
    // then deletes only what was last changed before `launch` (image::ImageLoader::fileClockNow() taken as
    // the launch began).
    static QFuture<void> deleteFilesCachedBeforeLaunchInBackground(qint32 age, qint64 launch);
    static qint64 daysBetweenDateAndDate(const QDateTime &first, const QDateTime &second);
private:
    static void deleteCachedDiskFiles(qint32 age, qint64 changedBefore);
public:

private:
    // Replaces the published snapshot by a changed copy of it.
    void publish(const std::function<void(Snapshot &)> &change);
    template<typename T>
    void setField(T Snapshot::*field, T value)
    {
        publish([&](Snapshot &s) { s.*field = std::move(value); });
    }

    foundation::UserDefaults &m_defaults;
    std::atomic<std::shared_ptr<const Snapshot>> m_snapshot;
    // Serialises publishers, so two changes made at once cannot drop one another.
    std::mutex m_publishMutex;
};
