/*
 * Lists the acknowledgement entries from the bundle's "Licenses" property list in one grouped
 * section, and opens a read-only text screen for the entry the user picks. viewDidLoad reads the
 * list once into m_licenses. The row count, each cell's title and the selection all index that
 * list by row. The chosen entry's "Title" and "FooterText" are handed to a
 * KVRLicenseTextViewController. That controller builds its text view in loadView from
 * m_licenseText, so the text has to be set before its view is first loaded.
 */
#include "screens/KVRLicenseTableViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_view.h"
#include "theme/KVRColours.h"


namespace {
const QString kLicenseCell = QStringLiteral("LicenseCell");
}

KVRLicenseTableViewController::KVRLicenseTableViewController(ui::TableViewStyle, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
}

// Each failure gives an empty list, and so a table with no rows: a missing resource, an unreadable
// property list, or a root without a "PreferenceSpecifiers" list.
QVariantList KVRLicenseTableViewController::readLicenses()
{
    const QByteArray data = foundation::Bundle::main().dataForResource(QStringLiteral("Licenses"), QStringLiteral("plist"));
    if (data.isEmpty())
        return {};
    const std::optional<QVariant> plist = foundation::Plist::readData(data);
    if (!plist)
        return {};
    return plist->toMap().value(QStringLiteral("PreferenceSpecifiers")).toList();
}

void KVRLicenseTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(foundation::tr(QStringLiteral("LICENSES")));
    m_licenses = readLicenses();
    m_themeTextColour = KVRColours::labelTextColor();
}

int KVRLicenseTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    return int(m_licenses.size());
}

ui::TableViewCell *KVRLicenseTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                                 const ui::IndexPath &indexPath)
{
    // The cell is dequeued without an index path, so it can come back null; a Subtitle cell under
    // the same identifier is made then.
    auto *cell = tableView->dequeueReusableCell(kLicenseCell);
    if (!cell)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, kLicenseCell);
    // QVariantList::value gives an empty variant for a row past the end, so such a row shows an
    // empty title instead of failing.
    cell->textLabel()->setText(m_licenses.value(indexPath.row).toMap().value(QStringLiteral("Title")).toString());
    cell->textLabel()->setTextColor(m_themeTextColour);
    cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    return cell;
}

QString KVRLicenseTableViewController::tableViewTitleForFooterInSection(ui::TableView *, int section)
{
    // Only section 0 gets the note; the table has just that section, since the section count is
    // not overridden here.
    return section == 0 ? foundation::tr(QStringLiteral("LICENSE_INFORMATION_NOTE")) : QString();
}

void KVRLicenseTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // The whole entry is copied out by row. The pushed screen keeps its own title and text, so it
    // does not depend on m_licenses afterwards.
    const QVariantMap item = m_licenses.value(indexPath.row).toMap();
    auto *text = new KVRLicenseTextViewController;
    text->setLicenseText(item.value(QStringLiteral("FooterText")).toString());
    text->setTitle(item.value(QStringLiteral("Title")).toString());
    navigationController()->pushViewController(text, true);
}

// The text view is created here, not in the constructor, so it picks up whatever text was set
// after construction. It is non-editable and takes the scheme's label and background colours as
// they are when it loads.
void KVRLicenseTextViewController::loadView()
{
    auto *textView = new ui::TextView;
    textView->setEditable(false);
    textView->setText(m_licenseText);
    textView->setTextColor(KVRColours::labelTextColor());
    textView->setBackgroundColor(KVRColours::backgroundColour());
    m_textView = textView;
    setView(textView);
}
