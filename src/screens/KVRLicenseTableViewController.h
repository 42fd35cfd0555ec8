#pragma once

#include "platform/ui/table_view_controller.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

#include <QColor>
#include <QPointer>
#include <QVariantList>

namespace ui {
class TextView;
}

// The acknowledgements of the libraries the application uses, from the bundle's "Licenses" list.
class KVRLicenseTableViewController : public ui::TableViewController
{
    Q_OBJECT
public:
    // `initWithStyle:` — always grouped.
    explicit KVRLicenseTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped, QObject *parent = nullptr);

    QVariantList licenses() const { return m_licenses; }
    // The "PreferenceSpecifiers" list of the bundle's "Licenses" property list; empty when missing.
    static QVariantList readLicenses();

    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    QString tableViewTitleForFooterInSection(ui::TableView *, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;

private:
    QVariantList m_licenses;
    QColor m_themeTextColour;
};

// One acknowledgement's text, in the scheme's label and background colours.
class KVRLicenseTextViewController : public ui::ViewController
{
    Q_OBJECT
public:
    using ui::ViewController::ViewController;
    ui::TextView *textView() const { return m_textView; }
    QString licenseText() const { return m_licenseText; }
    void setLicenseText(const QString &text) { m_licenseText = text; }

protected:
    void loadView() override;

private:
    QPointer<ui::TextView> m_textView;
    QString m_licenseText;
};
