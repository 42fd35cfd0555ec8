#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace text {

// What a reader sees of a web page, with the pieces a program looks for in it.
struct PageText {
    // The visible text: scripts, styles and comments left out, tags removed (inline ones join the words
    // around them, so "You are <a href=…>banned</a>." reads whole; any other stands between words),
    // character references decoded, white space made single blanks, trimmed.
    QString text;
    // The same for the content of the first element whose id is the one asked for; empty when there is
    // none. An element never closed runs to the end of the page.
    QString elementText;
    bool foundElement = false;
    // The page's comments ("<!--" to "-->"), as they stand.
    QStringList comments;
};

// Reads a page in one pass whose cost grows with the page's length alone, whatever its markup: it keeps
// no stack of open elements (a page of unclosed or mismatched tags costs what a well-formed one does),
// and every search it makes moves forward. Safe on any thread.
PageText readPageText(QStringView html, QStringView elementId = {});

} // namespace text
