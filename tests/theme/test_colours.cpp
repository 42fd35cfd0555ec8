// The five schemes' colours, the shared holder and its getters, read as screens and the comment
// renderer read them.
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QThread>
#include <array>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Red, green and blue on the 0-255 scale, held as doubles so derived shades such as 201.6 can be
// written exactly.
struct Rgb {
    double r, g, b;
};
using Row = std::array<Rgb, 5>;

// The scheme tables as the product defines them: columns 0 "Classic" .. 4 "Simple".
struct Role {
    // Label passed to SCOPED_TRACE so that a failure names the role.
    const char *name;
    // Per-scheme lookup that takes a scheme number; the first test checks that it returns an
    // invalid QColor outside 0..4.
    QColor (*table)(int);
    // Reads the role through the shared holder. That is the applied scheme once one has been
    // loaded, and otherwise the scheme in the settings.
    QColor (*getter)();
    // Indexed by scheme number, so expected[2] is the Night value.
    Row expected;
};

// Twelve roles. Their order matters because later tests index this array directly: kRoles[4] is
// quoteText.
const Role kRoles[] = {
    {"threadCell", &KVRColours::threadCellColourWithColourScheme, &KVRColours::threadCellColour,
     {{{240, 224, 214}, {214, 218, 240}, {40, 42, 46}, {221, 221, 221}, {255, 255, 255}}}},
    {"background", &KVRColours::backgroundColourWithColourScheme, &KVRColours::backgroundColour,
     {{{255, 255, 238}, {238, 242, 255}, {29, 31, 33}, {238, 238, 238}, {188, 188, 188}}}},
    {"labelText", &KVRColours::labelTextColorWithColourScheme, &KVRColours::labelTextColor,
     {{{128, 0, 0}, {0, 0, 0}, {255, 255, 255}, {38, 38, 38}, {0, 0, 0}}}},
    {"name", &KVRColours::nameColourWithColourScheme, &KVRColours::nameColour,
     {{{17, 119, 67}, {17, 119, 67}, {197, 200, 198}, {0, 74, 153}, {17, 119, 67}}}},
    {"quoteText", &KVRColours::quoteTextColorWithColourScheme, &KVRColours::quoteTextColor,
     {{{120, 153, 34}, {120, 153, 34}, {181, 189, 104}, {120, 153, 34}, {120, 153, 34}}}},
    {"quoteLink", &KVRColours::quoteLinkTextColourWithColourScheme, &KVRColours::quoteLinkTextColour,
     {{{61, 102, 34}, {61, 102, 34}, {117, 196, 65}, {61, 102, 34}, {61, 102, 34}}}},
    {"link", &KVRColours::linkTextColorWithColourScheme, &KVRColours::linkTextColor,
     {{{65, 131, 196}, {65, 131, 196}, {65, 131, 196}, {65, 131, 196}, {65, 131, 196}}}},
    {"redCell", &KVRColours::redCellColourWithColourScheme, &KVRColours::redCellColour,
     {{{255, 130, 120}, {255, 218, 240}, {116, 42, 46}, {255, 221, 221}, {255, 221, 221}}}},
    {"greenCell", &KVRColours::greenCellColourWithColourScheme, &KVRColours::greenCellColour,
     {{{240, 255, 214}, {214, 255, 240}, {42, 116, 46}, {221, 255, 221}, {221, 255, 221}}}},
    {"admin", &KVRColours::adminCapcodeColourForColourScheme, &KVRColours::adminCapcodeColour,
     {{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}}},
    {"developer", &KVRColours::developerCapcodeColourForColourScheme, &KVRColours::developerCapcodeColour,
     {{{0, 0, 240}, {0, 0, 240}, {0, 0, 240}, {0, 0, 240}, {0, 0, 240}}}},
    {"moderator", &KVRColours::moderatorCapcodeColourForColourScheme, &KVRColours::moderatorCapcodeColour,
     {{{128, 0, 128}, {128, 0, 128}, {129, 162, 190}, {255, 102, 0}, {128, 0, 128}}}},
};

// The colour on the 0-255 scale, to a hundredth (colours keep 16 bits a channel).
void expectColour(const QColor &actual, Rgb expected, double alpha = 1.0)
{
    // A fatal assertion here ends only this helper, so the calling test keeps running after an
    // invalid colour.
    ASSERT_TRUE(actual.isValid());
    EXPECT_NEAR(actual.redF() * 255, expected.r, 0.05);
    EXPECT_NEAR(actual.greenF() * 255, expected.g, 0.05);
    EXPECT_NEAR(actual.blueF() * 255, expected.b, 0.05);
    // Alpha is compared on the 0-1 scale instead, for example 0.6 for the placeholder colour.
    EXPECT_NEAR(actual.alphaF(), alpha, 0.001);
}

void chooseScheme(int scheme)
{
    // The last argument asks for a reload. The assert then confirms that the settings manager
    // reports this scheme, so later getter reads start from a known setting.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(scheme, KVRSettingKey::StockThemeValue, true);
    ASSERT_EQ(KVRSettingsManager::sharedManager()->currentTheme(), scheme);
}

TEST(SchemeTables, EveryRoleInEverySchemeAndNoneOutside)
{
    for (const Role &role : kRoles) {
        for (int scheme = 0; scheme < 5; ++scheme) {
            SCOPED_TRACE(testing::Message() << role.name << " scheme " << scheme);
            // The scheme only runs over 0..4 here, so the index stays inside the five-entry row.
            expectColour(role.table(scheme), role.expected[std::size_t(scheme)]);
        }
        // Values just below, just above and far above the five schemes must all give an invalid
        // colour rather than a clamped one.
        for (int outside : {-1, 5, 100}) {
            SCOPED_TRACE(testing::Message() << role.name << " scheme " << outside);
            EXPECT_FALSE(role.table(outside).isValid());
        }
    }
}

TEST(SchemeTables, NamesAndStyleValues)
{
    // Indexed by scheme. The loop also checks -1 and 5, one value on each side of the range.
    const char *names[] = {"Classic", "Classic B", "Night", "Grey", "Simple"};
    for (int scheme = -1; scheme <= 5; ++scheme) {
        SCOPED_TRACE(scheme);
        // Only Night (2) counts as dark, and every style value below is 0 for the other schemes
        // and for -1 and 5.
        const bool night = scheme == 2;
        if (scheme >= 0 && scheme < 5) {
            EXPECT_EQ(KVRColours::themeNameForScheme(scheme), QString::fromLatin1(names[scheme]));
        } else {
            // Outside the range the name is a null QString, not just an empty one.
            EXPECT_TRUE(KVRColours::themeNameForScheme(scheme).isNull());
        }
        EXPECT_EQ(KVRColours::themeIsDarkForColourScheme(scheme), night);
        EXPECT_EQ(KVRColours::customCellHighlightsEnabledForColourScheme(scheme), night);
        EXPECT_EQ(KVRColours::keyboardForThemeWithScheme(scheme), night ? 1 : 0);
        EXPECT_EQ(KVRColours::statusBarStyleForScheme(scheme), night ? 1 : 0);
        EXPECT_EQ(KVRColours::barStyleForColourScheme(scheme), night ? 1 : 0);
        // This is the one style value whose Night setting is 2 rather than 1.
        EXPECT_EQ(KVRColours::scrollIndicatorStyleForColourScheme(scheme), night ? 2 : 0);
    }
}

// Relies on the holder still being empty. If any loadColoursForColourScheme call ran earlier in
// this process, the getters would read that applied scheme instead of the setting.
TEST(SchemeHolder, BeforeAnySchemeIsAppliedGettersFollowTheSetting)
{
    chooseScheme(2);
    for (const Role &role : kRoles) {
        SCOPED_TRACE(role.name);
        expectColour(role.getter(), role.expected[2]);
    }
    // The fallback second shade is the plain darker one (x 0.75), not the applied scheme's rule.
    expectColour(KVRColours::darkThreadCellColour(), {30, 31.5, 34.5});
    // The placeholder is Night's white label at alpha 0.6. labelTextColorWithAlpha keeps the
    // colour and takes the alpha it is given.
    expectColour(KVRColours::placeholderLabelColour(), {255, 255, 255}, 0.6);
    expectColour(KVRColours::labelTextColorWithAlpha(0.3), {255, 255, 255}, 0.3);
    // Flags have no fallback.
    EXPECT_FALSE(KVRColours::themeIsDark());
    EXPECT_FALSE(KVRColours::customCellHighlightsEnabled());
    EXPECT_EQ(KVRColours::scrollIndicatorStyle(), 0);

    // With nothing applied, a second setting change takes effect at once, giving Grey's quote text
    // and its own moderator colour.
    chooseScheme(3);
    expectColour(KVRColours::quoteTextColor(), kRoles[4].expected[3]);
    expectColour(KVRColours::moderatorCapcodeColour(), {255, 102, 0});
}

TEST(SchemeHolder, AnAppliedSchemeOutlivesLaterSettingChanges)
{
    chooseScheme(2);
    // Once a scheme is applied, the getters stop consulting the setting.
    KVRColours::sharedManager().loadColoursForColourScheme(2);
    // The setting moves to Classic, yet every getter below must still give Night's value.
    chooseScheme(0);
    for (const Role &role : kRoles) {
        SCOPED_TRACE(role.name);
        expectColour(role.getter(), role.expected[2]);
    }
    // Unlike the previous test, the flags now come from the applied scheme.
    EXPECT_TRUE(KVRColours::themeIsDark());
    EXPECT_TRUE(KVRColours::customCellHighlightsEnabled());
    EXPECT_EQ(KVRColours::scrollIndicatorStyle(), 2);
    expectColour(KVRColours::placeholderLabelColour(), {255, 255, 255}, 0.6);
}

TEST(SchemeHolder, SecondThreadCellShadeAndAlphaVariants)
{
    struct Case {
        int scheme;
        Rgb shade;
    };
    // Light schemes take the thread cell times 0.9: Classic (240, 224, 214) gives (216, 201.6,
    // 192.6). Night takes times 1.2: (40, 42, 46) gives (48, 50.4, 55.2).
    const Case cases[] = {
        {0, {216, 201.6, 192.6}},
        {1, {192.6, 196.2, 216}},
        {2, {48, 50.4, 55.2}}, // Night takes the lighter shade
        {3, {198.9, 198.9, 198.9}},
        {4, {229.5, 229.5, 229.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        KVRColours::sharedManager().loadColoursForColourScheme(c.scheme);
        expectColour(KVRColours::darkThreadCellColour(), c.shade);
        // The published colours carry the same shade that the static getter returns.
        expectColour(KVRColours::sharedManager().colours()->darkThreadCellColour, c.shade);
    }
    KVRColours::sharedManager().loadColoursForColourScheme(1);
    // Classic B's label is black, so only the alpha 0.3 comes from the argument.
    expectColour(KVRColours::labelTextColorWithAlpha(0.3), {0, 0, 0}, 0.3);
    expectColour(KVRColours::labelTextColourWithColourScheme(4, 0.5), {0, 0, 0}, 0.5);
    KVRColours::sharedManager().loadColoursForColourScheme(0);
    // The scheme argument selects nothing: the label colour in effect is Classic's.
    expectColour(KVRColours::placeholderLabelColourWithColourScheme(2), {128, 0, 0}, 0.6);
}

TEST(SchemeHolder, ASchemeOutsideTheRangeLeavesRolesToTheSetting)
{
    chooseScheme(1);
    // 7 lies outside 0..4, so the lookups give invalid colours, and those are what the holder
    // publishes.
    KVRColours::sharedManager().loadColoursForColourScheme(7);
    EXPECT_FALSE(KVRColours::sharedManager().colours()->threadCellColour.isValid());
    // An invalid published colour sends the getter back to the setting, here Classic B's thread
    // cell.
    expectColour(KVRColours::threadCellColour(), {214, 218, 240});
    EXPECT_FALSE(KVRColours::themeIsDark());
}

TEST(SchemeHolder, ReadersOnOtherThreadsSeeOneSchemeWhole)
{
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> reads{0};
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            // Every check in this pass reads through this one returned value, so a load happening
            // meanwhile cannot mix into it.
            const auto colours = KVRColours::sharedManager().colours();
            // Skips passes while the published thread cell is invalid, as happens before any load
            // or after an out-of-range scheme.
            if (!colours->threadCellColour.isValid())
                continue;
            // Every field of one published value comes from one scheme.
            int scheme = -1;
            // The five thread cell colours are distinct, so at most one s matches.
            for (int s = 0; s < 5; ++s) {
                if (KVRColours::threadCellColourWithColourScheme(s) == colours->threadCellColour)
                    scheme = s;
            }
            // A read counts as mixed if no scheme matched, if the label or dark flag belongs to
            // another scheme, or if no stylesheet came with the value.
            if (scheme < 0 || colours->labelTextColor != KVRColours::labelTextColorWithColourScheme(scheme)
                || colours->themeIsDark != (scheme == 2) || !colours->CSS)
                ++mixed;
            ++reads;
        }
    });
    reader->start();
    // 300 loads cycle through 0..4, sixty of each, while the reader checks.
    for (int i = 0; i < 300; ++i)
        KVRColours::sharedManager().loadColoursForColourScheme(i % 5);
    // Waiting for 100 reads makes sure the checks actually ran even if the writer finished first.
    while (reads.load() < 100)
        QThread::yieldCurrentThread();
    stop = true;
    reader->wait();
    // The thread from QThread::create has no parent, so it is deleted here after wait has joined
    // it.
    delete reader;
    EXPECT_EQ(mixed.load(), 0);
}

} // namespace
