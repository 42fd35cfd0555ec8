#pragma once

#include "platform/text/attributed_string.h"
#include "platform/text/stylesheet.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace text {

// How HTML becomes attributed text.
struct HtmlOptions {
    // Relative link targets resolve against this address ("applewebdata://0" for comments, so that callers
    // can tell in-page links from web addresses). Empty: links stay as written.
    QString baseURL;
    // Indent of every paragraph's lines, in points, added to what the stylesheet gives.
    qreal defaultHeadIndent = 0;
    // Applied over the built-in element defaults and under the document's own <style> blocks and style
    // attributes. May be null.
    std::shared_ptr<const Stylesheet> defaultStyleSheet;
    // The font that relative sizes (em, %) start from. Text the stylesheet gives no font keeps the drawing
    // font: runs only carry a font where something in the markup or stylesheet chose one.
    Font defaultFont{QString(), 12, false, false, false};
    // Colour of text that nothing colours; invalid leaves such text to the drawing colour.
    QColor defaultTextColor;
};

// Renders HTML (UTF-8) to attributed text. Malformed markup is read as a browser would read it; nothing is
// ever loaded (images show their alt text, no files, no network). Whitespace collapses as in a browser
// except in preformatted text; <br> and block ends give line breaks. The cost grows with the length of the
// markup alone, whatever tags it opens and never closes. Safe to call on any thread.
AttributedString attributedStringFromHTML(QByteArrayView utf8Html, const HtmlOptions &options = {});
AttributedString attributedStringFromHTML(const QByteArray &utf8Html, const HtmlOptions &options = {});
AttributedString attributedStringFromHTML(const QString &html, const HtmlOptions &options = {});

// Resolves a link target against a base address as a browser does (RFC 3986), without needing the base's
// scheme to be one the system knows: "#p1" against "applewebdata://0" gives "applewebdata://0#p1".
QString resolveURL(QStringView base, QStringView reference);

// "<" becomes "&lt;" and so on for & < > " '.
QString escapeHTMLEntities(const QString &text);
// Decodes named (HTML 4 and &apos;) and numeric character references; unknown ones stay as written.
QString unescapeHTMLEntities(const QString &text);
// The text a reader sees in an HTML fragment: tags removed, entities decoded, whitespace collapsed,
// line breaks where <br> and blocks put them.
QString plainTextFromHTML(const QString &html);

} // namespace text
