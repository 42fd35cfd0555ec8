/*
 * Reads a small part of CSS: rules whose selectors are single compound selectors (a tag, classes,
 * :link or :visited) and whose declarations set the text properties parseProperty knows; anything
 * else is skipped. append strips comments and cuts the text into blocks, and addRule files each
 * usable selector under its first class, its tag or the universal list, with a weight made of
 * specificity and rule index. computedFor gathers the selectors an element's tag and classes
 * satisfy, sorts them by weight and merges their declarations, each overriding only the properties
 * it set. fromText keeps a small shared cache of parsed sheets, and defaults holds built-in
 * element styles.
 */
#include "platform/text/stylesheet.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace text {

namespace {

using D = StyleDeclaration;

// Any of these in a selector makes it a descendant selector, which parseCompound rejects.
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

QString stripComments(const QString &css)
{
    if (!css.contains(QLatin1String("/*")))
        return css;
    QString out;
    out.reserve(css.size());
    qsizetype i = 0;
    while (i < css.size()) {
        const qsizetype open = css.indexOf(QLatin1String("/*"), i);
        if (open < 0) {
            out.append(QStringView(css).mid(i));
            break;
        }
        out.append(QStringView(css).mid(i, open - i));
        const qsizetype close = css.indexOf(QLatin1String("*/"), open + 2);
        if (close < 0)
            break;
        out.append(u' ');
        i = close + 2;
    }
    return out;
}

// Reads an optional sign, then digits and dots; the rest, trimmed, is the unit. There is no
// exponent: "1e3px" gives 1 with unit "e3px", which parseLength rejects.
bool parseNumber(QStringView s, float *value, QStringView *unit)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < s.size() && (s[i].isDigit() || s[i] == u'.'))
        ++i;
    if (i == digitsStart)
        return false;
    // toFloat checks what the scan took, so "1.2.3" or a lone "." fails here.
    bool ok = false;
    *value = s.left(i).toFloat(&ok);
    *unit = s.mid(i).trimmed();
    return ok;
}

CssLength parseLength(QStringView v, bool unitlessIsNumber)
{
    float number = 0;
    QStringView unit;
    if (!parseNumber(v, &number, &unit))
        return {};
    // A bare number is a multiplier where `unitlessIsNumber` allows it (line-height), else points.
    if (unit.isEmpty())
        return {number, unitlessIsNumber ? CssLength::Number : CssLength::Pt};
    if (unit.compare(u"px", Qt::CaseInsensitive) == 0 || unit.compare(u"pt", Qt::CaseInsensitive) == 0)
        // A CSS pixel is a point of the drawing surface, as on the platform these stylesheets come from.
        return {number, CssLength::Pt};
    if (unit.compare(u"em", Qt::CaseInsensitive) == 0 || unit.compare(u"rem", Qt::CaseInsensitive) == 0)
        return {number, CssLength::Em};
    if (unit == u"%")
        return {number, CssLength::Percent};
    // "2ex" gives {1, Em}.
    if (unit.compare(u"ex", Qt::CaseInsensitive) == 0)
        return {number / 2, CssLength::Em};
    // Other units (cm, vw) give an unset length; every caller tests isSet before using one.
    return {};
}

CssLength parseFontSize(QStringView v)
{
    static const struct { const char16_t *name; float pt; } keywords[] = {
        {u"xx-small", 9}, {u"x-small", 10}, {u"small", 13}, {u"medium", 16},
        {u"large", 18}, {u"x-large", 24}, {u"xx-large", 32},
    };
    for (const auto &k : keywords) {
        if (v.compare(k.name, Qt::CaseInsensitive) == 0)
            return {k.pt, CssLength::Pt};
    }
    // Relative keywords become em factors, scaled by the font size given to resolve.
    if (v.compare(u"smaller", Qt::CaseInsensitive) == 0)
        return {0.83f, CssLength::Em};
    if (v.compare(u"larger", Qt::CaseInsensitive) == 0)
        return {1.2f, CssLength::Em};
    // A unitless font size counts as points: "12" gives 12 pt.
    return parseLength(v, false);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QColor parseHex(QStringView h)
{
    // Every character must be a hex digit before any length is tried, so "#12g" is invalid.
    for (QChar c : h) {
        if (hexValue(c) < 0)
            return {};
    }
    // Each digit is repeated (times 17): "f80" gives 255, 136, 0.
    if (h.size() == 3)
        return QColor(hexValue(h[0]) * 17, hexValue(h[1]) * 17, hexValue(h[2]) * 17);
    if (h.size() == 6)
        return QColor(hexValue(h[0]) * 16 + hexValue(h[1]), hexValue(h[2]) * 16 + hexValue(h[3]),
                      hexValue(h[4]) * 16 + hexValue(h[5]));
    // Any other length, four and eight digits included, gives an invalid colour.
    return {};
}

QColor parseFunctionColor(QStringView v)
{
    const qsizetype open = v.indexOf(u'(');
    const qsizetype close = v.lastIndexOf(u')');
    if (open < 0 || close < open)
        return {};
    const auto parts = v.mid(open + 1, close - open - 1).split(u',');
    // Only the comma-separated form is read: "rgb(255 0 0)" is one part and gives no colour. A
    // fourth part is alpha, so "rgba(...)" reads the same way.
    if (parts.size() < 3)
        return {};
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        QStringView p = parts[i].trimmed();
        // Percent channels scale by 2.55: "50%" gives 127.5, rounded to 128.
        const bool percent = p.endsWith(u'%');
        if (percent)
            p.chop(1);
        bool ok = false;
        const float n = p.toFloat(&ok);
        if (!ok || !std::isfinite(n))
            return {};
        // Clamped before it becomes an integer: "rgb(1e12, 0, 0)" is as red as 255.
        rgb[i] = int(std::clamp(percent ? n * 2.55f : n, 0.f, 255.f) + 0.5f);
    }
    float alpha = 1;
    if (parts.size() >= 4) {
        bool ok = false;
        alpha = parts[3].trimmed().toFloat(&ok);
        // An alpha that does not read as a number leaves the colour opaque.
        if (!ok || !std::isfinite(alpha))
            alpha = 1;
    }
    QColor c(rgb[0], rgb[1], rgb[2]);
    c.setAlphaF(std::clamp(alpha, 0.f, 1.f));
    return c;
}

void setMargins(D &d, QStringView value)
{
    std::vector<CssLength> parts;
    // Split at spaces only; "auto" counts as zero.
    for (QStringView p : value.split(u' ', Qt::SkipEmptyParts))
        parts.push_back(p.compare(u"auto", Qt::CaseInsensitive) == 0 ? CssLength{0, CssLength::Pt}
                                                                      : parseLength(p, false));
    // A wrong count or any unreadable part leaves all three margins unchanged.
    if (parts.empty() || parts.size() > 4)
        return;
    for (const CssLength &l : parts) {
        if (!l.isSet())
            return;
    }
    const CssLength top = parts[0];
    const CssLength bottom = parts.size() >= 3 ? parts[2] : parts[0];
    // CSS order is top, right, bottom, left, and right is not kept: "1em 2em 3em" gives top 1em,
    // bottom 3em, left 2em.
    const CssLength left = parts.size() == 4 ? parts[3] : parts.size() >= 2 ? parts[1] : parts[0];
    d.marginTop = top;
    d.marginBottom = bottom;
    d.marginLeft = left;
    d.mask |= D::MarginTop | D::MarginBottom | D::MarginLeft;
}

// Each known property sets its field and its mask bit; unknown names, and values a branch cannot
// read, leave `d` as it was.
void parseProperty(D &d, QStringView name, QStringView value)
{
    auto is = [&](const char16_t *n) { return name.compare(n, Qt::CaseInsensitive) == 0; };
    auto valueIs = [&](const char16_t *n) { return value.compare(n, Qt::CaseInsensitive) == 0; };
    if (is(u"color")) {
        const QColor c = D::parseColor(value);
        if (c.isValid()) {
            d.color = c;
            d.mask |= D::Color;
        }
    } else if (is(u"background-color") || is(u"background")) {
        // The shorthand may carry an image or position too; its colour is whichever value parses as one.
        QColor c = D::parseColor(value);
        // Tried whole, then word by word, the first colour winning: "url(x.png) #fff" yields
        // white.
        if (!c.isValid() && is(u"background")) {
            for (QStringView part : value.split(u' ', Qt::SkipEmptyParts)) {
                c = D::parseColor(part);
                if (c.isValid())
                    break;
            }
        }
        if (c.isValid()) {
            d.backgroundColor = c;
            d.mask |= D::BackgroundColor;
        }
    } else if (is(u"font-family")) {
        d.fontFamily = value.toString();
        // A family list mentioning monospace or courier anywhere marks the text monospace.
        d.monospace = value.contains(u"monospace", Qt::CaseInsensitive) || value.contains(u"courier", Qt::CaseInsensitive);
        d.mask |= D::FontFamily;
    } else if (is(u"font-size")) {
        const CssLength l = parseFontSize(value);
        if (l.isSet()) {
            d.fontSize = l;
            d.mask |= D::FontSize;
        }
    } else if (is(u"font-weight")) {
        float n = 0;
        QStringView unit;
        // Numeric weights of 600 and up read as bold, lower ones as normal; a number with a unit,
        // or any other word, sets nothing.
        if (valueIs(u"bold")) d.fontWeight = D::Weight::Bold;
        else if (valueIs(u"bolder")) d.fontWeight = D::Weight::Bolder;
        else if (valueIs(u"lighter")) d.fontWeight = D::Weight::Lighter;
        else if (valueIs(u"normal")) d.fontWeight = D::Weight::Normal;
        else if (parseNumber(value, &n, &unit) && unit.isEmpty())
            d.fontWeight = n >= 600 ? D::Weight::Bold : D::Weight::Normal;
        else
            return;
        d.mask |= D::FontWeight;
    } else if (is(u"font-style")) {
        // Any other value still sets the property, to upright, so "normal" overrides an earlier
        // italic when merged.
        d.italic = valueIs(u"italic") || valueIs(u"oblique");
        d.mask |= D::FontStyle;
    } else if (is(u"text-decoration") || is(u"text-decoration-line")) {
        std::uint8_t dec = D::NoDecoration;
        // Other words are ignored, so "none" sets no decoration yet marks the property set,
        // clearing an earlier one when merged.
        for (QStringView part : value.split(u' ', Qt::SkipEmptyParts)) {
            if (part.compare(u"underline", Qt::CaseInsensitive) == 0)
                dec |= D::Underline;
            else if (part.compare(u"line-through", Qt::CaseInsensitive) == 0)
                dec |= D::LineThrough;
        }
        d.decoration = dec;
        d.mask |= D::TextDecoration;
    } else if (is(u"line-height")) {
        // "normal" is kept as a zero multiplier; a unitless value such as 1.5 scales the font size
        // in resolve.
        CssLength l = valueIs(u"normal") ? CssLength{0, CssLength::Number} : parseLength(value, true);
        if (l.isSet()) {
            d.lineHeight = l;
            d.mask |= D::LineHeight;
        }
    } else if (is(u"margin")) {
        setMargins(d, value);
    } else if (is(u"margin-top") || is(u"margin-bottom") || is(u"margin-left") || is(u"text-indent")) {
        // One length for the side named; "auto" is not read here and sets nothing.
        const CssLength l = parseLength(value, false);
        if (!l.isSet())
            return;
        if (is(u"margin-top")) { d.marginTop = l; d.mask |= D::MarginTop; }
        else if (is(u"margin-bottom")) { d.marginBottom = l; d.mask |= D::MarginBottom; }
        else if (is(u"margin-left")) { d.marginLeft = l; d.mask |= D::MarginLeft; }
        else { d.textIndent = l; d.mask |= D::TextIndent; }
    } else if (is(u"text-align")) {
        // Unlisted values fall back to left here, to Inline for display and to Normal for
        // white-space, and each still marks its property set.
        if (valueIs(u"center")) d.textAlign = Qt::AlignHCenter;
        else if (valueIs(u"right") || valueIs(u"end")) d.textAlign = Qt::AlignRight;
        else if (valueIs(u"justify")) d.textAlign = Qt::AlignJustify;
        else d.textAlign = Qt::AlignLeft;
        d.mask |= D::TextAlign;
    } else if (is(u"display")) {
        if (valueIs(u"none")) d.display = D::DisplayType::None;
        else if (valueIs(u"block") || valueIs(u"table") || valueIs(u"flex") || valueIs(u"grid"))
            d.display = D::DisplayType::Block;
        else if (valueIs(u"list-item")) d.display = D::DisplayType::ListItem;
        else if (valueIs(u"table-row")) d.display = D::DisplayType::TableRow;
        else if (valueIs(u"table-cell")) d.display = D::DisplayType::TableCell;
        else d.display = D::DisplayType::Inline;
        d.mask |= D::Display;
    } else if (is(u"white-space")) {
        if (valueIs(u"pre")) d.whiteSpace = D::WhiteSpaceMode::Pre;
        else if (valueIs(u"pre-wrap")) d.whiteSpace = D::WhiteSpaceMode::PreWrap;
        else if (valueIs(u"pre-line")) d.whiteSpace = D::WhiteSpaceMode::PreLine;
        else if (valueIs(u"nowrap")) d.whiteSpace = D::WhiteSpaceMode::NoWrap;
        else d.whiteSpace = D::WhiteSpaceMode::Normal;
        d.mask |= D::WhiteSpace;
    }
}

// Splits at `sep` outside quotes and parentheses.
template<typename F>
void splitOutside(QStringView s, QChar sep, F &&each)
{
    qsizetype start = 0, depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // Inside a quote only the same quote ends it, so a separator quoted as in 'a;b' does not
        // split.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // A stray ')' cannot push the depth below zero, so later separators still split.
            depth = std::max<qsizetype>(0, depth - 1);
        } else if (c == sep && depth == 0) {
            each(s.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always passed, even empty: "a;" yields "a" and "", which callers skip.
    each(s.mid(start));
}

// One compound selector such as "span.quote", "a:link", ".a.b" or "*"; false when it cannot be matched
// exactly here.
bool parseCompound(QStringView s, QByteArray *tag, std::vector<QByteArray> *classes)
{
    if (s.isEmpty())
        return false;
    // Combinators, ids and attribute selectors are rejected whole: "div p", "a>b", "#x",
    // "a[href]".
    for (QChar c : s) {
        if (isSpace(c) || c == u'>' || c == u'+' || c == u'~' || c == u'#' || c == u'[')
            return false;
    }
    qsizetype i = 0;
    auto readName = [&]() {
        const qsizetype start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'-' || s[i] == u'_'))
            ++i;
        return s.mid(start, i - start);
    };
    // "*" matches any tag; only classes or pseudo-classes may follow it.
    if (s[0] == u'*') {
        i = 1;
    } else if (s[0] != u'.' && s[0] != u':') {
        *tag = readName().toString().toLower().toUtf8();
        // A first character that cannot start a name, such as '!', leaves the tag empty.
        if (tag->isEmpty())
            return false;
    }
    while (i < s.size()) {
        if (s[i] == u'.') {
            ++i;
            const QStringView name = readName();
            if (name.isEmpty())
                return false;
            // Class names keep their case and are compared byte for byte with the element's.
            classes->push_back(name.toUtf8());
        } else if (s[i] == u':') {
            ++i;
            // ":link" and ":visited" are accepted and then ignored, so "a:link" matches every a
            // element.
            const QStringView pseudo = readName();
            // Every link here is unvisited and shown; state-dependent pseudo-classes never match.
            if (pseudo.compare(u"link", Qt::CaseInsensitive) != 0 && pseudo.compare(u"visited", Qt::CaseInsensitive) != 0)
                return false;
        } else {
            // Any other character rejects the selector, as in "p(x)".
            return false;
        }
    }
    return true;
}

bool isClassSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls `each` with every name of a class attribute; stops early when it answers true.
template<typename F>
bool anyClass(QByteArrayView classes, F &&each)
{
    // `each` also gets each name's offset in `classes`, which collectMatches uses to look behind
    // it.
    qsizetype i = 0;
    const qsizetype n = classes.size();
    while (i < n) {
        while (i < n && isClassSeparator(classes[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !isClassSeparator(classes[i]))
            ++i;
        // Leading, trailing or repeated separators yield no empty names.
        if (i > start && each(classes.sliced(start, i - start), start))
            return true;
    }
    return false;
}

bool hasClass(QByteArrayView classes, QByteArrayView name)
{
    // Whole names, case-sensitive: class "ab" does not hold "a".
    return anyClass(classes, [&](QByteArrayView c, qsizetype) { return c == name; });
}

} // namespace

float CssLength::resolve(float fontSize) const
{
    // Pt is absolute; Em and Number scale by `fontSize`, Percent by a hundredth of it: 150% of 12
    // gives 18.
    switch (unit) {
    case None: return 0;
    case Pt: return value;
    case Em: return value * fontSize;
    case Percent: return value * fontSize / 100.f;
    case Number: return value * fontSize;
    }
    return 0;
}

// Overwrites only what `o` has set, so merging in ascending weight leaves each property from the
// last declaration that set it.
void StyleDeclaration::merge(const StyleDeclaration &o)
{
    if (o.has(Color)) color = o.color;
    if (o.has(BackgroundColor)) backgroundColor = o.backgroundColor;
    // The monospace flag travels with the family it was read from.
    if (o.has(FontFamily)) {
        fontFamily = o.fontFamily;
        monospace = o.monospace;
    }
    if (o.has(FontSize)) fontSize = o.fontSize;
    if (o.has(FontWeight)) fontWeight = o.fontWeight;
    if (o.has(FontStyle)) italic = o.italic;
    if (o.has(TextDecoration)) decoration = o.decoration;
    if (o.has(LineHeight)) lineHeight = o.lineHeight;
    if (o.has(MarginTop)) marginTop = o.marginTop;
    if (o.has(MarginBottom)) marginBottom = o.marginBottom;
    if (o.has(MarginLeft)) marginLeft = o.marginLeft;
    if (o.has(TextIndent)) textIndent = o.textIndent;
    if (o.has(TextAlign)) textAlign = o.textAlign;
    if (o.has(Display)) display = o.display;
    if (o.has(WhiteSpace)) whiteSpace = o.whiteSpace;
    mask |= o.mask;
}

QColor StyleDeclaration::parseColor(QStringView v)
{
    v = v.trimmed();
    if (v.isEmpty())
        return {};
    if (v[0] == u'#')
        return parseHex(v.mid(1));
    // Any value starting "rgb", "rgba" included, is read as a function.
    if (v.startsWith(u"rgb", Qt::CaseInsensitive))
        return parseFunctionColor(v);
    if (v.compare(u"transparent", Qt::CaseInsensitive) == 0)
        return QColor(0, 0, 0, 0);
    // Only values starting with a letter are tried as names; one starting with a digit, such as
    // "123", goes straight to the bare hex reading and gives 17, 34, 51.
    if (v[0].isLetter()) {
        const QColor named = QColor::fromString(v);
        if (named.isValid())
            return named;
    }
    // Quirks mode reads a bare six- or three-digit hex value as a colour.
    return parseHex(v);
}

StyleDeclaration StyleDeclaration::parse(QStringView body)
{
    D d;
    // Split at ';' outside quotes and parentheses, so "url(a;b)" stays whole.
    splitOutside(body, u';', [&](QStringView decl) {
        const qsizetype colon = decl.indexOf(u':');
        // A piece without ':' or starting with it is skipped.
        if (colon <= 0)
            return;
        const QStringView name = decl.left(colon).trimmed();
        QStringView value = decl.mid(colon + 1).trimmed();
        // "!important" and anything after '!' are dropped; an important declaration weighs as any
        // other.
        const qsizetype important = value.indexOf(u'!');
        if (important >= 0)
            value = value.left(important).trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            parseProperty(d, name, value);
    });
    return d;
}

StyleDeclaration StyleDeclaration::parse(QByteArrayView utf8)
{
    return parse(QString::fromUtf8(utf8));
}

void Stylesheet::addRule(QStringView selectors, QStringView body)
{
    // The index this body will take in `m_declarations`; it is used up only when some selector is
    // kept, so rules whose selectors all fail leave no gap.
    const int declIndex = int(m_declarations.size());
    bool used = false;
    splitOutside(selectors, u',', [&](QStringView selector) {
        Selector sel;
        // An unusable selector drops out alone: in "p, a:hover" the rule still applies to p.
        if (!parseCompound(selector.trimmed(), &sel.tag, &sel.classes))
            return;
        // 16 per class plus 1 for a tag: ".a.b" gives 32, "p.x" 17, "p" 1, "*" 0.
        const std::uint32_t specificity = std::uint32_t(sel.classes.size()) * 16 + (sel.tag.isEmpty() ? 0 : 1);
        // Specificity in the top 12 bits and rule index in the low 20, so weight orders by
        // specificity, then source order: ".a" in rule 3 weighs (16 << 20) | 3.
        sel.weight = (std::min<std::uint32_t>(specificity, 0xfff) << 20) | std::min<std::uint32_t>(declIndex, 0xfffff);
        sel.declaration = declIndex;
        // Filed under its first class only, never under its tag as well; collectMatches checks the
        // other classes.
        if (!sel.classes.empty())
            m_byClass[sel.classes.front()].push_back(std::move(sel));
        else if (!sel.tag.isEmpty())
            m_byTag[sel.tag].push_back(std::move(sel));
        else
            m_universal.push_back(std::move(sel));
        used = true;
    });
    if (used) {
        m_declarations.push_back(StyleDeclaration::parse(body));
        ++m_ruleCount;
    }
}

std::shared_ptr<const Stylesheet> Stylesheet::parse(const QString &css)
{
    auto sheet = std::make_shared<Stylesheet>();
    sheet->append(css);
    return sheet;
}

void Stylesheet::append(const QString &css)
{
    // Grows with every call, comments included, keeping the full source the sheet was built from.
    m_text += css;
    const QString clean = stripComments(css);
    const QStringView s(clean);
    qsizetype i = 0;
    while (i < s.size()) {
        // Text after the last block, without a '{', is ignored.
        const qsizetype open = s.indexOf(u'{', i);
        if (open < 0)
            break;
        QStringView prelude = s.mid(i, open - i).trimmed();
        // At-rules without a block ("@charset ...;") end at their semicolon.
        while (prelude.startsWith(u'@')) {
            // "@charset "x"; p" leaves "p"; a prelude still starting with '@' has its block
            // skipped below.
            const qsizetype semicolon = prelude.indexOf(u';');
            if (semicolon < 0)
                break;
            prelude = prelude.mid(semicolon + 1).trimmed();
        }
        // Find the block's end, allowing nested blocks (at-rules such as @media).
        qsizetype depth = 1, j = open + 1;
        // Depth counting lets an @media block with rules inside be skipped as one.
        for (; j < s.size() && depth > 0; ++j) {
            if (s[j] == u'{') ++depth;
            else if (s[j] == u'}') --depth;
        }
        // `j` stops one past the closing '}', so the body excludes both braces.
        const QStringView body = s.mid(open + 1, std::max<qsizetype>(0, j - open - 2));
        // At-rule blocks (@media, @font-face) do not apply to text in a label.
        if (!prelude.startsWith(u'@'))
            addRule(prelude, body);
        i = j;
    }
}

// A process-wide cache of the eight most recently used sheets, matched by exact text: a hit moves
// to the back, and when full the front, least recently used, is evicted.
std::shared_ptr<const Stylesheet> Stylesheet::fromText(const QString &css)
{
    static QMutex mutex;
    static std::vector<std::shared_ptr<const Stylesheet>> recent; // most recent last
    constexpr std::size_t capacity = 8;
    {
        QMutexLocker lock(&mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if ((*it)->text() == css) {
                auto hit = *it;
                recent.erase(it);
                recent.push_back(hit);
                return hit;
            }
        }
    }
    // Parsed with the lock released, so other callers are not held meanwhile; two callers missing
    // on the same text each parse and add a sheet.
    auto sheet = parse(css);
    QMutexLocker lock(&mutex);
    if (recent.size() >= capacity)
        recent.erase(recent.begin());
    recent.push_back(sheet);
    return sheet;
}

const Stylesheet &Stylesheet::defaults()
{
    // Built once on first call, even when several threads make it at the same time, and kept until
    // exit.
    static const std::shared_ptr<const Stylesheet> sheet = parse(QStringLiteral(
        "html, body, p, div, pre, blockquote, ul, ol, dl, dt, dd, table, h1, h2, h3, h4, h5, h6, center, hr,"
        " address, form, fieldset, header, footer, section, article, aside, nav, figure, figcaption, main"
        " { display: block }"
        "li { display: list-item }"
        "tr { display: table-row }"
        "td, th { display: table-cell }"
        "head, script, style, title, meta, link, noscript, template, iframe, object, embed, select"
        " { display: none }"
        "b, strong, th { font-weight: bold }"
        "i, em, cite, var, dfn, address { font-style: italic }"
        "u, ins { text-decoration: underline }"
        "s, strike, del { text-decoration: line-through }"
        "a:link { text-decoration: underline; color: #0000EE }"
        "pre, code, tt, kbd, samp { font-family: monospace }"
        "pre { white-space: pre }"
        "p { margin-bottom: 1em }"
        "h1 { font-size: 2em; font-weight: bold }"
        "h2 { font-size: 1.5em; font-weight: bold }"
        "h3 { font-size: 1.17em; font-weight: bold }"
        "h4 { font-weight: bold }"
        "h5 { font-size: 0.83em; font-weight: bold }"
        "h6 { font-size: 0.67em; font-weight: bold }"
        "small { font-size: smaller }"
        "big { font-size: larger }"
        "blockquote { margin-left: 40px }"
        "ul, ol { margin-left: 40px }"
        "center { text-align: center }"));
    return *sheet;
}

void Stylesheet::collectMatches(QByteArrayView tag, QByteArrayView classes, std::vector<Match> &out) const
{
    // fromRawData wraps the bytes without copying, for the lookup below only; it must not outlive
    // `tag`.
    const QByteArray tagKey = QByteArray::fromRawData(tag.data(), tag.size());
    auto consider = [&](const Selector &sel) {
        // Selector tags were lower-cased when read, so `tag` must be lower case to match.
        if (!sel.tag.isEmpty() && QByteArrayView(sel.tag) != tag)
            return;
        // Index 0 is the class the selector was filed under, already found when it is reached
        // through `m_byClass`; tag and universal selectors have no classes.
        for (std::size_t i = 1; i < sel.classes.size(); ++i) {
            if (!hasClass(classes, sel.classes[i]))
                return;
        }
        // The pointer into `m_declarations` holds while the sheet is not appended to; computedFor
        // uses it at once.
        out.push_back({sel.weight, &m_declarations[std::size_t(sel.declaration)]});
    };
    for (const Selector &sel : m_universal)
        consider(sel);
    if (!m_byTag.isEmpty()) {
        auto it = m_byTag.constFind(tagKey);
        if (it != m_byTag.constEnd()) {
            for (const Selector &sel : *it)
                consider(sel);
        }
    }
    if (m_byClass.isEmpty() || classes.isEmpty())
        return;
    // Each class of the element, once.
    anyClass(classes, [&](QByteArrayView name, qsizetype start) {
        // A name seen earlier in the attribute is skipped: for class="x y x" the rules under x are
        // considered once.
        if (hasClass(classes.first(start), name))
            return false;
        auto it = m_byClass.constFind(QByteArray::fromRawData(name.data(), name.size()));
        if (it != m_byClass.constEnd()) {
            for (const Selector &sel : *it)
                consider(sel);
        }
        return false;
    });
}

StyleDeclaration Stylesheet::computedFor(QByteArrayView tag, QByteArrayView classes) const
{
    std::vector<Match> matches;
    collectMatches(tag, classes, matches);
    // Stable, so equal weights keep collection order, and the heaviest match merges last and wins:
    // for <p class="x">, "p { color: red }" and ".x { color: blue }" give blue.
    std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) { return a.weight < b.weight; });
    StyleDeclaration d;
    for (const Match &m : matches)
        d.merge(*m.declaration);
    return d;
}

} // namespace text
