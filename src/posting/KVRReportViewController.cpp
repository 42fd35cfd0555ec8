/*
 * Runs the report screen. Section 0 is a table of three categories; on the no-script path a second
 * section holds the captcha picture and the answer field. Choosing a row sets m_currentReportType,
 * which enables REPORT. report() checks the agreement, then hands off to either the web captcha
 * screen or the no-script manager, and both deliver their token to fileReportWithReponse, which
 * posts it with the category as a form. m_reportSent guards that exchange. handleResponse reads
 * the answer through outcomeOfAnswer, shows it in the overlay, and either closes the screen or
 * clears the guard for another try.
 */
#include "posting/KVRReportViewController.h"

#include "common/KVRSharedMethods.h"
#include "posting/KVRCaptchaCells.h"
#include "posting/KVRPostRequest.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/image/view_loading.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/views/progress_hud.h"
#include "platform/web/web_view.h"
#include "service/KVR4ChanAPI.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>

namespace {

// Reuse identifier for section 0's category rows; section 1's rows are kept cells and are never
// dequeued.
const QString kReportCell = QStringLiteral("ReportCell");
constexpr int kCheckmark = 3;   // the accessory value of a checkmark

// The answer table: the first text found decides.
struct ReportOutcome {
    bool submitted = false;
    QString messageKey;
};

// Success is looked for before any refusal, so an answer holding both "Report submitted!" and "You
// forgot to solve the CAPTCHA." counts as submitted. Among refusals the array's order decides. An
// answer matching nothing, an empty one included, gives UNKNOWN_ERROR, which handleResponse treats
// specially.
ReportOutcome outcomeOfAnswer(const QByteArray &answer)
{
    if (answer.contains("Report submitted!"))
        return {true, QStringLiteral("REPORT_SUBMITTED")};
    static const std::pair<const char *, const char *> refusals[] = {
        {"That post doesn't exist anymore.", "THIS_POST_NO_LONGER_EXSISTS"},
        {"You forgot to solve the CAPTCHA.", "THE_CAPTCHA_WAS_NOT_ENTERED"},
        {"You can't report posts because you are banned.", "ERROR:_YOU_ARE_BANNED"},
    };
    for (const auto &[text, key] : refusals)
        if (answer.contains(text))
            return {false, QString::fromLatin1(key)};
    return {false, QStringLiteral("UNKNOWN_ERROR")};
}

} // namespace

KVRReportViewController::KVRReportViewController(const QString &board, const QString &postIdentifier, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
    , m_board(board)
    , m_postIdentifier(postIdentifier)
{
    setTitle(foundation::tr(QStringLiteral("REPORT")));
}

KVRReportViewController::~KVRReportViewController()
{
    // Cancelling keeps an answer from reaching a deleted screen; the callbacks' QPointer checks
    // cover one already queued.
    m_request.cancel();
}

KVRReportViewController *KVRReportViewController::presentOver(ui::ViewController *presenter, const QString &board,
                                                              const QString &postIdentifier)
{
    // The screen has no QObject parent; it is wrapped in a navigation controller, which dismiss()
    // closes as a whole.
    auto *screen = new KVRReportViewController(board, postIdentifier);
    presenter->presentViewController(new ui::NavigationController(screen), true);
    return screen;
}

bool KVRReportViewController::usesNoScriptCaptcha()
{
    // Read from the settings on every call, so each decision below follows the setting as it
    // stands at that moment.
    return !KVRSettingsManager::sharedManager()->useNewRecaptcha();
}

void KVRReportViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // The captcha is a web page: the web engine loads while the reason is chosen.
    web::WebView::warmUpEngine();
    // Parented to the screen, so the manager is destroyed with it; its link back to this screen is
    // the manager's weak pointer.
    m_recaptchaManager = new KVRRecaptchaManager(this);
    m_recaptchaManager->setDelegate(this);
    m_api = std::make_unique<KVR4ChanAPI>();

    tableView()->registerClass<ui::TableViewCell>(kReportCell);
    // The bar buttons' actions capture a guarded pointer, so a tap delivered after the screen is
    // gone does nothing.
    QPointer<KVRReportViewController> self(this);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::BarButtonSystemItem::Cancel, [self](ui::BarButtonItem *) {
        if (self)
            self->dismiss();
    }, this));
    m_reportButton = new ui::BarButtonItem(foundation::tr(QStringLiteral("REPORT")), ui::BarButtonItemStyle::Plain,
                                           [self](ui::BarButtonItem *) {
                                               if (self)
                                                   self->report();
                                           },
                                           this);
    // Disabled until setReportValueFromIndexPath records a category.
    m_reportButton->setEnabled(false);
    navigationItem()->setRightBarButtonItem(m_reportButton);

    loadCells();
    tableView()->reloadData();
}

void KVRReportViewController::viewDidAppear(bool animated)
{
    ui::TableViewController::viewDidAppear(animated);
    // m_shownEULA keeps a later appearance of this screen from presenting the agreement again;
    // report() still checks the setting itself before sending.
    if (!KVRSettingsManager::sharedManager()->agreedToEULA() && !m_shownEULA)
        showEULA();
}

// ---- Rows -----------------------------------------------------------------------------------------------

QVariantMap KVRReportViewController::reportCellWithTitleAccessoryType(const QString &title, int accessoryType)
{
    // Both keys are read back by tableViewCellForRowAtIndexPath; an accessoryType equal to
    // kCheckmark draws a checkmark, anything else none.
    return {{QStringLiteral("title"), title}, {QStringLiteral("accessoryType"), accessoryType}};
}

QList<QVariantMap> KVRReportViewController::reportTypes() const
{
    QList<QVariantMap> rows;
    // The order must match ReportType: row r stands for type r + 1, so row 0 is RuleViolation and
    // row 2 is Spam. setReportValueFromIndexPath and tableViewWillSelectRowAtIndexPath rely on
    // that.
    for (const char *key : {"RULE_VIOLATION", "ILLEGAL_CONTENT", "SPAM"})
        rows.append(reportCellWithTitleAccessoryType(foundation::tr(QString::fromLatin1(key)), 0));
    return rows;
}

void KVRReportViewController::loadCells()
{
    if (m_currentReportType == None) {
        // Section 0 is built only while m_sectionRows is empty, so a repeated call adds no second
        // category section.
        if (m_sectionRows.isEmpty()) {
            m_reportCellInfo = reportTypes();
            m_sectionRows.append(int(m_reportCellInfo.size()));
        }
    } else if (usesNoScriptCaptcha() && m_sectionRows.size() < 2) {
        // Must run first: it creates m_loadingIndicator, which is started two lines below.
        buildCaptchaCells();
        // Two rows: the picture (row 0) and the answer field (row 1).
        m_sectionRows.append(2);
        m_loadingIndicator->startAnimating();
        m_recaptchaManager->loadRecaptcha();
    }
}

void KVRReportViewController::buildCaptchaCells()
{
    const KVRNoScriptCaptchaRows rows = makeNoScriptCaptchaRows(this, &KVRReportViewController::tappedCaptchaImage);
    m_recaptchaImageView = rows.image;
    m_loadingIndicator = rows.spinner;
    m_recaptchaTextField = rows.answer;
    m_captchaImageTableViewCell = rows.imageCell;
    m_captchaTableViewCell = rows.answerCell;
    m_recaptchaTextField->setTextColor(KVRColours::labelTextColor());
    // The answer reads at the size of the rows above it.
    QFont font = QApplication::font();
    // With an application font of 10 points, the answer field gets 12.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    m_recaptchaTextField->setFont(font);
    // The table shows these two rows; they live as long as the screen.
    m_captchaImageTableViewCell->setParent(view());
    m_captchaTableViewCell->setParent(view());
}

int KVRReportViewController::numberOfSectionsInTableView(ui::TableView *)
{
    return int(m_sectionRows.size());
}

int KVRReportViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    // A section outside m_sectionRows, such as 1 on the web-captcha path, has no rows.
    return section >= 0 && section < m_sectionRows.size() ? m_sectionRows.at(section) : 0;
}

ui::TableViewCell *KVRReportViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                           const ui::IndexPath &indexPath)
{
    // Section 1 returns the two kept cells instead of dequeuing, so the picture and the typed
    // answer survive scrolling and reloads.
    if (indexPath.section == 1)
        return indexPath.row == 0 ? static_cast<ui::TableViewCell *>(m_captchaImageTableViewCell.data())
                                  : m_captchaTableViewCell.data();
    ui::TableViewCell *cell = tableView->dequeueReusableCell(kReportCell, indexPath);
    // QList::value gives an empty map past the end, so a stray row shows an empty title and no
    // checkmark.
    const QVariantMap row = m_reportCellInfo.value(indexPath.row);
    cell->textLabel()->setText(row.value(QStringLiteral("title")).toString());
    cell->textLabel()->setTextColor(KVRColours::labelTextColor());
    cell->setAccessoryType(row.value(QStringLiteral("accessoryType")).toInt() == kCheckmark
                               ? ui::TableViewCellAccessory::Checkmark
                               : ui::TableViewCellAccessory::None);
    return cell;
}

qreal KVRReportViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // 75 for the captcha picture row; 52 for the categories and the answer field.
    return indexPath.section == 1 && indexPath.row == 0 ? 75 : 52;
}

std::optional<ui::IndexPath> KVRReportViewController::tableViewWillSelectRowAtIndexPath(ui::TableView *tableView,
                                                                                         const ui::IndexPath &ip)
{
    // Only category rows can be selected; returning nullopt keeps the captcha rows unselectable.
    if (ip.section != 0 || ip.row < 0 || ip.row >= m_reportCellInfo.size())
        return std::nullopt;
    std::vector<ui::IndexPath> changed{ip};
    if (m_currentReportType != None) {
        // The previous type minus one is its row. Going from Spam (3) to row 0 clears row 2's
        // checkmark and reloads rows 0 and 2.
        const int previous = m_currentReportType - 1;
        m_reportCellInfo[previous].insert(QStringLiteral("accessoryType"), 0);
        changed.push_back(ui::IndexPath::forRow(previous, 0));
    }
    m_reportCellInfo[ip.row].insert(QStringLiteral("accessoryType"), kCheckmark);
    // On the first choice the type is recorded before loadCells, which builds section 1 only once
    // m_currentReportType is no longer None. The section is inserted after m_sectionRows has
    // grown, so the table's counts agree with the data source.
    if (m_currentReportType == None) {
        setReportValueFromIndexPath(ip);
        if (usesNoScriptCaptcha()) {
            loadCells();
            tableView->insertSections({1}, ui::TableViewRowAnimation::Fade);
        }
    }
    // Also records every later change of category, which is what fileReportWithReponse sends.
    setReportValueFromIndexPath(ip);
    tableView->reloadRowsAtIndexPaths(changed);
    return ip;
}

void KVRReportViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    // The checkmark, not the highlight, shows the choice.
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void KVRReportViewController::setReportValueFromIndexPath(const ui::IndexPath &indexPath)
{
    // Row 1 becomes IllegalContent (2), following the row-to-type rule of reportTypes.
    m_currentReportType = qint32(indexPath.row + 1);
    m_reportButton->setEnabled(true);
}

std::optional<QString> KVRReportViewController::stringForReportType(qint32 type)
{
    // The values go in the report form's cat field; None or any other number gives nothing, and
    // fileReportWithReponse then sends no report.
    switch (type) {
    case RuleViolation: return QStringLiteral("vio");
    case IllegalContent: return QStringLiteral("illegal");
    case Spam: return QStringLiteral("spam");
    default: return std::nullopt;
    }
}

// ---- The agreement --------------------------------------------------------------------------------------

void KVRReportViewController::showEULA()
{
    // Set before presenting, so viewDidAppear does not present the agreement again.
    m_shownEULA = true;
    auto *eula = new KVREULAViewController;
    eula->setDelegate(this);
    // Over whatever this screen shows already (the captcha), else over the screen itself.
    ui::ViewController *top = navigationController() ? static_cast<ui::ViewController *>(navigationController()) : this;
    while (top->presentedViewController())
        top = top->presentedViewController();
    top->presentViewController(new ui::NavigationController(eula), true);
}

void KVRReportViewController::EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed)
{
    // A refusal is stored as well; report() then finds no agreement and shows the agreement screen
    // again instead of sending.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(agreed, KVRSettingKey::AgreedToEULAv1, true);
    if (controller)
        controller->dismissViewController(true);
}

// ---- Reporting ------------------------------------------------------------------------------------------

void KVRReportViewController::report()
{
    // With no category chosen, or a report already out or answered, the tap does nothing.
    if (m_currentReportType == None || m_reportSent)
        return;
    // Nothing is sent for a user who has not accepted the agreement, however its screen was left.
    if (!KVRSettingsManager::sharedManager()->agreedToEULA()) {
        showEULA();
        return;
    }
    if (usesNoScriptCaptcha())
        reportUsingOldRecaptcha();
    else
        reportUsingNewRecaptcha();
}

void KVRReportViewController::reportUsingNewRecaptcha()
{
    ui::ViewController *presenter = navigationController() ? static_cast<ui::ViewController *>(navigationController()) : this;
    KVREasyRecaptchaViewController::presentOver(presenter, this);
}

void KVRReportViewController::easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                                           const QString &response)
{
    QPointer<KVRReportViewController> self(this);
    // The overlay and the request wait until the captcha screen is dismissed and a later turn of
    // the main loop, so the overlay lands on this screen. The guarded pointer drops the token if
    // the screen went away meanwhile.
    const auto send = [self, response] {
        if (!self)
            return;
        self->showProgressHUD();
        self->fileReportWithReponse(response);
    };
    if (controller)
        controller->dismissViewController(true, [send] { foundation::dispatchMainAsync(send); });
    else
        send();
}

void KVRReportViewController::easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *)
{
    // Nothing else changes: the category stays chosen and REPORT can be tapped again.
    foundation::log(QStringLiteral("Cancelled"));
}

void KVRReportViewController::reportUsingOldRecaptcha()
{
    // Sends the answer field's text, or an empty answer if its view is gone; the manager reports
    // back through the three delegate methods below.
    m_recaptchaManager->getCaptchaHashWithResponse(m_recaptchaTextField ? m_recaptchaTextField->text() : QString());
    showProgressHUD();
    changeHUDText(foundation::tr(QStringLiteral("VALIDATING_RECAPTCHA")));
}

void KVRReportViewController::recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *, const QString &token)
{
    fileReportWithReponse(token);
}

void KVRReportViewController::recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *,
                                                                              const QString &message, qint32)
{
    foundation::log(QStringLiteral("Failed with error: %1").arg(message));
    // Called both for a challenge that did not load and for a rejected answer. showProgressHUD
    // does nothing when the validating overlay is already up, and the error overlay then hides
    // itself.
    if (m_loadingIndicator)
        m_loadingIndicator->stopAnimating();
    // Also for a captcha that could not be loaded: the overlay says why, then the user taps the picture.
    showProgressHUD();
    showErrorHUDWithMessage(message);
}

void KVRReportViewController::recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *,
                                                                                 const image::ImageRequest &request)
{
    foundation::log(QStringLiteral("Finished loading."));
    showCaptchaPicture(m_recaptchaImageView, m_loadingIndicator, m_recaptchaTextField, request);
}

void KVRReportViewController::tappedCaptchaImage()
{
    if (m_loadingIndicator)
        m_loadingIndicator->startAnimating();
    // Each tap asks for a fresh challenge; handleResponse also calls this to renew the captcha for
    // a retry.
    m_recaptchaManager->loadRecaptcha();
}

void KVRReportViewController::fileReportWithReponse(const QString &token)
{
    // One token, one report: a second delivery (or a second answer of the exchange) sends nothing.
    if (m_reportSent)
        return;
    const std::optional<QString> category = stringForReportType(m_currentReportType);
    if (!category)
        return;
    // The number goes into the address, a header and the form: only a proper one is ever sent.
    if (!KVR4ChanAPI::isPostNumber(m_postIdentifier)) {
        foundation::log(QStringLiteral("No report sent for the number \"%1\"").arg(m_postIdentifier));
        showProgressHUD();
        showErrorHUDWithMessage(foundation::tr(QStringLiteral("REPORT_BAD_NUMBER")));
        return;
    }
    // Set before the request goes out, so a token delivered while it is in flight is dropped by
    // the first check.
    m_reportSent = true;
    const QString address = m_api->reportURLForBoardPostIdentifier(m_board, m_postIdentifier);
    net::FormBody body = net::FormBody::urlEncoded();
    body.addField(QStringLiteral("board"), m_board);
    body.addField(QStringLiteral("cat"), *category);
    body.addField(QStringLiteral("g-recaptcha-response"), token);
    body.addField(QStringLiteral("no"), m_postIdentifier);
    net::RequestOptions options;
    // The report address itself is sent as the referrer.
    options.headers.append({"Referer", address.toUtf8()});
    // The answer's sentence is near its start, as a post's is: a far longer page is not read whole.
    options.maxBodyBytes = KVRPostAnswer::kMaxAnswerBytes;
    options.keepBodyUpToMax = true;
    QPointer<KVRReportViewController> self(this);
    m_request = net::HttpClient::shared()->post(
        QUrl(address), body, options,
        [self](const net::HttpResponse &, const QByteArray &answer) {
            if (!self)
                return;
            // Only the first 4000 bytes go to the log.
            foundation::log(QStringLiteral("Response: %1").arg(QString::fromUtf8(answer.left(4000))));
            self->handleResponse(answer);
        },
        [self](const net::HttpError &error) {
            if (!self)
                return;
            foundation::log(QStringLiteral("Report failed: %1").arg(error.message));
            // A report that went out without an answer may be in; one that never left says why.
            QString failure;
            // The failure text is picked by how the request failed. When none fits, because the
            // error carries a body, failure stays null and handleResponse reads that body through
            // the answer table instead.
            if (error.kind == net::HttpError::Kind::NoAnswer)
                failure = foundation::tr(QStringLiteral("REPORT_NO_ANSWER"));
            else if (error.neverSent())
                failure = foundation::tr(QStringLiteral("REPORT_NEVER_SENT")).arg(KVRSharedMethods::messageForNetworkError(error));
            else if (error.body.isEmpty())
                failure = KVRSharedMethods::messageForNetworkError(error);
            self->handleResponse(error.body, false, failure);
        });
}

void KVRReportViewController::handleResponse(const QByteArray &answer, bool answered, const QString &failure)
{
    const ReportOutcome outcome = outcomeOfAnswer(answer);
    if (outcome.submitted) {
        changeHUDText(foundation::tr(outcome.messageKey), ui::imageNamed(QStringLiteral("Tick.png")));
    } else if (!answered && !failure.isEmpty() && outcome.messageKey == QLatin1String("UNKNOWN_ERROR")) {
        showErrorHUDWithMessage(failure);
    } else {
        showErrorHUDWithMessage(foundation::tr(outcome.messageKey));
    }
    // A request that failed without a readable answer leaves the screen for another try, with a new captcha.
    if (!answered && outcome.messageKey == QLatin1String("UNKNOWN_ERROR")) {
        m_reportSent = false;
        if (usesNoScriptCaptcha())
            tappedCaptchaImage();
        return;
    }
    QPointer<KVRReportViewController> self(this);
    // The close waits kCloseDelaySeconds, the same time the error overlay stays, and is skipped if
    // the screen is already gone.
    foundation::dispatchMainAfter(kCloseDelaySeconds, [self] {
        if (self)
            self->dismiss();
    });
}

void KVRReportViewController::dismiss()
{
    // Dismisses the navigation controller that presentOver made, taking the whole stack with it.
    if (navigationController())
        navigationController()->dismissViewController(true);
    else
        dismissViewController(true);
}

// ---- The overlay ----------------------------------------------------------------------------------------

QWidget *KVRReportViewController::hudHost()
{
    QWidget *table = view();
    // Uses the table's parent when there is one, so the overlay is not added inside the scrolling
    // table; otherwise the table itself.
    return table->parentWidget() ? table->parentWidget() : table;
}

void KVRReportViewController::showProgressHUD()
{
    // At most one overlay at a time; m_progressHUD is cleared when an error overlay starts hiding,
    // or by QPointer once the overlay is removed.
    if (m_progressHUD)
        return;
    m_progressHUD = views::ProgressHUD::showHUDAddedTo(hudHost(), true);
    m_progressHUD->setMode(views::ProgressHUD::Mode::Indeterminate);
    m_progressHUD->setRemoveFromSuperViewOnHide(true);
}

void KVRReportViewController::changeHUDText(const QString &text, const QImage &image)
{
    // With no overlay shown nothing changes, so callers show one first.
    if (!m_progressHUD)
        return;
    if (!image.isNull()) {
        m_progressHUD->setCustomView(new ui::ImageView(image));
        m_progressHUD->setMode(views::ProgressHUD::Mode::CustomView);
    } else {
        m_progressHUD->setMode(views::ProgressHUD::Mode::Indeterminate);
    }
    // A null text leaves the label as it was; an empty one clears it.
    if (!text.isNull())
        m_progressHUD->setDetailsLabelText(text);
}

void KVRReportViewController::showErrorHUDWithMessage(const QString &message)
{
    // Shown at once and for two seconds, long enough to read a sentence.
    changeHUDText(message.isNull() ? QString(QLatin1String("")) : message, ui::imageNamed(QStringLiteral("Cross.png")));
    if (m_progressHUD) {
        m_progressHUD->hide(true, kCloseDelaySeconds);
        // The pointer is dropped at once, so the next showProgressHUD builds a new overlay instead
        // of reusing the one fading out.
        m_progressHUD = nullptr;
    }
}
