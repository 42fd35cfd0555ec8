/*
 * Tests AttributedLabel: clicks, drags and long presses are checked against links and reported to
 * a delegate. Also covered are link detection and explicit links, the colours of links and the
 * fill behind a pressed link, height measured without a widget and on another thread, alignment
 * and preferred width, inline images from a provider, and adopting a layout built elsewhere. Text
 * is made from HTML with a base address, so relative hrefs come out absolute. Positions come from
 * rectForCharacter, and drawing is judged by scanning rendered pixels for exact colours.
 */
#include "platform/text/attributed_label.h"
#include "platform/text/html_renderer.h"
#include "platform/text/link_detection.h"

#include "support/test_app.h"

#include <QImage>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

using namespace text;

namespace {

// Records selected and long-pressed URLs, and the points of touches that ended on no link. Tests
// empty it by assigning {}.
struct RecordingDelegate : AttributedLabelDelegate {
    QStringList selected;
    QStringList longPressed;
    QList<QPointF> missed;
    void attributedLabelDidSelectLinkWithURL(AttributedLabel *, const QString &url) override { selected << url; }
    void attributedLabelDidLongPressLinkWithURLAtPoint(AttributedLabel *, const QString &url, QPointF) override
    {
        longPressed << url;
    }
    void attributedLabelTouchEndedWithoutLink(AttributedLabel *, QPointF p) override { missed << p; }
};

QFont testFont()
{
    // A fixed family and size keep the measurements and pixel checks independent of the
    // application's default font.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(12);
    return f;
}

// A comment label as a post cell sets it up, shown at a fixed width.
struct LabelFixture {
    AttributedLabel label;
    RecordingDelegate delegate;
    explicit LabelFixture(const AttributedString &text, int width = 300)
    {
        label.setFont(testFont());
        label.setDelegate(&delegate);
        label.setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
        label.setAttributedText(text);
        // Sized from heightForWidth so that the whole text is laid out inside the label.
        label.resize(width, label.heightForWidth(width));
        label.show();
    }
    QPoint centreOf(int index) const
    {
        // An empty rectangle means the character has no drawn glyph, and that is recorded as a
        // failure.
        const QRectF r = label.rectForCharacter(index);
        EXPECT_FALSE(r.isEmpty()) << "character " << index << " is not drawn";
        return r.center().toPoint();
    }
};

AttributedString comment(const char *html)
{
    HtmlOptions options;
    // Relative hrefs are joined to this base: "/#p123" becomes the base followed by "/#p123", as
    // the cases at 681 expect.
    options.baseURL = QStringLiteral("applewebdata://0");
    return attributedStringFromHTML(QByteArray(html), options);
}

QImage render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    // The white fill means undrawn pixels stay white, which inkRows relies on when no colour is
    // given.
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // the label's own drawing only
    return image;
}

// Rows of the image that hold any pixel of `colour` (exactly) or, with `colour` invalid, any non-white one.
std::pair<int, int> inkRows(const QImage &image, QColor colour = {})
{
    // Both rows stay -1 when no pixel matches. The inner loop stops at the first match in a row,
    // because one match is enough to mark that row.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool ink = colour.isValid() ? c == colour : c != QColor(Qt::white);
            if (ink) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

// Checks characters inside both links, including the first character of the text and the '5' found
// at ">>5" plus 2, and two plain words, one on the second line. A link click must report only its
// URL; a plain click must report one miss.
TEST(AttributedLabel, ClicksOnALinkReportItAndClicksElsewhereReportNoLink)
{
    LabelFixture f(comment(R"(<a href="/#p123" class="quotelink">&gt;&gt;123</a> I think <a href="/g/thread/4#p5">&gt;&gt;5</a> is right<br>second line)"));
    const QString text = f.label.text();
    struct Case {
        int index;
        const char *link; // nullptr: no link there
    } cases[] = {
        {int(text.indexOf(u'1')), "applewebdata://0/#p123"},
        {0, "applewebdata://0/#p123"},
        {int(text.indexOf(QLatin1String(">>5"))) + 2, "applewebdata://0/g/thread/4#p5"},
        {int(text.indexOf(QLatin1String("think"))), nullptr},
        {int(text.indexOf(QLatin1String("second"))), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Clears the records from the previous case.
        f.delegate = {};
        QTest::mouseClick(&f.label, Qt::LeftButton, {}, f.centreOf(c.index));
        if (c.link) {
            EXPECT_EQ(f.delegate.selected, QStringList{QString::fromUtf8(c.link)});
            EXPECT_TRUE(f.delegate.missed.isEmpty());
        } else {
            EXPECT_TRUE(f.delegate.selected.isEmpty());
            EXPECT_EQ(f.delegate.missed.size(), 1);
        }
        EXPECT_TRUE(f.delegate.longPressed.isEmpty());
    }
    // Past the end of a short line, below the text and left of it: no glyph, so no link.
    const QRectF lastOfFirstLine = f.label.rectForCharacter(int(text.indexOf(QLatin1String("right"))) + 4);
    // One point lies 20 pixels right of the 't' that ends "right", and the other sits at the
    // bottom-left edge. Neither has a glyph, so each click must count as a miss.
    for (QPoint p : {QPoint(int(lastOfFirstLine.right()) + 20, int(lastOfFirstLine.center().y())),
                     QPoint(5, f.label.height() - 1)}) {
        f.delegate = {};
        QTest::mouseClick(&f.label, Qt::LeftButton, {}, p);
        EXPECT_TRUE(f.delegate.selected.isEmpty());
        EXPECT_EQ(f.delegate.missed.size(), 1);
    }
}

// The press starts on the link and the release lands on plain text. Nothing is selected, and no
// miss is reported either, because the touch began on a link.
TEST(AttributedLabel, PressAndDragOffALinkSelectsNothing)
{
    LabelFixture f(comment(R"(<a href="https://example.com/">example</a> and some plain text after it)"));
    QTest::mousePress(&f.label, Qt::LeftButton, {}, f.centreOf(1));
    QTest::mouseMove(&f.label, f.centreOf(int(f.label.text().indexOf(QLatin1String("plain")))));
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, f.centreOf(int(f.label.text().indexOf(QLatin1String("plain")))));
    EXPECT_TRUE(f.delegate.selected.isEmpty());
    EXPECT_TRUE(f.delegate.missed.isEmpty()); // it began on a link
}

TEST(AttributedLabel, LongPressOnALinkReportsItInsteadOfATap)
{
    LabelFixture f(comment(R"(look <a href="https://example.com/page">here</a>)"));
    // With a 20 ms long press, the test waits while the button is still down, and the release that
    // follows must not also count as a tap.
    f.label.setLongPressDuration(20);
    const QPoint p = f.centreOf(int(f.label.text().indexOf(QLatin1String("here"))));
    QTest::mousePress(&f.label, Qt::LeftButton, {}, p);
    ASSERT_EVENTUALLY(!f.delegate.longPressed.isEmpty());
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, p);
    EXPECT_EQ(f.delegate.longPressed, QStringList{QStringLiteral("https://example.com/page")});
    EXPECT_TRUE(f.delegate.selected.isEmpty());

    // Held where there is no link: no long press, a touch without link on release.
    f.delegate = {};
    QTest::mousePress(&f.label, Qt::LeftButton, {}, f.centreOf(1));
    // 60 ms is longer than the 20 ms long-press duration, so a long press would have fired by now
    // if one applied here.
    lumaret::test::pumpEvents(60);
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, f.centreOf(1));
    EXPECT_TRUE(f.delegate.longPressed.isEmpty());
    EXPECT_EQ(f.delegate.missed.size(), 1);
}

TEST(AttributedLabel, DetectedAndExplicitLinks)
{
    const auto found = detectWebAddresses(QStringLiteral(
        "see www.example.com/a_(b). and (https://x.org/y) or http://z.net, not mailto:www or xwww.no.pe"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].url, QStringLiteral("http://www.example.com/a_(b)"));
    EXPECT_EQ(found[1].url, QStringLiteral("https://x.org/y"));
    EXPECT_EQ(found[2].url, QStringLiteral("http://z.net"));

    LabelFixture f(comment("source: https://www.example.com/lo<wbr>ng.html thanks, also ask >>42"));
    const QString text = f.label.text();
    const int address = int(text.indexOf(QLatin1String("https")));
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, f.centreOf(address + 20));
    EXPECT_TRUE(f.delegate.selected.isEmpty()) << "detection is off by default";

    f.label.setDetectsLinks(true);
    // Adds a link over the four characters of ">>42" by hand, next to the address found once
    // detection is on.
    f.label.addLinkToURL(QStringLiteral("applewebdata://0/#p42"), {int(text.indexOf(QLatin1String(">>42"))), 4});
    f.delegate = {};
    // Three clicks: on the detected address, on "42", and on plain text. The result must be two
    // selections in that order and one miss.
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, f.centreOf(address + 20));
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, f.centreOf(int(text.indexOf(QLatin1String("42")))));
    QTest::mouseClick(&f.label, Qt::LeftButton, {}, f.centreOf(int(text.indexOf(QLatin1String("thanks")))));
    EXPECT_EQ(f.delegate.selected,
              (QStringList{QStringLiteral("https://www.example.com/long.html"), QStringLiteral("applewebdata://0/#p42")}));
    EXPECT_EQ(f.delegate.missed.size(), 1);
}

TEST(AttributedLabel, LinkAttributesColourLinksAndTheTouchedOne)
{
    // Colours that anti-aliased black or blue text never produces.
    const QColor linkColour(0x41, 0x83, 0xC4), fill(0x12, 0xE4, 0x56);
    LabelFixture f(comment(R"(<a href="/#p1">&gt;&gt;1</a> word <a href="/#p2">&gt;&gt;2</a>)"));
    f.label.setTextColor(Qt::black);
    LinkAttributes normal;
    normal.foreground = linkColour;
    normal.underline = false;
    f.label.setLinkAttributes(normal);
    LinkAttributes active;
    active.backgroundFill = fill;
    active.cornerRadius = 1;
    active.fillPadding = 1;
    f.label.setActiveLinkAttributes(active);

    // At rest, links must show the link colour and the fill colour must appear nowhere.
    const QImage idle = render(f.label);
    const auto [linkTop, linkBottom] = inkRows(idle, linkColour);
    EXPECT_GE(linkTop, 0) << "links drawn in the link colour";
    EXPECT_EQ(inkRows(idle, fill).first, -1);

    // Renders while the button is still held on the second link, so the touched-link attributes
    // apply.
    QTest::mousePress(&f.label, Qt::LeftButton, {}, f.centreOf(int(f.label.text().indexOf(QLatin1String(">>2")))));
    const QImage touched = render(f.label);
    QTest::mouseRelease(&f.label, Qt::LeftButton, {}, f.centreOf(int(f.label.text().indexOf(QLatin1String(">>2")))));
    // The fill lies behind the touched link only: to the right of the word between the links.
    const QRectF word = f.label.rectForCharacter(int(f.label.text().indexOf(QLatin1String("word"))) + 3);
    int filled = 0, filledLeft = 0;
    for (int y = 0; y < touched.height(); ++y) {
        for (int x = 0; x < touched.width(); ++x) {
            if (touched.pixelColor(x, y) == fill) {
                ++filled;
                if (x < word.right())
                    ++filledLeft;
            }
        }
    }
    // More than 20 fill pixels shows the fill was actually drawn, not a stray pixel.
    EXPECT_GT(filled, 20);
    EXPECT_EQ(filledLeft, 0);
    EXPECT_EQ(render(f.label), idle) << "released: drawn as before";
}

TEST(AttributedLabel, HeightWithoutAWidgetMatchesTheDrawnText)
{
    const AttributedString text = comment(
        "<span class=\"quote\">&gt;long green text that has to wrap over several lines at this width</span><br>"
        "<b>bold</b> and <pre>code  line</pre>last line of the comment, also wrapping once or twice here");
    const QFont font = testFont();
    for (int width : {120, 200, 400}) {
        SCOPED_TRACE(width);
        // sizeThatFits needs no widget, and the same call made on another thread must give an
        // equal size.
        const QSizeF size = AttributedLabel::sizeThatFits(text, width, font);
        // Off the main thread, the same answer.
        const QSizeF fromThread = std::async(std::launch::async, [&] {
                                      return AttributedLabel::sizeThatFits(text, width, font);
                                  }).get();
        EXPECT_EQ(size, fromThread);

        AttributedLabel label;
        label.setFont(font);
        label.setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
        label.setAttributedText(text);
        // heightForWidth is expected to equal the computed height truncated to an int.
        EXPECT_EQ(label.heightForWidth(width), int(size.height()));
        EXPECT_LE(size.width(), width);
        // Drawn in a taller label, the ink ends inside the computed height, and in its last line.
        label.resize(width, int(size.height()) + 40);
        const auto [top, bottom] = inkRows(render(label));
        EXPECT_GE(top, 0);
        EXPECT_LT(bottom, size.height());
        EXPECT_GT(bottom, size.height() - QFontMetricsF(font).height());
    }
    // Narrower means taller; a line limit cuts it.
    EXPECT_GT(AttributedLabel::sizeThatFits(text, 120, font).height(), AttributedLabel::sizeThatFits(text, 400, font).height());
    // A limit of one line gives about one line height, within 2 pixels.
    const qreal oneLine = AttributedLabel::sizeThatFits(text, 120, font, 1).height();
    EXPECT_NEAR(oneLine, QFontMetricsF(font).height(), 2);
}

TEST(AttributedLabel, AlignmentAndPreferredWidth)
{
    LabelFixture f(AttributedString(QStringLiteral("short text")));
    f.label.resize(300, 200);
    // The height of one line of this short text at width 300 is used as the bound for both
    // alignment checks.
    const int lineHeight = int(AttributedLabel::sizeThatFits(f.label.attributedText(), 300, testFont()).height());
    EXPECT_LT(inkRows(render(f.label)).first, lineHeight) << "top alignment";
    f.label.setVerticalAlignment(AttributedLabel::VerticalAlignment::Center);
    // Centred in a label 200 pixels tall, the ink must start below 100 minus one line height.
    EXPECT_GT(inkRows(render(f.label)).first, 100 - lineHeight);

    AttributedLabel wrapping;
    wrapping.setFont(testFont());
    wrapping.setText(QStringLiteral("a fairly long line of text that would be wide when laid out on one line"));
    const QSize natural = wrapping.sizeHint();
    // A preferred width of 100 makes the size hint wrap: no wider than 100, and taller than the
    // one-line natural size.
    wrapping.setPreferredMaxLayoutWidth(100);
    EXPECT_LE(wrapping.sizeHint().width(), 100);
    EXPECT_GT(wrapping.sizeHint().height(), natural.height());
}

TEST(AttributedLabel, InlineImagesTakeTheirWidthAndAreDrawnFromTheProvider)
{
    AttributedString text(QStringLiteral("a"));
    // The image takes the object replacement character at index 1, between "a" at 0 and "b" at 2,
    // and asks for a size of 24 by 10.
    text.append(QString(QChar::ObjectReplacementCharacter), Attributes().setImage({QStringLiteral("lock"), QSizeF(24, 10)}));
    text.append(QStringLiteral("b"), Attributes());
    LabelFixture f(text);
    f.label.setTextColor(Qt::black);
    QStringList asked;
    f.label.setImageProvider([&](const InlineImage &image) {
        asked << image.source;
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(Qt::red);
        return red;
    });
    // The gap between 'a' and 'b' must be at least 23 pixels, which leaves room for the image's
    // width of 24.
    EXPECT_GE(f.label.rectForCharacter(2).left() - f.label.rectForCharacter(0).right(), 23);
    const QImage image = render(f.label);
    EXPECT_EQ(asked, QStringList{QStringLiteral("lock")});
    QRect redArea;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The thresholds accept anti-aliased edges of the red image but not black text.
            if (image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 60)
                redArea |= QRect(x, y, 1, 1);
        }
    }
    // Scaled to the image's size, between the two letters.
    EXPECT_NEAR(redArea.width(), 24, 1);
    EXPECT_NEAR(redArea.height(), 10, 1);
    EXPECT_GE(redArea.left(), f.label.rectForCharacter(0).right() - 1);
    EXPECT_LE(redArea.right(), f.label.rectForCharacter(2).left() + 1);
}

// A label given a layout that was built from its own text, font and width must draw it exactly as
// it draws its own. A layout built from other text, or in another font, must be ignored.
TEST(AttributedLabel, DrawsTheLinesItsRowWasMeasuredWithExactlyAsItsOwn)
{
    const AttributedString text = comment(
        "<span class=\"quote\">&gt;green text long enough to wrap at this width</span><br>"
        "<a href=\"#p123\" class=\"quotelink\">&gt;&gt;123</a> and a second paragraph, wrapping too");
    const AttributedString other = comment("something else entirely, one line");
    const QFont font = testFont();
    const int width = 180;
    auto drawn = [&](const std::shared_ptr<const TextLayout> &given, const AttributedString &builtFrom,
                     const QFont &builtIn) {
        AttributedLabel label;
        label.setFont(font);
        label.setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
        // The label's own text is set before adoptLayout, so a layout that does not match it can
        // be compared with the label's own drawing.
        label.setAttributedText(text);
        if (given)
            label.adoptLayout(given, builtFrom, builtIn);
        label.resize(width, label.heightForWidth(width) + 10);
        return render(label);
    };
    const QImage own = drawn(nullptr, text, font);
    ASSERT_GE(inkRows(own).first, 0);
    EXPECT_EQ(drawn(TextLayout::build(text, font, width), text, font), own);
    // A layout of other text, or of the text in another font, is not taken: the label shows its own text.
    EXPECT_EQ(drawn(TextLayout::build(other, font, width), other, font), own);
    QFont bigger = font;
    bigger.setPointSizeF(20);
    EXPECT_EQ(drawn(TextLayout::build(text, bigger, width), text, bigger), own);
}
