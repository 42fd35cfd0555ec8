/*
 * Checks that the main bundle maps a resource name, with or without a type, to a path under the
 * ":/bundle" resource tree, including in subfolders, and returns empty results for unknown ones.
 * It also checks that Info.plist values and the short version can be read, and that localized
 * strings fall back to their key. A strings table given inline is checked for which entries the
 * parser keeps and how it decodes them.
 */
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"

#include <gtest/gtest.h>

using foundation::Bundle;

TEST(Bundle, FindsResourcesByNameAndTypeAnywhereInTheBundle)
{
    const Bundle &bundle = Bundle::main();
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Info"), QStringLiteral("plist")), QStringLiteral(":/bundle/Info.plist"));
    // A name that already carries its extension resolves to the same path as the name and type
    // given apart.
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Info.plist")), QStringLiteral(":/bundle/Info.plist"));
    // The resource lies in an "images" subfolder and is still found by name alone.
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Lock"), QStringLiteral("png")), QStringLiteral(":/bundle/images/Lock.png"));
    // The name exists with another type, so a type that does not match finds nothing.
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("Info"), QStringLiteral("json")).isEmpty());
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("NoSuchResource")).isEmpty());
    EXPECT_TRUE(bundle.dataForResource(QStringLiteral("NoSuchResource")).isEmpty());
    // A missing resource gives a null string, not merely an empty one.
    EXPECT_TRUE(bundle.stringForResource(QStringLiteral("NoSuchResource")).isNull());

    // The bundle's Info.plist bytes must parse as a property list whose top level is a map.
    const std::optional<QVariant> info = foundation::Plist::readData(bundle.dataForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->toMap().value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Lumaret")));
}

TEST(Bundle, InfoValuesAndVersion)
{
    const Bundle &bundle = Bundle::main();
    EXPECT_EQ(bundle.infoValue(QStringLiteral("CFBundleIdentifier")).toString(), QStringLiteral("org.lumaret.Lumaret"));
    EXPECT_FALSE(bundle.infoValue(QStringLiteral("NoSuchKey")).isValid());
    const QString version = bundle.shortVersionString();
    EXPECT_FALSE(version.isEmpty());
    bool numeric = false;
    version.toDouble(&numeric);
    EXPECT_TRUE(numeric) << version.toStdString(); // compared numerically by the what's-new step
}

TEST(Bundle, LocalizedStringsFallBackToTheKey)
{
    EXPECT_EQ(foundation::tr(QStringLiteral("SETTINGS")), QStringLiteral("Settings"));
    EXPECT_EQ(foundation::tr(QStringLiteral("LOADING")), QStringLiteral("Loading\u2026"));
    // A key that is in no table comes back unchanged.
    EXPECT_EQ(Bundle::main().localizedString(QStringLiteral("NO_SUCH_KEY_ANYWHERE")), QStringLiteral("NO_SUCH_KEY_ANYWHERE"));
}

TEST(Bundle, StringTableParsing)
{
    const QString table = QStringLiteral(
        "/* header\n   comment */\n"
        "\"PLAIN\" = \"Plain text\";\n"
        "// line comment\n"
        "\"ESCAPED\"=\"Say \\\"hi\\\"\\n\\tto \\\\ \\U00e9\";\n"
        "\"BROKEN\" = \"no semicolon\"\n"
        "\"NEXT\" = \"still read\";\n"
        "\"UNICODE\" = \"\u00e9\u2026\"; \"SAME_LINE\" = \"two\";\n"
        "garbage here\n"
        "\"LAST\" = \"end\";");
    // Six entries survive: BROKEN has no semicolon and is dropped, while NEXT on the following
    // line is still read. The two entries on one line are both kept, and the comment lines and the
    // "garbage here" line add nothing.
    const QHash<QString, QString> parsed = Bundle::parseStringsTable(table);
    EXPECT_EQ(parsed.value(QStringLiteral("PLAIN")), QStringLiteral("Plain text"));
    EXPECT_EQ(parsed.value(QStringLiteral("ESCAPED")), QStringLiteral("Say \"hi\"\n\tto \\ \u00e9"));
    EXPECT_FALSE(parsed.contains(QStringLiteral("BROKEN")));
    EXPECT_EQ(parsed.value(QStringLiteral("NEXT")), QStringLiteral("still read"));
    EXPECT_EQ(parsed.value(QStringLiteral("UNICODE")), QStringLiteral("\u00e9\u2026"));
    EXPECT_EQ(parsed.value(QStringLiteral("SAME_LINE")), QStringLiteral("two"));
    EXPECT_EQ(parsed.value(QStringLiteral("LAST")), QStringLiteral("end"));
    EXPECT_EQ(parsed.size(), 6);
}
