// The error alert, the link sheet and the small screen helpers, used through the kit as a user would.
#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "common/KVRSharedMethods.h"
#include "platform/net/http_types.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "common/shared_threads.h"
#include "support/fake_desktop_opener.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

using foundation::tr;

// Catches what would go to the system browser, per scheme.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers this object as the handler for each scheme, so QDesktopServices::openUrl on those
    // schemes calls open and nothing outside the process. The destructor unregisters them, so the
    // catcher must live for the whole stretch it watches.
    explicit UrlCatcher(const QStringList &schemes) : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Every URL handed over, in order. The last test expects it to stay empty.
    QList<QUrl> opened;

public Q_SLOTS:
    // Called by name, through the "open" string given to setUrlHandler, so it must stay a slot
    // with this name and a const QUrl& parameter.
    void open(const QUrl &url) { opened.append(url); }

private:
    QStringList m_schemes;
};

// Each test gets a new 400×600 window whose root is a plain view controller; TearDown deletes only
// the window.
class SharedAlerts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new ui::Window;
        root = new ui::ViewController;
        window->setRootViewController(root);
        window->resize(400, 600);
        window->makeKeyAndVisible();
    }
    void TearDown() override { delete window; }

    // Presents the sheet as the thread view does and waits until it is on screen.
    ui::AlertController *present(ui::AlertController *sheet)
    {
        // Presented without animation. The wait fails the test without stopping it if the sheet
        // never becomes the topmost alert.
        root->presentViewController(sheet, false);
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return ui::AlertController::topmost() == sheet; }));
        return sheet;
    }

    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
};

TEST_F(SharedAlerts, ErrorAlertShowsTheMessageWithOneOkButtonAndGoesWhenAnswered)
{
    KVRSharedMethods::showErrorMessageViewController(QStringLiteral("The thread could not be loaded."), root);
    // The alert appears asynchronously, so the test waits for it rather than reading topmost at
    // once.
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *alert = ui::AlertController::topmost();
    EXPECT_EQ(alert->title(), tr(QStringLiteral("ERROR")));
    EXPECT_EQ(alert->message(), QStringLiteral("The thread could not be loaded."));
    EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::Alert);
    EXPECT_EQ(alert->buttonTitles(), QStringList{tr(QStringLiteral("OK"))});

    // Pressing the only button dismisses the alert, and the root is left with nothing presented.
    EXPECT_TRUE(alert->pressButtonWithTitle(tr(QStringLiteral("OK"))));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() == nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(SharedAlerts, LinkSheetOffersOpenBrowserCopyAndCancelButNothingForInPageLinks)
{
    // Both addresses of this scheme get no sheet at all: one with only a fragment, one with a
    // path.
    EXPECT_EQ(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(QUrl(QStringLiteral("applewebdata://0#p123")), [] {}), nullptr);
    EXPECT_EQ(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(QUrl(QStringLiteral("applewebdata://0/g/thread/1")), [] {}), nullptr);

    int opened = 0;
    const QUrl url(QStringLiteral("https://example.org/page?q=1"));
    ui::AlertController *sheet = KVRSharedMethods::actionSheetForLinkWithURLOpenAction(url, [&] { ++opened; });
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), url.toString());
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    // Four items in this order. OPEN runs the action passed in; the other two hand the address to
    // the desktop or the clipboard.
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{tr("OPEN"), tr("OPEN_IN_SAFARI"), tr("COPY_URL"), tr("CANCEL")}));

    present(sheet);
    EXPECT_TRUE(sheet->pressButtonWithTitle(tr("OPEN")));
    // The action may run after the sheet has closed, so the count is awaited.
    ASSERT_EVENTUALLY(opened == 1);
}

TEST_F(SharedAlerts, WebAddressesGoToTheSystemBrowserAndCanBeCopied)
{
    // desktop records each URL the system-browser item hands over, and setTakes(false) makes it
    // report that nothing took the address.
    lumaret::test::FakeDesktopOpener desktop;
    // The space makes the encoded and decoded forms differ. FullyEncoded gives "a%20b", so the
    // failure message and the copied text are compared in encoded form, while the opened URL is
    // compared as a QUrl.
    const QUrl url(QStringLiteral("http://example.org/a b"));
    present(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(url, [] {}));
    EXPECT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("OPEN_IN_SAFARI")));
    ASSERT_EVENTUALLY(desktop.opened().size() == 1);
    EXPECT_EQ(desktop.opened().first(), url);
    lumaret::test::pumpEvents(50);
    // The sheet closes by itself once the address is handed over.
    ASSERT_EVENTUALLY(ui::AlertController::topmost() == nullptr);

    // No browser takes it: the address is offered for copying.
    desktop.setTakes(false);
    present(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(url, [] {}));
    EXPECT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("OPEN_IN_SAFARI")));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr
                      && ui::AlertController::topmost()->preferredStyle() == ui::AlertControllerStyle::Alert);
    // When nothing takes the address, an alert shows it encoded, and its COPY_URL button puts that
    // text on the clipboard.
    ui::AlertController *failed = ui::AlertController::topmost();
    EXPECT_TRUE(failed->message().contains(url.toString(QUrl::FullyEncoded))) << failed->message().toStdString();
    EXPECT_TRUE(failed->pressButtonWithTitle(tr("COPY_URL")));
    ASSERT_EVENTUALLY(QGuiApplication::clipboard()->text() == url.toString(QUrl::FullyEncoded));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() == nullptr);

    // Copying from the sheet itself puts the address on the clipboard as URL mime data, checked
    // below.
    present(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(url, [] {}));
    EXPECT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("COPY_URL")));
    ASSERT_EVENTUALLY(QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasUrls());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().value(0), url);
}

TEST_F(SharedAlerts, AddressesThatAreNotWebPagesAreRefusedWithTheErrorAlert)
{
    // Catches both refused schemes and http/https too, so any hand-off of these addresses to the
    // desktop would land in opened.
    UrlCatcher anything({QStringLiteral("file"), QStringLiteral("javascript"), QStringLiteral("http"), QStringLiteral("https")});
    // Each address is tried with each opening item; each time the refusal alert must appear and
    // the open action must not run.
    for (const QString &address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)")}) {
        for (const QString &item : {tr("OPEN"), tr("OPEN_IN_SAFARI")}) {
            int opened = 0;
            present(KVRSharedMethods::actionSheetForLinkWithURLOpenAction(QUrl(address), [&] { ++opened; }));
            EXPECT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(item));

            ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr
                              && ui::AlertController::topmost()->preferredStyle() == ui::AlertControllerStyle::Alert);
            ui::AlertController *refusal = ui::AlertController::topmost();
            EXPECT_EQ(refusal->title(), tr(QStringLiteral("ERROR")));
            EXPECT_EQ(refusal->message(), tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")));
            EXPECT_TRUE(refusal->pressButtonWithTitle(tr(QStringLiteral("OK"))));
            ASSERT_EVENTUALLY(ui::AlertController::topmost() == nullptr);
            EXPECT_EQ(opened, 0) << address.toStdString();
        }
    }
    // Pumping lets any late hand-off arrive before the check.
    lumaret::test::pumpEvents(20);
    EXPECT_TRUE(anything.opened.isEmpty());
}

KVRProgressHUD *overlayOn(QWidget *view)
{
    // Direct children only, so an overlay on a nested view does not count as being on this view.
    return view->findChild<KVRProgressHUD *>(QString(), Qt::FindDirectChildrenOnly);
}

TEST_F(SharedAlerts, MessageOverlayLiesOnTheScreenLetsTouchesThroughAndVanishes)
{
    // The overlay goes on the root's own view, since the root has no navigation controller.
    KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(root, QStringLiteral("Thread hidden"),
                                                                       QStringLiteral("It will not show again."));
    QPointer<KVRProgressHUD> hud = overlayOn(root->view());
    ASSERT_FALSE(hud.isNull());
    EXPECT_EQ(hud->labelText(), QStringLiteral("Thread hidden"));
    EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("It will not show again."));
    EXPECT_EQ(hud->mode(), views::ProgressHUD::Mode::Text);
    EXPECT_EQ(hud->animationType(), views::ProgressHUD::Animation::Zoom);
    EXPECT_TRUE(hud->shouldIgnoreTouches());
    // Half-intensity red, fully opaque.
    EXPECT_EQ(hud->color(), QColor::fromRgbF(0.5, 0, 0, 1));
    EXPECT_TRUE(hud->isShowing());
    // The overlay removes itself: it ends up either deleted (QPointer null) or detached.
    ASSERT_EVENTUALLY(hud.isNull() || hud->parentWidget() == nullptr);
}

TEST(SharedOverlays, OverlayCoversTheNavigationStackWhenThereIsOne)
{
    ui::Window window;
    auto *screen = new ui::ViewController;
    auto *navigation = new ui::NavigationController(screen);
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();

    KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(screen, QStringLiteral("Saved"), QString());
    QPointer<KVRProgressHUD> hud = overlayOn(navigation->view());
    ASSERT_FALSE(hud.isNull());
    EXPECT_EQ(overlayOn(screen->view()), nullptr);
    ASSERT_EVENTUALLY(hud.isNull() || hud->parentWidget() == nullptr);
}

// Counts each row-count query as a reload and reports no rows.
class CountingTable : public ui::TableViewController
{
public:
    int reloads = 0;
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override
    {
        ++reloads;
        return 0;
    }
};

TEST(SharedOverlays, ErrorOverlayStopsLoadingAndRefreshesTheList)
{
    ui::Window window;
    auto *table = new CountingTable;
    window.setRootViewController(new ui::NavigationController(table));
    window.makeKeyAndVisible();
    auto *refresh = new ui::RefreshControl;
    table->setRefreshControl(refresh);
    refresh->beginRefreshing();
    auto *loading = new KVRLoadingDataView(QStringLiteral("Loading"), table->view());
    loading->setupViews();
    loading->startAnimating();
    // Taken after setup, so the table's own first layout does not count as a reload caused by the
    // error.
    const int reloadsBefore = table->reloads;

    // A 404 status error; the expected detail puts it in a reader's words and keeps the code in
    // brackets.
    net::HttpError error;
    error.kind = net::HttpError::Kind::HttpStatus;
    error.message = QStringLiteral("HTTP status 404");
    error.response.statusCode = 404;
    KVRSharedMethods::showMessageInTableViewControllerContainingLoadingViewWithError(table, loading, error);

    QPointer<KVRProgressHUD> hud = overlayOn(table->navigationController()->view());
    ASSERT_FALSE(hud.isNull());
    EXPECT_EQ(hud->labelText(), tr(QStringLiteral("ERROR")));
    // In a reader's words, not the network layer's.
    EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("The board does not have this (404)."));
    EXPECT_FALSE(refresh->isRefreshing());
    ASSERT_NE(loading->indicatorView(), nullptr);
    EXPECT_FALSE(loading->indicatorView()->isAnimating());
    // The list was reloaded, seen as extra row-count queries.
    EXPECT_GT(table->reloads, reloadsBefore);
    ASSERT_EVENTUALLY(hud.isNull() || hud->parentWidget() == nullptr);
}

TEST(SharedScreens, EmptyListPlaceholderFillsTheListInsetBy8)
{
    ui::View list;
    list.setFrame(QRectF(0, 0, 320, 480));
    std::unique_ptr<ui::Label> label(KVRSharedMethods::textPlaceholderWithStringView(QStringLiteral("No threads"), &list));
    ASSERT_NE(label, nullptr);
    // A 320×480 list inset by 8 on each side gives 8, 8, 304, 464.
    EXPECT_EQ(label->frame(), QRectF(8, 8, 304, 464));
    EXPECT_EQ(label->text(), QStringLiteral("No threads"));
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(label->font().pointSizeF(), 20);
    EXPECT_EQ(label->textColor(), KVRColours::labelTextColorWithAlpha(0.5));
    EXPECT_EQ(label->autoresizingMask(), unsigned(ui::FlexibleWidth | ui::FlexibleHeight));
}

TEST(SharedScreens, WhatsNewTextIsLookedUpByVersion)
{
    // The version used for lookups is the bundle's short version string.
    EXPECT_EQ(KVRSharedMethods::appVersion(), foundation::Bundle::main().shortVersionString());
    const auto current = KVRSharedMethods::whatsNewForVersion(KVRSharedMethods::appVersion());
    ASSERT_TRUE(current.has_value());
    EXPECT_FALSE(current->isEmpty());
    // Unknown and empty versions get no text, not an empty string.
    EXPECT_FALSE(KVRSharedMethods::whatsNewForVersion(QStringLiteral("0.1")).has_value());
    EXPECT_FALSE(KVRSharedMethods::whatsNewForVersion(QString()).has_value());
}

TEST(SharedScreens, MainThreadRunnerRunsInlineOnMainAndWaitsFromOthers)
{
    bool ranInline = false;
    // Called on the main thread, the block runs before the call returns.
    KVRRunOnMainThread([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);

    std::atomic<bool> onMain{false}, returnedAfter{false};
    // From a worker, the block must run on the main thread, and ran must already be true when the
    // call returns there.
    ASSERT_TRUE(lumaret::test::runOnWorkerThread([&] {
        bool ran = false;
        KVRRunOnMainThread([&] { onMain = QThread::currentThread() == QCoreApplication::instance()->thread(); ran = true; });
        returnedAfter = ran;
    }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(returnedAfter);
}

} // namespace

#include "shared_alerts_links.moc"
