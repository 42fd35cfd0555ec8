#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <cstdint>
#include <functional>
#include <vector>

namespace text {

// A font as an attribute: only what text runs need, so that building attributed text on a background
// thread never touches the font database. An empty family or a size of 0 keeps the drawing font's.
struct Font {
    QString family;
    qreal pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool monospace = false; // asks for a fixed-pitch face when the family is not available

    QFont toQFont(const QFont &base) const;
    static Font fromQFont(const QFont &font);
    bool operator==(const Font &) const = default;
};

struct ParagraphStyle {
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal lineSpacing = 0;        // extra space between lines, in points
    qreal lineHeightMultiple = 0; // 0 or 1: natural line height
    qreal paragraphSpacing = 0;   // space after the paragraph
    qreal paragraphSpacingBefore = 0;
    qreal firstLineHeadIndent = 0;
    qreal headIndent = 0;
    bool operator==(const ParagraphStyle &) const = default;
};

// An inline image: it stands in the text as one U+FFFC character and takes `size` on its line.
// Nothing is loaded from `source`; whoever draws the text supplies the picture.
struct InlineImage {
    QString source;
    QSizeF size;
    bool operator==(const InlineImage &) const = default;
};

enum class Attribute : std::uint8_t {
    Font = 1 << 0,
    Foreground = 1 << 1,
    Background = 1 << 2,
    Link = 1 << 3,
    Underline = 1 << 4,
    Strikethrough = 1 << 5,
    Paragraph = 1 << 6,
    Image = 1 << 7,
};

// The attributes of one run. Each attribute is either set or absent; absent ones fall back to whatever
// draws the text (the label's font and text colour).
class Attributes {
public:
    bool has(Attribute a) const { return m_mask & static_cast<std::uint8_t>(a); }
    bool isEmpty() const { return m_mask == 0; }

    const Font &font() const { return m_font; }
    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }
    const QString &link() const { return m_link; }
    bool underline() const { return m_underline; }
    bool strikethrough() const { return m_strikethrough; }
    const ParagraphStyle &paragraphStyle() const { return m_paragraph; }
    const InlineImage &image() const { return m_image; }

    Attributes &setFont(const Font &f);
    Attributes &setForeground(const QColor &c);
    Attributes &setBackground(const QColor &c);
    Attributes &setLink(const QString &url);
    Attributes &setUnderline(bool on);
    Attributes &setStrikethrough(bool on);
    Attributes &setParagraphStyle(const ParagraphStyle &p);
    Attributes &setImage(const InlineImage &image);
    Attributes &remove(Attribute a);

    // Every attribute that `other` sets replaces this one's.
    void merge(const Attributes &other);

    bool operator==(const Attributes &other) const;

private:
    std::uint8_t m_mask = 0;
    bool m_underline = false;
    bool m_strikethrough = false;
    Font m_font;
    QColor m_foreground;
    QColor m_background;
    QString m_link;
    ParagraphStyle m_paragraph;
    InlineImage m_image;
};

struct Range {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const Range &) const = default;
};

// Text with runs of attributes. Runs cover the text without gaps, in order, and neighbouring runs never
// carry equal attributes; every operation keeps that so. Empty text has no runs.
class AttributedString {
public:
    struct Run {
        int start;
        Attributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &text, const Attributes &attributes = {});
    // Takes text and runs made elsewhere (the HTML renderer); drops empty runs and joins equal neighbours.
    // Runs must start at 0 (when there is text) and rise.
    static AttributedString fromParts(QString text, std::vector<Run> runs);

    const QString &string() const { return m_text; }
    int length() const { return int(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The attributes at `index`, and the whole run of equal attributes around it in `effectiveRange`.
    Attributes attributesAtIndex(int index, Range *effectiveRange = nullptr) const;
    // The link at `index` (empty when there is none), with the extent of that link in `effectiveRange`.
    QString linkAtIndex(int index, Range *effectiveRange = nullptr) const;

    // Calls `visit` for each run inside `range`, clipped to it, in order.
    void enumerateAttributes(Range range, const std::function<void(Range, const Attributes &)> &visit) const;
    const std::vector<Run> &runs() const { return m_runs; }
    Range runRange(std::size_t runIndex) const;

    void append(const QString &text, const Attributes &attributes = {});
    void append(QStringView text, const Attributes &attributes);
    void append(const AttributedString &other);

    // Replaces every attribute over `range`.
    void setAttributes(const Attributes &attributes, Range range);
    // Sets the attributes that `attributes` carries over `range`, keeping the others.
    void addAttributes(const Attributes &attributes, Range range);
    void removeAttribute(Attribute attribute, Range range);
    // Replaces the characters of `range`; the new characters take the attributes of the first replaced
    // one (for an empty range: of the character before it, or after it at the start).
    void replaceCharacters(Range range, const QString &replacement);
    void replaceCharacters(Range range, const AttributedString &replacement);
    void deleteCharacters(Range range) { replaceCharacters(range, QString()); }
    void insert(int index, const AttributedString &other) { replaceCharacters({index, 0}, other); }
    AttributedString substring(Range range) const;

    // Formats for QTextLayout over [start, start + length), positions relative to `start`. Fonts are made
    // from `baseFont`; runs without a foreground colour get `defaultColour` when it is valid.
    QList<QTextLayout::FormatRange> formatRanges(int start, int length, const QFont &baseFont,
                                                 const QColor &defaultColour = {}) const;

    // Checks the run invariants; for tests and assertions.
    bool isConsistent() const;

    bool operator==(const AttributedString &other) const;

private:
    std::size_t runIndexAt(int index) const;
    // Splits the run containing `index` so that a run starts there; answers that run's index.
    std::size_t splitAt(int index);
    void mergeAround(std::size_t first, std::size_t last);
    Range clamp(Range r) const;

    QString m_text;
    std::vector<Run> m_runs;
};

QTextCharFormat charFormat(const Attributes &attributes, const QFont &baseFont, const QColor &defaultColour = {});

} // namespace text
