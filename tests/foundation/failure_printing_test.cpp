// A failing check shows Qt's texts as the words they hold, alone or inside a list.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

TEST(FailurePrinting, TextsReadAsWords)
{
    EXPECT_EQ(::testing::PrintToString(QStringLiteral("Still trying… ✓")), "\"Still trying… ✓\"");
    EXPECT_EQ(::testing::PrintToString(QString()), "\"\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{QStringLiteral("HEAD"), QStringLiteral("GET")}),
              "{ \"HEAD\", \"GET\" }");
    EXPECT_EQ(::testing::PrintToString(QByteArray("Last-Modified: Mon\n\x01", 20)), "\"Last-Modified: Mon\\n\\x01\"");
}
