// The screens the settings open: the filter screens (boards with their counts, one board's terms added,
// refused and deleted, then applied in a board index), the credits and the acknowledgements.

#include "settings_support.h"
#include "support/environment.h"
#include "support/log_capture.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "screens/KVRCombinedFilterManager.h"
#include "screens/KVRCreditsViewController.h"
#include "common/ZVWebViewController.h"
#include "platform/foundation/log.h"
#include "platform/web/web_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QTest>
#include <QGuiApplication>
#include "screens/KVRLicenseTableViewController.h"
#include "theme/KVRColours.h"

using namespace settingstest;
namespace K = KVRSettingKey;

namespace {

// The reader's own boards, written over the stored list in SetUp. The tests rely on their order:
// row 0 of the board list is "g" (shown as Technology and titled "/g/"), and row 1 is "tv".
const QVariantList kUserBoards = {
    QVariantMap{{"board", "g"}, {"title", "Technology"}, {"ws_board", 1}},
    QVariantMap{{"board", "tv"}, {"title", "Television & Film"}, {"ws_board", 1}},
};

// Launches the application through SettingsTest, waits until the boards tab has stored its own
// boards, and then replaces them with kUserBoards, so every filter test starts from the same two
// boards with no terms.
class SettingsFiltersTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The boards tab stores the service's boards on its first start; the reader's list replaces them.
        auto &defaults = foundation::UserDefaults::standard();
        // The reader's list is written only after the key exists and the events have settled.
        // Otherwise the tab's own first store could land after kUserBoards and replace it.
        ASSERT_EVENTUALLY(defaults.hasKey("4ChanBoards"));
        pumpEvents(20);
        defaults.setObjectForKey(kUserBoards, "4ChanBoards");
    }

    // Taps MANAGE_FILTERS and returns the board list at the root of the presented navigation
    // controller, or nullptr when nothing of that type is presented. It uses EXPECT_NE rather than
    // ASSERT_NE because gtest's ASSERT macros can only be used in functions that return void.
    KVRCombinedFilterManager *openFilters()
    {
        tapRow("MANAGE_FILTERS");
        auto *nav = qobject_cast<ui::NavigationController *>(settings()->presentedViewController());
        EXPECT_NE(nav, nullptr);
        if (!nav)
            return nullptr;
        // Lays out the presented stack so the board list's table has its rows before callers query
        // them.
        nav->view()->layoutIfNeeded();
        return qobject_cast<KVRCombinedFilterManager *>(nav->viewControllers().front());
    }

    // Returns the detail text of a board row, or an empty string when the table yields no cell.
    // The layout call first makes the cell reflect the current counts.
    QString detailOfBoardRow(KVRCombinedFilterManager *list, int row)
    {
        list->tableView()->layoutIfNeeded();
        ui::TableViewCell *cell = list->tableView()->cellForRowAtIndexPath({0, row});
        return cell ? cell->detailTextLabel()->text() : QString();
    }

    // Types a term into the add alert as a user does, and presses the button.
    static void addTerm(KVRBoardFilterManager *terms, const QString &text, const QString &button = QStringLiteral("ADD"))
    {
        // The right bar button of the term screen opens the add alert. The checks below pin its
        // title, its message, its single text field and that field's empty placeholder.
        terms->navigationItem()->rightBarButtonItem()->trigger();
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), tr("ADD_FILTER"));
        EXPECT_EQ(alert->message(), tr("ENTER_FILTER_TERMS"));
        ASSERT_EQ(alert->textFields().size(), 1u);
        EXPECT_TRUE(alert->textFields().front()->placeholder().isEmpty());
        alert->textFields().front()->setText(text);
        // The button is found by its translated title. A failed ASSERT here returns only from this
        // helper, so the calling test goes on after recording the failure.
        ASSERT_TRUE(alert->pressButtonWithTitle(tr(button)));
        // Lets the screen process the press before the next term is typed.
        pumpEvents(10);
    }
};

} // namespace

// Walks one board through its terms: adding, refusing blanks and exact duplicates, deleting a row
// whose term was changed underneath, and the per-board count text in the list after each return.
TEST_F(SettingsFiltersTest, TermsAreAddedRefusedDeletedAndCountedPerBoard)
{
    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), tr("FILTERS"));
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Technology");
    // The count text comes from a translated key with "%li" replaced by the number. Zero uses the
    // plural key, as in "0" with "%li_FILTERS".
    EXPECT_EQ(detailOfBoardRow(list, 0), tr("%li_FILTERS").replace("%li", "0"));

    // Selecting a board row pushes that board's term screen onto the presented stack.
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *terms = qobject_cast<KVRBoardFilterManager *>(list->navigationController()->topViewController());
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->title(), "/g/");
    terms->view()->layoutIfNeeded();
    // With no terms stored, the term screen shows its empty label instead of rows.
    EXPECT_TRUE(terms->emptyLabel() && terms->emptyLabel()->isVisible());
    EXPECT_EQ(terms->emptyLabel()->text(), tr("NO_FILTERS"));

    addTerm(terms, "desktop");
    addTerm(terms, "   ");            // only white space: refused
    addTerm(terms, "");               // empty: refused
    addTerm(terms, "desktop");        // already there
    addTerm(terms, "Desktop");        // another letter case is another term
    addTerm(terms, " two words ");    // stored as typed
    addTerm(terms, "ignored", "CANCEL");
    // The order is the order of adding. The blank term, the empty term, the second "desktop" and
    // the cancelled term are all absent.
    const QStringList expected = {"desktop", "Desktop", " two words "};
    EXPECT_EQ(terms->filters(), expected);
    // The screen's list and the stored settings for "g" must agree after every add.
    EXPECT_EQ(KVRSettingsManager::sharedManager()->filtersForBoard("g"), expected);
    EXPECT_EQ(terms->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(terms->emptyLabel()->isVisible());

    // Deleting checks that the row still names the stored term.
    KVRSettingsManager::sharedManager()->saveFiltersForBoard({"Desktop", " two words "}, "g"); // changed elsewhere
    // Row 0 still shows "desktop", which the store no longer holds, so this delete removes
    // nothing. The screen then reloads the stored list, which is why filters() equals the stored
    // terms.
    terms->tableView()->userCommitDeleteForRowAtIndexPath({0, 0});
    EXPECT_EQ(KVRSettingsManager::sharedManager()->filtersForBoard("g"), (QStringList{"Desktop", " two words "}));
    EXPECT_EQ(terms->filters(), (QStringList{"Desktop", " two words "}));
    // Row 1 is now " two words ". It matches the stored term, so it is removed, leaving only
    // "Desktop".
    terms->tableView()->userCommitDeleteForRowAtIndexPath({0, 1});
    EXPECT_EQ(KVRSettingsManager::sharedManager()->filtersForBoard("g"), QStringList{"Desktop"});
    EXPECT_EQ(terms->tableView()->numberOfRowsInSection(0), 1);

    // Back in the board list the count is current: one term, "%li_FILTER".
    list->navigationController()->popViewController(false);
    pumpEvents(10);
    EXPECT_EQ(detailOfBoardRow(list, 0), tr("%li_FILTER").replace("%li", "1"));
    // The other board's count is untouched, because terms are stored per board.
    EXPECT_EQ(detailOfBoardRow(list, 1), tr("%li_FILTERS").replace("%li", "0"));

    // The last term deleted: the placeholder, and the count 0.
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    terms = qobject_cast<KVRBoardFilterManager *>(list->navigationController()->topViewController());
    ASSERT_NE(terms, nullptr);
    terms->view()->layoutIfNeeded();
    // Deleting the only term leaves zero rows. After layout, the empty label shows again.
    terms->tableView()->userCommitDeleteForRowAtIndexPath({0, 0});
    terms->tableView()->layoutIfNeeded();
    EXPECT_TRUE(terms->emptyLabel()->isVisible());
    list->navigationController()->popViewController(false);
    pumpEvents(10);
    EXPECT_EQ(detailOfBoardRow(list, 0), tr("%li_FILTERS").replace("%li", "0"));

    // Done closes the screen.
    list->navigationItem()->rightBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(settings()->presentedViewController() == nullptr);
}

// Each term's row shows a delete control a reader can see and click, as the kit's editing tables do.
TEST_F(SettingsFiltersTest, EveryTermShowsADeleteControlThatDeletesItWithAClick)
{
    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *terms = qobject_cast<KVRBoardFilterManager *>(list->navigationController()->topViewController());
    ASSERT_NE(terms, nullptr);
    addTerm(terms, "desktop");
    addTerm(terms, "laptop");
    terms->view()->layoutIfNeeded();
    terms->tableView()->layoutIfNeeded();
    pumpEvents(10);

    // Finds a visible button with the given tooltip whose geometry lies inside the cell's
    // rectangle, so a hidden or out-of-bounds control does not count.
    auto visibleButton = [](ui::TableViewCell *cell, const QString &tip) -> ui::Button * {
        for (ui::Button *b : cell->findChildren<ui::Button *>())
            if (b->isVisible() && b->toolTip() == tip && cell->rect().contains(b->geometry()))
                return b;
        return nullptr;
    };
    for (int row = 0; row < 2; ++row) {
        ui::TableViewCell *cell = terms->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        ui::Button *control = visibleButton(cell, QStringLiteral("Delete"));
        ASSERT_NE(control, nullptr) << "row " << row << " shows no delete control";
        // Painted: the control's middle is the kit's red, not the row's background.
        const QImage shot = cell->grab().toImage();
        // Samples the cell's rendered image 6 pixels below the control's centre. A red channel
        // above 180 with green below 120 accepts a red fill and rejects the row background.
        const QColor middle = shot.pixelColor(control->geometry().center() + QPoint(0, 6));
        EXPECT_GT(middle.red(), 180) << middle.name().toStdString();
        EXPECT_LT(middle.green(), 120) << middle.name().toStdString();
    }

    // Clicking the control on "laptop" offers the delete button; clicking that deletes the term.
    ui::TableViewCell *laptop = terms->tableView()->cellForRowAtIndexPath({0, 1});
    // The first click only reveals a confirm button. That button is told apart from the control by
    // its normal-state title "Delete" rather than by its tooltip.
    QTest::mouseClick(visibleButton(laptop, QStringLiteral("Delete")), Qt::LeftButton);
    pumpEvents(10);
    ui::Button *confirm = nullptr;
    // If several buttons match, the last one found is the one clicked.
    for (ui::Button *b : laptop->findChildren<ui::Button *>())
        if (b->isVisible() && b->titleForState(ui::StateNormal) == QStringLiteral("Delete"))
            confirm = b;
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    pumpEvents(10);
    // Only the clicked row's term is removed from storage; "desktop" stays.
    EXPECT_EQ(KVRSettingsManager::sharedManager()->filtersForBoard("g"), QStringList{"desktop"});
    EXPECT_EQ(terms->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(SettingsFiltersTest, TheDeleteControlsLeaveEveryTermWhole)
{
    // Terms stored before the screen opens: its rows are laid out, in editing, before they are shown.
    KVRSettingsManager::sharedManager()->saveFiltersForBoard({"linux", "windows", "mac"}, "g");
    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *terms = qobject_cast<KVRBoardFilterManager *>(list->navigationController()->topViewController());
    ASSERT_NE(terms, nullptr);
    // Waits for the push transition to end and for events to settle, so the geometry checked below
    // is the final layout.
    ASSERT_EVENTUALLY(!list->navigationController()->isTransitioning());
    pumpEvents(20);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ui::TableViewCell *cell = terms->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->isVisible());
        ui::Button *control = nullptr;
        for (ui::Button *b : cell->findChildren<ui::Button *>())
            if (b->isVisible() && b->toolTip() == QStringLiteral("Delete"))
                control = b;
        ASSERT_NE(control, nullptr);
        // As seen on screen: the term's label starts right of the control and holds the whole term.
        ui::Label *label = cell->textLabel();
        // The label's rectangle is mapped into the cell's coordinates, so it can be compared with
        // the control's geometry.
        const QRect text(label->mapTo(cell, QPoint(0, 0)), label->size());
        // The label must start to the right of the control, so the two do not overlap.
        EXPECT_GT(text.left(), control->geometry().right()) << label->text().toStdString();
        // The label must be at least as wide as its text's advance in its own font, so the term is
        // not cut or elided.
        EXPECT_GE(text.width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    }
}

TEST_F(SettingsFiltersTest, EscapeGoesBackThroughTheFiltersAndClosesThem)
{
    // Key events reach the focus widget only in an active window, so the test activates the window
    // and waits for that first.
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    // Sends Escape to whichever widget has focus. The ASSERT inside the lambda returns only from
    // the lambda.
    const auto escape = [] {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
    };
    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    // The term screen is opened only after the list's presentation has finished.
    ASSERT_EVENTUALLY(!settings()->presentedViewController()->isBeingPresented());
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    ui::NavigationController *nav = list->navigationController();
    // Two controllers are on the stack: the board list and the term screen.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    ASSERT_EVENTUALLY(!nav->isTransitioning());
    escape();
    // The first Escape pops exactly one screen and leaves the stack presented.
    ASSERT_EVENTUALLY(nav->viewControllers().size() == 1u && !nav->isTransitioning());
    EXPECT_EQ(settings()->presentedViewController(), nav) << "one Escape, one screen";
    escape();
    // The second Escape, now at the root, dismisses the presented stack.
    ASSERT_EVENTUALLY(settings()->presentedViewController() == nullptr);
}

TEST_F(SettingsFiltersTest, WithoutBoardsTheListSaysSo)
{
    // Written after SetUp's boards and before opening the list, so the list reads an empty board
    // list.
    foundation::UserDefaults::standard().setObjectForKey(QVariantList{}, "4ChanBoards");
    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    list->tableView()->layoutIfNeeded();
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_NE(list->emptyLabel(), nullptr);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), tr("NO_BOARDS"));
}

// Checks that a term added on the filter screen hides matching threads in both the board index and
// the catalogue of "g". The board index is loaded once before any term, to show the thread exists.
TEST_F(SettingsFiltersTest, ATermAddedHereHidesTheThreadInTheBoardIndexAndTheCatalogue)
{
    auto threadsOf = [&](KVRThreadViewController *index) {
        QStringList titles;
        for (const KVRThreadObjectPtr &t : index->threads())
            titles << t->title();
        return titles;
    };
    // Pushes a board index for "g" onto the settings stack. QPointer turns a deleted controller
    // into null, which the waits below check.
    auto openIndex = [&] {
        auto *index = new KVRThreadViewController("g", 10);
        settingsStack()->pushViewController(index, false);
        return QPointer<KVRThreadViewController>(index);
    };
    QPointer<KVRThreadViewController> index = openIndex();
    ASSERT_EVENTUALLY(index && !index->threads().isEmpty() && !index->isLoadingPage());
    // Before any term exists, the fake board's index includes this thread.
    ASSERT_TRUE(threadsOf(index).contains("Desktop thread"));
    settingsStack()->popViewController(false);
    pumpEvents(10);

    KVRCombinedFilterManager *list = openFilters();
    ASSERT_NE(list, nullptr);
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *terms = qobject_cast<KVRBoardFilterManager *>(list->navigationController()->topViewController());
    ASSERT_NE(terms, nullptr);
    // The term is typed in capitals, yet the index below hides "Desktop thread". Hiding threads
    // matches without regard to case, unlike the duplicate check on the term screen.
    addTerm(terms, "DESKTOP");
    // Dismissing the stack here gives the filter screen no chance to close through its own button.
    list->navigationController()->dismissViewController(false);
    ASSERT_EVENTUALLY(settings()->presentedViewController() == nullptr);

    index = openIndex();
    ASSERT_EVENTUALLY(index && !index->threads().isEmpty() && !index->isLoadingPage());
    // Lets the loaded index settle before its threads are compared.
    pumpEvents(50);
    EXPECT_FALSE(threadsOf(index).join('|').contains("Desktop", Qt::CaseInsensitive)) << threadsOf(index).join('|').toStdString();
    // Threads that do not match stay listed, so the filter does not empty the whole board.
    EXPECT_TRUE(threadsOf(index).contains("The /g/ Wiki"));
    settingsStack()->popViewController(false);

    // The catalogue leaves it out too.
    auto *catalogue = new KVRCatalogueCollectionViewController;
    catalogue->setBoard("g");
    catalogue->setMaxPages(10);
    settingsStack()->pushViewController(catalogue, false);
    QPointer<KVRCatalogueCollectionViewController> shown(catalogue);
    ASSERT_EVENTUALLY(shown && !shown->threads().isEmpty() && !shown->isLoading());
    QStringList titles;
    for (const KVRThreadObjectPtr &t : shown->threads())
        titles << t->title();
    EXPECT_FALSE(titles.join('|').contains("Desktop", Qt::CaseInsensitive)) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.contains("Programming challenges"));
}

// Walks the credits: their sections and row heights, the developer cell's layout and picture, the
// rows that react and the ones that do not, the mail hand-over, and the acknowledgement list and
// texts.
TEST_F(SettingsTest, CreditsListThePeopleAndOpenTheAcknowledgements)
{
    // The left bar button of settings opens the credits in their own presented navigation stack.
    settings()->navigationItem()->leftBarButtonItem()->trigger();
    auto *nav = qobject_cast<ui::NavigationController *>(settings()->presentedViewController());
    ASSERT_NE(nav, nullptr);
    auto *credits = qobject_cast<KVRCreditsViewController *>(nav->viewControllers().front());
    ASSERT_NE(credits, nullptr);
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(credits->title(), tr("CREDITS"));
    ui::TableView *table = credits->tableView();
    ASSERT_EQ(table->numberOfSections(), 3);
    const QStringList sections = {tr("DEVELOPMENT"), tr("THIRD_PARTIES"), tr("LICENSES")};
    // Rows expected per section, in order: 2, then 4, then 1. Every row is 80 points high.
    const std::vector<int> rows = {2, 4, 1};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(credits->tableViewTitleForHeaderInSection(table, s), sections[s]);
        EXPECT_EQ(table->numberOfRowsInSection(s), rows[size_t(s)]);
        for (int r = 0; r < rows[size_t(s)]; ++r)
            EXPECT_EQ(table->rectForRowAtIndexPath({s, r}).height(), 80);
    }

    // Each row: name above role, and a round picture of its initial once laid out.
    pumpEvents(20);
    auto *developer = static_cast<KVRCreditsCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(developer, nullptr);
    EXPECT_EQ(developer->roleLabel()->text(), tr("DEVELOPER"));
    EXPECT_FALSE(developer->nameLabel()->text().isEmpty());
    EXPECT_LT(developer->nameLabel()->frame().top(), developer->roleLabel()->frame().top());
    const QImage picture = developer->contactImage()->image();
    ASSERT_FALSE(picture.isNull());
    // A transparent pixel at (0, 0) and a drawn pixel 2 rows down at the middle mean a round
    // picture with a ring, not a filled square.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);                                    // a circle: corners clear
    EXPECT_GT(picture.pixelColor(picture.width() / 2, 2).alpha(), 0);                  // the ring's top is drawn
    EXPECT_EQ(developer->contactImage()->frame().width(), developer->contactImage()->frame().height());

    // Beta testers neither highlight nor react; the mail row hands its address to the mail program.
    auto *tester = table->cellForRowAtIndexPath({1, 0});
    EXPECT_EQ(tester->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    EXPECT_EQ(tester->accessoryType(), ui::TableViewCellAccessory::None);
    table->userSelectRowAtIndexPath({1, 0});
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Row (0, 1) is the mail row. The fake desktop opener records each URL it is handed.
    table->userSelectRowAtIndexPath({0, 1});
    ASSERT_EVENTUALLY(!desktop.opened().isEmpty());
    pumpEvents(100);
    // Exactly one URL was opened, so the tester row handed nothing over.
    ASSERT_EQ(desktop.opened().size(), 1) << "only the mail row hands an address over";
    EXPECT_EQ(desktop.opened().front().scheme(), "mailto");

    // The acknowledgements row: "#" picture, disclosure, opens the list; a row opens its text.
    auto *licences = table->cellForRowAtIndexPath({2, 0});
    EXPECT_EQ(licences->accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator);
    table->userSelectRowAtIndexPath({2, 0});
    auto *list = qobject_cast<KVRLicenseTableViewController *>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    list->view()->layoutIfNeeded();
    // The list's rows come from readLicenses, one per item. Each item is a map read here through
    // its "Title" and "FooterText" keys.
    const QVariantList items = KVRLicenseTableViewController::readLicenses();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), items.size());
    EXPECT_EQ(list->tableViewTitleForFooterInSection(list->tableView(), 0), tr("LICENSE_INFORMATION_NOTE"));
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 0})->textLabel()->text(),
              items.front().toMap().value("Title").toString());
    // The third item opens a text screen titled with its Title, which shows its FooterText in the
    // label text colour.
    list->tableView()->userSelectRowAtIndexPath({0, 2});
    auto *text = qobject_cast<KVRLicenseTextViewController *>(nav->topViewController());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->title(), items.at(2).toMap().value("Title").toString());
    EXPECT_EQ(text->textView()->text(), items.at(2).toMap().value("FooterText").toString());
    EXPECT_EQ(text->textView()->textColor(), KVRColours::labelTextColor());

    // Back: the row's highlight is gone.
    nav->popViewController(false);
    pumpEvents(10);
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow().has_value());

    nav->popViewController(false);
    // After popping back to the credits root, their left bar button dismisses the stack.
    credits->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(settings()->presentedViewController() == nullptr);
}

namespace {

// Opens the credits from the settings' information button, as a user does.
void openCreditsFrom(KVRSettingsViewController *settings, ui::NavigationController *&nav, KVRCreditsViewController *&credits)
{
    // This helper uses ASSERT in a void function. Its callers wrap it in ASSERT_NO_FATAL_FAILURE
    // so a failure here stops the test. Results come back through the reference parameters.
    settings->navigationItem()->leftBarButtonItem()->trigger();
    nav = qobject_cast<ui::NavigationController *>(settings->presentedViewController());
    ASSERT_NE(nav, nullptr);
    credits = qobject_cast<KVRCreditsViewController *>(nav->viewControllers().front());
    ASSERT_NE(credits, nullptr);
    nav->view()->layoutIfNeeded();
}

} // namespace

TEST_F(SettingsTest, EscapeClosesTheCredits)
{
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->window()));
    ui::NavigationController *nav = nullptr;
    KVRCreditsViewController *credits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCreditsFrom(settings(), nav, credits));
    // Escape is sent only after the presentation has finished.
    ASSERT_EVENTUALLY(!nav->isBeingPresented());
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_EVENTUALLY(settings()->presentedViewController() == nullptr);
}

TEST_F(SettingsTest, CreditsWebRowsOpenInTheInAppBrowser)
{
    // The engine reads its Chromium flags only when it starts, so once another test in this
    // process has loaded it, the flag set below would not apply.
    if (web::WebView::isEngineLoaded())
        GTEST_SKIP() << "another test of this process started the web engine (CTest runs each test alone)";
    // The pages are real addresses: the engine resolves no host in this test, so nothing leaves the machine.
    lumaret::test::setEnvironment("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=MAP * ~NOTFOUND");
    ui::NavigationController *nav = nullptr;
    KVRCreditsViewController *credits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCreditsFrom(settings(), nav, credits));
    // These three rows, (0, 0), (1, 2) and (1, 3), each push the in-app browser with an https
    // address, and each is popped before the next one is selected.
    for (const ui::IndexPath web : {ui::IndexPath{0, 0}, ui::IndexPath{1, 2}, ui::IndexPath{1, 3}}) {
        credits->tableView()->userSelectRowAtIndexPath(web);
        auto *browser = qobject_cast<ZVWebViewController *>(nav->topViewController());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->URL().scheme(), "https");
        nav->popViewController(false);
        pumpEvents(10);
    }
    pumpEvents(200);
    // After the pages have had time to load, the fake opener must have received nothing.
    EXPECT_TRUE(desktop.opened().isEmpty()) << "nothing went to the system browser";
    // Clears the flag so later tests in this process start the engine without it.
    lumaret::test::clearEnvironment("QTWEBENGINE_CHROMIUM_FLAGS");
}

TEST_F(SettingsTest, TheCreditsMailRowOffersTheAddressWhenNoMailProgramTakesIt)
{
    // Makes the fake opener refuse the URL, as when no mail program takes it.
    desktop.setTakes(false);
    ui::NavigationController *nav = nullptr;
    KVRCreditsViewController *credits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCreditsFrom(settings(), nav, credits));
    lumaret::test::LogCapture log;
    // The clipboard is cleared so any text found afterwards came from the copy button.
    QGuiApplication::clipboard()->clear();
    credits->tableView()->userSelectRowAtIndexPath({0, 1});
    ASSERT_EVENTUALLY(desktop.opened().size() == 1);
    // For a mailto URL, the path is the address, which the alert and the clipboard must both
    // carry.
    const QString address = desktop.opened().front().path();
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *alert = ui::AlertController::topmost();
    // The alert's message is its translated key with "%@" replaced by the address.
    EXPECT_EQ(alert->message(), tr("UNABLE_TO_SEND_EMAIL_TO_%@").replace("%@", address));
    EXPECT_EQ(alert->buttonTitles(), (QStringList{tr("CANCEL"), tr("COPY_EMAIL")}));
    answer("COPY_EMAIL");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    // The captured log must hold no success line for a mail that was refused.
    EXPECT_FALSE(log.contains(QStringLiteral("Can email"))) << "no success for a mail nobody took";
}

// firstGrapheme returns the first whole character of a name. The escaped inputs expect the entire
// escaped sequence back rather than its first code unit, and an empty string gives an empty
// string.
TEST(CreditsCell, TheInitialIsTheFirstWholeCharacter)
{
    EXPECT_EQ(KVRCreditsCell::firstGrapheme("Travenor"), "T");
    EXPECT_EQ(KVRCreditsCell::firstGrapheme(QString::fromUtf8("\xF0\x9F\x98\x80 smile")), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(KVRCreditsCell::firstGrapheme(QString::fromUtf8("e\xCC\x81tienne")), QString::fromUtf8("e\xCC\x81"));
    EXPECT_EQ(KVRCreditsCell::firstGrapheme(QString()), QString());
}
