/*
 * Checks AttributedString, which stores per-character attribute sets as runs, against a plain
 * per-character model. The main test applies 2000 seeded random edits to both the string and a
 * Model. After each edit, expectMatches compares the text, the attributes at every index and the
 * effective ranges, and those ranges must be maximal. Smaller tests pin link ranges that span
 * differently styled runs, substring and enumeration boundaries, conversion to text formats, and
 * how a Font is laid over a base QFont.
 */
#include "platform/text/attributed_string.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <vector>

using namespace text;

namespace {

// The plain model the runs must agree with: one attribute set per character.
struct Model {
    // text and perChar must keep the same length, since perChar[i] is the attribute set of text[i]
    // and every edit below updates both.
    QString text;
    std::vector<Attributes> perChar;
};

// Single-attribute sets that serve as palette entries and as expected values.
Attributes colour(const char *name) { return Attributes().setForeground(QColor(QLatin1String(name))); }
Attributes linked(const QString &url) { return Attributes().setLink(url); }

// The ASSERT macros here return only from this helper, so the caller must check HasFatalFailure
// itself to stop the test.
void expectMatches(const AttributedString &s, const Model &m, const std::string &step)
{
    ASSERT_EQ(s.string(), m.text) << step;
    ASSERT_TRUE(s.isConsistent()) << step;
    for (int i = 0; i < s.length(); ++i)
        ASSERT_TRUE(s.attributesAtIndex(i) == m.perChar[std::size_t(i)]) << step << " at index " << i;
    // Effective ranges cover maximal stretches of equal attributes.
    for (int i = 0; i < s.length();) {
        // Each pass starts at the first index of a run, so the effective range reported for i must
        // begin exactly at i and be non-empty.
        Range r;
        const Attributes a = s.attributesAtIndex(i, &r);
        ASSERT_EQ(r.location, i) << step;
        ASSERT_GT(r.length, 0) << step;
        for (int j = r.location; j < r.end(); ++j)
            ASSERT_TRUE(m.perChar[std::size_t(j)] == a) << step;
        // The character just past the range must differ, otherwise two equal runs were left
        // unmerged; a red "ab" followed by a red "c" must report {0,3}, not {0,2}.
        if (r.end() < s.length()) {
            ASSERT_FALSE(m.perChar[std::size_t(r.end())] == a) << step << ": neighbouring runs not merged";
        }
        // Jumping to the range end visits each run once and leaves no index unchecked.
        i = r.end();
    }
}

} // namespace

TEST(AttributedString, EditsKeepRunsConsistentWithAPerCharacterModel)
{
    // The empty set, two colours, a bold font, a link and underline: adding one colour over
    // another tests a key being overwritten, and the other sets test keys being combined.
    const Attributes palette[] = {Attributes(), colour("red"), colour("blue"),
                                  Attributes().setFont({QString(), 0, true, false, false}),
                                  linked(QStringLiteral("applewebdata://0#p1")), Attributes().setUnderline(true)};
    // A fixed seed replays the same edit sequence on every run, so the step number in a failure
    // message is reproducible.
    QRandomGenerator rng(1234);
    AttributedString s;
    Model m;
    for (int step = 0; step < 2000; ++step) {
        const int len = s.length();
        // a and b are drawn independently from [0, len], so r can be empty, cover the whole string
        // or sit at its very end; a=5, b=2 gives {2,3}.
        const int a = int(rng.bounded(len + 1));
        const int b = int(rng.bounded(len + 1));
        const Range r{std::min(a, b), std::abs(a - b)};
        const Attributes &pick = palette[rng.bounded(int(std::size(palette)))];
        const int op = int(rng.bounded(6));
        std::string name;
        switch (op) {
        case 0: { // append
            // bounded(1, 5) excludes 5, so between one and four copies of a single lowercase
            // letter are appended.
            const QString t = QString(int(rng.bounded(1, 5)), QChar(u'a' + rng.bounded(26)));
            s.append(t, pick);
            m.text += t;
            m.perChar.insert(m.perChar.end(), std::size_t(t.size()), pick);
            name = "append";
            break;
        }
        case 1:
            s.setAttributes(pick, r);
            for (int i = r.location; i < r.end(); ++i)
                m.perChar[std::size_t(i)] = pick;
            name = "setAttributes";
            break;
        case 2:
            // addAttributes is checked against Attributes::merge, so keys in pick replace those
            // already present and the other keys stay.
            s.addAttributes(pick, r);
            for (int i = r.location; i < r.end(); ++i)
                m.perChar[std::size_t(i)].merge(pick);
            name = "addAttributes";
            break;
        case 3:
            s.removeAttribute(Attribute::Foreground, r);
            for (int i = r.location; i < r.end(); ++i)
                m.perChar[std::size_t(i)].remove(Attribute::Foreground);
            name = "removeAttribute";
            break;
        case 4: { // replace with plain characters: they take the first replaced character's attributes
            const QString t = QString(int(rng.bounded(0, 4)), u'x');
            // With an empty range there is no replaced character, so the model takes the character
            // before; at index 0 it takes the first character; an empty string leaves the
            // attributes empty.
            Attributes inherit;
            if (r.length > 0)
                inherit = m.perChar[std::size_t(r.location)];
            else if (r.location > 0)
                inherit = m.perChar[std::size_t(r.location - 1)];
            else if (!m.perChar.empty())
                inherit = m.perChar.front();
            // inherit is computed before the model is edited, because the erase below removes the
            // character it is taken from.
            s.replaceCharacters(r, t);
            m.text.replace(r.location, r.length, t);
            m.perChar.erase(m.perChar.begin() + r.location, m.perChar.begin() + r.end());
            m.perChar.insert(m.perChar.begin() + r.location, std::size_t(t.size()), inherit);
            name = "replaceCharacters";
            break;
        }
        default: { // insert an attributed piece
            // The piece has two runs, "ab" with pick and "c" red; when pick is itself red they
            // must merge, so insertion also tests merging inside the piece and with its
            // neighbours.
            AttributedString piece(QStringLiteral("ab"), pick);
            piece.append(QStringLiteral("c"), palette[1]);
            s.replaceCharacters(r, piece);
            m.text.replace(r.location, r.length, piece.string());
            m.perChar.erase(m.perChar.begin() + r.location, m.perChar.begin() + r.end());
            m.perChar.insert(m.perChar.begin() + r.location, {pick, pick, palette[1]});
            name = "insert";
            break;
        }
        }
        expectMatches(s, m, "step " + std::to_string(step) + " " + name);
        // Stops at the first inconsistent step, so later edits do not pile further failures onto a
        // broken state.
        if (HasFatalFailure())
            return;
        // Dropping the first 30 characters, mirrored in the model, keeps lengths near 30 to 60 so
        // that random ranges often start or end on run boundaries.
        if (s.length() > 60) { // keep it small so ranges hit run edges often
            s.deleteCharacters({0, 30});
            m.text.remove(0, 30);
            m.perChar.erase(m.perChar.begin(), m.perChar.begin() + 30);
        }
    }
}

// The link range spans runs that share the link even when other attributes differ: "exam" and bold
// "ple" both carry it, so index 5 reports {4,7}. Index 1 reports the link-free run {0,4}, and
// index 99, past the end, yields no link.
TEST(AttributedString, LinkRangeSpansRunsThatDifferInOtherAttributes)
{
    AttributedString s(QStringLiteral("see "));
    Attributes link = linked(QStringLiteral("https://example.com/"));
    s.append(QStringLiteral("exam"), link);
    s.append(QStringLiteral("ple"), Attributes(link).setFont({QString(), 0, true, false, false}));
    s.append(QStringLiteral(" now"), Attributes());
    Range r;
    EXPECT_EQ(s.linkAtIndex(5, &r), QStringLiteral("https://example.com/"));
    EXPECT_EQ(r, (Range{4, 7}));
    EXPECT_TRUE(s.linkAtIndex(1, &r).isEmpty());
    EXPECT_EQ(r, (Range{0, 4}));
    EXPECT_TRUE(s.linkAtIndex(99).isEmpty());
}

// substring {1,4} takes one red "a", the blue "bb" and one plain "c", which gives three runs.
// enumerateAttributes {1,3} clips the red run to {1,1} and the blue one to {2,2}. The format
// starts are relative to the requested start, and the plain run falls back to the green default
// colour.
TEST(AttributedString, SubstringEnumerationAndFormats)
{
    AttributedString s(QStringLiteral("aa"), colour("red"));
    s.append(QStringLiteral("bb"), colour("blue").setStrikethrough(true));
    s.append(QStringLiteral("cc"), Attributes());
    const AttributedString sub = s.substring({1, 4});
    EXPECT_EQ(sub.string(), QStringLiteral("abbc"));
    ASSERT_TRUE(sub.isConsistent());
    EXPECT_EQ(sub.runs().size(), 3u);

    std::vector<Range> seen;
    s.enumerateAttributes({1, 3}, [&](Range r, const Attributes &) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<Range>{{1, 1}, {2, 2}}));

    const QFont base(QStringLiteral("DejaVu Sans"), 10);
    const auto formats = s.formatRanges(1, 4, base, QColor(Qt::green));
    ASSERT_EQ(formats.size(), 3);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].format.foreground().color(), QColor(QLatin1String("red")));
    EXPECT_EQ(formats[1].start, 1);
    EXPECT_TRUE(formats[1].format.fontStrikeOut());
    EXPECT_EQ(formats[2].format.foreground().color(), QColor(Qt::green)); // no colour of its own
}

// A quoted family list yields its first family, and an empty family or a size of 0 keeps the base
// font's family and size.
TEST(AttributedString, FontAttributeBuildsTheFontOverTheBase)
{
    const QFont base(QStringLiteral("DejaVu Sans"), 11);
    const QFont f = Font{QStringLiteral("\"DejaVu Serif\", serif"), 16, true, true, false}.toQFont(base);
    EXPECT_EQ(f.families().value(0), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(f.pointSizeF(), 16);
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
    const QFont keep = Font{QString(), 0, false, false, false}.toQFont(base);
    EXPECT_EQ(keep.pointSizeF(), 11);
    EXPECT_EQ(keep.family(), base.family());
}
