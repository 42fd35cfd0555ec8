#pragma once

#include <QByteArray>
#include <QCalendar>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include "platform/text/attributed_label.h"
#include "platform/text/attributed_string.h"

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;
class KVRLoadingDataView;
namespace net {
struct HttpError;
}
namespace ui {
class AlertController;
class ImageView;
class Label;
class ViewController;
}

// Helpers shared by nearly every screen: text and time conversions, board limits, capcodes, flags,
// filters, alerts, random names and the paths inside the application's folder.
//
// A class of static operations only. Apart from the shared calendar it keeps no state, so every operation
// is safe to call from the comment-rendering background queue unless its comment says otherwise.
//
// Values that come from the service's JSON follow one convention: an invalid QVariant is "absent", and a
// QVariant holding std::nullptr_t is the JSON null (what QJsonValue::toVariant makes of null).
class KVRSharedMethods
{
public:
    KVRSharedMethods() = delete;

    // ---- Text, HTML and times ----------------------------------------------------------------------------

    // The comment or subject HTML rendered with the current scheme's comment stylesheet, relative links
    // resolved against "applewebdata://0". A null `html` is absent and gives no result.
    static std::optional<text::AttributedString> attributedStringFromHTML(const QString &html);

    // The bytes read as UTF-8; absent when they are not valid UTF-8. The scheme is not used.
    static std::optional<QString> stringFromDataWithColourScheme(const QByteArray &data, int colourScheme);

    // The title markup of a thread: "" when either value is JSON null, else the subject when present (even
    // when empty), else the comment, else "". Returned unrendered.
    static QString titleHTMLFromHTMLSubjectComment(const QVariant &subject, const QVariant &comment);

    // The plain text of the title markup's source (subject, else comment), rendered by the comment renderer.
    // With `limitText`, texts longer than 200 UTF-16 units are cut to 200 and given "…"; the cut never splits
    // a surrogate pair (the text is then one unit shorter). Without it (the teaser of a catalogue tile, which
    // filters match) a text is cut at 4,000 units, twice the longest comment the board takes. Only the first
    // 32,768 units of the markup are read (8,192 for a limited title), so whatever a board sends, a title
    // costs what a long comment does; a text made from markup cut short ends in "…".
    static QString stringFromHTMLSubjectCommentLimitText(const QVariant &subject, const QVariant &comment,
                                                         bool limitText);
    // A plain title as a title is shown and kept: its first 200 UTF-16 units and "…" when longer.
    static QString limitedTitleText(const QString &title);
    // The title markup as a watched thread keeps it: no more of it than limited titles are made from.
    static QString boundedTitleHTML(const QString &html);

    // Every line-break character (U+000A-U+000D, U+0085, U+2028, U+2029) replaced by one blank.
    static QString stringByRemovingLinesFromString(const QString &string);

    // Marks quotes of the opening post with " [OP]" and dead quotes with "[!] ". Only quotes of exactly
    // `postID` are marked: with opening post 100 a quote of 1001 is left alone.
    static void addOPIdentifierToCommentWithPostID(QString &comment, const QString &postID);

    // The one Gregorian calendar of the process.
    static const QCalendar &sharedCalendar();

    // "%li %@": the number, a blank, the unit.
    static QString stringFromIntegerSuffix(qint64 value, const QString &suffix);

    // The age of `date` as seen at `now`: the largest non-zero of years, days, hours, minutes and seconds
    // ("1 y", "23 h", "5 m", "12 s"), "?" under one second, negative when `date` lies after `now`.
    static QString timeDifferenceBetweenStart(const QDateTime &date, const QDateTime &now);
    // The same age worked out by calendar steps in local time for every pair of dates (the general
    // path the above takes where a daylight-saving change or a calendar year lies between them).
    static QString timeDifferenceStepByStep(const QDateTime &date, const QDateTime &now);
    // "<count> <unit>" of the largest non-zero part of an age, "?" for none.
    static QString ageText(bool negative, qint64 years, qint64 days, qint64 seconds);

    // Short date and short time in the current locale.
    static QString dateStringFromDate(const QDateTime &date);

    // From a thread of a catalogue or index page: the creation date ("time") and the date of its last reply
    // (the "time" of the last of "last_replies", else the creation date). Missing numbers read as 0.
    static void setCreationDateAndLastPostDateFromPostDictionary(QDateTime *creationDate, QDateTime *lastPostDate,
                                                                 const QVariantMap &postDictionary);

    // The value for `key`, absent (invalid) when the dictionary is absent or has no such key.
    static QVariant objectForKeyInDictionary(const QString &key, const QVariant &dictionary);

    // The value itself, or JSON null in place of an absent one.
    static QVariant safeObjectWithObject(const QVariant &object);

    // How links in post labels look: no underline, the scheme's link colour at the time of the call.
    static text::LinkAttributes linkAttributesForZelAttributedLabel();
    // A link while it is touched: a fill of white 0.5 at alpha 0.5, corner radius 1, padding 1.
    static text::LinkAttributes activeLinkAttributesForZelAttributedLabel();

    // ---- Boards, capcodes, flags and filters -------------------------------------------------------------

    // Board defaults, used when a board is not in the stored board list.
    static constexpr qint64 DefaultPages = 10;
    static constexpr qint64 DefaultMaxCommentChars = 2000;
    static constexpr qint64 DefaultMaxFileSize = 3145728;
    static constexpr qint64 DefaultMaxWebMSize = 4194304;

    // Index pages of a board from the stored board list "AllBoards"; 10 when the board is not there.
    static qint64 pagesInBoard(const QString &board);

    // The first stored board whose "board" equals `board` exactly; absent when none.
    static std::optional<QVariantMap> boardDictionaryWithIdentifier(const QString &board);

    // The board's three posting limits; a limit missing from a stored board is 0, a board that is not
    // stored gets 2000 characters, 3 MiB per file and 4 MiB per WebM file.
    static void setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(const QString &board,
                                                                            qint64 *maxCommentChars,
                                                                            qint64 *maxFileSize,
                                                                            qint64 *maxWebMSize);

    // "mod" 1, "admin" 2, "developer" 3, "admin_highlight" 4; absent, "none" and anything else 0.
    static int capCodeValueFromString(const QString &capcode);

    // The capcode's label (" ## Mod ", " ## Admin ", " ## Dev ", "" for 0) and, for 0-4, its name colour
    // stored into `nameColour` (0: the scheme's name colour). Other values leave the colour alone.
    static QString capCodeSubstringFromCapCodeNameColour(int capcode, QColor *nameColour);

    // The capcode's icon from the bundle ("Moderator.png", "Admin.png", "Developer.png"); null for none.
    static QImage capcodeUIImageFromCapcode(int capcode);
    // An inline image of the icon (an empty source when there is none). Sources are bundle paths that
    // whoever draws the text can load with QImage.
    static text::InlineImage capcodeTextAttachmentFromCapcode(int capcode);
    // A blank followed by the icon; absent without icon.
    static std::optional<text::AttributedString> capcodeImageFromCapcode(int capcode);
    // Puts capcodeImageFromCapcode at the START of `string` (value 0 does nothing).
    static void appendCapcodeImageFromCapcodeToAttributedString(int capcode, text::AttributedString &string);
    // Lock icon when locked, pin when sticky, then the capcode icon, each followed by a blank; absent
    // without any.
    static std::optional<text::AttributedString> imageAttachmentsFromCapcodeLockedSticky(int capcode, bool locked,
                                                                                        bool sticky);
    // Puts imageAttachmentsFromCapcodeLockedSticky at the START of `string`.
    static void appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(int capcode, bool locked, bool sticky,
                                                                              text::AttributedString &string);

    // A post's header line "name label" + "No. N (time)": the name (HTML, shown as plain text) and the
    // capcode label bold in the capcode's name colour, the rest in `textColour`, all at 10 points. The capcode
    // label, the number and the time each stay whole on one line (their spaces do not break) where it wraps.
    static text::AttributedString attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        const QString &name, const QString &relativeTime, const QString &postNumber, const QColor &nameColour,
        const QColor &textColour, int capcode);

    // The address of a poster's flag from the shared API client; empty (absent) for no code and for "XX".
    static QUrl countryURLFromCodeTroll(const QString &countryCode, bool troll);

    using FlagCompletion = std::function<void(const QImage &image)>;
    using FlagFailure = std::function<void()>;

    // Loads a poster's flag through the image loader (with its caches) into `imageView` and hands the
    // picture to `completion`; a flag that cannot be loaded shows "XX.png" instead and hands that on.
    // The view is held weakly and, as with every view-bound load, a newer load of the same view replaces
    // this one and nothing runs once the view is gone. Without a view the flag is only loaded and handed
    // on. With neither code nor address only `failure` runs, on the main thread. `troll` changes nothing:
    // the address is already chosen.
    static void getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        const QString &countryCode, const QUrl &imageURL, ui::ImageView *imageView, bool troll,
        FlagCompletion completion, FlagFailure failure);

    // Whether `text` contains one of `filters` (case-insensitive literal search). Always false without
    // `attempt`. Empty or blank terms never match.
    static bool commentMatchesFiltersAttempt(const QString &text, const QStringList &filters, bool attempt);

    // ---- Alerts, sheets and screens ------------------------------------------------------------------------

    // An alert titled by "ERROR" with `message` and one "OK" button, presented by `viewController`.
    static void showErrorMessageViewController(const QString &message, ui::ViewController *viewController);

    // A red text overlay with `message` and `detail` over the screen's navigation controller (or the screen
    // itself), letting touches through, hidden and removed after kMessageOverlaySeconds.
    static void showMessageInTableViewControllerWithMessageDetail(ui::ViewController *viewController,
                                                                 const QString &message, const QString &detail);
    // The same overlay titled by "ERROR" with the error's description; then stops the loading view and
    // reloads the screen's table (ending its refresh) or collection.
    static void showMessageInTableViewControllerContainingLoadingViewWithError(ui::ViewController *viewController,
                                                                              KVRLoadingDataView *loadingView,
                                                                              const net::HttpError &error);

    // What a failed request means to a reader, in words ("No connection to the board.", "The board's
    // server had a problem (500). Try again later.", …). Every text of a network failure that reaches the
    // user goes through here; the layer's own message is for the log. `notFound` replaces the text of a
    // 404 where the screen knows what was missing (a board, a thread).
    static QString messageForNetworkError(const net::HttpError &error, const QString &notFound = QString());

    // How long the message overlays stay.
    static constexpr double kMessageOverlaySeconds = 2.0;

    // The sheet offered for a tapped web link: titled by the address, with "OPEN" (runs `openAction`),
    // "OPEN_IN_SAFARI" (the system browser), "COPY_URL" and "CANCEL". Absent for in-page addresses
    // ("applewebdata://"). Only http and https addresses are opened, in either browser: for any other
    // scheme both open items show the error alert instead. The caller presents the sheet.
    static ui::AlertController *actionSheetForLinkWithURLOpenAction(const QUrl &url, std::function<void()> openAction);
    // The address on the clipboard, as an address and as text.
    static void copyURLToPasteboard(const QUrl &url);
    // Hands the address to the desktop's browser or mail program. When no program takes it, an alert
    // titled "ERROR" says `message` and offers `copyText` for copying (button `copyTitle`) or "CANCEL".
    // `finished` runs once: when a program took it, or when the alert is answered (with false).
    static void openURLOrOfferCopy(const QUrl &url, const QString &message, const QString &copyText, const QString &copyTitle,
                                   ui::ViewController *presenter, std::function<void(bool taken)> finished = {});
    // Hands a web address to the system's browser; when none takes it, an alert on `presenter` (the
    // controller on top of the main window when null) offers the address for copying.
    static void openWebAddressOrOfferCopy(const QUrl &url, ui::ViewController *presenter);

    // A new posting form for a new thread on `board`; nothing else is set and nothing is presented.
    static class KVRCreateTableViewController *createThreadControllerWithBoard(const QString &board);

    // "CFBundleShortVersionString" of the bundle.
    static QString appVersion();
    // The bundle's "WhatsNew" list's text for `version`, read afresh each call; absent without list or key.
    static std::optional<QString> whatsNewForVersion(const QString &version);

    // The network activity light, set directly: the last caller decides (there is no count of requests).
    static void setStatusBarActivityIndicatorVisible(bool visible);

    // A centred label for an empty list: frame (8, 8, W - 16, H - 16) of `view`'s size, following its size,
    // system font of size 20, the scheme's label colour at alpha 0.5. The caller installs it.
    static ui::Label *textPlaceholderWithStringView(const QString &text, QWidget *view);

    // ---- Screenshots and blur (the app-switcher cover) ----------------------------------------------------

    // The window drawn over black into an image of the window's size at scale 1.
    static QImage screenShotOfWindow(QWidget *window);

    // A Gaussian blur of standard deviation `strength`, cropped by `strength` on every side (the blurred
    // rim is cut away): x + s, y + s, width - 2s, height - 2s. A null image when nothing is left.
    static QImage blurredImageFromImageStrength(const QImage &image, double strength);
    static QImage blurredScreenshotOfWindowStrength(QWidget *window, double strength);

    // The image drawn once, then min(count, 10) more times over itself (deepening translucent parts).
    // A count of 0 returns `image` itself; a negative count draws it once.
    static QImage layerImageInterations(const QImage &image, qint64 count);

    // ---- Files and names ---------------------------------------------------------------------------------

    // `prefix`, then `length` characters drawn uniformly from [a-zA-Z0-9] by the system's secure random
    // source, then "." and the extension when one is given.
    static QString randomFilenameWithLengthAndPrefixExtension(quint64 length, const QString &prefix,
                                                              const std::optional<QString> &extension);
    static QString randomFilenameWithLengthAndPrefix(quint64 length, const QString &prefix);

    // Documents/Lumaret/<fileName>. The "Lumaret" folder is created when missing, so callers can write at once.
    static QString pathToFileWithFilename(const QString &fileName);
};

// Runs `callback` on the main thread and returns after it ran: at once when called there, else through a
// blocking dispatch. Must not be called from a thread the main thread is waiting for.
void KVRRunOnMainThread(const std::function<void()> &callback);
