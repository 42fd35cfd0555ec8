#pragma once

#include "common/KVRThemedLabel.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <vector>

namespace ui {
class ImageView;
}

// One row of the credits: a circular initials picture, the name and below it the role.
class KVRCreditsCell : public ui::TableViewCell
{
    Q_OBJECT
public:
    explicit KVRCreditsCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            const QString &reuseIdentifier = {}, QWidget *parent = nullptr);

    KVRThemedLabel *roleLabel() const { return m_roleLabel; }
    KVRThemedLabel *nameLabel() const { return m_nameLabel; }
    ui::ImageView *contactImage() const { return m_contactImage; }
    void setupViews();
    void setupConstraints();
    void layoutSubviews() override;

    // The picture of an initial: the text in white capitals, centred and shrunk to fit, on `background`,
    // as a circle of the given side.
    static QImage initialsPicture(const QString &initial, const QColor &background, qreal side);
    // The first user-perceived character of a name (a whole grapheme: never half a surrogate pair or a
    // letter without its accent).
    static QString firstGrapheme(const QString &text);

private:
    KVRThemedLabel *m_roleLabel = nullptr;
    KVRThemedLabel *m_nameLabel = nullptr;
    ui::ImageView *m_contactImage = nullptr;
    bool m_hasSetupViews = false;
    bool m_hasSetupConstraints = false;
};

// Who made the application and what it builds on: development, third parties and the acknowledgements.
// Presented from the settings' information button inside a navigation controller.
class KVRCreditsViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    enum Type : uint { Person = 0, WebResource = 1, Screen = 2, MailPerson = 3 };

    // `initWithStyle:` — always a grouped table titled "CREDITS".
    explicit KVRCreditsViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped, QObject *parent = nullptr);

    struct Section
    {
        QString title;
        std::vector<QVariantMap> entries;
    };
    const std::vector<Section> &cellDictionary() const { return m_sections; }

    void dismiss();
    // Escape closes the screen as its button does.
    static QVariantMap cellWithRoleNameInitialTypeUrlStringAdditionalParameters(const QString &role, const QString &name,
                                                                                const QString &initial, uint type,
                                                                                const QString &urlString,
                                                                                const QVariantMap &additional = {});
    // The screen a row opens, or null; `presentModally` says how.
    ui::ViewController *viewControllerForIndexPathPresentModally(const ui::IndexPath &indexPath, bool *presentModally);
    void setupCellForIndexPathDictionary(KVRCreditsCell *cell, const ui::IndexPath &indexPath, const QVariantMap &entry);

    int numberOfSectionsInTableView(ui::TableView *) override;
    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    QString tableViewTitleForHeaderInSection(ui::TableView *, int section) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return 80; }
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;

private:
    const QVariantMap *entryAt(const ui::IndexPath &indexPath) const;
    std::vector<Section> m_sections;
};
