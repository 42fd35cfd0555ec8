/*
 * Builds pages shaped like the captcha provider's no-script challenge, plus a rendered picture to
 * read, and installs them on a FakeBoard. `page` wraps a main block in the shared frame.
 * `challengeBlock` supplies the form for both the first challenge and the retry page, and
 * `tokenPage` supplies the success block. `install` stores the challenge page and picture as
 * in-memory content and makes every POST to the page path answer with the token page, whatever was
 * typed.
 */
#include "fake_captcha.h"

#include "fake_board.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace lumaret::test::noscript {

namespace {

// `main` is markup and goes into the frame unescaped.
QByteArray page(const QString &main)
{
    return QStringLiteral(
               "<!DOCTYPE HTML><html dir=\"ltr\"><head><meta http-equiv=\"content-type\" content=\"text/html; "
               "charset=UTF-8\"><title>reCAPTCHA challenge</title></head><body><div class=\"fbc\">"
               "<div class=\"fbc-logo\"><div class=\"fbc-logo-img\"></div><div class=\"fbc-logo-text\">"
               "reCAPTCHA</div></div><div class=\"fbc-alert\"></div><div class=\"fbc-main\">%1</div>"
               "<div class=\"fbc-footer\"><a href=\"https://www.google.com/intl/en/policies/privacy/\">Privacy</a>"
               "</div></div></body></html>")
        .arg(main)
        .toUtf8();
}

// The one multi-argument arg() call fills %1, %2 and %3 in a single pass, so a "%2" inside the
// challenge text is not substituted again. Both values are escaped because they land in
// attributes. The header markup is inserted raw, and `again` picks the "Try again" span over the
// plain "Verify" header.
QString challengeBlock(const QString &challenge, const QString &imageSource, bool again)
{
    return QStringLiteral(
               "<div class=\"fbc-challenge\"><form method=\"POST\">"
               "<input type=\"hidden\" name=\"c\" value=\"%1\">"
               "<div class=\"fbc-header\">%3</div>"
               "<div class=\"fbc-instructions\">Type the text in the picture:</div>"
               "<div class=\"fbc-payload\"><img class=\"fbc-payload-image\" src=\"%2\" alt=\"\"></div>"
               "<div class=\"fbc-response\"><input name=\"response\" type=\"text\" autocomplete=\"off\">"
               "<input type=\"submit\" value=\"Verify\"></div></form></div>")
        .arg(challenge.toHtmlEscaped(), imageSource.toHtmlEscaped(),
             again ? QStringLiteral("<span class=\"fbc-error\">Try again</span>") : QStringLiteral("Verify"));
}

} // namespace

QByteArray challengePage(const QString &challenge, const QString &imageSource)
{
    return page(challengeBlock(challenge, imageSource, false));
}

QByteArray tryAgainPage(const QString &challenge, const QString &imageSource)
{
    return page(challengeBlock(challenge, imageSource, true));
}

// The token is escaped because it goes into the read-only text area verbatim.
QByteArray tokenPage(const QString &token)
{
    return page(QStringLiteral("<div class=\"fbc-success\">Copy this code and paste it in the empty box below</div>"
                               "<div class=\"fbc-verification-token\"><textarea dir=\"ltr\" readonly>%1</textarea>"
                               "</div><div class=\"fbc-message\">This code is valid for 2 minutes</div>")
                    .arg(token.toHtmlEscaped()));
}

QByteArray challengeImage()
{
    // Draws fixed text on a white 300×57 image and encodes it as PNG into memory.
    QImage image(300, 57, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(30);
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(Qt::darkBlue);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("lumaret 42"));
    // Painting ends here so the drawing is complete before the image is encoded.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void install(FakeBoard &board, const QString &challenge, const QString &token)
{
    // The source is relative, so from "/captcha/fallback" it resolves to "/captcha/payload?c=…".
    // The board matches paths without the query, so that request is served from kImagePath.
    const QString imageSource = QStringLiteral("payload?c=%1&k=6Ld").arg(challenge);
    board.setContent(QString::fromLatin1(kPagePath), challengePage(challenge, imageSource), "text/html; charset=utf-8");
    board.setContent(QString::fromLatin1(kImagePath), challengeImage(), "image/png");
    // The default status 200 applies, and no check is made on the posted response.
    board.setPostAnswer(QString::fromLatin1(kPagePath), tokenPage(token));
}

} // namespace lumaret::test::noscript
