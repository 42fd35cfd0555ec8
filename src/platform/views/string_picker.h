#pragma once

// A sheet that asks the user to pick one text of a list: a title, the rows (one of them marked as the
// current choice), and Cancel and Done. It is presented over the screen that asks, dimming it; Done hands
// the chosen row and its text to the done handler, Cancel (or Escape) runs the cancel handler. A double
// click on a row, or Return, is Done with that row.

#include "platform/ui/view_controller.h"

#include <QColor>
#include <QStringList>
#include <functional>

namespace ui {
class TableView;
}

namespace views {

class StringPicker : public ui::ViewController {
    Q_OBJECT
public:
    using Done = std::function<void(int row, const QString &text)>;
    using Cancel = std::function<void()>;

    StringPicker(const QString &title, const QStringList &rows, int initialRow, Done done, Cancel cancel = {},
                 QObject *parent = nullptr);
    ~StringPicker() override;

    QStringList rows() const { return m_rows; }
    int selectedRow() const { return m_selected; }
    void selectRow(int row);
    // What the buttons do, as a user pressing them: the sheet closes, then the handler runs.
    void pressDone();
    void pressCancel();

    // Colours; an invalid colour keeps the appearance's own.
    void setTitleColor(const QColor &c) { m_titleColor = c; }
    void setRowColor(const QColor &c) { m_rowColor = c; }
    void setSheetBackgroundColor(const QColor &c) { m_backgroundColor = c; }
    void setButtonColor(const QColor &c) { m_buttonColor = c; }
    QColor titleColor() const { return m_titleColor; }
    QColor rowColor() const { return m_rowColor; }
    QColor sheetBackgroundColor() const { return m_backgroundColor; }
    QColor buttonColor() const { return m_buttonColor; }

    ui::TableView *tableView() const;
    // The sheet on screen presented last, or null (for tests and keyboard handling).
    static StringPicker *topmost();
    // The sheet, where the arrows, Return and Escape are answered.
    QWidget *viewForKeys() override;

protected:
    void loadView() override;

private:
    class SheetView;
    void finish(bool done);

    QStringList m_rows;
    int m_selected = 0;
    Done m_done;
    Cancel m_cancel;
    QColor m_titleColor, m_rowColor, m_backgroundColor, m_buttonColor;
    bool m_finished = false;
};

} // namespace views
