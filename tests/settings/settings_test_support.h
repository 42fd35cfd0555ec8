#pragma once

#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsManager.h"
#include "support/test_app.h"

#include <QDir>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// Records the names of the given notifications in the order they were posted.
class NotificationRecorder : public QObject
{
public:
    explicit NotificationRecorder(const QStringList &names)
    {
        for (const QString &name : names) {
            foundation::NotificationCenter::defaultCenter().addObserver(this, name, [this](const foundation::Notification &n) {
                QMutexLocker lock(&m_mutex);
                m_names << n.name;
                m_objects << n.object;
            });
        }
    }
    QStringList names() const
    {
        QMutexLocker lock(&m_mutex);
        return m_names;
    }
    QVariantList objects() const
    {
        QMutexLocker lock(&m_mutex);
        return m_objects;
    }
    int count(const QString &name) const { return static_cast<int>(names().count(name)); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_names.clear();
        m_objects.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_names;
    QVariantList m_objects;
};

// A settings store over its own defaults file in the test's home, so a test can "restart" by making a
// second store over the same file.
class SettingsStoreTest : public ::testing::Test
{
protected:
    static QString defaultsPath() { return QDir(lumaret::test::testHome()).filePath(QStringLiteral("store-defaults.plist")); }

    // Stores values straight into the user defaults file, as an earlier run of the application would have.
    static void storeBeforeLaunch(const QVariantMap &values)
    {
        foundation::UserDefaults defaults(defaultsPath());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            defaults.setObjectForKey(it.value(), it.key());
        ASSERT_TRUE(defaults.synchronize());
    }

    KVRSettingsManager &launch()
    {
        // The old process ends first: its defaults write what they still hold before the next one reads.
        store.reset();
        defaults.reset();
        defaults = std::make_unique<foundation::UserDefaults>(defaultsPath());
        store = std::make_unique<KVRSettingsManager>(*defaults);
        store->setupConstants();
        store->loadSettings();
        return *store;
    }

    std::unique_ptr<foundation::UserDefaults> defaults;
    std::unique_ptr<KVRSettingsManager> store;
};
