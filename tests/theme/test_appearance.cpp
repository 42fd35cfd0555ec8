// Applying a scheme app-wide, seen through the kit's controls as the user sees them.
#include "common/KVRTableViewCell.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "settings/KVRSettingsManager.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

namespace key = ui::appearance;
using lumaret::test::outputPath;

QColor withAlpha(QColor c, float alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// A screen as the app's themed screens are: it re-themes itself when "Lumaret.ChangeTheme" arrives.
class ThemedList : public QObject, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    ThemedList()
    {
        window.setFrame(QRectF(0, 0, 320, 360));
        table = new ui::TableView(ui::TableViewStyle::Plain, &window);
        table->setFrame(window.bounds());
        table->registerClass<KVRTableViewCell>(QStringLiteral("Cell"));
        table->setRowHeight(44);
        table->setDataSource(this);
        table->setDelegate(this);
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, KVRNotification::ChangeTheme,
            [this](const foundation::Notification &n) { setThemeWithColourScheme(n.object.toInt()); });
        setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
        window.show();
        table->reloadData();
        table->layoutIfNeeded();
    }

    void setThemeWithColourScheme(int scheme)
    {
        textColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
        window.setBackgroundColor(KVRColours::backgroundColour());
        ++themed;
    }

    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return 7; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tv, const ui::IndexPath &ip) override
    {
        auto *cell = static_cast<KVRTableViewCell *>(tv->dequeueReusableCell(QStringLiteral("Cell"), ip));
        auto *label = cell->contentView()->findChild<KVRThemedLabel *>();
        if (!label) {
            label = new KVRThemedLabel(cell->contentView());
            label->setFrame(QRectF(200, 12, 110, 20));
            label->show();
        }
        label->setText(QStringLiteral("No.%1").arg(4000 + ip.row));
        cell->textLabel()->setText(QStringLiteral("Thread %1").arg(ip.row + 1));
        return cell;
    }

    ui::View window;
    ui::TableView *table = nullptr;
    QColor textColour;
    int themed = 0;
};

void chooseScheme(int scheme)
{
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(scheme, KVRSettingKey::StockThemeValue, true);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, scheme);
}

class Appearance : public testing::Test {
protected:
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
    KVRColours::setAppearanceSettingsWithScheme(3);
    EXPECT_EQ(changes, 1);
}

TEST_F(Appearance, ScreensGetTheirTextColourAndHeadersFollow)
{
    for (int scheme : {2, 0, 4}) {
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
    KVRColours::setTextFieldColour(&bar);
    EXPECT_EQ(bar.searchField()->textColor(), QColor(255, 255, 255));
}

TEST_F(Appearance, FilledImageKeepsTheShapeInOneColour)
{
    QImage shape(20, 10, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    QPainter p(&shape);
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
    chooseScheme(0);
    ThemedList list;
    ui::TableViewCell *cell = list.table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(cell);
    auto *number = cell->contentView()->findChild<KVRThemedLabel *>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->textColor(), QColor(128, 0, 0));

    chooseScheme(2);
    EXPECT_EQ(list.textColour, QColor(255, 255, 255));
    EXPECT_EQ(number->textColor(), QColor(255, 255, 255)); // the same label, recoloured in place
    lumaret::test::pumpEvents(20);
    const QImage night = list.window.grab().toImage();
    const QRectF rowRect = list.table->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    // A spot of the row with no text on it shows the cell colour.
    EXPECT_EQ(night.pixelColor(rowRect.center().toPoint() + QPoint(20, 0)), QColor(40, 42, 46));

    chooseScheme(3);
    EXPECT_EQ(number->textColor(), QColor(38, 38, 38));
    const QImage grey = list.window.grab().toImage();
    EXPECT_EQ(grey.pixelColor(rowRect.center().toPoint() + QPoint(20, 0)), QColor(221, 221, 221));
    EXPECT_EQ(list.themed, 3);
}

TEST_F(Appearance, ScreenshotsOfAThemedListInEveryScheme)
{
    chooseScheme(0);
    ThemedList list;
    for (int scheme = 0; scheme < 5; ++scheme) {
        chooseScheme(scheme);
        lumaret::test::pumpEvents(10);
        const QImage shot = list.window.grab().toImage();
        ASSERT_TRUE(shot.save(outputPath(QStringLiteral("scheme-%1.png").arg(scheme))));
        const QRectF row = list.table->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        EXPECT_EQ(shot.pixelColor(row.center().toPoint() + QPoint(20, 0)),
                  KVRColours::threadCellColourWithColourScheme(scheme));
    }
}

} // namespace
