// The report screen driven as a user drives it, in a window, over the fake board: categories, both captcha
// paths (the web captcha with the board's stand-in widget, the no-script exchange with its stand-in page),
// the request as the board records it, and every answer.
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/fake_captcha.h"
#include "support/test_app.h"
#include "support/web_input.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"
#include "posting/KVRReportViewController.h"
#include "common/KVREULAViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>
#include <gtest/gtest.h>

using foundation::tr;
using lumaret::test::FakeBoard;
using lumaret::test::Fault;
using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;
namespace noscript = lumaret::test::noscript;

namespace {

// Report requests go here with their query; the expected Referer is built from the same path.
const QString kReportPath = QStringLiteral("/g/imgboard.php");

// Decodes a form body into ordered name/value pairs, e.g. "cat=spam&no=1003" gives (cat, spam),
// (no, 1003); "+" is turned into a space first because QUrlQuery leaves it as a literal plus.
QList<QPair<QString, QString>> fields(const QByteArray &body)
{
    QUrlQuery query;
    query.setQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    return query.queryItems(QUrl::FullyDecoded);
}

// Wraps one sentence in the markup of the board's report result page; the cases below vary only
// the sentence.
QByteArray reportPage(const char *sentence)
{
    return QByteArray("<html><head><title>Report Post</title></head><body><h3><font color=\"#FF0000\">") + sentence
        + "</font></h3></body></html>";
}

// Each test gets a board on plain HTTP with the agreement already accepted, fast HTTP retries and
// a shown 480x640 window with an empty root controller to present over.
class ReportScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(false, KVRSettingKey::UseHTTPS);
        defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
        KVRSettingsManager::sharedManager()->loadSettings();
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(10));
        window = new ui::Window();
        window->resize(480, 640);
        root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // The window goes first, then the wait for pool threads to finish; the captcha variable is
    // cleared so the next test starts on the web captcha, and the board stops last.
    void TearDown() override
    {
        delete window;
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_CAPTCHA");
        FakeBoard::stopServingTheApplication();
    }

    // Setting LUMARET_CAPTCHA to "noscript" makes the screen use the no-script exchange; without
    // it the web captcha is used.
    static void useNoScript(bool on)
    {
        if (on)
            lumaret::test::setEnvironment("LUMARET_CAPTCHA", "noscript");
        else
            lumaret::test::clearEnvironment("LUMARET_CAPTCHA");
    }

    // The QPointer becomes null if the screen is destroyed, so tests can keep it across the screen
    // closing.
    QPointer<KVRReportViewController> open(const QString &post = QStringLiteral("1003"))
    {
        screen = KVRReportViewController::presentOver(root, QStringLiteral("g"), post);
        pumpEvents(20);
        return screen;
    }

    ui::TableView *table() const { return screen->tableView(); }
    // Lays the table out first so the cell for a current row can be had.
    ui::TableViewCell *row(int section, int r) const
    {
        table()->layoutIfNeeded();
        return table()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, section));
    }
    // Selects a row in the category section as a user tap does, then pumps events so the screen
    // can react.
    void choose(int r) { table()->userSelectRowAtIndexPath(ui::IndexPath::forRow(r, 0)); pumpEvents(20); }

    // The overlay is looked up on the parent of the screen's view when there is one, otherwise on
    // the view itself.
    views::ProgressHUD *hud() const
    {
        QWidget *table = screen->view();
        return views::ProgressHUD::HUDForView(table->parentWidget() ? table->parentWidget() : table);
    }

    // The report the board received, as fields.
    QList<QPair<QString, QString>> sentReport() const
    {
        // Only the first report POST is decoded; with none sent the result is an empty list.
        const QList<lumaret::test::RecordedRequest> posts = board.requests("POST", kReportPath);
        return posts.isEmpty() ? QList<QPair<QString, QString>>() : fields(posts.first().body);
    }

    // Solves the no-script captcha: the picture arrives, the answer is typed, REPORT pressed.
    void solveNoScript(const QString &answer = QStringLiteral("lumaret 42"))
    {
        // Waits for the picture, expects the spinner already stopped, then enters the answer and
        // presses REPORT.
        ASSERT_EVENTUALLY(!screen->recaptchaImageView()->image().isNull());
        EXPECT_FALSE(screen->loadingIndicator()->isAnimating());
        screen->recaptchaTextField()->setText(answer);
        screen->reportButton()->trigger();
    }

    QTemporaryDir dir;
    FakeBoard board;
    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
    QPointer<KVRReportViewController> screen;
};

} // namespace

// Three categories, each row 52 high and unchecked; REPORT stays disabled until a choice is made.
TEST_F(ReportScreenTest, ACategoryMustBeChosenAndTheCheckmarkFollowsTheChoice)
{
    open();
    EXPECT_EQ(screen->title(), tr("REPORT"));
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Cancel);
    ASSERT_EQ(table()->numberOfSections(), 1);
    ASSERT_EQ(table()->numberOfRowsInSection(0), 3);
    const QStringList titles{tr("RULE_VIOLATION"), tr("ILLEGAL_CONTENT"), tr("SPAM")};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(row(0, r)->textLabel()->text(), titles[r]);
        EXPECT_EQ(row(0, r)->accessoryType(), ui::TableViewCellAccessory::None);
        EXPECT_EQ(table()->rectForRowAtIndexPath(ui::IndexPath::forRow(r, 0)).height(), 52);
    }
    EXPECT_FALSE(screen->reportButton()->isEnabled());

    // Choosing Spam enables REPORT and checks that row; choosing Rule violation afterwards moves
    // the single checkmark.
    choose(2);
    EXPECT_EQ(screen->currentReportType(), KVRReportViewController::Spam);
    EXPECT_TRUE(screen->reportButton()->isEnabled());
    EXPECT_EQ(row(0, 2)->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    choose(0);
    EXPECT_EQ(screen->currentReportType(), KVRReportViewController::RuleViolation);
    EXPECT_EQ(row(0, 0)->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(row(0, 2)->accessoryType(), ui::TableViewCellAccessory::None);
    EXPECT_EQ(table()->numberOfSections(), 1) << "the web captcha adds no rows";
    // The tap must not leave a selected row behind.
    EXPECT_FALSE(table()->indexPathForSelectedRow()) << "the tap leaves no selection";

    // Cancel closes the screen and sends nothing.
    screen->navigationItem()->leftBarButtonItem()->trigger();
    EXPECT_EVENTUALLY(!root->presentedViewController());
    EXPECT_EQ(board.count("POST", kReportPath), 0);
}

// Without the no-script variable, REPORT presents the web captcha in a navigation controller shown
// as a form sheet.
TEST_F(ReportScreenTest, TheWebCaptchasTokenSendsOneReportAndTheScreenCloses)
{
    open(QStringLiteral("1003"));
    choose(2);
    screen->reportButton()->trigger();
    auto *navigation = dynamic_cast<ui::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto *captcha = dynamic_cast<KVREasyRecaptchaViewController *>(navigation->topViewController());
    ASSERT_NE(captcha, nullptr);
    EXPECT_EQ(navigation->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    // The user ticks the stand-in widget; the page asks to navigate, and the token goes once.
    const auto page = [&](const QString &script) {
        // Runs script in the captcha's web view with a 10 s limit and returns its result as text.
        return lumaret::test::runScript(*captcha->webView(), script, true, 10000).text;
    };
    // The checkbox may take up to 30 s to appear.
    ASSERT_TRUE(waitUntil([&] { return page("document.getElementById('stub-recaptcha-checkbox') !== null") == "true"; },
                          30000));
    page("document.getElementById('stub-recaptcha-checkbox').click();");
    ASSERT_EVENTUALLY(board.count("POST", kReportPath) == 1);
    const lumaret::test::RecordedRequest request = board.requests("POST", kReportPath).first();
    // Row 2 sends cat "spam"; the post number goes both into the query and into the "no" field.
    EXPECT_EQ(request.query, QStringLiteral("mode=report&no=1003"));
    EXPECT_EQ(fields(request.body),
              (QList<QPair<QString, QString>>{{"board", "g"},
                                              {"cat", "spam"},
                                              {"g-recaptcha-response", QString::fromLatin1(FakeBoard::captchaToken())},
                                              {"no", "1003"}}));
    // The Referer is the report address itself, on the board's host and port.
    EXPECT_EQ(request.header("Referer"),
              QStringLiteral("http://%1/g/imgboard.php?mode=report&no=1003").arg(board.hostAndPort()).toUtf8());
    // The board's "Report submitted!" page: the tick, then the screen closes by itself.
    ASSERT_EVENTUALLY(hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView);
    EXPECT_EQ(hud()->detailsLabelText(), tr("REPORT_SUBMITTED"));
    ASSERT_TRUE(waitUntil([&] { return !root->presentedViewController(); }));
    // Still one report after closing.
    EXPECT_EQ(board.count("POST", kReportPath), 1);
}

// The no-script path, once with compressed answers and once plain; the screen is opened again each
// pass, since the last one ends closed.
TEST_F(ReportScreenTest, TheNoScriptCaptchaSendsTheReportCompressedOrPlain)
{
    useNoScript(true);
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        board.clearRequests();
        // arg on a bool gives "1" or "0", so the challenge is CH-1 on the compressed pass and CH-0
        // on the plain one, matching QByteArray::number below.
        noscript::install(board, QStringLiteral("CH-%1").arg(compressed), QStringLiteral("TK-%1").arg(compressed));
        board.setCompressesAnswers(compressed);
        open(QStringLiteral("1001"));
        choose(1);
        // The captcha's rows come with the first choice only.
        ASSERT_EQ(table()->numberOfSections(), 2);
        EXPECT_EQ(table()->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 1)).height(), 75);
        EXPECT_EQ(screen->recaptchaTextField()->placeholder(), tr("RECAPTCHA"));
        choose(0);
        EXPECT_EQ(table()->numberOfSections(), 2);
        solveNoScript();
        ASSERT_EVENTUALLY(board.count("POST", kReportPath) == 1);
        // The answer POST holds the pass's challenge and the percent-encoded answer; the report
        // then sends cat "vio" for row 0.
        EXPECT_EQ(board.requests("POST", QString::fromLatin1(noscript::kPagePath)).first().body,
                  "c=CH-" + QByteArray::number(compressed) + "&response=lumaret%2042");
        EXPECT_EQ(sentReport(), (QList<QPair<QString, QString>>{{"board", "g"},
                                                                {"cat", "vio"},
                                                                {"g-recaptcha-response", QStringLiteral("TK-%1").arg(compressed)},
                                                                {"no", "1001"}}));
        // A token arriving again (a repeated callback) sends no second report.
        screen->recaptchaManagerDidSucceedWithResponse(screen->recaptchaManager(), QStringLiteral("again"));
        // The second success is called directly on the screen; after the pump, the board must
        // still hold one report.
        pumpEvents(100);
        EXPECT_EQ(board.count("POST", kReportPath), 1);
        ASSERT_TRUE(waitUntil([&] { return !root->presentedViewController(); }));
    }
}

// The number goes into the address, the Referer header and the form: one that is not plain digits is
// never sent, and the screen says why.
TEST_F(ReportScreenTest, APostNumberThatIsNotDigitsIsNeverSent)
{
    useNoScript(true);
    noscript::install(board, QStringLiteral("CH"), QStringLiteral("TK"));
    // The post number carries CR LF and a header line.
    open(QStringLiteral("1001\r\nX-Injected: 1"));
    choose(0);
    solveNoScript();
    // The screen shows REPORT_BAD_NUMBER; no report reaches the board, and no recorded request
    // carries the injected header.
    ASSERT_EVENTUALLY(hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView);
    EXPECT_EQ(hud()->detailsLabelText(), tr("REPORT_BAD_NUMBER"));
    pumpEvents(100);
    EXPECT_EQ(board.count("POST", kReportPath), 0);
    for (const lumaret::test::RecordedRequest &r : board.requests())
        EXPECT_FALSE(r.hasHeader("X-Injected")) << r.path.toStdString();
}

// Each board answer must show its own message, a tick only when submitted, and close the screen
// for every page answer; a 500 or a dropped connection leaves it open.
TEST_F(ReportScreenTest, EveryAnswerOfTheBoardIsShownAndNeverAFailureAsSuccess)
{
    useNoScript(true);
    noscript::install(board);
    struct Case {
        const char *name;
        std::optional<QByteArray> page;
        Fault fault;
        bool submitted;
        QString message;
        bool closes;
    } cases[] = {
        {"submitted, even with a refusal's words",
         reportPage("Report submitted! That post doesn't exist anymore."), {}, true, tr("REPORT_SUBMITTED"), true},
        {"post gone", reportPage("That post doesn't exist anymore."), {}, false, tr("THIS_POST_NO_LONGER_EXSISTS"), true},
        {"no captcha", reportPage("You forgot to solve the CAPTCHA."), {}, false, tr("THE_CAPTCHA_WAS_NOT_ENTERED"), true},
        {"banned", reportPage("You can't report posts because you are banned."), {}, false, tr("ERROR:_YOU_ARE_BANNED"),
         true},
        {"unknown page", QByteArray("<html><body>Maintenance</body></html>"), {}, false, tr("UNKNOWN_ERROR"), true},
        {"500", std::nullopt, Fault::answering(500), false, tr("NETWORK_SERVER_PROBLEM").arg(500), false},
        {"read and hung up without an answer", std::nullopt, Fault::hangingUp(), false, tr("REPORT_NO_ANSWER"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and requests are cleared each pass; faults apply to POST only, so the captcha
        // page still loads.
        board.clearFaults();
        board.clearRequests();
        if (c.page)
            board.setPostAnswer(kReportPath, *c.page);
        else
            board.setFault(kReportPath, Fault(c.fault).onlyFor("POST"));
        open();
        choose(1);
        solveNoScript();
        // Waiting for at least one report and then expecting exactly one shows that retries did
        // not send it twice.
        ASSERT_EVENTUALLY(board.count("POST", kReportPath) >= 1);
        ASSERT_EVENTUALLY(hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView);
        EXPECT_EQ(board.count("POST", kReportPath), 1) << "one report on the wire";
        EXPECT_EQ(hud()->detailsLabelText(), c.message);
        // The overlay's custom view is the image view that shows the tick or the cross.
        const QImage shown = dynamic_cast<ui::ImageView *>(hud()->customView())->image();
        EXPECT_EQ(shown, ui::imageNamed(c.submitted ? QStringLiteral("Tick.png") : QStringLiteral("Cross.png")));
        if (c.closes) {
            ASSERT_TRUE(waitUntil([&] { return !root->presentedViewController(); })) << "the screen stays";
            continue;
        }
        // Nothing arrived: the overlay ends and the screen stays for another try, with a new captcha.
        ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; })) << "the overlay stays";
        EXPECT_TRUE(root->presentedViewController());
        EXPECT_EVENTUALLY(board.count("GET", QString::fromLatin1(noscript::kPagePath)) == 2);
        screen->navigationItem()->leftBarButtonItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return !root->presentedViewController(); }));
    }
}

// Only the first page GET fails with 503, so the error shows at once and the next picture loads.
TEST_F(ReportScreenTest, NoScriptFailuresAreSaidAndATapBringsANewPicture)
{
    useNoScript(true);
    noscript::install(board);
    board.setFault(QString::fromLatin1(noscript::kPagePath), Fault::answering(503).onlyFor("GET").limitedTo(1));
    open();
    choose(2);
    // The page could not be had: the spinner ends with a message.
    ASSERT_EVENTUALLY(hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView);
    EXPECT_EQ(hud()->detailsLabelText(), tr("UNABLE_TO_LOAD_CAPTCHA"));
    EXPECT_FALSE(screen->loadingIndicator()->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return hud() == nullptr; }));
    // Tapping the picture asks for a new challenge, which the limited fault now lets through.
    screen->tappedCaptchaImage();
    // A wrong answer: said, nothing reported, the screen stays.
    board.setPostAnswer(QString::fromLatin1(noscript::kPagePath), noscript::tryAgainPage("c", "payload"));
    solveNoScript(QStringLiteral("wrong"));
    ASSERT_EVENTUALLY(hud() && hud()->mode() == views::ProgressHUD::Mode::CustomView);
    EXPECT_EQ(hud()->detailsLabelText(), tr("INCORRECT_RECAPTCHA"));
    pumpEvents(200);
    EXPECT_EQ(board.count("POST", kReportPath), 0);
    EXPECT_TRUE(root->presentedViewController());
}

// With the agreement not accepted, the agreement controller is presented when the screen appears.
TEST_F(ReportScreenTest, WithoutTheAgreementNothingIsSent)
{
    foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::AgreedToEULAv1);
    KVRSettingsManager::sharedManager()->loadSettings();
    open();
    // The agreement comes up when the screen appears, once.
    ASSERT_EVENTUALLY(screen->shownEULA());
    auto *agreementNav = dynamic_cast<ui::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_NE(agreementNav, nullptr);
    ASSERT_NE(dynamic_cast<KVREULAViewController *>(agreementNav->topViewController()), nullptr);
    // Closed without agreeing (as a window manager might close it).
    agreementNav->dismissViewController(false);
    pumpEvents(50);
    choose(2);
    screen->reportButton()->trigger();
    // Asked again; no captcha, no report.
    auto *again = dynamic_cast<ui::NavigationController *>(screen->navigationController()->presentedViewController());
    ASSERT_NE(again, nullptr);
    auto *eula = dynamic_cast<KVREULAViewController *>(again->topViewController());
    ASSERT_NE(eula, nullptr);
    pumpEvents(200);
    EXPECT_EQ(board.count("POST", kReportPath), 0);
    // Agreeing stores it and closes the agreement; the screen keeps the chosen category.
    screen->EULAControllerDidSelectOptionAgreed(eula, true);
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(KVRSettingKey::AgreedToEULAv1));
    EXPECT_EVENTUALLY(screen->navigationController()->presentedViewController() == nullptr);
    EXPECT_EQ(screen->currentReportType(), KVRReportViewController::Spam);
}

// The catalogue loads the board fixture; the options sheet for the first thread must offer REPORT
// and open the report screen for that board and thread.
TEST_F(ReportScreenTest, TheCataloguesThreadOptionsOfferReporting)
{
    // The board's own catalogue fixture; a long press's options sheet names Report.
    board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
    auto *catalogue = new KVRCatalogueCollectionViewController();
    catalogue->setBoard(QStringLiteral("g"));
    auto *navigation = new ui::NavigationController(catalogue);
    window->setRootViewController(navigation);
    ASSERT_EVENTUALLY(catalogue->threads().size() > 0);
    catalogue->showOptionsMenuAtIndexPath(ui::IndexPath::forRow(0, 0));
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->buttonTitles().contains(tr("REPORT")));
    ASSERT_TRUE(sheet->pressButtonWithTitle(tr("REPORT")));
    pumpEvents(50);
    auto *presented = dynamic_cast<ui::NavigationController *>(navigation->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto *report = dynamic_cast<KVRReportViewController *>(presented->topViewController());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->board(), QStringLiteral("g"));
    EXPECT_EQ(report->postIdentifier(), catalogue->threads().first()->threadID());
}

// The no-script screen with its picture and a typed answer is saved as an image to the test output
// path.
TEST_F(ReportScreenTest, Screenshot)
{
    useNoScript(true);
    noscript::install(board);
    open();
    choose(1);
    ASSERT_EVENTUALLY(!screen->recaptchaImageView()->image().isNull());
    screen->recaptchaTextField()->setText(QStringLiteral("lumaret 42"));
    pumpEvents(100);
    const QImage shot = window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(lumaret::test::outputPath(QStringLiteral("report-screen.png")));
}
