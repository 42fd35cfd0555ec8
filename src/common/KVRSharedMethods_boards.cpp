// Board limits, capcodes, flags and filter matching of KVRSharedMethods.
#include "common/KVRSharedMethods.h"
#include "model/KVRModelServices.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/image_loader.h"
#include "platform/image/view_loading.h"
#include "platform/text/bidi.h"
#include "platform/text/html_renderer.h"
#include "platform/ui/image_view.h"
#include "service/KVR4ChanAPI.h"
#include "platform/ui/image.h"
#include "theme/KVRColours.h"

#include <QPointer>
#include <QUrl>

namespace {

// The first board of the stored full board list whose code equals `board` exactly (case-sensitive).
std::optional<QVariantMap> storedBoard(const QString &board)
{
    // The list is read afresh from user defaults on every call, so a board list stored since the
    // last call is used at once.
    const QVariantList boards = foundation::UserDefaults::standard().arrayForKey(QStringLiteral("AllBoards"));
    for (const QVariant &entry : boards) {
        const QVariantMap dictionary = entry.toMap();
        const QVariant code = dictionary.value(QStringLiteral("board"));
        // The type test means an entry whose "board" is not a string never matches. The test is
        // case-sensitive, so "g" does not match "G", and when two entries share a code the earlier
        // one wins.
        if (code.typeId() == QMetaType::QString && code.toString() == board)
            return dictionary;
    }
    return std::nullopt;
}

// The bundle image shown for a thread state or capcode, as an inline image of the text.
text::InlineImage bundleAttachment(const QString &name)
{
    // A name missing from the bundle gives an empty InlineImage with an empty source, which
    // capcodeImageFromCapcode reads as "no icon".
    const QImage image = ui::imageNamed(name);
    if (image.isNull())
        return {};
    // The source is the bundle path, so the drawing side can load the icon again, and the size is
    // device-independent so the icon keeps its point size on dense screens.
    return {foundation::Bundle::main().pathForResource(name), image.deviceIndependentSize()};
}

QString capcodeIconName(int capcode)
{
    // 2 and 4 share the admin icon, as they share the admin colour and label in
    // capCodeSubstringFromCapCodeNameColour. Any other value gives an empty name, which callers
    // take as no icon.
    switch (capcode) {
    case 1: return QStringLiteral("Moderator.png");
    case 2:
    case 4: return QStringLiteral("Admin.png");
    case 3: return QStringLiteral("Developer.png");
    default: return QString();
    }
}

text::AttributedString attachmentString(const text::InlineImage &image)
{
    // The icon rides on one U+FFFC character that carries the image attribute, so each icon counts
    // as a single character of the string.
    return text::AttributedString(QString(QChar::ObjectReplacementCharacter), text::Attributes().setImage(image));
}

qint64 wholeNumber(const QVariantMap &dictionary, const QString &key)
{
    // Page counts and limits all pass through here, so a stored board entry that lacks the key
    // yields 0 rather than the board default.
    return foundation::UserDefaults::integerValue(dictionary.value(key));
}

} // namespace

qint64 KVRSharedMethods::pagesInBoard(const QString &board)
{
    // The default of 10 applies only when the board is absent from the list; a stored board
    // without "pages" gives 0.
    if (const auto dictionary = storedBoard(board)) {
        foundation::log(QStringLiteral("Found board, assigning values."));
        return wholeNumber(*dictionary, QStringLiteral("pages"));
    }
    foundation::log(QStringLiteral("DIDN'T FIND BOARD."));
    return DefaultPages;
}

std::optional<QVariantMap> KVRSharedMethods::boardDictionaryWithIdentifier(const QString &board)
{
    return storedBoard(board);
}

void KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(const QString &board,
                                                                                   qint64 *maxCommentChars,
                                                                                   qint64 *maxFileSize,
                                                                                   qint64 *maxWebMSize)
{
    // The defaults are set first so every requested output gets a value; a found board replaces
    // all three at once, even where its keys are missing.
    qint64 comment = DefaultMaxCommentChars, file = DefaultMaxFileSize, webm = DefaultMaxWebMSize;
    if (const auto dictionary = boardDictionaryWithIdentifier(board)) {
        foundation::log(QStringLiteral("Found board, assigning values."));
        comment = wholeNumber(*dictionary, QStringLiteral("max_comment_chars"));
        file = wholeNumber(*dictionary, QStringLiteral("max_filesize"));
        webm = wholeNumber(*dictionary, QStringLiteral("max_webm_filesize"));
    } else {
        foundation::log(QStringLiteral("Could not find board, assigning abitrary values."));
    }
    // Each out pointer may be null, so a caller can ask for a single limit. For example, passing
    // only maxFileSize for a board that is not stored yields 3145728.
    if (maxCommentChars)
        *maxCommentChars = comment;
    if (maxFileSize)
        *maxFileSize = file;
    if (maxWebMSize)
        *maxWebMSize = webm;
}

int KVRSharedMethods::capCodeValueFromString(const QString &capcode)
{
    return kvrmodel::capcodeValue(capcode);
}

QString KVRSharedMethods::capCodeSubstringFromCapCodeNameColour(int capcode, QColor *nameColour)
{
    QColor colour;
    QString label;
    // Case 0 sets the colour but leaves the label null, which the last line turns into "". An
    // unknown value such as 7 returns before the caller's colour is written.
    switch (capcode) {
    case 0: colour = KVRColours::nameColour(); break;
    case 1: colour = KVRColours::moderatorCapcodeColour(); label = QStringLiteral(" ## Mod "); break;
    case 2:
    case 4: colour = KVRColours::adminCapcodeColour(); label = QStringLiteral(" ## Admin "); break;
    case 3: colour = KVRColours::developerCapcodeColour(); label = QStringLiteral(" ## Dev "); break;
    default: return QStringLiteral("");
    }
    if (nameColour)
        *nameColour = colour;
    return label.isNull() ? QStringLiteral("") : label;
}

QImage KVRSharedMethods::capcodeUIImageFromCapcode(int capcode)
{
    // For 0 and unknown values the empty name skips the bundle lookup and gives a null QImage.
    const QString name = capcodeIconName(capcode);
    return name.isEmpty() ? QImage() : ui::imageNamed(name);
}

text::InlineImage KVRSharedMethods::capcodeTextAttachmentFromCapcode(int capcode)
{
    const QString name = capcodeIconName(capcode);
    return name.isEmpty() ? text::InlineImage() : bundleAttachment(name);
}

std::optional<text::AttributedString> KVRSharedMethods::capcodeImageFromCapcode(int capcode)
{
    const text::InlineImage attachment = capcodeTextAttachmentFromCapcode(capcode);
    if (attachment.source.isEmpty())
        return std::nullopt;
    // The result is a blank followed by the icon character; for capcode 1 that is " " and U+FFFC
    // carrying Moderator.png.
    text::AttributedString result(QStringLiteral(" "));
    result.append(attachmentString(attachment));
    return result;
}

void KVRSharedMethods::appendCapcodeImageFromCapcodeToAttributedString(int capcode, text::AttributedString &string)
{
    // Value 0 returns early without building anything.
    if (capcode == 0)
        return;
    if (const auto image = capcodeImageFromCapcode(capcode))
        string.insert(0, *image);
}

std::optional<text::AttributedString> KVRSharedMethods::imageAttachmentsFromCapcodeLockedSticky(int capcode, bool locked,
                                                                                               bool sticky)
{
    // The order is lock, pin, capcode. Locked, sticky and capcode 2 give lock, blank, pin, blank,
    // admin icon, blank: six characters.
    std::vector<text::InlineImage> attachments;
    if (locked)
        attachments.push_back(bundleAttachment(QStringLiteral("Lock.png")));
    if (sticky)
        attachments.push_back(bundleAttachment(QStringLiteral("Pin.png")));
    if (capcode != 0)
        attachments.push_back(capcodeTextAttachmentFromCapcode(capcode));
    if (attachments.empty())
        return std::nullopt;
    text::AttributedString result;
    for (const text::InlineImage &attachment : attachments) {
        result.append(attachmentString(attachment));
        // The blanks get empty attributes here; the prepending method restyles them to match the
        // text.
        result.append(QStringLiteral(" "), text::Attributes());
    }
    return result;
}

void KVRSharedMethods::appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(int capcode, bool locked,
                                                                                     bool sticky,
                                                                                     text::AttributedString &string)
{
    auto icons = imageAttachmentsFromCapcodeLockedSticky(capcode, locked, sticky);
    if (!icons)
        return;
    // The spaces between the icons take the text's own attributes: in the label's larger base font they made
    // the line taller than the header's fixed line, and its text was cut at the bottom.
    if (string.length() > 0) {
        // Index 0 is read only when the string is non-empty. The blank ranges are gathered first
        // and restyled after the enumeration, so attributes are never changed while they are being
        // enumerated.
        const text::Attributes textAttributes = string.attributesAtIndex(0);
        std::vector<text::Range> spaces;
        icons->enumerateAttributes({0, icons->length()}, [&](text::Range range, const text::Attributes &attributes) {
            if (!attributes.has(text::Attribute::Image))
                spaces.push_back(range);
        });
        for (const text::Range &range : spaces)
            icons->setAttributes(textAttributes, range);
    }
    // Inserting at index 0 puts the icons before the header text.
    string.insert(0, *icons);
}

text::AttributedString KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
    const QString &name, const QString &relativeTime, const QString &postNumber, const QColor &nameColour,
    const QColor &textColour, int capcode)
{
    // The name is the poster's: isolated, so that direction controls in it cannot reorder the number and time.
    QString namePart = name.isEmpty() ? QString() : text::isolatedText(text::plainTextFromHTML(name)) + QLatin1Char(' ');
    // A narrow line breaks before the capcode label, the number or the time, never inside "## Mod",
    // "No. 12" or "(1 y)".
    const auto unbroken = [](QString s) { return s.replace(QLatin1Char(' '), QChar(0x00A0)); };
    // The colour starts as the caller's, so a capcode outside 0-4 keeps it; 0-4 replace it, and 0
    // uses the scheme's name colour.
    QColor colour = nameColour;
    // trimmed drops the label's padding before the blanks are made unbreakable. For "Anon" with
    // capcode 1, namePart becomes "Anon", two spaces, then "##", a no-break space, "Mod" and a
    // space.
    if (const QString label = capCodeSubstringFromCapCodeNameColour(capcode, &colour).trimmed(); !label.isEmpty())
        namePart += QLatin1Char(' ') + unbroken(label) + QLatin1Char(' ');
    // The translated format's "%@" takes the post number, and the blanks of the result are made
    // unbreakable.
    const QString number = unbroken(foundation::tr(QStringLiteral("NO. %@")).replace(QStringLiteral("%@"), postNumber));
    // The only breakable space here is the one before "(", so a wrap can fall between the number
    // and the time but never inside either.
    const QString rest = number + QStringLiteral(" (") + unbroken(relativeTime) + QLatin1Char(')');

    text::AttributedString line;
    // The whole name part, capcode label included, takes the chosen colour at 10 points bold; the
    // number and time after it are plain.
    line.append(namePart, text::Attributes()
                              .setForeground(colour)
                              .setFont(text::Font{QString(), 10, true, false, false}));
    line.append(rest, text::Attributes()
                          .setForeground(textColour)
                          .setFont(text::Font{QString(), 10, false, false, false}));
    return line;
}

QUrl KVRSharedMethods::countryURLFromCodeTroll(const QString &countryCode, bool troll)
{
    return kvrmodel::flagURL(countryCode, troll);
}

void KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
    const QString &countryCode, const QUrl &imageURL, ui::ImageView *imageView, bool troll, FlagCompletion completion,
    FlagFailure failure)
{
    Q_UNUSED(troll)
    // No address for a code other than the service's "unknown" (XX, shown as such): a code that made no
    // address (one the service never sends) shows no flag and fetches nothing.
    if (imageURL.isEmpty() && countryCode.compare(QLatin1String("XX"), Qt::CaseInsensitive) != 0) {
        if (imageView) {
            // The pending load is cancelled before the image is cleared, so a late result of an
            // earlier request cannot put an old flag back.
            image::cancelImageLoad(imageView);
            imageView->setImage(QImage());
        }
        // Capturing `failure` by reference holds because KVRRunOnMainThread returns only after the
        // callback has run.
        KVRRunOnMainThread([&failure] {
            if (failure)
                failure();
        });
        return;
    }

    const image::ImageRequest request(imageURL, {{QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*")}});
    // The fallback checks this weak pointer, so it never writes into a view that has been
    // destroyed in the meantime.
    QPointer<ui::ImageView> view(imageView);
    // `completion` is copied into both lambdas because they run after this call has returned.
    auto loaded = [completion](const image::DecodedImage &image, image::ImageSource) {
        foundation::log(QStringLiteral("Done, 1."));
        if (completion)
            completion(image.image());
    };
    // Any load error shows the placeholder and passes it on, so `completion` runs on success and
    // on failure alike.
    auto unknownFlag = [view, completion](const image::LoadError &) {
        foundation::log(QStringLiteral("Done, 0."));
        const QImage placeholder = ui::imageNamed(QStringLiteral("XX.png"));
        if (view)
            view->setImage(placeholder);
        if (completion)
            completion(placeholder);
    };
    // The view-bound call lets a newer load of the same view replace this one; without a view the
    // shared loader only fetches.
    if (imageView)
        image::setImageWithRequest(imageView, request, QImage(), loaded, unknownFlag);
    else
        image::ImageLoader::shared()->load(request, loaded, unknownFlag);
}

bool KVRSharedMethods::commentMatchesFiltersAttempt(const QString &text, const QStringList &filters, bool attempt)
{
    if (!attempt || filters.isEmpty())
        return false;
    // Both sides are lowercased, so the filter "Spam" matches "SPAM here".
    const QString haystack = text.toLower();
    for (const QString &filter : filters) {
        // A blank term would be "found" in every text and hide the whole board.
        if (filter.trimmed().isEmpty())
            continue;
        // The first matching term ends the search.
        if (haystack.contains(filter.toLower()))
            return true;
    }
    return false;
}
