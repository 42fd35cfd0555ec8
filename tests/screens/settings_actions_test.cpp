// The settings' actions: clearing the cache, resetting with and without a passcode, updating the boards
// list from the (fake) service, the tutorial, and the support rows handing addresses to the desktop.

#include "settings_support.h"
#include "support/log_capture.h"

#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/image/image_loader.h"
#include "platform/foundation/paths.h"
#include "platform/net/http_client.h"
#include "platform/ui/navigation_bar.h"
#include "platform/views/progress_hud.h"
#include "support/fake_board.h"
#include "support/short_waits.h"
#include "theme/KVRColours.h"

#include "platform/foundation/log.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

using namespace settingstest;
namespace K = KVRSettingKey;
namespace N = KVRNotification;

namespace {

// Creates the parent folders first. Returns true only if the file opened and every byte was
// written. The default content is the single byte "x".
bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// Five files are placed: two in the temporary directory (one in a nested folder), one marked as in
// use, the watcher's plist in the app directory, and one in an unrelated temporary directory
// outside the app.
TEST_F(SettingsTest, ClearCacheAsksFirstAndSparesFilesInUseAndOutsideTheAppsFolders)
{
    const QString tmp = foundation::Paths::temporaryDirectory();
    const QString oldFile = QDir(tmp).filePath("old.webm");
    const QString folder = QDir(tmp).filePath("batch/part.jpg");
    const QString busy = QDir(tmp).filePath("downloading.part");
    const QString documents = QDir(foundation::Paths::appDirectory()).filePath("WatchedThreads.plist");
    QTemporaryDir outside;
    const QString foreign = outside.filePath("someone-elses.txt");
    for (const QString &p : {oldFile, folder, busy, documents, foreign})
        ASSERT_TRUE(writeFile(p)) << p.toStdString();
    // The mark stays in scope for the whole test, so the busy file is still in use while the cache
    // is being cleared.
    foundation::FileInUse mark(busy);

    tapRow("CLEAR_CACHE");
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->title(), tr("CLEAR_CACHE"));
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{tr("CLEAR"), tr("CANCEL")}));

    // Cancel: only the highlight goes.
    answer("CANCEL");
    EXPECT_TRUE(QFile::exists(oldFile));
    // Even on cancel, the tapped row's selection is cleared.
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());

    tapRow("CLEAR_CACHE");
    answer("CLEAR");
    // Clearing runs asynchronously. The checks below wait until the cleaning task reports
    // finished.
    ASSERT_TRUE(waitUntil([&] { return settings()->cacheCleaning().isFinished(); }));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_FALSE(QFile::exists(folder));
    // The in-use file, the app-directory plist and the outside file all survive. The nested
    // folder's file is deleted along with the top-level one.
    EXPECT_TRUE(QFile::exists(busy));
    EXPECT_TRUE(QFile::exists(documents));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
}

// A big cache is deleted off the main thread: the window keeps answering while the files go, and the
// log gets one line with the count instead of a line per file.
TEST_F(SettingsTest, ClearingABigCacheKeepsTheWindowAnsweringAndLogsOneLineWithTheCount)
{
    const QString images = image::ImageLoader::shared()->diskDirectory();
    const QString tmp = foundation::Paths::temporaryDirectory();
    // 15000 + 5000 files, so the single log line expected below reads "Cache cleaned: 20000 files
    // deleted."
    constexpr int kImages = 15000;
    constexpr int kTemporary = 5000;
    ASSERT_TRUE(QDir().mkpath(images));
    ASSERT_TRUE(QDir().mkpath(QDir(tmp).filePath("batch")));
    for (int i = 0; i < kImages; ++i)
        ASSERT_TRUE(writeFile(QDir(images).filePath(QStringLiteral("%1.img").arg(i))));
    for (int i = 0; i < kTemporary; ++i)
        ASSERT_TRUE(writeFile(QDir(tmp).filePath(QStringLiteral("batch/%1.part").arg(i))));
    // Counts plain files only, in the image cache and in the batch folder of the temporary
    // directory.
    auto remaining = [&] {
        return QDir(images).entryList(QDir::Files).size() + QDir(QDir(tmp).filePath("batch")).entryList(QDir::Files).size();
    };

    lumaret::test::LogCapture log;
    tapRow("CLEAR_CACHE");
    answer("CLEAR");
    // The confirmation came back before the deleting was done: the window was never held up by it.
    EXPECT_GT(remaining(), 0) << "the files were deleted before the window could answer again";
    bool answered = false;
    // A zero-delay timer fires only when the event loop turns, so its firing proves the main
    // thread handled events while the deletion was running.
    QTimer::singleShot(0, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // The second argument raises the wait limit to 110000 ms for the 20000 deletions.
    ASSERT_TRUE(waitUntil([&] { return settings()->cacheCleaning().isFinished(); }, 110000));
    EXPECT_EQ(remaining(), 0);

    // Keeps every line that names the cleaning or either folder's path. Exactly one may remain, so
    // per-file log lines would fail this check. The failure message is cut to 500 characters.
    QStringList cacheLines;
    for (const QString &line : log.lines())
        if (line.contains(QStringLiteral("Cache cleaned")) || line.contains(tmp) || line.contains(images))
            cacheLines << line;
    ASSERT_EQ(cacheLines.size(), 1) << cacheLines.join(u'\n').left(500).toStdString();
    EXPECT_EQ(cacheLines.first(),
              QStringLiteral("Cache cleaned: %1 files deleted.").arg(kImages + kTemporary));
}

TEST_F(SettingsTest, ResetWithoutPasscodeClearsEverythingAndAnnouncesIt)
{
    auto &defaults = foundation::UserDefaults::standard();
    tapRow(ui::IndexPath{1, 3}); // Grey
    click(controlOf<KVRSwitch>("SHOW_REPLIES"));
    KVRSettingsManager::sharedManager()->addFilterForBoard("spam", "g");
    defaults.setObjectForKey(QVariantList{QVariantMap{{"board", "g"}}}, "4ChanBoards");
    const QString passwordBefore = KVRSettingsManager::sharedManager()->deletionPassword();
    NotificationLog log({N::ChangeTheme, N::ReloadBoards});
    const int fetchesBefore = board.count("GET", "/boards.json");

    tapRow("RESET_ALL_SETTINGS");
    ASSERT_NE(ui::AlertController::topmost(), nullptr);
    EXPECT_EQ(ui::AlertController::topmost()->title(), tr("REMOVE_ALL_SETTINGS_NOTE"));
    answer("RESET");

    EXPECT_EQ(log.count(N::ReloadBoards), 1);
    ASSERT_EQ(log.count(N::ChangeTheme), 1);
    EXPECT_EQ(log.objects.at(log.posted.indexOf(N::ChangeTheme)).toInt(), 0);
    EXPECT_FALSE(defaults.hasKey(K::ShowReplies));
    EXPECT_FALSE(defaults.hasKey(K::FilterArray));
    // The boards list starts over from the service's list.
    EXPECT_EVENTUALLY(board.count("GET", "/boards.json") > fetchesBefore);
    // The reset generates a new deletion password instead of keeping the old one.
    EXPECT_NE(KVRSettingsManager::sharedManager()->deletionPassword(), passwordBefore);
    EXPECT_EQ(KVRColours::labelTextColor(), KVRColours::labelTextColorWithColourScheme(0));
    ASSERT_EVENTUALLY(cellAt({1, 0})->accessoryView() != nullptr && cellAt({1, 3})->accessoryView() == nullptr);
    EXPECT_FALSE(controlOf<KVRSwitch>("SHOW_REPLIES")->isOn());
}

TEST_F(SettingsTest, ResetWithPasscodeAsksForItFirst)
{
    enablePasscode("2468");
    click(controlOf<KVRSwitch>("SHOW_REPLIES"));
    auto &defaults = foundation::UserDefaults::standard();
    NotificationLog log({N::ReloadBoards});

    // Cancelled at the passcode: nothing is reset and the passcode stays.
    tapRow("RESET_ALL_SETTINGS");
    answer("RESET");
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    // The passcode screen opens in Disable mode, yet its title names the reset.
    EXPECT_EQ(passcodeScreen()->mode(), sys::PasscodeViewController::Mode::Disable);
    // The screen says what the passcode is asked for: the reset, not turning the passcode off.
    ASSERT_NE(passcodeScreen()->navigationController(), nullptr);
    ui::NavigationBar *bar = passcodeScreen()->navigationController()->navigationBar();
    ASSERT_TRUE(waitUntil([&] { return bar->topItem() == passcodeScreen()->navigationItem(); }));
    EXPECT_EQ(bar->titleLabel()->text(), tr("RESET_ALL_SETTINGS"));
    EXPECT_TRUE(bar->titleLabel()->isVisible());
    EXPECT_EQ(passcodeScreen()->promptText(), QStringLiteral("Enter your passcode"));
    // Cancelling at the passcode leaves the passcode, the changed setting and the boards list
    // untouched.
    passcodeScreen()->cancel();
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    EXPECT_TRUE(sys::PasscodeLock::sharedUser().doesPasscodeExist());
    EXPECT_TRUE(defaults.objectForKey(K::ShowReplies).toBool());
    EXPECT_EQ(log.count(N::ReloadBoards), 0);

    // A wrong passcode does not reset either; the right one does.
    tapRow("RESET_ALL_SETTINGS");
    answer("RESET");
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    // The wrong code is typed first. The event pump gives any reset time to happen before the
    // check shows that none did.
    typeOnKeypad(passcodeScreen(), "1111");
    pumpEvents(20);
    EXPECT_TRUE(defaults.objectForKey(K::ShowReplies).toBool());
    typeOnKeypad(passcodeScreen(), "2468");
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    // The right code both removes the passcode and clears the settings, and the switch on screen
    // follows.
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().doesPasscodeExist());
    EXPECT_FALSE(defaults.hasKey(K::ShowReplies));
    EXPECT_EQ(log.count(N::ReloadBoards), 1);
    EXPECT_FALSE(settings()->passcodeSwitch()->isOn());
}

TEST_F(SettingsTest, ResetHiddenThreadsForgetsThem)
{
    KVRSettingsManager::sharedManager()->hideThreadBoard("123", "g");
    // hiddenThreadsForBoard returns an empty optional once nothing is hidden for the board.
    ASSERT_TRUE(KVRSettingsManager::sharedManager()->hiddenThreadsForBoard("g").has_value());
    tapRow("RESET_HIDDEN_THREADS");
    answer("RESET");
    EXPECT_FALSE(KVRSettingsManager::sharedManager()->hiddenThreadsForBoard("g").has_value());
    EXPECT_FALSE(foundation::UserDefaults::standard().hasKey(K::HiddenThreads));
}

class SettingsBoardsUpdateTest : public SettingsTest
{
protected:
    // Runs the update and waits for the overlay to go; answers what it said.
    QString update()
    {
        tapRow("UPDATE_BOARDS");
        answer("UPDATE");
        // The fake board may have answered already; the overlay stays a second after the answer.
        auto *hud = settings()->view()->findChild<views::ProgressHUD *>();
        EXPECT_NE(hud, nullptr);
        // Returning an empty string lets the caller's comparison fail with a message instead of
        // the test crashing on a null overlay.
        if (!hud)
            return {};
        QPointer<views::ProgressHUD> watched(hud);
        EXPECT_FALSE(table()->isUserInteractionEnabled());
        // The answer is written into the overlay, which then hides itself after a second.
        EXPECT_TRUE(waitUntil([&] { return settings()->hud() == nullptr; }));
        const QString said = watched ? watched->labelText() : QString();
        // The QPointer turns null once the overlay is deleted. Only after that does the table
        // accept touches again.
        EXPECT_TRUE(waitUntil([&] { return !watched; }));
        EXPECT_TRUE(table()->isUserInteractionEnabled());
        return said;
    }
};

TEST_F(SettingsBoardsUpdateTest, StoresTheServicesBoardsAndKeepsThemOnFailureOrAnEmptyAnswer)
{
    auto &defaults = foundation::UserDefaults::standard();
    EXPECT_EQ(update(), tr("SUCCESS"));
    const QVariantList all = defaults.objectForKey(K::AllBoards).toList();
    ASSERT_GT(all.size(), 3);
    // "3" is the first board in the fake board's list, so the stored order follows the service's
    // order.
    EXPECT_EQ(all.front().toMap().value("board").toString(), "3");

    // A 500 status is reported as ERROR, and the previously stored list stays exactly as it was.
    board.setFault("/boards.json", lumaret::test::Fault::answering(500));
    EXPECT_EQ(update(), tr("ERROR"));
    EXPECT_EQ(defaults.objectForKey(K::AllBoards).toList(), all);

    // An empty boards array counts as a failure too, so it does not wipe the stored list.
    board.setFault("/boards.json", lumaret::test::Fault::withBody(R"({"boards":[]})"));
    EXPECT_EQ(update(), tr("ERROR"));
    EXPECT_EQ(defaults.objectForKey(K::AllBoards).toList(), all);

    // Broken entries are left out of what is stored.
    board.setFault("/boards.json", lumaret::test::Fault::withBody(
                                       R"({"boards":[{"board":"g","title":"Technology"},{"board":"../x"},7,{"board":"g"}]})"));
    EXPECT_EQ(update(), tr("SUCCESS"));
    const QVariantList stored = defaults.objectForKey(K::AllBoards).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().toMap().value("title").toString(), "Technology");
}

// A slow board: the first try gets no answer in time, a later one gets the list. The overlay says the board
// is still being tried, then that the update succeeded, and the list is stored.
TEST_F(SettingsBoardsUpdateTest, ALateListIsStoredAndToldAsSuccess)
{
    const lumaret::test::ShortWaits waits(150, 600);
    auto &defaults = foundation::UserDefaults::standard();
    // The boards tab's own fetch at the start has reached the board; the next request is the update's.
    ASSERT_EVENTUALLY(board.count("GET", "/boards.json") == 1);
    // Removing the stored list ensures that whatever is stored afterwards came from this update.
    defaults.removeObjectForKey(K::AllBoards);
    // Only the first matching request is held back, by 600000 ms. The later retry is answered
    // normally.
    board.setFault("/boards.json", lumaret::test::Fault::delayedBy(600000).limitedTo(1));
    tapRow("UPDATE_BOARDS");
    answer("UPDATE");
    QPointer<views::ProgressHUD> hud = settings()->hud();
    ASSERT_TRUE(hud);
    // While retrying, the detail line says STILL_TRYING and the main label stays LOADING.
    ASSERT_EVENTUALLY(hud && hud->detailsLabelText() == tr("STILL_TRYING"));
    EXPECT_EQ(hud->labelText(), tr("LOADING"));
    QStringList titles;
    // Collects each distinct label text, in order, until the overlay is deleted. On an empty list,
    // value() returns an empty string, so the first text is always recorded.
    ASSERT_EVENTUALLY([&] {
        if (hud && titles.value(titles.size() - 1) != hud->labelText())
            titles << hud->labelText();
        return !hud;
    }());
    EXPECT_EQ(titles, QStringList({tr("LOADING"), tr("SUCCESS")}));
    QStringList stored;
    for (const QVariant &b : defaults.objectForKey(K::AllBoards).toList())
        stored << b.toMap().value("board").toString();
    EXPECT_EQ(stored, QStringList({"3", "g", "jp", "pol", "b"}));
    // Three requests in all: the tab's startup fetch, the one held back, and the retry that
    // succeeded.
    EXPECT_EQ(board.count("GET", "/boards.json"), 3);
}

TEST_F(SettingsTest, HelpSheetShowsTheTutorialAgain)
{
    NotificationLog log({N::ShowTutorial});
    // The right bar button item is passed as the sheet's anchor, as a tap on it would pass it.
    settings()->showHelpSheet(settings()->navigationItem()->rightBarButtonItem());
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), tr("HELP"));
    EXPECT_EQ(sheet->buttonTitles(),
              (QStringList{tr("SHOW_TUTORIAL"), tr("EMAIL_DEVELOPER"), tr("FOLLOW_@TRAVENOR"), tr("CANCEL")}));
    answer("SHOW_TUTORIAL");
    EXPECT_EQ(log.count(N::ShowTutorial), 1);
    EXPECT_EVENTUALLY(tabs()->tutorialView() != nullptr);
}

TEST_F(SettingsTest, SupportRowsHandAddressesToTheDesktop)
{
    // The support mail: recipient, subject and the three lines of the body in a mailto: address.
    tapRow("EMAIL_DEVELOPER");
    ASSERT_EVENTUALLY(desktop.opened().size() == 1);
    const QUrl mail = desktop.opened().front();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), KVRSettingsViewController::supportEmailAddress());
    EXPECT_FALSE(mail.path().isEmpty());
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "[Support] Lumaret");
    // The decoded body holds three lines: the system version, the device type and the app's short
    // version.
    const QStringList body = query.queryItemValue("body", QUrl::FullyDecoded).split('\n');
    ASSERT_EQ(body.size(), 3);
    EXPECT_TRUE(body[0].startsWith("iOS Version: "));
    EXPECT_TRUE(body[1].startsWith("Device Type: "));
    EXPECT_EQ(body[2], "Version: " + foundation::Bundle::main().shortVersionString());
    EXPECT_EVENTUALLY(!table()->indexPathForSelectedRow().has_value());

    // Following: the phone's app schemes have no handler here, so the web profile opens.
    desktop.clear();
    tapRow("FOLLOW_@TRAVENOR");
    ASSERT_EVENTUALLY(desktop.opened().size() == 1);
    EXPECT_EQ(desktop.opened().front(), QUrl("https://mobile.twitter.com/travenor"));

    desktop.clear();
    tapRow("DONATE");
    ASSERT_EVENTUALLY(desktop.opened().size() == 1);
    EXPECT_EQ(desktop.opened().front().scheme(), "https");
}

TEST_F(SettingsTest, AnAddressThatNoProgramTakesIsOfferedForCopyingAndNoSuccessIsLogged)
{
    // The desktop now refuses every URL, which drives each row to its error alert.
    desktop.setTakes(false);
    const QString profile = QStringLiteral("https://mobile.twitter.com/travenor");
    // Fully encoded, because that is the form in which the error message and the clipboard carry
    // the donation address.
    const QString donation = KVRSettingsViewController::donationURL().toString(QUrl::FullyEncoded);
    const QString mail = KVRSettingsViewController::supportEmailAddress();
    struct Case {
        const char *row;
        QString message;
        const char *copyButton;
        QString copied;
    };
    // Each case gives the row, the error text with %@ replaced by the address, the copy button's
    // key, and the text the clipboard must then hold.
    const std::vector<Case> cases = {
        {"EMAIL_DEVELOPER", tr("UNABLE_TO_SEND_EMAIL_TO_%@").replace("%@", mail), "COPY_EMAIL", mail},
        {"FOLLOW_@TRAVENOR", tr("UNABLE_TO_OPEN_URL_%@").replace("%@", profile), "COPY_URL", profile},
        {"DONATE", tr("UNABLE_TO_OPEN_URL_%@").replace("%@", donation), "COPY_URL", donation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        lumaret::test::LogCapture log;
        // The clipboard is cleared so that its text can only have come from this alert's copy
        // button.
        QGuiApplication::clipboard()->clear();
        tapRow(c.row);
        ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
        ui::AlertController *alert = ui::AlertController::topmost();
        EXPECT_EQ(alert->title(), tr("ERROR"));
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitles(), (QStringList{tr("CANCEL"), tr(c.copyButton)}));
        answer(c.copyButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_EVENTUALLY(!table()->indexPathForSelectedRow().has_value());
        // A refused address must not be logged as "handed to", the wording used when a program
        // takes an address.
        EXPECT_FALSE(log.contains(QStringLiteral("handed to"))) << log.lines().join('\n').toStdString();
    }
}
