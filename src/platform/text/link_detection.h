#pragma once

#include "platform/text/attributed_string.h"

#include <QString>

#include <vector>

namespace text {

struct DetectedLink {
    Range range;
    QString url; // "www." addresses get "http://" in front
};

// Web addresses in plain text: runs starting with "http://", "https://" or "www." at a word start, up to
// the next blank, without trailing punctuation that ends the sentence around them.
std::vector<DetectedLink> detectWebAddresses(const QString &text);

} // namespace text
