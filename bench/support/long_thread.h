#pragma once

// The long thread the thread view's benchmarks load: 3,000 posts with quotes, green text, links, spoilers
// and poster IDs, one in four with a picture, as the service's JSON for /<board>/thread/5000.json.
#include <QByteArray>

namespace lumaret::bench {

constexpr int kLongThreadPosts = 3000;
constexpr int kLongThreadNumber = 5000;

QByteArray longThreadJSON();

} // namespace lumaret::bench
