#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

namespace text {
class Stylesheet;
}
namespace ui {
class SearchBar;
}

// The colours, flags and comment stylesheet of one applied scheme. A published value is never changed:
// applying a scheme publishes a new one whole, so readers on background threads (the comment renderer)
// always see one scheme's values. A field without a colour is an invalid QColor.
struct SchemeColours {
    QColor threadCellColour;
    QColor darkThreadCellColour;
    QColor redCellColour;
    QColor greenCellColour;
    QColor backgroundColour;
    QColor labelTextColor;
    QColor placeholderLabelColour;
    QColor nameColour;
    QColor quoteLinkTextColour;
    QColor quoteTextColor;
    QColor linkTextColor;
    QColor adminCapcodeColour;
    QColor developerCapcodeColour;
    QColor moderatorCapcodeColour;
    std::shared_ptr<const text::Stylesheet> CSS;
    bool customCellHighlightsEnabled = false;
    bool themeIsDark = false;
    int scrollIndicatorStyle = 0;
};

// The five colour schemes: 0 "Classic", 1 "Classic B", 2 "Night", 3 "Grey", 4 "Simple".
//
// Class operations give each scheme's table colours; one shared holder keeps what the scheme applied last
// holds; the role getters return the held colour, or the current scheme's (setting "StockThemeValue")
// while nothing is held. Everything here may be read from any thread; schemes are applied on the main one.
class KVRColours
{
public:
    enum Scheme : int { Classic = 0, ClassicB = 1, Night = 2, Grey = 3, Simple = 4 };
    static constexpr int SchemeCount = 5;

    // The shared holder, created empty on first use and kept for the whole process.
    static KVRColours &sharedManager();

    // The holder's values: empty until a scheme is applied, never null.
    std::shared_ptr<const SchemeColours> colours() const;
    // Fills the holder for `scheme` and publishes it; only the app-wide application of a scheme calls it.
    void loadColoursForColourScheme(int scheme);

    // Per-scheme tables: an invalid colour for a number outside 0-4.
    static QColor threadCellColourWithColourScheme(int scheme);
    static QColor backgroundColourWithColourScheme(int scheme);
    static QColor labelTextColorWithColourScheme(int scheme);
    static QColor nameColourWithColourScheme(int scheme);
    static QColor quoteTextColorWithColourScheme(int scheme);
    static QColor quoteLinkTextColourWithColourScheme(int scheme);
    static QColor linkTextColorWithColourScheme(int scheme);
    static QColor redCellColourWithColourScheme(int scheme);
    static QColor greenCellColourWithColourScheme(int scheme);
    static QColor adminCapcodeColourForColourScheme(int scheme);
    static QColor developerCapcodeColourForColourScheme(int scheme);
    static QColor moderatorCapcodeColourForColourScheme(int scheme);

    // The label colour in effect (labelTextColor()) at `alpha`; the scheme selects nothing.
    static QColor labelTextColourWithColourScheme(int scheme, double alpha);
    // labelTextColourWithColourScheme at alpha 0.6.
    static QColor placeholderLabelColourWithColourScheme(int scheme);

    // Style values: NO / 0 for every scheme but 2 ("Night"). The integers are the phone toolkit's
    // enumeration values for keyboard appearance, status-bar style, bar style and scroll-indicator style.
    static bool themeIsDarkForColourScheme(int scheme);
    static bool customCellHighlightsEnabledForColourScheme(int scheme);
    static int keyboardForThemeWithScheme(int scheme);
    static int statusBarStyleForScheme(int scheme);
    static int barStyleForColourScheme(int scheme);
    static int scrollIndicatorStyleForColourScheme(int scheme);

    // The scheme's fixed name; a null QString for a number outside 0-4.
    static QString themeNameForScheme(int scheme);

    // Role getters: the held colour, else the current scheme's.
    static QColor threadCellColour();
    static QColor darkThreadCellColour();
    static QColor redCellColour();
    static QColor greenCellColour();
    static QColor backgroundColour();
    static QColor labelTextColor();
    static QColor placeholderLabelColour();
    static QColor nameColour();
    static QColor quoteLinkTextColour();
    static QColor quoteTextColor();
    static QColor linkTextColor();
    static QColor adminCapcodeColour();
    static QColor developerCapcodeColour();
    static QColor moderatorCapcodeColour();
    // The held comment stylesheet, else CSSWithColourScheme of the current scheme.
    static std::shared_ptr<const text::Stylesheet> CSS();
    // The held label colour at `alpha`, else labelTextColourWithColourScheme for the current scheme.
    static QColor labelTextColorWithAlpha(double alpha);
    // The holder's flags, with no fallback (NO, NO, 0 before any scheme is applied).
    static bool customCellHighlightsEnabled();
    static bool themeIsDark();
    static int scrollIndicatorStyle();

    // The comment stylesheet: the "comment_style" resource with its colour placeholders filled from the
    // role getters (not from the argument). A colour is six upper-case hex digits, each component times
    // 255 truncated.
    static QString styleSheetForColourScheme(int scheme);
    static std::shared_ptr<const text::Stylesheet> CSSWithColourScheme(int scheme);
    // Fills the placeholders of `templateText` from the role getters; exposed for the stylesheet's users.
    static QString fillStyleSheetTemplate(const QString &templateText);
    // A colour as the stylesheet writes it: "RRGGBB".
    static QString hexString(const QColor &colour);

    // Applies the scheme app-wide: fills the holder, then sets the appearance of every control kind.
    // `reload` changes nothing.
    static void setAppearanceSettingsWithSchemeReload(int scheme, bool reload);
    static void setAppearanceSettingsWithScheme(int scheme);
    // Applies the scheme, themes table header/footer labels and the status bar, and answers the label
    // colour, which the calling screen keeps as its text colour.
    static QColor getTextColoursAndThemeWithScheme(int scheme);
    static void colouriseStatusBarWithColour(const QColor &colour);
    // The in-app browser in the scheme's colours: buttons in the label colour, bars in the thread-cell
    // colour. The caller presents it.
    static class ZVModalWebViewController *modalWebControllerWithURL(const QUrl &url);
    // The same browser without its wrapper, to be pushed onto a navigation stack.
    static class ZVWebViewController *webControllerWithURL(const QUrl &url);
    // The selected-cell background of table cells: a translucent blue for scheme 2, the default otherwise.
    static void setSelectionStyle(int scheme);
    // The image's shape filled with `colour`, keeping the image's transparency.
    static QImage filledImageFromWithColor(const QImage &image, const QColor &colour);
    // The text colour of a search bar's field: the label colour; nothing without a search bar.
    static void setTextFieldColour(ui::SearchBar *searchBar);

    KVRColours(const KVRColours &) = delete;
    KVRColours &operator=(const KVRColours &) = delete;

private:
    KVRColours();
    // The stylesheet text with colours from `pending` (a scheme being loaded, not yet published) where it
    // has them, else from the role getters.
    static QString styleSheetText(const QString &templateText, const SchemeColours *pending);
    static QString styleSheetTemplate();
    static std::shared_ptr<const text::Stylesheet> makeStylesheet(const QString &css);
    std::atomic<std::shared_ptr<const SchemeColours>> m_colours;
};
