#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace ui { class NavigationController; }

// What the thread view reaches above its own folder: the thread watcher's list and the board screens.
// The application installs these at start-up; until then watching and board links do nothing.
struct KVRThreadViewHooks {
    // The watched record of a thread, if it is watched.
    std::function<std::optional<QVariantMap>(const QString &thread, const QString &board)> watchedRecord;
    // Merges `values` into a watched thread's record.
    std::function<void(const QVariantMap &values, const QString &thread, const QString &board)> mendWatchedRecord;
    // Adds (or replaces) a watched thread's record.
    std::function<void(const QVariantMap &record)> watchThread;
    // Opens a board named by its code as the boards list opens it.
    std::function<void(ui::NavigationController *nav, const QString &board)> openBoard;
};

void setThreadViewHooks(KVRThreadViewHooks hooks);
// Main thread only.
const KVRThreadViewHooks &threadViewHooks();
