#include "settings/KVRSettingsManager.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/random_text.h"
#include "platform/foundation/user_defaults.h"

#include <QDateTime>
#include <algorithm>
#include <QJsonDocument>
#include <mutex>

using foundation::UserDefaults;

namespace {

// The ranges the settings screen offers; stored values outside them are read as the nearest end.
constexpr qint64 kMinFontSize = 14;
constexpr qint64 kMaxFontSize = 18;
constexpr qint64 kLastColourScheme = 4;
constexpr qint64 kMinWatcherInterval = 30;
constexpr qint64 kMaxWatcherInterval = 600;
constexpr qint64 kMinThreadRefreshInterval = 10;
constexpr qint64 kMaxThreadRefreshInterval = 300;

std::recursive_mutex &creationLock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Published only once the first load has finished; lets readers skip the lock afterwards.
std::atomic<KVRSettingsManager *> readyInstance{nullptr};
// Published as soon as it is created, for nested calls made during the first load.
KVRSettingsManager *createdInstance = nullptr;

std::mutex &passcodeHandlerLock()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()> &passcodeDeletionHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::mutex &watcherHandlerLock()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(double)> &watcherTimerHandler()
{
    static std::function<void(double)> handler;
    return handler;
}

void applyWatcherTimer(double interval)
{
    std::function<void(double)> handler;
    {
        std::lock_guard<std::mutex> lock(watcherHandlerLock());
        handler = watcherTimerHandler();
    }
    if (handler)
        handler(interval);
}

// Keys whose values must never reach a log line.
bool isSecretKey(const QString &key)
{
    return key == KVRSettingKey::DeletionPassword;
}

QString describe(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("(nothing)");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::QByteArray:
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

void post(const QString &name)
{
    foundation::NotificationCenter::defaultCenter().postNotificationName(name);
}

} // namespace

KVRSettingsManager *KVRSettingsManager::sharedManager()
{
    if (KVRSettingsManager *ready = readyInstance.load(std::memory_order_acquire))
        return ready;
    std::lock_guard<std::recursive_mutex> lock(creationLock());
    if (!createdInstance) {
        // Published before set-up and load, so a nested call from inside the first load (the thread
        // watcher's creation) gets this instance holding the values read so far.
        createdInstance = new KVRSettingsManager(UserDefaults::standard());
        createdInstance->setupConstants();
        createdInstance->loadSettings();
        readyInstance.store(createdInstance, std::memory_order_release);
    }
    return createdInstance;
}

KVRSettingsManager::KVRSettingsManager(UserDefaults &defaults)
    : m_defaults(defaults)
    , m_snapshot(std::make_shared<const Snapshot>())
{
}

void KVRSettingsManager::setPasscodeDeletionHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(passcodeHandlerLock());
    passcodeDeletionHandler() = std::move(handler);
}

void KVRSettingsManager::setWatcherTimerHandler(std::function<void(double interval)> handler)
{
    {
        std::lock_guard<std::mutex> lock(watcherHandlerLock());
        watcherTimerHandler() = std::move(handler);
    }
    if (KVRSettingsManager *store = readyInstance.load(std::memory_order_acquire))
        applyWatcherTimer(store->automaticWatcher() ? double(store->watcherInterval()) : 0);
}

void KVRSettingsManager::setupConstants()
{
    const double size = thumbnailSizeForDeviceType(getCurrentDevice());
    setField(&Snapshot::thumbnailSize, size);
    foundation::log(QStringLiteral("Thumbnail size: %1").arg(size, 0, 'f', 6));
}

qint32 KVRSettingsManager::getCurrentDevice()
{
    // A desktop window is as large as a tablet's screen, so thumbnails get the tablet size; the
    // screen side only matters for phones.
    return deviceClassForIdiom(InterfaceIdiom::Tablet, 0);
}

qint32 KVRSettingsManager::deviceClassForIdiom(InterfaceIdiom idiom, double longerScreenSide)
{
    const bool phone = idiom == InterfaceIdiom::Phone;
    if (phone && longerScreenSide < 568)
        return 0;
    if (phone && longerScreenSide == 568)
        return 1;
    if (phone && longerScreenSide == 667)
        return 2;
    if (phone && longerScreenSide >= 736)
        return 3;
    if (idiom == InterfaceIdiom::Tablet)
        return 4;
    return 0;
}

double KVRSettingsManager::thumbnailSizeForDeviceType(qint32 deviceClass)
{
    switch (deviceClass) {
    case 0:
    case 1:
        return 60;
    case 2:
        return 80;
    case 3:
    case 4:
        return 100;
    default:
        return 0;
    }
}

bool KVRSettingsManager::boolSettingNameWithDefaultSetting(const QString &key, bool defaultValue) const
{
    const QVariant stored = m_defaults.objectForKey(key);
    return stored.isValid() ? UserDefaults::boolValue(stored) : defaultValue;
}

qint64 KVRSettingsManager::integerSettingNameWithDefaultSetting(const QString &key, qint64 defaultValue) const
{
    const QVariant stored = m_defaults.objectForKey(key);
    return stored.isValid() ? UserDefaults::integerValue(stored) : defaultValue;
}

qint64 KVRSettingsManager::floatSettingNameWithDefaultSetting(const QString &key, double defaultValue) const
{
    const QVariant stored = m_defaults.objectForKey(key);
    // Truncation toward zero, through the same saturating conversion as integer readings.
    return UserDefaults::integerValue(QVariant(stored.isValid() ? UserDefaults::doubleValue(stored) : defaultValue));
}

QVariant KVRSettingsManager::stringSettingNameWithDefaultSetting(const QString &key, const QVariant &defaultValue) const
{
    return objectSettingNameWithDefaultSetting(key, defaultValue);
}

QVariant KVRSettingsManager::objectSettingNameWithDefaultSetting(const QString &key, const QVariant &defaultValue) const
{
    const QVariant stored = m_defaults.objectForKey(key);
    return stored.isValid() ? stored : defaultValue;
}

QString KVRSettingsManager::randomPassword()
{
    return QLatin1Char('_') + foundation::randomAlphanumeric(32);
}

std::shared_ptr<const KVRSettingsManager::Snapshot> KVRSettingsManager::snapshot() const
{
    return m_snapshot.load(std::memory_order_acquire);
}

void KVRSettingsManager::publish(const std::function<void(Snapshot &)> &change)
{
    std::lock_guard<std::mutex> lock(m_publishMutex);
    auto next = std::make_shared<Snapshot>(*snapshot());
    change(*next);
    m_snapshot.store(std::move(next), std::memory_order_release);
}

void KVRSettingsManager::loadSettings()
{
    namespace K = KVRSettingKey;
    // Each value is published as soon as it is read, in this order, so whatever runs during the load
    // (notification observers, the watcher) sees the values read so far.
    setField(&Snapshot::shownTutorial, boolSettingNameWithDefaultSetting(K::ShownTutorial, false));
    setField(&Snapshot::themeStatusBar, boolSettingNameWithDefaultSetting(K::ColouriseStatusBar, true));
    setField(&Snapshot::blurAppSwitcher, boolSettingNameWithDefaultSetting(K::BlurSwitcher, false));
    setField(&Snapshot::usingHTTPS, boolSettingNameWithDefaultSetting(K::UseHTTPS, true));
    setField(&Snapshot::defaultView, static_cast<qint32>(boolSettingNameWithDefaultSetting(K::DefaultView, false)));
    setField(&Snapshot::descriptiveActionMenu, boolSettingNameWithDefaultSetting(K::DescriptiveActionMenu, true));
    setField(&Snapshot::automaticWatcher, boolSettingNameWithDefaultSetting(K::AutoRefreshWatcher, false));
    setField(&Snapshot::watcherInterval, integerSettingNameWithDefaultSetting(K::WatcherRefreshInterval, 30));
    setField(&Snapshot::hiddenThreads, objectSettingNameWithDefaultSetting(K::HiddenThreads, QVariantMap()).toMap());
    setField(&Snapshot::automaticThreadRefresh, boolSettingNameWithDefaultSetting(K::AutoRefreshThreads, false));
    setField(&Snapshot::threadRefreshInterval, integerSettingNameWithDefaultSetting(K::ThreadRefreshInterval, 10));
    setField(&Snapshot::dynamicCatalogueCellHeight, boolSettingNameWithDefaultSetting(K::DynamicCatalogueCellHeight, true));
    const double previousFontSize = fontSize();
    // Stored values outside what the settings screen offers (an edited or damaged file) are read as the
    // nearest value it offers; the file keeps them until the user changes the setting.
    setField(&Snapshot::fontSize,
             static_cast<double>(std::clamp<qint64>(floatSettingNameWithDefaultSetting(K::FontSize, 14), kMinFontSize, kMaxFontSize)));
    setField(&Snapshot::currentTheme,
             std::clamp<qint64>(integerSettingNameWithDefaultSetting(K::StockThemeValue, 0), 0, kLastColourScheme));
    setField(&Snapshot::filters, objectSettingNameWithDefaultSetting(K::FilterArray, QVariantMap()).toMap());
    setField(&Snapshot::showNSFWIndicators, boolSettingNameWithDefaultSetting(K::ShowNSFWIndicators, true));
    post(KVRNotification::UpdateNSFWIndicators); // posted on every load, changed or not
    setField(&Snapshot::latestWhatsNewShown,
             stringSettingNameWithDefaultSetting(K::LatestWhatsNewVersionShown, QStringLiteral("1.0")).toString());
    setField(&Snapshot::agreedToEULA, boolSettingNameWithDefaultSetting(K::AgreedToEULAv1, false));
    setField(&Snapshot::hasViewedModals, boolSettingNameWithDefaultSetting(K::HasViewedModalsV1, false));
    setField(&Snapshot::launchCount, integerSettingNameWithDefaultSetting(K::LaunchCount, 0));
    setField(&Snapshot::useLegacyPost, boolSettingNameWithDefaultSetting(K::UseLegacyPost, false));
    setField(&Snapshot::deletionPassword,
             stringSettingNameWithDefaultSetting(K::DeletionPassword, randomPassword()).toString());

    // The password is made once, on the first load, and kept from then on.
    if (!m_defaults.hasKey(K::DeletionPassword))
        setObjectForSettingKeyReload(deletionPassword(), K::DeletionPassword, false);

    // An interval of 0 or less switches refreshing off. It is stored as what it means, the switch off and
    // the least interval, so the settings screen shows what the app does, and switching it on there runs
    // at the interval shown.
    const auto storeNoIntervalAsOff = [this](qint64 Snapshot::*interval, bool Snapshot::*enabled, qint64 least,
                                             const QString &intervalKey, const QString &switchKey) {
        const std::shared_ptr<const Snapshot> current = snapshot();
        if ((*current).*interval > 0)
            return;
        if ((*current).*enabled)
            setObjectForSettingKeyReload(false, switchKey, false);
        setObjectForSettingKeyReload(least, intervalKey, false);
        setField(interval, least);
        setField(enabled, false);
    };

    // Thread refresh: at least 10 seconds (raised in memory only).
    storeNoIntervalAsOff(&Snapshot::threadRefreshInterval, &Snapshot::automaticThreadRefresh, kMinThreadRefreshInterval,
                         K::ThreadRefreshInterval, K::AutoRefreshThreads);
    if (automaticThreadRefresh()) {
        if (threadRefreshInterval() < kMinThreadRefreshInterval)
            setField(&Snapshot::threadRefreshInterval, kMinThreadRefreshInterval);
        if (threadRefreshInterval() > kMaxThreadRefreshInterval)
            setField(&Snapshot::threadRefreshInterval, kMaxThreadRefreshInterval);
        post(KVRNotification::UpdateThreadRefresh);
    }

    // Watcher: at least 30 seconds. Either way the watcher exists afterwards (the handler makes it).
    storeNoIntervalAsOff(&Snapshot::watcherInterval, &Snapshot::automaticWatcher, kMinWatcherInterval,
                         K::WatcherRefreshInterval, K::AutoRefreshWatcher);
    if (automaticWatcher()) {
        if (watcherInterval() < kMinWatcherInterval)
            setField(&Snapshot::watcherInterval, kMinWatcherInterval);
        if (watcherInterval() > kMaxWatcherInterval)
            setField(&Snapshot::watcherInterval, kMaxWatcherInterval);
        applyWatcherTimer(static_cast<double>(watcherInterval()));
    } else {
        setField(&Snapshot::automaticWatcher, false);
        applyWatcherTimer(0);
    }

    // Open threads render their comments again when replies are switched or the font size changed
    // (not on the first load, when nothing has been rendered yet).
    const bool fontSizeChanged = previousFontSize != 0 && previousFontSize != fontSize();
    const bool showReplies = boolSettingNameWithDefaultSetting(K::ShowReplies, false);
    const bool showRepliesChanged = showReplies != loadReplies();
    if (showRepliesChanged)
        setField(&Snapshot::loadReplies, showReplies);
    if (showRepliesChanged || fontSizeChanged)
        post(KVRNotification::UpdateThread);
}

void KVRSettingsManager::setObjectForSettingKeyReload(const QVariant &object, const QString &key, bool reload)
{
    foundation::log(isSecretKey(key) ? QStringLiteral("Setting %1 (value not logged)").arg(key)
                                     : QStringLiteral("Setting %1 = %2").arg(key, describe(object)));
    m_defaults.setObjectForKey(object, key);
    // Written on the defaults' writer thread: the disk's flush is milliseconds the screen would wait for.
    m_defaults.synchronizeInBackground();
    if (reload)
        loadSettings();
}

void KVRSettingsManager::setObjectForSettingKey(const QVariant &object, const QString &key)
{
    setObjectForSettingKeyReload(object, key, false);
}

void KVRSettingsManager::removeObjectForSettingsKeyReload(const QString &key, bool reload)
{
    m_defaults.removeObjectForKey(key);
    m_defaults.synchronizeInBackground();
    if (reload)
        loadSettings();
}

void KVRSettingsManager::resetAllSettings()
{
    foundation::log(QStringLiteral("RESET"));
    std::function<void()> deletePasscode;
    {
        std::lock_guard<std::mutex> lock(passcodeHandlerLock());
        deletePasscode = passcodeDeletionHandler();
    }
    if (deletePasscode)
        deletePasscode();
    else
        foundation::log(QStringLiteral("RESET: no passcode lock installed, no stored passcode deleted"));

    const QVariantMap everything = m_defaults.dictionaryRepresentation();
    for (auto it = everything.cbegin(); it != everything.cend(); ++it)
        m_defaults.removeObjectForKey(it.key());
    m_defaults.synchronizeInBackground();
    loadSettings();
}

void KVRSettingsManager::postCalloutNotification(int gestureState)
{
    if (gestureState == GestureStateBegan)
        post(KVRNotification::ShowSubjectCallout);
}
