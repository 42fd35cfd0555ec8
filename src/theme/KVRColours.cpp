/*
 * Gives each of the five colour schemes its table colours and style values, and keeps the last
 * applied scheme in one shared holder that any thread can read without locking.
 * loadColoursForColourScheme builds a fresh SchemeColours from the tables, derives the placeholder
 * colour, the second thread-cell shade and the stylesheet from it, and publishes it with one
 * atomic store. The role getters read the holder's current value and, for a colour it lacks, fall
 * back to the table entry of the scheme the settings store names.
 */
#include "theme/KVRColours.h"

#include "theme/LightAndDark.h"
#include "settings/KVRSettingsManager.h"

#include <array>

namespace {

// One table entry: red, green and blue components, each 0-255, as QColor's integer constructor
// takes them.
struct Rgb {
    int r, g, b;
};
using SchemeTable = std::array<Rgb, KVRColours::SchemeCount>;

// Columns: 0 "Classic", 1 "Classic B", 2 "Night", 3 "Grey", 4 "Simple".
constexpr SchemeTable kThreadCell{{{240, 224, 214}, {214, 218, 240}, {40, 42, 46}, {221, 221, 221}, {255, 255, 255}}};
constexpr SchemeTable kBackground{{{255, 255, 238}, {238, 242, 255}, {29, 31, 33}, {238, 238, 238}, {188, 188, 188}}};
constexpr SchemeTable kLabelText{{{128, 0, 0}, {0, 0, 0}, {255, 255, 255}, {38, 38, 38}, {0, 0, 0}}};
constexpr SchemeTable kName{{{17, 119, 67}, {17, 119, 67}, {197, 200, 198}, {0, 74, 153}, {17, 119, 67}}};
constexpr SchemeTable kQuoteText{{{120, 153, 34}, {120, 153, 34}, {181, 189, 104}, {120, 153, 34}, {120, 153, 34}}};
constexpr SchemeTable kQuoteLink{{{61, 102, 34}, {61, 102, 34}, {117, 196, 65}, {61, 102, 34}, {61, 102, 34}}};
constexpr SchemeTable kLink{{{65, 131, 196}, {65, 131, 196}, {65, 131, 196}, {65, 131, 196}, {65, 131, 196}}};
constexpr SchemeTable kRedCell{{{255, 130, 120}, {255, 218, 240}, {116, 42, 46}, {255, 221, 221}, {255, 221, 221}}};
constexpr SchemeTable kGreenCell{{{240, 255, 214}, {214, 255, 240}, {42, 116, 46}, {221, 255, 221}, {221, 255, 221}}};
constexpr SchemeTable kAdminCapcode{{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}};
constexpr SchemeTable kDeveloperCapcode{{{0, 0, 240}, {0, 0, 240}, {0, 0, 240}, {0, 0, 240}, {0, 0, 240}}};
constexpr SchemeTable kModeratorCapcode{{{128, 0, 128}, {128, 0, 128}, {129, 162, 190}, {255, 102, 0}, {128, 0, 128}}};

// The scheme the user chose; the settings store reads it without locks, from any thread.
int currentScheme()
{
    // The settings store's qint64 is narrowed to int; a value outside 0-4 makes every table lookup
    // below answer an invalid colour.
    return int(KVRSettingsManager::sharedManager()->currentTheme());
}

bool isScheme(int scheme)
{
    return scheme >= 0 && scheme < KVRColours::SchemeCount;
}

// Example: lookUp(kName, 3) builds QColor(0, 74, 153), while lookUp(kName, 7) or lookUp(kName, -1)
// answers an invalid QColor, which callers test with isValid().
QColor lookUp(const SchemeTable &table, int scheme)
{
    if (!isScheme(scheme))
        return QColor();
    const Rgb &c = table[std::size_t(scheme)];
    return QColor(c.r, c.g, c.b);
}

// A thread-cell colour brighter than this takes the darker second shade; Night's (about 0.18) takes the
// lighter one, Grey's (about 0.87) and brighter the darker one.
constexpr double kLightThreadCellBrightness = 0.5;

// valueF() is the HSV value, the largest component over 255: Classic's thread cell (240, 224, 214)
// gives 240/255, about 0.94, above 0.5, so it takes the darkness adjustment at 0.9. An invalid
// input answers invalid, so an out-of-range scheme leaves the shade unset.
QColor secondThreadCellShade(const QColor &threadCell)
{
    if (!threadCell.isValid())
        return QColor();
    if (threadCell.valueF() > kLightThreadCellBrightness)
        return colourByAdjustingDarkness(threadCell, 0.9);
    return colourByAdjustingLightness(threadCell, 1.2);
}

// The held colour when there is one, else the table colour of the current scheme.
QColor heldOr(QColor SchemeColours::*field, const SchemeTable &table)
{
    // The shared_ptr from colours() keeps that value alive for this read even if a new scheme is
    // published meanwhile; the member pointer picks the one role.
    const QColor held = KVRColours::sharedManager().colours().get()->*field;
    // Before any scheme is applied every held colour is invalid, so the table of the scheme in the
    // settings store answers; the same happens for a field left invalid by an out-of-range scheme.
    return held.isValid() ? held : lookUp(table, currentScheme());
}

} // namespace

KVRColours::KVRColours()
    : m_colours(std::make_shared<const SchemeColours>())
{
}

KVRColours &KVRColours::sharedManager()
{
    // A function-local static is created once, under the language's own guard, and never freed.
    static KVRColours *holder = new KVRColours();
    return *holder;
}

std::shared_ptr<const SchemeColours> KVRColours::colours() const
{
    // Acquire pairs with the release store in loadColoursForColourScheme, so a reader that sees
    // the new pointer also sees every field written before it.
    return m_colours.load(std::memory_order_acquire);
}

void KVRColours::loadColoursForColourScheme(int scheme)
{
    // Built fresh, not copied from the held value: any field not set below keeps its default
    // (invalid colour, false, 0).
    auto next = std::make_shared<SchemeColours>();
    next->threadCellColour = threadCellColourWithColourScheme(scheme);
    next->redCellColour = redCellColourWithColourScheme(scheme);
    next->greenCellColour = greenCellColourWithColourScheme(scheme);
    next->backgroundColour = backgroundColourWithColourScheme(scheme);
    next->labelTextColor = labelTextColorWithColourScheme(scheme);
    // The label colour just chosen, not the one held before: the new values are not published yet.
    if (next->labelTextColor.isValid()) {
        next->placeholderLabelColour = next->labelTextColor;
        // For an out-of-range scheme the label colour is invalid and this stays invalid too, so
        // placeholderLabelColour() falls back at read time.
        next->placeholderLabelColour.setAlphaF(0.6f);
    }
    next->nameColour = nameColourWithColourScheme(scheme);
    next->quoteLinkTextColour = quoteLinkTextColourWithColourScheme(scheme);
    next->quoteTextColor = quoteTextColorWithColourScheme(scheme);
    next->linkTextColor = linkTextColorWithColourScheme(scheme);
    next->adminCapcodeColour = adminCapcodeColourForColourScheme(scheme);
    next->developerCapcodeColour = developerCapcodeColourForColourScheme(scheme);
    next->moderatorCapcodeColour = moderatorCapcodeColourForColourScheme(scheme);
    // Derived from the table thread-cell colour of `scheme`, the same value stored in
    // threadCellColour above.
    next->darkThreadCellColour = secondThreadCellShade(threadCellColourWithColourScheme(scheme));
    // Runs after every colour field is set, so styleSheetText finds the pending colours in `next`
    // rather than the older published ones the role getters would give.
    next->CSS = makeStylesheet(styleSheetText(styleSheetTemplate(), next.get()));
    next->customCellHighlightsEnabled = customCellHighlightsEnabledForColourScheme(scheme);
    next->themeIsDark = themeIsDarkForColourScheme(scheme);
    next->scrollIndicatorStyle = scrollIndicatorStyleForColourScheme(scheme);
    // One store replaces the whole value; readers still holding the previous shared_ptr keep
    // reading the old scheme until they ask again.
    m_colours.store(std::move(next), std::memory_order_release);
}

QColor KVRColours::threadCellColourWithColourScheme(int scheme) { return lookUp(kThreadCell, scheme); }
QColor KVRColours::backgroundColourWithColourScheme(int scheme) { return lookUp(kBackground, scheme); }
QColor KVRColours::labelTextColorWithColourScheme(int scheme) { return lookUp(kLabelText, scheme); }
QColor KVRColours::nameColourWithColourScheme(int scheme) { return lookUp(kName, scheme); }
QColor KVRColours::quoteTextColorWithColourScheme(int scheme) { return lookUp(kQuoteText, scheme); }
QColor KVRColours::quoteLinkTextColourWithColourScheme(int scheme) { return lookUp(kQuoteLink, scheme); }
QColor KVRColours::linkTextColorWithColourScheme(int scheme) { return lookUp(kLink, scheme); }
QColor KVRColours::redCellColourWithColourScheme(int scheme) { return lookUp(kRedCell, scheme); }
QColor KVRColours::greenCellColourWithColourScheme(int scheme) { return lookUp(kGreenCell, scheme); }
QColor KVRColours::adminCapcodeColourForColourScheme(int scheme) { return lookUp(kAdminCapcode, scheme); }
QColor KVRColours::developerCapcodeColourForColourScheme(int scheme) { return lookUp(kDeveloperCapcode, scheme); }
QColor KVRColours::moderatorCapcodeColourForColourScheme(int scheme) { return lookUp(kModeratorCapcode, scheme); }

// The colour comes from labelTextColor(), the held value or the current scheme's; an invalid
// colour is returned as is, without alpha.
QColor KVRColours::labelTextColourWithColourScheme(int /*scheme*/, double alpha)
{
    QColor colour = labelTextColor();
    if (colour.isValid())
        colour.setAlphaF(float(alpha));
    return colour;
}

QColor KVRColours::placeholderLabelColourWithColourScheme(int scheme)
{
    return labelTextColourWithColourScheme(scheme, 0.6);
}

// Out-of-range numbers compare unequal to Night and so also give false or 0.
bool KVRColours::themeIsDarkForColourScheme(int scheme) { return scheme == Night; }
bool KVRColours::customCellHighlightsEnabledForColourScheme(int scheme) { return scheme == Night; }
int KVRColours::keyboardForThemeWithScheme(int scheme) { return scheme == Night ? 1 : 0; }
int KVRColours::statusBarStyleForScheme(int scheme) { return scheme == Night ? 1 : 0; }
int KVRColours::barStyleForColourScheme(int scheme) { return scheme == Night ? 1 : 0; }
int KVRColours::scrollIndicatorStyleForColourScheme(int scheme) { return scheme == Night ? 2 : 0; }

QString KVRColours::themeNameForScheme(int scheme)
{
    switch (scheme) {
    case Classic: return QStringLiteral("Classic");
    case ClassicB: return QStringLiteral("Classic B");
    case Night: return QStringLiteral("Night");
    case Grey: return QStringLiteral("Grey");
    case Simple: return QStringLiteral("Simple");
    default: return QString();
    }
}

QColor KVRColours::threadCellColour() { return heldOr(&SchemeColours::threadCellColour, kThreadCell); }
QColor KVRColours::redCellColour() { return heldOr(&SchemeColours::redCellColour, kRedCell); }
QColor KVRColours::greenCellColour() { return heldOr(&SchemeColours::greenCellColour, kGreenCell); }
QColor KVRColours::backgroundColour() { return heldOr(&SchemeColours::backgroundColour, kBackground); }
QColor KVRColours::labelTextColor() { return heldOr(&SchemeColours::labelTextColor, kLabelText); }
QColor KVRColours::nameColour() { return heldOr(&SchemeColours::nameColour, kName); }
QColor KVRColours::quoteLinkTextColour() { return heldOr(&SchemeColours::quoteLinkTextColour, kQuoteLink); }
QColor KVRColours::quoteTextColor() { return heldOr(&SchemeColours::quoteTextColor, kQuoteText); }
QColor KVRColours::linkTextColor() { return heldOr(&SchemeColours::linkTextColor, kLink); }
QColor KVRColours::adminCapcodeColour() { return heldOr(&SchemeColours::adminCapcodeColour, kAdminCapcode); }
QColor KVRColours::developerCapcodeColour() { return heldOr(&SchemeColours::developerCapcodeColour, kDeveloperCapcode); }
QColor KVRColours::moderatorCapcodeColour()
{
    return heldOr(&SchemeColours::moderatorCapcodeColour, kModeratorCapcode);
}

QColor KVRColours::placeholderLabelColour()
{
    const QColor held = sharedManager().colours()->placeholderLabelColour;
    // The fallback goes through labelTextColor(), so with nothing held it is the current scheme's
    // label colour at alpha 0.6.
    return held.isValid() ? held : placeholderLabelColourWithColourScheme(currentScheme());
}

QColor KVRColours::darkThreadCellColour()
{
    const QColor held = sharedManager().colours()->darkThreadCellColour;
    // The fallback darkens the thread-cell colour in effect with darkerColor, not the brightness
    // test loadColoursForColourScheme uses, so the two paths can give different shades.
    return held.isValid() ? held : darkerColor(threadCellColour());
}

QColor KVRColours::labelTextColorWithAlpha(double alpha)
{
    // A copy: setting the alpha below leaves the published value unchanged.
    QColor held = sharedManager().colours()->labelTextColor;
    if (!held.isValid())
        return labelTextColourWithColourScheme(currentScheme(), alpha);
    held.setAlphaF(float(alpha));
    return held;
}

bool KVRColours::customCellHighlightsEnabled() { return sharedManager().colours()->customCellHighlightsEnabled; }
bool KVRColours::themeIsDark() { return sharedManager().colours()->themeIsDark; }
int KVRColours::scrollIndicatorStyle() { return sharedManager().colours()->scrollIndicatorStyle; }
