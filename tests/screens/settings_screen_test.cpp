// The settings tab as a user meets it: its sections and rows, each switch and stepper writing its key
// with the notices the rest of the application acts on, themes, the default view, and the passcode rows.

#include "settings_support.h"

#include "reading/KVRPostViewController.h"
#include "screens/KVRThreadWatcher.h"
#include "theme/KVRColours.h"

#include "support/held_defaults_writer.h"
#include "support/painted_colours.h"

#include <QImage>

using namespace settingstest;
namespace K = KVRSettingKey;
namespace N = KVRNotification;

TEST_F(SettingsTest, ShowsNineSectionsInOrderWithTheirRowsAndDefaults)
{
    const QStringList keys = {"SUPPORT", "THEMES", "DEFAULT_VIEW", "OPTIONS", "THREADS",
                              "SECURITY", "MISCELLANEOUS", "CACHING", "RESET"};
    const std::vector<int> rows = {3, 5, 2, 9, 3, 4, 3, 2, 1};
    ASSERT_EQ(table()->numberOfSections(), 9);
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(settings()->tableViewTitleForHeaderInSection(table(), s), tr(keys[s]));
        EXPECT_EQ(table()->numberOfRowsInSection(s), rows[size_t(s)]) << keys[s].toStdString();
    }

    // Themes: five schemes in order, each in its own colours, the tick on the current one only.
    const QStringList names = {"Classic", "Classic B", "Night", "Grey", "Simple"};
    for (int r = 0; r < 5; ++r) {
        ui::TableViewCell *cell = cellAt({1, r});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), names[r]);
        EXPECT_EQ(cell->backgroundColor(), KVRColours::threadCellColourWithColourScheme(r));
        EXPECT_EQ(cell->textLabel()->textColor(), KVRColours::labelTextColorWithColourScheme(r));
        EXPECT_EQ(cell->accessoryView() != nullptr, r == 0) << r;
    }

    // Nothing stored: pages ticked, HTTPS on (the store's default), passcode off, steppers 14/30/10/2.
    EXPECT_NE(cellFor("PAGED")->accessoryView(), nullptr);
    EXPECT_EQ(cellFor("CATALOGUE")->accessoryView(), nullptr);
    EXPECT_FALSE(controlOf<KVRSwitch>("USE_HTTPS")->isOn()); // stored off for the fake board
    foundation::UserDefaults::standard().removeObjectForKey(K::UseHTTPS);
    KVRSettingsManager::sharedManager()->loadSettings();
    table()->reloadData();
    EXPECT_TRUE(controlOf<KVRSwitch>("USE_HTTPS")->isOn());
    EXPECT_FALSE(controlOf<KVRSwitch>("PASSCODE")->isOn());
    EXPECT_TRUE(controlOf<KVRSwitch>("DESCRIPTIVE_MENU")->isOn());
    EXPECT_FALSE(controlOf<KVRSwitch>("SHOW_REPLIES")->isOn());
    EXPECT_EQ(cellFor("FONT_SIZE:_%@")->textLabel()->text(), tr("FONT_SIZE:_%@").replace("%@", "14"));
    const auto watcherRow = ui::IndexPath{3, 8};
    const auto threadRow = ui::IndexPath{4, 2};
    EXPECT_EQ(cellAt(watcherRow)->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "30"));
    EXPECT_EQ(cellAt(threadRow)->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "10"));
    EXPECT_EQ(cellFor("EVERY_%@_DAYS")->textLabel()->text(), tr("EVERY_%@_DAYS").replace("%@", "two"));

    // Centred action rows; control rows do not highlight.
    EXPECT_EQ(cellFor("CLEAR_CACHE")->textLabel()->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(cellFor("USE_HTTPS")->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    EXPECT_FALSE(settings()->tableViewShouldHighlightRowAtIndexPath(table(), pathOf("USE_HTTPS")));
}

TEST_F(SettingsTest, EverySwitchWritesItsKeyAndTheStoreFollows)
{
    struct Case
    {
        const char *row;
        QString key;
        bool before;
        std::function<bool()> storeValue; // what the rest of the app reads, null for keys the store keeps not
    };
    KVRSettingsManager *store = KVRSettingsManager::sharedManager();
    const std::vector<Case> cases = {
        {"DESCRIPTIVE_MENU", K::DescriptiveActionMenu, true, [=] { return store->descriptiveActionMenu(); }},
        {"LEGACY_POST_METHOD", K::UseLegacyPost, false, [=] { return store->useLegacyPost(); }},
        {"NSFW_INDICATORS", K::ShowNSFWIndicators, true, [=] { return store->showNSFWIndicators(); }},
        {"DYANMIC_CATALOGUE_CELLS", K::DynamicCatalogueCellHeight, true, [=] { return store->dynamicCatalogueCellHeight(); }},
        {"COLOURISE_STATUSBAR", K::ColouriseStatusBar, true, [=] { return store->themeStatusBar(); }},
        {"REMOVE_METADATA", K::RemoveMetadata, false, {}},
        {"AUTO_REFRESH_WATCHER", K::AutoRefreshWatcher, false, [=] { return store->automaticWatcher(); }},
        {"SHOW_REPLIES", K::ShowReplies, false, [=] { return store->loadReplies(); }},
        {"AUTO_REFRESH_THREADS", K::AutoRefreshThreads, false, [=] { return store->automaticThreadRefresh(); }},
        {"USE_HTTPS", K::UseHTTPS, false, [=] { return store->usingHTTPS(); }},
        {"BLUR_APP_SWITCHER", K::BlurSwitcher, false, [=] { return store->blurAppSwitcher(); }},
    };
    auto &defaults = foundation::UserDefaults::standard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        NotificationLog log({N::UpdateSettings});
        auto *sw = controlOf<KVRSwitch>(c.row);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->settingName(), c.key);
        ASSERT_EQ(sw->isOn(), c.before);
        click(sw);
        EXPECT_EQ(defaults.objectForKey(c.key), QVariant(!c.before));
        EXPECT_EQ(log.count(N::UpdateSettings), 1);
        if (c.storeValue) {
            EXPECT_EQ(c.storeValue(), !c.before);
        }
        // After the table's reload the row still shows the new position.
        EXPECT_EQ(controlOf<KVRSwitch>(c.row)->isOn(), !c.before);
        click(controlOf<KVRSwitch>(c.row));
        EXPECT_EQ(defaults.objectForKey(c.key), QVariant(c.before));
        EXPECT_EQ(log.count(N::UpdateSettings), 2);
    }
    // Tapping a control's row does nothing by itself.
    NotificationLog log({N::UpdateSettings});
    tapRow("SHOW_REPLIES");
    EXPECT_EQ(log.count(N::UpdateSettings), 0);
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
}

TEST_F(SettingsTest, SteppersStepWithinTheirRangesAndReArmTheTimers)
{
    KVRSettingsManager *store = KVRSettingsManager::sharedManager();
    auto &defaults = foundation::UserDefaults::standard();
    NotificationLog log({N::UpdateSettings, N::UpdateThread, N::UpdateThreadRefresh});

    // Font size: 14 to 18, and every change tells open threads to render again.
    auto *font = controlOf<KVRStepper>("FONT_SIZE:_%@");
    ASSERT_NE(font, nullptr);
    clickMinus(font);
    EXPECT_EQ(font->value(), 14);
    for (int i = 0; i < 6; ++i)
        clickPlus(font);
    EXPECT_EQ(font->value(), 18);
    EXPECT_EQ(defaults.objectForKey(K::FontSize).toDouble(), 18.0);
    EXPECT_EQ(store->fontSize(), 18.0);
    EXPECT_EQ(cellFor("FONT_SIZE:_%@")->textLabel()->text(), tr("FONT_SIZE:_%@").replace("%@", "18"));
    EXPECT_EQ(log.count(N::UpdateThread), 4);
    EXPECT_EQ(log.count(N::UpdateSettings), 0); // steppers write through the store, not by notice

    // Watcher interval with the automatic refresh on: each step re-arms the watcher's timer.
    click(controlOf<KVRSwitch>("AUTO_REFRESH_WATCHER"));
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    ASSERT_TRUE(watcher->isTimerRunning());
    EXPECT_EQ(watcher->timerInterval(), 30);
    auto *watcherStepper = qobject_cast<KVRStepper *>(cellAt({3, 8})->accessoryView());
    ASSERT_NE(watcherStepper, nullptr);
    clickPlus(watcherStepper);
    EXPECT_EQ(watcher->timerInterval(), 40);
    clickPlus(watcherStepper);
    EXPECT_EQ(watcher->timerInterval(), 50);
    EXPECT_EQ(store->watcherInterval(), 50);
    EXPECT_EQ(cellAt({3, 8})->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "50"));

    // Thread interval with the refresh on: 10 to 300 in tens, the open thread views told.
    click(controlOf<KVRSwitch>("AUTO_REFRESH_THREADS"));
    log.clear();
    auto *threadStepper = qobject_cast<KVRStepper *>(cellAt({4, 2})->accessoryView());
    ASSERT_NE(threadStepper, nullptr);
    clickPlus(threadStepper);
    EXPECT_EQ(store->threadRefreshInterval(), 20);
    EXPECT_EQ(log.count(N::UpdateThreadRefresh), 1);
    threadStepper->setValue(300);
    clickPlus(threadStepper);
    EXPECT_EQ(threadStepper->value(), 300);
}

// A settings file that says the watcher and the open threads refresh every 0 seconds (or fewer): neither
// refreshes, and the screen says so; switching one on there runs it at the interval the screen shows.
class SettingsWithNoWatcherIntervalTest : public SettingsTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(true, K::AutoRefreshWatcher);
        defaults.setIntegerForKey(GetParam(), K::WatcherRefreshInterval);
        defaults.setBoolForKey(true, K::AutoRefreshThreads);
        defaults.setIntegerForKey(GetParam(), K::ThreadRefreshInterval);
        defaults.synchronize();
        SettingsTest::SetUp();
    }
};

TEST_P(SettingsWithNoWatcherIntervalTest, TheScreenShowsWhatTheWatcherDoes)
{
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    EXPECT_FALSE(watcher->isTimerRunning());
    EXPECT_FALSE(KVRSettingsManager::sharedManager()->automaticWatcher());
    EXPECT_FALSE(controlOf<KVRSwitch>("AUTO_REFRESH_WATCHER")->isOn());
    EXPECT_EQ(cellAt({3, 8})->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "30"));

    click(controlOf<KVRSwitch>("AUTO_REFRESH_WATCHER"));
    EXPECT_TRUE(controlOf<KVRSwitch>("AUTO_REFRESH_WATCHER")->isOn());
    EXPECT_TRUE(KVRSettingsManager::sharedManager()->automaticWatcher());
    ASSERT_TRUE(watcher->isTimerRunning());
    EXPECT_EQ(watcher->timerInterval(), 30);
    EXPECT_EQ(cellAt({3, 8})->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "30"));
}

TEST_P(SettingsWithNoWatcherIntervalTest, TheScreenShowsWhatTheThreadRefreshDoes)
{
    KVRSettingsManager *store = KVRSettingsManager::sharedManager();
    EXPECT_FALSE(store->automaticThreadRefresh());
    EXPECT_FALSE(controlOf<KVRSwitch>("AUTO_REFRESH_THREADS")->isOn());
    EXPECT_EQ(cellAt({4, 2})->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "10"));

    NotificationLog log({N::UpdateThreadRefresh});
    click(controlOf<KVRSwitch>("AUTO_REFRESH_THREADS"));
    EXPECT_TRUE(controlOf<KVRSwitch>("AUTO_REFRESH_THREADS")->isOn());
    EXPECT_TRUE(store->automaticThreadRefresh());
    EXPECT_EQ(store->threadRefreshInterval(), 10);
    EXPECT_GE(log.count(N::UpdateThreadRefresh), 1);
    EXPECT_EQ(cellAt({4, 2})->textLabel()->text(), tr("EVERY_%@_SECONDS").replace("%@", "10"));
}

INSTANTIATE_TEST_SUITE_P(StoredIntervals, SettingsWithNoWatcherIntervalTest, ::testing::Values(0, -5));

TEST_F(SettingsTest, CacheLifeSpellsItsDaysAndNamesItsEnds)
{
    auto *stepper = controlOf<KVRStepper>("EVERY_%@_DAYS");
    ASSERT_NE(stepper, nullptr);
    struct Case
    {
        double value;
        QString text;
    };
    const std::vector<Case> cases = {
        {0, tr("ON_STARTUP")},
        {1, tr("EVERYDAY")},
        {3, tr("EVERY_%@_DAYS").replace("%@", "three")},
        {9, tr("EVERY_%@_DAYS").replace("%@", "nine")},
        {10, tr("NEVER")},
    };
    for (const Case &c : cases) {
        stepper->setValue(c.value);
        EXPECT_EQ(KVRSettingsViewController::stringForStepper(stepper), c.text) << c.value;
    }
    // Clicked down from 2 to 0 and up to the top: the stored value is the stepper's number.
    stepper->setValue(2);
    clickMinus(stepper);
    clickMinus(stepper);
    EXPECT_EQ(cellFor("EVERY_%@_DAYS")->textLabel()->text(), tr("ON_STARTUP"));
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(K::CacheLife).toDouble(), 0.0);
    for (int i = 0; i < 12; ++i)
        clickPlus(controlOf<KVRStepper>("EVERY_%@_DAYS"));
    EXPECT_EQ(cellFor("EVERY_%@_DAYS")->textLabel()->text(), tr("NEVER"));
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(K::CacheLife).toDouble(), 10.0);
}

TEST_F(SettingsTest, ChoosingAThemeRecoloursTheAppAndMovesTheTick)
{
    NotificationLog log({N::ChangeTheme});
    const QColor before = KVRColours::labelTextColor();
    tapRow(ui::IndexPath{1, 2});
    ASSERT_EQ(log.count(N::ChangeTheme), 1);
    EXPECT_EQ(log.objects.front().toInt(), 2);
    EXPECT_EQ(KVRSettingsManager::sharedManager()->currentTheme(), 2);
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(K::StockThemeValue).toInt(), 2);
    EXPECT_NE(KVRColours::labelTextColor(), before);
    EXPECT_EQ(KVRColours::labelTextColor(), KVRColours::labelTextColorWithColourScheme(2));
    EXPECT_FALSE(table()->indexPathForSelectedRow().has_value());
    ASSERT_EVENTUALLY(cellAt({1, 2})->accessoryView() != nullptr && cellAt({1, 0})->accessoryView() == nullptr);
    // Settings rows take the scheme's label colour.
    EXPECT_EQ(cellFor("CLEAR_CACHE")->textLabel()->textColor(), KVRColours::labelTextColorWithColourScheme(2));

    // The current scheme chosen again is stored and announced again.
    tapRow(ui::IndexPath{1, 2});
    EXPECT_EQ(log.count(N::ChangeTheme), 2);
}

TEST_F(SettingsTest, DefaultViewChoiceIsStoredAndTicked)
{
    NotificationLog log({N::UpdateSettings});
    tapRow("CATALOGUE");
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(K::DefaultView).toInt(), 1);
    EXPECT_EQ(KVRSettingsManager::sharedManager()->defaultView(), 1);
    EXPECT_EQ(log.count(N::UpdateSettings), 1);
    EXPECT_NE(cellFor("CATALOGUE")->accessoryView(), nullptr);
    EXPECT_EQ(cellFor("PAGED")->accessoryView(), nullptr);
    tapRow("PAGED");
    EXPECT_EQ(KVRSettingsManager::sharedManager()->defaultView(), 0);
    EXPECT_NE(cellFor("PAGED")->accessoryView(), nullptr);
}

TEST_F(SettingsTest, PasscodeOnChangeAndOffThroughTheLock)
{
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    auto &defaults = foundation::UserDefaults::standard();

    // Off while none exists: only the switch moves.
    enablePasscode(QStringLiteral("1234"));
    EXPECT_TRUE(lock.doesPasscodeExist());
    EXPECT_TRUE(settings()->passcodeSwitch()->isOn());
    EXPECT_TRUE(defaults.objectForKey(K::PasswordProtect).toBool());

    // Changing: the current one, then the new one twice.
    tapRow("CHANGE_PASSWORD");
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    EXPECT_EQ(passcodeScreen()->mode(), sys::PasscodeViewController::Mode::Change);
    typeOnKeypad(passcodeScreen(), "1234");
    typeOnKeypad(passcodeScreen(), "5678");
    typeOnKeypad(passcodeScreen(), "5678");
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    EXPECT_TRUE(lock.store().verify("5678"));

    // Off, then cancelled: the switch goes back on when the lock closes.
    click(controlOf<KVRSwitch>("PASSCODE"));
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    EXPECT_EQ(passcodeScreen()->mode(), sys::PasscodeViewController::Mode::Disable);
    passcodeScreen()->cancel();
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    EXPECT_TRUE(lock.doesPasscodeExist());
    EXPECT_TRUE(settings()->passcodeSwitch()->isOn());

    // Off with the right passcode.
    click(controlOf<KVRSwitch>("PASSCODE"));
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    typeOnKeypad(passcodeScreen(), "5678");
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    EXPECT_FALSE(lock.doesPasscodeExist());
    EXPECT_FALSE(settings()->passcodeSwitch()->isOn());
    EXPECT_FALSE(defaults.objectForKey(K::PasswordProtect).toBool());

    // Off again with none: nothing is shown.
    settings()->passcodeSwitch()->setOn(false);
    settings()->enablePasscode(settings()->passcodeSwitch());
    pumpEvents(20);
    EXPECT_EQ(passcodeScreen(), nullptr);
}

TEST_F(SettingsTest, ChangePasscodeWithoutOneStartsTheEnablingFlow)
{
    tapRow("CHANGE_PASSWORD");
    ASSERT_EVENTUALLY(passcodeScreen() != nullptr);
    EXPECT_EQ(passcodeScreen()->mode(), sys::PasscodeViewController::Mode::Enable);
    EXPECT_TRUE(settings()->passcodeSwitch()->isOn());
    passcodeScreen()->cancel();
    ASSERT_EVENTUALLY(passcodeScreen() == nullptr);
    // Cancelled: no passcode, and the switch shows it.
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().doesPasscodeExist());
    EXPECT_FALSE(settings()->passcodeSwitch()->isOn());
}

// A change made on the screen is written on the defaults' writer thread, not in the turn of the click (a
// flush is milliseconds the screen would stand still for); once written it is what a restart reads.
TEST_F(SettingsTest, ChangesAreWrittenOffTheMainThreadAndSurviveARestart)
{
    struct Case {
        const char *change;
        QString key;
        std::function<void()> perform;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a plain switch", K::ShowReplies, [this] { click(controlOf<KVRSwitch>("SHOW_REPLIES")); }, true},
        {"the status bar switch", K::ColouriseStatusBar, [this] { click(controlOf<KVRSwitch>("COLOURISE_STATUSBAR")); }, false},
        {"the metadata switch", K::RemoveMetadata, [this] { click(controlOf<KVRSwitch>("REMOVE_METADATA")); }, true},
        {"a passcode set", K::PasswordProtect, [this] { enablePasscode(QStringLiteral("2468")); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        lumaret::test::HeldDefaultsWriter writer;
        const QByteArray before = lumaret::test::HeldDefaultsWriter::fileBytes();
        c.perform();
        EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(c.key), QVariant(c.expected));
        EXPECT_TRUE(lumaret::test::HeldDefaultsWriter::fileBytes() == before) << "the change was flushed on the main thread";
        writer.release();
        foundation::UserDefaults::waitForBackgroundWrites();
        EXPECT_EQ(foundation::UserDefaults(foundation::UserDefaults::standard().filePath()).objectForKey(c.key), QVariant(c.expected));
    }
}

// What the settings change reaches an open thread in the boards tab: a new scheme recolours it, a new
// font size lays its rows out again, both when the reader goes back to it.
TEST_F(SettingsTest, SchemeAndFontSizeReachAnOpenThread)
{
    auto *boardsStack = qobject_cast<ui::NavigationController *>(tabs()->viewControllers().at(0));
    ASSERT_NE(boardsStack, nullptr);
    tabs()->setSelectedIndex(0);
    QPointer<KVRPostViewController> thread = new KVRPostViewController(
        QVariantMap{{"board", "g"}, {"number", "57400001"}, {"subtitle", "Desktop thread"}});
    boardsStack->pushViewController(thread, false);
    ASSERT_EVENTUALLY(thread && thread->tableView()->numberOfRowsInSection(0) > 2 && !thread->isLoading());
    pumpEvents(50);
    auto heights = [&] {
        QList<qreal> h;
        for (int r = 0; r < thread->tableView()->numberOfRowsInSection(0); ++r)
            h << thread->tableView()->rectForRowAtIndexPath({0, r}).height();
        return h;
    };
    const QList<qreal> before = heights();
    const int requestsBefore = board.count("GET", "/g/thread/57400001.json");

    // Scheme "Night" and the largest font, chosen in the settings tab.
    tabs()->setSelectedIndex(4);
    pumpEvents(20);
    tapRow(ui::IndexPath{1, 2});
    auto *font = controlOf<KVRStepper>("FONT_SIZE:_%@");
    ASSERT_NE(font, nullptr);
    for (int i = 0; i < 4; ++i)
        clickPlus(font);
    EXPECT_EQ(thread->themeTextColour(), KVRColours::labelTextColorWithColourScheme(2));
    EXPECT_TRUE(thread->needsThemeChange());
    EXPECT_TRUE(thread->needsUpdate());

    // Back in the thread: loaded again and rendered at the new size.
    tabs()->setSelectedIndex(0);
    ASSERT_EVENTUALLY(!thread->needsUpdate() && !thread->needsThemeChange());
    ASSERT_EVENTUALLY(board.count("GET", "/g/thread/57400001.json") > requestsBefore && !thread->isLoading());
    // A text-only reply (the second row) grows with the font; no row shrinks. A post with a picture may keep
    // its height: its thumbnail, not its text, can make it as tall as it is.
    // (The rows' measured heights land after their first guesses, so this waits for the settled ones.)
    ASSERT_EVENTUALLY([&] {
        const QList<qreal> after = heights();
        if (after.size() != before.size() || after.value(1) <= before.value(1))
            return false;
        for (int r = 0; r < before.size(); ++r)
            if (after.value(r) < before.value(r))
                return false;
        return true;
    }());
}

// One picture of the settings per colour scheme, for a person to look at; the header and row texts take
// each scheme's label colour.
TEST_F(SettingsTest, ScreenshotPerColourScheme)
{
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        tapRow(ui::IndexPath{1, scheme});
        // The rows are coloured again by the reload the scheme change asks for, in a turn of its own.
        const auto donate = [&]() -> ui::TableViewCell * {
            table()->setContentOffset(QPointF(0, 0));
            table()->layoutIfNeeded();
            return table()->cellForRowAtIndexPath({0, 0});
        };
        ASSERT_EVENTUALLY(donate() && donate()->textLabel()->textColor() == KVRColours::labelTextColorWithColourScheme(scheme));
        ASSERT_NE(table()->cellForRowAtIndexPath({1, scheme})->accessoryView(), nullptr);
        const QImage shot = app->window()->snapshot();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("settings-scheme-%1.png").arg(scheme))));
    }
}

// An off switch is a white track with a white knob: its outline is what shows it. By the WCAG formula on
// what is painted, the outline stands 3:1 from the white inside and from the row behind, in every scheme.
TEST_F(SettingsTest, AnOffSwitchShowsAgainstItsRowInEveryScheme)
{
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(KVRColours::themeNameForScheme(scheme).toStdString());
        tapRow(ui::IndexPath{1, scheme});
        pumpEvents(30);
        auto *sw = controlOf<KVRSwitch>(QStringLiteral("PASSCODE"));
        ASSERT_NE(sw, nullptr);
        ASSERT_FALSE(sw->isOn());
        ui::TableViewCell *cell = cellFor(QStringLiteral("PASSCODE"));
        const QImage shot = cell->grab().toImage();
        const QRect area(sw->mapTo(cell, QPoint(0, 0)), sw->size());
        const QColor row = shot.pixelColor(area.left() - 6, area.center().y());
        const QColor inside = shot.pixelColor(area.center().x() + 14, area.center().y());   // right of the knob
        EXPECT_EQ(inside, QColor(Qt::white));
        // The track's top edge, right of the knob: the pixel there that stands out best from both sides.
        const QRect edge(area.left() + 32, area.top(), 12, 5);
        QColor outline = inside;
        double best = 1;
        for (int y = edge.top(); y <= edge.bottom(); ++y)
            for (int x = edge.left(); x <= edge.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                const double least = std::min(lumaret::test::contrastRatio(p, Qt::white), lumaret::test::contrastRatio(p, row));
                if (least > best) {
                    best = least;
                    outline = p;
                }
            }
        EXPECT_GE(lumaret::test::contrastRatio(outline, Qt::white), 3.0) << outline.name().toStdString();
        EXPECT_GE(lumaret::test::contrastRatio(outline, row), 3.0)
            << outline.name().toStdString() << " on " << row.name().toStdString();
        EXPECT_TRUE(shot.copy(area.adjusted(-10, -6, 10, 6))
                        .save(lumaret::test::outputPath(QStringLiteral("switch-off-scheme-%1.png").arg(scheme))));
    }
}
