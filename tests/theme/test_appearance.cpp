// Applying a scheme app-wide, seen through the kit's controls as the user sees them.
#include "common/KVRTableViewCell.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/notification_center.h"
#include "platform/system/passcode_lock.h"
#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/text_field.h"
#include "platform/views/tip_bubble.h"
#include "settings/KVRSettingsManager.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace key = ui::appearance;
using lumaret::test::outputPath;

// Takes the colour by value and sets its alpha from a 0–1 fraction. The table separator is
// expected as the label colour at 0.3.
QColor withAlpha(QColor c, float alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// A list screen as the app's themed screens are: it re-themes itself when "Lumaret.ChangeTheme" arrives.
class ThemedList : public ui::TableViewController {
public:
    // Listens on the default center for the theme-change notification. It reads the scheme from
    // the notification's object as an int, the same value chooseScheme posts.
    ThemedList()
    {
        setTitle(QStringLiteral("Watcher"));
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, KVRNotification::ChangeTheme,
            [this](const foundation::Notification &n) { setThemeWithColourScheme(n.object.toInt()); });
    }

    // Keeps the text colour the scheme yields and counts calls. There is one call from viewDidLoad
    // plus one per notification, which is why the live test ends at 3 after schemes 2 and 3.
    void setThemeWithColourScheme(int scheme)
    {
        textColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
        ++themed;
    }

    ui::TableView *table() { return tableView(); }
    QColor textColour;
    int themed = 0;

protected:
    // Themes from the stored setting at load time, so a list built after chooseScheme starts in
    // that scheme without needing a notification.
    void viewDidLoad() override
    {
        ui::TableViewController::viewDidLoad();
        tableView()->registerClass<KVRTableViewCell>(QStringLiteral("Cell"));
        tableView()->setRowHeight(44);
        auto *search = new ui::SearchBar;
        search->setPlaceholder(QStringLiteral("Search"));
        search->setFrame(QRectF(0, 0, 320, ui::SearchBar::Height));
        tableView()->setTableHeaderView(search);
        setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    }
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return 9; }
    // Cells are dequeued and may be reused, so the number label is created only when findChild
    // finds none. Each cell therefore holds a single label, placed at x 220 to the right of the
    // row's text.
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tv, const ui::IndexPath &ip) override
    {
        auto *cell = static_cast<KVRTableViewCell *>(tv->dequeueReusableCell(QStringLiteral("Cell"), ip));
        auto *label = cell->contentView()->findChild<KVRThemedLabel *>();
        if (!label) {
            label = new KVRThemedLabel(cell->contentView());
            label->setFrame(QRectF(220, 12, 90, 20));
            label->show();
        }
        label->setText(QStringLiteral("No.%1").arg(4000 + ip.row));
        cell->textLabel()->setText(QStringLiteral("Thread %1").arg(ip.row + 1));
        return cell;
    }
};

// The app's shell in small: tabs over navigation stacks, the list on the first.
struct Shell {
    ui::Window window;
    ui::TabBarController *tabs = new ui::TabBarController;
    ThemedList *list = new ThemedList;

    // Each of the two tabs is a navigation stack, so the list gets a navigation bar. The window is
    // 320 × 480 and is settled once, so cells exist before the tests ask for them.
    Shell()
    {
        auto *gallery = new ui::ViewController;
        gallery->setTitle(QStringLiteral("Gallery"));
        tabs->setViewControllers({new ui::NavigationController(list), new ui::NavigationController(gallery)});
        window.resize(320, 480);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        settle();
    }
    void settle()
    {
        window.layoutIfNeeded();
        lumaret::test::pumpEvents(10);
    }
    // Settles before grabbing, so a theme change posted just before is laid out and painted in the
    // image.
    QImage shot()
    {
        settle();
        return window.grab().toImage();
    }
    // A spot of a row with no text on it, in window coordinates.
    QPoint blankSpotOfRow(int row)
    {
        ui::TableView *table = list->table();
        const QRectF rect = table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        // Row rects are in content coordinates, so the content offset is subtracted to get a point
        // in the table's visible area. For a 320-wide row the centre is at x 160, and the extra 20
        // moves the point to 180, left of the number label that starts at 220.
        const QPointF inTable = rect.center() - table->contentOffset() + QPointF(20, 0);
        return table->mapTo(&window, inTable.toPoint());
    }
    QPoint navigationBarSpot()
    {
        ui::NavigationBar *bar = list->navigationController()->navigationBar();
        // Picks a spot near the bar's lower-left corner, 8 in and 6 above its bottom edge. The
        // tests compare the pixel there with the bar colour.
        return bar->mapTo(&window, QPoint(8, int(bar->height()) - 6));
    }
};

// The setting is saved before the notification goes out. That way currentTheme already gives the
// new scheme to any list loaded afterwards, while lists already shown take it from the
// notification's object.
void chooseScheme(int scheme)
{
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(scheme, KVRSettingKey::StockThemeValue, true);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, scheme);
}

class Appearance : public testing::Test {
protected:
    // Animations are off for every test in this fixture, so a grab after settle() sees colours
    // already applied.
    void SetUp() override { ui::setAnimationsEnabled(false); }
};

TEST_F(Appearance, EveryControlKindTakesTheSchemesColours)
{
    ui::Appearance &a = ui::Appearance::shared();
    for (int scheme = 0; scheme < 5; ++scheme) {
        SCOPED_TRACE(scheme);
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        const QColor label = KVRColours::labelTextColorWithColourScheme(scheme);
        const QColor cell = KVRColours::threadCellColourWithColourScheme(scheme);
        const QColor background = KVRColours::backgroundColourWithColourScheme(scheme);
        // Each key takes one of three scheme colours. Bar and cell fills take the cell colour, and
        // tints and text take the label colour. Table, text-view, refresh-control and search-field
        // backgrounds take the background colour, and the separator is the label colour at 30%
        // alpha.
        const std::pair<const char *, QColor> expected[] = {
            {key::TableCellBackgroundColor, cell},
            {KVRThemedLabel::TextAppearanceColourKey, label},
            {key::NavigationBarBarTintColor, cell},
            {key::NavigationBarTintColor, label},
            {key::ToolbarTintColor, label},
            {key::ToolbarBarTintColor, cell},
            {key::TabBarBarTintColor, cell},
            {key::TabBarTintColor, label},
            {key::RefreshControlBackgroundColor, background},
            {key::RefreshControlTintColor, label},
            {key::TextViewTextColor, label},
            {key::TextViewBackgroundColor, background},
            {key::TableSeparatorColor, withAlpha(label, 0.3f)},
            {key::StepperTintColor, label},
            {key::TableBackgroundColor, background},
            {key::TableCellTextColor, label},
            {key::SearchBarTintColor, label},
            {key::SearchFieldBackgroundColor, background},
            {key::SearchFieldTextColor, label},
        };
        for (const auto &[name, colour] : expected)
            EXPECT_EQ(a.color(name), colour) << name;
        // Only scheme 2 sets the scroll indicators to style 2 and the search bar to style 1; every
        // other scheme leaves both at 0. The search field font is 14 points in all five schemes.
        EXPECT_EQ(a.value(key::ScrollIndicatorStyle).toInt(), scheme == 2 ? 2 : 0);
        EXPECT_EQ(a.value(key::SearchBarStyle).toInt(), scheme == 2 ? 1 : 0);
        EXPECT_EQ(a.font(key::SearchFieldFont).pointSizeF(), 14);
        // Only "Night" has its own selected-cell background; the others get the default highlight.
        if (scheme == 2) {
            EXPECT_EQ(a.color(key::TableCellSelectedBackgroundColor), withAlpha(QColor(76, 161, 255), 0.3f));
        } else {
            EXPECT_FALSE(a.color(key::TableCellSelectedBackgroundColor).isValid());
        }
        EXPECT_EQ(KVRColours::themeIsDark(), scheme == 2);

        // The passcode lock follows the same scheme, but its navigation bar tint is the background
        // colour, whereas the app's bars take the cell colour.
        const sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
        EXPECT_EQ(lock.backgroundColor(), background);
        EXPECT_EQ(lock.passcodeTextColor(), label);
        EXPECT_EQ(lock.labelTextColor(), label);
        EXPECT_EQ(lock.navigationTintColor(), label);
        EXPECT_EQ(lock.navigationBarTintColor(), background);
    }
}

TEST_F(Appearance, TheReloadFlagChangesNothing)
{
    const char *keys[] = {key::TableCellBackgroundColor, key::NavigationBarBarTintColor, key::TableSeparatorColor,
                          key::TableCellSelectedBackgroundColor, key::ScrollIndicatorStyle, key::SearchBarStyle,
                          KVRThemedLabel::TextAppearanceColourKey};
    for (int scheme = 0; scheme < 5; ++scheme) {
        KVRColours::setAppearanceSettingsWithSchemeReload(scheme, true);
        std::vector<QVariant> withReload;
        for (const char *k : keys)
            withReload.push_back(ui::Appearance::shared().value(k));
        // Switching to (scheme + 2) % 5 in between never lands on the same scheme (0 goes to 2, 3
        // goes to 0). This ensures the values compared after the last application were written
        // again rather than left over.
        KVRColours::setAppearanceSettingsWithSchemeReload((scheme + 2) % 5, true);
        KVRColours::setAppearanceSettingsWithSchemeReload(scheme, false);
        for (std::size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(ui::Appearance::shared().value(keys[i]), withReload[i]) << keys[i] << " scheme " << scheme;
    }
}

TEST_F(Appearance, ApplyingASchemeNotifiesTheKitOnce)
{
    int changes = 0;
    QObject::connect(&ui::Appearance::shared(), &ui::Appearance::changed, [&] { ++changes; });
    // Only one changed signal is expected for a whole scheme, although many keys are written.
    KVRColours::setAppearanceSettingsWithScheme(3);
    EXPECT_EQ(changes, 1);
}

TEST_F(Appearance, ScreensGetTheirTextColourAndHeadersFollow)
{
    for (int scheme : {2, 0, 4}) {
        // Returns the label colour and, as a side effect, sets the table header and footer text
        // colour. This is checked for three schemes in a mixed order.
        const QColor text = KVRColours::getTextColoursAndThemeWithScheme(scheme);
        EXPECT_EQ(text, KVRColours::labelTextColorWithColourScheme(scheme));
        EXPECT_EQ(ui::Appearance::shared().color(key::TableHeaderFooterTextColor), text);
    }
    // The status bar cannot be tinted on the desktop, so the setting changes nothing but the answer stays.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(true, KVRSettingKey::ColouriseStatusBar, true);
    EXPECT_EQ(KVRColours::getTextColoursAndThemeWithScheme(1), QColor(0, 0, 0));
}

TEST_F(Appearance, SearchFieldTextTakesTheLabelColour)
{
    KVRColours::setTextFieldColour(nullptr); // nothing to colour: nothing happens
    KVRColours::setAppearanceSettingsWithScheme(2);
    ui::SearchBar bar;
    // The bar is built after scheme 2 is applied and then coloured explicitly; white is scheme 2's
    // label colour.
    KVRColours::setTextFieldColour(&bar);
    EXPECT_EQ(bar.searchField()->textColor(), QColor(255, 255, 255));
}

TEST_F(Appearance, FilledImageKeepsTheShapeInOneColour)
{
    QImage shape(20, 10, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    QPainter p(&shape);
    // Columns 0–9 are opaque, 10–14 half transparent and 15–19 empty. The fill must replace every
    // colour while each pixel keeps its alpha, with 2 of slack for rounding the 128.
    p.fillRect(0, 0, 10, 10, QColor(10, 200, 30, 255));
    p.fillRect(10, 0, 5, 10, QColor(90, 90, 90, 128));
    p.end();
    const QColor fill(238, 242, 255);
    const QImage filled = KVRColours::filledImageFromWithColor(shape, fill);
    ASSERT_EQ(filled.size(), shape.size());
    EXPECT_EQ(filled.pixelColor(3, 3), fill);
    EXPECT_NEAR(filled.pixelColor(12, 5).alpha(), 128, 2);
    EXPECT_EQ(filled.pixelColor(18, 5).alpha(), 0);
}

TEST_F(Appearance, AThemedListRecoloursLiveOnThemeChange)
{
    // Scheme 0 is stored before the shell exists, so the list's viewDidLoad themes it in scheme 0
    // with no notification.
    chooseScheme(0);
    Shell shell;
    // Row 1 must be on screen for a cell to come back, hence the assert.
    ui::TableViewCell *cell = shell.list->table()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(cell);
    auto *number = cell->contentView()->findChild<KVRThemedLabel *>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->textColor(), QColor(128, 0, 0));
    EXPECT_EQ(shell.shot().pixelColor(shell.blankSpotOfRow(1)), QColor(240, 224, 214));

    chooseScheme(2);
    EXPECT_EQ(shell.list->textColour, QColor(255, 255, 255));
    EXPECT_EQ(number->textColor(), QColor(255, 255, 255)); // the same label, recoloured in place
    QImage shot = shell.shot();
    EXPECT_EQ(shot.pixelColor(shell.blankSpotOfRow(1)), QColor(40, 42, 46));
    // In scheme 2 the navigation bar and the blank part of the row show the same colour.
    EXPECT_EQ(shot.pixelColor(shell.navigationBarSpot()), QColor(40, 42, 46));

    chooseScheme(3);
    EXPECT_EQ(number->textColor(), QColor(38, 38, 38));
    shot = shell.shot();
    EXPECT_EQ(shot.pixelColor(shell.blankSpotOfRow(1)), QColor(221, 221, 221));
    EXPECT_EQ(shell.list->themed, 3);
}

TEST_F(Appearance, ScreenshotsOfAThemedListInEveryScheme)
{
    // The first scheme is set before the shell is built, and each loop step then switches live on
    // the same shell.
    chooseScheme(0);
    Shell shell;
    for (int scheme = 0; scheme < 5; ++scheme) {
        SCOPED_TRACE(scheme);
        chooseScheme(scheme);
        const QImage shot = shell.shot();
        // A failed save ends the test before any colour is checked.
        ASSERT_TRUE(shot.save(outputPath(QStringLiteral("scheme-%1.png").arg(scheme))));
        const QColor cell = KVRColours::threadCellColourWithColourScheme(scheme);
        // Both spots must show the scheme's cell colour exactly. This matches the cell and
        // navigation-bar tints the first test expects.
        EXPECT_EQ(shot.pixelColor(shell.blankSpotOfRow(0)), cell);
        EXPECT_EQ(shot.pixelColor(shell.navigationBarSpot()), cell);
    }
}

} // namespace

// The search bar and the tip bubble in every scheme, as a user sees them: the bar in its style, the field
// in the table background with text in the label colour, the bubble in the table background with text in
// the label colour.
TEST_F(Appearance, SearchBarAndTipBubbleTakeTheSchemesColours)
{
    for (int scheme = 0; scheme < 5; ++scheme) {
        SCOPED_TRACE(scheme);
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        const QColor label = KVRColours::labelTextColorWithColourScheme(scheme);
        const QColor background = KVRColours::backgroundColourWithColourScheme(scheme);
        ui::View screen(QRectF(0, 0, 320, 200));
        // The backdrop is purple so that a sample landing outside a control reads as the backdrop,
        // not as anything the control painted.
        screen.setBackgroundColor(QColor(128, 0, 128));
        auto *bar = new ui::SearchBar(&screen);
        bar->setFrame(QRectF(0, 0, 320, ui::SearchBar::Height));
        bar->setText(QStringLiteral("abc"));
        auto *bubble = new views::TipBubble(QStringLiteral("A subject long enough to wrap"));
        bubble->presentPointingAtRect(QRectF(100, 60, 40, 10), &screen, views::TipBubble::Direction::Down, 200, false);
        screen.show();
        screen.layoutIfNeeded();
        lumaret::test::pumpEvents(10);
        const QImage shot = screen.grab().toImage();
        // Unlike in the screenshot test, the save result is not checked here.
        shot.save(outputPath(QStringLiteral("search-bubble-scheme-%1.png").arg(scheme)));

        // The field: a spot between the text and the clear button.
        const QRect field = bar->searchField()->geometry();
        // Samples six tenths of the way across the field; for a field 300 wide that is 180 in from
        // its left edge.
        EXPECT_EQ(QColor(shot.pixel(field.left() + field.width() * 6 / 10, field.center().y())), background);
        EXPECT_EQ(bar->searchField()->textColor(), label);
        // The bar around the field: dark in the dark scheme, light in the others.
        const int barLightness = QColor(shot.pixel(2, 2)).lightness();
        if (scheme == KVRColours::Night) {
            EXPECT_LT(barLightness, 90);
        } else {
            EXPECT_GT(barLightness, 150);
        }
        // The bubble's body and its text.
        const QRectF b = bubble->frame();
        EXPECT_EQ(QColor(shot.pixel(int(b.left()) + 3, int(b.bottom()) - 8)), background);
        EXPECT_EQ(bubble->label()->textColor(), label);
    }
}
