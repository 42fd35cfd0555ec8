#include "browsing/KVRCatalogueCollectionViewCell.h"

#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRThemedLabel.h"
#include "platform/image/view_loading.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QThread>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

// Where the line that begins at `start` ends: after as many whole words (with the spaces after them) as
// fit into `width`; only a word wider than the line alone is cut, between two of its characters. Lines
// break at spaces only, so a web address stays whole where a space before it leaves room for it.
int lineEnd(const QString &text, int start, qreal width, const QFontMetricsF &metrics)
{
    const int size = int(text.size());
    auto fits = [&](int end) {
        int visible = end;
        while (visible > start && text.at(visible - 1).isSpace())
            --visible;
        return metrics.horizontalAdvance(text.mid(start, visible - start)) <= width;
    };
    int end = -1;
    for (int next = start; next < size;) {
        int e = next;
        while (e < size && !text.at(e).isSpace())
            ++e;
        while (e < size && text.at(e).isSpace())
            ++e;
        if (!fits(e))
            break;
        end = next = e;
    }
    if (end > start)
        return end;
    // The first word alone is wider than the line: as many of its characters as fit, at least one.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(start);
    end = int(characters.toNextBoundary());
    for (qsizetype next = characters.toNextBoundary(); next > 0 && fits(int(next)); next = characters.toNextBoundary())
        end = int(next);
    return end > start ? end : size;
}

// Lays the title out in lines of `width` (see lineEnd), each line centred. Answers the height of the lines.
qreal layOutTitle(QTextLayout &layout, qreal width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    const QString text = layout.text();
    const QFontMetricsF metrics(layout.font());
    layout.beginLayout();
    qreal y = 0;
    for (int start = 0; start < text.size();) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const int end = lineEnd(text, start, width, metrics);
        // Qt counts a line's columns in glyphs, and a ligature ("fi", "ff") is one glyph for two
        // characters: a line of N columns can reach past the N characters meant for it, into the next
        // word. It is asked for fewer until it ends where the words do.
        int columns = end - start;
        line.setNumColumns(columns, width);
        while (columns > 1 && line.textStart() + line.textLength() > end)
            line.setNumColumns(--columns, width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The next line begins where this one really ends.
        start = std::max(start + 1, line.textStart() + line.textLength());
    }
    layout.endLayout();
    return std::ceil(y);
}

// A title's lines at one width in one font.
struct TitleLines {
    qreal height = 0;
    std::shared_ptr<const QTextLayout> layout;
};

TitleLines makeTitleLines(const QString &title, const QFont &font, qreal width)
{
    auto layout = std::make_shared<QTextLayout>(KVRCatalogueCollectionViewCell::tileText(title), font);
    layout->setCacheEnabled(true);
    const qreal height = layOutTitle(*layout, width);
    return TitleLines{height, std::move(layout)};
}

QString titleKey(const QString &title, const QFont &font, qreal width)
{
    return title + QChar(0x1f) + font.key() + QChar(0x1f) + QString::number(width);
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Titles laid out for the main thread, shared by the screen's measuring and every tile that draws them:
// a tile scrolled into view draws lines the grid's layout already made instead of shaping them again.
std::unordered_map<QString, TitleLines> &titleCache()
{
    static std::unordered_map<QString, TitleLines> cache;
    // A board's catalogue is a few hundred titles; a long session of boards starts afresh now and then.
    if (cache.size() >= 2048)
        cache.clear();
    return cache;
}

TitleLines titleLinesFor(const QString &title, const QFont &font, qreal width)
{
    if (!onMainThread())
        return makeTitleLines(title, font, width);
    auto &cache = titleCache();
    const QString key = titleKey(title, font, width);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    return cache.emplace(key, makeTitleLines(title, font, width)).first->second;
}

// The tile's title: measured and drawn by the same line layout, so the tile is exactly as tall as its text.
// The lines are kept between paints: a scrolling grid repaints every tile at each step, and shaping the
// titles again each time cost most of a frame.
class TitleLabel : public KVRThemedLabel
{
public:
    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        const qreal width = size.width() > 0 ? size.width() : KVRCatalogueCollectionViewCell::TitleWidth;
        if (text().isEmpty())
            return {width, 0};
        return {width, layoutFor(width).title.height};
    }

protected:
    void paintText(QPainter &painter, const QRectF &rect) override
    {
        if (text().isEmpty())
            return;
        const Lines &lines = layoutFor(rect.width());
        const qreal height = lines.title.height;
        const qreal top = height < rect.height() ? rect.top() + (rect.height() - height) / 2 : rect.top();
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.setPen(textColor());
        // A tile of fixed height shows the lines that fit whole, the last one ending in "…".
        ui::drawLinesThatFit(painter, *lines.title.layout, QPointF(rect.left(), top), rect.bottom() - top);
        painter.restore();
    }

private:
    struct Lines {
        QString text;
        QFont font;
        qreal width = -1;
        TitleLines title;
    };

    const Lines &layoutFor(qreal width) const
    {
        const QFont f = font();
        if (!m_lines.title.layout || m_lines.width != width || m_lines.text != text() || m_lines.font != f) {
            m_lines.text = text();
            m_lines.font = f;
            m_lines.width = width;
            m_lines.title = titleLinesFor(m_lines.text, f, width);
        }
        return m_lines;
    }

    mutable Lines m_lines;
};

} // namespace

KVRCatalogueCollectionViewCell::KVRCatalogueCollectionViewCell(QWidget *parent)
    : ui::CollectionViewCell(parent)
{
    setup();
    setupViews();
}

void KVRCatalogueCollectionViewCell::setup()
{
    setCornerRadius(CornerRadius);
    setClipsToBounds(true);
}

QFont KVRCatalogueCollectionViewCell::titleFont()
{
    QFont font = QApplication::font();
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    font.setPointSizeF(size > 0 ? size : 14);
    return font;
}

qreal KVRCatalogueCollectionViewCell::titleHeight(const QString &title, const QFont &font, qreal width)
{
    if (title.isEmpty())
        return 0;
    return titleLinesFor(title, font, width).height;
}

QStringList KVRCatalogueCollectionViewCell::titleLines(const QString &title, const QFont &font, qreal width)
{
    QTextLayout layout(tileText(title), font);
    layOutTitle(layout, width);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << layout.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return lines;
}

QStringList KVRCatalogueCollectionViewCell::shownTitleLines(const QString &title, const QFont &font, qreal height,
                                                            qreal width)
{
    QTextLayout layout(tileText(title), font);
    layOutTitle(layout, width);
    return ui::linesThatFit(layout, height);
}

QString KVRCatalogueCollectionViewCell::tileText(const QString &title)
{
    // The tile shows one paragraph: the comment's line breaks become spaces between its words, a run of
    // them (an empty line) one space.
    QString text;
    text.reserve(title.size());
    bool inBreak = false;
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        const bool lineBreak = (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
        if (lineBreak) {
            inBreak = true;
            continue;
        }
        if (inBreak) {
            if (!text.isEmpty() && !text.back().isSpace() && !c.isSpace())
                text += u' ';
            inBreak = false;
        }
        text += c;
    }
    return text;
}

struct KVRCatalogueCollectionViewCell::TitleLayouts {
    std::vector<std::pair<QString, TitleLines>> lines;   // by key
};

std::shared_ptr<const KVRCatalogueCollectionViewCell::TitleLayouts>
KVRCatalogueCollectionViewCell::layOutTitles(const QStringList &titles, const QFont &font, qreal width)
{
    auto layouts = std::make_shared<TitleLayouts>();
    layouts->lines.reserve(size_t(titles.size()));
    for (const QString &title : titles)
        if (!title.isEmpty())
            layouts->lines.emplace_back(titleKey(title, font, width), makeTitleLines(title, font, width));
    return layouts;
}

void KVRCatalogueCollectionViewCell::takeTitleLayouts(const TitleLayouts &layouts)
{
    Q_ASSERT(onMainThread());
    // Titles laid out before (the same board loaded again) keep their layouts.
    for (const auto &[key, lines] : layouts.lines)
        titleCache().try_emplace(key, lines);
}

qreal KVRCatalogueCollectionViewCell::heightForTitle(const QString &title, const QFont &font)
{
    return ThumbnailSide + Spacing + CountsHeight + Spacing + titleHeight(title, font) + TitleInset;
}

void KVRCatalogueCollectionViewCell::setupViews()
{
    m_imageThumbnail = new KVRButton(ui::ButtonType::Custom);
    m_imageThumbnail->setContentMode(ui::ContentMode::ScaleAspectFit);

    m_repliesImagesLabel = new KVRThemedLabel();
    m_repliesImagesLabel->setSystemFontSize(CountsFontSize);
    m_repliesImagesLabel->setTextAlignment(ui::TextAlignment::Center);
    // A scrolling grid repaints every tile at each step: the texts are drawn once and blitted after.
    m_repliesImagesLabel->setKeepsTextPicture(true);

    m_subjectLabel = new TitleLabel();
    m_subjectLabel->setFont(titleFont());
    m_subjectLabel->setNumberOfLines(0);
    m_subjectLabel->setTextAlignment(ui::TextAlignment::Center);
    m_subjectLabel->setKeepsTextPicture(true);

    // Straight on the tile, not in its content view, in this order.
    addSubview(m_imageThumbnail);
    addSubview(m_repliesImagesLabel);
    addSubview(m_subjectLabel);

    // One recogniser each on the tile and on its thumbnail (which takes its own presses), made once: the
    // screen asks which item the tile shows when the press happens, so a reused tile never acts for the
    // item it showed before.
    for (ui::View *target : {static_cast<ui::View *>(this), static_cast<ui::View *>(m_imageThumbnail)}) {
        auto *press = new KVRLongPressGestureRecognizer([this](ui::GestureRecognizer *r) {
            if (r->state() == ui::GestureRecognizerState::Began)
                Q_EMIT longPressed(this);
        }, target);
        target->addGestureRecognizer(press);
    }
}

void KVRCatalogueCollectionViewCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    const QRectF b = bounds();
    m_imageThumbnail->setFrame(QRectF(0, 0, b.width(), ThumbnailSide));
    const qreal countsTop = ThumbnailSide + Spacing;
    m_repliesImagesLabel->setFrame(QRectF(0, countsTop, b.width(), CountsHeight));
    const qreal titleTop = countsTop + CountsHeight + Spacing;
    m_subjectLabel->setFrame(QRectF(TitleInset, titleTop, qMax<qreal>(0, b.width() - 2 * TitleInset),
                                    qMax<qreal>(0, b.height() - TitleInset - titleTop)));
}

void KVRCatalogueCollectionViewCell::prepareForReuse()
{
    ui::CollectionViewCell::prepareForReuse();
    image::cancelImageLoad(m_imageThumbnail, ui::StateNormal);
    m_imageThumbnail->setImage(QImage(), ui::StateNormal);
    m_imageThumbnail->removeAllActions();
    m_imageThumbnail->setData(QVariant());
    m_imageThumbnail->setUserInteractionEnabled(true);
}

