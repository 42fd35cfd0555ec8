#include "platform/text/html_renderer.h"

#include <libxml/HTMLparser.h>

#include <QHash>
#include <QSet>
#include <QStringEncoder>

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace text {

namespace {

using D = StyleDeclaration;

// The style of an element after the cascade, with what its children inherit (all but the link, which
// elements carry themselves).
struct Computed {
    QString family;
    float size = 12;
    bool sizeSet = false;
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    QColor color;
    QColor background;
    std::uint8_t decoration = D::NoDecoration;
    D::WhiteSpaceMode whiteSpace = D::WhiteSpaceMode::Normal;
    D::DisplayType display = D::DisplayType::Inline;
    ParagraphStyle paragraph;
    float indent = 0; // accumulated left margins of the enclosing blocks
    bool hidden = false;

    bool isBlock() const { return !hidden && display != D::DisplayType::Inline && display != D::DisplayType::TableCell; }
};

using MatchList = std::vector<std::pair<std::uint64_t, const StyleDeclaration *>>;

void sortMatches(MatchList &m)
{
    // A handful of entries: insertion sort, stable and without the allocation of std::stable_sort.
    for (std::size_t i = 1; i < m.size(); ++i) {
        auto v = m[i];
        std::size_t j = i;
        for (; j > 0 && m[j - 1].first > v.first; --j)
            m[j] = m[j - 1];
        m[j] = v;
    }
}

// What decides an element's style besides its parent's: its name, classes, style attribute and the
// presentational attributes of <font>, as bytes separated by NULs.
struct StyleKey {
    std::uint32_t parent;
    QByteArray bytes;
    bool operator==(const StyleKey &o) const { return parent == o.parent && bytes == o.bytes; }
};
size_t qHash(const StyleKey &k, size_t seed = 0) { return qHashMulti(seed, k.parent, k.bytes); }

// Every distinct computed style gets a number, and each (parent style, element) pair is looked up once:
// comments repeat the same few elements thousands of times, so after the first comments no cascade runs
// at all. One table per thread serves as long as the stylesheet and the default options stay the same.
class StyleTable {
public:
    StyleTable(const HtmlOptions &options, std::vector<const Stylesheet *> sheets)
        : m_sheets(std::move(sheets))
        , m_defaultSheet(options.defaultStyleSheet)
        , m_defaultFont(options.defaultFont)
        , m_defaultTextColor(options.defaultTextColor)
        , m_defaultHeadIndent(options.defaultHeadIndent)
    {
        Computed root;
        root.family = options.defaultFont.family;
        root.monospace = options.defaultFont.monospace;
        root.sizeSet = options.defaultFont.pointSize > 0;
        root.size = root.sizeSet ? float(options.defaultFont.pointSize) : 12.f;
        root.bold = options.defaultFont.bold;
        root.italic = options.defaultFont.italic;
        root.color = options.defaultTextColor;
        root.paragraph.headIndent = options.defaultHeadIndent;
        root.paragraph.firstLineHeadIndent = options.defaultHeadIndent;
        add(std::move(root));
    }

    bool serves(const HtmlOptions &options, const Stylesheet *sheet) const
    {
        return m_sheets.size() == (sheet ? 1u : 0u) && (!sheet || m_sheets.front() == sheet)
            && m_defaultFont == options.defaultFont && m_defaultTextColor == options.defaultTextColor
            && m_defaultHeadIndent == options.defaultHeadIndent;
    }
    std::size_t size() const { return m_styles.size(); }
    const std::vector<const Stylesheet *> &sheets() const { return m_sheets; }
    // After a sheet changed: computed styles stay, the element lookups that led to them go.
    void forgetChildren() { m_children.clear(); }

    static constexpr std::uint32_t root = 0;
    const Computed &style(std::uint32_t id) const { return m_styles[id]; }
    const Attributes &attributes(std::uint32_t id) const { return m_attributes[id]; }

    // A style equal to one the table holds gets its number: "<b>" inside "<b>" a thousand times deep is
    // one style, and its lookups are answered from the table after the first.
    std::uint32_t add(Computed c)
    {
        keyOf(c, m_styleKey);
        const auto known = m_ids.constFind(m_styleKey);
        if (known != m_ids.constEnd())
            return *known;
        m_attributes.push_back(attributesFor(c));
        m_styles.push_back(std::move(c));
        const auto id = std::uint32_t(m_styles.size() - 1);
        m_ids.insert(m_styleKey, id);
        return id;
    }

    std::uint32_t child(std::uint32_t parent, QByteArrayView tag, QByteArrayView classes, QByteArrayView inlineStyle,
                        QByteArrayView fontColor, QByteArrayView fontFace)
    {
        if (m_styles[parent].hidden)
            return parent;
        m_key.resize(0);
        m_key.append(tag.data(), tag.size()).append('\0').append(classes.data(), classes.size());
        if (!inlineStyle.isEmpty() || !fontColor.isEmpty() || !fontFace.isEmpty()) {
            m_key.append('\0').append(inlineStyle.data(), inlineStyle.size()).append('\0');
            m_key.append(fontColor.data(), fontColor.size()).append('\0').append(fontFace.data(), fontFace.size());
        }
        StyleKey key{parent, QByteArray::fromRawData(m_key.constData(), m_key.size())};
        auto it = m_children.constFind(key);
        if (it != m_children.constEnd())
            return *it;
        const std::uint32_t id = add(compute(m_styles[parent], tag, classes, inlineStyle, fontColor, fontFace));
        key.bytes = QByteArray(m_key.constData(), m_key.size());
        m_children.insert(std::move(key), id);
        return id;
    }

private:
    Computed compute(const Computed &p, QByteArrayView tag, QByteArrayView classes, QByteArrayView inlineStyle,
                     QByteArrayView fontColor, QByteArrayView fontFace);
    static Attributes attributesFor(const Computed &c);
    static void keyOf(const Computed &c, QByteArray &key);

    std::vector<const Stylesheet *> m_sheets;
    // Held so that no other sheet can be made at its address while this table answers for it.
    std::shared_ptr<const Stylesheet> m_defaultSheet;
    Font m_defaultFont;
    QColor m_defaultTextColor;
    qreal m_defaultHeadIndent;
    std::deque<Computed> m_styles;
    std::deque<Attributes> m_attributes;
    QHash<StyleKey, std::uint32_t> m_children;
    QHash<QByteArray, std::uint32_t> m_ids; // a computed style's bytes -> its number
    QByteArray m_key;
    QByteArray m_styleKey;
    MatchList m_matches;
    std::vector<Stylesheet::Match> m_sheetMatches;
};

Computed StyleTable::compute(const Computed &p, QByteArrayView tag, QByteArrayView classes,
                             QByteArrayView inlineStyle, QByteArrayView fontColor, QByteArrayView fontFace)
{
    Computed c = p;
    c.display = D::DisplayType::Inline;

    // Cascade: built-in defaults, presentational hints, then the stylesheets in order, each by
    // specificity and source order; the style attribute last.
    m_matches.clear();
    auto collect = [&](const Stylesheet &sheet, std::uint64_t origin) {
        m_sheetMatches.clear();
        sheet.collectMatches(tag, classes, m_sheetMatches);
        for (const auto &m : m_sheetMatches)
            m_matches.push_back({(origin << 32) | m.weight, m.declaration});
    };
    collect(Stylesheet::defaults(), 0);
    D hints;
    if (!fontColor.isEmpty()) {
        hints.color = D::parseColor(QString::fromUtf8(fontColor));
        if (hints.color.isValid())
            hints.mask |= D::Color;
    }
    if (!fontFace.isEmpty()) {
        hints.fontFamily = QString::fromUtf8(fontFace);
        hints.monospace = hints.fontFamily.contains(QLatin1String("monospace"), Qt::CaseInsensitive);
        hints.mask |= D::FontFamily;
    }
    if (hints.mask)
        m_matches.push_back({std::uint64_t(1) << 32, &hints});
    std::uint64_t origin = 2;
    for (const Stylesheet *sheet : m_sheets)
        collect(*sheet, origin++);
    sortMatches(m_matches);
    D specified;
    for (const auto &m : m_matches)
        specified.merge(*m.second);
    if (!inlineStyle.isEmpty())
        specified.merge(D::parse(inlineStyle));

    if (specified.has(D::Display))
        c.display = specified.display;
    if (c.display == D::DisplayType::None) {
        c.hidden = true;
        return c;
    }
    if (specified.has(D::Color) && specified.color.isValid())
        c.color = specified.color;
    // Text has no boxes to paint: a block's background (the page's, a paragraph's) belongs to whatever
    // draws the text, so only inline elements give their runs a background, which their inline
    // children share.
    if (specified.has(D::BackgroundColor) && specified.backgroundColor.alpha() > 0)
        c.background = specified.backgroundColor;
    if (c.isBlock())
        c.background = QColor();
    if (specified.has(D::FontFamily)) {
        c.family = specified.fontFamily;
        c.monospace = specified.monospace;
    }
    if (specified.has(D::FontSize)) {
        const float size = specified.fontSize.resolve(p.size);
        if (size > 0) {
            c.size = size;
            c.sizeSet = true;
        }
    }
    if (specified.has(D::FontWeight))
        c.bold = specified.fontWeight == D::Weight::Bold || specified.fontWeight == D::Weight::Bolder;
    if (specified.has(D::FontStyle))
        c.italic = specified.italic;
    if (specified.has(D::TextDecoration))
        c.decoration = p.decoration | specified.decoration; // a parent's line goes on through its children
    if (specified.has(D::WhiteSpace))
        c.whiteSpace = specified.whiteSpace;
    if (specified.has(D::TextAlign))
        c.paragraph.alignment = specified.textAlign;
    if (specified.has(D::LineHeight)) {
        const CssLength &l = specified.lineHeight;
        c.paragraph.lineHeightMultiple = l.unit == CssLength::Number ? l.value : l.resolve(c.size) / c.size;
    }
    if (c.isBlock()) {
        c.paragraph.paragraphSpacingBefore = specified.has(D::MarginTop) ? specified.marginTop.resolve(c.size) : 0;
        c.paragraph.paragraphSpacing = specified.has(D::MarginBottom) ? specified.marginBottom.resolve(c.size) : 0;
        if (specified.has(D::MarginLeft))
            c.indent = p.indent + specified.marginLeft.resolve(c.size);
        c.paragraph.headIndent = m_defaultHeadIndent + c.indent;
        c.paragraph.firstLineHeadIndent =
            c.paragraph.headIndent + (specified.has(D::TextIndent) ? specified.textIndent.resolve(c.size) : 0);
    }
    return c;
}

void StyleTable::keyOf(const Computed &c, QByteArray &key)
{
    key.resize(0);
    auto raw = [&key](const auto &value) { key.append(reinterpret_cast<const char *>(&value), sizeof value); };
    const ParagraphStyle &p = c.paragraph;
    raw(c.size);
    raw(c.indent);
    raw(int(p.alignment));
    for (qreal v : {p.lineSpacing, p.lineHeightMultiple, p.paragraphSpacing, p.paragraphSpacingBefore,
                    p.firstLineHeadIndent, p.headIndent})
        raw(v);
    for (const QColor &colour : {c.color, c.background}) {
        raw(int(colour.spec()));
        raw(colour.isValid() ? colour.rgba64() : QRgba64::fromRgba64(0, 0, 0, 0));
    }
    key.append(char(c.color.isValid())).append(char(c.background.isValid()));
    key.append(char(c.sizeSet)).append(char(c.bold)).append(char(c.italic)).append(char(c.monospace));
    key.append(char(c.decoration)).append(char(c.whiteSpace)).append(char(c.display)).append(char(c.hidden));
    key.append(reinterpret_cast<const char *>(c.family.utf16()), c.family.size() * 2);
}

Attributes StyleTable::attributesFor(const Computed &c)
{
    Attributes a;
    if (!c.family.isEmpty() || c.sizeSet || c.bold || c.italic || c.monospace)
        a.setFont({c.family, c.sizeSet ? qreal(c.size) : 0, c.bold, c.italic, c.monospace});
    if (c.color.isValid())
        a.setForeground(c.color);
    if (c.background.isValid())
        a.setBackground(c.background);
    if (c.decoration & D::Underline)
        a.setUnderline(true);
    if (c.decoration & D::LineThrough)
        a.setStrikethrough(true);
    if (!(c.paragraph == ParagraphStyle{}))
        a.setParagraphStyle(c.paragraph);
    return a;
}

struct Frame {
    std::uint32_t style;
    std::uint32_t serial; // tells frames apart, also one pushed where a popped one stood
    QString link;
    int cells = 0; // table rows: cells seen so far
    bool capturesStyle = false;
    int row = -1; // the nearest enclosing table row (itself when it is one), as an index into the stack
};

// The attributes a rendering uses; every other one is skipped as it is read. The first of a name counts.
struct TagAttributes {
    enum Key { Class, Style, Href, Alt, Color, Face, Count };
    QByteArrayView values[Count];
    bool present[Count] = {};
    QByteArray decoded[Count]; // values that held character references, decoded

    void clear() { std::fill(std::begin(present), std::end(present), false); }
    QByteArrayView value(Key k) const { return present[k] ? values[k] : QByteArrayView(); }
};

// A stretch of output with one style and link, before it becomes a run of attributes.
struct PendingRun {
    int start;
    std::uint32_t style;
    QString link;
};

// Working memory kept per thread between renderings, so that a rendering allocates little beyond its
// result.
struct Scratch {
    std::vector<Frame> stack;
    std::vector<PendingRun> runs;
    std::unique_ptr<StyleTable> table;
    bool inUse = false;
};

class Renderer {
public:
    Renderer(const HtmlOptions &options, qsizetype inputSize);
    ~Renderer();

    void startElement(QByteArrayView name, const TagAttributes &attributes);
    void startImpliedElement();
    void endElement();
    void characters(const char *ch, qsizetype len);
    void lineBreak();
    AttributedString finish();

private:
    static Scratch &acquireScratch();
    void addDocumentStylesheet();
    void ensureRoom(qsizetype n);
    void beginWrite();
    void put(char16_t c) { m_out[m_len++] = c; }
    void dropTrailingSpace();
    void requestBreak();
    void flushBreak();
    void writeContent(QStringView s);
    void appendText(const unsigned char *p, qsizetype len);

    const HtmlOptions &m_options;
    Scratch &m_scratch;
    std::vector<Frame> &m_stack;
    std::vector<PendingRun> &m_runs;
    StyleTable *m_table = nullptr;
    std::unique_ptr<StyleTable> m_documentTable; // when the document brings its own <style>
    std::shared_ptr<Stylesheet> m_documentSheet;
    QString m_text;
    char16_t *m_out = nullptr;
    qsizetype m_len = 0;
    qsizetype m_capacity = 0;
    std::uint32_t m_serial = 0;
    std::uint32_t m_runSerial = 0; // the frame whose text the last run holds
    bool m_trailingSpace = false;
    bool m_suppressSpace = true;
    bool m_pendingBreak = false;
    bool m_breakEndsBlock = false; // the pending break is a block's end: a <br> right after it adds nothing
    bool m_dropNewline = false; // the newline right after <pre> is not content
    QByteArray m_css;
};

Scratch &Renderer::acquireScratch()
{
    thread_local Scratch shared;
    if (!shared.inUse) {
        shared.inUse = true;
        return shared;
    }
    // A rendering inside a rendering on one thread (none happens today) gets scratch space of its own.
    thread_local std::vector<std::unique_ptr<Scratch>> extra;
    for (auto &e : extra) {
        if (!e->inUse) {
            e->inUse = true;
            return *e;
        }
    }
    extra.push_back(std::make_unique<Scratch>());
    extra.back()->inUse = true;
    return *extra.back();
}

Renderer::Renderer(const HtmlOptions &options, qsizetype inputSize)
    : m_options(options)
    , m_scratch(acquireScratch())
    , m_stack(m_scratch.stack)
    , m_runs(m_scratch.runs)
{
    m_stack.clear();
    m_runs.clear();
    const Stylesheet *sheet = options.defaultStyleSheet.get();
    // Bounded: documents with ever-new style attributes must not grow the table without end.
    if (!m_scratch.table || !m_scratch.table->serves(options, sheet) || m_scratch.table->size() > 4096)
        m_scratch.table = std::make_unique<StyleTable>(options, sheet ? std::vector<const Stylesheet *>{sheet}
                                                                      : std::vector<const Stylesheet *>{});
    m_table = m_scratch.table.get();
    m_text.resize(inputSize + 16);
    m_out = reinterpret_cast<char16_t *>(m_text.data());
    m_capacity = m_text.size();
    m_stack.push_back({StyleTable::root, ++m_serial, QString(), 0, false, -1});
}

Renderer::~Renderer()
{
    m_stack.clear();
    m_runs.clear();
    m_scratch.inUse = false;
}

// A <style> block applies to what follows it. The document's blocks grow one sheet of its own, in a
// table of this rendering's own (the shared table stays valid for other documents). Styles already
// computed keep their ids; only the lookups made so far are forgotten, so each block costs its own size.
void Renderer::addDocumentStylesheet()
{
    const QString css = QString::fromUtf8(m_css);
    m_css.clear();
    if (m_documentTable) {
        m_documentSheet->append(css);
        m_documentTable->forgetChildren();
        m_runSerial = 0;
        return;
    }
    m_documentSheet = std::make_shared<Stylesheet>();
    m_documentSheet->append(css);
    std::vector<const Stylesheet *> sheets = m_table->sheets();
    sheets.push_back(m_documentSheet.get());
    auto table = std::make_unique<StyleTable>(m_options, std::move(sheets));
    // Carry the open elements' styles over, so that their ids mean the same in the new table.
    for (Frame &f : m_stack) {
        const Computed &c = m_table->style(f.style);
        f.style = f.style == StyleTable::root ? StyleTable::root : table->add(c);
    }
    for (PendingRun &r : m_runs)
        r.style = table->add(m_table->style(r.style));
    m_documentTable = std::move(table);
    m_table = m_documentTable.get();
    m_runSerial = 0;
}

void Renderer::ensureRoom(qsizetype n)
{
    if (m_len + n <= m_capacity)
        return;
    m_text.resize(std::max(m_capacity * 2, m_len + n + 64));
    m_out = reinterpret_cast<char16_t *>(m_text.data());
    m_capacity = m_text.size();
}

// Starts a run when the element whose text follows differs from the last run's.
void Renderer::beginWrite()
{
    const Frame &top = m_stack.back();
    if (top.serial == m_runSerial)
        return;
    m_runSerial = top.serial;
    if (!m_runs.empty()) {
        PendingRun &last = m_runs.back();
        if (last.style == top.style && last.link == top.link)
            return;
        if (last.start == m_len) { // nothing was written in it
            last.style = top.style;
            last.link = top.link;
            if (m_runs.size() >= 2 && m_runs[m_runs.size() - 2].style == top.style && m_runs[m_runs.size() - 2].link == top.link)
                m_runs.pop_back();
            return;
        }
    }
    m_runs.push_back({int(m_len), top.style, top.link});
}

void Renderer::dropTrailingSpace()
{
    if (m_trailingSpace) {
        --m_len;
        m_trailingSpace = false;
    }
}

void Renderer::requestBreak()
{
    dropTrailingSpace();
    if (m_len > 0)
        m_pendingBreak = true;
    m_breakEndsBlock = false;
    m_suppressSpace = true;
}

void Renderer::flushBreak()
{
    if (!m_pendingBreak)
        return;
    m_pendingBreak = false;
    m_breakEndsBlock = false;
    dropTrailingSpace();
    if (m_len > 0 && m_out[m_len - 1] != u'\n') {
        ensureRoom(1);
        put(u'\n');
    }
}

void Renderer::lineBreak()
{
    if (m_table->style(m_stack.back().style).hidden)
        return;
    beginWrite();
    // "</pre><br>": the block's end already started the next line; the break only confirms it.
    const bool afterBlock = m_pendingBreak && m_breakEndsBlock;
    flushBreak();
    m_suppressSpace = true;
    if (afterBlock)
        return;
    dropTrailingSpace();
    ensureRoom(1);
    put(u'\n');
}

void Renderer::writeContent(QStringView s)
{
    if (s.isEmpty())
        return;
    beginWrite();
    flushBreak();
    ensureRoom(s.size());
    std::memcpy(m_out + m_len, s.utf16(), size_t(s.size()) * sizeof(char16_t));
    m_len += s.size();
    m_trailingSpace = false;
    m_suppressSpace = false;
}

void Renderer::appendText(const unsigned char *p, qsizetype len)
{
    const D::WhiteSpaceMode ws = m_table->style(m_stack.back().style).whiteSpace;
    const bool keepSpaces = ws == D::WhiteSpaceMode::Pre || ws == D::WhiteSpaceMode::PreWrap;
    const bool keepNewlines = keepSpaces || ws == D::WhiteSpaceMode::PreLine;
    beginWrite();
    ensureRoom(len + 1);
    const unsigned char *end = p + len;
    if (m_dropNewline && p < end) {
        if (*p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        m_dropNewline = false;
    }
    while (p < end) {
        const unsigned char b = *p;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f') {
            if (keepNewlines && (b == '\n' || b == '\r')) {
                if (b == '\r' && p + 1 < end && p[1] == '\n')
                    ++p;
                ++p;
                flushBreak();
                if (!keepSpaces)
                    dropTrailingSpace();
                ensureRoom(1 + (end - p));
                put(u'\n');
                m_trailingSpace = false;
                m_suppressSpace = !keepSpaces;
                continue;
            }
            ++p;
            if (keepSpaces) {
                flushBreak();
                ensureRoom(1 + (end - p));
                put(b == '\t' ? u'\t' : u' ');
                m_suppressSpace = false;
                m_trailingSpace = false;
                continue;
            }
            if (m_pendingBreak || m_suppressSpace || m_trailingSpace)
                continue;
            put(u' ');
            m_trailingSpace = true;
            continue;
        }
        if (m_pendingBreak) {
            flushBreak();
            ensureRoom(1 + (end - p));
        }
        m_trailingSpace = false;
        m_suppressSpace = false;
        if (b < 0x80) {
            // Most text is plain ASCII between blanks: copy the run in one go.
            char16_t *out = m_out + m_len;
            do {
                *out++ = *p++;
            } while (p < end && *p > ' ' && *p < 0x80);
            m_len = out - m_out;
            continue;
        }
        // Malformed UTF-8 (only a caller's bytes can be: text from a QString is valid) reads as one
        // replacement character per bad byte, as a browser decodes it.
        char32_t cp;
        int extra;
        if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; extra = 3; }
        else if (b >= 0xE0 && b < 0xF0) { cp = b & 0x0F; extra = 2; }
        else if (b >= 0xC2 && b < 0xE0) { cp = b & 0x1F; extra = 1; }
        else { cp = 0xFFFD; extra = 0; }
        bool valid = extra > 0 && end - p > extra;
        for (int i = 1; valid && i <= extra; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            ++p;
            put(u'\uFFFD');
            continue;
        }
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(char16_t(0xD800 + (cp >> 10)));
            put(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }
}

void Renderer::startElement(QByteArrayView name, const TagAttributes &attributes)
{
    const QByteArrayView href = attributes.value(TagAttributes::Href);
    const QByteArrayView alt = attributes.value(TagAttributes::Alt);
    const bool isFont = name == "font";
    const Frame &parent = m_stack.back();
    Frame frame{0, ++m_serial, parent.link, 0, name == "style", parent.row};
    frame.style = m_table->child(parent.style, name, attributes.value(TagAttributes::Class),
                                 attributes.value(TagAttributes::Style),
                                 isFont ? attributes.value(TagAttributes::Color) : QByteArrayView(),
                                 isFont ? attributes.value(TagAttributes::Face) : QByteArrayView());
    const Computed &c = m_table->style(frame.style);
    const bool preformatted = c.whiteSpace == D::WhiteSpaceMode::Pre
                           && m_table->style(parent.style).whiteSpace != D::WhiteSpaceMode::Pre;
    if (!c.hidden && attributes.present[TagAttributes::Href] && name == "a")
        frame.link = resolveURL(m_options.baseURL, QString::fromUtf8(href));
    const int row = frame.row;
    if (c.display == D::DisplayType::TableRow)
        frame.row = int(m_stack.size());
    m_stack.push_back(std::move(frame));
    if (c.hidden)
        return;

    switch (c.display) {
    case D::DisplayType::Inline:
        break;
    case D::DisplayType::TableCell:
        // Cells after a row's first stand a tab apart.
        if (row >= 0 && m_stack[std::size_t(row)].cells++ > 0) {
            beginWrite();
            flushBreak();
            dropTrailingSpace();
            ensureRoom(1);
            put(u'\t');
            m_suppressSpace = true;
        }
        break;
    case D::DisplayType::ListItem:
        requestBreak();
        writeContent(u"\u2022 ");
        m_suppressSpace = true;
        break;
    default:
        requestBreak();
        break;
    }
    if (preformatted)
        m_dropNewline = true;
    if (attributes.present[TagAttributes::Alt] && name == "img")
        writeContent(QString::fromUtf8(alt).simplified());
}

// A paragraph the reader implies around text outside any element of the body is no paragraph of the
// author's: it must not break lines ("<b>x</b> y" is one line), so it inherits everything.
void Renderer::startImpliedElement()
{
    const Frame &parent = m_stack.back();
    const int row = m_table->style(parent.style).display == D::DisplayType::TableRow ? int(m_stack.size()) : parent.row;
    m_stack.push_back({parent.style, parent.serial, parent.link, 0, false, row});
}

void Renderer::endElement()
{
    if (m_stack.size() <= 1)
        return;
    const Frame &f = m_stack.back();
    const bool block = m_table->style(f.style).isBlock();
    const bool styleEnds = f.capturesStyle;
    m_stack.pop_back();
    if (styleEnds && !m_css.isEmpty())
        addDocumentStylesheet();
    if (block) {
        requestBreak();
        m_breakEndsBlock = m_pendingBreak;
    }
    m_dropNewline = false;
}

void Renderer::characters(const char *ch, qsizetype len)
{
    const Frame &top = m_stack.back();
    if (top.capturesStyle) {
        m_css.append(ch, len);
        return;
    }
    if (m_table->style(top.style).hidden)
        return;
    appendText(reinterpret_cast<const unsigned char *>(ch), len);
}

AttributedString Renderer::finish()
{
    dropTrailingSpace();
    // A last line break ends the last line rather than starting an empty one, as in a browser.
    if (m_len > 0 && m_out[m_len - 1] == u'\n')
        --m_len;
    m_text.truncate(m_len);
    std::vector<AttributedString::Run> runs;
    runs.reserve(m_runs.size());
    for (const PendingRun &r : m_runs) {
        if (r.start >= m_len)
            break;
        if (!runs.empty() && runs.back().start == r.start)
            runs.pop_back();
        runs.push_back({r.start, m_table->attributes(r.style)});
        if (!r.link.isNull())
            runs.back().attributes.setLink(r.link);
    }
    return AttributedString::fromParts(std::move(m_text), std::move(runs));
}

// ---- Reading the markup ----------------------------------------------------------------------------------
//
// One forward pass over the bytes that builds the element tree as the HTML parsers of the desktop
// (libxml2's) do for the markup boards send: the same elements close one another, end tags close what
// they close, and text outside any element of a page gets a paragraph. Every step costs what it reads:
// the open elements of each name and of each end-tag barrier are kept on stacks of their own, so an end
// tag finds what it closes (or that it closes nothing) without walking the open elements, and what it
// closes is popped once. A comment of thousands of unclosed or mismatched tags costs its length.

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }

// UTF-8 of a referenced character; references to nothing, to surrogates or beyond Unicode give U+FFFD.
int encodeUtf8(char32_t cp, char *out)
{
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes the character reference at p ('&'). Answers where the text goes on, or p when there is no
// reference there (the '&' is then text). Named references need their ';' (the board always writes it,
// and "AT&T" stays as written); numeric ones read on without it. Reads at most a few dozen bytes.
const char *decodeReference(const char *p, const char *end, char *out, int *outLength)
{
    const char *q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex)
            ++q;
        const char *digits = q;
        char32_t cp = 0;
        for (; q < end; ++q) {
            const char c = lowered(*q);
            int v;
            if (isAsciiDigit(c))
                v = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else
                break;
            if (cp <= 0x10FFFF) // further digits cannot bring it back into range
                cp = cp * (hex ? 16 : 10) + char32_t(v);
        }
        if (q == digits)
            return p;
        if (q < end && *q == ';')
            ++q;
        *outLength = encodeUtf8(cp, out);
        return q;
    }
    constexpr int longestName = 32;
    const char *name = q;
    while (q < end && q - name <= longestName && (isAsciiLetter(*q) || isAsciiDigit(*q)))
        ++q;
    if (q == name || q >= end || *q != ';' || q - name > longestName)
        return p;
    char buffer[longestName + 1];
    std::memcpy(buffer, name, std::size_t(q - name));
    buffer[q - name] = 0;
    char32_t cp;
    if (std::strcmp(buffer, "apos") == 0) {
        cp = U'\'';
    } else {
        const htmlEntityDesc *entity = htmlEntityLookup(reinterpret_cast<const xmlChar *>(buffer));
        if (!entity)
            return p;
        cp = entity->value;
    }
    *outLength = encodeUtf8(cp, out);
    return q + 1;
}

// Whether the markup is a whole page rather than a fragment of a body.
bool isDocument(const char *data, const char *end)
{
    while (data < end && isBlank(*data))
        ++data;
    const QByteArrayView rest(data, end - data);
    for (const char *start : {"<html", "<!doctype", "<head", "<body", "<?xml"}) {
        const QByteArrayView prefix(start);
        if (rest.size() >= prefix.size() && rest.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What the tree building needs to know of an element name.
struct ElementName {
    QByteArray name;
    enum Kind : std::uint8_t { Plain, LineBreak, Dropped, Empty, RawText, Html, Head, Body } kind = Plain;
    int barrier = -1; // its end-tag barrier class, -1 for ordinary elements
    const QSet<QByteArray> *closes = nullptr; // what its start tag closes when it is the current element
    std::vector<std::uint32_t> open; // stack positions of the open elements of this name
};

// End tags of ordinary elements stop at a <div> or a table part left open: "<b><div>x</b>y" keeps y in
// the <div>. An end tag passes elements of its own class or a lower one.
constexpr int barrierCount = 7;
int barrierOf(QByteArrayView n)
{
    if (n == "div") return 0;
    if (n == "td" || n == "th") return 1;
    if (n == "tr") return 2;
    if (n == "thead" || n == "tbody" || n == "tfoot") return 3;
    if (n == "table") return 4;
    if (n == "head" || n == "body") return 5;
    if (n == "html") return 6;
    return -1;
}

// What a start tag closes when it finds one of these as the current element: the implied ends of
// paragraphs, list items, definitions, table cells and rows, options and links.
const QSet<QByteArray> *closedByStartOf(QByteArrayView n)
{
    using Set = QSet<QByteArray>;
    static const QHash<QByteArray, Set> table = [] {
        const Set headings{"h1", "h2", "h3", "h4", "h5", "h6"};
        const Set blocks{"p", "head", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "xmp"};
        QHash<QByteArray, Set> t;
        t.insert("form", Set{"form", "p", "hr", "dl", "ul", "ol", "menu", "dir", "address", "pre", "listing", "xmp", "head"} | headings);
        t.insert("head", {"p"});
        t.insert("title", {"p"});
        t.insert("body", {"head", "style", "script", "title"});
        t.insert("li", Set{"p", "dl", "address", "pre", "listing", "xmp", "head", "li"} | headings);
        t.insert("hr", {"p", "head"});
        for (const QByteArray &h : headings)
            t.insert(h, Set{"p", "head"} | headings);
        t.insert("dir", {"p", "head"});
        t.insert("address", {"p", "head", "ul"});
        t.insert("pre", {"p", "head", "ul"});
        t.insert("listing", {"p", "head"});
        t.insert("xmp", {"p"});
        t.insert("blockquote", {"p", "head"});
        t.insert("dl", {"p", "dt", "menu", "dir", "address", "pre", "listing", "xmp", "head"});
        t.insert("dt", {"p", "menu", "dir", "address", "pre", "listing", "xmp", "head", "dd"});
        t.insert("dd", {"p", "menu", "dir", "address", "pre", "listing", "xmp", "head", "dt"});
        t.insert("ul", {"p", "head", "ol", "menu", "dir", "address", "pre", "listing", "xmp"});
        t.insert("ol", {"p", "head", "ul"});
        t.insert("menu", {"p", "head", "ul"});
        t.insert("p", Set{"p", "head"} | headings);
        t.insert("div", {"p", "head"});
        t.insert("center", {"font", "b", "i", "p", "head"});
        t.insert("a", {"a", "head"});
        t.insert("caption", {"p"});
        t.insert("colgroup", {"caption", "colgroup", "col", "p"});
        t.insert("col", {"caption", "col", "p"});
        t.insert("table", blocks | Set{"a"});
        t.insert("th", {"th", "td", "p", "span", "font", "a", "b", "i", "u"});
        t.insert("td", {"th", "td", "p", "span", "font", "a", "b", "i", "u"});
        t.insert("tr", {"th", "td", "tr", "caption", "col", "colgroup", "p"});
        t.insert("thead", {"caption", "col", "colgroup"});
        t.insert("tfoot", {"th", "td", "tr", "caption", "col", "colgroup", "thead", "tbody", "p"});
        t.insert("tbody", {"th", "td", "tr", "caption", "col", "colgroup", "thead", "tfoot", "tbody", "p"});
        t.insert("optgroup", {"option"});
        t.insert("option", {"option"});
        t.insert("fieldset", blocks | Set{"legend", "a"});
        return t;
    }();
    const auto it = table.constFind(n.toByteArray());
    return it == table.constEnd() ? nullptr : &*it;
}

ElementName::Kind kindOf(QByteArrayView n)
{
    // <br> writes a line break; <wbr> and <embed> hold nothing a reader sees and close nothing.
    if (n == "br") return ElementName::LineBreak;
    if (n == "wbr" || n == "embed") return ElementName::Dropped;
    for (const char *empty : {"img", "hr", "input", "meta", "link", "area", "base", "basefont", "col", "frame",
                              "isindex", "param"}) {
        if (n == empty)
            return ElementName::Empty;
    }
    if (n == "script" || n == "style") return ElementName::RawText;
    if (n == "html") return ElementName::Html;
    if (n == "head") return ElementName::Head;
    if (n == "body") return ElementName::Body;
    return ElementName::Plain;
}

class MarkupReader {
public:
    explicit MarkupReader(Renderer &renderer)
        : m_renderer(renderer)
    {
    }

    void read(const char *p, const char *end);

private:
    std::uint32_t intern(const char *name, const char *nameEnd);
    void text(const char *p, const char *end);
    void content(const char *p, qsizetype size);
    void startTag(std::uint32_t id, bool selfClosing);
    void endTag(std::uint32_t id);
    void push(std::uint32_t id, bool implied);
    void pop();
    const char *readStartTag(const char *p, const char *end);
    const char *readEndTag(const char *p, const char *end);
    const char *readRawText(std::uint32_t id, const char *p, const char *end);
    void keepAttribute(QByteArrayView name, const char *value, const char *valueEnd);

    Renderer &m_renderer;
    std::deque<ElementName> m_names;
    QHash<QByteArray, std::uint32_t> m_ids;
    QByteArray m_lowered;
    std::vector<std::uint32_t> m_stack;
    std::array<std::vector<std::uint32_t>, barrierCount> m_barriers; // stack positions by barrier class
    int m_ignoredRoots = 0; // <html>, <head> and <body> tags that opened nothing; their end tags end nothing
    TagAttributes m_attributes;
    std::uint32_t m_html = 0, m_head = 0, m_body = 0, m_p = 0;
};

std::uint32_t MarkupReader::intern(const char *name, const char *nameEnd)
{
    m_lowered.resize(nameEnd - name);
    for (qsizetype i = 0; i < m_lowered.size(); ++i)
        m_lowered[i] = lowered(name[i]);
    const auto it = m_ids.constFind(m_lowered);
    if (it != m_ids.constEnd())
        return *it;
    ElementName e;
    e.name = m_lowered;
    e.kind = kindOf(e.name);
    e.barrier = barrierOf(e.name);
    e.closes = closedByStartOf(e.name);
    m_names.push_back(std::move(e));
    const auto id = std::uint32_t(m_names.size() - 1);
    m_ids.insert(m_names.back().name, id);
    return id;
}

void MarkupReader::push(std::uint32_t id, bool implied)
{
    ElementName &e = m_names[id];
    const auto at = std::uint32_t(m_stack.size());
    e.open.push_back(at);
    if (e.barrier >= 0)
        m_barriers[std::size_t(e.barrier)].push_back(at);
    m_stack.push_back(id);
    if (implied)
        m_renderer.startImpliedElement();
    else
        m_renderer.startElement(e.name, m_attributes);
}

void MarkupReader::pop()
{
    ElementName &e = m_names[m_stack.back()];
    e.open.pop_back();
    if (e.barrier >= 0)
        m_barriers[std::size_t(e.barrier)].pop_back();
    m_stack.pop_back();
    m_renderer.endElement();
}

void MarkupReader::startTag(std::uint32_t id, bool selfClosing)
{
    const ElementName &e = m_names[id];
    switch (e.kind) {
    case ElementName::LineBreak:
        m_renderer.lineBreak();
        return;
    case ElementName::Dropped:
        return;
    default:
        break;
    }
    if (e.closes) {
        while (!m_stack.empty() && e.closes->contains(m_names[m_stack.back()].name))
            pop();
    }
    // One <html> at the root, a <head> only right inside it, one <body>: repeated ones open nothing.
    if ((e.kind == ElementName::Html && !m_stack.empty()) || (e.kind == ElementName::Head && m_stack.size() != 1)
        || (e.kind == ElementName::Body && !m_names[m_body].open.empty())) {
        ++m_ignoredRoots;
        return;
    }
    push(id, false);
    if (e.kind == ElementName::Empty || selfClosing)
        pop();
}

void MarkupReader::endTag(std::uint32_t id)
{
    const ElementName &e = m_names[id];
    if (e.kind == ElementName::Html || e.kind == ElementName::Head || e.kind == ElementName::Body) {
        if (m_ignoredRoots > 0) {
            --m_ignoredRoots;
            return;
        }
    }
    if (e.open.empty())
        return; // nothing of that name is open
    const std::uint32_t at = e.open.back();
    // Any element of a higher barrier class opened since then keeps the end tag from reaching it.
    for (int b = e.barrier + 1; b < barrierCount; ++b) {
        const auto &opened = m_barriers[std::size_t(b)];
        if (!opened.empty() && opened.back() > at)
            return;
    }
    while (m_stack.size() > at)
        pop();
}

// Text outside any element, or right in <html> or <head>, goes into a paragraph of its own.
void MarkupReader::content(const char *p, qsizetype size)
{
    if (size <= 0)
        return;
    if (m_stack.empty() || m_stack.back() == m_html || m_stack.back() == m_head) {
        bool blank = true;
        for (qsizetype i = 0; i < size && blank; ++i)
            blank = isBlank(p[i]);
        if (!blank) {
            m_attributes.clear();
            push(m_p, true);
        }
    }
    m_renderer.characters(p, size);
}

// Text between tags: character references decoded, NUL bytes left out.
void MarkupReader::text(const char *p, const char *end)
{
    const char *from = p;
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            char decoded[4];
            int length = 0;
            const char *next = decodeReference(p, end, decoded, &length);
            if (next == p) {
                ++p;
                continue;
            }
            content(from, p - from);
            content(decoded, length);
            p = from = next;
        } else if (c == 0) {
            content(from, p - from);
            from = ++p;
        } else {
            ++p;
        }
    }
    content(from, p - from);
}

void MarkupReader::keepAttribute(QByteArrayView name, const char *value, const char *valueEnd)
{
    static const std::pair<const char *, TagAttributes::Key> kept[] = {
        {"class", TagAttributes::Class}, {"style", TagAttributes::Style}, {"href", TagAttributes::Href},
        {"alt", TagAttributes::Alt},     {"color", TagAttributes::Color}, {"face", TagAttributes::Face},
    };
    if (name.size() < 3 || name.size() > 5)
        return;
    for (const auto &[keptName, key] : kept) {
        if (m_attributes.present[key] || name.compare(QByteArrayView(keptName), Qt::CaseInsensitive) != 0)
            continue;
        m_attributes.present[key] = true;
        const QByteArrayView raw(value, valueEnd - value);
        if (!raw.contains('&')) {
            m_attributes.values[key] = raw;
            return;
        }
        QByteArray &out = m_attributes.decoded[key];
        out.resize(0);
        const char *q = value;
        while (q < valueEnd) {
            char decoded[4];
            int length = 0;
            const char *next = *q == '&' ? decodeReference(q, valueEnd, decoded, &length) : q;
            if (next == q) {
                out.append(*q++);
            } else {
                out.append(decoded, length);
                q = next;
            }
        }
        m_attributes.values[key] = out;
        return;
    }
}

// p is at "<" and a letter. Answers where reading goes on, or nullptr when the markup ends inside the tag
// (a tag cut off is dropped with what follows it, as a browser does).
const char *MarkupReader::readStartTag(const char *p, const char *end)
{
    const char *q = p + 1;
    const char *name = q;
    while (q < end && !isBlank(*q) && *q != '/' && *q != '>')
        ++q;
    const std::uint32_t id = intern(name, q);
    m_attributes.clear();
    bool selfClosing = false;
    for (;;) {
        while (q < end && (isBlank(*q) || (*q == '/' && !(q + 1 < end && q[1] == '>'))))
            ++q;
        if (q >= end)
            return nullptr;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') { // "/>"
            selfClosing = true;
            q += 2;
            break;
        }
        const char *attributeName = q++; // a name may start with '='
        while (q < end && !isBlank(*q) && *q != '/' && *q != '>' && *q != '=')
            ++q;
        const QByteArrayView attribute(attributeName, q - attributeName);
        const char *afterName = q;
        while (q < end && isBlank(*q))
            ++q;
        if (q >= end || *q != '=') {
            q = afterName; // an attribute without a value: none the rendering uses
            continue;
        }
        ++q;
        while (q < end && isBlank(*q))
            ++q;
        if (q >= end)
            return nullptr;
        const char *value;
        const char *valueEnd;
        if (*q == '"' || *q == '\'') {
            value = q + 1;
            valueEnd = static_cast<const char *>(std::memchr(value, *q, std::size_t(end - value)));
            if (!valueEnd)
                return nullptr;
            q = valueEnd + 1;
        } else {
            value = q;
            while (q < end && !isBlank(*q) && *q != '>')
                ++q;
            valueEnd = q;
        }
        keepAttribute(attribute, value, valueEnd);
    }
    startTag(id, selfClosing);
    if (m_names[id].kind == ElementName::RawText && !selfClosing)
        return readRawText(id, q, end);
    return q;
}

// Script and style hold text up to their own end tag, markup or not.
const char *MarkupReader::readRawText(std::uint32_t id, const char *p, const char *end)
{
    const QByteArray &name = m_names[id].name;
    const char *q = p;
    while (q < end) {
        const char *lt = static_cast<const char *>(std::memchr(q, '<', std::size_t(end - q)));
        if (!lt)
            break;
        const char *n = lt + 2;
        if (lt + 1 < end && lt[1] == '/' && end - n >= name.size()
            && QByteArrayView(n, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (n + name.size() == end || isBlank(n[name.size()]) || n[name.size()] == '/' || n[name.size()] == '>')) {
            m_renderer.characters(p, lt - p);
            return lt;
        }
        q = lt + 1;
    }
    m_renderer.characters(p, end - p);
    return end;
}

// p is at "</".
const char *MarkupReader::readEndTag(const char *p, const char *end)
{
    const char *q = p + 2;
    if (q < end && isAsciiLetter(*q)) {
        const char *name = q;
        while (q < end && !isBlank(*q) && *q != '/' && *q != '>')
            ++q;
        const std::uint32_t id = intern(name, q);
        const char *close = static_cast<const char *>(std::memchr(q, '>', std::size_t(end - q)));
        if (!close)
            return nullptr;
        endTag(id);
        return close + 1;
    }
    // "</>" is nothing; "</" and anything else up to ">" a comment.
    const char *close = static_cast<const char *>(std::memchr(q, '>', std::size_t(end - q)));
    return close ? close + 1 : nullptr;
}

void MarkupReader::read(const char *p, const char *end)
{
    auto internLiteral = [this](QByteArrayView name) { return intern(name.begin(), name.end()); };
    m_html = internLiteral("html");
    m_head = internLiteral("head");
    m_body = internLiteral("body");
    m_p = internLiteral("p");
    // A fragment goes inside a body, as a browser puts it.
    if (!isDocument(p, end)) {
        m_attributes.clear();
        startTag(m_body, false);
    }
    const char *from = p;
    while (p < end) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', std::size_t(end - p)));
        if (!lt || lt + 1 >= end)
            break;
        const char next = lt[1];
        if (!isAsciiLetter(next) && next != '/' && next != '!' && next != '?') {
            p = lt + 1; // a '<' that starts no markup is text
            continue;
        }
        text(from, lt);
        if (isAsciiLetter(next)) {
            p = readStartTag(lt, end);
        } else if (next == '/') {
            p = readEndTag(lt, end);
        } else if (next == '!' && end - lt >= 4 && lt[2] == '-' && lt[3] == '-') {
            const qsizetype close = QByteArrayView(lt + 4, end - lt - 4).indexOf("-->");
            p = close < 0 ? end : lt + 4 + close + 3;
        } else { // <!DOCTYPE …>, <?xml …?> and the like
            const char *close = static_cast<const char *>(std::memchr(lt, '>', std::size_t(end - lt)));
            p = close ? close + 1 : end;
        }
        if (!p)
            p = end; // the markup ended inside a tag
        from = p;
    }
    text(from, end);
    while (!m_stack.empty())
        pop();
}

} // namespace

AttributedString attributedStringFromHTML(QByteArrayView html, const HtmlOptions &options)
{
    Renderer renderer(options, html.size());
    MarkupReader reader(renderer);
    reader.read(html.data(), html.data() + html.size());
    return renderer.finish();
}

AttributedString attributedStringFromHTML(const QByteArray &html, const HtmlOptions &options)
{
    return attributedStringFromHTML(QByteArrayView(html), options);
}

AttributedString attributedStringFromHTML(const QString &html, const HtmlOptions &options)
{
    // Encoded into a buffer kept per thread: one allocation less per comment.
    thread_local QByteArray utf8;
    QStringEncoder encoder(QStringEncoder::Utf8);
    utf8.resize(encoder.requiredSpace(html.size()));
    const char *end = encoder.appendToBuffer(utf8.data(), html);
    QByteArray input = std::exchange(utf8, QByteArray()); // a nested call gets a buffer of its own
    AttributedString result = attributedStringFromHTML(QByteArrayView(input.constData(), end - input.constData()), options);
    utf8 = std::move(input);
    return result;
}

} // namespace text

namespace text {

namespace {

bool hasScheme(QStringView ref)
{
    if (ref.isEmpty() || !((ref[0] >= u'a' && ref[0] <= u'z') || (ref[0] >= u'A' && ref[0] <= u'Z')))
        return false;
    for (qsizetype i = 1; i < ref.size(); ++i) {
        const QChar c = ref[i];
        if (c == u':')
            return true;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                     || c == u'+' || c == u'-' || c == u'.';
        if (!ok)
            return false;
    }
    return false;
}

// RFC 3986 5.2.4.
QString removeDotSegments(QStringView path)
{
    if (!path.contains(u'.'))
        return path.toString();
    QList<QStringView> out;
    const bool absolute = path.startsWith(u'/');
    const auto segments = path.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView s = segments[i];
        const bool last = i + 1 == segments.size();
        if (s == u".") {
            if (last)
                out.append(QStringView());
        } else if (s == u"..") {
            if (out.size() > (absolute ? 1 : 0))
                out.removeLast();
            if (last)
                out.append(QStringView());
        } else {
            out.append(s);
        }
    }
    QString result;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (i > 0)
            result.append(u'/');
        result.append(out[i]);
    }
    if (absolute && !result.startsWith(u'/'))
        result.prepend(u'/');
    return result;
}

} // namespace

QString resolveURL(QStringView base, QStringView reference)
{
    const QStringView ref = reference.trimmed();
    if (base.isEmpty() || hasScheme(ref))
        return ref.toString();
    // Split the base: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
    const qsizetype colon = base.indexOf(u':');
    if (colon < 0)
        return ref.toString();
    const QStringView scheme = base.left(colon + 1);
    QStringView rest = base.mid(colon + 1);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest = rest.left(hash);
    QStringView authority;
    bool hasAuthority = false;
    if (rest.startsWith(u"//")) {
        hasAuthority = true;
        qsizetype end = 2;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?')
            ++end;
        authority = rest.mid(2, end - 2);
        rest = rest.mid(end);
    }
    const qsizetype q = rest.indexOf(u'?');
    const QStringView basePath = q >= 0 ? rest.left(q) : rest;
    const QStringView baseQuery = q >= 0 ? rest.mid(q) : QStringView();
    // Joins the pieces into one string, allocated once.
    auto join = [&](std::initializer_list<QStringView> parts) {
        qsizetype size = scheme.size() + (hasAuthority ? 2 + authority.size() : 0);
        for (QStringView part : parts)
            size += part.size();
        QString out;
        out.reserve(size);
        out.append(scheme);
        if (hasAuthority)
            out.append(u"//").append(authority);
        for (QStringView part : parts)
            out.append(part);
        return out;
    };

    if (ref.startsWith(u"//")) {
        hasAuthority = false;
        return join({ref});
    }
    if (ref.isEmpty())
        return join({basePath, baseQuery});
    if (ref.startsWith(u'#'))
        return join({basePath, baseQuery, ref});
    if (ref.startsWith(u'?'))
        return join({basePath, ref});

    qsizetype pathEnd = 0;
    while (pathEnd < ref.size() && ref[pathEnd] != u'?' && ref[pathEnd] != u'#')
        ++pathEnd;
    const QStringView refPath = ref.left(pathEnd);
    const QStringView refTail = ref.mid(pathEnd);
    if (refPath.startsWith(u'/') && !refPath.contains(u'.'))
        return join({refPath, refTail}); // the usual case: an absolute path, nothing to remove
    QString merged;
    if (refPath.startsWith(u'/')) {
        merged = refPath.toString();
    } else if (hasAuthority && basePath.isEmpty()) {
        merged = QLatin1Char('/') + refPath.toString();
    } else {
        const qsizetype slash = basePath.lastIndexOf(u'/');
        merged = basePath.left(slash + 1).toString() + refPath.toString();
    }
    return join({removeDotSegments(merged), refTail});
}

QString plainTextFromHTML(const QString &html)
{
    return attributedStringFromHTML(html).string();
}

} // namespace text
