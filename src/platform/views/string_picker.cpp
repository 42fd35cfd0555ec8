/*
 * Presents a modal sheet that lets the user pick one string from a list; the StringPicker
 * controller holds the rows, the selection, colours and the Done and Cancel handlers, and its
 * SheetView draws the title, a table of rows with a checkmark on the selection, and Cancel and
 * Done buttons. Clicks, double clicks and keys in the sheet all go through selectRow, pressDone
 * and pressCancel, which end in finish: it runs once, dismisses the sheet, then calls one handler.
 * Each picker registers itself in a static list of weak pointers so topmost can find the last one
 * still on screen.
 */
#include "platform/views/string_picker.h"

#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <vector>

namespace views {

namespace {

constexpr qreal kWidth = 340;
constexpr qreal kRowHeight = 44;
constexpr qreal kTitleHeight = 48;
constexpr qreal kButtonHeight = 44;
constexpr qreal kMargin = 20;

// Weak pointers: destroyed pickers become null and are pruned by topmost, not removed on
// destruction.
std::vector<QPointer<StringPicker>> &alive()
{
    static std::vector<QPointer<StringPicker>> list;
    return list;
}

} // namespace

// Acts as its own table data source and delegate, reading rows, selection and colours back from
// the picker through a QPointer that may become null.
class StringPicker::SheetView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit SheetView(StringPicker *picker)
        : m_picker(picker)
    {
        // The sheet holds the keys (the arrows choose the row, Return is Done, Escape Cancel); Tab walks
        // its buttons only, and the list is chosen in by the arrows, so it takes no Tab itself.
        setFocusPolicy(Qt::ClickFocus);
        m_title = new ui::Label(picker->title(), this);
        m_title->setTextAlignment(ui::TextAlignment::Center);
        QFont font = QApplication::font();
        font.setBold(true);
        m_title->setFont(font);
        m_table = new ui::TableView(ui::TableViewStyle::Plain, this);
        m_table->setRowHeight(kRowHeight);
        m_table->setDataSource(this);
        m_table->setDelegate(this);
        // Without focus the table leaves arrow keys to the sheet's keyPressEvent.
        m_table->setFocusPolicy(Qt::NoFocus);
        m_cancel = new ui::Button(ui::ButtonType::System, this);
        m_cancel->setTitle(QStringLiteral("Cancel"));
        m_cancel->addAction(ui::ControlEvent::TouchUpInside, [this] { if (m_picker) m_picker->pressCancel(); });
        m_done = new ui::Button(ui::ButtonType::System, this);
        m_done->setTitle(QStringLiteral("Done"));
        m_done->addAction(ui::ControlEvent::TouchUpInside, [this] { if (m_picker) m_picker->pressDone(); });
        applyColours();
    }

    ui::TableView *table() const { return m_table; }

    void applyColours()
    {
        if (!m_picker)
            return;
        // An explicit title colour wins; otherwise the label follows the alerts' text colour key.
        if (m_picker->titleColor().isValid())
            m_title->setTextColor(m_picker->titleColor());
        else
            m_title->setTextColorAppearanceKey(ui::appearance::AlertTextColor);
        for (ui::Button *b : {m_cancel, m_done}) {
            // An explicit button colour sets the title colour; without it the tint from
            // buttonColour is used when valid.
            if (m_picker->buttonColor().isValid())
                b->setTitleColor(m_picker->buttonColor());
            else if (const QColor tint = buttonColour(); tint.isValid())
                b->setTintColor(tint);
        }
        m_table->setBackgroundColor(background());
        update();
    }

    // The picker's button colour; without one, the alerts' tint, as the alerts' buttons take it.
    QColor buttonColour() const
    {
        if (m_picker && m_picker->buttonColor().isValid())
            return m_picker->buttonColor();
        return ui::Appearance::shared().color(ui::appearance::AlertTintColor);
    }

    QColor background() const
    {
        if (m_picker && m_picker->sheetBackgroundColor().isValid())
            return m_picker->sheetBackgroundColor();
        return ui::Appearance::shared().color(ui::appearance::AlertBackgroundColor);
    }

    QSizeF sizeThatFits(const QSizeF &available) const override
    {
        // Example: 300 available gives width min(340, 260) = 260; 3 rows give height 48 + 3 x 44 +
        // 44 = 224, capped at the available height minus 40. No rows still leaves room for one.
        const qreal width = std::min(kWidth, available.width() - 2 * kMargin);
        const qreal rows = m_picker ? qreal(m_picker->rows().size()) : 0;
        const qreal height = kTitleHeight + std::max<qreal>(1, rows) * kRowHeight + kButtonHeight;
        return {std::max<qreal>(0, width), std::min(height, available.height() - 2 * kMargin)};
    }

    void layoutSubviews() override
    {
        const QRectF b = bounds();
        m_title->setFrame(QRectF(12, 0, b.width() - 24, kTitleHeight));
        m_table->setFrame(QRectF(0, kTitleHeight, b.width(), std::max<qreal>(0, b.height() - kTitleHeight - kButtonHeight)));
        m_cancel->setFrame(QRectF(0, b.height() - kButtonHeight, b.width() / 2, kButtonHeight));
        m_done->setFrame(QRectF(b.width() / 2, b.height() - kButtonHeight, b.width() / 2, kButtonHeight));
    }

    // Table
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return m_picker ? int(m_picker->rows().size()) : 0; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip) override
    {
        // Cells share the "Row" reuse identifier; a new cell is made only when none can be reused.
        ui::TableViewCell *cell = table->dequeueReusableCell(QStringLiteral("Row"));
        if (!cell)
            cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, QStringLiteral("Row"));
        // QStringList::value yields an empty string for a row out of range instead of failing.
        cell->textLabel()->setText(m_picker->rows().value(ip.row));
        if (m_picker->rowColor().isValid())
            cell->textLabel()->setTextColor(m_picker->rowColor());
        // Every cell's background follows the sheet so the list blends into it.
        cell->setBackgroundColor(background());
        // The tick in the buttons' colour.
        if (const QColor tint = buttonColour(); tint.isValid())
            cell->setTintColor(tint);
        cell->setAccessoryType(ip.row == m_picker->selectedRow() ? ui::TableViewCellAccessory::Checkmark
                                                                 : ui::TableViewCellAccessory::None);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override
    {
        const QDateTime now = QDateTime::currentDateTime();
        // A second selection of the same row within the platform double-click interval counts as a
        // double click; a selection of another row restarts the count.
        const bool again = ip.row == m_lastClickRow && m_lastClick.msecsTo(now) < QApplication::doubleClickInterval();
        m_lastClickRow = ip.row;
        m_lastClick = now;
        // The row is selected first, so Done hands over the clicked row.
        if (m_picker)
            m_picker->selectRow(ip.row);
        if (again && m_picker)
            m_picker->pressDone();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        // Three one-pixel lines in the title colour at 20% opacity separate title, list and the
        // two buttons.
        p.fillPath(path, background());
        QColor line = m_title->textColor();
        line.setAlphaF(0.2);
        p.fillRect(QRectF(0, kTitleHeight - 1, width(), 1), line);
        p.fillRect(QRectF(0, height() - kButtonHeight, width(), 1), line);
        p.fillRect(QRectF(width() / 2, height() - kButtonHeight, 1, kButtonHeight), line);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!m_picker)
            return;
        switch (e->key()) {
        case Qt::Key_Escape:
            m_picker->pressCancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_picker->pressDone();
            return;
        case Qt::Key_Up:
            // selectRow ignores out-of-range rows, so Up on the first row and Down on the last do
            // nothing.
            m_picker->selectRow(m_picker->selectedRow() - 1);
            return;
        case Qt::Key_Down:
            m_picker->selectRow(m_picker->selectedRow() + 1);
            return;
        default:
            ui::View::keyPressEvent(e);
        }
    }

private:
    QPointer<StringPicker> m_picker;
    ui::Label *m_title = nullptr;
    ui::TableView *m_table = nullptr;
    ui::Button *m_cancel = nullptr;
    ui::Button *m_done = nullptr;
    int m_lastClickRow = -1;
    QDateTime m_lastClick;
};

StringPicker::StringPicker(const QString &title, const QStringList &rows, int initialRow, Done done, Cancel cancel,
                           QObject *parent)
    : ui::ViewController(parent)
    , m_rows(rows)
    , m_selected(rows.isEmpty() ? -1 : std::clamp(initialRow, 0, int(rows.size()) - 1))
    , m_done(std::move(done))
    , m_cancel(std::move(cancel))
{
    setTitle(title);
    setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
    setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    // Registered for topmost; a picker stays listed after finishing, and topmost skips it by
    // m_finished.
    alive().emplace_back(this);
}

StringPicker::~StringPicker() = default;

void StringPicker::loadView()
{
    auto *sheet = new SheetView(this);
    setView(sheet);
}

QWidget *StringPicker::viewForKeys()
{
    // The sheet: the kit gives it the keys (arrows, Return, Escape) when it comes in front.
    return view();
}

ui::TableView *StringPicker::tableView() const
{
    // The cast holds because loadView always installs a SheetView; before loading there is no
    // table.
    return isViewLoaded() ? static_cast<SheetView *>(const_cast<StringPicker *>(this)->view())->table() : nullptr;
}

void StringPicker::selectRow(int row)
{
    // Invalid rows are ignored silently, leaving the previous selection.
    if (m_rows.isEmpty() || row < 0 || row >= m_rows.size())
        return;
    m_selected = row;
    if (ui::TableView *table = tableView()) {
        // Reloading redraws every cell so the checkmark moves to the new row.
        table->reloadData();
        table->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::None, false);
    }
}

void StringPicker::finish(bool done)
{
    // Guards against running twice, e.g. a double click's Done followed by Return or a button
    // press.
    if (m_finished)
        return;
    m_finished = true;
    // The sheet goes first, so a handler may present something else at once.
    QPointer<StringPicker> self(this);
    // Row, text and both handlers are copied to locals before the dismissal, so the calls below do
    // not read the picker's members.
    const int row = m_selected;
    const QString text = m_rows.value(row);
    Done doneHandler = m_done;
    Cancel cancelHandler = m_cancel;
    if (presentingViewController())
        presentingViewController()->dismissViewController(false);
    // With no selection (an empty list), Done falls through to the cancel handler.
    if (done && row >= 0) {
        if (doneHandler)
            doneHandler(row, text);
    } else if (cancelHandler) {
        cancelHandler();
    }
}

void StringPicker::pressDone()
{
    finish(true);
}

void StringPicker::pressCancel()
{
    finish(false);
}

StringPicker *StringPicker::topmost()
{
    auto &list = alive();
    // Drops entries for destroyed pickers before searching.
    std::erase_if(list, [](const QPointer<StringPicker> &p) { return p.isNull(); });
    // Scans from the newest registration; a picker counts only while presented and not yet
    // finished.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->presentingViewController() && !(*it)->m_finished)
            return it->data();
    return nullptr;
}

} // namespace views
