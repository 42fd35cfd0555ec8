// The photo browser as a user meets it, over the fake board's images (PNG, JPEG, an animated GIF, a 404):
// opening at an index, paging both ways and at both ends, zoom and re-fit, the bars hiding and coming
// back, the grid and its selection, saving into Pictures, delete and move reaching the delegate, closing
// by Done and by a drag down, and screenshots of a photo page and the grid.
#include "failed_save_alert.h"
#include "support/fake_board.h"
#include "support/log_capture.h"
#include "support/full_disk.h"
#include "support/stepped_animation_clock.h"
#include "support/inside_window.h"
#include "support/test_app.h"

#include "common/KVRNavigationControllers.h"
#include "media/QZCaptionView.h"
#include "media/QZGridViewController.h"
#include "media/QZPhotoBrowser.h"
#include "media/QZZoomingScrollView.h"
#include "platform/foundation/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/image/view_loading.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "platform/views/circular_progress_view.h"
#include "platform/views/progress_hud.h"
#include "platform/views/string_picker.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using lumaret::test::Fault;
using lumaret::test::fixturePath;
using lumaret::test::pumpEvents;

namespace {

// The screen that opens the browser: photos, thumbnails and the selection, and what it was asked.
class Opener : public QObject, public QZPhotoBrowserDelegate
{
public:
    std::vector<QZPhotoPtr> photos, thumbs;
    std::vector<quint64> selection;
    unsigned operations = ThumbPhotoAtIndex | IsPhotoSelectedAtIndex | PhotoAtIndexSelectedChanged | NumberOfSelectedPhotos
                          | DidCancelImageSelection | DeletePhotoAtIndex | MoveButtonPressed | DidFinishModalPresentation;
    std::vector<quint64> deleted;
    int moved = 0;
    int finished = 0;
    int photoRequests = 0;
    std::function<void(QZPhotoBrowser *)> onFinish;

    unsigned implementedOperations() const override { return operations; }
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *) override { return photos.size(); }
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 i) override
    {
        ++photoRequests;
        return i < photos.size() ? photos[i] : nullptr;
    }
    QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 i) override { return i < thumbs.size() ? thumbs[i] : nullptr; }
    bool photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 i) override
    {
        return std::find(selection.begin(), selection.end(), i) != selection.end();
    }
    void photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64 i, bool selected) override
    {
        std::erase(selection, i);
        if (selected)
            selection.push_back(i);
    }
    quint64 numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *) override { return selection.size(); }
    void photoBrowserDidCancelImageSelection(QZPhotoBrowser *) override { selection.clear(); }
    void photoBrowserDeletePhotoAtIndex(QZPhotoBrowser *, quint64 i) override { deleted.push_back(i); }
    void photoBrowserMoveButtonPressed(QZPhotoBrowser *) override { ++moved; }
    void photoBrowserDidFinishModalPresentation(QZPhotoBrowser *b) override
    {
        ++finished;
        if (onFinish)
            onFinish(b);
    }
};

class PhotoBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        board.setRoot(fixturePath(QStringLiteral("board")));
        image::ImageLoader::Config config;
        config.client = &client;
        config.diskDirectory = QDir(lumaret::test::testHome()).filePath(QStringLiteral("browser-cache"));
        loader = std::make_unique<image::ImageLoader>(config);
        window.resize(900, 640);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }

    // PNG, JPEG, animated GIF, a 404 and the large JPEG, each with a caption and a thumbnail.
    void addFixturePhotos()
    {
        const QStringList files = {QStringLiteral("1399022071123.png"), QStringLiteral("1399022200456.jpg"),
                                   QStringLiteral("1399022300789.gif"), QStringLiteral("1399029999999.jpg"),
                                   QStringLiteral("1399022400123.jpg")};
        for (const QString &f : files) {
            auto photo = QZPhoto::photoWithURL(board.url(QStringLiteral("/g/") + f), loader.get());
            photo->setCaption(f);
            opener.photos.push_back(photo);
            const QString thumb = QString(f).replace(QRegularExpression(QStringLiteral("\\.\\w+$")), QStringLiteral("s.jpg"));
            opener.thumbs.push_back(QZPhoto::photoWithURL(board.url(QStringLiteral("/g/") + thumb), loader.get()));
        }
    }

    QZPhotoBrowser *open(quint64 index, const std::function<void(QZPhotoBrowser *)> &configure = {})
    {
        auto *browser = new QZPhotoBrowser(&opener);
        browser->displayNavArrows = true;
        browser->showSaveMediaButton = true;
        browser->showSelectionButton = true;
        if (configure)
            configure(browser);
        browser->setCurrentPhotoIndex(index);
        auto *nav = new KVRLightNavigationController(browser);
        browser->setModalAnimation();
        root->presentViewController(nav, true);
        browser->view()->layoutIfNeeded();
        return browser;
    }

    static QZZoomingScrollView *currentPage(QZPhotoBrowser *b) { return b->pageDisplayedAtIndex(b->currentIndex()); }

    // Opens the browser and its grid, laid out, once the first thumbnail shows.
    QZGridViewController *openOnGrid(QZPhotoBrowser **browser = nullptr)
    {
        QZPhotoBrowser *opened = open(0);
        if (browser)
            *browser = opened;
        opened->gridButton()->trigger();
        QZGridViewController *grid = opened->gridController();
        if (!grid)
            return nullptr;
        grid->view()->layoutIfNeeded();
        grid->collectionView()->layoutIfNeeded();
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return grid->cellForIndex(0) && !grid->cellForIndex(0)->imageView()->image().isNull(); }));
        return grid;
    }
    void expectGridThumbnailsDecodedAtTheirCellsPixels();

    // Save → Pictures Folder through the save sheet, as a reader does: the files written, and whether any
    // save failed.
    static std::pair<QStringList, bool> saveToPictures(QZPhotoBrowser *b)
    {
        QStringList written;
        bool failed = true;
        bool done = false;
        auto connection = QObject::connect(b, &QZPhotoBrowser::savedToPictures, b, [&](const QStringList &paths, bool f) {
            written = paths;
            failed = f;
            done = true;
        });
        b->saveItem()->trigger();
        ui::AlertController *sheet = ui::AlertController::topmost();
        EXPECT_TRUE(sheet);
        if (!sheet)
            return std::make_pair(QStringList(), true);
        EXPECT_EQ(sheet->buttonTitles(), (QStringList{QStringLiteral("Pictures Folder"), QStringLiteral("Cancel")}));
        sheet->pressButtonWithTitle(QStringLiteral("Pictures Folder"));
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return done; }));
        QObject::disconnect(connection);
        return std::make_pair(written, failed);
    }
    bool pageShowsImage(QZPhotoBrowser *b)
    {
        QZZoomingScrollView *p = currentPage(b);
        return p && !p->photoImageView()->image().isNull();
    }

    lumaret::test::FakeBoard board;
    net::HttpClient client;
    std::unique_ptr<image::ImageLoader> loader;
    ui::Window window;
    ui::ViewController *root = new ui::ViewController;
    Opener opener;
};

void click(QWidget *w, const QPointF &at, bool doubleClick = false)
{
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void dragDown(QWidget *w, const QPointF &from, qreal by)
{
    const QPointF origin = w->mapToGlobal(QPointF(0, 0));
    auto send = [&](QEvent::Type t, const QPointF &at, Qt::MouseButtons buttons) {
        QMouseEvent e(t, at, origin + at, t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, from + QPointF(0, by * i / 10), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPointF(0, by), Qt::NoButton);
}

} // namespace

TEST_F(PhotoBrowserTest, OpensAtTheIndexAndPagesBothWaysStoppingAtTheEnds)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(2);
    EXPECT_EQ(browser->currentIndex(), 2u);
    EXPECT_EQ(browser->title(), QStringLiteral("3 of 5"));
    ASSERT_EQ(browser->visiblePages().size(), 1u) << "at rest one page exists";
    EXPECT_EQ(currentPage(browser)->photo(), opener.photos[2]);
    ASSERT_EVENTUALLY(pageShowsImage(browser));

    // The animated GIF plays once its page settles; the neighbours are fetched meanwhile.
    EXPECT_TRUE(currentPage(browser)->photoImageView()->isAnimatingGIF());
    ASSERT_EVENTUALLY(!opener.photos[1]->underlyingImage().isNull());
    ASSERT_EVENTUALLY(opener.photos[3]->cachedImagePath().size() > 0);

    struct Step { std::function<void()> act; quint64 index; const char *title; bool previous, next; };
    const Step steps[] = {
        {[&] { browser->gotoNextPage(); }, 3, "4 of 5", true, true},
        {[&] { browser->gotoNextPage(); }, 4, "5 of 5", true, false},
        {[&] { browser->gotoNextPage(); }, 4, "5 of 5", true, false},   // the last page holds
        {[&] { QTest::keyClick(browser->pagingScrollView(), Qt::Key_Home); }, 0, "1 of 5", false, true},
        {[&] { browser->showPreviousPhotoAnimated(true); }, 0, "1 of 5", false, true},   // so does the first
        {[&] { QTest::keyClick(browser->pagingScrollView(), Qt::Key_Right); }, 1, "2 of 5", true, true},
        {[&] { QTest::keyClick(browser->pagingScrollView(), Qt::Key_Left); }, 0, "1 of 5", false, true},
    };
    for (const Step &s : steps) {
        s.act();
        SCOPED_TRACE(s.title);
        EXPECT_EQ(browser->currentIndex(), s.index);
        EXPECT_EQ(browser->title(), QString::fromLatin1(s.title));
        EXPECT_EQ(browser->previousButton()->isEnabled(), s.previous);
        EXPECT_EQ(browser->nextButton()->isEnabled(), s.next);
        EXPECT_TRUE(browser->isControlHidingScheduled()) << "every jump restarts the hide timer";
        ASSERT_EQ(browser->visiblePages().size(), 1u);
        EXPECT_EQ(browser->visiblePages().front()->index(), s.index);
        EXPECT_LE(browser->recycledPageCount(), 2u);
        // Only the photo shown and its neighbours keep their objects.
        for (quint64 i = 0; i < browser->photoSlots().size(); ++i)
            if (i + 1 < s.index || i > s.index + 1) {
                EXPECT_FALSE(browser->photoSlots()[i]) << "slot " << i;
            }
    }

    // The 404: an error picture, nothing to share.
    browser->setCurrentPhotoIndex(3);
    ASSERT_EVENTUALLY(currentPage(browser)->loadingError() && currentPage(browser)->loadingError()->isVisible());
    EXPECT_TRUE(currentPage(browser)->photoImageView()->image().isNull());
    EXPECT_FALSE(browser->actionButton()->isEnabled());
    browser->setCurrentPhotoIndex(4);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    EXPECT_FALSE(currentPage(browser)->loadingError()) << "a reused page loses the error picture";
    EXPECT_TRUE(browser->actionButton()->isEnabled());

    // Captions sit over the bottom of their page, above the toolbar.
    QZCaptionView *caption = currentPage(browser)->captionView();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->label()->text(), QStringLiteral("1399022400123.jpg"));
    EXPECT_EQ(caption->frame().bottom(), currentPage(browser)->frame().height() - browser->toolbar()->frame().height());
}

TEST_F(PhotoBrowserTest, IndexesAreClampedAndNoPhotosMeansNoPagesAndBarsThatStay)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(7);
    EXPECT_EQ(browser->currentIndex(), 4u);
    EXPECT_EQ(browser->title(), QStringLiteral("5 of 5"));
    root->dismissViewController(false);

    Opener empty;
    opener.photos.clear();
    opener.thumbs.clear();
    QZPhotoBrowser *none = open(3);
    EXPECT_EQ(none->currentIndex(), 0u);
    EXPECT_TRUE(none->visiblePages().empty());
    EXPECT_EQ(none->title(), QString());
    none->hideControls();
    EXPECT_FALSE(none->areControlsHidden()) << "with nothing to show the bars stay";
    none->gotoNextPage();
    none->gotoPreviousPage();
    EXPECT_EQ(none->currentIndex(), 0u);
}

TEST_F(PhotoBrowserTest, ZoomsByDoubleClickAndCtrlWheelAndRefitsWhenTheWindowChanges)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(4);   // 1600 x 1000, larger than the window
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    QZZoomingScrollView *page = currentPage(browser);
    const QSizeF pageSize = page->bounds().size();
    const qreal fit = qMin(pageSize.width() / 1600, pageSize.height() / 1000);
    EXPECT_NEAR(page->minimumZoomScale(), fit, 1e-6);
    EXPECT_NEAR(page->zoomScale(), fit, 1e-6) << "the shape differs from the window's: fitted, not filled";
    EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 4);
    // Centred while smaller than the page.
    const QRectF image = page->photoImageView()->frame();
    EXPECT_NEAR(image.center().x(), pageSize.width() / 2, 1);
    EXPECT_NEAR(image.center().y(), pageSize.height() / 2, 1);

    // A double click zooms to halfway between the limits, around the point; another returns.
    QZTapDetectingImageView *iv = page->photoImageView();
    click(iv, QPointF(iv->width() / 2, iv->height() / 2));
    click(iv, QPointF(iv->width() / 2, iv->height() / 2), true);
    EXPECT_NEAR(page->zoomScale(), (4 + fit) / 2, 1e-6);
    pumpEvents(300);
    EXPECT_FALSE(browser->areControlsHidden()) << "the double click cancelled the single click's toggle";
    click(iv, QPointF(100, 100));
    click(iv, QPointF(100, 100), true);
    EXPECT_NEAR(page->zoomScale(), fit, 1e-6);

    // Ctrl+wheel zooms in around the pointer.
    QWheelEvent wheel(QPointF(200, 200), page->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &wheel);
    EXPECT_GT(page->zoomScale(), fit * 1.4);

    // A smaller window: fitted again to the new size.
    window.resize(600, 500);
    ASSERT_EVENTUALLY(currentPage(browser)->bounds().width() < pageSize.width());
    page = currentPage(browser);
    browser->view()->layoutIfNeeded();
    const qreal refit = qMin(page->bounds().width() / 1600, page->bounds().height() / 1000);
    EXPECT_NEAR(page->zoomScale(), refit, 1e-6);

    // A picture smaller than the page is shown at its own size, never blown up.
    browser->setCurrentPhotoIndex(0);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    EXPECT_DOUBLE_EQ(currentPage(browser)->zoomScale(), 1);
    EXPECT_DOUBLE_EQ(currentPage(browser)->minimumZoomScale(), 1);
}

TEST_F(PhotoBrowserTest, BarsHideAfterTheDelayAndAClickBringsThemBack)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(1, [](QZPhotoBrowser *b) { b->delayToHideElements = 1; });
    ui::NavigationBar *bar = browser->navigationController()->navigationBar();
    EXPECT_FALSE(browser->areControlsHidden());
    EXPECT_TRUE(bar->isTranslucent());
    EXPECT_EQ(browser->view()->frame().top(), 0) << "the photo reaches under the translucent bar";
    ASSERT_EVENTUALLY(browser->areControlsHidden());
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_FALSE(bar->userInteractionEnabled()) << "hidden bars take no clicks";
    EXPECT_EQ(browser->toolbar()->frame().top(), browser->view()->bounds().height() - 44 + 20);

    // A single click on the photo brings them back (after the double-click wait) and they hide again.
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    click(currentPage(browser)->tapView(), QPointF(20, 20));
    EXPECT_TRUE(browser->areControlsHidden()) << "not before the double-click wait";
    ASSERT_EVENTUALLY(!browser->areControlsHidden());
    EXPECT_EQ(bar->alpha(), 1);
    EXPECT_EQ(browser->toolbar()->frame().top(), browser->view()->bounds().height() - 44);
    ASSERT_EVENTUALLY(browser->areControlsHidden());

    // alwaysShowControls keeps them.
    root->dismissViewController(false);
    QZPhotoBrowser *always = open(0, [](QZPhotoBrowser *b) { b->alwaysShowControls = true; });
    always->hideControls();
    EXPECT_FALSE(always->areControlsHidden());
}

TEST_F(PhotoBrowserTest, GridSelectionSaveDeleteAndMoveReachTheDelegate)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(1, [](QZPhotoBrowser *b) {
        b->showDeleteMediaButton = true;
        b->showMoveButton = true;
    });
    // Toolbar order with arrows and several photos.
    std::vector<ui::BarButtonItem *> items;
    for (ui::BarButtonItem *i : browser->toolbar()->items())
        if (!i->isSpace())
            items.push_back(i);
    EXPECT_EQ(items, (std::vector<ui::BarButtonItem *>{browser->gridButton(), browser->previousButton(), browser->saveItem(),
                                                        browser->deleteImageButton(), browser->nextButton(),
                                                        browser->actionButton(), browser->moveItem()}));

    browser->gridButton()->trigger();
    QZGridViewController *grid = browser->gridController();
    ASSERT_TRUE(grid);
    EXPECT_EQ(browser->title(), QStringLiteral("5 photos"));
    grid->view()->layoutIfNeeded();
    grid->collectionView()->layoutIfNeeded();
    EXPECT_EQ(grid->collectionView()->numberOfItemsInSection(0), 5);
    ASSERT_EVENTUALLY(grid->cellForIndex(0) && !grid->cellForIndex(0)->imageView()->image().isNull());
    ASSERT_EVENTUALLY(grid->cellForIndex(3) && grid->cellForIndex(3)->loadingError()) << "the 404's thumbnail";

    // Selection mode from the navigation bar's toggle.
    browser->selectionButton()->trigger();
    EXPECT_EQ(browser->selectionButton()->title(), QStringLiteral("Cancel"));
    EXPECT_EQ(browser->title(), QStringLiteral("Select Photos"));
    ASSERT_TRUE(grid->deleteImageButton() && grid->downloadButton() && grid->moveItem());
    EXPECT_FALSE(grid->downloadButton()->isEnabled());
    grid->collectionView()->layoutIfNeeded();
    QZGridCell *cell = grid->cellForIndex(1);
    ASSERT_TRUE(cell);
    // A cell offers its mark once its thumbnail is shown.
    ASSERT_EVENTUALLY(cell->selectedButton()->isVisible());
    click(cell->selectedButton(), QPointF(10, 10));
    EXPECT_EQ(opener.selection, std::vector<quint64>{1});
    EXPECT_TRUE(grid->downloadButton()->isEnabled());
    EXPECT_TRUE(grid->deleteImageButton()->isEnabled());
    click(cell->selectedButton(), QPointF(10, 10));
    EXPECT_TRUE(opener.selection.empty());
    EXPECT_FALSE(grid->downloadButton()->isEnabled());

    // The selection sheet: a table of starting selections and choices.
    struct Case { std::vector<quint64> before; const char *choice; std::vector<quint64> after; };
    const Case cases[] = {
        {{1, 3}, "Invert Selection", {0, 2, 4}},
        {{}, "Select All", {0, 1, 2, 3, 4}},
        {{0, 4}, "Deselect All", {}},
        {{}, "Invert Selection", {0, 1, 2, 3, 4}},
        {{2}, "Cancel", {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        opener.selection = c.before;
        grid->selectionSheetButton()->trigger();
        ui::AlertController *sheet = ui::AlertController::topmost();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), QStringLiteral("Select media"));
        ASSERT_TRUE(sheet->pressButtonWithTitle(QString::fromLatin1(c.choice)));
        std::vector<quint64> got = opener.selection;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.after);
        // The buttons follow the new selection, and every mark shows it.
        if (QLatin1String(c.choice) == QLatin1String("Cancel"))
            continue;   // nothing changed, nothing redrawn (the selection was set behind the grid's back)
        EXPECT_EQ(grid->downloadButton()->isEnabled(), !c.after.empty());
        grid->collectionView()->layoutIfNeeded();
        for (quint64 i = 0; i < 5; ++i)
            if (QZGridCell *gc = grid->cellForIndex(i)) {
                EXPECT_EQ(gc->selectedButton()->isSelected(), std::count(c.after.begin(), c.after.end(), i) == 1) << i;
            }
    }

    // Delete and move go to the delegate with the page's index.
    opener.selection = {2, 4};
    grid->deleteImageButton()->trigger();
    grid->moveItem()->trigger();
    EXPECT_EQ(opener.deleted, std::vector<quint64>{1});
    EXPECT_EQ(opener.moved, 1);

    // A thumbnail opens its photo; the grid goes and the photo's page comes.
    grid->collectionViewDidSelectItemAtIndexPath(grid->collectionView(), ui::IndexPath::forItem(4, 0));
    EXPECT_FALSE(browser->showingGridView());
    EXPECT_EQ(browser->currentIndex(), 4u);
    EXPECT_EQ(browser->title(), QStringLiteral("5 of 5"));
    ASSERT_TRUE(currentPage(browser));
    ASSERT_TRUE(currentPage(browser)->selectedButton()) << "selection mode gives pages a mark";
    EXPECT_TRUE(currentPage(browser)->selectedButton()->isSelected());
    browser->deleteImageButton()->trigger();
    EXPECT_EQ(opener.deleted, (std::vector<quint64>{1, 4}));

    // Leaving selection mode tells the delegate to forget the selection.
    browser->selectionButton()->trigger();
    EXPECT_TRUE(opener.selection.empty());
    EXPECT_FALSE(currentPage(browser)->selectedButton());
}

TEST_F(PhotoBrowserTest, SavingPutsTheFileItselfIntoPictures)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(2);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    QDir pictures(foundation::Paths::picturesDirectory());
    const auto saveVia = [](QZPhotoBrowser *b) { return saveToPictures(b); };
    auto readAll = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Nothing ticked: the photo on screen, the animated GIF's bytes as they came.
    auto [paths, failed] = saveVia(browser);
    ASSERT_EQ(paths.size(), 1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(readAll(paths[0]), readAll(fixturePath(QStringLiteral("board/g/1399022300789.gif"))));
    EXPECT_TRUE(paths[0].endsWith(QLatin1String(".gif")));
    ASSERT_TRUE(browser->progressHUD());
    EXPECT_EQ(browser->progressHUD()->labelText(), QStringLiteral("Saved to Pictures"));

    // Exactly one ticked photo: that one, whichever page is shown.
    opener.selection = {4};
    auto [one, oneFailed] = saveVia(browser);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(readAll(one[0]), readAll(fixturePath(QStringLiteral("board/g/1399022400123.jpg"))));

    // Two ticked and nobody else to save them: both, downloaded first when needed.
    opener.selection = {0, 1};
    auto [two, twoFailed] = saveVia(browser);
    EXPECT_EQ(two.size(), 2);
    EXPECT_FALSE(twoFailed);

    // The 404 cannot be saved, and says so.
    opener.selection.clear();
    browser->setCurrentPhotoIndex(3);
    ASSERT_EVENTUALLY(currentPage(browser)->loadingError());
    auto [none, noneFailed] = saveVia(browser);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noneFailed);
    lumaret::test::expectFailedSaveAlertStaysUntilAnswered(QStringLiteral("Could not save\nHTTP status 404"));
    EXPECT_EQ(pictures.entryList(QDir::Files).size(), 4);
}

TEST_F(PhotoBrowserTest, DoneAndADragDownClose)
{
    addFixturePhotos();
    opener.onFinish = [this](QZPhotoBrowser *) { root->dismissViewController(true); };
    QZPhotoBrowser *browser = open(0);
    ASSERT_TRUE(browser->doneButton());
    EXPECT_EQ(browser->navigationItem()->leftBarButtonItem(), browser->doneButton());

    // Done on the grid returns to the photo; Done on the photo closes through the delegate.
    browser->gridButton()->trigger();
    browser->doneButton()->trigger();
    EXPECT_FALSE(browser->showingGridView());
    EXPECT_EQ(opener.finished, 0);
    browser->doneButton()->trigger();
    EXPECT_EQ(opener.finished, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A drag down on the photo closes it; a short one does not.
    QPointer<QZPhotoBrowser> second = open(1);
    ASSERT_EVENTUALLY(pageShowsImage(second));
    dragDown(currentPage(second)->tapView(), QPointF(50, 50), 20);
    EXPECT_NE(root->presentedViewController(), nullptr) << "a short drag springs back";
    dragDown(currentPage(second)->tapView(), QPointF(50, 50), 300);
    ASSERT_EVENTUALLY(root->presentedViewController() == nullptr);
    EXPECT_EQ(opener.finished, 1) << "the drag closes the screen itself";
}

TEST_F(PhotoBrowserTest, ScreenshotsOfAPhotoPageAndTheGrid)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(4);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    ASSERT_EVENTUALLY(currentPage(browser)->photoImageView()->hasScaledPicture());
    const QImage page = window.grab().toImage();
    page.save(lumaret::test::outputPath(QStringLiteral("photo-browser-page.png")));
    // The photo is drawn: its centre is the yellow disc of the fixture, its corner the blue ground.
    const QPoint middle = browser->view()->mapTo(&window, browser->view()->rect().center());
    const QColor centre = page.pixelColor(middle * page.devicePixelRatio());
    EXPECT_GT(centre.red(), 200);
    EXPECT_GT(centre.green(), 180);

    browser->gridButton()->trigger();
    QZGridViewController *grid = browser->gridController();
    grid->collectionView()->layoutIfNeeded();
    ASSERT_EVENTUALLY(grid->cellForIndex(4) && !grid->cellForIndex(4)->imageView()->image().isNull());
    pumpEvents(50);
    const QImage shot = window.grab().toImage();
    shot.save(lumaret::test::outputPath(QStringLiteral("photo-browser-grid.png")));
    const QRectF cellFrame = grid->cellForIndex(0)->frame();
    EXPECT_NEAR(cellFrame.width(), std::floor((900 - 2 * 7 - 2) / 8.0), 1) << "8 columns in a wide window";
}

TEST_F(PhotoBrowserTest, GridThumbnailsAreCutToTheirCellsAlsoWhenTheGridOpensAgain)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(0);
    // The first time the thumbnails load while the grid is open; the second time they are at hand when
    // its new cells are filled.
    for (int opening = 0; opening < 2; ++opening) {
        browser->gridButton()->trigger();
        QZGridViewController *grid = browser->gridController();
        ASSERT_TRUE(grid);
        grid->view()->layoutIfNeeded();
        grid->collectionView()->layoutIfNeeded();
        for (quint64 i : {0u, 1u, 2u, 4u}) {
            ASSERT_EVENTUALLY(grid->cellForIndex(i) && !grid->cellForIndex(i)->imageView()->image().isNull()) << i;
            QZGridCell *cell = grid->cellForIndex(i);
            const QSize pixels = (cell->bounds().size() * cell->devicePixelRatioF()).toSize();
            ASSERT_EVENTUALLY(grid->cellForIndex(i)->imageView()->image().size() == pixels)
                << "opening " << opening << ", photo " << i << ": the thumbnail is cut to its cell, not scaled at every paint";
        }
        browser->hideGrid();
        pumpEvents(20);
    }
}

// A browser closed while its grid slides away is not called back when the slide ends: its completion
// would run on freed memory.
TEST_F(PhotoBrowserTest, ABrowserClosedWhileItsGridSlidesAwayIsNotCalledBackAfterwards)
{
    addFixturePhotos();
    QPointer<QZPhotoBrowser> browser = open(0);
    browser->showGrid(false);
    ASSERT_NE(browser->gridController(), nullptr);
    ui::setAnimationsEnabled(true);
    struct Off {
        ~Off() { ui::setAnimationsEnabled(false); }
    } off;
    lumaret::test::SteppedAnimationClock clock;
    browser->hideGrid();
    clock.advance(100);
    root->dismissViewController(false);
    ASSERT_EVENTUALLY(browser.isNull());
    // The slide's time runs out with the browser and its grid gone.
    clock.advance(1000);
    pumpEvents(50);
}

TEST_F(PhotoBrowserTest, ALongCaptionWrapsInsideItsBarFromItsFirstCharacter)
{
    // A phone-sized window: a file name with no spaces is far wider than the page.
    window.resize(420, 700);
    struct Case {
        const char *name;
        QString caption;
    };
    const QList<Case> cases{
        {"one long file name", QStringLiteral("wallpaper_collection_2014_05_02_final_version_from_my_old_laptop_"
                                              "backup_folder_really_long_name.png")},
        {"long words and short", QStringLiteral("Supercalifragilisticexpialidocious_and_then_some_more_of_it and short words.jpg")},
        {"short", QStringLiteral("1399022400123.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opener.photos.clear();
        opener.thumbs.clear();
        auto photo = QZPhoto::photoWithURL(board.url(QStringLiteral("/g/1399022400123.jpg")), loader.get());
        photo->setCaption(c.caption);
        opener.photos.push_back(photo);
        opener.thumbs.push_back(photo);
        QZPhotoBrowser *browser = open(0);
        pumpEvents(30);
        QZZoomingScrollView *page = currentPage(browser);
        ASSERT_TRUE(page);
        QZCaptionView *caption = page->captionView();
        ASSERT_TRUE(caption);
        ui::Label *label = caption->label();
        EXPECT_EQ(label->text(), c.caption);

        // The bar lies on the page above the toolbar, the label inside the bar, and the text as the label
        // lays it out inside the label: nothing runs off either side, every line is there.
        const QRectF bar = caption->frame();
        EXPECT_GE(bar.left(), page->frame().left());
        EXPECT_LE(bar.right(), page->frame().right());
        EXPECT_GE(bar.top(), 0);
        EXPECT_LE(bar.bottom(), page->frame().height() - browser->toolbar()->frame().height());
        const QRectF labelFrame = label->frame();
        EXPECT_TRUE(QRectF(QPointF(0, 0), bar.size()).contains(labelFrame));
        const QSizeF text = label->sizeThatFits(QSizeF(labelFrame.width(), 0));
        EXPECT_LE(text.width(), labelFrame.width());
        EXPECT_LE(text.height(), labelFrame.height());
        const QFontMetricsF metrics(label->font());
        const int lines = int(std::lround(text.height() / metrics.lineSpacing()));
        if (metrics.horizontalAdvance(c.caption) > labelFrame.width())
            EXPECT_GE(lines, 2) << "a caption wider than the page wraps";
        else
            EXPECT_EQ(lines, 1);

        // What is drawn: white text on the dark bar, and some of it at the start of the first line, where the
        // caption's first characters are (every caption here starts with a word as wide as a line or a line).
        const QImage shot = caption->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = shot.devicePixelRatio();
        auto whiteIn = [&](const QRectF &area) {
            const QRect r = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & shot.rect();
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(shot.pixel(x, y)) > 180 ? 1 : 0;
            return n;
        };
        const qreal textTop = labelFrame.top() + (labelFrame.height() - text.height()) / 2;
        const qreal textLeft = labelFrame.left() + (labelFrame.width() - text.width()) / 2;
        EXPECT_GT(whiteIn(QRectF(textLeft, textTop, metrics.horizontalAdvance(c.caption.left(2)) + 1,
                                 metrics.lineSpacing())), 0);
        EXPECT_EQ(whiteIn(QRectF(0, 0, labelFrame.left(), bar.height())), 0) << "no text left of the label";
        if (lines > 1)
            shot.save(lumaret::test::outputPath(QStringLiteral("photo-browser-long-caption.png")));

        browser->navigationController()->dismissViewController(false);
        pumpEvents(30);
    }
}

namespace {

// Where the play button is painted, in the window, and where the page it belongs to is shown.
struct PlayButtonPlace {
    bool shown = false;
    QPointF centre;
    QRectF page;
};

PlayButtonPlace playButtonOf(QZPhotoBrowser *b)
{
    PlayButtonPlace place;
    QZZoomingScrollView *page = b->pageDisplayedAtIndex(b->currentIndex());
    ui::View *button = page ? page->webMButton() : nullptr;
    if (!button)
        return place;
    QWidget *top = page->window();
    place.shown = button->isVisible();
    place.centre = QRectF(button->mapTo(top, QPoint(0, 0)), button->size()).center();
    place.page = QRectF(page->mapTo(top, QPoint(0, 0)), page->size());
    return place;
}

} // namespace

TEST_F(PhotoBrowserTest, AVideosPlayButtonSitsInTheMiddleOfItsPageHoweverThePageWasReached)
{
    addFixturePhotos();
    for (quint64 i : {1u, 2u, 4u}) {
        opener.photos[i]->setIsWebM(true);
        opener.photos[i]->setWebMURL(board.url(QStringLiteral("/g/%1.webm").arg(i)));
    }
    QZPhotoBrowser *browser = open(0);
    auto expectCentred = [&](const char *how, quint64 index) {
        SCOPED_TRACE(how);
        pumpEvents(50);
        browser->view()->layoutIfNeeded();
        ASSERT_EQ(browser->currentIndex(), index);
        const PlayButtonPlace place = playButtonOf(browser);
        ASSERT_TRUE(place.shown) << "no play button";
        EXPECT_NEAR(place.centre.x(), place.page.center().x(), 1.0);
        EXPECT_NEAR(place.centre.y(), place.page.center().y(), 1.0);
        // And only one: a page reused from another video keeps none of its buttons.
        int buttons = 0;
        for (ui::View *v : browser->pageDisplayedAtIndex(index)->findChildren<ui::View *>(Qt::FindDirectChildrenOnly))
            buttons += v->tag() == QZZoomingScrollView::WebMButtonTag && !v->property("qz_removed").toBool() ? 1 : 0;
        EXPECT_EQ(buttons, 1);
    };
    QTest::keyClick(browser->pagingScrollView(), Qt::Key_Right);
    expectCentred("arrow key", 1);
    QTest::keyClick(browser->pagingScrollView(), Qt::Key_Right);
    expectCentred("arrow key from one video to the next", 2);

    // From the grid, to a page that was never shown.
    browser->gridButton()->trigger();
    QZGridViewController *grid = browser->gridController();
    ASSERT_TRUE(grid);
    grid->view()->layoutIfNeeded();
    grid->collectionView()->layoutIfNeeded();
    grid->collectionViewDidSelectItemAtIndexPath(grid->collectionView(), ui::IndexPath::forItem(4, 0));
    ASSERT_EVENTUALLY(!browser->gridController());
    expectCentred("grid", 4);

    window.resize(700, 820);
    ASSERT_EVENTUALLY(std::abs(playButtonOf(browser).page.width() - browser->view()->width()) < 1);
    expectCentred("after a resize", 4);
}

TEST_F(PhotoBrowserTest, EscapeInTheVideoPlayerClosesThePlayerOnly)
{
    addFixturePhotos();
    opener.photos[1]->setIsWebM(true);
    opener.photos[1]->setWebMURL(QUrl());   // the player opens with nothing to play; enough here
    QZPhotoBrowser *browser = open(1);
    pumpEvents(50);
    ui::View *button = browser->pageDisplayedAtIndex(1)->webMButton();
    ASSERT_TRUE(button);
    qobject_cast<ui::Button *>(button)->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    ASSERT_EVENTUALLY(browser->presentedViewController() != nullptr);
    pumpEvents(100);

    // Escape, as the keyboard delivers it: to the widget that has the focus.
    auto pressEscape = [] {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key_Escape);
    };
    pressEscape();
    ASSERT_EVENTUALLY(!browser->presentedViewController());
    pumpEvents(200);
    EXPECT_TRUE(root->presentedViewController()) << "the browser is still open";
    EXPECT_EQ(opener.finished, 0);

    // The next one closes the browser (its opener is told and takes it away).
    pressEscape();
    ASSERT_EVENTUALLY(opener.finished == 1);
}

namespace {

// A small file system of its own over a folder, filled to the last byte; taken away with the test.
// Mounting needs root (as the test machines run); without it the test says so and is skipped.
class FullFileSystem
{
public:
    explicit FullFileSystem(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder);
        if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
        if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(512, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace

// Saving into Pictures when the disk is full: the message names the cause as the downloads do, the image
// cache's failed write is logged with the system's reason, and no part of a file is left anywhere.
class PhotoBrowserFullDiskTest : public PhotoBrowserTest
{
protected:
    void saveOnAFullDisk()
    {
        lumaret::test::LogCapture log;
        addFixturePhotos();
        QZPhotoBrowser *browser = open(1);
        ASSERT_EVENTUALLY(pageShowsImage(browser));
        // The picture is on screen; its copy in the cache could not be written, and the log says why.
        ASSERT_EVENTUALLY(log.contains(QStringLiteral("Image cache: cannot write")));
        EXPECT_TRUE(log.contains(QStringLiteral("the disk is full"))) << log.lines().join(u'\n').toStdString();

        bool done = false;
        bool failed = false;
        QStringList written;
        QObject::connect(browser, &QZPhotoBrowser::savedToPictures, browser, [&](const QStringList &paths, bool f) {
            written = paths;
            failed = f;
            done = true;
        });
        browser->saveItem()->trigger();
        ui::AlertController *sheet = ui::AlertController::topmost();
        ASSERT_TRUE(sheet);
        sheet->pressButtonWithTitle(QStringLiteral("Pictures Folder"));
        ASSERT_EVENTUALLY(done);
        EXPECT_TRUE(failed);
        EXPECT_TRUE(written.isEmpty());

        lumaret::test::expectFailedSaveAlertStaysUntilAnswered(QStringLiteral("Could not save: the disk is full"));

        // Nothing half-written: no picture, no partial file in Pictures or in the cache, once the loads of
        // the pages beside the one shown (whose copies fail the same way, a moment later) have ended too.
        root->dismissViewController(false);
        for (const QZPhotoPtr &photo : opener.photos)
            photo->cancelAnyLoading();
        for (const QZPhotoPtr &photo : opener.thumbs)
            photo->cancelAnyLoading();
        ASSERT_EVENTUALLY(QThreadPool::globalInstance()->activeThreadCount() == 0);
        const QStringList pictures = QDir(foundation::Paths::picturesDirectory())
                                         .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(pictures.isEmpty() || pictures == QStringList{QStringLiteral("filler")}) << pictures.join(u' ').toStdString();
        const QStringList cached = QDir(loader->diskDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(cached.isEmpty() || cached == QStringList{QStringLiteral("filler")}) << cached.join(u' ').toStdString();
    }
};

TEST_F(PhotoBrowserFullDiskTest, OnAFileSystemWithNoRoomLeft)
{
    FullFileSystem cache(loader->diskDirectory());
    if (!cache.isMounted())
        GTEST_SKIP() << "no small file system could be mounted here: " << cache.error().toStdString();
    FullFileSystem pictures(foundation::Paths::picturesDirectory());
    ASSERT_TRUE(pictures.isMounted()) << pictures.error().toStdString();
    saveOnAFullDisk();
}

TEST_F(PhotoBrowserFullDiskTest, WhenTheWritesAreRefusedAsOnAFullDisk)
{
    lumaret::test::FullDisk disk({loader->diskDirectory(), foundation::Paths::picturesDirectory()}, 0);
    saveOnAFullDisk();
}

TEST_F(PhotoBrowserTest, QuickArrowPressesEachTurnOnePage)
{
    addFixturePhotos();
    ui::setAnimationsEnabled(true);   // the presses land while a page turn is still running
    QZPhotoBrowser *browser = open(1);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EVENTUALLY(!browser->isBeingPresented() && QApplication::focusWidget() != nullptr);
    ASSERT_EQ(browser->currentIndex(), 1u);
    struct Case { Qt::Key key; int presses; quint64 index; };
    const Case cases[] = {{Qt::Key_Right, 3, 4}, {Qt::Key_Left, 2, 2}, {Qt::Key_Right, 5, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(QApplication::focusWidget(), c.key);
        ASSERT_EVENTUALLY(!browser->pagingScrollView()->isAnimatingContentOffset());
        pumpEvents(20);
        EXPECT_EQ(browser->currentIndex(), c.index);
        EXPECT_EQ(browser->title(), QStringLiteral("%1 of 5").arg(c.index + 1));
    }
    ui::setAnimationsEnabled(false);
}

TEST_F(PhotoBrowserTest, EscapeGoesBackFromABrowserPushedWithoutDone)
{
    addFixturePhotos();
    auto *list = new ui::ViewController;
    list->setTitle(QStringLiteral("Album"));
    auto *nav = new ui::NavigationController(list);
    window.setRootViewController(nav);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // As the gallery pushes it: on its grid, with a back button and no Done.
    auto *browser = new QZPhotoBrowser(&opener);
    browser->displayNavArrows = true;
    browser->enableGrid = true;
    browser->startOnGrid = true;
    nav->pushViewController(browser, false);
    ASSERT_EVENTUALLY(browser->isViewVisible());
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    browser->view()->setFocus();
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EVENTUALLY(nav->viewControllers().size() == 1u);
    EXPECT_EQ(opener.finished, 0);
}

TEST_F(PhotoBrowserTest, TheArrowsHaveTooltipsAndHiddenBarsComeBackWhenThePointerMoves)
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(1, [](QZPhotoBrowser *b) { b->delayToHideElements = 1; });
    ASSERT_TRUE(browser->previousButton() && browser->previousButton()->button());
    ASSERT_TRUE(browser->nextButton() && browser->nextButton()->button());
    EXPECT_EQ(browser->previousButton()->button()->toolTip(), foundation::tr(QStringLiteral("PREVIOUS_PHOTO")));
    EXPECT_EQ(browser->nextButton()->button()->toolTip(), foundation::tr(QStringLiteral("NEXT_PHOTO")));
    EXPECT_NE(foundation::tr(QStringLiteral("PREVIOUS_PHOTO")), QStringLiteral("PREVIOUS_PHOTO"));

    // The pointer rests over the photo while the bars go; moving it brings them back, and they go again.
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    QWindow *handle = window.windowHandle();
    const QPoint middle = window.mapFromGlobal(browser->view()->mapToGlobal(browser->view()->rect().center()));
    QTest::mouseMove(handle, middle);
    ASSERT_EVENTUALLY(browser->areControlsHidden());
    pumpEvents(100);
    EXPECT_TRUE(browser->areControlsHidden()) << "a pointer at rest does not bring them back";
    QTest::mouseMove(handle, middle + QPoint(30, 10));
    ASSERT_EVENTUALLY(!browser->areControlsHidden());
    EXPECT_EQ(browser->toolbar()->alpha(), 1);
    ASSERT_EVENTUALLY(browser->areControlsHidden());
}

TEST_F(PhotoBrowserTest, AGridThumbnailScrolledOffTheScreenIsLetGoAndComesBackWhenScrolledTo)
{
    // More thumbnails than a screen holds: the fixture's PNG, JPEG and GIF, each many times over as photos of their own.
    addFixturePhotos();
    const std::vector<QZPhotoPtr> photos = opener.photos, thumbs = opener.thumbs;
    opener.photos.clear();
    opener.thumbs.clear();
    for (int i = 0; i < 150; ++i) {
        const size_t f = size_t(i) % 3;
        opener.photos.push_back(QZPhoto::photoWithURL(photos[f]->photoURL(), loader.get()));
        opener.thumbs.push_back(QZPhoto::photoWithURL(thumbs[f]->photoURL(), loader.get()));
    }
    QZGridViewController *grid = openOnGrid();
    ASSERT_TRUE(grid && grid->cellForIndex(0));
    ui::CollectionView *collection = grid->collectionView();
    ASSERT_FALSE(opener.thumbs[0]->underlyingImage().isNull());

    collection->setContentOffset(collection->maximumContentOffset());
    collection->layoutIfNeeded();
    ASSERT_EVENTUALLY(grid->cellForIndex(149) && !grid->cellForIndex(149)->imageView()->image().isNull());
    EXPECT_FALSE(grid->cellForIndex(0)) << "the first row is off the screen";
    EXPECT_TRUE(opener.thumbs[0]->underlyingImage().isNull()) << "a thumbnail no cell shows is not held by its photo";
    EXPECT_FALSE(opener.thumbs[149]->underlyingImage().isNull());

    // Back at the top the first thumbnail shows again.
    collection->setContentOffset(QPointF(0, -collection->contentInset().top));
    collection->layoutIfNeeded();
    ASSERT_EVENTUALLY(grid->cellForIndex(0) && !grid->cellForIndex(0)->imageView()->image().isNull());
    EXPECT_FALSE(opener.thumbs[0]->underlyingImage().isNull());
}

// Thumbnails shown in the grid, wide and then narrower, are decoded at their cells' pixels: shown as
// they are, sharp, and the photos hold no larger pictures than that.
void PhotoBrowserTest::expectGridThumbnailsDecodedAtTheirCellsPixels()
{
    addFixturePhotos();
    QZPhotoBrowser *browser = open(0);
    browser->gridButton()->trigger();
    QZGridViewController *grid = browser->gridController();
    ASSERT_TRUE(grid);
    // Eight columns of cells, then of smaller ones.
    for (const int width : {900, 700}) {
        SCOPED_TRACE(width);
        window.resize(width, 640);
        grid->view()->layoutIfNeeded();
        grid->collectionView()->layoutIfNeeded();
        for (quint64 i : {0u, 1u, 2u, 4u}) {
            ASSERT_EVENTUALLY(grid->cellForIndex(i) && grid->cellForIndex(i)->photo());
            QZGridCell *cell = grid->cellForIndex(i);
            const QSize pixels = (cell->bounds().size() * cell->devicePixelRatioF()).toSize();
            EXPECT_NEAR(cell->bounds().width(), std::floor((width - 2 * 7 - 2) / 8.0), 1);
            ASSERT_EVENTUALLY(grid->cellForIndex(i)->imageView()->image().size() == pixels
                              && grid->cellForIndex(i)->photo()->underlyingImage().image().size() == pixels)
                << "photo " << i << " in cells of " << pixels.width() << " pixels";
            EXPECT_EQ(cell->photo()->underlyingImage().byteCost(), qint64(pixels.width()) * pixels.height() * 4);
        }
    }
}

TEST_F(PhotoBrowserTest, GridThumbnailsAreDecodedAtTheirCellsPixelsAlsoWhenTheCellsChangeSize)
{
    expectGridThumbnailsDecodedAtTheirCellsPixels();
}

// On a screen of two device pixels a point (this suite runs so), the cells' thumbnails have twice as many.
class PhotoBrowserHighDensityTest : public PhotoBrowserTest
{
};

TEST_F(PhotoBrowserHighDensityTest, GridThumbnailsAreDecodedAtTheirCellsDevicePixels)
{
    ASSERT_EQ(window.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
    expectGridThumbnailsDecodedAtTheirCellsPixels();
}

// An album of hundreds scrolled through to its end, a screen at a time: every thumbnail shows, the screen
// before stays at hand for scrolling back, and what no cell shows is held within the loader's budget.
TEST_F(PhotoBrowserTest, AGridScrolledThroughKeepsTheScreenBeforeAtHandAndLittleElse)
{
    const QString folder = QDir(lumaret::test::testHome()).filePath(QStringLiteral("album"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 320; ++i) {
        QImage picture(250, 188, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 7 % 360, 200, 220));
        const QString path = QDir(folder).filePath(QStringLiteral("%1.jpg").arg(i));
        ASSERT_TRUE(picture.save(path, "JPG"));
        opener.photos.push_back(QZPhoto::photoWithURL(QUrl::fromLocalFile(path), loader.get()));
        opener.thumbs.push_back(QZPhoto::photoWithURL(QUrl::fromLocalFile(path), loader.get()));
    }
    QZPhotoBrowser *browser = nullptr;
    QZGridViewController *grid = openOnGrid(&browser);
    ASSERT_TRUE(grid && grid->cellForIndex(0));
    ui::CollectionView *collection = grid->collectionView();
    const QSize pixels = (grid->cellForIndex(0)->bounds().size() * grid->cellForIndex(0)->devicePixelRatioF()).toSize();
    const qint64 thumbnailBytes = qint64(pixels.width()) * pixels.height() * 4;
    // Room for a little over a screen of thumbnails nobody shows: the album holds several times that.
    loader->setMemoryBudgetBytes(60 * thumbnailBytes);

    auto visibleShown = [&] {
        const auto cells = collection->visibleCells();
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](ui::CollectionViewCell *c) {
            auto *cell = qobject_cast<QZGridCell *>(c);
            return cell && !cell->imageView()->image().isNull();
        });
    };
    auto shownIndexes = [&] {
        std::vector<quint64> indexes;
        for (ui::CollectionViewCell *c : collection->visibleCells())
            indexes.push_back(qobject_cast<QZGridCell *>(c)->index());
        return indexes;
    };
    const qreal page = collection->bounds().height();
    std::vector<quint64> before;
    QSet<quint64> seen;
    for (qreal y = 0;; y += page) {
        const qreal maxY = collection->maximumContentOffset().y();
        before = shownIndexes();
        collection->setContentOffset(QPointF(0, std::min(y, maxY)));
        collection->layoutIfNeeded();
        ASSERT_EVENTUALLY(visibleShown()) << "at " << y;
        for (quint64 i : shownIndexes())
            seen.insert(i);
        if (y >= maxY)
            break;
    }
    EXPECT_EQ(seen.size(), 320) << "every thumbnail was shown";

    // What the cells and the pages show is held anyway; of the rest no more than the budget stays.
    pumpEvents(20);
    qint64 held = browser->heldImageBytes();
    for (quint64 i : shownIndexes())
        held += grid->cellForIndex(i)->photo()->underlyingImage().byteCost();
    EXPECT_LE(loader->unheldMemoryCostBytes(), loader->memoryBudgetBytes());
    EXPECT_LE(loader->memoryCostBytes(), loader->memoryBudgetBytes() + held);
    EXPECT_LT(loader->memoryCostBytes(), 320 * thumbnailBytes / 2) << "far from the whole album";

    // The screen before is still in memory at its cells' size: scrolling back shows it without decoding.
    ASSERT_FALSE(before.empty());
    for (quint64 i : before) {
        image::ImageRequest request(opener.thumbs[i]->photoURL());
        request.fillPixels = pixels;
        EXPECT_FALSE(loader->cachedImage(request).isNull()) << "thumbnail " << i;
    }
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Pictures that share one name, ticked and saved to Pictures together: each file is one of them whole,
// byte for byte, under a name of its own; none is lost and nothing is left half-written.
TEST_F(PhotoBrowserTest, PicturesOfOneNameSavedTogetherEachLandWhole)
{
    QList<QByteArray> sources;
    for (int n = 0; n < 6; ++n) {
        QImage image(400 + n * 10, 300, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 5 + n * 40) % 256, (y * 9 + n * 13) % 256, (x ^ y ^ n) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 100);
        sources << bytes;
        const QString path = QStringLiteral("/g/same%1.jpg").arg(n);
        board.setContent(path, bytes, "image/jpeg");
        auto photo = QZPhoto::photoWithURL(board.url(path), loader.get());
        photo->setCaption(QStringLiteral("image.jpg"));
        opener.photos.push_back(photo);
    }
    QZPhotoBrowser *browser = open(0);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    const QDir pictures(foundation::Paths::picturesDirectory());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        opener.selection = {0, 1, 2, 3, 4, 5};
        const auto [written, failed] = saveToPictures(browser);
        EXPECT_FALSE(failed);
        ASSERT_EQ(written.size(), 6);
        for (const QByteArray &source : std::as_const(sources))
            EXPECT_EQ(std::count_if(written.begin(), written.end(), [&](const QString &p) { return fileBytes(p) == source; }), 1);
        EXPECT_EQ(browser->progressHUD()->labelText(), QStringLiteral("6 saved to Pictures"));
    }
    QStringList names = pictures.entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 18) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.filter(QRegularExpression(QStringLiteral("^image(-([2-9]|1[0-8]))?\\.jpg$"))).size() == 18)
        << names.join(u' ').toStdString();
}

// Four pictures saved to Pictures on a disk with room for one and a half: one lands whole, the other three
// fail. The message does not read like a count of the saved: it says how many were saved and how many
// failed, and under that why, shown whole, and it stays until the reader has read it and clicked OK.
TEST_F(PhotoBrowserTest, APartlyFailedSaveSaysHowManyFailedAndWhy)
{
    qint64 size = 0;
    for (int n = 0; n < 4; ++n) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor(40 * n, 90, 200 - 30 * n));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        size = std::max<qint64>(size, bytes.size());
        const QString path = QStringLiteral("/g/part%1.png").arg(n);
        board.setContent(path, bytes, "image/png");
        auto photo = QZPhoto::photoWithURL(board.url(path), loader.get());
        photo->setCaption(QStringLiteral("part%1.png").arg(n));
        opener.photos.push_back(photo);
    }
    QZPhotoBrowser *browser = open(0);
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    lumaret::test::FullDisk disk({foundation::Paths::picturesDirectory()}, size + size / 2);
    opener.selection = {0, 1, 2, 3};
    const auto [written, failed] = saveToPictures(browser);
    EXPECT_TRUE(failed);
    EXPECT_EQ(written.size(), 1);

    lumaret::test::expectFailedSaveAlertStaysUntilAnswered(QStringLiteral("1 saved, 3 failed\nthe disk is full"));
    // The progress overlay has gone: the alert alone says it.
    ASSERT_TRUE(browser->progressHUD());
    ASSERT_EVENTUALLY(!browser->progressHUD()->isShowing());
}

// A picture whose answer is cut short without a length: it is not shown half grey but as failed, with
// Try Again; it is not kept in the cache and cannot be saved. Once the board sends it whole, Try Again
// shows it and Save puts exactly those bytes into Pictures.
TEST_F(PhotoBrowserTest, APictureCutShortWithoutALengthFailsCanBeTriedAgainAndIsNeverSaved)
{
    const QString path = QStringLiteral("/g/1399022400123.jpg");
    const QByteArray whole = fileBytes(fixturePath(QStringLiteral("board/g/1399022400123.jpg")));
    ASSERT_FALSE(whole.isEmpty());
    board.setFault(path, Fault::truncatedWithoutLength());
    auto photo = QZPhoto::photoWithURL(board.url(path), loader.get());
    photo->setCaption(QStringLiteral("1399022400123.jpg"));
    opener.photos.push_back(photo);
    QZPhotoBrowser *browser = open(0);
    ASSERT_EVENTUALLY(currentPage(browser) && currentPage(browser)->loadingError());
    EXPECT_FALSE(pageShowsImage(browser));
    EXPECT_FALSE(loader->isOnDisk(board.url(path)));
    ui::Button *retry = currentPage(browser)->retryButton();
    ASSERT_NE(retry, nullptr);
    browser->view()->layoutIfNeeded();
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->currentTitle(), QStringLiteral("Try Again"));

    const auto [none, failed] = saveToPictures(browser);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(failed);
    lumaret::test::expectFailedSaveAlertStaysUntilAnswered(QStringLiteral("Could not save\nthe picture arrived incomplete (%1 bytes)").arg(whole.size() / 2));
    EXPECT_TRUE(QDir(foundation::Paths::picturesDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(loader->isOnDisk(board.url(path)));

    board.clearFaults();
    retry = currentPage(browser)->retryButton();
    ASSERT_NE(retry, nullptr);
    click(retry, retry->rect().center());
    ASSERT_EVENTUALLY(pageShowsImage(browser));
    EXPECT_EQ(currentPage(browser)->loadingError(), nullptr);
    const auto [saved, savedFailed] = saveToPictures(browser);
    EXPECT_FALSE(savedFailed);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(fileBytes(saved.first()), whole);
}

// The sheets a browser shows over itself (the save sheet, the album picker, the new album's name) take the keys
// while they are up; once one closes, however it closes, the arrows turn the browser's pages again and Escape
// closes the browser, without a click first.
TEST_F(PhotoBrowserTest, AfterASheetOverTheBrowserClosesTheArrowsTurnPagesAgain)
{
    addFixturePhotos();
    // The screen the browser is opened from has a list of its own, which takes keys too.
    auto *list = new ui::ScrollView(root->view());
    list->setGeometry(root->view()->rect());
    list->show();
    QZPhotoBrowser *browser = open(0, [](QZPhotoBrowser *b) { b->showDownloadButton = true; });
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EVENTUALLY(!browser->isBeingPresented() && QApplication::focusWidget() != nullptr);
    struct Case {
        const char *name;
        std::function<void()> show;
        std::vector<std::pair<Qt::Key, QString>> keys;  // typed where the focus is until the sheet is gone
    };
    const std::vector<Case> cases = {
        {"the save sheet, Escape", [&] { browser->showSaveActionSheet(nullptr); }, {{Qt::Key_Escape, {}}}},
        {"the album picker, Escape",
         [&] { browser->showPickerSheet(new views::StringPicker(QStringLiteral("Save into Album"), {QStringLiteral("Cats"), QStringLiteral("Dogs")}, 0, [](int, const QString &) {})); },
         {{Qt::Key_Escape, {}}}},
        {"the album picker, a choice with Enter",
         [&] { browser->showPickerSheet(new views::StringPicker(QStringLiteral("Save into Album"), {QStringLiteral("Cats"), QStringLiteral("Dogs")}, 0, [](int, const QString &) {})); },
         {{Qt::Key_Down, {}}, {Qt::Key_Return, {}}}},
        {"the new album's name, typed and created",
         [&] {
             auto *alert = ui::AlertController::alertControllerWithTitle(QStringLiteral("New Album"), QString(), ui::AlertControllerStyle::Alert);
             alert->addTextField({});
             alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
             alert->setPreferredAction(alert->addAction(QStringLiteral("Create"), ui::AlertActionStyle::Default));
             browser->presentViewController(alert, true);
         },
         {{Qt::Key_unknown, QStringLiteral("Holiday")}, {Qt::Key_Return, {}}}},
    };
    quint64 index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> before = QApplication::focusWidget();
        ASSERT_TRUE(before && browser->view()->isAncestorOf(before));
        c.show();
        ASSERT_EVENTUALLY(browser->presentedViewController() && !browser->presentedViewController()->isBeingPresented());
        // The sheet takes the keys as it appears.
        EXPECT_EVENTUALLY(QApplication::focusWidget() && browser->presentedViewController()->view()->isAncestorOf(QApplication::focusWidget()));
        for (const auto &[key, text] : c.keys) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            ASSERT_TRUE(browser->presentedViewController()->view()->isAncestorOf(focus)) << "the sheet does not have the keys";
            if (!text.isEmpty())
                QTest::keyClicks(focus, text);
            else
                QTest::keyClick(focus, key);
        }
        ASSERT_EVENTUALLY(browser->presentedViewController() == nullptr);
        // The keys come back as the sheet goes.
        EXPECT_EVENTUALLY(QApplication::focusWidget() == before.data());
        ASSERT_TRUE(QApplication::focusWidget()) << "the keys go nowhere";
        // Back where they were, not at whatever comes next in the window (the list of the screen beneath).
        EXPECT_EQ(QApplication::focusWidget(), before.data())
            << "the keys are at " << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        ASSERT_EVENTUALLY(!browser->pagingScrollView()->isAnimatingContentOffset());
        pumpEvents(20);
        EXPECT_EQ(browser->currentIndex(), ++index) << "Right did not turn the page";
    }
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(opener.finished, 1) << "Escape did not close the browser";
}

// At the window's least size a gallery's browser, with every button a toolbar of it can hold (grid, arrows,
// save, delete, move) and its bar above, shows each button whole inside the window, on a photo and on the grid.
TEST_F(PhotoBrowserTest, AtTheLeastWindowSizeEveryButtonOfTheBarsShowsWhole)
{
    window.resize(320, 480);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    addFixturePhotos();
    QZPhotoBrowser *browser = open(1, [](QZPhotoBrowser *b) {
        b->displayActionButton = true;
        b->showDeleteMediaButton = true;
        b->showMoveButton = true;
    });
    ASSERT_EVENTUALLY(!browser->isBeingPresented());
    browser->view()->layoutIfNeeded();
    ASSERT_EQ(window.size(), QSize(320, 480));
    ASSERT_TRUE(browser->moveItem() && browser->toolbar()->widgetForItem(browser->moveItem()));
    EXPECT_GE(lumaret::test::expectControlsInsideWindow(browser->toolbar(), 20), 7);
    lumaret::test::expectControlsInsideWindow(browser->navigationController()->navigationBar(), 20);
    browser->gridButton()->trigger();
    ASSERT_TRUE(browser->gridController());
    browser->gridController()->view()->layoutIfNeeded();
    pumpEvents(20);
    lumaret::test::expectControlsInsideWindow(browser->navigationController()->navigationBar(), 20);
    lumaret::test::expectControlsInsideWindow(browser->toolbar(), 20);
}
