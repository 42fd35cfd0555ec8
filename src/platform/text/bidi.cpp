/*
 * Balances Unicode directional isolates. isolatedText wraps the output of balancedIsolates in FSI
 * and PDI, so the wrapper's own PDI is the one that closes it. A PDI with no isolate open is
 * dropped, not copied.
 */
#include "platform/text/bidi.h"

namespace text {

namespace {
constexpr char16_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;
}

QString balancedIsolates(const QString &text)
{
    QString out;
    out.reserve(text.size() + 1);
    int open = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == LRI || u == RLI || u == FSI)
            ++open;
        else if (u == PDI) {
            if (open == 0)
                continue;
            --open;
        }
        out += c;
    }
    // A closing isolate also ends every embedding and override opened inside it.
    if (open > 0)
        out += QString(open, QChar(PDI));
    return out;
}

QString isolatedText(const QString &text)
{
    return QChar(FSI) + balancedIsolates(text) + QChar(PDI);
}

} // namespace text
