/*
 * Implements attributed text as a string plus a sorted list of runs. Each run holds the start of a
 * stretch of characters and the attributes the whole stretch shares, and it ends where the next
 * run starts or at the end of the text. Edits keep the rule that isConsistent checks: an empty
 * text has no runs; otherwise the first run starts at 0, starts strictly rise and stay inside the
 * text, and neighbouring runs differ. Editing methods cut runs at both ends of the edit with
 * splitAt, change the runs in between, then join equal neighbours with mergeAround. Attributes
 * records which values are set in a bit mask, and charFormat and formatRanges turn runs into
 * QTextLayout formats for drawing.
 */
#include "platform/text/attributed_string.h"

#include <QFontMetricsF>
#include <QTextCharFormat>

#include <algorithm>

namespace text {

namespace {

// Each enumerator's value is used directly as its mask bit, so this holds only if each is a
// distinct single bit.
constexpr std::uint8_t bit(Attribute a) { return static_cast<std::uint8_t>(a); }

QStringList familyList(const QString &family)
{
    QStringList out;
    // Splits a comma-separated family list, so `A B, "C", 'D',` gives A B, C and D. A matching
    // pair of single or double quotes is stripped, and empty parts are dropped.
    for (QStringView part : QStringView(family).split(u',')) {
        part = part.trimmed();
        if (part.size() >= 2 && (part.front() == u'"' || part.front() == u'\'') && part.back() == part.front())
            part = part.mid(1, part.size() - 2);
        if (!part.isEmpty())
            out << part.toString();
    }
    return out;
}

} // namespace

QFont Font::toQFont(const QFont &base) const
{
    QFont f = base;
    // A family string made only of commas and blanks keeps the base family.
    if (!family.isEmpty()) {
        const QStringList families = familyList(family);
        if (!families.isEmpty())
            f.setFamilies(families);
    }
    if (monospace) {
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    // A point size of zero or less keeps the base size. Weight and italic are always overwritten,
    // so a default Font makes the base normal weight and upright.
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    return f;
}

Font Font::fromQFont(const QFont &font)
{
    Font f;
    f.family = font.family();
    // A pixel-sized QFont reports a point size of -1, so its pixel size is stored in pointSize
    // instead.
    f.pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    // DemiBold or heavier counts as bold. toQFont gives back only Bold or Normal, so other weights
    // do not survive a round trip.
    f.bold = font.weight() >= QFont::DemiBold;
    f.italic = font.italic();
    f.monospace = font.fixedPitch();
    return f;
}

Attributes &Attributes::setFont(const Font &f)
{
    m_font = f;
    m_mask |= bit(Attribute::Font);
    return *this;
}

Attributes &Attributes::setForeground(const QColor &c)
{
    m_foreground = c;
    m_mask |= bit(Attribute::Foreground);
    return *this;
}

Attributes &Attributes::setBackground(const QColor &c)
{
    m_background = c;
    m_mask |= bit(Attribute::Background);
    return *this;
}

Attributes &Attributes::setLink(const QString &url)
{
    m_link = url;
    m_mask |= bit(Attribute::Link);
    return *this;
}

Attributes &Attributes::setUnderline(bool on)
{
    m_underline = on;
    m_mask |= bit(Attribute::Underline);
    return *this;
}

Attributes &Attributes::setStrikethrough(bool on)
{
    m_strikethrough = on;
    m_mask |= bit(Attribute::Strikethrough);
    return *this;
}

Attributes &Attributes::setParagraphStyle(const ParagraphStyle &p)
{
    m_paragraph = p;
    m_mask |= bit(Attribute::Paragraph);
    return *this;
}

Attributes &Attributes::setImage(const InlineImage &image)
{
    m_image = image;
    m_mask |= bit(Attribute::Image);
    return *this;
}

Attributes &Attributes::remove(Attribute a)
{
    m_mask &= ~bit(a);
    // Reset the value too, so that equality only depends on what is set.
    switch (a) {
    case Attribute::Font: m_font = {}; break;
    case Attribute::Foreground: m_foreground = {}; break;
    case Attribute::Background: m_background = {}; break;
    case Attribute::Link: m_link = {}; break;
    case Attribute::Underline: m_underline = false; break;
    case Attribute::Strikethrough: m_strikethrough = false; break;
    case Attribute::Paragraph: m_paragraph = {}; break;
    case Attribute::Image: m_image = {}; break;
    }
    return *this;
}

void Attributes::merge(const Attributes &o)
{
    // Only attributes set in `o` override; those it leaves unset keep this object's values.
    if (o.has(Attribute::Font)) setFont(o.m_font);
    if (o.has(Attribute::Foreground)) setForeground(o.m_foreground);
    if (o.has(Attribute::Background)) setBackground(o.m_background);
    if (o.has(Attribute::Link)) setLink(o.m_link);
    if (o.has(Attribute::Underline)) setUnderline(o.m_underline);
    if (o.has(Attribute::Strikethrough)) setStrikethrough(o.m_strikethrough);
    if (o.has(Attribute::Paragraph)) setParagraphStyle(o.m_paragraph);
    if (o.has(Attribute::Image)) setImage(o.m_image);
}

bool Attributes::operator==(const Attributes &o) const
{
    // Unset values are always default-constructed, so a plain comparison is exact.
    return m_mask == o.m_mask && m_underline == o.m_underline && m_strikethrough == o.m_strikethrough
        && m_foreground == o.m_foreground && m_background == o.m_background && m_link == o.m_link
        && m_font == o.m_font && m_paragraph == o.m_paragraph && m_image == o.m_image;
}

// An empty text gets no runs, as the run rule requires.
AttributedString::AttributedString(const QString &text, const Attributes &attributes)
    : m_text(text)
{
    if (!m_text.isEmpty())
        m_runs.push_back({0, attributes});
}

AttributedString AttributedString::fromParts(QString text, std::vector<Run> runs)
{
    AttributedString s;
    s.m_text = std::move(text);
    if (s.m_text.isEmpty())
        return s;
    const int n = s.length();
    // Compact in place: drop empty runs and runs equal to the one before.
    std::size_t write = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Starts are clamped into the text, and each run ends at the clamped start of the next.
        // With length 5 and starts 0, 7, 3, the middle run clamps to 5 and ends at 3, so it is
        // dropped, leaving runs at 0 and 3.
        const int start = std::clamp(runs[i].start, 0, n);
        const int next = i + 1 < runs.size() ? std::clamp(runs[i + 1].start, 0, n) : n;
        if (next <= start)
            continue;
        // Compared with the last run kept, not with the one just before it in the input.
        if (write > 0 && runs[write - 1].attributes == runs[i].attributes)
            continue;
        if (write != i)
            runs[write] = std::move(runs[i]);
        runs[write].start = start;
        ++write;
    }
    runs.resize(write);
    s.m_runs = std::move(runs);
    // If every run vanished, one unattributed run covers the text. The first start is forced to 0
    // so that the text is covered from its first character.
    if (s.m_runs.empty())
        s.m_runs.push_back({0, {}});
    s.m_runs.front().start = 0;
    return s;
}

Range AttributedString::clamp(Range r) const
{
    const int n = length();
    const int loc = std::clamp(r.location, 0, n);
    // Negative lengths count as 0 and both ends stay inside the text: for length 10, {-2, 5}
    // becomes {0, 3} and {8, 5} becomes {8, 2}.
    const int end = std::clamp(r.location + std::max(r.length, 0), loc, n);
    return {loc, end - loc};
}

Range AttributedString::runRange(std::size_t i) const
{
    const int start = m_runs[i].start;
    const int end = i + 1 < m_runs.size() ? m_runs[i + 1].start : length();
    return {start, end - start};
}

std::size_t AttributedString::runIndexAt(int index) const
{
    // Finds the last run starting at or before index. With starts 0, 4, 9 and index 6, upper_bound
    // stops at position 2, so run 1 is chosen. Callers must pass an index inside a non-empty text.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                               [](int i, const Run &r) { return i < r.start; });
    return std::size_t(it - m_runs.begin()) - 1;
}

Attributes AttributedString::attributesAtIndex(int index, Range *effectiveRange) const
{
    // An index outside the text gives empty attributes and an empty range at the clamped index;
    // index 12 in a 10-character text gives {10, 0}.
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {std::clamp(index, 0, length()), 0};
        return {};
    }
    const std::size_t i = runIndexAt(index);
    if (effectiveRange)
        *effectiveRange = runRange(i);
    return m_runs[i].attributes;
}

QString AttributedString::linkAtIndex(int index, Range *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {std::clamp(index, 0, length()), 0};
        return {};
    }
    const std::size_t i = runIndexAt(index);
    // A run with no link gives a null string, and the span then grows over neighbouring runs that
    // have no link either.
    const QString link = m_runs[i].attributes.has(Attribute::Link) ? m_runs[i].attributes.link() : QString();
    if (effectiveRange) {
        // A link can span runs that differ in other attributes (a bold word inside a link).
        std::size_t first = i, last = i;
        auto sameLink = [&](std::size_t j) {
            const Attributes &a = m_runs[j].attributes;
            return a.has(Attribute::Link) == !link.isNull() && (link.isNull() || a.link() == link);
        };
        while (first > 0 && sameLink(first - 1))
            --first;
        while (last + 1 < m_runs.size() && sameLink(last + 1))
            ++last;
        const int start = m_runs[first].start;
        *effectiveRange = {start, runRange(last).end() - start};
    }
    return link;
}

void AttributedString::enumerateAttributes(Range range,
                                           const std::function<void(Range, const Attributes &)> &visit) const
{
    const Range r = clamp(range);
    if (r.length == 0)
        return;
    // Starts at the run holding the range's first character and clips each visited run to the
    // range.
    for (std::size_t i = runIndexAt(r.location); i < m_runs.size(); ++i) {
        const Range run = runRange(i);
        if (run.location >= r.end())
            break;
        const int start = std::max(run.location, r.location);
        const int end = std::min(run.end(), r.end());
        visit({start, end - start}, m_runs[i].attributes);
    }
}

void AttributedString::append(const QString &text, const Attributes &attributes)
{
    append(QStringView(text), attributes);
}

void AttributedString::append(QStringView text, const Attributes &attributes)
{
    if (text.isEmpty())
        return;
    // Text appended with the last run's attributes extends that run instead of adding an equal
    // neighbour.
    if (m_runs.empty() || !(m_runs.back().attributes == attributes))
        m_runs.push_back({length(), attributes});
    m_text.append(text);
}

void AttributedString::append(const AttributedString &other)
{
    replaceCharacters({length(), 0}, other);
}

std::size_t AttributedString::splitAt(int index)
{
    // Returns the index of the run that starts at index, splitting a run when none does. At or
    // past the end it returns the run count, one past the last run.
    if (index >= length())
        return m_runs.size();
    const std::size_t i = runIndexAt(index);
    if (m_runs[i].start == index)
        return i;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(i + 1), Run{index, m_runs[i].attributes});
    return i + 1;
}

void AttributedString::mergeAround(std::size_t first, std::size_t last)
{
    if (m_runs.size() < 2)
        return;
    // Only runs from first to last + 1 are compared, each with the run kept before it; run 0 has
    // no left neighbour, so comparison starts at 1. Runs after `to` are moved down unchanged.
    std::size_t from = std::max<std::size_t>(first, 1);
    std::size_t to = std::min(last + 1, m_runs.size() - 1);
    if (from > to)
        return;
    std::size_t write = from;
    for (std::size_t read = from; read < m_runs.size(); ++read) {
        if (read <= to && m_runs[read].attributes == m_runs[write - 1].attributes)
            continue;
        if (write != read)
            m_runs[write] = std::move(m_runs[read]);
        ++write;
    }
    m_runs.resize(write);
}

void AttributedString::setAttributes(const Attributes &attributes, Range range)
{
    const Range r = clamp(range);
    if (r.length == 0)
        return;
    // The start is split first: a split inserts a run, so an index taken before it would be off by
    // one.
    const std::size_t a = splitAt(r.location);
    const std::size_t b = splitAt(r.end());
    // Runs a to b - 1 cover exactly the range. All but the first are erased, and the first takes
    // the new attributes.
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(a + 1), m_runs.begin() + std::ptrdiff_t(b));
    m_runs[a].attributes = attributes;
    mergeAround(a, a);
}

void AttributedString::addAttributes(const Attributes &attributes, Range range)
{
    const Range r = clamp(range);
    if (r.length == 0)
        return;
    const std::size_t a = splitAt(r.location);
    const std::size_t b = splitAt(r.end());
    // Merging keeps each run's other attributes, so runs in the range stay separate where those
    // differ.
    for (std::size_t i = a; i < b; ++i)
        m_runs[i].attributes.merge(attributes);
    mergeAround(a, b - 1);
}

void AttributedString::removeAttribute(Attribute attribute, Range range)
{
    const Range r = clamp(range);
    if (r.length == 0)
        return;
    const std::size_t a = splitAt(r.location);
    const std::size_t b = splitAt(r.end());
    for (std::size_t i = a; i < b; ++i)
        m_runs[i].attributes.remove(attribute);
    mergeAround(a, b - 1);
}

void AttributedString::replaceCharacters(Range range, const QString &replacement)
{
    const Range r = clamp(range);
    Attributes attrs;
    // Inserted text takes the attributes of the first replaced character; if nothing is replaced,
    // of the character before the insertion point; at position 0, of the first character. An empty
    // string gives none.
    if (r.length > 0)
        attrs = attributesAtIndex(r.location);
    else if (r.location > 0)
        attrs = attributesAtIndex(r.location - 1);
    else if (length() > 0)
        attrs = attributesAtIndex(0);
    replaceCharacters(r, AttributedString(replacement, attrs));
}

void AttributedString::replaceCharacters(Range range, const AttributedString &replacement)
{
    const Range r = clamp(range);
    if (r.length == 0 && replacement.isEmpty())
        return;
    // Copy first: `replacement` may be this string.
    std::vector<Run> inserted = replacement.m_runs;
    const QString insertedText = replacement.m_text;
    const std::size_t a = splitAt(r.location);
    const std::size_t b = splitAt(r.end());
    // Runs from b on shift by the change in length: replacing 3 characters with 5 moves them 2
    // later.
    const int delta = int(insertedText.size()) - r.length;
    for (std::size_t i = b; i < m_runs.size(); ++i)
        m_runs[i].start += delta;
    for (Run &run : inserted)
        run.start += r.location;
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(a), m_runs.begin() + std::ptrdiff_t(b));
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(a), inserted.begin(), inserted.end());
    m_text.replace(r.location, r.length, insertedText);
    // Replacing the whole text with nothing leaves no runs, as an empty string must have.
    if (m_text.isEmpty()) {
        m_runs.clear();
        return;
    }
    // The inserted runs sit at a up to a + inserted.size() - 1. Merging through a +
    // inserted.size() also joins the first run after them and the run before a.
    mergeAround(a, a + inserted.size());
}

AttributedString AttributedString::substring(Range range) const
{
    const Range r = clamp(range);
    AttributedString out;
    out.m_text = m_text.mid(r.location, r.length);
    enumerateAttributes(r, [&](Range run, const Attributes &a) {
        // Run starts are made relative to the start of the substring.
        out.m_runs.push_back({run.location - r.location, a});
    });
    return out;
}

QTextCharFormat charFormat(const Attributes &a, const QFont &baseFont, const QColor &defaultColour)
{
    QTextCharFormat f;
    if (a.has(Attribute::Font))
        f.setFont(a.font().toQFont(baseFont), QTextCharFormat::FontPropertiesAll);
    if (a.has(Attribute::Foreground) && a.foreground().isValid())
        f.setForeground(a.foreground());
    else if (defaultColour.isValid())
        f.setForeground(defaultColour);
    // A fully transparent background is left unset.
    if (a.has(Attribute::Background) && a.background().isValid() && a.background().alpha() > 0)
        f.setBackground(a.background());
    if (a.has(Attribute::Underline))
        f.setFontUnderline(a.underline());
    if (a.has(Attribute::Strikethrough))
        f.setFontStrikeOut(a.strikethrough());
    if (a.has(Attribute::Link)) {
        f.setAnchor(true);
        f.setAnchorHref(a.link());
    }
    if (a.has(Attribute::Image)) {
        // The placeholder is laid out as a no-break space (QTextLayout gives an object character no width
        // outside a document) widened to the image's width; whoever draws the text draws the picture there.
        const QFont font = a.has(Attribute::Font) ? a.font().toQFont(baseFont) : baseFont;
        const qreal glyph = QFontMetricsF(font).horizontalAdvance(QChar::Nbsp);
        f.setForeground(Qt::transparent);
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        // The letter spacing adds the image's width minus the space's advance, so the placeholder
        // takes exactly the image's width: a 40-wide image with a 4-wide space adds 36.
        f.setFontLetterSpacing(a.image().size.width() - glyph);
    }
    return f;
}

QList<QTextLayout::FormatRange> AttributedString::formatRanges(int start, int length, const QFont &baseFont,
                                                               const QColor &defaultColour) const
{
    QList<QTextLayout::FormatRange> out;
    enumerateAttributes({start, length}, [&](Range r, const Attributes &a) {
        // A run with no attributes needs a format only when a default colour must be applied to
        // it.
        if (a.isEmpty() && !defaultColour.isValid())
            return;
        // Positions are made relative to `start`.
        out.append({r.location - start, r.length, charFormat(a, baseFont, defaultColour)});
    });
    return out;
}

bool AttributedString::isConsistent() const
{
    if (m_text.isEmpty())
        return m_runs.empty();
    if (m_runs.empty() || m_runs.front().start != 0)
        return false;
    for (std::size_t i = 1; i < m_runs.size(); ++i) {
        // A run starting at or past the end would be empty, so each start must rise and stay below
        // the length.
        if (m_runs[i].start <= m_runs[i - 1].start || m_runs[i].start >= length())
            return false;
        if (m_runs[i].attributes == m_runs[i - 1].attributes)
            return false;
    }
    return true;
}

bool AttributedString::operator==(const AttributedString &other) const
{
    // Comparing run by run matches equality of content only when both strings keep their runs
    // compacted, as the editing methods do.
    if (m_text != other.m_text || m_runs.size() != other.m_runs.size())
        return false;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].start != other.m_runs[i].start || !(m_runs[i].attributes == other.m_runs[i].attributes))
            return false;
    }
    return true;
}

} // namespace text
