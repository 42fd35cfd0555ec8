// Applying a colour scheme app-wide: the holder is filled, then every kind of control takes its colours
// through the kit's appearance settings, which recolour the open screens at once. Part of KVRColours, kept
// here beside the shared controls it reaches: theme stands below common.
#include "theme/KVRColours.h"

#include "common/KVRThemedLabel.h"
#include "common/ZVWebViewController.h"
#include "platform/system/passcode_lock.h"
#include "platform/ui/appearance.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/toolbar.h"
#include "platform/views/tip_bubble.h"

#include <QApplication>

namespace {

// Table cells' selected background in the "Night" scheme: a translucent blue.
QColor nightSelectionColour()
{
    QColor c(76, 161, 255);
    c.setAlphaF(0.3f);
    return c;
}

} // namespace

void KVRColours::setAppearanceSettingsWithSchemeReload(int scheme, bool /*reload*/)
{
    namespace key = ui::appearance;
    ui::Appearance &appearance = ui::Appearance::shared();
    // All settings reach the views together: one redraw, never half a scheme on screen.
    ui::Appearance::Batch batch;

    sharedManager().loadColoursForColourScheme(scheme);
    const QColor label = labelTextColor();
    const QColor threadCell = threadCellColour();
    const QColor background = backgroundColour();
    const QColor tableBackground = backgroundColourWithColourScheme(scheme);

    appearance.setColor(key::TableCellBackgroundColor, threadCell);
    KVRThemedLabel::setAppearanceTextAppearanceColour(label);
    appearance.setColor(key::NavigationBarBarTintColor, threadCell);
    appearance.setColor(key::NavigationBarTintColor, label);
    appearance.setColor(key::ToolbarTintColor, label);
    appearance.setColor(key::TabBarBarTintColor, threadCell);
    appearance.setColor(key::TabBarTintColor, label);
    appearance.setColor(key::RefreshControlBackgroundColor, background);
    appearance.setColor(key::RefreshControlTintColor, label);
    appearance.setColor(key::ToolbarBarTintColor, threadCell);
    appearance.setColor(key::TextViewTextColor, label);
    appearance.setColor(key::TextViewBackgroundColor, background);
    appearance.setColor(key::TableSeparatorColor, labelTextColorWithAlpha(0.3));
    // Alerts and sheets are panels of the scheme like the bars: its cell colour, its text colour.
    appearance.setColor(key::AlertBackgroundColor, threadCell);
    appearance.setColor(key::AlertTextColor, label);
    appearance.setColor(key::AlertTintColor, label);
    // Keyboard appearance (keyboardForThemeWithScheme) has no meaning here: there is no on-screen keyboard.
    sys::PasscodeLock &passcodeLock = sys::PasscodeLock::sharedUser();
    passcodeLock.setBackgroundColor(background);
    passcodeLock.setPasscodeTextColor(label);
    passcodeLock.setLabelTextColor(label);
    passcodeLock.setNavigationTintColor(label);
    passcodeLock.setNavigationBarTintColor(background);
    appearance.setColor(views::TipBubble::TextColorKey, label);
    appearance.setColor(views::TipBubble::BubbleColorKey, tableBackground);
    setSelectionStyle(scheme);
    // A lock screen already showing takes the new colours too.
    passcodeLock.refreshColours();
    appearance.setValue(key::ScrollIndicatorStyle, scrollIndicatorStyle());
    appearance.setColor(key::StepperTintColor, label);
    appearance.setValue(key::ScrollIndicatorStyle, scrollIndicatorStyleForColourScheme(scheme));
    appearance.setColor(key::TableBackgroundColor, tableBackground);
    appearance.setColor(key::TableGroupedBackgroundColor, tableBackground);
    appearance.setColor(key::TableCellTextColor, label);
    // Status-bar style (statusBarStyleForScheme) has no meaning here: a desktop window has no status bar.
    appearance.setValue(key::SearchBarStyle, barStyleForColourScheme(scheme));
    // Search bars are always opaque here, so their translucency needs no setting.
    appearance.setColor(key::SearchBarTintColor, label);
    // The field background the toolkit paints from an image filled with the table background is, in the
    // kit, the field's background colour itself.
    appearance.setColor(key::SearchFieldBackgroundColor, tableBackground);
    appearance.setColor(key::SearchFieldTextColor, label);
    QFont fieldFont = QApplication::font();
    fieldFont.setPointSizeF(14);
    appearance.setValue(key::SearchFieldFont, fieldFont);
}

void KVRColours::setAppearanceSettingsWithScheme(int scheme)
{
    setAppearanceSettingsWithSchemeReload(scheme, true);
}

QColor KVRColours::getTextColoursAndThemeWithScheme(int scheme)
{
    setAppearanceSettingsWithSchemeReload(scheme, false);
    const QColor label = labelTextColor();
    ui::Appearance::shared().setColor(ui::appearance::TableHeaderFooterTextColor, label);
    colouriseStatusBarWithColour(label);
    return label;
}

ZVModalWebViewController *KVRColours::modalWebControllerWithURL(const QUrl &url)
{
    auto *browser = new ZVModalWebViewController(url, labelTextColor());
    browser->navigationBar()->setBarTintColor(threadCellColour());
    browser->toolbar()->setBarTintColor(threadCellColour());
    return browser;
}

ZVWebViewController *KVRColours::webControllerWithURL(const QUrl &url)
{
    auto *browser = new ZVWebViewController(url);
    browser->setToolbarTintColour(labelTextColor());
    return browser;
}

void KVRColours::colouriseStatusBarWithColour(const QColor & /*colour*/)
{
    // A desktop window has no status bar to tint, whatever "ColouriseStatusBar" says.
}

void KVRColours::setSelectionStyle(int scheme)
{
    // An invalid colour gives table cells the kit's default highlight again.
    ui::Appearance::shared().setColor(ui::appearance::TableCellSelectedBackgroundColor,
                                      scheme == Night ? nightSelectionColour() : QColor());
}

QImage KVRColours::filledImageFromWithColor(const QImage &image, const QColor &colour)
{
    return ui::tintedImage(image, colour);
}

void KVRColours::setTextFieldColour(ui::SearchBar *searchBar)
{
    if (!searchBar || !searchBar->searchField())
        return;
    searchBar->searchField()->setTextColor(labelTextColor());
}
