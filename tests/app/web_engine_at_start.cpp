// The web engine is loaded only when the reader nears a web view: the application, started as a user
// starts it (the program itself, against the fake board), neither maps the engine nor runs its helper
// processes once its first screens have settled, whether it shows the boards list or a thread it was
// opened on.
#include "shell_driver.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "settings/KVRSettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names of the processes whose parent is `pid`.
QStringList childProcesses(qint64 pid)
{
    QStringList names;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            names << QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    }
    return names;
}

} // namespace

TEST(WebEngineAtStart, NeitherTheBoardsListNorAThreadOpenedByAddressLoadsTheEngine)
{
    QTemporaryDir dir;
    lumaret::test::FakeBoard board(lumaret::test::fixturePath(QStringLiteral("board")));
    ASSERT_TRUE(board.serveTheApplication(QDir(dir.path()).filePath(QStringLiteral("APIURLs.plist"))));
    QVariantMap defaults = shelltest::firstRunDone();
    defaults.insert(KVRSettingKey::UseHTTPS, false);
    shelltest::presetDefaults(defaults);

    const struct {
        const char *name;
        QStringList arguments;
        QString settledOn;  // the request that fills the screen shown
    } cases[] = {
        {"boards list", {}, QStringLiteral("/boards.json")},
        {"thread opened by address", {QStringLiteral("lumaret://open?type=thread&board=g&threadid=57399925")},
         QStringLiteral("/g/thread/57399925.json")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = board.count("GET", c.settledOn);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(LUMARET_APP_BINARY), c.arguments);
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return board.count("GET", c.settledOn) > before; }, 60000))
            << app.readAll().toStdString();
        // The screen's pictures and the work the app does once its first frame is shown (the engine was
        // once warmed up a fraction of a second after it) take a few seconds at most.
        lumaret::test::pumpEvents(4000);
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
        const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        ASSERT_FALSE(maps.isEmpty());
        EXPECT_FALSE(maps.contains("libQt6WebEngineCore")) << "the web engine library is mapped";
        EXPECT_FALSE(maps.contains("liblumaret_webengine")) << "the web view's engine side is mapped";
        const QStringList children = childProcesses(app.processId());
        EXPECT_FALSE(children.contains(QStringLiteral("QtWebEngineProc"))) << children.join(QLatin1Char(' ')).toStdString();
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(20000));
    }
    board.stopServingTheApplication();
}
