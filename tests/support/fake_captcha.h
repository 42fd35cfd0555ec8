#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret::test {

class FakeBoard;

// Pages shaped like the captcha provider's no-script ("fallback") pages, for the fake board to serve.
namespace noscript {

// Where the fake board's address list puts the no-script page (its "FallbackURL"), and the picture.
inline constexpr const char *kPagePath = "/captcha/fallback";
inline constexpr const char *kImagePath = "/captcha/payload";

// The challenge page: the challenge value in the form's first input, the picture in the form's third
// block. `imageSource` is written into the "src" attribute as it stands (relative or absolute).
QByteArray challengePage(const QString &challenge, const QString &imageSource);
// The page answering a right answer: the verification token in the second block's text area.
QByteArray tokenPage(const QString &token);
// The page answering a wrong answer: the challenge again, with "Try again".
QByteArray tryAgainPage(const QString &challenge, const QString &imageSource);
// A small PNG standing for the picture to read.
QByteArray challengeImage();

// Serves the challenge page, its picture (the page refers to it relative to itself) and a token page
// for every answer posted.
void install(FakeBoard &board, const QString &challenge = QStringLiteral("03AHJ_VuvChallenge"),
             const QString &token = QStringLiteral("03AHJ_VuvToken"));

} // namespace noscript
} // namespace lumaret::test
