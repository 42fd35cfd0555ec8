// Colour shades, usable sizes, query reading and the small dictionary/text helpers.
#include "common/AppDimensions.h"
#include "theme/LightAndDark.h"
#include "common/QueryComponents.h"
#include "model/Safety.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Half of one 8-bit channel step, so values stored in 0–255 still match the expected fractions.
constexpr double kTolerance = 0.5 / 255.0;

// The lighter shade multiplies HSB brightness by 1.3, capped at 1, and the darker one by 0.75. For
// example 0.5 gives 0.65 and 0.375, and 0.7 gives 0.91 and 0.525.
TEST(LightAndDark, ScalesBrightnessAndKeepsHueSaturationAlpha)
{
    struct Case {
        QColor colour;
        double expectedLighter; // HSB brightness of lighterColor
        double expectedDarker;  // HSB brightness of darkerColor
    };
    const Case cases[] = {
        {QColor::fromHsvF(0.3f, 0.5f, 0.9f), 1.0, 0.675},           // capped at 1, not 1.17
        {QColor::fromHsvF(0.6f, 0.8f, 0.5f, 0.4f), 0.65, 0.375},     // alpha kept
        {QColor(0, 0, 0), 0.0, 0.0},                                  // black stays black
        {QColor(255, 255, 255), 1.0, 0.75},                           // grey scale: the white level
        {QColor::fromHsvF(0.1f, 1.0f, 0.7f), 0.91, 0.525},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour.name(QColor::HexArgb).toStdString());
        const QColor lighter = lighterColor(c.colour);
        const QColor darker = darkerColor(c.colour);
        ASSERT_TRUE(lighter.isValid());
        ASSERT_TRUE(darker.isValid());
        EXPECT_NEAR(lighter.valueF(), c.expectedLighter, kTolerance);
        EXPECT_NEAR(darker.valueF(), c.expectedDarker, kTolerance);
        for (const QColor &shade : {lighter, darker}) {
            EXPECT_NEAR(shade.alphaF(), c.colour.alphaF(), kTolerance);
            // Hue and saturation are undefined for greys and near-black, so they are compared only
            // when the shade has some brightness and the original has some saturation.
            if (shade.valueF() > 0.01 && c.colour.hsvSaturationF() > 0) {
                EXPECT_NEAR(shade.hsvHueF(), c.colour.hsvHueF(), 0.002);
                EXPECT_NEAR(shade.hsvSaturationF(), c.colour.hsvSaturationF(), kTolerance);
            }
        }
    }
}

TEST(LightAndDark, FactorsAreAppliedAsGivenAndLightnessIsCapped)
{
    const QColor grey(100, 100, 100);
    // A factor of 2 on brightness 100 gives 200. A factor of 5 would give 500, which is capped at
    // full brightness.
    EXPECT_NEAR(colourByAdjustingLightness(grey, 2.0).valueF(), 200 / 255.0, kTolerance);
    EXPECT_NEAR(colourByAdjustingLightness(grey, 5.0).valueF(), 1.0, kTolerance);
    EXPECT_NEAR(colourByAdjustingDarkness(grey, 0.5).valueF(), 50 / 255.0, kTolerance);
    // A factor of 0 gives black.
    EXPECT_NEAR(colourByAdjustingDarkness(grey, 0.0).valueF(), 0.0, kTolerance);
}

TEST(LightAndDark, AColourWithoutHsbFormHasNoShade)
{
    const QColor none;
    // An invalid QColor comes back invalid from every shade function.
    EXPECT_FALSE(lighterColor(none).isValid());
    EXPECT_FALSE(darkerColor(none).isValid());
    EXPECT_FALSE(colourByAdjustingLightness(none, 1.1).isValid());
    EXPECT_FALSE(colourByAdjustingDarkness(none, 0.9).isValid());
}

TEST(AppDimensions, SizeForOrientationFollowsTheRule)
{
    struct Case {
        int orientation;
        bool statusBarShown;
        QSizeF expected;
    };
    // In portrait, 568 minus the bar's 20 gives 548. In landscape the sides swap, and 320 minus 20
    // gives 300.
    const QSizeF bounds(320, 568);
    const QSizeF statusBar(320, 20);
    const Case cases[] = {
        {AppDimensions::Portrait, true, {320, 548}},
        {AppDimensions::PortraitUpsideDown, true, {320, 548}},
        {AppDimensions::LandscapeLeft, true, {568, 300}},
        {AppDimensions::LandscapeRight, true, {568, 300}},
        {AppDimensions::Portrait, false, {320, 568}},
        {AppDimensions::LandscapeLeft, false, {568, 320}},
        {AppDimensions::LandscapeRight, false, {568, 320}},
        {0, true, {320, 548}}, // unknown orientation keeps the upright bounds
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " bar " << c.statusBarShown);
        EXPECT_EQ(AppDimensions::sizeInOrientation(c.orientation, bounds, statusBar, c.statusBarShown), c.expected);
    }
    // The bar's frame turns with the device; its smaller side is its height either way.
    EXPECT_EQ(AppDimensions::sizeInOrientation(AppDimensions::LandscapeLeft, bounds, statusBar.transposed(), true),
              QSizeF(568, 300));
}

TEST(AppDimensions, TheMainWindowIsTheScreen)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    window.activateWindow();
    // The 900 × 600 window is wider than it is tall, so it counts as LandscapeLeft. Asking for
    // Portrait swaps the sides to 600 × 900.
    EXPECT_EQ(AppDimensions::currentOrientation(), AppDimensions::LandscapeLeft);
    EXPECT_EQ(AppDimensions::currentSize(), QSizeF(900, 600));
    EXPECT_EQ(AppDimensions::sizeInOrientation(AppDimensions::Portrait), QSizeF(600, 900));
    EXPECT_EQ(AppDimensions::sizeInOrientation(AppDimensions::LandscapeRight), QSizeF(900, 600));

    // After the window becomes taller than it is wide, the orientation reads Portrait with no
    // other call in between.
    window.resize(420, 760);
    EXPECT_EQ(AppDimensions::currentOrientation(), AppDimensions::Portrait);
    EXPECT_EQ(AppDimensions::currentSize(), QSizeF(420, 760));
    EXPECT_EQ(AppDimensions::sizeInOrientation(AppDimensions::LandscapeLeft), QSizeF(760, 420));
}

TEST(QueryComponents, ReadsEveryValueOfEveryKey)
{
    struct Case {
        QString query;
        QueryDictionary expected;
    };
    const Case cases[] = {
        {"board=g&type=thread&threadid=123",
         {{"board", {"g"}}, {"type", {"thread"}}, {"threadid", {"123"}}}},
        {"a=1&a=2&b", {{"a", {"1", "2"}}}},
        {"q=a+b%21", {{"q", {"a b!"}}}},
        {"k=v=w&x=", {{"k", {"v"}}, {"x", {""}}}},      // pieces after the second dropped; empty value kept
        {"%C3%A9t%C3%A9=caf%C3%A9", {{QString::fromUtf8("été"), {QString::fromUtf8("café")}}}},
        {"", {}},
        {"bad=%FF%FE&ok=1", {{"ok", {"1"}}}},           // not UTF-8: the pair is skipped
        {"bad=%zz&also=%4&ok=2", {{"ok", {"2"}}}},      // malformed escapes: skipped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(dictionaryFromQueryComponents(c.query), c.expected);
    }
}

TEST(QueryComponents, DecodesPlusThenPercent)
{
    // '+' is turned into a space before percent escapes are decoded, so %2B ends up as a literal
    // '+'.
    EXPECT_EQ(stringByDecodingURLFormat("a+b%2Bc"), QString("a b+c")); // an encoded plus stays a plus
    EXPECT_EQ(stringByDecodingURLFormat("%E2%9C%93"), QString::fromUtf8("✓"));
    // A lone UTF-8 lead byte and an escape cut short at the end both give no value rather than a
    // partial string.
    EXPECT_FALSE(stringByDecodingURLFormat("%C3").has_value());
    EXPECT_FALSE(stringByDecodingURLFormat("100%").has_value());
}

TEST(QueryComponents, AddressesWithAndWithoutQuery)
{
    const auto opened = queryComponents(QUrl("lumaret://open?board=g&type=thread&threadid=123"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->value("board"), QStringList{"g"});
    EXPECT_EQ(opened->value("threadid"), QStringList{"123"});
    // An address without '?' has no query and gives no value. An address ending in '?' gives an
    // empty dictionary.
    EXPECT_FALSE(queryComponents(QUrl("lumaret://open")).has_value());
    const auto empty = queryComponents(QUrl("lumaret://open?"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(Safety, AbsentValuesAreNotStored)
{
    QVariantMap map{{"name", "Anonymous"}};
    // A null QVariant neither overwrites an existing key nor creates a new one.
    setObjectSafely(map, QVariant(), "name");
    EXPECT_EQ(map.value("name"), QVariant("Anonymous"));
    setObjectSafely(map, QVariant(), "missing");
    EXPECT_FALSE(map.contains("missing"));
    setObjectSafely(map, QVariant(5), "name");
    EXPECT_EQ(map.value("name"), QVariant(5));
}

TEST(Safety, StringValueOfNumbersAndTexts)
{
    const QJsonObject json = QJsonDocument::fromJson(R"({"no": 123456789, "big": 9007199254740991,
        "f": 2.5, "t": "123", "neg": -4, "b": true, "n": null})").object();
    struct Case {
        QVariant value;
        QString expected;
    };
    const Case cases[] = {
        {json.value("no").toVariant(), "123456789"},
        {json.value("big").toVariant(), "9007199254740991"},
        {json.value("f").toVariant(), "2.5"},
        {json.value("t").toVariant(), "123"},
        {json.value("neg").toVariant(), "-4"},
        {json.value("b").toVariant(), "1"},
        {QVariant(123.0), "123"},
        {QVariant(0.1), "0.1"},
        {QVariant(qint64(1) << 40), "1099511627776"},
        {QVariant(QString("text")), "text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.typeName());
        EXPECT_EQ(stringValue(c.value), c.expected);
    }
    // A JSON null and a default QVariant both give a null QString.
    EXPECT_TRUE(stringValue(json.value("n").toVariant()).isNull());
    EXPECT_TRUE(stringValue(QVariant()).isNull());
}

} // namespace
