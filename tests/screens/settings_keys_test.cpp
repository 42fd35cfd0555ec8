// The settings rows by keys alone: the list holds the keys when its tab is chosen, Down goes over the rows a
// click does nothing on (a switch's, a stepper's) to the ones that choose, and Return chooses as a click does.
#include "settings_support.h"

#include "support/window_keys.h"

#include <QApplication>

using namespace settingstest;
namespace K = KVRSettingKey;

TEST_F(SettingsTest, DownAndReturnChooseTheCatalogueAsTheDefaultView)
{
    ui::Window *window = app->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return QApplication::focusWidget() == table(); }))
        << "the settings list takes the keys when its tab is chosen";
    ASSERT_EQ(KVRSettingsManager::sharedManager()->defaultView(), 0);
    const ui::IndexPath catalogue = pathOf(QStringLiteral("CATALOGUE"));
    lumaret::test::pressInWindow(window, Qt::Key_Home);
    int presses = 0;
    while (table()->currentIndexPath() != catalogue && presses < 60) {
        const auto before = table()->currentIndexPath();
        lumaret::test::pressInWindow(window, Qt::Key_Down);
        ++presses;
        ASSERT_NE(table()->currentIndexPath(), before) << "Down stopped short of the default view's rows";
        EXPECT_TRUE(table()->delegate()->tableViewShouldHighlightRowAtIndexPath(table(), *table()->currentIndexPath()))
            << "Down stops only on rows that choose";
    }
    ASSERT_EQ(table()->currentIndexPath(), catalogue);
    const QRectF row = table()->rectForRowAtIndexPath(catalogue).translated(-table()->contentOffset());
    EXPECT_GE(row.top(), -0.5);
    EXPECT_LE(row.bottom(), table()->height() + 0.5);
    lumaret::test::pressInWindow(window, Qt::Key_Return);
    EXPECT_EQ(KVRSettingsManager::sharedManager()->defaultView(), 1);
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(K::DefaultView).toInt(), 1);
}
