/*
 * Names the user-defaults keys of the settings and the notifications that carry changes. The
 * settings manager's load reads each key before the screens' own ones, with a default used when
 * nothing is stored. The stored file holds these texts, so a renamed key leaves its old value
 * unread.
 */
#pragma once

#include <QString>

// User-defaults keys of the settings, shared by every writer (settings screen, tab bar, start-up).
namespace KVRSettingKey {
inline const QString ShownTutorial = QStringLiteral("ShownTutorial");
inline const QString ColouriseStatusBar = QStringLiteral("ColouriseStatusBar");
inline const QString BlurSwitcher = QStringLiteral("BlurSwitcher");
inline const QString UseHTTPS = QStringLiteral("UseHTTPS");
// Stored as a switch but read as the number 0 or 1.
inline const QString DefaultView = QStringLiteral("DefaultView");
inline const QString DescriptiveActionMenu = QStringLiteral("DescriptiveActionMenu");
inline const QString AutoRefreshWatcher = QStringLiteral("AutoRefreshWatcher");
// In seconds. While the watcher is on it is held between 30 and 600; 0 or less is rewritten as the
// watcher off at 30.
inline const QString WatcherRefreshInterval = QStringLiteral("WatcherRefreshInterval");
inline const QString HiddenThreads = QStringLiteral("HiddenThreads");
inline const QString AutoRefreshThreads = QStringLiteral("AutoRefreshThreads");
// Held between 10 and 300 while refreshing is on; 0 or less is rewritten as refreshing off at 10.
inline const QString ThreadRefreshInterval = QStringLiteral("ThreadRefreshInterval");
inline const QString DynamicCatalogueCellHeight = QStringLiteral("DynamicCatalogueCellHeight");
// Read truncated toward zero and held between 14 and 18 in memory only.
inline const QString FontSize = QStringLiteral("FontSize");
// Held between 0 and 4.
inline const QString StockThemeValue = QStringLiteral("StockThemeValue");
inline const QString FilterArray = QStringLiteral("FilterArray");
inline const QString ShowNSFWIndicators = QStringLiteral("ShowNSFWIndicators");
inline const QString LatestWhatsNewVersionShown = QStringLiteral("LatestWhatsNewVersionShown");
inline const QString AgreedToEULAv1 = QStringLiteral("AgreedToEULAv1");
inline const QString HasViewedModalsV1 = QStringLiteral("HasViewedModalsV1");
inline const QString LaunchCount = QStringLiteral("LaunchCount");
inline const QString UseLegacyPost = QStringLiteral("UseLegacyPost");
// Made once when missing, as an underscore and 32 letters or digits, then kept; its value never
// reaches the log.
inline const QString DeletionPassword = QStringLiteral("DeletionPassword");
// A change of it, or of the font size after the first load, posts UpdateThread.
inline const QString ShowReplies = QStringLiteral("ShowReplies");
// Keys the screens that own them read and write in the user defaults directly.
inline const QString CacheLife = QStringLiteral("CacheLife");
inline const QString PasswordProtect = QStringLiteral("PasswordProtect");
inline const QString RemoveMetadata = QStringLiteral("RemoveMetadata");
inline const QString AllBoards = QStringLiteral("AllBoards");
} // namespace KVRSettingKey

// Names of the notifications that carry changes between the screens and services of the application.
namespace KVRNotification {
inline const QString UpdateSettings = QStringLiteral("Lumaret.UpdateSettings");
inline const QString ChangeTheme = QStringLiteral("Lumaret.ChangeTheme");
inline const QString ReloadBoards = QStringLiteral("Lumaret.ReloadBoards");
inline const QString ShowTutorial = QStringLiteral("Lumaret.ShowTutorial");
inline const QString PasscodeHidden = QStringLiteral("Lumaret.PasscodeHidden");
inline const QString UpdateThreadRefresh = QStringLiteral("Lumaret.UpdateThreadRefresh");
inline const QString UpdateThread = QStringLiteral("Lumaret.UpdateThread");
// Posted on every settings load, changed or not.
inline const QString UpdateNSFWIndicators = QStringLiteral("Lumaret.UpdateNSFWIndicators");
inline const QString ShowSubjectCallout = QStringLiteral("Lumaret.ShowSubjectCallout");
inline const QString DownloadsUpdated = QStringLiteral("Lumaret.DownloadsUpdated");
inline const QString UpdatedWatcher = QStringLiteral("Lumaret.UpdatedWatcher");
} // namespace KVRNotification
