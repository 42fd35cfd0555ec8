#include "platform/text/html_renderer.h"

#include <libxml/HTMLparser.h>
#include <libxml/dict.h>

#include <QHash>
#include <QStringEncoder>

#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace text {

namespace {

using D = StyleDeclaration;

constexpr int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                           | HTML_PARSE_NOIMPLIED | HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC;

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

bool equalsName(const xmlChar *a, const xmlChar *b)
{
    return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0;
}

QByteArrayView viewOf(const xmlChar *s)
{
    return s ? QByteArrayView(reinterpret_cast<const char *>(s), qsizetype(std::strlen(reinterpret_cast<const char *>(s))))
             : QByteArrayView();
}

// Compares a NUL-terminated name with a literal without a library call: names are short and most
// comparisons fail at the first character.
template<std::size_t N>
bool nameIs(const xmlChar *name, const char (&literal)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name[i] != static_cast<xmlChar>(literal[i]))
            return false;
    }
    return true;
}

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

    std::uint32_t add(Computed c)
    {
        m_attributes.push_back(attributesFor(c));
        m_styles.push_back(std::move(c));
        return std::uint32_t(m_styles.size() - 1);
    }

    std::uint32_t child(std::uint32_t parent, const xmlChar *name, QByteArrayView classes, QByteArrayView inlineStyle,
                        QByteArrayView fontColor, QByteArrayView fontFace)
    {
        if (m_styles[parent].hidden)
            return parent;
        m_key.resize(0);
        const QByteArrayView tag = viewOf(name);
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

    std::vector<const Stylesheet *> m_sheets;
    // Held so that no other sheet can be made at its address while this table answers for it.
    std::shared_ptr<const Stylesheet> m_defaultSheet;
    Font m_defaultFont;
    QColor m_defaultTextColor;
    qreal m_defaultHeadIndent;
    std::deque<Computed> m_styles;
    std::deque<Attributes> m_attributes;
    QHash<StyleKey, std::uint32_t> m_children;
    QByteArray m_key;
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
    const xmlChar *name;
    std::uint32_t style;
    std::uint32_t serial; // tells frames apart, also one pushed where a popped one stood
    QString link;
    int cells = 0; // table rows: cells seen so far
    bool capturesStyle = false;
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

    void startElement(const xmlChar *name, const xmlChar **atts);
    void startImpliedElement(const xmlChar *name);
    void endElement(const xmlChar *name);
    void characters(const xmlChar *ch, int len);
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
    void appendText(const unsigned char *p, int len);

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
    m_stack.push_back({nullptr, StyleTable::root, ++m_serial, QString(), 0, false});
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

void Renderer::appendText(const unsigned char *p, int len)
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
        // libxml2 hands over valid UTF-8.
        char32_t cp;
        int extra;
        if (b >= 0xF0) { cp = b & 0x07; extra = 3; }
        else if (b >= 0xE0) { cp = b & 0x0F; extra = 2; }
        else { cp = b & 0x1F; extra = 1; }
        if (end - p <= extra) {
            p = end;
            put(u'\uFFFD');
            break;
        }
        for (int i = 1; i <= extra; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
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


void Renderer::startElement(const xmlChar *name, const xmlChar **atts)
{
    const xmlChar *classes = nullptr, *style = nullptr, *href = nullptr, *alt = nullptr, *fontColor = nullptr,
                  *fontFace = nullptr;
    if (atts) {
        for (const xmlChar **a = atts; a[0]; a += 2) {
            const xmlChar *value = a[1];
            if (!value)
                continue;
            const xmlChar *n = a[0];
            switch (n[0]) {
            case 'c':
                if (nameIs(n, "class")) classes = value;
                else if (nameIs(n, "color")) fontColor = value;
                break;
            case 's': if (nameIs(n, "style")) style = value; break;
            case 'h': if (nameIs(n, "href")) href = value; break;
            case 'a': if (nameIs(n, "alt")) alt = value; break;
            case 'f': if (nameIs(n, "face")) fontFace = value; break;
            default: break;
            }
        }
    }
    const bool isFont = nameIs(name, "font");
    const Frame &parent = m_stack.back();
    Frame frame{name, 0, ++m_serial, parent.link, 0, nameIs(name, "style")};
    frame.style = m_table->child(parent.style, name, viewOf(classes), viewOf(style),
                                 isFont ? viewOf(fontColor) : QByteArrayView(), isFont ? viewOf(fontFace) : QByteArrayView());
    const Computed &c = m_table->style(frame.style);
    const bool preformatted = c.whiteSpace == D::WhiteSpaceMode::Pre
                           && m_table->style(parent.style).whiteSpace != D::WhiteSpaceMode::Pre;
    if (!c.hidden && href && nameIs(name, "a"))
        frame.link = resolveURL(m_options.baseURL, QString::fromUtf8(viewOf(href)));
    m_stack.push_back(std::move(frame));
    if (c.hidden)
        return;

    switch (c.display) {
    case D::DisplayType::Inline:
        break;
    case D::DisplayType::TableCell: {
        for (auto it = m_stack.rbegin() + 1; it != m_stack.rend(); ++it) {
            if (m_table->style(it->style).display == D::DisplayType::TableRow) {
                if (it->cells++ > 0) {
                    beginWrite();
                    flushBreak();
                    dropTrailingSpace();
                    ensureRoom(1);
                    put(u'\t');
                    m_suppressSpace = true;
                }
                break;
            }
        }
        break;
    }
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
    if (alt && nameIs(name, "img"))
        writeContent(QString::fromUtf8(viewOf(alt)).simplified());
}

// A paragraph the parser implies around top-level text is no paragraph of the author's: it must not
// break lines ("<b>x</b> y" is one line), so it inherits everything.
void Renderer::startImpliedElement(const xmlChar *name)
{
    const Frame &parent = m_stack.back();
    m_stack.push_back({name, parent.style, parent.serial, parent.link, 0, false});
}

void Renderer::endElement(const xmlChar *name)
{
    // The parser closes elements for us; an end tag it passes on for an element not open is ignored.
    std::size_t i = m_stack.size();
    while (i > 1 && !(m_stack[i - 1].name == name || equalsName(m_stack[i - 1].name, name)))
        --i;
    if (i <= 1)
        return;
    while (m_stack.size() >= i) {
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
    }
    m_dropNewline = false;
}

void Renderer::characters(const xmlChar *ch, int len)
{
    const Frame &top = m_stack.back();
    if (top.capturesStyle) {
        m_css.append(reinterpret_cast<const char *>(ch), len);
        return;
    }
    if (m_table->style(top.style).hidden)
        return;
    appendText(ch, len);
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

// The renderer the parser of this thread is feeding (the parser context is reset on every read, so
// nothing of ours can live in it).
thread_local Renderer *currentRenderer = nullptr;

Renderer *rendererOf(void *) { return currentRenderer; }

void onStart(void *ctx, const xmlChar *name, const xmlChar **atts)
{
    // The commonest elements, and empty ones whose style shows nowhere: no frame for them.
    if (name[0] == 'b' && name[1] == 'r' && name[2] == 0) {
        rendererOf(ctx)->lineBreak();
        return;
    }
    // Elements a browser takes as empty but the parser does not: it hangs what follows them inside them,
    // and a hidden one (embed) would hide that too. They get no frame, so what follows is their parent's.
    if (nameIs(name, "wbr") || nameIs(name, "embed"))
        return;
    // Elements the parser adds on its own (the paragraph it opens around text outside any element) come
    // with names that are not from its dictionary.
    if (xmlDictOwns(static_cast<htmlParserCtxtPtr>(ctx)->dict, name) == 1)
        rendererOf(ctx)->startElement(name, atts);
    else
        rendererOf(ctx)->startImpliedElement(name);
}
void onEnd(void *ctx, const xmlChar *name)
{
    if (!nameIs(name, "br") && !nameIs(name, "wbr") && !nameIs(name, "embed"))
        rendererOf(ctx)->endElement(name);
}
void onCharacters(void *ctx, const xmlChar *ch, int len) { rendererOf(ctx)->characters(ch, len); }
// Never resolve external entities or fetch anything.
xmlParserInputPtr onResolveEntity(void *, const xmlChar *, const xmlChar *) { return nullptr; }

// Whether the markup is a whole page rather than a fragment of a body.
bool isDocument(const char *data, int size)
{
    int i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r' || data[i] == '\f'))
        ++i;
    const QByteArrayView rest(data + i, size - i);
    for (const char *start : {"<html", "<!doctype", "<head", "<body", "<?xml"}) {
        const QByteArrayView prefix(start);
        if (rest.size() >= prefix.size() && rest.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One parser context per thread, reused: making a context costs more than parsing a short comment.
// The push interface reads the whole comment as one chunk; it skips the input-window refills the memory
// reader makes every few characters, which cost a third of the parse.
struct ParserContext {
    htmlParserCtxtPtr ctxt = nullptr;
    ParserContext()
    {
        htmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.startElement = onStart;
        sax.endElement = onEnd;
        sax.characters = onCharacters;
        sax.ignorableWhitespace = onCharacters;
        sax.cdataBlock = onCharacters;
        sax.resolveEntity = onResolveEntity;
        sax.initialized = 1;
        // No user data: callbacks get the context itself, whose dictionary tells implied elements apart.
        ctxt = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    }
    void parse(const char *data, int size)
    {
        // No encoding named: the input is UTF-8 already (naming it would run it through a converter).
        if (xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr) != 0)
            return;
        htmlCtxtUseOptions(ctxt, parseOptions);
        // A fragment goes inside a body, as a browser puts it: libxml2's push reader drops text that
        // follows a top-level element otherwise ("<b>x</b> y").
        if (!isDocument(data, size))
            htmlParseChunk(ctxt, "<body>", 6, 0);
        htmlParseChunk(ctxt, data, size, 1);
        if (ctxt->myDoc) {
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
    }
    ~ParserContext()
    {
        if (ctxt)
            htmlFreeParserCtxt(ctxt);
    }
};

} // namespace

AttributedString attributedStringFromHTML(QByteArrayView html, const HtmlOptions &options)
{
    Renderer renderer(options, html.size());
    if (html.isEmpty())
        return renderer.finish();
    // libxml2's global set-up must not run on two threads at once; a function-local static runs it once.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    thread_local ParserContext parser;
    if (!parser.ctxt)
        return renderer.finish();
    Renderer *outer = currentRenderer;
    currentRenderer = &renderer;
    parser.parse(html.data(), int(html.size()));
    currentRenderer = outer;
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
