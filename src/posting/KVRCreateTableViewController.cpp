/*
 * The posting form for a new thread or a reply. openPostingForm configures it and presents it in a
 * form-sheet navigation controller. loadView builds section 0 (a subject row for new threads only,
 * the comment row, the options row), the no-script captcha rows as section 1 unless the web
 * captcha is in use, and the attachment header. Subject and comment are edited on pushed editor
 * screens whose values return through editViewControllerDismissed into m_postSettings, which feeds
 * the previews and the post. Post runs tryCaptcha, which checks content and the agreement, then
 * presents the web captcha or calls validateCaptcha under a progress overlay.
 */
#include "posting/KVRCreateTableViewController.h"

#include "common/KVRProgressHUD.h"
#include "common/KVRSharedMethods.h"
#include "common/KVRTableViewCell.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/web/web_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/toolbar.h"
#include "platform/views/progress_hud.h"
#include "platform/views/circular_progress_view.h"
#include "posting/KVRCaptchaCells.h"
#include "posting/KVRPostRequest.h"
#include "service/KVR4ChanAPI.h"

#include <QLineEdit>
#include <QPainter>
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"


namespace {

// Height of every row except the captcha picture row, which tableViewHeightForRowAtIndexPath gives
// 75.
constexpr qreal kRowHeight = 52;
// Gap used at the cell edges and between title and detail in TitledCell, and beside the square in
// AttachmentHeader.
constexpr qreal kInset = 8;
// Keys into m_postSettings, also handed to the editor as its field name, so the values it returns
// land under the same keys.
const QString kSubject = QStringLiteral("subject");
const QString kComment = QStringLiteral("comment");

// A row with a title on the left and a preview (or a field) after it, both centred vertically.
class TitledCell : public KVRTableViewCell
{
public:
    // When detailReachesEdge is true (the options text field), the detail runs to the right edge
    // at full row height. Otherwise it stops kInset short and is at most 1.4 times the title's
    // height.
    TitledCell(ui::Label *title, ui::View *detail, bool detailReachesEdge)
        : KVRTableViewCell(ui::TableViewCellStyle::Default, QString())
        , m_title(title)
        , m_detail(detail)
        , m_reachesEdge(detailReachesEdge)
    {
        contentView()->addSubview(title);
        contentView()->addSubview(detail);
    }

    void layoutSubviews() override
    {
        KVRTableViewCell::layoutSubviews();
        const QRectF b = contentView()->bounds();
        const QSizeF titleSize = m_title->sizeThatFits(b.size());
        // The title keeps its natural width but never more than half the row, so the detail always
        // has room.
        const qreal titleWidth = qMin(titleSize.width(), b.width() / 2);
        m_title->setFrame(QRectF(kInset, (b.height() - titleSize.height()) / 2, titleWidth, titleSize.height()));
        // In a 300-wide row with a 60-wide title, the detail starts at 8 + 60 + 8 = 76 and, not
        // reaching the edge, ends at 292, giving 216.
        const qreal left = kInset + titleWidth + kInset;
        const qreal right = m_reachesEdge ? b.width() : b.width() - kInset;
        // A 20-high title gives a detail min(row height, 28) high, centred like the title.
        const qreal detailHeight = m_reachesEdge ? b.height() : qMin(b.height(), titleSize.height() * 1.4);
        // qMax keeps the width at 0 rather than negative when the row is narrower than the title
        // and insets.
        m_detail->setFrame(QRectF(left, (b.height() - detailHeight) / 2, qMax<qreal>(0, right - left), detailHeight));
    }

private:
    ui::Label *m_title;
    ui::View *m_detail;
    bool m_reachesEdge;
};

// The attachment header: the preview square on the left, the details beside it, centred on it.
class AttachmentHeader : public ui::View
{
public:
    ui::Button *preview = nullptr;
    ui::View *previewImage = nullptr;
    ui::Label *details = nullptr;
    QWidget *progress = nullptr;
    // The black square reads as a box on every scheme's background (the Night one is nearly black
    // itself) by a ring in the scheme's text colour around it.
    QColor outline;

    void paintEvent(QPaintEvent *event) override
    {
        ui::View::paintEvent(event);
        // Nothing extra is drawn until viewDidLoad sets the outline colour and buildHeader has
        // supplied the preview button.
        if (!outline.isValid() || !preview)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(outline, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-point ring lies 2 points outside the button, whose corner radius is 7, so a radius
        // of 9 keeps the corners concentric.
        p.drawRoundedRect(preview->frame().adjusted(-2, -2, 2, 2), 9, 9);
    }

    void layoutSubviews() override
    {
        const QRectF b = bounds();
        // A 92-point square, 7 from the left, centred vertically: in the 108-high header from
        // buildHeader its top is at (108 - 92) / 2 = 8.
        const QRectF square(7, (b.height() - 92) / 2, 92, 92);
        // preview and details are used without null checks here, so both must be set before the
        // first layout, as buildHeader does.
        preview->setFrame(square);
        if (previewImage)
            previewImage->setFrame(QRectF(0, 0, 92, 92));
        if (progress)
            progress->setGeometry(QRectF(square.center() - QPointF(20, 20), QSizeF(40, 40)).toRect());
        const qreal left = square.right() + kInset;
        // The details are measured for the width left after the square and insets, then centred on
        // the square's middle.
        const qreal height = details->sizeThatFits(QSizeF(b.width() - left - kInset, b.height())).height();
        details->setFrame(QRectF(left, square.center().y() - height / 2, qMax<qreal>(0, b.width() - left - kInset),
                                 height));
    }
};

} // namespace

KVRCreateTableViewController::KVRCreateTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
}

KVRCreateTableViewController::~KVRCreateTableViewController()
{
    // A fetch still pending when the form is destroyed is cancelled with it.
    if (m_fetch)
        m_fetch->handle.cancel();
}

KVRCreateTableViewController *KVRCreateTableViewController::openPostingForm(ui::ViewController *presenter,
                                                                            const QString &board,
                                                                            const QString &threadID,
                                                                            const QString &baseComment,
                                                                            QObject *delegate)
{
    // Without a presenter nothing is created and nullptr is returned.
    if (!presenter)
        return nullptr;
    auto *form = new KVRCreateTableViewController;
    form->setDelegate(delegate);
    // An empty thread ID makes a new-thread form; any other value makes a reply to that thread.
    form->setControllerType(threadID.isEmpty() ? NewThread : Reply);
    // m_baseComment stays unset for an empty base comment, so viewDidLoad seeds the comment only
    // when there is text.
    if (!baseComment.isEmpty())
        form->setBaseComment(baseComment);
    form->setThreadID(threadID);
    form->setBoard(board);
    auto *navigation = new ui::NavigationController(form);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presenter->presentViewController(navigation, true);
    return form;
}

// ---- Building --------------------------------------------------------------------------------------------

void KVRCreateTableViewController::loadView()
{
    // The table must exist before the rows and header are built. The captcha rows are built only
    // for the no-script captcha; otherwise the captcha pointers stay null and section 1 stays
    // empty, which is why later code checks those pointers.
    ui::TableViewController::loadView();
    buildCells();
    if (!usesWebCaptcha())
        buildCaptchaCells();
    buildHeader();
}

void KVRCreateTableViewController::buildCells()
{
    // Cleared first, so building again does not duplicate rows.
    m_section0.clear();
    // Only a new thread has a subject row; for a reply the subject cell and its labels stay null,
    // and selection and preview code tolerate that.
    if (m_controllerType == NewThread) {
        m_subjectLabel = new KVRThemedLabel(foundation::tr(QStringLiteral("SUBJECT")));
        m_subjectPreviewLabel = new KVRThemedLabel;
        m_subjectCell = new TitledCell(m_subjectLabel, m_subjectPreviewLabel, false);
        m_subjectCell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        m_section0.push_back(m_subjectCell);
    }
    m_commentLabel = new ui::Label(foundation::tr(QStringLiteral("COMMENT")));
    m_commentPreviewLabel = new ui::Label;
    m_commentPreviewLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.6));
    m_commentCell = new TitledCell(m_commentLabel, m_commentPreviewLabel, false);
    m_commentCell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    m_section0.push_back(m_commentCell);

    m_optionsLabel = new ui::Label(foundation::tr(QStringLiteral("OPTIONS")));
    m_optionsTextField = new ui::TextField;
    m_optionsTextField->setPlaceholder(foundation::tr(QStringLiteral("ANONYMOUS")));
    // The placeholder colour is set through the underlying line edit's palette, since the field
    // itself only takes the placeholder text.
    QPalette palette = m_optionsTextField->lineEdit()->palette();
    palette.setColor(QPalette::PlaceholderText, KVRColours::placeholderLabelColour());
    m_optionsTextField->lineEdit()->setPalette(palette);
    m_optionsCell = new TitledCell(m_optionsLabel, m_optionsTextField, true);
    m_optionsCell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    m_section0.push_back(m_optionsCell);
    if (m_subjectPreviewLabel)
        m_subjectPreviewLabel->setTextAppearanceColour(KVRColours::labelTextColorWithAlpha(0.6));
}

bool KVRCreateTableViewController::usesWebCaptcha() const
{
    // Read on every call, so changing the setting while the form is open changes which path
    // tryCaptcha and the section 1 footer take, but not the rows already built.
    return KVRSettingsManager::sharedManager()->useNewRecaptcha();
}

void KVRCreateTableViewController::buildCaptchaCells()
{
    // A tap on the picture calls reloadNoScriptCaptcha on this form, and only while the form still
    // exists.
    const KVRNoScriptCaptchaRows rows = makeNoScriptCaptchaRows(this, &KVRCreateTableViewController::reloadNoScriptCaptcha);
    m_recaptchaImageView = rows.image;
    m_loadingIndicator = rows.spinner;
    m_recaptchaTextField = rows.answer;
    QPalette palette = m_recaptchaTextField->lineEdit()->palette();
    palette.setColor(QPalette::PlaceholderText, KVRColours::placeholderLabelColour());
    m_recaptchaTextField->lineEdit()->setPalette(palette);
    // Row 0 is the picture (75 high), row 1 the answer field.
    m_section1 = {rows.imageCell, rows.answerCell};
}

void KVRCreateTableViewController::buildHeader()
{
    auto *header = new AttachmentHeader;
    // 320 is only a starting width; FlexibleWidth stretches the header with the table. The height
    // of 108 leaves 8 above and below the 92-point square.
    header->setFrame(QRectF(0, 0, 320, 108));
    header->setAutoresizingMask(ui::FlexibleWidth);
    m_postImagePreview = new ui::Button;
    m_postImagePreview->setBackgroundColor(Qt::black);
    m_postImagePreview->setTitleColor(Qt::white, ui::StateNormal);
    QFont plus = m_postImagePreview->titleLabel()->font();
    // Enlarges the "+" title that setPreviewImage shows when nothing is attached.
    plus.setPointSizeF(plus.pointSizeF() * 2.6);
    m_postImagePreview->titleLabel()->setFont(plus);
    m_postImagePreview->setAccessibleName(foundation::tr(QStringLiteral("ATTACH_FILE")));
    m_postImagePreview->setToolTip(foundation::tr(QStringLiteral("ATTACH_FILE")));
    m_postImagePreview->setCornerRadius(7);
    m_postImagePreview->setClipsToBounds(true);
    m_postImagePreview->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The picture is fitted inside the square, not stretched over it.
    m_previewImageView = new ui::ImageView;
    m_previewImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_previewImageView->setUserInteractionEnabled(false);
    m_postImagePreview->addSubview(m_previewImageView);
    // A click on the square opens the choice of where the attachment comes from.
    m_postImagePreview->addAction(ui::ControlEvent::TouchUpInside, std::function<void()>([this] { selectImageSource(); }));
    m_imageDetailsLabel = new KVRThemedLabel;
    m_imageDetailsLabel->setNumberOfLines(3);
    m_fetchProgress = new views::CircularProgressView;
    // Stays hidden until a fetch shows progress; it ignores input so clicks reach the square
    // beneath.
    m_fetchProgress->setHidden(true);
    m_fetchProgress->setUserInteractionEnabled(false);
    header->addSubview(m_postImagePreview);
    header->addSubview(m_imageDetailsLabel);
    header->addSubview(m_fetchProgress);
    // The header keeps its own pointers to lay out and outline these views; the form keeps its own
    // pointers to update them.
    header->preview = m_postImagePreview;
    header->previewImage = m_previewImageView;
    header->details = m_imageDetailsLabel;
    header->progress = m_fetchProgress;
    m_headerView = header;
    tableView()->setTableHeaderView(header);
}

void KVRCreateTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // The captcha is a web page: the web engine loads while the form is filled in.
    web::WebView::warmUpEngine();
    // Posting requests carry their own user agent; nothing process-wide needs setting here.
    m_api = std::make_unique<KVR4ChanAPI>();
    // The recaptcha manager is parented to the form and reports back to it as its delegate.
    m_recaptchaManager = new KVRRecaptchaManager(this);
    m_recaptchaManager->setDelegate(this);
    foundation::log(QStringLiteral("Base comment: %1").arg(m_baseComment.value_or(QStringLiteral("(none)"))));
    // Board limits are looked up only when any is still zero, so limits set before the view loaded
    // are kept.
    if (m_maxCommentChars == 0 || m_maxFileSize == 0 || m_maxWebMSize == 0)
        KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(
            m_board, &m_maxCommentChars, &m_maxFileSize, &m_maxWebMSize);
    m_postSettings.clear();
    // Settings start empty each time the view loads, and the API settings are read fresh from
    // file.
    m_apiSettings = KVR4ChanAPI::apiSettingsFromFile();
    setTitle(foundation::tr(m_controllerType == NewThread ? QStringLiteral("NEW_THREAD") : QStringLiteral("NEW_REPLY")));

    // With the web captcha nothing is loaded now; the captcha is asked for when Post is pressed.
    if (!usesWebCaptcha())
        reloadNoScriptCaptcha();

    // The form starts with an empty attachment, and the header is filled in for it.
    m_postAttachment = KVRPostAttachment();
    setImageDetailsWithAttachment(m_postAttachment);

    m_themeTextColour =
        KVRColours::getTextColoursAndThemeWithScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    m_optionsLabel->setTextColor(KVRColours::labelTextColor());
    // The form receives the options field's editing callbacks, which add and remove the keyboard
    // bar.
    m_optionsTextField->setDelegate(this);
    // Typing a name, or changing the attachment, acts on what the board said of the last attempt.
    m_optionsTextField->addAction(ui::ControlEvent::EditingChanged, [this] { setAnswerNotice({}); });
    connect(this, &KVRCreateTableViewController::attachmentChanged, this, [this] { setAnswerNotice({}); });
    // The answer field exists only with the no-script captcha.
    if (m_recaptchaTextField)
        m_recaptchaTextField->setDelegate(this);

    auto *close = new ui::BarButtonItem(foundation::tr(QStringLiteral("CLOSE")), ui::BarButtonItemStyle::Plain,
                                        [this](ui::BarButtonItem *) { dismissView(); }, this);
    close->setRole(ui::BarButtonItemRole::Cancel);
    navigationItem()->setLeftBarButtonItem(close);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(
        foundation::tr(QStringLiteral("POST")), ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { tryCaptcha(); },
        this));

    // The base comment becomes the stored comment, so it shows in the preview and editor.
    // holdsUnsentWriting also treats it as unchanged text.
    if (m_baseComment) {
        m_postSettings.insert(kComment, *m_baseComment);
        refreshPreviews();
    }
    const QColor label = KVRColours::labelTextColor();
    m_optionsTextField->setTextColor(label);
    if (m_recaptchaTextField)
        m_recaptchaTextField->setTextColor(label);
    if (m_subjectLabel)
        m_subjectLabel->setTextAppearanceColour(label);
    m_commentLabel->setTextColor(label);
    m_imageDetailsLabel->setTextAppearanceColour(label);
    // The cast holds because buildHeader always sets m_headerView to an AttachmentHeader; update()
    // repaints so the ring appears in the label colour.
    static_cast<AttachmentHeader *>(m_headerView)->outline = label;
    m_headerView->update();
}

void KVRCreateTableViewController::viewDidAppear(bool animated)
{
    ui::TableViewController::viewDidAppear(animated);
    // The agreement screen is shown automatically at most once per form; tryCaptcha shows it again
    // whenever Post is pressed without agreement.
    if (!KVRSettingsManager::sharedManager()->agreedToEULA() && !m_shownEULA)
        presentEULA();
    // Clears the highlight left on the subject or comment row after returning from its editor.
    if (auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

void KVRCreateTableViewController::presentEULA()
{
    m_shownEULA = true;
    auto *eula = new KVREULAViewController;
    eula->setDelegate(this);
    presentOnTop(new ui::NavigationController(eula));
}

void KVRCreateTableViewController::EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed)
{
    // The answer is stored either way; the agreement screen is then dismissed.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(agreed, KVRSettingKey::AgreedToEULAv1, true);
    if (controller)
        controller->dismissViewController(true);
}

QImage KVRCreateTableViewController::previewImage() const
{
    // A null image before the header is built.
    return m_previewImageView ? m_previewImageView->image() : QImage();
}

void KVRCreateTableViewController::setPreviewImage(const QImage &image)
{
    if (m_previewImageView)
        m_previewImageView->setImage(image);
    // An empty box says what a click on it does: add a file (white on its black).
    if (m_postImagePreview)
        m_postImagePreview->setTitle(image.isNull() ? QStringLiteral("+") : QString(), ui::StateNormal);
}

// ---- Table -----------------------------------------------------------------------------------------------

int KVRCreateTableViewController::numberOfSectionsInTableView(ui::TableView *)
{
    // Always two sections; with the web captcha, section 1 simply has no rows.
    return 2;
}

int KVRCreateTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    // The web captcha is asked for on posting, so then the captcha section has no rows.
    return section == 0 ? int(m_section0.size()) : int(m_section1.size());
}

ui::TableViewCell *KVRCreateTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *,
                                                                               const ui::IndexPath &indexPath)
{
    // Rows outside either list get a blank cell rather than an out-of-range read.
    if (indexPath.section == 0 && indexPath.row >= 0 && size_t(indexPath.row) < m_section0.size())
        return m_section0[size_t(indexPath.row)];
    if (indexPath.section == 1 && indexPath.row >= 0 && size_t(indexPath.row) < m_section1.size())
        return m_section1[size_t(indexPath.row)];
    return new KVRTableViewCell;
}

QString KVRCreateTableViewController::tableViewTitleForHeaderInSection(ui::TableView *, int section)
{
    // Only the field section has a header title.
    return section == 0 ? foundation::tr(QStringLiteral("COMMENT")) : QString();
}

QString KVRCreateTableViewController::tableViewTitleForFooterInSection(ui::TableView *, int section)
{
    // Under the fields, where the reader who acts on it will be: it wraps to the form's width.
    if (section == 0)
        return m_answerNotice;
    // With the web captcha, section 1 has no rows but keeps this footer, telling the user when the
    // captcha will come.
    return section == 1 && usesWebCaptcha()
               ? foundation::tr(QStringLiteral("RECAPTCHA_WILL_BE_QUERIED_AND_VALIDATED_UPON_POSTING."))
               : QString();
}

qreal KVRCreateTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // Only the captcha picture row is taller; every other row, including the answer field, is 52.
    return indexPath.section == 1 && indexPath.row == 0 ? 75 : kRowHeight;
}

void KVRCreateTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // Only section 0 opens editors. The options row matches neither cell and does nothing, since
    // it is edited in place.
    if (indexPath.section != 0 || indexPath.row < 0 || size_t(indexPath.row) >= m_section0.size())
        return;
    ui::TableViewCell *cell = m_section0[size_t(indexPath.row)];
    if (cell == m_subjectCell)
        pushEditorForField(kSubject);
    else if (cell == m_commentCell)
        pushEditorForField(kComment);
}

// ---- Editing ---------------------------------------------------------------------------------------------

void KVRCreateTableViewController::pushEditorForField(const QString &fieldName)
{
    auto *editor = new KVREditFieldViewController;
    editor->setMyDelegate(this);
    // The editor gets the board's comment limit and the current value, an empty string when the
    // key was never set.
    editor->setMaxCommentCharacters(m_maxCommentChars);
    editor->setTitle(foundation::tr(fieldName == kSubject ? QStringLiteral("EDIT_SUBJECT") : QStringLiteral("EDIT_COMMENT")));
    editor->setTextFieldString(m_postSettings.value(fieldName).toString());
    editor->setFieldName(fieldName);
    // Without a navigation controller the editor cannot be shown, so it is deleted rather than
    // left unowned.
    if (navigationController())
        navigationController()->pushViewController(editor, true);
    else
        delete editor;
}

void KVRCreateTableViewController::editViewControllerDismissed(const QVariantMap &values)
{
    bool changed = false;
    // Each value is compared before it is stored; once one differs, the short-circuit skips
    // further comparisons. Getting back {comment: "hi"} when "hi" is stored leaves changed false
    // and keeps the notice.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        changed = changed || m_postSettings.value(it.key()) != it.value();
        m_postSettings.insert(it.key(), it.value());
    }
    // The reader has acted on what the board said.
    if (changed)
        setAnswerNotice({});
    refreshPreviews();
}

void KVRCreateTableViewController::setAnswerNotice(const QString &notice)
{
    // Setting the same notice again does not reload the table.
    if (notice == m_answerNotice)
        return;
    m_answerNotice = notice;
    // Reloading refreshes the section 0 footer, where the notice is shown, but only once the view
    // exists.
    if (isViewLoaded())
        tableView()->reloadData();
}

void KVRCreateTableViewController::refreshPreviews()
{
    // One line each: line breaks of the comment would otherwise cut the preview short.
    if (m_commentPreviewLabel)
        m_commentPreviewLabel->setText(
            KVRSharedMethods::stringByRemovingLinesFromString(m_postSettings.value(kComment).toString()));
    if (m_subjectPreviewLabel)
        m_subjectPreviewLabel->setText(
            KVRSharedMethods::stringByRemovingLinesFromString(m_postSettings.value(kSubject).toString()));
}

QString KVRCreateTableViewController::postValueForKey(const QString &key) const
{
    return m_postSettings.value(key).toString();
}

QString KVRCreateTableViewController::optionsText() const
{
    return m_optionsTextField ? m_optionsTextField->text() : QString();
}

void KVRCreateTableViewController::textFieldDidBeginEditing(ui::TextField *field)
{
    Q_UNUSED(field);
    // The phone's keyboard bar stands under the table here, while a field is being edited.
    if (m_keyboardBar)
        return;
    auto *bar = new ui::Toolbar;
    // A starting frame for the bar; sizeToFit below settles its height.
    bar->setFrame(QRectF(0, 0, 320, 50));
    bar->setBarStyle(ui::BarStyle::Black);
    bar->setTranslucent(true);
    bar->setBarTintColor(KVRColours::threadCellColour());
    // sage fills in the options field; the flexible space pushes Done to the right.
    auto *sage = new ui::BarButtonItem(QStringLiteral("sage"), ui::BarButtonItemStyle::Bordered,
                                       [this](ui::BarButtonItem *) { setSage(); }, bar);
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, bar);
    auto *done = new ui::BarButtonItem(foundation::tr(QStringLiteral("DONE")), ui::BarButtonItemStyle::Done,
                                       [this](ui::BarButtonItem *) {
                                           if (m_optionsTextField)
                                               m_optionsTextField->resignFirstResponder();
                                           if (m_recaptchaTextField)
                                               m_recaptchaTextField->resignFirstResponder();
                                           if (m_keyboardBar)
                                               m_keyboardBar->deleteLater();
                                       },
                                       bar);
    bar->setItems(std::vector<ui::BarButtonItem *>{sage, space, done});
    // Its buttons are the keyboard's keys, there only while the field is typed in: Tab leaves the field
    // (and so takes the bar away), so they are no Tab stops; the keys go on to the form's next stop.
    for (ui::Button *button : bar->findChildren<ui::Button *>())
        button->setFocusPolicy(Qt::NoFocus);
    bar->sizeToFit();
    m_keyboardBar = bar;
    tableView()->setTableFooterView(bar);
}

void KVRCreateTableViewController::textFieldDidEndEditing(ui::TextField *field)
{
    Q_UNUSED(field);
    // The bar is the keyboard's: it goes with it, however the field was left (Escape, Tab, a click, Done).
    // The next field to be edited gets a fresh one.
    if (!m_keyboardBar)
        return;
    // Hidden at once so it vanishes with the focus. If it is still the table footer, it is
    // detached by clearing the footer; otherwise it is deleted later. The null pointer lets the
    // next field build a fresh bar.
    m_keyboardBar->hide();
    if (tableView()->tableFooterView() == m_keyboardBar)
        tableView()->setTableFooterView(nullptr);
    else
        m_keyboardBar->deleteLater();
    m_keyboardBar = nullptr;
}

// Sage puts "sage" in the options field. When no comment has ever been stored it also makes the
// comment "sage", so a reply has the comment it needs. A comment stored empty by the editor still
// counts as present and is left alone.
void KVRCreateTableViewController::setSage()
{
    setAnswerNotice({});
    m_optionsTextField->setText(QStringLiteral("sage"));
    if (!m_postSettings.contains(kComment))
        m_postSettings.insert(kComment, QStringLiteral("sage"));
    refreshPreviews();
}

// ---- Overlay and alerts ----------------------------------------------------------------------------------

ui::ViewController *KVRCreateTableViewController::presentingHost()
{
    // From the navigation controller when the form sits in one, so presented screens cover the
    // whole sheet.
    if (navigationController())
        return navigationController();
    return this;
}

void KVRCreateTableViewController::presentOnTop(ui::ViewController *controller)
{
    QPointer<KVRCreateTableViewController> self(this);
    QPointer<ui::ViewController> guarded(controller);
    ui::ViewController *top = presentingHost();
    // Walks to the topmost presented screen, so alerts and sheets stack over whatever is showing.
    while (top->presentedViewController())
        top = top->presentedViewController();
    // A screen still closing cannot present; try again once it has gone.
    if (top->isBeingDismissed() || top->isBeingPresented()) {
        // Retries every 0.05 seconds until the top screen settles. If the form is gone by then,
        // the waiting controller is deleted instead of shown.
        foundation::dispatchMainAfter(0.05, [self, guarded] {
            if (self && guarded)
                self->presentOnTop(guarded);
            else if (guarded)
                guarded->deleteLater();
        });
        return;
    }
    top->presentViewController(controller, true);
}

void KVRCreateTableViewController::showErrorWithTitleAndMessage(const QString &title, const QString &message)
{
    // A single OK button; presentOnTop puts it above the captcha or agreement screen if one is up.
    auto *alert = ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    presentOnTop(alert);
}

void KVRCreateTableViewController::showHUDWithDetail(const QString &detail)
{
    // An earlier overlay is hidden without animation, so only one is ever up.
    if (m_progressHUD)
        m_progressHUD->hide(false);
    // Covers the navigation controller's view when there is one, so the whole sheet is blocked,
    // not only the table.
    QWidget *host = navigationController() ? static_cast<QWidget *>(navigationController()->view())
                                           : static_cast<QWidget *>(view());
    auto *hud = KVRProgressHUD::showHUDAddedTo(host, true);
    hud->setRemoveFromSuperViewOnHide(true);
    // The bar stays above the overlay: Close must answer while a post is on its way.
    if (navigationController() && host == navigationController()->view())
        navigationController()->navigationBar()->raise();
    hud->setDetailsLabelText(detail);
    m_progressHUD = hud;
}

void KVRCreateTableViewController::changeHUDText(const QVariantMap &values)
{
    if (!m_progressHUD)
        return;
    const QVariant image = values.value(QStringLiteral("image"));
    // An image in the values shows it as the overlay's custom view. Without one the mode reverts
    // to the indeterminate spinner, so a text-only update also drops an earlier image.
    if (image.canConvert<QImage>() && !image.value<QImage>().isNull()) {
        m_progressHUD->setCustomView(new ui::ImageView(image.value<QImage>()));
        m_progressHUD->setMode(views::ProgressHUD::Mode::CustomView);
    } else {
        m_progressHUD->setMode(views::ProgressHUD::Mode::Indeterminate);
    }
    // The detail text changes only when "string" is given.
    if (values.contains(QStringLiteral("string")))
        m_progressHUD->setDetailsLabelText(values.value(QStringLiteral("string")).toString());
}

void KVRCreateTableViewController::removeHUD()
{
    if (m_progressHUD) {
        m_progressHUD->setRemoveFromSuperViewOnHide(true);
        m_progressHUD->hide(true);
    }
    m_progressHUD = nullptr;
}

// After 1 second the overlay shows the message with a cross; after 2 seconds it is hidden. Both
// steps are skipped for a form or overlay that has gone.
void KVRCreateTableViewController::showErrorHUDWithMessage(const std::optional<QString> &message)
{
    QPointer<KVRCreateTableViewController> self(this);
    const QString text = message.value_or(QString());
    foundation::dispatchMainAfter(1.0, [self, text] {
        if (self)
            self->changeHUDText({{QStringLiteral("string"), text},
                                 {QStringLiteral("image"), ui::imageNamed(QStringLiteral("Cross.png"))}});
    });
    QPointer<views::ProgressHUD> hud = m_progressHUD;
    foundation::dispatchMainAfter(2.0, [self, hud] {
        if (hud)
            hud->hide(true);
        // m_progressHUD is cleared only if it is still this overlay, so one shown in the meantime
        // is kept.
        if (self && self->m_progressHUD == hud)
            self->m_progressHUD = nullptr;
    });
}

// False once the post was accepted. Otherwise true for any subject, a comment differing from the
// base comment, options text, an attachment with data, or a post being sent. A form opened with a
// base comment and left untouched gives false.
bool KVRCreateTableViewController::holdsUnsentWriting() const
{
    if (m_accepted)
        return false;
    const QString comment = postValueForKey(kComment);
    return !postValueForKey(kSubject).isEmpty() || (!comment.isEmpty() && comment != m_baseComment.value_or(QString()))
           || !optionsText().isEmpty() || (m_postAttachment && m_postAttachment->hasData())
           || (m_request && m_request->isSending());
}

// Cancelling keeps the writing only while a post is being sent, matching dismissView's first
// branch.
bool KVRCreateTableViewController::cancelKeepsWriting() const
{
    return m_request && m_request->isSending();
}

void KVRCreateTableViewController::dismissView()
{
    // Close while a post is on its way stops waiting for it; the form stays with everything typed, and
    // says the post may or may not have arrived. The next Close closes the form.
    if (m_request && m_request->isSending()) {
        m_request->stopWaiting();
        return;
    }
    // Any attachment fetch is cancelled before the form closes.
    cancelFetch(false);
    dismissViewController(true);
}

// ---- Posting ---------------------------------------------------------------------------------------------

void KVRCreateTableViewController::tryCaptcha()
{
    // Posting again: what the board said of the last attempt is read, or no longer holds.
    setAnswerNotice({});
    if (m_optionsTextField)
        m_optionsTextField->resignFirstResponder();
    // A new thread needs a file and a subject or comment; a reply needs a comment or a file. A
    // reply with only a file passes, while a new thread with a comment but no file stops here.
    const bool hasFile = m_postAttachment && m_postAttachment->hasData();
    const QString subject = postValueForKey(kSubject);
    const QString comment = postValueForKey(kComment);
    if (m_controllerType == NewThread) {
        if (!hasFile || (subject.isEmpty() && comment.isEmpty())) {
            showErrorWithTitleAndMessage(QStringLiteral("Error"), foundation::tr(QStringLiteral("THREAD_COMPONENTS")));
            return;
        }
    } else if (comment.isEmpty() && !hasFile) {
        showErrorWithTitleAndMessage(QStringLiteral("Error"), foundation::tr(QStringLiteral("REPLY_COMPONENTS")));
        return;
    }
    // What the service would refuse anyway (a new thread with a subject and no comment) is said now, before
    // a captcha is spent on it.
    if (const std::optional<QString> refusal = KVRPostRequest::refusalBeforeSending(postContent())) {
        showErrorWithTitleAndMessage(foundation::tr(QStringLiteral("ERROR")), foundation::tr(*refusal));
        return;
    }
    // Nothing is sent for a user who has not agreed to the terms, however the agreement screen was left.
    if (!KVRSettingsManager::sharedManager()->agreedToEULA()) {
        presentEULA();
        return;
    }
    // The web captcha screen supplies a token later through
    // easyRecaptchaViewControllerReceievedResponse; nothing is sent yet.
    if (usesWebCaptcha()) {
        presentCaptcha();
        return;
    }
    if (m_recaptchaTextField)
        m_recaptchaTextField->resignFirstResponder();
    // The overlay goes up before validation starts, so the user sees progress from the first step.
    showHUDWithDetail(foundation::tr(QStringLiteral("VALIDATING_RECAPTCHA")));
    validateCaptcha();
}

void KVRCreateTableViewController::presentCaptcha()
{
    // A second Post while the captcha screen is open does nothing.
    if (m_captchaScreen)
        return;
    // The captcha screen is given 1 for a dark theme and 0 otherwise.
    auto *captcha = KVREasyRecaptchaViewController::initWithTheme(KVRColours::themeIsDark() ? 1 : 0);
    captcha->setDelegate(this);
    auto *navigation = new ui::NavigationController(captcha);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    m_captchaScreen = captcha;
    presentOnTop(navigation);
}

void KVRCreateTableViewController::easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                                               const QString &token)
{
    QPointer<KVRCreateTableViewController> self(this);
    // Run as the dismissal's completion, then queued once more on the main loop; the guard skips
    // posting when the form has gone by then.
    auto post = [self, token] {
        // Queued: the rest runs once the captcha screen has fully gone.
        foundation::dispatchMainAsync([self, token] {
            if (self)
                self->postWithCaptchaToken(token);
        });
    };
    // Without a controller the post is still queued, just without waiting for a dismissal.
    if (controller)
        controller->dismissViewController(true, post);
    else
        post();
}

void KVRCreateTableViewController::easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *)
{
    // Cancelling only logs: the form keeps everything typed, and Post can be pressed again.
    foundation::log(QStringLiteral("Cancelled"));
}
