#pragma once

#include "common/ZVWebViewController.h"
#include "platform/net/http_client.h"
#include "platform/system/image_picker.h"
#include "platform/ui/toolbar.h"
#include "platform/views/progress_hud.h"
#include "platform/ui/table_view_controller.h"
#include "media/KVRGalleryTableViewController.h"
#include "platform/ui/text_field.h"
#include "posting/KVREasyRecaptchaViewController.h"
#include "posting/KVREditFieldViewController.h"
#include "posting/KVRPostAttachment.h"
#include "posting/KVRPostRequest.h"
#include "posting/KVRRecaptchaManager.h"
#include "common/KVREULAViewController.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QHash>
#include <memory>
#include <optional>

class KVR4ChanAPI;



class KVRCreateTableViewController;
class KVRThemedLabel;
class QImage;
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class TableViewCell;
}
namespace views {
class CircularProgressView;
class ProgressHUD;
}

// Told about an accepted post. Both operations are optional (they do nothing unless overridden).
class KVRCreateTableViewControllerDelegate
{
public:
    virtual ~KVRCreateTableViewControllerDelegate() = default;
    // A new thread was accepted; sent after the form has finished closing. Subject and comment are absent
    // when the user never edited them.
    virtual void newThreadCreatedOnBoardSubjectCommentIdentifier(const QString &board,
                                                                 const std::optional<QString> &subject,
                                                                 const std::optional<QString> &comment,
                                                                 const QString &identifier)
    {
        Q_UNUSED(board);
        Q_UNUSED(subject);
        Q_UNUSED(comment);
        Q_UNUSED(identifier);
    }
    // A reply was accepted; sent just before the form closes.
    virtual void createdNewReply() {}
};

// The form a new thread or a reply is written on: subject (new threads), comment, options (sent as the
// name) and one attachment, then a captcha and the post. Shown modally in a navigation bar of its own as
// a form sheet; nothing of it is kept when it closes.
class KVRCreateTableViewController : public ui::TableViewController,
                                     public ui::TextFieldDelegate,
                                     public KVREditFieldViewControllerDelegate,
                                     public KVREULAViewControllerDelegate,
                                     public ZVModalWebViewControllerDelegate,
                                     public sys::ImagePickerControllerDelegate,
                                     public KVRGalleryTableViewControllerDelegate,
                                     public KVREasyRecaptchaViewControllerDelegate,
                                     public KVRRecaptchaManagerDelegate
{
    Q_OBJECT

public:
    enum ControllerType { NewThread = 0, Reply = 1 };

    explicit KVRCreateTableViewController(QObject *parent = nullptr);
    ~KVRCreateTableViewController() override;

    // Opens a form over `presenter`, wrapped in a navigation controller as a form sheet, animated: a reply
    // to `threadID` when that is not empty, else a new thread on `board`, starting with `baseComment`
    // (none when empty). The board's limits come from the stored board list. `delegate` may be null; when
    // it is a KVRCreateTableViewControllerDelegate it is told about the accepted post. It is not owned.
    static KVRCreateTableViewController *openPostingForm(ui::ViewController *presenter, const QString &board,
                                                         const QString &threadID, const QString &baseComment,
                                                         QObject *delegate = nullptr);

    // ---- What the openers set before the view loads ----
    int controllerType() const { return m_controllerType; }
    void setControllerType(int type) { m_controllerType = type; }
    QString board() const { return m_board; }
    void setBoard(const QString &board) { m_board = board; }
    QString threadID() const { return m_threadID; }
    void setThreadID(const QString &threadID) { m_threadID = threadID; }
    std::optional<QString> baseComment() const { return m_baseComment; }
    void setBaseComment(const std::optional<QString> &comment) { m_baseComment = comment; }
    // Any object; told only when it implements KVRCreateTableViewControllerDelegate. Held weakly.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 bytes) { m_maxFileSize = bytes; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 bytes) { m_maxWebMSize = bytes; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 characters) { m_maxCommentChars = characters; }

    // ---- State the posting reads ----
    // "subject" and "comment" once edited or filled.
    const QVariantMap &postSettings() const { return m_postSettings; }
    // The text under the key in postSettings, or "".
    QString postValueForKey(const QString &key) const;
    // Absent, or without data: the post has no file.
    const std::optional<KVRPostAttachment> &postAttachment() const { return m_postAttachment; }
    // The options field's text (sent as the poster's name).
    QString optionsText() const;
    const QHash<QString, QString> &apiSettings() const { return m_apiSettings; }
    KVR4ChanAPI *api() const { return m_api.get(); }

    // ---- Views (tests read them as the user sees them) ----
    ui::TableViewCell *subjectCell() const { return m_subjectCell; }
    ui::TableViewCell *commentCell() const { return m_commentCell; }
    ui::TableViewCell *optionsCell() const { return m_optionsCell; }
    KVRThemedLabel *subjectLabel() const { return m_subjectLabel; }
    KVRThemedLabel *subjectPreviewLabel() const { return m_subjectPreviewLabel; }
    ui::Label *commentLabel() const { return m_commentLabel; }
    ui::Label *commentPreviewLabel() const { return m_commentPreviewLabel; }
    ui::Label *optionsLabel() const { return m_optionsLabel; }
    ui::TextField *optionsTextField() const { return m_optionsTextField; }
    ui::View *headerView() const { return m_headerView; }
    ui::Button *postImagePreview() const { return m_postImagePreview; }
    // The picture the preview shows (null when none).
    QImage previewImage() const;
    KVRThemedLabel *imageDetailsLabel() const { return m_imageDetailsLabel; }
    views::ProgressHUD *progressHUD() const { return m_progressHUD; }
    // What the board said of its last refusal that must be read at leisure (a ban's account, the board's
    // own words for a refusal not known here): shown under the fields until the reader edits, posts again
    // or closes. Empty when there is none.
    QString answerNotice() const { return m_answerNotice; }
    // The keyboard bar an editing field shows ("sage", "DONE"), once a field began editing.
    ui::Toolbar *keyboardBar() const { return m_keyboardBar; }
    bool shownEULA() const { return m_shownEULA; }

    // ---- Overlay and alerts ----
    void showErrorWithTitleAndMessage(const QString &title, const QString &message);
    // "string": the detail text (replaced only when present); "image": a QImage shown in place of the
    // spinner (without it, the spinner).
    void changeHUDText(const QVariantMap &values);
    void removeHUD();
    // A second later the overlay shows the text with "Cross.png"; it hides two seconds after the call.
    void showErrorHUDWithMessage(const std::optional<QString> &message);
    // Adds the posting overlay with a spinner and `detail`.
    void showHUDWithDetail(const QString &detail);
    void dismissView();
    // Anything written or attached since the form opened (its starting comment aside), until a post of it
    // is accepted.
    bool holdsUnsentWriting() const override;
    // While a post is on its way Close only stops waiting for it.
    bool cancelKeepsWriting() const override;

    // ---- Editing and posting ----
    void setSage();
    // "POST": checks what the post needs, then asks for the captcha.
    void tryCaptcha();
    // Posts with a solved captcha's token (after the captcha screen has closed): the overlay, then the
    // request. A token that arrives while a post is under way, or after one was accepted, is dropped.
    void postWithCaptchaToken(const QString &token);
    // Sends the post with the token (the overlay must be up).
    void createNewReplyWithResponse(const QString &token);
    // What the form hands the request.
    KVRPostContent postContent() const;
    // The request of the last attempt (tests read what it sent), or null.
    KVRPostRequest *postRequest() const { return m_request; }

    // ---- Attachments ----
    void selectImageSource();
    void setImageDetailsWithAttachment(const std::optional<KVRPostAttachment> &attachment);
    void determineUploadCompatibility();
    void openImage();
    void openGallery();
    void downloadImageFromClipboardURL();
    void downloaImageFromGoogleImages();
    void deleteImage();
    // Checks a remote file's type and size by HEAD, then fetches it; only http and https addresses.
    void downloadIfSizeAppropriateFromURL(const QUrl &url);
    void selectedPhotoWithPathIsWebM(const QString &path, bool isWebM) override;
    void showSizeWarning();
    void showTypeError();
    // Whether an address fetch is under way (its progress shows in the attachment header).
    bool isFetchingAttachment() const { return m_fetch.has_value(); }

    // The page this form's web image search opens on (the search engine's, unless set).
    QUrl imageSearchURL() const { return m_imageSearchURL; }
    void setImageSearchURL(const QUrl &url) { m_imageSearchURL = url; }

    // ---- Callbacks ----
    void editViewControllerDismissed(const QVariantMap &values) override;
    void EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed) override;
    void selectedModalImageWithURLString(const QString &urlString) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(sys::ImagePickerController *picker,
                                                            const QVariantMap &info) override;
    void textFieldDidBeginEditing(ui::TextField *field) override;
    void textFieldDidEndEditing(ui::TextField *field) override;
    void easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                      const QString &token) override;
    void easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *controller) override;
    void recaptchaManagerDidFailWithErrorMessageErrorType(KVRRecaptchaManager *manager, const QString &message,
                                                          qint32 errorType) override;
    void recaptchaManagerDidSucceedWithResponse(KVRRecaptchaManager *manager, const QString &token) override;
    void recaptchaManagerDidFinishLoadingWithImageURLRequest(KVRRecaptchaManager *manager,
                                                             const image::ImageRequest &request) override;
    // The no-script captcha (when the web captcha is not used): its rows and its exchange.
    KVRRecaptchaManager *recaptchaManager() const { return m_recaptchaManager; }
    ui::ImageView *recaptchaImageView() const { return m_recaptchaImageView; }
    ui::TextField *recaptchaTextField() const { return m_recaptchaTextField; }
    ui::ActivityIndicatorView *loadingIndicator() const { return m_loadingIndicator; }
    // "POST" with the no-script captcha: the typed answer is traded for a token.
    void validateCaptcha();
    void reloadNoScriptCaptcha();
    // The captcha screen on top of the form, while it is shown.
    KVREasyRecaptchaViewController *captchaScreen() const { return m_captchaScreen; }

    // ---- Table ----
    int numberOfSectionsInTableView(ui::TableView *) override;
    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    QString tableViewTitleForHeaderInSection(ui::TableView *, int section) override;
    QString tableViewTitleForFooterInSection(ui::TableView *, int section) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;

Q_SIGNALS:
    // The attachment changed (set, replaced or removed).
    void attachmentChanged();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    struct Fetch {
        quint64 ticket = 0;
        net::HttpHandle handle;
    };

    void buildCells();
    void buildHeader();
    void buildCaptchaCells();
    bool usesWebCaptcha() const;
    void refreshPreviews();
    void presentEULA();
    void presentCaptcha();
    void pushEditorForField(const QString &fieldName);
    void handlePostAnswer(const KVRPostAnswer &answer);
    void setAnswerNotice(const QString &notice);
    void handleCreatedReply();
    void handleCreatedThreadWithNumber(const QString &thread);
    // The controller presenting screens for this form: its navigation controller, else itself.
    ui::ViewController *presentingHost();
    // Presents over whatever is on top of this form once it has finished closing.
    void presentOnTop(ui::ViewController *controller);
    quint64 nextTicket() { return ++m_ticketCounter; }
    // Makes `attachment` current when `ticket` was chosen after whatever supplied the current one.
    bool supplyAttachment(quint64 ticket, const std::optional<KVRPostAttachment> &attachment);
    void cancelFetch(bool restoreDetails = true);
    void setPreviewImage(const QImage &image);
    void showAttachmentDetails(const std::optional<KVRPostAttachment> &attachment);
    void fetchWithLimit(const QUrl &url, qint64 limit, quint64 ticket);
    void fetchFailed(quint64 ticket, const QString &reason);
    void showFetchProgress(qint64 received, qint64 total);
    void readFileIntoAttachment(const QUrl &fileURL, const QString &extension);

    int m_controllerType = NewThread;
    QString m_board;
    QString m_threadID;
    std::optional<QString> m_baseComment;
    QPointer<QObject> m_delegate;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
    QUrl m_imageSearchURL{QStringLiteral("https://images.google.com/")};
    QVariantMap m_postSettings;
    std::optional<KVRPostAttachment> m_postAttachment;
    QHash<QString, QString> m_apiSettings;
    std::unique_ptr<KVR4ChanAPI> m_api;
    QPointer<views::ProgressHUD> m_progressHUD;
    bool m_shownEULA = false;
    QColor m_themeTextColour;
    QPointer<KVREasyRecaptchaViewController> m_captchaScreen;
    QPointer<KVRPostRequest> m_request;
    KVRRecaptchaManager *m_recaptchaManager = nullptr;
    ui::ImageView *m_recaptchaImageView = nullptr;
    ui::TextField *m_recaptchaTextField = nullptr;
    ui::ActivityIndicatorView *m_loadingIndicator = nullptr;
    std::vector<ui::TableViewCell *> m_section1;
    bool m_accepted = false;  // a post of this form was accepted: it is not sent again
    QString m_answerNotice;

    ui::TableViewCell *m_subjectCell = nullptr;
    KVRThemedLabel *m_subjectLabel = nullptr;
    KVRThemedLabel *m_subjectPreviewLabel = nullptr;
    ui::TableViewCell *m_commentCell = nullptr;
    ui::Label *m_commentLabel = nullptr;
    ui::Label *m_commentPreviewLabel = nullptr;
    ui::TableViewCell *m_optionsCell = nullptr;
    ui::Label *m_optionsLabel = nullptr;
    ui::TextField *m_optionsTextField = nullptr;
    std::vector<ui::TableViewCell *> m_section0;
    ui::View *m_headerView = nullptr;
    ui::Button *m_postImagePreview = nullptr;
    ui::ImageView *m_previewImageView = nullptr;
    KVRThemedLabel *m_imageDetailsLabel = nullptr;
    views::CircularProgressView *m_fetchProgress = nullptr;
    QPointer<ui::Toolbar> m_keyboardBar;

    quint64 m_ticketCounter = 0;
    quint64 m_suppliedTicket = 0;
    quint64 m_previewTicket = 0;
    std::optional<Fetch> m_fetch;
};
