#pragma once

#include "platform/ui/scroll_view.h"
#include <optional>

#include "platform/ui/view.h"

namespace ui {

class Label;
class ImageView;
class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// A table row's view. Content goes into contentView; the standard labels and image view are made on
// first use and laid out by the cell's style.
class TableViewCell : public View {
    Q_OBJECT
public:
    // Room the standard accessory takes at the right, and the delete control at the left in editing.
    static constexpr qreal AccessoryWidth = 34;
    static constexpr qreal EditControlWidth = 38;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, const QString &reuseIdentifier = {},
                           QWidget *parent = nullptr);

    TableViewCellStyle style() const { return m_style; }
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString &id) { m_reuseIdentifier = id; }

    View *contentView() const { return m_contentView; }
    Label *textLabel();
    Label *detailTextLabel();
    ImageView *imageView();

    TableViewCellAccessory accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessory a);
    QWidget *accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget *v);

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { m_selectionStyle = s; update(); }
    // Shown behind the content while the cell is selected or highlighted; null: the default highlight.
    View *selectedBackgroundView() const { return m_selectedBackground; }
    void setSelectedBackgroundView(View *v);
    View *backgroundView() const { return m_backgroundView; }
    void setBackgroundView(View *v);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);

    // The left margin of the separator line under the cell; negative: the table's.
    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const EdgeInsets &i) { m_separatorInset = i; m_hasSeparatorInset = true; setNeedsLayout(); }
    bool hasOwnSeparatorInset() const { return m_hasSeparatorInset; }
    // Margins belong to the phone's readable-width layout; contents here lay out by the cell's frame.
    void setLayoutMargins(const EdgeInsets &) {}
    void setPreservesSuperviewLayoutMargins(bool) {}

    // Called by the table before the cell is handed out again for another row.
    virtual void prepareForReuse();

    TableView *tableView() const;

    void layoutSubviews() override;
    void appearanceDidChange() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void touchesCancelled() override;
    // The content area after the accessory and editing controls are taken out.
    QRectF contentRect() const;

private:
    friend class TableView;
    void updateSelectionDisplay();
    // Set by the table for the row shown: which editing controls it gets.
    void setEditingControls(bool canEdit, bool canMove, const QString &deleteTitle);
    void showDeleteButton(bool show);
    bool eventFilter(QObject *o, QEvent *e) override;

    TableViewCellStyle m_style;
    QString m_reuseIdentifier;
    View *m_contentView = nullptr;
    Label *m_textLabel = nullptr;
    Label *m_detailLabel = nullptr;
    ImageView *m_imageView = nullptr;
    TableViewCellAccessory m_accessory = TableViewCellAccessory::None;
    QPointer<QWidget> m_accessoryView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    QPointer<View> m_selectedBackground;
    QPointer<View> m_backgroundView;
    View *m_separator = nullptr;
    QWidget *m_editControl = nullptr;   // the minus before an editable row
    QWidget *m_deleteButton = nullptr;  // the Delete button it reveals
    QWidget *m_reorderControl = nullptr;
    bool m_canEdit = false;
    QString m_deleteTitle;
    bool m_canMove = false;
    bool m_showsDelete = false;
    bool m_reordering = false;
    QPointF m_reorderGrab;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    bool m_pressed = false;
    PressOrDrag m_press;
    std::optional<IndexPath> m_shownAt;  // the row it was last placed at by its table
    EdgeInsets m_separatorInset;
    bool m_hasSeparatorInset = false;
};

// A section header or footer view: a title label over an optional background.
class TableViewHeaderFooterView : public View {
    Q_OBJECT
public:
    explicit TableViewHeaderFooterView(const QString &reuseIdentifier = {}, QWidget *parent = nullptr);
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    Label *textLabel() const { return m_textLabel; }
    View *contentView() const { return m_contentView; }
    virtual void prepareForReuse() {}
    // Grouped tables set their headers' text in capitals, small, away from the top.
    void setGrouped(bool grouped, bool footer);
    void layoutSubviews() override;
    void appearanceDidChange() override;

private:
    QString m_reuseIdentifier;
    View *m_contentView = nullptr;
    Label *m_textLabel = nullptr;
    bool m_grouped = false;
    bool m_footer = false;
};

} // namespace ui
