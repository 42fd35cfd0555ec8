// Remembered reading positions in "ThreadStates.plist", and the geometry of the post cells and row heights.
#include "thread_view_support.h"

#include "common/KVRButton.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/plist.h"
#include "platform/ui/label.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRThreadPreviousStateManager.h"

#include <QDir>
#include <cmath>
#include <QFile>
#include <QFileInfo>

using namespace threadview;
using Positions = KVRThreadPreviousStateManager;

namespace {

QVariantList boardList(const QString &board)
{
    Positions::finishSaving();
    const auto root = foundation::Plist::readFile(Positions::fullThreadStateFilePath());
    return root ? root->toMap().value(board).toList() : QVariantList();
}

QStringList identifiers(const QVariantList &list)
{
    QStringList ids;
    for (const QVariant &e : list)
        ids << e.toMap().value(QStringLiteral("Identifier")).toString();
    return ids;
}

class ReadingPositions : public ::testing::Test
{
protected:
    void SetUp() override { QFile::remove(Positions::fullThreadStateFilePath()); }
};

} // namespace

TEST_F(ReadingPositions, SavingKeepsTheNewestTwentyPerBoardNewestFirst)
{
    for (int i = 1; i <= 21; ++i)
        Positions::setLoadedCountCurrentPositionForThreadBoard(500, i, QString::number(i), QStringLiteral("g"));
    QStringList expected;
    for (int i = 21; i >= 2; --i)
        expected << QString::number(i);
    EXPECT_EQ(identifiers(boardList(QStringLiteral("g"))), expected); // the oldest, "1", fell off the end

    // Saving a thread already listed moves it to the front with its new values; the list does not grow.
    Positions::setLoadedCountCurrentPositionForThreadBoard(1000, 740, QStringLiteral("10"), QStringLiteral("g"));
    const QVariantList list = boardList(QStringLiteral("g"));
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(identifiers(list).front(), QStringLiteral("10"));
    EXPECT_EQ(identifiers(list).count(QStringLiteral("10")), 1);
    qint64 loaded = 0, position = 0;
    ASSERT_TRUE(Positions::getLoadedCountCurrentPositionForThreadBoard(&loaded, &position, QStringLiteral("10"),
                                                                       QStringLiteral("g")));
    EXPECT_EQ(loaded, 1000);
    EXPECT_EQ(position, 740);
}

TEST_F(ReadingPositions, BoardsAreIndependentAndIdentifiersCompareAsExactText)
{
    Positions::setLoadedCountCurrentPositionForThreadBoard(500, 3, QStringLiteral("123"), QStringLiteral("g"));
    Positions::setLoadedCountCurrentPositionForThreadBoard(1000, 7, QStringLiteral("123"), QStringLiteral("v"));
    const struct {
        QString thread, board;
        bool found;
        qint64 loaded, position;
    } cases[] = {
        {QStringLiteral("123"), QStringLiteral("g"), true, 500, 3},
        {QStringLiteral("123"), QStringLiteral("v"), true, 1000, 7},
        {QStringLiteral("0123"), QStringLiteral("g"), false, -1, -1}, // a leading zero is another thread
        {QStringLiteral("123"), QStringLiteral("a"), false, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.board + QLatin1Char('/') + c.thread).toStdString());
        qint64 loaded = -1, position = -1;
        EXPECT_EQ(Positions::getLoadedCountCurrentPositionForThreadBoard(&loaded, &position, c.thread, c.board), c.found);
        EXPECT_EQ(loaded, c.loaded); // untouched when not found
        EXPECT_EQ(position, c.position);
    }
    // Without a thread or a board nothing is written.
    Positions::setLoadedCountCurrentPositionForThreadBoard(500, 1, QString(), QStringLiteral("g"));
    Positions::setLoadedCountCurrentPositionForThreadBoard(500, 1, QStringLiteral("9"), QString());
    EXPECT_EQ(boardList(QStringLiteral("g")).size(), 1);
}

TEST_F(ReadingPositions, AnOverlongListFromAnOlderFileIsCutBeforeTheInsert)
{
    QVariantList list;
    for (int i = 0; i < 25; ++i) {
        QVariantMap e;
        e.insert(QStringLiteral("Identifier"), QString::number(i));
        e.insert(QStringLiteral("LoadedComments"), 500);
        e.insert(QStringLiteral("CurrentComment"), 0);
        list << e;
    }
    QVariantMap root;
    root.insert(QStringLiteral("g"), list);
    ASSERT_TRUE(foundation::Plist::writeFile(Positions::fullThreadStateFilePath(), root));
    Positions::setLoadedCountCurrentPositionForThreadBoard(500, 0, QStringLiteral("new"), QStringLiteral("g"));
    const QStringList ids = identifiers(boardList(QStringLiteral("g")));
    ASSERT_EQ(ids.size(), 20);
    EXPECT_EQ(ids.front(), QStringLiteral("new"));
    EXPECT_EQ(ids.back(), QStringLiteral("18"));
}

// Saves are written in the background: a position is read back at once, and however the writes fall, the
// file ends with the last one saved.
TEST_F(ReadingPositions, PositionsSavedInARowReadBackAtOnceAndTheFileEndsWithTheLast)
{
    for (int i = 0; i < 50; ++i)
        Positions::setLoadedCountCurrentPositionForThreadBoard(500, i, QString::number(i % 3), QStringLiteral("g"));
    qint64 loaded = 0, position = 0;
    ASSERT_TRUE(Positions::getLoadedCountCurrentPositionForThreadBoard(&loaded, &position, QStringLiteral("2"),
                                                                       QStringLiteral("g")));
    EXPECT_EQ(position, 47);
    const QVariantList list = boardList(QStringLiteral("g"));
    EXPECT_EQ(identifiers(list), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")}));
    EXPECT_EQ(list.value(0).toMap().value(QStringLiteral("CurrentComment")).toLongLong(), 49);
}

TEST_F(ReadingPositions, AnUnreadableFileReadsAsEmptyAndIsSetAsideOnTheNextSave)
{
    const QString path = Positions::fullThreadStateFilePath();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a property list");
    }
    qint64 loaded = 7, position = 8;
    EXPECT_FALSE(Positions::getLoadedCountCurrentPositionForThreadBoard(&loaded, &position, QStringLiteral("1"),
                                                                        QStringLiteral("g")));
    EXPECT_EQ(loaded, 7);
    Positions::setLoadedCountCurrentPositionForThreadBoard(500, 2, QStringLiteral("1"), QStringLiteral("g"));
    EXPECT_EQ(identifiers(boardList(QStringLiteral("g"))), QStringList{QStringLiteral("1")});
    const QFileInfo info(path);
    const QStringList asides = info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    ASSERT_EQ(asides.size(), 1);
    QFile aside(info.dir().filePath(asides.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("not a property list"));
}

// ---- Cells and heights ------------------------------------------------------------------------------------

TEST_F(ThreadViewTest, LabelWidthsAndRowHeightsFollowTheTableWidthAndTheSettings)
{
    serve(QStringLiteral("100"), threadFixturePosts(QStringLiteral("g_100.json")), "Mon, 05 May 2014 10:00:00 GMT");
    QPointer<KVRPostViewController> vc = open(QStringLiteral("100"));
    ASSERT_TRUE(settle(vc, 11));
    ui::TableView *table = vc->tableView();
    const qreal t = KVRSettingsManager::sharedManager()->thumbnailSize();
    const qreal s = KVRSettingsManager::sharedManager()->fontSize();
    for (const qreal width : {320.0, 480.0}) {
        SCOPED_TRACE(width);
        window->resize(int(width), 800);
        table->layoutIfNeeded();
        vc->tableViewHeightForRowAtIndexPath(table, {0, 1});
        EXPECT_EQ(vc->imageLabelEdges(), t + 24);
        EXPECT_EQ(vc->labelWidth(), table->width() - (t + 24));
        EXPECT_EQ(vc->textLabelWidth(), table->width() - 16);
    }
    // A post with an empty comment in an image cell is at least the thumbnail size plus 69 tall; a text
    // post is its comment's height plus at least 25 + 1.12 S.
    const QList<KVRAttributedComment> comments = vc->threadDataSource()->attributedComments();
    const qreal image = vc->calculatedHeightForRowAtIndexPathManual({0, 8}, false); // post 108: no comment
    EXPECT_GE(image, t + 69);
    const qreal h = std::ceil(text::AttributedLabel::sizeThatFits(*comments.at(1), vc->textLabelWidth(),
                                                                  [&] { QFont f; f.setPointSizeF(s); return f; }()).height());
    EXPECT_GE(vc->calculatedHeightForRowAtIndexPathManual({0, 1}, false), h + 25 + 1.12 * s - 0.01);

    // Laid out, the comment starts right of the thumbnail, ends 8 from the right edge and is not cut.
    table->layoutIfNeeded();
    auto *cell = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    const QRect comment = cell->replyLabel()->geometry();
    EXPECT_EQ(comment.left(), qRound(8 + t + 8));
    EXPECT_EQ(cell->contentView()->bounds().width() - (comment.left() + comment.width()), 8);
    EXPECT_GE(comment.height() + 1, cell->replyLabel()->sizeThatFits(QSizeF(comment.width(), 0)).height());
    EXPECT_EQ(cell->timeLabelHeight(), KVRBasePostCell::timeLabelHeightForFontSize(s));
    EXPECT_GE(cell->timeLabelHeight(), std::max<qreal>(s, 14));
    // Laying the cell out again and again keeps its views.
    const int children = cell->contentView()->findChildren<QWidget *>().size();
    for (int i = 0; i < 5; ++i) {
        vc->configureImageCellAtIndexPathForSizing(cell, {0, 0}, false);
        cell->layoutIfNeeded();
    }
    EXPECT_EQ(cell->contentView()->findChildren<QWidget *>().size(), children);
    EXPECT_EQ(cell->gestureRecognizers().size(), 2u);
    EXPECT_EQ(cell->postImageView()->gestureRecognizers().size(), 1u);
}

// The header line is as high as the font size when that is 14 or more, and never lower than 14 nor than
// the line its text needs: the descenders of "Anonymous" and "(12 y)" show whole at every text size.
TEST_F(ThreadViewTest, TheHeaderLineHeightFollowsTheFontSizeAndFitsItsTextWhenACellIsMade)
{
    auto &defaults = foundation::UserDefaults::standard();
    const text::AttributedString header = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("Anonymous"), QStringLiteral("12 y"), QStringLiteral("1234567"), Qt::darkBlue, Qt::black, 0);
    for (const double fontSize : {10.0, 12.0, 13.0, 14.0, 18.0}) {
        SCOPED_TRACE(fontSize);
        defaults.setDoubleForKey(fontSize, KVRSettingKey::FontSize);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRPostTextViewCell cell(ui::TableViewCellStyle::Default, QStringLiteral("TextCell"));
        const qreal needed = std::ceil(text::AttributedLabel::sizeThatFits(header, 1e6, cell.timeLabel()->font()).height());
        EXPECT_GE(cell.timeLabelHeight(), std::max<qreal>(fontSize, 14));
        EXPECT_GE(cell.timeLabelHeight(), needed) << "the header's line is cut";
        if (fontSize >= needed) {
            EXPECT_EQ(cell.timeLabelHeight(), fontSize);
        }
        EXPECT_TRUE(cell.hasSetupViews());
        EXPECT_TRUE(cell.hasSetupConstraints());
    }
    // The comment label's link touch area never extends beyond the link.
    KVRZelAttributedLabel label;
    label.setExtendsLinkTouchArea(true);
    EXPECT_FALSE(label.extendsLinkTouchArea());
    EXPECT_FALSE(static_cast<text::AttributedLabel &>(label).extendsLinkTouchArea());
}

