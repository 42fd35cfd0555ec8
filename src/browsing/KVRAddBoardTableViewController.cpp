/*
 * A form for adding one board. A grouped table with one row holds a text field, and a header label
 * names the board that the typed code matches. The codes come from the AllBoards array in user
 * defaults, read in viewDidLoad, and every edit recomputes the match. Done, Return and add dismiss
 * the screen and then hand the matched board, if there is one, to the delegate; Cancel dismisses
 * with no callback.
 */
#include "browsing/KVRAddBoardTableViewController.h"

#include "common/KVRTableViewCell.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bar_button_item.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

namespace {
const QString kAddBoardCell = QStringLiteral("AddBoardCell");
// The header is 40 points high; its starting width of 320 follows the table through the
// autoresizing mask.
constexpr qreal kHeaderHeight = 40;
constexpr qreal kInset = 8;

// The header view: lays its name label out 8 points inside its edges.
class HeaderView : public ui::View
{
public:
    explicit HeaderView(ui::View *label)
        : m_label(label)
    {
        addSubview(label);
    }
    void layoutSubviews() override
    {
        // The label is inset 8 points on every side, so a 320×40 header gives a 304×24 label at
        // (8, 8).
        m_label->setFrame(bounds().adjusted(kInset, kInset, -kInset, -kInset));
    }

private:
    ui::View *m_label;
};

// The row: its field fills the content view but for 8 points on the left and right.
class FieldCell : public KVRTableViewCell
{
public:
    FieldCell(ui::TextField *field)
        : KVRTableViewCell(ui::TableViewCellStyle::Default, kAddBoardCell)
        , m_field(field)
    {
        contentView()->addSubview(field);
    }
    void layoutSubviews() override
    {
        KVRTableViewCell::layoutSubviews();
        const QRectF b = contentView()->bounds();
        // The width is clamped at zero, so a content view narrower than 16 points never gives a
        // negative width.
        m_field->setFrame(QRectF(kInset, 0, std::max<qreal>(0, b.width() - 2 * kInset), b.height()));
    }

private:
    ui::TextField *m_field;
};
} // namespace

KVRAddBoardTableViewController::KVRAddBoardTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
    // The cell and header are built in the constructor, before the view loads, so viewDidLoad can
    // install the header and the field exists from the start.
    loadCells();
    setupFooter();
}

void KVRAddBoardTableViewController::loadCells()
{
    m_boardTextField = new ui::TextField;
    m_boardTextField->setPlaceholder(QStringLiteral("/3/"));
    m_boardTextField->setAutocapitalizationEnabled(false);
    m_boardTextField->setAutocorrectionEnabled(false);
    m_boardTextField->setTextColor(KVRColours::labelTextColor());
    m_boardTextField->setDelegate(this);
    m_boardTextField->setReturnKeyType(ui::ReturnKeyType::Done);
    QFont font = m_boardTextField->font();
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    // A font-size setting of zero or less falls back to 14 points.
    font.setPointSizeF(size > 0 ? size : 14);
    m_boardTextField->setFont(font);
    auto *cell = new FieldCell(m_boardTextField);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    m_cell = cell;
}

void KVRAddBoardTableViewController::setupFooter()
{
    // The header is built only once.
    if (m_headerView)
        return;
    m_boardNameLabel = new KVRThemedLabel;
    m_boardNameLabel->setTextAlignment(ui::TextAlignment::Center);
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    m_boardNameLabel->setSystemFontSize(size > 0 ? size : 14);
    m_headerView = new HeaderView(m_boardNameLabel);
    m_headerView->setFrame(QRectF(0, 0, 320, kHeaderHeight));
    m_headerView->setAutoresizingMask(ui::FlexibleWidth);
}

void KVRAddBoardTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->setTableHeaderView(m_headerView);
    m_boardNameLabel->setText(QString());
    setBoardNameLabelAppearance();
    navigationItem()->setLeftBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem *) { dismiss(); }, this));
    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem *) { add(); }, this));
    // m_boardCodes runs parallel to m_allBoards: index i in each refers to the same board, and
    // updateBoardForText relies on this. An entry without a "board" value gives an empty code.
    m_allBoards = foundation::UserDefaults::standard().arrayForKey(KVRSettingKey::AllBoards);
    m_boardCodes.clear();
    for (const QVariant &board : std::as_const(m_allBoards))
        m_boardCodes.append(board.toMap().value(QStringLiteral("board")).toString());
}

QWidget *KVRAddBoardTableViewController::viewForKeys()
{
    // view() is called first so the screen is loaded before the field is handed out.
    view();
    return m_boardTextField ? m_boardTextField : ui::TableViewController::viewForKeys();
}

void KVRAddBoardTableViewController::setBoardNameLabelAppearance()
{
    m_boardTextField->setTextColor(KVRColours::labelTextColor());
}

void KVRAddBoardTableViewController::setBoardNameLabelText()
{
    if (!m_board)
        return;
    m_boardNameLabel->setText(QStringLiteral("/%1/ - %2")
                                  .arg(m_board->value(QStringLiteral("board")).toString(),
                                       m_board->value(QStringLiteral("title")).toString()));
}

void KVRAddBoardTableViewController::dismiss()
{
    dismissWithCompletionBlock({});
}

void KVRAddBoardTableViewController::add()
{
    QPointer<KVRAddBoardTableViewController> self(this);
    dismissWithCompletionBlock([self] {
        // The screen, the matched board and the delegate may each be gone or unset by the time the
        // dismissal ends; in any of those cases nothing is sent.
        if (self && self->m_board && self->m_delegate)
            self->m_delegate->addBoardViewControllerAddBoard(self, *self->m_board);
    });
}

void KVRAddBoardTableViewController::dismissWithCompletionBlock(std::function<void()> completion)
{
    m_boardTextField->resignFirstResponder();
    // The screen is freed once its dismissal is over; keep it until the completion ran.
    QPointer<KVRAddBoardTableViewController> self(this);
    dismissViewController(true, [self, completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

void KVRAddBoardTableViewController::updateBoardForText(const QString &typed)
{
    QString code = typed;
    // Slashes and newlines are stripped, so "/g/" becomes "g". The match is then exact and
    // case-sensitive.
    code.remove(QLatin1Char('/'));
    code.remove(QLatin1Char('\n'));
    const qsizetype index = m_boardCodes.indexOf(code);
    // "f" is a board of the service that cannot be read here.
    if (index >= 0 && code != QLatin1String("f")) {
        m_board = m_allBoards.at(index).toMap();
        setBoardNameLabelText();
    } else {
        m_board.reset();
        m_boardNameLabel->setText(QString());
    }
}

bool KVRAddBoardTableViewController::textFieldShouldChangeCharactersInRange(ui::TextField *field, int location,
                                                                            int length, const QString &replacement)
{
    QString text = field->text();
    // The edit is applied to a copy, because the field has not changed yet. The location is
    // clamped to the text's length. For example, "g" with "/" inserted at 1 (length 0) gives "g/",
    // which matches "g".
    text.replace(qBound(0, location, int(text.size())), length, replacement);
    updateBoardForText(text);
    // Every edit is accepted; only the header follows the match.
    return true;
}

bool KVRAddBoardTableViewController::textFieldShouldReturn(ui::TextField *field)
{
    field->resignFirstResponder();
    add();
    // Returning false keeps the Return out of the text; add() has already started the dismissal.
    return false;
}

ui::TableViewCell *KVRAddBoardTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *,
                                                                                   const ui::IndexPath &)
{
    // The same single cell is returned for the only row.
    return m_cell;
}

QString KVRAddBoardTableViewController::tableViewTitleForHeaderInSection(ui::TableView *, int)
{
    return foundation::tr(QStringLiteral("ADD_BOARD"));
}

void KVRAddBoardTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    // Tapping the row gives the keyboard to the field.
    m_boardTextField->becomeFirstResponder();
}
