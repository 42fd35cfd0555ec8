#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace text {

// A CSS length as written; resolved against the font size where it is used.
struct CssLength {
    enum Unit : std::uint8_t { None, Pt, Em, Percent, Number };
    float value = 0;
    Unit unit = None;
    bool isSet() const { return unit != None; }
    // Points for a font size or margin, given the font size it is relative to.
    float resolve(float fontSize) const;
    bool operator==(const CssLength &) const = default;
};

// What one block of declarations sets. Only the properties a comment stylesheet uses are read; others are
// ignored as a browser ignores what it does not know.
struct StyleDeclaration {
    enum Property : std::uint32_t {
        Color = 1u << 0,
        BackgroundColor = 1u << 1,
        FontFamily = 1u << 2,
        FontSize = 1u << 3,
        FontWeight = 1u << 4,
        FontStyle = 1u << 5,
        TextDecoration = 1u << 6,
        LineHeight = 1u << 7,
        MarginTop = 1u << 8,
        MarginBottom = 1u << 9,
        MarginLeft = 1u << 10,
        TextIndent = 1u << 11,
        TextAlign = 1u << 12,
        Display = 1u << 13,
        WhiteSpace = 1u << 14,
    };
    enum class DisplayType : std::uint8_t { Inline, Block, None, ListItem, TableRow, TableCell };
    enum class WhiteSpaceMode : std::uint8_t { Normal, Pre, PreWrap, PreLine, NoWrap };
    enum Decoration : std::uint8_t { NoDecoration = 0, Underline = 1, LineThrough = 2 };
    enum class Weight : std::uint8_t { Normal, Bold, Bolder, Lighter };

    std::uint32_t mask = 0;
    QColor color;
    QColor backgroundColor;
    QString fontFamily;
    bool monospace = false; // the family list asks for a fixed-pitch face
    CssLength fontSize;
    Weight fontWeight = Weight::Normal;
    bool italic = false;
    std::uint8_t decoration = NoDecoration;
    CssLength lineHeight;
    CssLength marginTop, marginBottom, marginLeft, textIndent;
    Qt::Alignment textAlign = Qt::AlignLeft;
    DisplayType display = DisplayType::Inline;
    WhiteSpaceMode whiteSpace = WhiteSpaceMode::Normal;

    bool has(Property p) const { return mask & p; }
    // Copies every property that `other` sets.
    void merge(const StyleDeclaration &other);
    // Parses "color: red; font-weight: bold" (a style attribute or the inside of a rule).
    static StyleDeclaration parse(QStringView declarations);
    static StyleDeclaration parse(QByteArrayView utf8Declarations);
    static QColor parseColor(QStringView value);
};

// A parsed stylesheet: rules with element (`b`), class (`.quote`), element-and-class (`span.quote`) and
// universal selectors, in comma groups. Rules with selectors it cannot match exactly (descendants, ids,
// pseudo-classes other than :link and :visited) are dropped rather than applied too widely.
// Immutable once made, so one instance serves every thread.
class Stylesheet {
public:
    // Parses `css` once: equal texts share one instance (a small cache of recent texts).
    static std::shared_ptr<const Stylesheet> fromText(const QString &css);
    // Parses without the cache.
    static std::shared_ptr<const Stylesheet> parse(const QString &css);
    // Adds the rules of `css` after the ones already here, as if it followed them in one text: for a
    // document's <style> blocks, one sheet that grows block by block. Not for a sheet others share.
    void append(const QString &css);
    // The defaults a browser gives elements (bold <b>, block <p>, preformatted <pre>, ...), applied
    // below every other sheet.
    static const Stylesheet &defaults();

    const QString &text() const { return m_text; }
    int ruleCount() const { return m_ruleCount; }

    // A match of one rule against an element, ordered by the cascade: specificity, then source order.
    struct Match {
        std::uint32_t weight;
        const StyleDeclaration *declaration;
    };
    // Appends the rules matching an element with tag `tag` (lower case) and class attribute
    // `classes` (space separated) to `out`. No allocation beyond `out`'s growth.
    void collectMatches(QByteArrayView tag, QByteArrayView classes, std::vector<Match> &out) const;

    // The declaration an element ends up with from this sheet alone (for tests and simple callers).
    StyleDeclaration computedFor(QByteArrayView tag, QByteArrayView classes) const;

private:
    struct Selector {
        QByteArray tag;                // empty: any element
        std::vector<QByteArray> classes;
        std::uint32_t weight;          // specificity << 20 | source order
        int declaration;
    };
    void addRule(QStringView selectors, QStringView body);

    QString m_text;
    int m_ruleCount = 0;
    std::vector<StyleDeclaration> m_declarations;
    QHash<QByteArray, std::vector<Selector>> m_byTag;   // selectors without a class, by element
    QHash<QByteArray, std::vector<Selector>> m_byClass; // selectors with classes, by their first class
    std::vector<Selector> m_universal;
};

} // namespace text
