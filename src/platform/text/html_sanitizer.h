#pragma once

// Rewrites untrusted HTML into markup that holds only what a policy allows: text is escaped, allowed
// elements keep only their allowed attributes, every other element is dropped (its text kept, or, for
// the elements whose content is not text to read, dropped with it). The output is well formed, so a
// browser parses it exactly as it was written.

#include "platform/text/link_detection.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace text {

struct SanitizePolicy {
    // Element name (lower case) to the attribute names (lower case) it may keep.
    QHash<QString, QSet<QString>> elements;
    // Asked for each allowed attribute; false drops that attribute. Unset: every allowed one is kept.
    std::function<bool(const QString &element, const QString &attribute, const QString &value)> acceptAttribute;
    // Asked for an allowed element once its attributes are known; false drops the element but keeps its
    // content (a link whose address was dropped, for instance). Unset: always kept.
    std::function<bool(const QString &element, const QHash<QString, QString> &attributes)> acceptElement;
    // The most the output may cost (see `cost`), or -1 for no limit. Past it the output stops at a whole
    // element and `truncated` is set.
    qsizetype budget = -1;
    // The cost of output text; unset, every character costs one.
    std::function<qsizetype(QStringView)> cost;
    // Finds the web addresses in text that is not inside a link; each becomes a link ("a" with the
    // address as its "href", which must pass `acceptAttribute`). Text is searched across word breaks
    // (<wbr>), which are then left out. Unset: text stays text.
    std::function<std::vector<DetectedLink>(const QString &text)> detectLinks;
};

struct SanitizeResult {
    QString html;
    // The budget ran out before the end of the input.
    bool truncated = false;
    // The input's end was not read as markup: the parser stopped early (a NUL inside a tag, nesting
    // past its depth limit), or an element whose content is dropped, a markup comment or a tag was left
    // open and took the rest with it, or the input ends inside a tag (its name, its attributes, or just
    // after "<" or "</"); what was read before is in `html`.
    bool unreadable = false;
    // The addresses `detectLinks` found and the output links, in order.
    QStringList detectedLinks;
};

// `html` is UTF-8 (a fragment or a whole page). Safe on any thread.
SanitizeResult sanitizeHTML(QByteArrayView html, const SanitizePolicy &policy);

// Whether `html`, read alone as a browser reads markup, ends inside markup rather than in text: inside a
// tag (its name, between or inside its attributes, just after "<" or "</"), a markup comment or
// declaration, or a script or style element left open.
bool endsInsideMarkup(QByteArrayView html);

// What a piece of text costs once percent-encoded as UTF-8 (unreserved characters one, all else three per byte).
qsizetype percentEncodedSize(QStringView text);

} // namespace text
