/*
 * The row cell and the section header/footer view that a TableView shows. A cell creates its
 * labels, image view and editing controls lazily, on first access or when editing first needs
 * them, and layoutSubviews places them inside contentRect, which shrinks for the edit control,
 * reorder handle, accessory and delete button. Selected and highlighted state drive both
 * updateSelectionDisplay and the fills painted in paintEvent. Mouse presses are reported to the
 * table; a release that stays a click goes to cellClicked or to the delegate's accessory callback,
 * and a drag of the reorder handle ends in userMoveRow. The header/footer view lays out a single
 * multi-line label, placed by whether it is grouped and whether it is a footer.
 */
#include "platform/ui/table_view_cell.h"

#include "platform/ui/current_item_p.h"

#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/owned_view_p.h"
#include "platform/ui/table_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {
// Width of the drag-handle column at the right edge; contentRect gives it up and the delete button
// sits to its left.
constexpr qreal ReorderWidth = 38;
// Fill used by paintEvent for a selected or highlighted cell when the appearance has no valid
// selected colour and there is no selected background view.
const QColor DefaultHighlight(217, 217, 217);
} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : View(parent)
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    // A starting size until the table gives the cell its row frame; 44 matches the table's default
    // row height.
    setFrame(QRectF(0, 0, 320, 44));
    // Holds the labels and image; layoutSubviews gives it contentRect, so they never overlap the
    // controls.
    m_contentView = new View(this);
    m_separator = new View(this);
    // The separator ignores the mouse, so a click on the row's bottom pixel still reaches the
    // cell.
    m_separator->setAttribute(Qt::WA_TransparentForMouseEvents);
}

Label *TableViewCell::textLabel()
{
    // Made on first access only, so a cell that never asks for a label has none; setNeedsLayout
    // gives the new label a frame.
    if (!m_textLabel) {
        m_textLabel = new Label(m_contentView);
        m_textLabel->setTextColorAppearanceKey(appearance::TableCellTextColor);
        QFont f = QApplication::font();
        f.setPointSizeF(f.pointSizeF() * 1.2);
        m_textLabel->setFont(f);
        setNeedsLayout();
    }
    return m_textLabel;
}

Label *TableViewCell::detailTextLabel()
{
    if (!m_detailLabel) {
        m_detailLabel = new Label(m_contentView);
        // A Subtitle detail uses the main text colour and a 0.9× font under the text; other styles
        // use the detail colour at 1.2×, and Value1 aligns it right.
        m_detailLabel->setTextColorAppearanceKey(m_style == TableViewCellStyle::Subtitle ? appearance::TableCellTextColor
                                                                                         : appearance::TableCellDetailTextColor);
        QFont f = QApplication::font();
        if (m_style == TableViewCellStyle::Subtitle)
            f.setPointSizeF(f.pointSizeF() * 0.9);
        else
            f.setPointSizeF(f.pointSizeF() * 1.2);
        m_detailLabel->setFont(f);
        if (m_style == TableViewCellStyle::Value1)
            m_detailLabel->setTextAlignment(TextAlignment::Right);
        setNeedsLayout();
    }
    return m_detailLabel;
}

ImageView *TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = new ImageView(m_contentView);
        // layoutSubviews scales the image to the content height minus 8, so aspect fit keeps it
        // undistorted.
        m_imageView->setContentMode(ContentMode::ScaleAspectFit);
        setNeedsLayout();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryType(TableViewCellAccessory a)
{
    m_accessory = a;
    setNeedsLayout();
    update();
}

void TableViewCell::setAccessoryView(QWidget *v)
{
    // The old view is only hidden, and only when a different view replaces it; setting the same
    // view again keeps it shown.
    if (m_accessoryView && m_accessoryView != v)
        m_accessoryView->hide();
    m_accessoryView = v;
    if (v) {
        v->setParent(this);
        v->show();
    }
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(View *v)
{
    replaceOwnedView(m_selectedBackground, v, this);
    if (v) {
        // Transparent to the mouse so clicks reach the cell, and lowered behind the content; its
        // visibility is set at once from the current selection state.
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        v->lower();
    }
    updateSelectionDisplay();
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(View *v)
{
    replaceOwnedView(m_backgroundView, v, this);
    if (v) {
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        v->show();
        v->lower();
    }
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    updateSelectionDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    updateSelectionDisplay();
}

void TableViewCell::updateSelectionDisplay()
{
    // The same condition paintEvent uses, so the view and the painted fill agree.
    const bool on = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    if (m_selectedBackground) {
        m_selectedBackground->setVisible(on);
        // Both background views are lowered when set, so their order depends on which came last;
        // stacking under the content view keeps the selection above the plain background.
        if (on && m_backgroundView)
            m_selectedBackground->stackUnder(m_contentView);
    }
    for (Label *l : {m_textLabel, m_detailLabel})
        if (l)
            l->setHighlighted(on);
    update();
}

void TableViewCell::setEditing(bool editing, bool)
{
    m_editing = editing;
    // Leaving editing hides the delete button; the stored flags are then reapplied with an empty
    // title, which keeps the button's current title.
    if (!editing)
        showDeleteButton(false);
    setEditingControls(m_canEdit, m_canMove, QString());
}

void TableViewCell::setEditingControls(bool canEdit, bool canMove, const QString &deleteTitle)
{
    m_canEdit = canEdit;
    m_canMove = canMove;
    // Each control shows only while editing and while the row allows it.
    const bool showEdit = m_editing && canEdit;
    const bool showMove = m_editing && canMove;
    if (showEdit && !m_editControl) {
        auto *minus = new Button(ButtonType::Custom, this);
        minus->setTitle(QStringLiteral("−"));
        minus->setTitleColor(Qt::white);
        minus->setBackgroundColor(Qt::transparent);
        minus->setToolTip(QObject::tr("Delete"));
        // The minus control only toggles the delete button; deleting happens on that button.
        minus->addAction(ControlEvent::TouchUpInside, [this] { showDeleteButton(!m_showsDelete); });
        m_editControl = minus;
    }
    if (m_editControl)
        m_editControl->setVisible(showEdit);
    // The delete button exists as soon as the row is editable, editing or not, and stays hidden
    // until showDeleteButton.
    if (canEdit && !m_deleteButton) {
        auto *del = new Button(ButtonType::Custom, this);
        del->setBackgroundColor(QColor(255, 59, 48));
        del->setTitleColor(Qt::white);
        del->addAction(ControlEvent::TouchUpInside, [this] {
            TableView *tv = tableView();
            // The index path is looked up at click time, since a reused cell may now show another
            // row.
            auto ip = tv ? tv->indexPathForCell(this) : std::nullopt;
            showDeleteButton(false);
            if (tv && ip)
                tv->userCommitDeleteForRowAtIndexPath(*ip);
        });
        del->hide();
        m_deleteButton = del;
    }
    // An empty title keeps the current one; a button still without a title gets "Delete".
    if (m_deleteButton && !deleteTitle.isEmpty())
        static_cast<Button *>(m_deleteButton)->setTitle(deleteTitle);
    if (m_deleteButton && static_cast<Button *>(m_deleteButton)->titleForState(StateNormal).isEmpty())
        static_cast<Button *>(m_deleteButton)->setTitle(QObject::tr("Delete"));
    // A row that is no longer editable loses its shown delete button.
    if (!canEdit)
        showDeleteButton(false);
    if (showMove && !m_reorderControl) {
        auto *handle = new Label(QStringLiteral("≡"), this);
        handle->setTextAlignment(TextAlignment::Center);
        handle->setTextColor(QColor(160, 160, 160));
        QFont f = QApplication::font();
        f.setPointSizeF(f.pointSizeF() * 1.6);
        handle->setFont(f);
        handle->setCursor(Qt::SizeVerCursor);
        handle->setToolTip(QObject::tr("Drag to move"));
        // Drags on the handle are handled in eventFilter below.
        handle->installEventFilter(this);
        m_reorderControl = handle;
    }
    if (m_reorderControl)
        m_reorderControl->setVisible(showMove);
    setNeedsLayout();
    update();
}

void TableViewCell::showDeleteButton(bool show)
{
    // The button shows only on an editable row; layoutIfNeeded at once makes contentRect give up
    // its 82 points now rather than at the next layout pass.
    m_showsDelete = show && m_canEdit;
    if (m_deleteButton)
        m_deleteButton->setVisible(m_showsDelete);
    setNeedsLayout();
    layoutIfNeeded();
}

bool TableViewCell::eventFilter(QObject *o, QEvent *e)
{
    if (o != m_reorderControl)
        return false;
    // Dragging the handle moves the row: the cell follows the pointer, the drop picks the row.
    TableView *tv = tableView();
    if (!tv)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        // The grab point in cell coordinates keeps the cell at the same offset under the pointer;
        // raise draws it above the neighbouring rows.
        m_reordering = true;
        m_reorderGrab = mapFromGlobal(me->globalPosition());
        raise();
        return true;
    }
    case QEvent::MouseMove:
        if (m_reordering) {
            auto *me = static_cast<QMouseEvent *>(e);
            const QPointF inParent = parentWidget()->mapFromGlobal(me->globalPosition());
            // Only y changes, so the row slides vertically: a grab at y 10 with the pointer at
            // parent y 210 puts the cell's top at 200.
            move(x(), qRound(inParent.y() - m_reorderGrab.y()));
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_reordering) {
            m_reordering = false;
            auto *me = static_cast<QMouseEvent *>(e);
            const QPointF inParent = parentWidget()->mapFromGlobal(me->globalPosition());
            const auto from = tv->indexPathForCell(this);
            // The drop row is the one under the pointer's y in the parent, with x fixed at 1
            // inside the rows.
            auto to = tv->indexPathForRowAtPoint(QPointF(1, inParent.y()));
            // Dropping on the same row or on no row moves nothing; the table lays out again so the
            // dragged cell goes back to its slot, at once rather than later.
            if (from && to && *from != *to)
                tv->userMoveRow(*from, *to);
            else
                tv->setNeedsLayout();
            tv->layoutIfNeeded();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TableViewCell::prepareForReuse()
{
    // Clears selection and highlight; the delete button is hidden directly, without the immediate
    // layout showDeleteButton does.
    setSelected(false);
    setHighlighted(false);
    // The cell is filled and laid out again before it is shown: laying out its old content now is waste.
    m_showsDelete = false;
    if (m_deleteButton)
        m_deleteButton->setVisible(false);
    setNeedsLayout();
}

TableView *TableViewCell::tableView() const
{
    // Walks up the parents, since the cell need not be a direct child of the table.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *tv = qobject_cast<TableView *>(p))
            return tv;
    return nullptr;
}

QRectF TableViewCell::contentRect() const
{
    // For a 320-wide cell with the reorder handle and the delete button shown, the content spans
    // 320 − 38 − 82 = 200 points.
    QRectF r = bounds();
    // Whether a control is shown, not whether it is on screen yet: a cell is laid out before it is shown.
    if (m_editControl && !m_editControl->isHidden())
        r.setLeft(r.left() + EditControlWidth);
    if (m_reorderControl && !m_reorderControl->isHidden())
        r.setRight(r.right() - ReorderWidth);
    // An accessory view takes its own width plus a 15 margin, else an accessory type takes
    // AccessoryWidth; neither is reserved while editing.
    if (m_accessoryView && !m_editing)
        r.setRight(r.right() - (m_accessoryView->width() + 15));
    else if (m_accessory != TableViewCellAccessory::None && !m_editing)
        r.setRight(r.right() - AccessoryWidth);
    if (m_showsDelete && m_deleteButton)
        r.setRight(r.right() - 82);
    return r;
}

void TableViewCell::layoutSubviews()
{
    const QRectF b = bounds();
    // Both background views cover the whole cell, not only the content.
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    if (m_selectedBackground)
        m_selectedBackground->setFrame(b);
    if (m_editControl)
        m_editControl->setGeometry(toPixels(QRectF(8, (b.height() - 24) / 2, 24, 24)));
    if (m_reorderControl)
        m_reorderControl->setGeometry(toPixels(QRectF(b.width() - ReorderWidth, 0, ReorderWidth, b.height())));
    if (m_deleteButton)
        m_deleteButton->setGeometry(toPixels(QRectF(b.width() - 82 - (m_reorderControl && !m_reorderControl->isHidden() ? ReorderWidth : 0), 0, 82, b.height())));
    if (m_accessoryView) {
        const QSize s = m_accessoryView->size();
        m_accessoryView->setGeometry(int(b.width() - s.width() - 15), int((b.height() - s.height()) / 2), s.width(), s.height());
        // Hidden while editing, matching contentRect, which does not reserve its room then.
        m_accessoryView->setVisible(!m_editing);
    }
    const QRectF content = contentRect();
    m_contentView->setFrame(content);

    // The standard labels, by style.
    const QRectF c = m_contentView->bounds();
    qreal left = 15;
    if (m_imageView && !m_imageView->image().isNull()) {
        // With content height 44, a 100×50 image scales to 72×36, and the text then starts at 15 +
        // 72 + 15 = 102.
        const QSizeF is = m_imageView->image().deviceIndependentSize().scaled(QSizeF(c.height() - 8, c.height() - 8), Qt::KeepAspectRatio);
        m_imageView->setFrame(QRectF(15, (c.height() - is.height()) / 2, is.width(), is.height()));
        left = 15 + is.width() + 15;
    } else if (m_imageView) {
        // No image: an empty frame, so it takes no room.
        m_imageView->setFrame(QRectF());
    }
    const qreal right = c.width() - 15;
    const qreal w = qMax<qreal>(0, right - left);
    switch (m_style) {
    case TableViewCellStyle::Default:
        if (m_textLabel)
            m_textLabel->setFrame(QRectF(left, 0, w, c.height()));
        break;
    case TableViewCellStyle::Subtitle: {
        // The labels are stacked and centred vertically; an empty detail gets zero height, so the
        // text centres alone.
        const bool hasDetail = m_detailLabel && !m_detailLabel->text().isEmpty();
        const qreal th = m_textLabel ? m_textLabel->sizeThatFits({}).height() : 0;
        const qreal dh = hasDetail ? m_detailLabel->sizeThatFits({}).height() : 0;
        const qreal top = (c.height() - th - dh) / 2;
        if (m_textLabel)
            m_textLabel->setFrame(QRectF(left, top, w, th));
        if (m_detailLabel)
            m_detailLabel->setFrame(QRectF(left, top + th, w, dh));
        break;
    }
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2: {
        // The detail takes at most 60% of the width at the right and the text the rest minus an 8
        // gap: w 290 with a detail wanting 200 gives 174 and 108.
        const qreal dw = m_detailLabel ? qMin(w * 0.6, m_detailLabel->sizeThatFits({}).width()) : 0;
        if (m_textLabel)
            m_textLabel->setFrame(QRectF(left, 0, qMax<qreal>(0, w - dw - 8), c.height()));
        if (m_detailLabel)
            m_detailLabel->setFrame(QRectF(right - dw, 0, dw, c.height()));
        break;
    }
    }

    // The separator under the row, from the table's inset (or the cell's own).
    TableView *tv = tableView();
    const bool separators = tv && tv->separatorStyle() == TableViewSeparatorStyle::SingleLine;
    m_separator->setVisible(separators);
    if (separators) {
        // The cell's own inset, once set, wins over the table's.
        const EdgeInsets inset = m_hasSeparatorInset ? m_separatorInset : tv->separatorInset();
        const qreal px = 1.0;
        m_separator->setBackgroundColor(tv->separatorColor());
        m_separator->setFrame(QRectF(inset.left, b.height() - px, qMax<qreal>(0, b.width() - inset.left - inset.right), px));
        // Raised so it stays above the background views that were lowered.
        m_separator->raise();
    }
}

QSizeF TableViewCell::sizeThatFits(const QSizeF &size) const
{
    // Standard cells are as tall as their labels need, at least the usual row height.
    qreal h = 0;
    // Width minus 30 for the 15 margins at each side; the detail counts only in Subtitle, where it
    // lies under the text. One 20-high line gives 36, raised to 44.
    if (m_textLabel)
        h += m_textLabel->sizeThatFits(QSizeF(size.width() - 30, 0)).height();
    if (m_detailLabel && m_style == TableViewCellStyle::Subtitle)
        h += m_detailLabel->sizeThatFits(QSizeF(size.width() - 30, 0)).height();
    return {size.width(), qMax<qreal>(44, h + 16)};
}

void TableViewCell::appearanceDidChange()
{
    setNeedsLayout();
    update();
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bg = backgroundColor();
    // Falls back to the appearance colour; no fill when a background view covers the cell.
    if (!bg.isValid())
        bg = Appearance::shared().color(appearance::TableCellBackgroundColor);
    if (!m_backgroundView)
        p.fillRect(rect(), bg);
    const bool on = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    // A selected background view replaces the painted selection fill.
    if (on && !m_selectedBackground) {
        const QColor sel = Appearance::shared().color(appearance::TableCellSelectedBackgroundColor);
        p.fillRect(rect(), sel.isValid() ? sel : DefaultHighlight);
    }
    if (m_editControl && m_editControl->isVisible()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 59, 48));
        p.setPen(Qt::NoPen);
        // The red disc of the edit control, inset by 2, is painted by the cell behind the
        // transparent button.
        p.drawEllipse(QRectF(m_editControl->geometry()).adjusted(2, 2, -2, -2));
    }
    // No accessory glyph while editing or with an accessory view, matching contentRect.
    if (m_editing || m_accessoryView)
        return;
    // The glyph is centred in the last AccessoryWidth of the cell, minus 8 at the right.
    const QRectF acc(width() - AccessoryWidth, 0, AccessoryWidth - 8, height());
    QFont f = QApplication::font();
    switch (m_accessory) {
    case TableViewCellAccessory::DisclosureIndicator:
        f.setPointSizeF(f.pointSizeF() * 1.7);
        p.setFont(f);
        p.setPen(QColor(199, 199, 204));
        p.drawText(acc, Qt::AlignCenter, QStringLiteral("›"));
        break;
    case TableViewCellAccessory::Checkmark:
        f.setPointSizeF(f.pointSizeF() * 1.3);
        f.setBold(true);
        p.setFont(f);
        p.setPen(tintColor());
        p.drawText(acc, Qt::AlignCenter, QStringLiteral("✓"));
        break;
    case TableViewCellAccessory::DetailButton:
    case TableViewCellAccessory::DetailDisclosureButton:
        f.setPointSizeF(f.pointSizeF() * 1.3);
        p.setFont(f);
        p.setPen(tintColor());
        p.drawText(acc, Qt::AlignCenter, QStringLiteral("ⓘ"));
        break;
    case TableViewCellAccessory::None:
        break;
    }
}

void TableViewCell::mousePressEvent(QMouseEvent *event)
{
    // Ignored so that other buttons pass on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    // A press that moves scrolls the table; one that stays put is a click on the row.
    m_press.press(this, event->globalPosition());
    if (TableView *tv = tableView())
        tv->cellPressed(this);
    event->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    // Once the press becomes a scroll, the cell drops its pressed state and highlight, so the
    // later release is no click.
    if (m_pressed && m_press.move(event->globalPosition())) {
        m_pressed = false;
        setHighlighted(false);
    }
}

void TableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Released before the pressed check, so the tracker resets even when the press became a
    // scroll.
    const bool click = m_press.release();
    if (!m_pressed)
        return;
    m_pressed = false;
    setHighlighted(false);
    if (!click)
        return;
    TableView *tv = tableView();
    if (!tv)
        return;
    // A click on the detail button is the accessory's, not the row's.
    if ((m_accessory == TableViewCellAccessory::DetailButton || m_accessory == TableViewCellAccessory::DetailDisclosureButton)
        && !m_editing && event->position().x() >= width() - AccessoryWidth) {
        if (auto ip = tv->indexPathForCell(this); ip && tv->delegate())
            tv->delegate()->tableViewAccessoryButtonTappedForRowWithIndexPath(tv, *ip);
        return;
    }
    // The global position lets the table pick the row actually under the pointer.
    tv->cellClicked(this, event->globalPosition());
}

void TableViewCell::touchesCancelled()
{
    // A gesture took the press (a long press): neither a click nor a drag.
    m_press.release();
    // With m_pressed cleared, the release that follows does nothing.
    m_pressed = false;
    setHighlighted(false);
}

void TableViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click (or the Menu key) is the desktop's long press: the row's long press when it has one,
    // else the table offers the row's actions (delete, refresh).
    if (deliverLongPress(this, QPointF(event->pos())))
        event->accept();
    else
        event->ignore();
}

// ---- header/footer ----

TableViewHeaderFooterView::TableViewHeaderFooterView(const QString &reuseIdentifier, QWidget *parent)
    : View(parent)
    , m_reuseIdentifier(reuseIdentifier)
{
    m_contentView = new View(this);
    m_textLabel = new Label(m_contentView);
    m_textLabel->setTextColorAppearanceKey(appearance::TableHeaderFooterTextColor);
    // Zero lines lets long titles wrap; bold by default, as for a plain table.
    m_textLabel->setNumberOfLines(0);
    QFont f = QApplication::font();
    f.setBold(true);
    m_textLabel->setFont(f);
}

void TableViewHeaderFooterView::setGrouped(bool grouped, bool footer)
{
    m_grouped = grouped;
    m_footer = footer;
    QFont f = QApplication::font();
    // Grouped titles are 0.92× and not bold; plain titles stay bold at the application size.
    if (grouped)
        f.setPointSizeF(f.pointSizeF() * 0.92);
    f.setBold(!grouped);
    m_textLabel->setFont(f);
    setNeedsLayout();
}

void TableViewHeaderFooterView::layoutSubviews()
{
    m_contentView->setFrame(bounds());
    const QRectF b = bounds();
    if (m_grouped) {
        // The label is as tall as its text wrapped in the width minus 30; headers sit 6 above the
        // bottom, footers 6 below the top.
        const qreal h = m_textLabel->sizeThatFits(QSizeF(b.width() - 30, 0)).height();
        // Group titles sit just above their rows; footers just below.
        m_textLabel->setFrame(m_footer ? QRectF(15, 6, b.width() - 30, h) : QRectF(15, b.height() - h - 6, b.width() - 30, h));
    } else {
        // A plain title fills the whole height between the 15 margins.
        m_textLabel->setFrame(QRectF(15, 0, b.width() - 30, b.height()));
    }
}

void TableViewHeaderFooterView::appearanceDidChange()
{
    // Repaints only; no layout is redone.
    update();
}

} // namespace ui
