// The one check of board codes and post numbers that every screen, the watcher and the posting form use.
#include "service/KVRIdentifiers.h"

#include <gtest/gtest.h>

TEST(Identifiers, BoardCodesAndPostNumbersTakeOnlyTheServicesForms)
{
    const struct {
        const char *text;
        bool board;
        bool number;
    } cases[] = {
        {"g", true, false},
        {"vg", true, false},
        {"3", true, true},
        {"57400001", true, true},
        {"9223372036854775807", true, true},   // 19 digits
        {"12345678901234567890", true, false}, // 20 digits
        {"abcdefghijklmnopqrstuvwxyz012345", true, false},  // 32 characters
        {"abcdefghijklmnopqrstuvwxyz0123456", false, false}, // 33
        {"", false, false},
        {"G", false, false},
        {"g/../x", false, false},
        {"1 ", false, false},
        {"-1", false, false},
        {"1\n", false, false},
        {"\u0661", false, false}, // an Arabic-Indic digit one
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(kvrid::isBoardCode(text), c.board) << c.text;
        EXPECT_EQ(kvrid::isPostNumber(text), c.number) << c.text;
    }
}
