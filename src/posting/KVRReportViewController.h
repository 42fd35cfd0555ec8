#pragma once

#include "common/KVRTableViewCell.h"
#include "platform/net/http_client.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "platform/views/progress_hud.h"
#include "platform/ui/table_view_controller.h"
#include "posting/KVREasyRecaptchaViewController.h"
#include "posting/KVRRecaptchaManager.h"
#include "common/KVREULAViewController.h"

#include <QImage>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class KVR4ChanAPI;
namespace ui {
class BarButtonItem;
}

// Reports one post (or thread) to the board's moderators: the user picks a category, solves the captcha
// (the web captcha screen, or the no-script exchange in a second section) and the report is posted to the
// service's report address; its answer shows in an overlay, and the screen closes 2 seconds after an
// answer. Nothing is sent before the user has accepted the agreement, and one captcha token sends at
// most one report.
//
// Ownership runs one way: the screen owns its captcha exchange and its client; the exchange, the captcha
// screen and the agreement screen hold the screen weakly.
class KVRReportViewController : public ui::TableViewController,
                                public KVRRecaptchaManagerDelegate,
                                public KVREULAViewControllerDelegate,
                                public KVREasyRecaptchaViewControllerDelegate
{
    Q_OBJECT

public:
    // Categories as `currentReportType` numbers them (0: none chosen yet).
    enum ReportType : qint32 { None = 0, RuleViolation = 1, IllegalContent = 2, Spam = 3 };

    // `initWithBoard:postIdentifier:`.
    KVRReportViewController(const QString &board, const QString &postIdentifier, QObject *parent = nullptr);
    ~KVRReportViewController() override;

    // What the catalogue, the board index and the thread view do: a new screen for the post, in a
    // navigation controller, presented over `presenter`, animated.
    static KVRReportViewController *presentOver(ui::ViewController *presenter, const QString &board,
                                                const QString &postIdentifier);

    QString board() const { return m_board; }
    QString postIdentifier() const { return m_postIdentifier; }
    qint32 currentReportType() const { return m_currentReportType; }
    QList<QVariantMap> reportCellInfo() const { return m_reportCellInfo; }
    // The rows of each section (0: the categories; 1: the no-script captcha's picture and answer).
    int sectionCount() const { return int(m_sectionRows.size()); }
    bool shownEULA() const { return m_shownEULA; }
    ui::BarButtonItem *reportButton() const { return m_reportButton; }
    KVRRecaptchaManager *recaptchaManager() const { return m_recaptchaManager; }
    views::ProgressHUD *progressHUD() const { return m_progressHUD; }
    ui::ImageView *recaptchaImageView() const { return m_recaptchaImageView; }
    ui::ActivityIndicatorView *loadingIndicator() const { return m_loadingIndicator; }
    ui::TextField *recaptchaTextField() const { return m_recaptchaTextField; }
    // Whether the no-script path is used (the web captcha otherwise).
    static bool usesNoScriptCaptcha();

    // The REPORT button.
    void report();
    void reportUsingNewRecaptcha();
    void reportUsingOldRecaptcha();
    void fileReportWithReponse(const QString &token);
    // Reads the service's answer; `sent` false: the request failed without an answer worth reading.
    // `failure`: what to say instead of the table's unknown answer when no readable answer came.
    void handleResponse(const QByteArray &answer, bool answered = true, const QString &failure = QString());
    static std::optional<QString> stringForReportType(qint32 type);
    void dismiss();
    void showEULA();
    void showErrorHUDWithMessage(const QString &message);
    void changeHUDText(const QString &text, const QImage &image = QImage());
    void setReportValueFromIndexPath(const ui::IndexPath &indexPath);
    void tappedCaptchaImage();

    // How long after an answer the screen closes.
    static constexpr double kCloseDelaySeconds = 2.0;

    // Table
    int numberOfSectionsInTableView(ui::TableView *) override;
    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // Delegates
    void EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed) override;
    void easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                      const QString &response) override;
    void easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *controller) override;
    void recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *manager, const QString &message,
                                                          qint32 errorType) override;
    void recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *manager, const QString &token) override;
    void recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *manager,
                                                             const image::ImageRequest &request) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void loadCells();
    QList<QVariantMap> reportTypes() const;
    static QVariantMap reportCellWithTitleAccessoryType(const QString &title, int accessoryType);
    void buildCaptchaCells();
    void showProgressHUD();
    QWidget *hudHost();

    QString m_board;
    QString m_postIdentifier;
    QList<QVariantMap> m_reportCellInfo;
    // Rows per section: section 0 the categories, section 1 (no-script path) the captcha's two rows.
    QList<int> m_sectionRows;
    qint32 m_currentReportType = None;
    QPointer<KVRTableViewCell> m_captchaImageTableViewCell;
    QPointer<KVRTableViewCell> m_captchaTableViewCell;
    KVRRecaptchaManager *m_recaptchaManager = nullptr;
    std::unique_ptr<KVR4ChanAPI> m_api;
    QPointer<views::ProgressHUD> m_progressHUD;
    bool m_shownEULA = false;
    QPointer<ui::ImageView> m_recaptchaImageView;
    QPointer<ui::ActivityIndicatorView> m_loadingIndicator;
    QPointer<ui::TextField> m_recaptchaTextField;
    ui::BarButtonItem *m_reportButton = nullptr;
    // A report is on its way or answered: no second one goes from this screen.
    bool m_reportSent = false;
    net::HttpHandle m_request;
};
