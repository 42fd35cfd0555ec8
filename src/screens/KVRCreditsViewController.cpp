/*
 * Builds a grouped credits table with three sections of entries. Each entry is a map with name,
 * role, type and optional initial, URL and extra keys; the names come from the main bundle's info
 * values. Cells show the name above the role, beside a round picture of an initial that is drawn
 * on the main queue after the cell has its size. A row reacts when its type is Screen or
 * MailPerson or it has a URL. Screen pushes the licenses list, a URL pushes the in-app web
 * controller, and an email address is handed to the system, after which the row is deselected.
 */
#include "screens/KVRCreditsViewController.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "common/ZVWebViewController.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "screens/KVRLicenseTableViewController.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>


namespace {

const QString kCreditCell = QStringLiteral("CreditCell");
const QString kScreenCell = QStringLiteral("CreditViewControllerCell");
const QString kName = QStringLiteral("NAME");
const QString kRole = QStringLiteral("ROLE");
const QString kType = QStringLiteral("TYPE");
const QString kInitial = QStringLiteral("INITIAL");
const QString kURL = QStringLiteral("URL");
const QString kEmail = QStringLiteral("email");
constexpr qreal kMargin = 12;

} // namespace

// ---- Cell --------------------------------------------------------------------------------------------

KVRCreditsCell::KVRCreditsCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    setupViews();
    setupConstraints();
}

void KVRCreditsCell::setupViews()
{
    // The guard keeps a repeated call from adding a second set of labels and picture.
    if (m_hasSetupViews)
        return;
    m_roleLabel = new KVRThemedLabel(contentView());
    m_roleLabel->setAlpha(0.5);
    m_roleLabel->setSystemFontSize(14);
    m_nameLabel = new KVRThemedLabel(contentView());
    m_nameLabel->setSystemFontSize(17);
    m_contactImage = new ui::ImageView(contentView());
    m_contactImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_hasSetupViews = true;
}

void KVRCreditsCell::setupConstraints()
{
    // Frame arithmetic in layoutSubviews: the picture square at the left, name above role at its right.
    m_hasSetupConstraints = true;
    // Only asks for a layout pass; the frames are set in layoutSubviews().
    setNeedsLayout();
}

void KVRCreditsCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QRectF content = contentView()->bounds();
    // Example: a 320 by 64 content view gives a 40-point square at (12, 12) and labels starting at
    // x 64 and 244 wide. The name sits at y 12 and the role ends 12 above the bottom. The qMax
    // calls keep sizes non-negative when the content is smaller than the margins.
    const qreal side = qMax<qreal>(0, content.height() - 2 * kMargin);
    m_contactImage->setFrame(QRectF(kMargin, kMargin, side, side));
    const qreal left = kMargin + side + kMargin;
    const qreal width = qMax<qreal>(0, content.width() - left - kMargin);
    const qreal nameHeight = m_nameLabel->sizeThatFits(QSizeF(width, content.height())).height();
    const qreal roleHeight = m_roleLabel->sizeThatFits(QSizeF(width, content.height())).height();
    m_nameLabel->setFrame(QRectF(left, kMargin, width, nameHeight));
    m_roleLabel->setFrame(QRectF(left, content.height() - kMargin - roleHeight, width, roleHeight));
}

QString KVRCreditsCell::firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives the end of the first grapheme cluster, so a letter with a combining
    // accent stays whole. A result of -1 or 0 falls back to the whole text.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

QImage KVRCreditsCell::initialsPicture(const QString &initial, const QColor &background, qreal side)
{
    const qreal scale = 2;
    // Drawn at twice the point size. For example, side 40 gives an 80 by 80 image with a device
    // pixel ratio of 2, and a tiny side still gets at least 1 pixel.
    const int pixels = qMax(1, qRound(side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    const QRectF circle(0, 0, side, side);
    painter.drawEllipse(circle);
    const QString text = initial.toUpper();
    QFont font = QApplication::font();
    // Starts at 45% of the side, e.g. 18 points for side 40.
    font.setPointSizeF(side * 0.45);
    // Shrunk until it fits inside the circle with a margin.
    const QRectF room = circle.adjusted(side * 0.15, side * 0.15, -side * 0.15, -side * 0.15);
    // room is the circle inset by 15% on each side, e.g. 28 by 28 for side 40. There are at most
    // 20 steps of 15%, so the font can fall to about 4% of its start, and the text is drawn at the
    // last size even if it still does not fit.
    for (int i = 0; i < 20; ++i) {
        const QRectF needed = QFontMetricsF(font).boundingRect(text);
        if (needed.width() <= room.width() && needed.height() <= room.height())
            break;
        font.setPointSizeF(font.pointSizeF() * 0.85);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Centred in the full circle, not in the inset room.
    painter.drawText(circle, Qt::AlignCenter, text);
    return image;
}

// ---- Screen ------------------------------------------------------------------------------------------

KVRCreditsViewController::KVRCreditsViewController(ui::TableViewStyle, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
    // The style passed in is ignored; the table is always grouped.
    setTitle(foundation::tr(QStringLiteral("CREDITS")));
}

QVariantMap KVRCreditsViewController::cellWithRoleNameInitialTypeUrlStringAdditionalParameters(
    const QString &role, const QString &name, const QString &initial, uint type, const QString &urlString,
    const QVariantMap &additional)
{
    // Name, role and type are always present. Initial and URL are added only when non-empty, so
    // the selection code can test for a URL by its key alone.
    QVariantMap entry{{kName, name}, {kRole, role}, {kType, type}};
    if (!initial.isEmpty())
        entry.insert(kInitial, initial);
    if (!urlString.isEmpty())
        entry.insert(kURL, QUrl(urlString));
    // Additional keys are inserted last and replace any key of the same name, e.g. a "TYPE" in
    // additional would override the type argument.
    for (auto it = additional.cbegin(); it != additional.cend(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

void KVRCreditsViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    auto *close = new ui::BarButtonItem(foundation::tr(QStringLiteral("CLOSE")), ui::BarButtonItemStyle::Plain,
                                        [this](ui::BarButtonItem *) { dismiss(); }, this);
    close->setRole(ui::BarButtonItemRole::Cancel);
    navigationItem()->setLeftBarButtonItem(close);
    // Screen rows use their own reuse identifier, so the license row is dequeued apart from the
    // people's cells.
    tableView()->registerClass<KVRCreditsCell>(kCreditCell);
    tableView()->registerClass<KVRCreditsCell>(kScreenCell);

    // Who is named here is the deployment's content, kept in the bundle's information.
    const foundation::Bundle &bundle = foundation::Bundle::main();
    // A missing info key gives an empty string. An empty URL then adds no URL key, so that row
    // does not react unless its type does.
    auto info = [&](const char *key) { return bundle.infoValue(QString::fromLatin1(key)).toString(); };
    // The initial defaults to the first grapheme of the name.
    auto person = [&](const char *roleKey, const QString &name, uint type, const QString &url,
                      const QVariantMap &more = {}) {
        return cellWithRoleNameInitialTypeUrlStringAdditionalParameters(foundation::tr(QString::fromLatin1(roleKey)), name,
                                                                       KVRCreditsCell::firstGrapheme(name), type, url, more);
    };
    // Cleared first, so a repeated viewDidLoad() does not append duplicate sections.
    m_sections.clear();
    // The relations entry gets no URL but does get an email key and the MailPerson type, so
    // selecting it reaches the mail branch.
    m_sections.push_back(
        {foundation::tr(QStringLiteral("DEVELOPMENT")),
         {person("DEVELOPER", info("LumaretCreditDeveloper"), Person, info("LumaretCreditDeveloperURL")),
          person("INTERNATIONAL_RELATIONS", info("LumaretCreditRelations"), MailPerson, {},
                 {{kEmail, info("LumaretCreditRelationsEmail")}})}});
    // The graphics entry passes its own initial instead of the first grapheme of the name.
    m_sections.push_back(
        {foundation::tr(QStringLiteral("THIRD_PARTIES")),
         {person("BETA_TESTER", info("LumaretCreditBetaTester1"), Person, {}),
          person("BETA_TESTER", info("LumaretCreditBetaTester2"), Person, {}),
          person("ICON", info("LumaretCreditIcon"), Person, info("LumaretCreditIconURL")),
          cellWithRoleNameInitialTypeUrlStringAdditionalParameters(foundation::tr(QStringLiteral("GRAPHICS")),
                                                                   info("LumaretCreditGraphics"), QStringLiteral("❤︎"),
                                                                   WebResource, info("LumaretCreditGraphicsURL"))}});
    // The licenses row has type Screen and "#" as its initial; selecting it pushes the licenses
    // list.
    m_sections.push_back({foundation::tr(QStringLiteral("LICENSES")),
                          {cellWithRoleNameInitialTypeUrlStringAdditionalParameters(
                              foundation::tr(QStringLiteral("SOFTWARE_LIBRARIES")), foundation::tr(QStringLiteral("THIRD_PARTY_LICENSES")),
                              QStringLiteral("#"), Screen, {})}});
    tableView()->reloadData();
}

void KVRCreditsViewController::dismiss()
{
    dismissViewController(true);
}

const QVariantMap *KVRCreditsViewController::entryAt(const ui::IndexPath &indexPath) const
{
    // Returns null for any section or row outside m_sections.
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sections.size())
        return nullptr;
    const auto &entries = m_sections[size_t(indexPath.section)].entries;
    if (indexPath.row < 0 || size_t(indexPath.row) >= entries.size())
        return nullptr;
    return &entries[size_t(indexPath.row)];
}

int KVRCreditsViewController::numberOfSectionsInTableView(ui::TableView *)
{
    return int(m_sections.size());
}

int KVRCreditsViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    return section >= 0 && size_t(section) < m_sections.size() ? int(m_sections[size_t(section)].entries.size()) : 0;
}

QString KVRCreditsViewController::tableViewTitleForHeaderInSection(ui::TableView *, int section)
{
    return section >= 0 && size_t(section) < m_sections.size() ? m_sections[size_t(section)].title : QString();
}

ui::TableViewCell *KVRCreditsViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                           const ui::IndexPath &indexPath)
{
    const QVariantMap entry = *entryAt(indexPath);
    const bool screen = entry.value(kType).toUInt() == Screen;
    auto *cell = static_cast<KVRCreditsCell *>(tableView->dequeueReusableCell(screen ? kScreenCell : kCreditCell, indexPath));
    setupCellForIndexPathDictionary(cell, indexPath, entry);
    return cell;
}

// The same rule decides the disclosure arrow, the selection style and whether a row highlights.
static bool reacts(const QVariantMap &entry)
{
    const uint type = entry.value(QStringLiteral("TYPE")).toUInt();
    return type == KVRCreditsViewController::Screen || type == KVRCreditsViewController::MailPerson ||
           entry.contains(QStringLiteral("URL"));
}

void KVRCreditsViewController::setupCellForIndexPathDictionary(KVRCreditsCell *cell, const ui::IndexPath &,
                                                               const QVariantMap &entry)
{
    cell->nameLabel()->setText(entry.value(kName).toString());
    cell->roleLabel()->setText(entry.value(kRole).toString());
    if (reacts(entry)) {
        cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessory::None);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    // Drawn once the cell has its size.
    const QString initial = entry.contains(kInitial) ? entry.value(kInitial).toString()
                                                     : KVRCreditsCell::firstGrapheme(cell->nameLabel()->text());
    // Held weakly, so a cell destroyed before the queued block runs is skipped.
    QPointer<KVRCreditsCell> weak(cell);
    foundation::dispatchMainAsync([weak, initial] {
        if (!weak)
            return;
        // Forces the pending layout so the picture's frame has its final height; the side is at
        // least 1 even for an empty frame.
        weak->layoutIfNeeded();
        QColor background = KVRColours::labelTextColor();
        // The circle uses the label text colour at 40% opacity.
        background.setAlphaF(0.4f);
        const qreal side = qMax<qreal>(1, weak->contactImage()->frame().height());
        weak->contactImage()->setImage(KVRCreditsCell::initialsPicture(initial, background, side));
    });
}

bool KVRCreditsViewController::tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const QVariantMap *entry = entryAt(indexPath);
    // A row outside the sections has no entry and is not highlighted.
    return entry && reacts(*entry);
}

ui::ViewController *KVRCreditsViewController::viewControllerForIndexPathPresentModally(const ui::IndexPath &indexPath,
                                                                                      bool *presentModally)
{
    // The shown code never asks for modal presentation; the flag is only ever cleared.
    if (presentModally)
        *presentModally = false;
    const QVariantMap *entry = entryAt(indexPath);
    if (!entry)
        return nullptr;
    // Screen is checked before URL, so the licenses row always opens the licenses list.
    if (entry->value(kType).toUInt() == Screen)
        return new KVRLicenseTableViewController;
    if (entry->contains(kURL)) {
        // Profile and site pages open in the in-app browser, pushed at once; it opens web addresses only.
        return KVRColours::webControllerWithURL(entry->value(kURL).toUrl());
    }
    if (entry->contains(kEmail)) {
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(entry->value(kEmail).toString());
        // There is no mail composer on the desktop: the mail program gets the address. Only once one has
        // taken it can this screen say it can mail; without one the address is offered for copying.
        const QString address = mail.path();
        // The outcome only goes to the log. The method still returns null, so the caller deselects
        // the row.
        KVRSharedMethods::openURLOrOfferCopy(
            mail, foundation::tr(QStringLiteral("UNABLE_TO_SEND_EMAIL_TO_%@")).replace(QStringLiteral("%@"), address), address,
            foundation::tr(QStringLiteral("COPY_EMAIL")), this, [](bool taken) {
                foundation::log(taken ? QStringLiteral("Can email...") : QStringLiteral("No mail program took the address"));
            });
    }
    // Null for the mail row and for any row without a screen or URL.
    return nullptr;
}

void KVRCreditsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    bool modally = false;
    if (ui::ViewController *next = viewControllerForIndexPathPresentModally(indexPath, &modally)) {
        // A returned controller is pushed onto this screen's navigation stack, whatever the
        // modally flag holds.
        navigationController()->pushViewController(next, true);
        return;
    }
    // Rows that open nothing are deselected with animation.
    tableView->deselectRowAtIndexPath(indexPath, true);
}
