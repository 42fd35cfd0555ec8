// Loading posters' flags into image views against the fake board: the picture, the "XX" stand-in on
// failure, the failure callback when there is nothing to load, and a view that goes away meanwhile.
#include "common/KVRSharedMethods.h"
#include "support/log_capture.h"
#include "platform/foundation/log.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "support/fake_board.h"
#include "common/shared_threads.h"
#include "support/test_app.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using lumaret::test::FakeBoard;

// Makes a 16 by 11 picture in one colour; the tests check that size and a pixel's colour to tell
// this picture from the unknown flag.
QByteArray flagGif()
{
    QImage image(16, 11, QImage::Format_RGB32);
    image.fill(QColor(0, 85, 164));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG"); // served as the flag; the decoder goes by content, not by name
    return bytes;
}

// Each test gets a fresh fake board that serves the French flag; tests add delays or other content
// on top.
class SharedFlags : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the board cannot listen, the test stops here, before any load is tried.
        ASSERT_TRUE(board.listen());
        board.setContent(QStringLiteral("/image/country/fr.gif"), flagGif(), "image/gif");
    }
    FakeBoard board;
};

// A successful load hands the decoded picture to the completion callback, shows it in the view and
// logs "Done, 1.", after exactly one GET asking for images.
TEST_F(SharedFlags, ALoadedFlagIsShownAndHandedOn)
{
    lumaret::test::LogCapture log;
    ui::ImageView view;
    QImage delivered;
    bool failed = false;
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QStringLiteral("FR"), board.url(QStringLiteral("/image/country/fr.gif")), &view, false,
        [&](const QImage &image) { delivered = image; }, [&] { failed = true; });

    ASSERT_EVENTUALLY(!delivered.isNull());
    EXPECT_FALSE(failed);
    EXPECT_EQ(delivered.size(), QSize(16, 11));
    EXPECT_EQ(QColor(delivered.pixel(3, 3)), QColor(0, 85, 164));
    EXPECT_EQ(view.image().size(), QSize(16, 11));
    EXPECT_TRUE(log.contains(QStringLiteral("Done, 1.")));
    const auto requests = board.requests("GET", QStringLiteral("/image/country/fr.gif"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().header("Accept"), QByteArray("image/*"));
}

// A path the board does not serve and bytes that do not decode both end in the bundled "XX.png",
// passed to completion rather than failure, with "Done, 0." logged.
TEST_F(SharedFlags, AFlagThatCannotBeLoadedShowsTheUnknownFlag)
{
    const QImage unknown = ui::imageNamed(QStringLiteral("XX.png"));
    ASSERT_FALSE(unknown.isNull());
    board.setContent(QStringLiteral("/image/country/zz.gif"), QByteArray("not an image"), "image/gif");

    // A fresh log and view for each path keep one case's log lines and picture out of the other's
    // checks.
    for (const QString &path : {QStringLiteral("/image/country/missing.gif"), QStringLiteral("/image/country/zz.gif")}) {
        lumaret::test::LogCapture log;
        ui::ImageView view;
        std::optional<QImage> delivered;
        bool failed = false;
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            QStringLiteral("ZZ"), board.url(path), &view, false, [&](const QImage &image) { delivered = image; },
            [&] { failed = true; });
        ASSERT_EVENTUALLY(delivered.has_value());
        EXPECT_EQ(*delivered, unknown) << path.toStdString();
        EXPECT_EQ(view.image(), unknown);
        EXPECT_FALSE(failed);
        EXPECT_TRUE(log.contains(QStringLiteral("Done, 0.")));
    }
}

// A null view is allowed; only the display step is skipped and the picture still reaches the
// completion callback.
TEST_F(SharedFlags, WithoutAViewTheFlagIsStillHandedOn)
{
    QImage delivered;
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QStringLiteral("FR"), board.url(QStringLiteral("/image/country/fr.gif")), nullptr, false,
        [&](const QImage &image) { delivered = image; }, [] {});
    ASSERT_EVENTUALLY(!delivered.isNull());
    EXPECT_EQ(delivered.size(), QSize(16, 11));
}

TEST_F(SharedFlags, AViewThatIsGoneMeanwhileIsLeftAloneAndNothingRuns)
{
    // The 50 ms delay keeps the reply pending, so the view can be deleted while its load is still
    // running.
    board.setFault(QStringLiteral("/image/country/fr.gif"), lumaret::test::Fault::delayedBy(50));
    auto *view = new ui::ImageView;
    int calls = 0;
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QStringLiteral("FR"), board.url(QStringLiteral("/image/country/fr.gif")), view, false,
        [&](const QImage &) { ++calls; }, [&] { ++calls; });
    // Waiting until the board has received the request means the deletion below happens mid-load,
    // not before the load starts.
    ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/image/country/fr.gif")) == 1);
    delete view;
    // 200 ms of events covers the delayed reply; a callback run after the view was deleted would
    // raise calls.
    lumaret::test::pumpEvents(200);
    EXPECT_EQ(calls, 0);
}

TEST_F(SharedFlags, AReusedViewShowsOnlyTheFlagItWasGivenLast)
{
    // A table cell asks for one flag, is reused and asks for another before the first arrives.
    board.setFault(QStringLiteral("/image/country/fr.gif"), lumaret::test::Fault::delayedBy(150));
    QImage green(16, 11, QImage::Format_RGB32);
    green.fill(QColor(0, 150, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    board.setContent(QStringLiteral("/image/country/ng.gif"), bytes, "image/gif");

    ui::ImageView cell;
    QStringList delivered;
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QStringLiteral("FR"), board.url(QStringLiteral("/image/country/fr.gif")), &cell, false,
        [&](const QImage &) { delivered << QStringLiteral("FR"); }, [] {});
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QStringLiteral("NG"), board.url(QStringLiteral("/image/country/ng.gif")), &cell, false,
        [&](const QImage &) { delivered << QStringLiteral("NG"); }, [] {});
    ASSERT_EVENTUALLY(delivered.contains(QStringLiteral("NG")));
    // 300 ms of events lets the late French reply arrive; it must neither call its completion nor
    // repaint the cell.
    lumaret::test::pumpEvents(300);
    EXPECT_EQ(delivered, QStringList{QStringLiteral("NG")});
    EXPECT_EQ(QColor(cell.image().pixel(3, 3)), QColor(0, 150, 0));
}

TEST(SharedFlagsWithoutAddress, FlagAddressesAreAbsentForNoFlag)
{
    // No code, and "XX" with or without troll, give no address; a real code is lower-cased under
    // the country path, and a troll code under its troll subfolder.
    EXPECT_TRUE(KVRSharedMethods::countryURLFromCodeTroll(QString(), false).isEmpty());
    EXPECT_TRUE(KVRSharedMethods::countryURLFromCodeTroll(QStringLiteral("XX"), false).isEmpty());
    EXPECT_TRUE(KVRSharedMethods::countryURLFromCodeTroll(QStringLiteral("XX"), true).isEmpty());

    const QUrl france = KVRSharedMethods::countryURLFromCodeTroll(QStringLiteral("FR"), false);
    EXPECT_TRUE(france.path().endsWith(QStringLiteral("/image/country/fr.gif"))) << france.toString().toStdString();
    const QUrl troll = KVRSharedMethods::countryURLFromCodeTroll(QStringLiteral("PC"), true);
    EXPECT_TRUE(troll.path().endsWith(QStringLiteral("/image/country/troll/pc.gif"))) << troll.toString().toStdString();
}

// With nothing to load, the failure callback runs once and completion never runs; from a worker
// thread, failure runs on the main thread and still finishes before the call returns.
TEST(SharedFlagsWithoutAddress, NothingToLoadRunsOnlyTheFailureCallbackOnTheMainThread)
{
    int completions = 0, failures = 0;
    ui::ImageView view;
    KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
        QString(), QUrl(), &view, true, [&](const QImage &) { ++completions; }, [&] { ++failures; });
    EXPECT_EQ(failures, 1); // at once, the caller being on the main thread
    // The 20 ms of events shows that no second failure call is queued after the first.
    lumaret::test::pumpEvents(20);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(view.image().isNull());

    std::atomic<bool> onMain{false}, ranBeforeReturn{false};
    ASSERT_TRUE(lumaret::test::runOnWorkerThread([&] {
        bool ran = false;
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            QString(), QUrl(), nullptr, false, [](const QImage &) {},
            [&] { onMain = QThread::currentThread() == QCoreApplication::instance()->thread(); ran = true; });
        // ran is copied only after the call returns, so true here means failure ran before the
        // call returned.
        ranBeforeReturn = ran;
    }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(ranBeforeReturn);
}

} // namespace
