#pragma once

#include "platform/ui/table_view_controller.h"
#include "platform/ui/text_field.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class KVRAddBoardTableViewController;
class KVRThemedLabel;
class KVRTableViewCell;

// What the add-board screen tells the boards list.
class KVRAddBoardTableViewControllerDelegate
{
public:
    virtual ~KVRAddBoardTableViewControllerDelegate() = default;
    // The user chose this board; sent once the screen is gone.
    virtual void addBoardViewControllerAddBoard(KVRAddBoardTableViewController *controller, const QVariantMap &board) = 0;
    // Declared for the end of the dismissal; the screen does not send it.
    virtual void addBoardViewControllerDidFinishDimissal(KVRAddBoardTableViewController *controller) = 0;
};

// The small form-sheet screen on which the user types a board code; a header line names the board as
// soon as the text is one of the service's boards ("AllBoards").
class KVRAddBoardTableViewController : public ui::TableViewController, public ui::TextFieldDelegate
{
    Q_OBJECT

public:
    explicit KVRAddBoardTableViewController(QObject *parent = nullptr);

    ui::TextField *boardTextField() const { return m_boardTextField; }
    KVRThemedLabel *boardNameLabel() const { return m_boardNameLabel; }
    KVRAddBoardTableViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVRAddBoardTableViewControllerDelegate *d) { m_delegate = d; }
    // The board the typed text names now.
    std::optional<QVariantMap> board() const { return m_board; }

    void loadCells();
    void setupFooter();
    void dismiss();
    void add();
    void dismissWithCompletionBlock(std::function<void()> completion);
    void setBoardNameLabelAppearance();
    void setBoardNameLabelText();

    // Text field delegate.
    bool textFieldShouldChangeCharactersInRange(ui::TextField *field, int location, int length,
                                                const QString &replacement) override;
    bool textFieldShouldReturn(ui::TextField *field) override;

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override { return 1; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 50; }
    QString tableViewTitleForHeaderInSection(ui::TableView *, int) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override;

protected:
    void viewDidLoad() override;
    // Once the screen is in front, its field takes the keyboard.
    QWidget *viewForKeys() override;

private:
    void updateBoardForText(const QString &text);

    QVariantList m_allBoards;
    QStringList m_boardCodes;
    std::optional<QVariantMap> m_board;
    ui::TextField *m_boardTextField = nullptr;
    KVRThemedLabel *m_boardNameLabel = nullptr;
    ui::View *m_headerView = nullptr;
    QPointer<KVRTableViewCell> m_cell;
    KVRAddBoardTableViewControllerDelegate *m_delegate = nullptr;
};
