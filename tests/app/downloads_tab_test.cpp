// The Downloads tab as a user meets it in the running shell: the placeholder while nothing is queued, one
// row per queued file with its indicator turning only once that file receives data, at most the limit
// running, finished files leaving the list and the badge counting down, failures shown with their reason,
// "Cancel All", and rows reused while scrolling that never turn for another file.
#include "shell_driver.h"

#include "common/KVRThemedLabel.h"
#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "support/fake_board.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace shelltest;
using lumaret::test::pumpEvents;

namespace {

// Serves files in three steps under the test's control: the headers and the first third at once, the
// next third on trickle(), the rest on release(). So a download can be held mid-way, deterministically.
class HoldingServer : public QObject
{
public:
    // Listening with no port lets the system pick a free one on the loopback address, which url()
    // reads back. The loop drains every connection pending when the signal fires, and each
    // socket's reads go to onRead.
    HoldingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
    }

    QUrl url(const QString &name) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/g/%2").arg(m_server.serverPort()).arg(name));
    }
    // Repeating the name makes each file's content distinct and its size known. For example,
    // "1001.jpg" is 8 bytes, so its body is 24000 bytes and each third is 8000.
    static QByteArray body(const QString &name) { return name.toUtf8().repeated(3000); }

    // Names in the order their request heads arrived, so tests can tell how many downloads the
    // queue has started.
    QStringList requested;

    // True from the moment the headers and first third are sent until release() takes the socket.
    bool isHeld(const QString &name) const { return m_held.contains(name); }
    // Sends the middle third without closing, so the client gains progress but still cannot
    // finish. With a 24000-byte body this is bytes 8000 to 15999. A name that is not held is
    // ignored.
    void trickle(const QString &name)
    {
        if (QTcpSocket *socket = m_held.value(name)) {
            const QByteArray b = body(name);
            socket->write(b.mid(b.size() / 3, b.size() / 3));
        }
    }
    // take() removes the socket, so a second release of the same name finds nothing and returns.
    // The write runs from the one-third mark to the end, 16000 bytes for a 24000-byte body.
    // disconnectFromHost closes only after pending data is written.
    void release(const QString &name)
    {
        QTcpSocket *socket = m_held.take(name);
        if (!socket)
            return;
        const QByteArray b = body(name);
        socket->write(b.mid(b.size() / 3));
        socket->disconnectFromHost();
    }

private:
    // Request bytes build up per socket until the blank line that ends the head, so a head split
    // across reads waits for its rest. Anything after the head is ignored.
    void onRead(QTcpSocket *socket)
    {
        m_buffers[socket] += socket->readAll();
        if (!m_buffers[socket].contains("\r\n\r\n"))
            return;
        // The request line "GET /g/1001.jpg HTTP/1.1" splits on spaces into three parts. Part 1 is
        // the path, and its last '/'-section is "1001.jpg". take() also drops the buffer.
        const QList<QByteArray> line = m_buffers.take(socket).split('\n').first().split(' ');
        const QString name = QString::fromUtf8(line.value(1)).section(QLatin1Char('/'), -1);
        requested << name;
        const QByteArray b = body(name);
        // Content-Length states the whole body while only the first third follows. The client
        // therefore sees data arriving but keeps waiting for the rest until release().
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(b.size()) + "\r\n\r\n" + b.left(b.size() / 3));
        m_held.insert(name, socket);
    }

    QTcpServer m_server;
    // Partial request heads, removed once a head is complete.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Sockets that got their first third, by file name, until release() takes them.
    QHash<QString, QTcpSocket *> m_held;
};

// Each test starts a shell with the first run already done, so no agreement or tutorial covers the
// tabs. Tests reach the Downloads tab through showTab().
class DownloadsTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults are preset before launch so the shell starts from them.
        presetDefaults(firstRunDone());
        shell = launch();
        // An album of each test's own: the tests of one program may share a home folder.
        album = QDir(lumaret::test::testHome())
                    .filePath(QStringLiteral("Documents/Lumaret/Gallery/")
                              + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The manager is shared, so the limit is set on it after launch. Tests count on two
        // running at once: the third file waits until one of the first two ends.
        queue()->setMaxConcurrentDownloads(2);
    }
    // The shared manager outlives each test. Without cancelAll, held or queued downloads would
    // carry into the next test.
    void TearDown() override { queue()->cancelAll(); }

    static DownloadManager *queue() { return DownloadManager::sharedManager(); }
    // Index 2 is the same tab that showTab() selects.
    ui::TabBarItem *badge() const { return shell.tabs()->tabBar()->items().at(2); }

    // Selects the Downloads tab and answers its screen.
    KVRDownloaderTableViewController *showTab()
    {
        // The screen is nullptr unless the selected tab is a navigation controller whose top is
        // the downloader screen. The event pump lets it lay out before rows are read.
        shell.tabs()->setSelectedIndex(2);
        auto *nav = qobject_cast<ui::NavigationController *>(shell.tabs()->selectedViewController());
        screen = nav ? qobject_cast<KVRDownloaderTableViewController *>(nav->topViewController()) : nullptr;
        pumpEvents(20);
        return screen;
    }
    ui::TableView *table() const { return screen->tableView(); }
    // Section 0 holds queued and running files. Section 1 holds failures, as the failure test
    // reads it.
    int rows(int section = 0) const { return table()->numberOfRowsInSection(section); }
    // Answers nullptr for a row that is not on screen, as the scrolling test relies on.
    KVRDownloadTableViewCell *row(int i) const
    {
        return qobject_cast<KVRDownloadTableViewCell *>(table()->cellForRowAtIndexPath({0, i}));
    }
    // The names the visible rows show, top to bottom.
    QStringList shownNames() const
    {
        // Rows without a cell on screen are skipped, so only visible names are listed.
        QStringList names;
        for (int i = 0; i < rows(); ++i)
            if (KVRDownloadTableViewCell *cell = row(i))
                names << cell->fileNameLabel()->text();
        return names;
    }
    static bool turning(KVRDownloadTableViewCell *cell)
    {
        // A null cell counts as not turning, so ASSERT_EVENTUALLY can poll before the rows exist.
        return cell && cell->downloadIndicator()->isAnimating() && cell->downloadIndicator()->isVisible();
    }
    void add(const QUrl &url, const QString &name)
    {
        // Every file lands in this test's album under its own name; false keeps it out of the
        // camera roll.
        queue()->addDownloadWithFilenameURLSaveToCameraRollOnCompletion(QDir(album).filePath(name), url, false);
    }
    void expectPlaceholderShown()
    {
        // ASSERT_NE here returns only from this helper; the calling test goes on.
        ui::Label *label = screen->emptyLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), foundation::tr(QStringLiteral("NO_ACTIVE_DOWNLOADS")));
        EXPECT_EQ(label->textColor(), KVRColours::labelTextColorWithAlpha(0.5));
        // The whole text shows inside the table.
        const QSizeF needed = label->sizeThatFits(QSizeF(label->frame().width(), 1e6));
        EXPECT_LE(needed.width(), label->frame().width());
        EXPECT_LE(needed.height(), label->frame().height());
        EXPECT_LE(label->frame().width(), table()->bounds().width());
        EXPECT_EQ(table()->separatorStyle(), ui::TableViewSeparatorStyle::None);
        // Nothing to cancel or clear: "Cancel All" is greyed out, on the bar too.
        EXPECT_FALSE(screen->cancelAllButton()->isEnabled());
        if (ui::Button *button = screen->cancelAllButton()->button()) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    void expectCancelAllEnabled()
    {
        EXPECT_TRUE(screen->cancelAllButton()->isEnabled());
        ui::Button *button = screen->cancelAllButton()->button();
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
    }

    Shell shell;
    KVRDownloaderTableViewController *screen = nullptr;
    QString album;
};

} // namespace

TEST_F(DownloadsTabTest, WithNothingQueuedThePlaceholderShowsInTheThemesColour)
{
    ASSERT_NE(showTab(), nullptr);
    // The screen's title must match the tab item's title.
    EXPECT_EQ(screen->title(), badge()->title());
    EXPECT_EQ(screen->cancelAllButton()->title(), foundation::tr(QStringLiteral("CANCEL_ALL")));
    EXPECT_EQ(rows(0) + rows(1), 0);
    EXPECT_FALSE(badge()->hasBadge());
    expectPlaceholderShown();

    // A scheme change recolours it.
    const QColor before = screen->emptyLabel()->textColor();
    // The setting is stored and reloaded before the notification is posted, so both the recolour
    // and the expected colour use scheme 2.
    foundation::UserDefaults::standard().setIntegerForKey(2, KVRSettingKey::StockThemeValue);
    KVRSettingsManager::sharedManager()->loadSettings();
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, 2);
    EXPECT_EQ(screen->emptyLabel()->textColor(), KVRColours::labelTextColourWithColourScheme(2, 0.5));
    EXPECT_NE(screen->emptyLabel()->textColor(), before);
}

TEST_F(DownloadsTabTest, EachFileHasARowThatTurnsOnlyWhileItReceivesAndLeavesWhenDone)
{
    HoldingServer server;
    const QStringList names = {QStringLiteral("1001.jpg"), QStringLiteral("1002.png"), QStringLiteral("1003.webm"),
                               QStringLiteral("1004.gif"), QStringLiteral("1005.jpg")};
    ASSERT_NE(showTab(), nullptr);
    for (const QString &name : names)
        add(server.url(name), name);

    // Two of five run: their rows turn once their first bytes came; the waiting rows show no indicator.
    ASSERT_EVENTUALLY(server.isHeld(names[0]) && server.isHeld(names[1]) && turning(row(0)) && turning(row(1)));
    // Extra time lets a queue that ignored the limit request a third file, which the next check
    // would catch.
    pumpEvents(100);
    EXPECT_EQ(server.requested, (QStringList{names[0], names[1]}));
    // The badge counts all five files, running and waiting.
    EXPECT_EQ(badge()->badgeValue(), QStringLiteral("5"));
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(shownNames(), names);
    for (int i = 2; i < 5; ++i) {
        EXPECT_FALSE(row(i)->downloadIndicator()->isAnimating()) << i;
        EXPECT_FALSE(row(i)->downloadIndicator()->isVisible()) << i;
    }
    EXPECT_EQ(row(0)->downloadIndicator()->color(), KVRColours::labelTextColor());
    // The name stands beside the indicator, whole.
    EXPECT_GE(row(0)->fileNameLabel()->frame().left(), row(0)->downloadIndicator()->frame().right());
    EXPECT_LE(row(0)->fileNameLabel()->sizeThatFits(QSizeF(1e6, 1e6)).width(), row(0)->fileNameLabel()->frame().width());
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
    EXPECT_EQ(table()->separatorStyle(), ui::TableViewSeparatorStyle::SingleLine);
    // The snapshot is saved to the output folder for a person to look over.
    const QImage shot = shell.app->window()->snapshot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("downloads-tab-mid-queue.png"))));

    // The second one ends first: it leaves, the third starts in its slot, the badge counts down.
    server.release(names[1]);
    ASSERT_EVENTUALLY(rows() == 4 && server.isHeld(names[2]));
    EXPECT_EQ(shownNames(), (QStringList{names[0], names[2], names[3], names[4]}));
    EXPECT_EQ(badge()->badgeValue(), QStringLiteral("4"));
    // The two now running are the first and third files.
    EXPECT_EQ(queue()->countActiveDownloads(), 2);

    // Each file is released once it is held. A file saved earlier, such as the second, is no
    // longer held, so its release does nothing.
    for (const QString &name : names) {
        ASSERT_EVENTUALLY(server.isHeld(name) || QFileInfo::exists(QDir(album).filePath(name)));
        server.release(name);
    }
    ASSERT_EVENTUALLY(queue()->downloads().isEmpty() && rows() == 0);
    EXPECT_EQ(rows(1), 0);
    EXPECT_FALSE(badge()->hasBadge());
    expectPlaceholderShown();
    for (const QString &name : names) {
        QFile file(QDir(album).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // The saved file must equal the whole body, all three parts in order, with nothing
        // repeated or missing.
        EXPECT_EQ(file.readAll(), HoldingServer::body(name)) << name.toStdString();
    }
}

TEST_F(DownloadsTabTest, FailuresStayListedWithTheirReasonUntilCancelAll)
{
    lumaret::test::FakeBoard board;
    ASSERT_TRUE(board.listen());
    // 2001 is served whole, 2002 is not set at all, and 2003 is cut short. That gives one success
    // and two failures.
    board.setContent(QStringLiteral("/g/2001.jpg"), QByteArray(50000, 'a'), "image/jpeg");
    board.setContent(QStringLiteral("/g/2003.jpg"), QByteArray(50000, 'c'), "image/jpeg");
    board.setFault(QStringLiteral("/g/2003.jpg"), lumaret::test::Fault::truncated());
    ASSERT_NE(showTab(), nullptr);
    add(board.url(QStringLiteral("/g/2001.jpg")), QStringLiteral("2001.jpg"));
    add(board.url(QStringLiteral("/g/2002.jpg")), QStringLiteral("2002.jpg")); // the board has none: 404
    add(board.url(QStringLiteral("/g/2003.jpg")), QStringLiteral("2003.jpg"));

    // Waiting until the queue is empty lets all three end, successful or not, before the failure
    // rows are read.
    ASSERT_EVENTUALLY(queue()->downloads().isEmpty() && rows(1) == 2);
    EXPECT_EQ(rows(0), 0);
    EXPECT_FALSE(badge()->hasBadge()); // nothing is waiting any more
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
    EXPECT_EQ(table()->headerViewForSection(1) != nullptr, true);
    // Newest first, each with why it failed, on the failure colour.
    ui::TableViewCell *truncated = table()->cellForRowAtIndexPath({1, 0});
    ui::TableViewCell *missing = table()->cellForRowAtIndexPath({1, 1});
    ASSERT_TRUE(truncated && missing);
    EXPECT_EQ(missing->textLabel()->text(), QStringLiteral("2002.jpg"));
    EXPECT_TRUE(missing->detailTextLabel()->text().contains(QStringLiteral("404"))) << missing->detailTextLabel()->text().toStdString();
    EXPECT_EQ(truncated->textLabel()->text(), QStringLiteral("2003.jpg"));
    EXPECT_FALSE(truncated->detailTextLabel()->text().isEmpty());
    EXPECT_FALSE(truncated->detailTextLabel()->text().contains(QStringLiteral("200"))); // no status to blame
    EXPECT_TRUE(missing->detailTextLabel()->isVisible());
    EXPECT_EQ(missing->backgroundColor(), KVRColours::redCellColour());
    // Only the success leaves a file; neither failure leaves a partial one.
    EXPECT_TRUE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("2001.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("2002.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("2003.jpg"))));
    EXPECT_TRUE(shell.app->window()->snapshot().save(lumaret::test::outputPath(QStringLiteral("downloads-tab-failures.png"))));

    expectCancelAllEnabled();   // failures alone are something to clear
    screen->cancelAllButton()->trigger();
    // trigger() empties the list at once: no events are pumped before the check.
    EXPECT_EQ(rows(0) + rows(1), 0);
    expectPlaceholderShown();
}

TEST_F(DownloadsTabTest, CancelAllEmptiesTheListAtOnceAndStartsNothingElse)
{
    HoldingServer server;
    ASSERT_NE(showTab(), nullptr);
    for (int i = 1; i <= 4; ++i)
        add(server.url(QStringLiteral("300%1.jpg").arg(i)), QStringLiteral("300%1.jpg").arg(i));
    // Two requests match the limit of two; the other two wait.
    ASSERT_EVENTUALLY(server.requested.size() == 2 && turning(row(0)) && turning(row(1)));
    EXPECT_EQ(badge()->badgeValue(), QStringLiteral("4"));

    expectCancelAllEnabled();
    screen->cancelAllButton()->trigger();
    EXPECT_EQ(rows(0) + rows(1), 0);
    EXPECT_FALSE(badge()->hasBadge());
    expectPlaceholderShown();
    // Time for a waiting download to start, if cancelling failed to stop it.
    pumpEvents(200);
    EXPECT_EQ(server.requested.size(), 2); // the waiting ones never started
    EXPECT_EQ(rows(1), 0);                 // cancelled is not failed
    // Hidden files are listed too, so no partial or temporary file may remain.
    EXPECT_TRUE(QDir(album).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DownloadsTabTest, ARowReusedForAnotherFileNeverTurnsForTheOneItShowedBefore)
{
    HoldingServer server;
    // With a limit of one, only 4000.jpg runs and all 39 others wait.
    queue()->setMaxConcurrentDownloads(1);
    shell.app->window()->resize(420, 420); // a few rows on screen, the rest reuse them
    ASSERT_NE(showTab(), nullptr);
    // The arg pads i to three digits, so i = 7 gives "4007.jpg".
    for (int i = 0; i < 40; ++i)
        add(server.url(QStringLiteral("4%1.jpg").arg(i, 3, 10, QLatin1Char('0'))),
            QStringLiteral("4%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_EVENTUALLY(rows() == 40 && turning(row(0)));
    // QPointer turns null if the cell is destroyed rather than reused, so the checks below cannot
    // read a freed cell.
    QPointer<KVRDownloadTableViewCell> first = row(0);
    Download *running = queue()->downloads().first();
    // The running download points at the cell showing it.
    EXPECT_EQ(running->cell(), first.data());

    // Scrolled to the end, the first row's cell now shows a waiting file.
    table()->scrollToRowAtIndexPath({0, 39}, ui::TableViewScrollPosition::Bottom, false);
    pumpEvents(50);
    // Row 0 is now off screen, so it has no cell.
    ASSERT_EQ(row(0), nullptr);
    const std::vector<ui::TableViewCell *> visible = table()->visibleCells();
    ASSERT_TRUE(std::find(visible.begin(), visible.end(), first.data()) != visible.end()) << "the row was not reused";
    EXPECT_NE(first->download(), running);
    // Reuse must unlink the running download from the cell it lost.
    EXPECT_EQ(running->cell(), nullptr);

    // More bytes of the running file turn nothing on screen.
    const qint64 before = running->progressContentLength();
    // The middle third raises the running file's received length with no visible row linked to it.
    server.trickle(QStringLiteral("4000.jpg"));
    ASSERT_EVENTUALLY(running->progressContentLength() > before);
    for (ui::TableViewCell *cell : table()->visibleCells())
        EXPECT_FALSE(turning(qobject_cast<KVRDownloadTableViewCell *>(cell)))
            << qobject_cast<KVRDownloadTableViewCell *>(cell)->fileNameLabel()->text().toStdString();

    // Back at the top, the running file's row turns again.
    table()->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    pumpEvents(50);
    // Row 0 shows 4000.jpg again and must turn; row 1 shows a waiting file.
    EXPECT_TRUE(turning(row(0)));
    EXPECT_FALSE(turning(row(1)));
}

TEST_F(DownloadsTabTest, AnEndWhileAnotherTabShowsIsRedrawnWhenTheTabComesBack)
{
    HoldingServer server;
    ASSERT_NE(showTab(), nullptr);
    add(server.url(QStringLiteral("5001.jpg")), QStringLiteral("5001.jpg"));
    add(server.url(QStringLiteral("5002.jpg")), QStringLiteral("5002.jpg"));
    ASSERT_EVENTUALLY(rows() == 2 && server.isHeld(QStringLiteral("5002.jpg")));

    // Tab 0 is shown, so the Downloads screen is hidden when the first file ends.
    shell.tabs()->setSelectedIndex(0);
    server.release(QStringLiteral("5001.jpg"));
    ASSERT_EVENTUALLY(queue()->downloads().size() == 1);
    // The badge follows the queue at once, even while the table stays as it was.
    EXPECT_EQ(badge()->badgeValue(), QStringLiteral("1"));
    EXPECT_EQ(rows(), 2); // not redrawn while hidden

    // showTab() pumps events after selecting the tab, giving the screen the chance to redraw the
    // ended file away.
    showTab();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("5002.jpg")});
}
