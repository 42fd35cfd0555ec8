// The comment stylesheet: the "comment_style" resource with the scheme's colours filled in.
#include "theme/KVRColours.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/text/stylesheet.h"

#include <algorithm>
#include <cmath>

namespace {

// Links a placeholder word in the template to a SchemeColours member and to the default getter
// used when the pending scheme's colour at that member is invalid.
struct Placeholder {
    const char *word;
    QColor SchemeColours::*field;
    QColor (*getter)();
};

// Replaced in this order; "POSTDATA" (no colour) is removed before them.
const Placeholder kPlaceholders[] = {
    {"TEXTCOLOR", &SchemeColours::labelTextColor, &KVRColours::labelTextColor},
    {"BACKRGOUNDCOLOR", &SchemeColours::threadCellColour, &KVRColours::threadCellColour},
    {"LINKCOLOUR", &SchemeColours::linkTextColor, &KVRColours::linkTextColor},
    {"QUOTECOLOUR", &SchemeColours::quoteTextColor, &KVRColours::quoteTextColor},
    {"QLC", &SchemeColours::linkTextColor, &KVRColours::linkTextColor},
    {"N_LINK_COLOUR", &SchemeColours::linkTextColor, &KVRColours::linkTextColor},
    {"RLC", &SchemeColours::quoteLinkTextColour, &KVRColours::quoteLinkTextColour},
};

int truncatedComponent(float component)
{
    // Components are stored with 16 bits; the small allowance keeps 128/255 from reading as 127.99.
    return std::clamp(int(std::floor(double(component) * 255.0 + 1e-4)), 0, 255);
}

} // namespace

// Gives six uppercase hex digits with no '#', two per component, and ignores alpha. Red 1.0, green
// 0.5 and blue 0 give "FF7F00". An invalid colour gives a null string, so its placeholder is
// replaced by nothing.
QString KVRColours::hexString(const QColor &colour)
{
    if (!colour.isValid())
        return QString();
    // Converts first so that a colour held as HSV or CMYK still yields RGB components.
    const QColor rgb = colour.toRgb();
    return QStringLiteral("%1%2%3")
        .arg(truncatedComponent(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(truncatedComponent(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(truncatedComponent(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Takes a template, returns CSS, and replaces every occurrence of each word in kPlaceholders
// order.
QString KVRColours::styleSheetText(const QString &templateText, const SchemeColours *pending)
{
    QString css = templateText;
    css.remove(QStringLiteral("POSTDATA"));
    for (const Placeholder &p : kPlaceholders) {
        // A null pending sends every placeholder to its default getter.
        QColor colour = pending ? pending->*(p.field) : QColor();
        if (!colour.isValid())
            colour = p.getter();
        // This works on a copy of the template, so the template stays reusable.
        css.replace(QLatin1String(p.word), hexString(colour));
    }
    return css;
}

QString KVRColours::fillStyleSheetTemplate(const QString &templateText)
{
    return styleSheetText(templateText, nullptr);
}

// Returns a null string when the resource is missing, and later calls keep returning that cached
// null.
QString KVRColours::styleSheetTemplate()
{
    // The resource is compiled in and never changes: read it once (thread-safe static initialisation).
    static const QString text = [] {
        const QString css = foundation::Bundle::main().stringForResource(QStringLiteral("comment_style"),
                                                                          QStringLiteral("css"));
        // Comments then render with the renderer's own defaults rather than failing.
        if (css.isNull())
            foundation::log(QStringLiteral("comment_style.css is missing from the bundle."));
        return css;
    }();
    return text;
}

// The scheme number is not used, so every scheme gets the same default colours.
QString KVRColours::styleSheetForColourScheme(int /*scheme*/)
{
    return fillStyleSheetTemplate(styleSheetTemplate());
}

std::shared_ptr<const text::Stylesheet> KVRColours::makeStylesheet(const QString &css)
{
    return text::Stylesheet::fromText(css);
}

std::shared_ptr<const text::Stylesheet> KVRColours::CSSWithColourScheme(int scheme)
{
    return makeStylesheet(styleSheetForColourScheme(scheme));
}

// Prefers the stylesheet held by the shared manager's colours. Without one, it parses a new
// stylesheet on each call, because nothing here stores it.
std::shared_ptr<const text::Stylesheet> KVRColours::CSS()
{
    std::shared_ptr<const text::Stylesheet> held = sharedManager().colours()->CSS;
    if (held)
        return held;
    return CSSWithColourScheme(-1);
}
