/*
 * Runs the settings tab: a grouped table whose sections follow the fixed key list in sectionKeys.
 * buildRows fills m_tableSections with KVRSettingsRow values, while the themes section is served
 * from m_themes instead. Cells are reused, but each switch or stepper is created once per row and
 * moved into whichever cell shows that row. A control's ValueChanged event and a plain row tap
 * both dispatch by selector string through performSelector. Setting writers store to the user
 * defaults or the settings manager, then updateSettings posts a notice and reloads the table. The
 * passcode and reset flows finish in passcodeViewControllerClosed, and the boards update finishes
 * in the API delegate callbacks, which hide a progress overlay that blocks the table meanwhile.
 */
#include "screens/KVRSettingsViewController.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/system/passcode_lock.h"
#include "platform/system/url_opening.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/table_view_cell.h"
#include "platform/views/progress_hud.h"
#include "screens/KVRCombinedFilterManager.h"
#include "screens/KVRCreditsViewController.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSysInfo>


namespace {

// The one section key whose rows come from m_themes and not from m_tableSections; every table
// callback tests for it first.
const QString kThemes = QStringLiteral("THEMES");
// Two reuse identifiers, both registered in viewDidLoad, keep theme cells (custom background
// colour) and settings cells in separate pools.
const QString kThemeCell = QStringLiteral("ThemeCell");
const QString kSettingsCell = QStringLiteral("SettingsCell");
// Dynamic property set on each settings cell to the title of the row it is showing.
const char *const kTitleKeyProperty = "settingsTitleKey";

// Replaces every "%@" in a copy of the template. For example, the template "Every %@ seconds" with
// "30" gives "Every 30 seconds"; a template without "%@" comes back unchanged.
QString fill(const QString &templateText, const QString &value)
{
    QString text = templateText;
    return text.replace(QStringLiteral("%@"), value);
}

// A function-local static, so rowsInSection can return a reference for an unknown key without it
// dangling; nothing may add to it.
std::vector<KVRSettingsRow> &emptyRows()
{
    static std::vector<KVRSettingsRow> none;
    return none;
}

// A cell's accessory that belongs to no row (a tick): freed when the cell shows something else.
void dropOwnAccessory(ui::TableViewCell *cell)
{
    QWidget *old = cell->accessoryView();
    cell->setAccessoryView(nullptr);
    // Switches and steppers belong to their row and move between cells, so they are only detached
    // here. Anything else, such as the tick image view that tickAccessoryView makes anew for each
    // cell, is deleted.
    if (old && !qobject_cast<ui::Control *>(old))
        old->deleteLater();
}

} // namespace

// The style argument is ignored and the table is always grouped; the screen's title is the same
// translated text as its tab item.
KVRSettingsViewController::KVRSettingsViewController(ui::TableViewStyle, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("SETTINGS")), ui::imageNamed(QStringLiteral("Settings")),
                                    ui::imageNamed(QStringLiteral("Settings-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}

KVRSettingsViewController::~KVRSettingsViewController()
{
    // Removes the PasscodeHidden observer added in viewDidLoad, whose callback captures this and
    // must not run after destruction.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QStringList KVRSettingsViewController::sectionKeys()
{
    // The order here is the section order: every mapping from a section index to a key (counts,
    // headers, cells, highlighting, selection, indexPathForRowTitleKey) goes through this list.
    // Reordering it moves sections, and each key must match the one buildRows uses in
    // m_tableSections.
    return {QStringLiteral("SUPPORT"),  QStringLiteral("THEMES"),        QStringLiteral("DEFAULT_VIEW"),
            QStringLiteral("OPTIONS"),  QStringLiteral("THREADS"),       QStringLiteral("SECURITY"),
            QStringLiteral("MISCELLANEOUS"), QStringLiteral("CACHING"), QStringLiteral("RESET")};
}

QStringList KVRSettingsViewController::sectionTitles() const
{
    // Header texts in section order, one per key, translated the same way as
    // tableViewTitleForHeaderInSection.
    QStringList titles;
    for (const QString &key : sectionKeys())
        titles << foundation::tr(key);
    return titles;
}

const std::vector<KVRSettingsRow> &KVRSettingsViewController::rowsInSection(const QString &sectionKey) const
{
    // The returned reference points into m_tableSections, so it is invalidated when buildRows
    // clears the map.
    const auto it = m_tableSections.find(sectionKey);
    return it == m_tableSections.end() ? emptyRows() : it->second;
}

std::optional<ui::IndexPath> KVRSettingsViewController::indexPathForRowTitleKey(const QString &titleKey) const
{
    // Rows store translated titles, so the key is translated before comparing. Stepper rows store
    // their translated template, such as the translation of "FONT_SIZE:_%@", so the lookup matches
    // them by that key even though their cells show filled-in text. The first match in section
    // order wins; themes rows are never found.
    const QString title = foundation::tr(titleKey);
    const QStringList keys = sectionKeys();
    for (int s = 0; s < keys.size(); ++s) {
        const auto &rows = rowsInSection(keys[s]);
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].title == title)
                return ui::IndexPath{s, int(r)};
    }
    return std::nullopt;
}

// ---- Building ----------------------------------------------------------------------------------------

KVRSettingsRow KVRSettingsViewController::addCellWithTitleSelectorNameCentreTitleShowSelection(const QString &title,
                                                                                               const QString &selector,
                                                                                               bool centre,
                                                                                               bool showSelection)
{
    // A plain tappable row with no accessory and no action; every other field keeps
    // KVRSettingsRow's defaults.
    KVRSettingsRow row;
    row.title = title;
    row.selector = selector;
    row.centreTitle = centre;
    row.selection = showSelection;
    return row;
}

KVRSettingsRow KVRSettingsViewController::addCellWithTitleSelectorNameCentreTitleIconNameShowSelection(
    const QString &title, const QString &selector, bool centre, const QString &iconName, bool showSelection)
{
    // Same as the plain row plus an icon name; cellStuffWithCellIndexPathCellDictionary tints the
    // icon in the label colour.
    KVRSettingsRow row = addCellWithTitleSelectorNameCentreTitleShowSelection(title, selector, centre, showSelection);
    row.iconName = iconName;
    return row;
}

KVRSettingsRow KVRSettingsViewController::addCellWithTitleKVRActionCentreTitleShowSelection(
    const QString &title, std::shared_ptr<KVRAction> action, bool centre, bool showSelection)
{
    // The selector is left empty, so tableViewDidSelectRowAtIndexPath takes the action branch for
    // this row.
    KVRSettingsRow row = addCellWithTitleSelectorNameCentreTitleShowSelection(title, {}, centre, showSelection);
    row.action = std::move(action);
    return row;
}

KVRSettingsRow KVRSettingsViewController::addAccessoryWithTitleAccessorySettingNameSelectorName(
    const QString &title, ui::Control *accessory, const QString &settingName, const QString &selector, bool defaultSetting)
{
    // Describes a row that owns a control. A tap on such a row only clears the highlight; the
    // control's ValueChanged event runs `selector`. defaultSetting is shown while the setting has
    // never been stored.
    KVRSettingsRow row;
    row.title = title;
    row.accessory = accessory;
    row.settingName = settingName;
    row.selector = selector;
    row.defaultSetting = defaultSetting;
    return row;
}

void KVRSettingsViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    // 1.
    table->registerClass<ui::TableViewCell>(kThemeCell);
    table->registerClass<ui::TableViewCell>(kSettingsCell);
    // 2.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::PasscodeHidden, [this](const foundation::Notification &) { passcodeViewControllerClosed(); });
    // 3. The controller is its table's data source and delegate already.
    // 4.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    // 5.
    loadDefaultThemes();
    // Must follow loadDefaultThemes, which clears m_themes before adding the stock schemes.
    loadCustomThemes();
    // 6.
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(
        ui::imageNamed(QStringLiteral("Help.png")), ui::BarButtonItemStyle::Plain,
        [this](ui::BarButtonItem *sender) { showHelpSheet(sender); }, this));
    // The bar buttons show only images, so each gets a spoken label.
    navigationItem()->rightBarButtonItem()->setAccessibilityLabel(foundation::tr(QStringLiteral("HELP")));
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Information.png")),
                                                                 ui::BarButtonItemStyle::Plain,
                                                                 [this](ui::BarButtonItem *) { showInformation(); }, this));
    navigationItem()->leftBarButtonItem()->setAccessibilityLabel(foundation::tr(QStringLiteral("CREDITS")));
    // 7. and 8.
    buildRows();
    table->reloadData();
}

KVRStepper *KVRSettingsViewController::makeStepper(const QString &key, double min, double max, double step,
                                                   const QString &multipleKey)
{
    // Parented to the screen's view until a cell takes it; the same control serves every cell of its row.
    auto *stepper = new KVRStepper(view());
    stepper->hide();
    stepper->setSettingName(key);
    stepper->setMinimumValue(min);
    stepper->setMaximumValue(max);
    stepper->setStepValue(step);
    // With zero decimals, stringForStepper prints whole numbers, e.g. 16 and not 16.00.
    stepper->setDecimals(0);
    // Stores the translated template, which stringForStepper later fills with the number.
    stepper->setMultiple(foundation::tr(multipleKey));
    return stepper;
}

std::shared_ptr<KVRAction> KVRSettingsViewController::confirmation(const QString &titleKey, const QString &buttonKey,
                                                                   std::function<void()> task)
{
    // The action sheet's title is the translated title key. Only the destructive button is set
    // here; the cancel button is added when the sheet is shown.
    auto action = std::make_shared<KVRAction>();
    action->title = foundation::tr(titleKey);
    action->actionType = KVRAction::ActionSheet;
    QPointer<KVRSettingsViewController> self(this);
    // The QPointer lets the button do nothing if the screen was destroyed while the sheet was
    // open. After the task runs, the tapped row's highlight is cleared.
    action->destructiveButton = KVRActionButton::itemWithLabelAction(foundation::tr(buttonKey), [self, task] {
        if (!self)
            return;
        task();
        self->deselectCurrentRowAnimated(true);
    });
    return action;
}

void KVRSettingsViewController::buildRows()
{
    namespace K = KVRSettingKey;
    // Rebuilding starts from an empty map, so row vectors never accumulate across calls.
    m_tableSections.clear();
    auto switchFor = [this](const QString &key) {
        // Hidden and parented to the screen's view until a cell adopts it as its accessory.
        auto *control = new KVRSwitch(view());
        control->hide();
        control->setSettingName(key);
        return control;
    };
    // The default selector writes the switch's state under its own setting name; rows that need
    // more pass their own selector.
    auto switchRow = [&](const QString &titleKey, const QString &key, bool defaultSetting,
                         const QString &selector = QStringLiteral("simpleSwitchSetting:")) {
        return addAccessoryWithTitleAccessorySettingNameSelectorName(foundation::tr(titleKey), switchFor(key), key, selector,
                                                                     defaultSetting);
    };
    // The stepper's setting name becomes the row's setting name, so the cell code can reassign it
    // to whichever stepper the row holds.
    auto stepperRow = [&](const QString &titleKey, KVRStepper *stepper) {
        KVRSettingsRow row = addAccessoryWithTitleAccessorySettingNameSelectorName(
            foundation::tr(titleKey), stepper, stepper->settingName(), QStringLiteral("simpleStepperValue:"));
        row.multiple = stepper->multiple(); // dictionaryForBasicString:
        return row;
    };

    // Support rows call the same handlers as the help sheet; their selectors must appear in
    // canPerformSelector.
    auto &support = m_tableSections[QStringLiteral("SUPPORT")];
    support.push_back(addCellWithTitleSelectorNameCentreTitleIconNameShowSelection(
        foundation::tr(QStringLiteral("DONATE")), QStringLiteral("donate"), false, QStringLiteral("PayPal.png"), true));
    support.push_back(addCellWithTitleSelectorNameCentreTitleIconNameShowSelection(
        foundation::tr(QStringLiteral("EMAIL_DEVELOPER")), QStringLiteral("emailDeveloper"), false, QStringLiteral("Mail.png"), true));
    support.push_back(addCellWithTitleSelectorNameCentreTitleIconNameShowSelection(
        foundation::tr(QStringLiteral("FOLLOW_@TRAVENOR")), QStringLiteral("followDeveloper"), false, QStringLiteral("Twitter.png"),
        true));

    // The themes section's rows are the theme entries; it keeps no row descriptions.
    m_tableSections[kThemes];

    // Two checkable choices for one setting, with values 0 and 1. The row whose value equals
    // defaultView() gets the tick, and tapping a row stores its value through setDefaultView.
    auto &defaultView = m_tableSections[QStringLiteral("DEFAULT_VIEW")];
    for (const auto &[key, value] : {std::pair{QStringLiteral("PAGED"), 0}, std::pair{QStringLiteral("CATALOGUE"), 1}}) {
        KVRSettingsRow row =
            addCellWithTitleSelectorNameCentreTitleShowSelection(foundation::tr(key), QStringLiteral("setDefaultView:"), false, true);
        row.checkable = true;
        row.choiceSettingName = K::DefaultView;
        row.value = value;
        defaultView.push_back(row);
    }

    auto &options = m_tableSections[QStringLiteral("OPTIONS")];
    options.push_back(switchRow(QStringLiteral("DESCRIPTIVE_MENU"), K::DescriptiveActionMenu, true));
    options.push_back(switchRow(QStringLiteral("LEGACY_POST_METHOD"), K::UseLegacyPost, false));
    options.push_back(switchRow(QStringLiteral("NSFW_INDICATORS"), K::ShowNSFWIndicators, true));
    // Font size runs from 14 to 18 in steps of 1.
    options.push_back(stepperRow(QStringLiteral("FONT_SIZE:_%@"),
                                 makeStepper(K::FontSize, 14, 18, 1, QStringLiteral("FONT_SIZE:_%@"))));
    options.push_back(switchRow(QStringLiteral("DYANMIC_CATALOGUE_CELLS"), K::DynamicCatalogueCellHeight, true));
    options.push_back(switchRow(QStringLiteral("COLOURISE_STATUSBAR"), K::ColouriseStatusBar, true,
                                QStringLiteral("statusBar:")));
    options.push_back(switchRow(QStringLiteral("REMOVE_METADATA"), K::RemoveMetadata, false,
                                QStringLiteral("removeMetadata:")));
    options.push_back(switchRow(QStringLiteral("AUTO_REFRESH_WATCHER"), K::AutoRefreshWatcher, false));
    // The watcher interval runs from 30 to 600 seconds in steps of 10.
    options.push_back(stepperRow(QStringLiteral("EVERY_%@_SECONDS"),
                                 makeStepper(K::WatcherRefreshInterval, 30, 600, 10, QStringLiteral("EVERY_%@_SECONDS"))));

    auto &threads = m_tableSections[QStringLiteral("THREADS")];
    threads.push_back(switchRow(QStringLiteral("SHOW_REPLIES"), K::ShowReplies, false));
    threads.push_back(switchRow(QStringLiteral("AUTO_REFRESH_THREADS"), K::AutoRefreshThreads, false));
    // The thread interval runs from 10 to 300 seconds in steps of 10, with the same template as
    // the watcher's.
    threads.push_back(stepperRow(QStringLiteral("EVERY_%@_SECONDS"),
                                 makeStepper(K::ThreadRefreshInterval, 10, 300, 10, QStringLiteral("EVERY_%@_SECONDS"))));

    // "UseHTTPS" and the passcode switch read their state from the settings manager and the
    // passcode lock, not the defaults (see booleanSettingNamed).
    auto &security = m_tableSections[QStringLiteral("SECURITY")];
    security.push_back(switchRow(QStringLiteral("USE_HTTPS"), K::UseHTTPS, false));
    KVRSettingsRow passcode = switchRow(QStringLiteral("PASSCODE"), K::PasswordProtect, false,
                                        QStringLiteral("enablePasscode:"));
    // Kept so the passcode flows can flip this switch from outside its ValueChanged event.
    m_passcodeSwitch = static_cast<KVRSwitch *>(passcode.accessory.data());
    security.push_back(passcode);
    security.push_back(switchRow(QStringLiteral("BLUR_APP_SWITCHER"), K::BlurSwitcher, false));
    // Shown centred and tappable; changePasscode also handles the case where no passcode exists
    // yet.
    security.push_back(addCellWithTitleSelectorNameCentreTitleShowSelection(foundation::tr(QStringLiteral("CHANGE_PASSWORD")),
                                                                            QStringLiteral("changePasscode"), true, true));

    auto &misc = m_tableSections[QStringLiteral("MISCELLANEOUS")];
    misc.push_back(addCellWithTitleSelectorNameCentreTitleShowSelection(foundation::tr(QStringLiteral("MANAGE_FILTERS")),
                                                                        QStringLiteral("manageFilters"), true, true));
    // Both tasks go through a confirmation sheet and run only when the destructive button is
    // tapped.
    misc.push_back(addCellWithTitleKVRActionCentreTitleShowSelection(
        foundation::tr(QStringLiteral("RESET_HIDDEN_THREADS")),
        confirmation(QStringLiteral("RESET_HIDDEN_THREADS"), QStringLiteral("RESET"), [this] { removeHiddenThreads(); }),
        true, true));
    misc.push_back(addCellWithTitleKVRActionCentreTitleShowSelection(
        foundation::tr(QStringLiteral("UPDATE_BOARDS")),
        confirmation(QStringLiteral("UPDATE_BOARDS"), QStringLiteral("UPDATE"), [this] { updateBoards(); }), true, true));

    auto &caching = m_tableSections[QStringLiteral("CACHING")];
    caching.push_back(addCellWithTitleKVRActionCentreTitleShowSelection(
        foundation::tr(QStringLiteral("CLEAR_CACHE")),
        confirmation(QStringLiteral("CLEAR_CACHE"), QStringLiteral("CLEAR"), [this] { clearCache(); }), true, true));
    // Cache life runs from 0 to 10 days.
    KVRStepper *cacheLife = makeStepper(K::CacheLife, 0, 10, 1, QStringLiteral("EVERY_%@_DAYS"));
    // With custom strings, 0 shows the ON_STARTUP text, 1 the EVERYDAY text and 10 (the maximum)
    // the NEVER text. Any other value is spelled out and filled into the template; for example, 3
    // gives the EVERY_%@_DAYS template filled with the spelled-out number for three.
    cacheLife->setUsesCustomStrings(true);
    cacheLife->setMinimumString(foundation::tr(QStringLiteral("ON_STARTUP")));
    cacheLife->setOneString(foundation::tr(QStringLiteral("EVERYDAY")));
    cacheLife->setMaxString(foundation::tr(QStringLiteral("NEVER")));
    cacheLife->setUseStringValue(true);
    caching.push_back(stepperRow(QStringLiteral("EVERY_%@_DAYS"), cacheLife));

    auto &reset = m_tableSections[QStringLiteral("RESET")];
    // The sheet's title uses the REMOVE_ALL_SETTINGS_NOTE key, while the row shows
    // RESET_ALL_SETTINGS.
    reset.push_back(addCellWithTitleKVRActionCentreTitleShowSelection(
        foundation::tr(QStringLiteral("RESET_ALL_SETTINGS")),
        confirmation(QStringLiteral("REMOVE_ALL_SETTINGS_NOTE"), QStringLiteral("RESET"), [this] { resetAllSettings(); }),
        true, true));
}

void KVRSettingsViewController::loadDefaultThemes()
{
    m_themes.clear();
    // Entries are pushed in scheme order starting at 0, so a themes row's index is its scheme
    // number; selection and the tick both rely on that.
    for (int scheme = 0; scheme <= colourSchemeCount(); ++scheme)
        m_themes.push_back({KVRColours::themeNameForScheme(scheme), KVRColours::threadCellColourWithColourScheme(scheme),
                            KVRColours::labelTextColorWithColourScheme(scheme)});
}

// ---- Table -------------------------------------------------------------------------------------------

int KVRSettingsViewController::numberOfSectionsInTableView(ui::TableView *)
{
    // One section per key, 9 in all, including sections that have no rows.
    return int(sectionKeys().size());
}

int KVRSettingsViewController::tableViewNumberOfRowsInSection(ui::TableView *, int section)
{
    // QStringList::value gives an empty string past the end; that key finds no rows, so the count
    // is 0.
    const QString key = sectionKeys().value(section);
    if (key == kThemes)
        return int(m_themes.size());
    return int(rowsInSection(key).size());
}

QString KVRSettingsViewController::tableViewTitleForHeaderInSection(ui::TableView *, int section)
{
    // Headers are the translated section keys, in the same order as the sections.
    return foundation::tr(sectionKeys().value(section));
}

ui::TableViewCell *KVRSettingsViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                             const ui::IndexPath &indexPath)
{
    const QString key = sectionKeys().value(indexPath.section);
    if (key == kThemes) {
        ui::TableViewCell *cell = tableView->dequeueReusableCell(kThemeCell, indexPath);
        // Indexed by row directly; at() throws for a row past m_themes.
        const KVRThemeEntry &entry = m_themes.at(size_t(indexPath.row));
        cell->textLabel()->setText(entry.themeName);
        cell->setBackgroundColor(entry.cellColour);
        cell->textLabel()->setTextColor(entry.labelColour);
        // The previous tick goes first, so a reused cell shows it only when this row is the
        // current theme.
        dropOwnAccessory(cell);
        if (indexPath.row == KVRSettingsManager::sharedManager()->currentTheme())
            cell->setAccessoryView(tickAccessoryView());
        return cell;
    }
    // The row is taken by index with at(), so a row past the section's end throws.
    const KVRSettingsRow &row = rowsInSection(key).at(size_t(indexPath.row));
    // Settings cells are reused like any other: a fresh cell per row on every reload would pile up in
    // the table's pool. Everything a row sets is reset first.
    ui::TableViewCell *cell = tableView->dequeueReusableCell(kSettingsCell, indexPath);
    dropOwnAccessory(cell);
    cell->imageView()->setImage({});
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Natural);
    cell->textLabel()->setText(row.title);
    // m_labelColour is invalid until a scheme has been applied; the scheme's default label colour
    // is used meanwhile.
    cell->textLabel()->setTextColor(m_labelColour.isValid() ? m_labelColour : KVRColours::labelTextColor());
    cell->setSelectionStyle(row.selection ? ui::TableViewCellSelectionStyle::Default : ui::TableViewCellSelectionStyle::None);
    // The row-specific parts (control, alignment, icon, tick, title property) are applied on top
    // of the reset cell.
    return cellStuffWithCellIndexPathCellDictionary(cell, indexPath, row);
}

ui::TableViewCell *KVRSettingsViewController::cellStuffWithCellIndexPathCellDictionary(ui::TableViewCell *cell,
                                                                                      const ui::IndexPath &indexPath,
                                                                                      const KVRSettingsRow &row)
{
    // Only rows that carry both a setting name and a control get one; plain, action and choice
    // rows skip to the common parts below.
    if (!row.settingName.isEmpty() && row.accessory) {
        ui::Control *control = row.accessory;
        // The control leaves the cell that showed it before, so that cell cannot hide it later.
        if (auto *previous = qobject_cast<ui::TableViewCell *>(control->parentWidget());
            previous && previous != cell && previous->accessoryView() == control)
            previous->setAccessoryView(nullptr);
        cell->setAccessoryView(control);
        // The setting name is set again each time a cell shows the control, keeping it tied to
        // this row's key.
        if (auto *sw = qobject_cast<KVRSwitch *>(control))
            sw->setSettingName(row.settingName);
        else if (auto *st = qobject_cast<KVRStepper *>(control))
            st->setSettingName(row.settingName);
        // One action per control, whatever the number of cells that showed it.
        if (!control->hasActions(ui::ControlEvent::ValueChanged)) {
            const QString selector = row.selector;
            QPointer<KVRSettingsViewController> self(this);
            // Control events pass an empty row and the control as sender. The selectors used on
            // controls read only the sender; setDefaultView, which needs the row, is never
            // attached to a control.
            control->addAction(ui::ControlEvent::ValueChanged, [self, selector](ui::Control *sender) {
                if (self)
                    self->performSelector(selector, KVRSettingsRow{}, sender);
            });
        }
        if (auto *sw = qobject_cast<KVRSwitch *>(control)) {
            // An invalid value means the key was never stored, and then the row's default decides.
            // For example, "DESCRIPTIVE_MENU" shows as on until it is first switched.
            const QVariant stored = booleanSettingNamed(row.settingName);
            sw->setOn(stored.isValid() ? stored.toBool() : row.defaultSetting);
        } else if (auto *st = qobject_cast<KVRStepper *>(control)) {
            // The stepper keeps this cell's label and index path, so simpleStepperValue can find
            // and update the right cell later.
            st->setTextLabel(cell->textLabel());
            st->setMultiple(row.multiple);
            const QVariant stored = foundation::UserDefaults::standard().objectForKey(row.settingName);
            // A value never stored falls back to 2. The label is then replaced by the formatted
            // text; for example, a stored font size of 16 shows the FONT_SIZE:_%@ template filled
            // with "16".
            st->setValue(stored.isValid() ? stored.toDouble() : 2);
            cell->textLabel()->setText(stringForStepper(st));
            st->setIndexPath(indexPath);
        }
    }
    // Applied after the reset above, so only rows that ask for centring are centred.
    if (row.centreTitle)
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    if (!row.iconName.isEmpty())
        // Drawn in the scheme's label colour so the icon reads on dark schemes too.
        cell->imageView()->setImage(KVRColours::filledImageFromWithColor(ui::imageNamed(row.iconName), cell->textLabel()->textColor()));
    // Choice rows have no control, so the tick never replaces a switch or stepper.
    if (row.checkable && KVRSettingsManager::sharedManager()->defaultView() == row.value)
        cell->setAccessoryView(tickAccessoryView());
    // Set on every settings cell, so a reused cell never keeps a previous row's title.
    cell->setProperty(kTitleKeyProperty, row.title);
    return cell;
}

bool KVRSettingsViewController::tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // Theme rows can always be highlighted; other rows follow their selection flag, and an index
    // past the section's end is not highlighted.
    const QString key = sectionKeys().value(indexPath.section);
    if (key == kThemes)
        return true;
    const auto &rows = rowsInSection(key);
    return indexPath.row < int(rows.size()) && rows[size_t(indexPath.row)].selection;
}

void KVRSettingsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const QString key = sectionKeys().value(indexPath.section);
    // 1.
    if (key == kThemes) {
        const int scheme = indexPath.row;
        // The scheme is stored first, because setThemeWithValue reads the current theme back from
        // the manager. The delayed reload redraws every theme cell and moves the tick.
        KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(scheme, KVRSettingKey::StockThemeValue, true);
        setThemeWithValue(scheme);
        reloadTableAfterDelay(0.2);
        return;
    }
    const auto &rows = rowsInSection(key);
    // A stale index past the section's end does nothing.
    if (indexPath.row >= int(rows.size()))
        return;
    // A copy, so the row passed to the selector does not depend on m_tableSections staying
    // unchanged.
    const KVRSettingsRow row = rows[size_t(indexPath.row)];
    // 2.
    if (row.accessory) {
        // Changes to switches and steppers come from the controls themselves; tapping the rest of
        // the row only clears the highlight.
        deselectCurrentRowAnimated(false);
        return;
    }
    // 3.
    if (row.action) {
        performActionWithKVRActionIndexPath(row.action, indexPath);
        return;
    }
    // 4.
    if (!row.selector.isEmpty()) {
        // canPerformSelector's list and performSelector's branches have to stay in step; an
        // unlisted selector shows an error that names it.
        if (canPerformSelector(row.selector)) {
            performSelector(row.selector, row, nullptr);
        } else {
            KVRSharedMethods::showErrorMessageViewController(fill(foundation::tr(QStringLiteral("UNKNOWN_SELECTOR: %@")), row.selector),
                                                             this);
        }
    }
}

bool KVRSettingsViewController::canPerformSelector(const QString &selector) const
{
    // Each entry has a matching branch in performSelector; a selector listed here but missing
    // there would be accepted and then do nothing.
    static const QStringList known = {
        QStringLiteral("simpleSwitchSetting:"), QStringLiteral("statusBar:"),    QStringLiteral("removeMetadata:"),
        QStringLiteral("simpleStepperValue:"),  QStringLiteral("setDefaultView:"), QStringLiteral("enablePasscode:"),
        QStringLiteral("changePasscode"),       QStringLiteral("manageFilters"),  QStringLiteral("donate"),
        QStringLiteral("emailDeveloper"),       QStringLiteral("followDeveloper"), QStringLiteral("showTutorial")};
    return known.contains(selector);
}

void KVRSettingsViewController::performSelector(const QString &selector, const KVRSettingsRow &row, QObject *sender)
{
    // Null when the sender is not a switch, as on a row tap. simpleSwitchSetting, statusBar and
    // removeMetadata then return early; enablePasscode treats null as a request to enable.
    auto *sw = qobject_cast<KVRSwitch *>(sender);
    // Selectors are matched exactly, including the trailing colon; an unmatched selector falls
    // through without effect.
    if (selector == QLatin1String("simpleSwitchSetting:"))
        simpleSwitchSetting(sw);
    else if (selector == QLatin1String("statusBar:"))
        statusBar(sw);
    else if (selector == QLatin1String("removeMetadata:"))
        removeMetadata(sw);
    else if (selector == QLatin1String("enablePasscode:"))
        enablePasscode(sw);
    else if (selector == QLatin1String("simpleStepperValue:"))
        simpleStepperValue(qobject_cast<KVRStepper *>(sender));
    else if (selector == QLatin1String("setDefaultView:"))
        setDefaultView(row);
    else if (selector == QLatin1String("changePasscode"))
        changePasscode();
    else if (selector == QLatin1String("manageFilters"))
        manageFilters();
    else if (selector == QLatin1String("donate"))
        donate();
    else if (selector == QLatin1String("emailDeveloper"))
        emailDeveloper();
    else if (selector == QLatin1String("followDeveloper"))
        followDeveloper();
    else if (selector == QLatin1String("showTutorial"))
        showTutorial();
}

QVariant KVRSettingsViewController::booleanSettingNamed(const QString &key) const
{
    // The passcode and HTTPS switches mirror their owners' real state, so a passcode flow that is
    // cancelled leaves the switch truthful. Other keys give an invalid QVariant when they were
    // never stored.
    if (key == KVRSettingKey::PasswordProtect)
        return sys::PasscodeLock::sharedUser().doesPasscodeExist();
    if (key == KVRSettingKey::UseHTTPS)
        return KVRSettingsManager::sharedManager()->usingHTTPS();
    return foundation::UserDefaults::standard().objectForKey(key);
}

ui::ImageView *KVRSettingsViewController::tickAccessoryView()
{
    // A new 22×22 view on each call; the cell that shows it holds it until dropOwnAccessory
    // deletes it.
    auto *tick = new ui::ImageView(ui::imageNamed(QStringLiteral("TickAccessory.png")));
    tick->setObjectName(QStringLiteral("tick"));
    tick->setFrame(QRectF(0, 0, 22, 22));
    return tick;
}

// ---- Widgets -----------------------------------------------------------------------------------------

QString KVRSettingsViewController::stringForStepper(const KVRStepper *stepper)
{
    const double value = stepper->value();
    // The custom strings are checked before the number, against fixed values 0 and 1 and against
    // the stepper's maximum, whatever its minimum is.
    if (stepper->usesCustomStrings()) {
        if (value == 0)
            return stepper->minimumString();
        if (value == 1)
            return stepper->oneString();
        if (value == stepper->maximumValue())
            return stepper->maxString();
    }
    QString number;
    // A spelled-out number is truncated to whole units first. Otherwise the value is printed with
    // its decimals, never fewer than 0; for example, 30 with 0 decimals gives "30", which is
    // filled into the template.
    if (stepper->useStringValue())
        number = foundation::spellOutNumber(static_cast<qint64>(value));
    else
        number = QString::number(value, 'f', qMax(0, stepper->decimals()));
    return fill(stepper->multiple(), number);
}

void KVRSettingsViewController::performActionWithKVRActionIndexPath(const std::shared_ptr<KVRAction> &action,
                                                                    const ui::IndexPath &indexPath)
{
    // Only action-sheet actions are shown; other types, or a null action, do nothing.
    if (action && action->actionType == KVRAction::ActionSheet)
        showActionSheetWithKVRActionIndexPath(action, indexPath);
}

void KVRSettingsViewController::showActionSheetWithKVRActionIndexPath(const std::shared_ptr<KVRAction> &action,
                                                                      const ui::IndexPath &indexPath)
{
    // Buttons are added in a fixed order: the destructive one, then each RIButtons entry, then
    // Cancel. Each runs its block only if one was set.
    auto *sheet = ui::AlertController::alertControllerWithTitle(action->title, action->message,
                                                                ui::AlertControllerStyle::ActionSheet);
    if (action->destructiveButton) {
        auto run = action->destructiveButton->action;
        sheet->addAction(action->destructiveButton->label, ui::AlertActionStyle::Destructive, [run](ui::AlertAction *) {
            if (run)
                run();
        });
    }
    for (const auto &button : action->RIButtons) {
        auto run = button->action;
        sheet->addAction(button->label, ui::AlertActionStyle::Default, [run](ui::AlertAction *) {
            if (run)
                run();
        });
    }
    QPointer<KVRSettingsViewController> self(this);
    // Only Cancel clears the highlight here; the confirmation's destructive block clears it
    // itself.
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel, [self](ui::AlertAction *) {
        if (self)
            self->deselectCurrentRowAnimated(true);
    });
    // When the row's cell is visible, the sheet is anchored to it; an off-screen row leaves the
    // sheet unanchored.
    if (ui::TableViewCell *cell = tableView()->cellForRowAtIndexPath(indexPath)) {
        sheet->setSourceView(cell);
        sheet->setSourceRect(cell->bounds());
    }
    presentViewController(sheet, true);
}

// ---- Bar buttons -------------------------------------------------------------------------------------

void KVRSettingsViewController::showHelpSheet(ui::BarButtonItem *sender)
{
    // Offers the tutorial, mail and follow actions, each guarded against the screen having been
    // destroyed; Cancel does nothing more.
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("HELP")), {},
                                                                ui::AlertControllerStyle::ActionSheet);
    QPointer<KVRSettingsViewController> self(this);
    sheet->addAction(foundation::tr(QStringLiteral("SHOW_TUTORIAL")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
        if (self)
            self->showTutorial();
    });
    sheet->addAction(foundation::tr(QStringLiteral("EMAIL_DEVELOPER")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
        if (self)
            self->emailDeveloper();
    });
    sheet->addAction(foundation::tr(QStringLiteral("FOLLOW_@TRAVENOR")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
        if (self)
            self->followDeveloper();
    });
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    // Anchored to the help button for presentations that need a source.
    sheet->setBarButtonItem(sender);
    presentViewController(sheet, true);
}

void KVRSettingsViewController::showInformation()
{
    // The credits screen opens in its own navigation controller.
    presentViewController(new ui::NavigationController(new KVRCreditsViewController), true);
}

// ---- Settings ----------------------------------------------------------------------------------------

void KVRSettingsViewController::simpleSwitchSetting(KVRSwitch *control)
{
    // Row taps and switches without a setting name reach here with nothing to store; this is only
    // logged.
    if (!control || control->settingName().isEmpty()) {
        foundation::log(QStringLiteral("NO SETTING NAME WAS FOUND."));
        return;
    }
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(control->isOn(), control->settingName());
    // Here and below, written on the defaults' writer thread: a click need not wait for the disk's flush.
    defaults.synchronizeInBackground();
    foundation::log(QStringLiteral("Saved settings."));
    // Reloads the table, so rows that read stored values show the new state.
    updateSettings();
}

void KVRSettingsViewController::statusBar(KVRSwitch *control)
{
    foundation::log(QStringLiteral("called statusbar"));
    // Logged before the null check, so the message also appears on calls without a switch.
    if (!control)
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(control->isOn(), KVRSettingKey::ColouriseStatusBar);
    defaults.synchronizeInBackground();
    // The user defaults hold the deletion password: their contents are never written to the log.
    updateSettings();
    // The status bar is recoloured at once with the current label colour, without waiting for
    // another screen to apply the stored setting.
    KVRColours::colouriseStatusBarWithColour(KVRColours::labelTextColor());
}

void KVRSettingsViewController::removeMetadata(KVRSwitch *control)
{
    if (!control)
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    // Unlike simpleSwitchSetting, the key is fixed and not taken from the switch.
    defaults.setBoolForKey(control->isOn(), KVRSettingKey::RemoveMetadata);
    defaults.synchronizeInBackground();
    updateSettings();
}

void KVRSettingsViewController::simpleStepperValue(KVRStepper *stepper)
{
    // A null sender, as from a row tap, stores nothing.
    if (!stepper)
        return;
    // The text goes to the row's cell only while that cell still shows this stepper.
    if (ui::Label *label = stepper->textLabel(); label && stepper->parentWidget() && label->parentWidget() &&
                                                  label->window() == stepper->window()) {
        // A cell at the stored index path that now shows a different row, or that is off-screen,
        // is left alone.
        if (auto *cell = tableView()->cellForRowAtIndexPath(stepper->indexPath()); cell && cell->accessoryView() == stepper)
            cell->textLabel()->setText(stringForStepper(stepper));
    }
    // Stored through the settings manager, asking it to reload; the defaults are not written
    // directly here.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(stepper->value(), stepper->settingName(), true);
}

void KVRSettingsViewController::setDefaultView(const KVRSettingsRow &row)
{
    // The chosen row's value (0 or 1) is stored under the row's choice key; the reload in
    // updateSettings then moves the tick.
    KVRSettingsManager::sharedManager()->setObjectForSettingKey(row.value, row.choiceSettingName);
    foundation::log(QStringLiteral("Default view row: %1 = %2").arg(row.choiceSettingName).arg(row.value));
    updateSettings();
}

void KVRSettingsViewController::updateSettings()
{
    // The store re-reads the settings on the notice; the table reloads after it, so rows that show the
    // store's values ("UseHTTPS", the default view's tick) show the new ones.
    notifyUpdate();
    tableView()->reloadData();
}

void KVRSettingsViewController::notifyUpdate()
{
    // Posted with no payload; listeners re-read the settings themselves.
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::UpdateSettings);
}

void KVRSettingsViewController::setThemeWithValue(int scheme)
{
    // Other screens hear the scheme through the notice; this screen's label colour comes from the
    // manager's current theme, so callers store the scheme before calling.
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, scheme);
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    deselectCurrentRowAnimated(true);
}

void KVRSettingsViewController::setThemeWithColourScheme(int scheme)
{
    // The label colour for settings cells from now on; theme cells use their own entry's colours.
    m_labelColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
}

void KVRSettingsViewController::reloadTableAfterDelay(double seconds)
{
    QPointer<KVRSettingsViewController> self(this);
    // The QPointer skips the reload if the screen has been destroyed during the delay.
    foundation::dispatchMainAfter(seconds, [self] {
        if (self)
            self->tableView()->reloadData();
    });
}

void KVRSettingsViewController::deselectCurrentRowAnimated(bool animated)
{
    // With no selected row, nothing happens.
    if (const auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

// ---- Passcode ----------------------------------------------------------------------------------------

void KVRSettingsViewController::enablePasscode(KVRSwitch *control)
{
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    // A switch turned on, or no switch at all (as from a row tap or changePasscode with none),
    // starts the enabling flow. The switch's final state is set in passcodeViewControllerClosed
    // from whether a passcode exists.
    if (!control || control->isOn()) {
        lock.showForEnablingPasscodeInViewController(this);
        return;
    }
    const bool exists = lock.doesPasscodeExist();
    foundation::log(exists ? QStringLiteral("Exists") : QStringLiteral("Doesn't Exist"));
    // Switching off with no passcode has nothing to remove; the next reload shows the switch off.
    if (exists)
        lock.showForDisablingPasscodeInViewController(this);
}

void KVRSettingsViewController::changePasscode()
{
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    // With a passcode this changes it; without one, the switch is turned on and the enabling flow
    // starts, as if the user had switched it.
    if (lock.doesPasscodeExist()) {
        lock.showForChangingPasscodeInViewController(this);
        return;
    }
    if (m_passcodeSwitch)
        m_passcodeSwitch->setOn(true, true);
    enablePasscode(m_passcodeSwitch);
}

void KVRSettingsViewController::passcodeViewControllerClosed()
{
    // The lock's state is the truth: the stored flag and the switch are set from it, so a
    // cancelled flow puts the switch back.
    const bool exists = sys::PasscodeLock::sharedUser().doesPasscodeExist();
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(exists, KVRSettingKey::PasswordProtect);
    defaults.synchronizeInBackground();
    if (m_passcodeSwitch)
        m_passcodeSwitch->setOn(exists, true);
    updateSettings();
    // The flag is cleared before anything else, so one closing of the passcode screen answers only
    // one reset request.
    if (m_resetWaitsForPasscode) {
        m_resetWaitsForPasscode = false;
        // Only a passcode typed correctly (the flow removed it) lets the reset go on.
        if (!exists)
            performReset();
        else
            foundation::log(QStringLiteral("Reset cancelled: the passcode was not entered."));
    }
}

// ---- Tasks -------------------------------------------------------------------------------------------

void KVRSettingsViewController::clearCache()
{
    // Tens of thousands of files take a while to delete: the window stays responsive meanwhile. A second
    // request while one runs has nothing more to do.
    if (m_cacheCleaning.isRunning())
        return;
    // The returned task is kept so the next call can test whether it is still running.
    m_cacheCleaning = KVRSettingsManager::deleteCachedFilesWithFileAgeInBackground(-1);
}

void KVRSettingsViewController::removeHiddenThreads()
{
    // No confirmation here; the confirmation sheet built in buildRows has already run before this
    // is called.
    KVRSettingsManager::sharedManager()->removeAllHiddenThreads();
}

void KVRSettingsViewController::updateBoards()
{
    // Kept until it has answered; a second update replaces (and cancels) the first.
    m_boardsAPI = std::make_unique<KVR4ChanAPI>();
    // The delegate answers come in receivedBoards, fetchingBoardsFailedWithError or answerIsLate.
    m_boardsAPI->setDelegate(this);
    m_boardsAPI->loadBoardsList();
    views::ProgressHUD *hud = views::ProgressHUD::showHUDAddedTo(view(), true);
    // The overlay removes itself when hidden, and its completion block re-enables the table
    // through hudWasHidden.
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setLabelText(foundation::tr(QStringLiteral("LOADING")));
    QPointer<KVRSettingsViewController> self(this);
    hud->setCompletionBlock([self] {
        if (self)
            self->hudWasHidden();
    });
    m_hud = hud;
    // Taps are blocked from now until the overlay has finished hiding.
    tableView()->setUserInteractionEnabled(false);
}

void KVRSettingsViewController::receivedBoards(const QVariantList &boards)
{
    foundation::log(QStringLiteral("Received"));
    // An empty or malformed answer never replaces the stored list of every board; broken entries are left out.
    const QVariantList usable = KVRBoardsTableViewController::usableBoardsFromList(boards);
    if (usable.isEmpty()) {
        removeHUDWithTitleMessageImage(foundation::tr(QStringLiteral("ERROR")), foundation::tr(QStringLiteral("BOARD_LIST_EMPTY")),
                                       ui::imageNamed(QStringLiteral("Cross.png")));
        return;
    }
    // Only the filtered, non-empty list is stored.
    KVRSettingsManager::sharedManager()->updateBoardsWithArray(usable);
    removeHUDWithTitleMessageImage(foundation::tr(QStringLiteral("SUCCESS")), {}, ui::imageNamed(QStringLiteral("Tick.png")));
}

void KVRSettingsViewController::fetchingBoardsFailedWithError(const net::HttpError &error)
{
    foundation::log(QStringLiteral("Received"));
    // The overlay shows the error's message, and the stored board list stays as it was.
    removeHUDWithTitleMessageImage(foundation::tr(QStringLiteral("ERROR")), KVRSharedMethods::messageForNetworkError(error),
                                   ui::imageNamed(QStringLiteral("Cross.png")));
}

void KVRSettingsViewController::answerIsLate()
{
    // The overlay stays until the update's outcome; meanwhile it says the board has not answered yet.
    if (m_hud)
        m_hud->setDetailsLabelText(foundation::tr(QStringLiteral("STILL_TRYING")));
}

void KVRSettingsViewController::removeHUDWithTitleMessageImage(const QString &title, const QString &message,
                                                               const QImage &image)
{
    // After one outcome m_hud is null, so a second outcome does nothing.
    if (!m_hud)
        return;
    m_hud->setLabelText(title);
    m_hud->setDetailsLabelText(message);
    if (!image.isNull()) {
        m_hud->setCustomView(new ui::ImageView(image));
        m_hud->setMode(views::ProgressHUD::Mode::CustomView);
    }
    // The overlay hides after 1 second with its final title and image; its completion then
    // re-enables the table.
    m_hud->hide(true, 1.0);
    m_hud = nullptr;
}

void KVRSettingsViewController::hudWasHidden()
{
    // Reached through the overlay's completion block, even after an error.
    tableView()->setUserInteractionEnabled(true);
}

void KVRSettingsViewController::resetAllSettings()
{
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    if (lock.doesPasscodeExist()) {
        // Resetting removes the passcode: whoever resets must know it.
        m_resetWaitsForPasscode = true;
        // The outcome arrives in passcodeViewControllerClosed, which runs performReset only when
        // the passcode no longer exists.
        lock.showForDisablingPasscodeInViewController(this, true, foundation::tr(QStringLiteral("RESET_ALL_SETTINGS")));
        return;
    }
    performReset();
}

void KVRSettingsViewController::performReset()
{
    // After the manager resets the settings, the theme goes back to scheme 0. The table reloads
    // after a short delay, and other screens are told to reload their boards.
    KVRSettingsManager::sharedManager()->resetAllSettings();
    setThemeWithValue(0);
    reloadTableAfterDelay(0.2);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ReloadBoards);
}

void KVRSettingsViewController::showTutorial()
{
    // Only posts the notice; another part of the program shows the tutorial.
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ShowTutorial);
}

void KVRSettingsViewController::manageFilters()
{
    // The filter manager opens in its own navigation controller.
    presentViewController(new ui::NavigationController(new KVRCombinedFilterManager), true);
}

QString KVRSettingsViewController::supportEmailAddress()
{
    // Read from the bundle's information list; empty when the key is missing.
    return foundation::Bundle::main().infoValue(QStringLiteral("LumaretSupportEmail")).toString();
}

QUrl KVRSettingsViewController::donationURL()
{
    return QUrl(foundation::Bundle::main().infoValue(QStringLiteral("LumaretDonationURL")).toString());
}

QUrl KVRSettingsViewController::supportMailURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // The address is the mailto path, with the subject and body in the query.
    url.setPath(supportEmailAddress());
    // Three lines joined by line feeds: the system's product name, the CPU architecture and the
    // application's version.
    const QString body = QStringList{QStringLiteral("iOS Version: ") + QSysInfo::prettyProductName(),
                                     QStringLiteral("Device Type: ") + QSysInfo::currentCpuArchitecture(),
                                     QStringLiteral("Version: ") + KVRSharedMethods::appVersion()}
                             .join(QLatin1Char('\n'));
    // Every reserved character, spaces and line feeds among them, is percent-encoded.
    const QString encoded = QStringLiteral("subject=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("[Support] Lumaret"))) +
                            QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    // StrictMode takes the already-encoded query as it is; for example, a space stays %20 and a
    // line feed %0A.
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

void KVRSettingsViewController::openWebAddress(const QUrl &url)
{
    // Without a browser that takes it, the address is offered for copying instead.
    const QString address = url.toString(QUrl::FullyEncoded);
    QPointer<KVRSettingsViewController> self(this);
    // Offers to copy the fully encoded address if it can't be opened; the row's highlight is
    // cleared whatever happens.
    KVRSharedMethods::openURLOrOfferCopy(url, fill(foundation::tr(QStringLiteral("UNABLE_TO_OPEN_URL_%@")), address), address,
                                         foundation::tr(QStringLiteral("COPY_URL")), this, [self](bool) {
                                             if (self)
                                                 self->deselectCurrentRowAnimated(true);
                                         });
}

void KVRSettingsViewController::donate()
{
    // Opens the donation address from the bundle's information list, or offers to copy it.
    openWebAddress(donationURL());
}

void KVRSettingsViewController::emailDeveloper()
{
    // The desktop has no mail composer to present: the address goes to the mail program, and whether a
    // mail is sent afterwards is not known here. Without a mail program the address is offered for copying.
    const QString address = supportEmailAddress();
    QPointer<KVRSettingsViewController> self(this);
    KVRSharedMethods::openURLOrOfferCopy(supportMailURL(), fill(foundation::tr(QStringLiteral("UNABLE_TO_SEND_EMAIL_TO_%@")), address),
                                         address, foundation::tr(QStringLiteral("COPY_EMAIL")), this, [self](bool taken) {
                                             if (taken)
                                                 foundation::log(QStringLiteral("Mail handed to the mail program"));
                                             // The highlight is cleared whether or not a mail
                                             // program took the address.
                                             if (self)
                                                 self->deselectCurrentRowAnimated(true);
                                         });
}

void KVRSettingsViewController::followDeveloper()
{
    const QString handle = developerHandle();
    // Tried in order; the first address the system can open is used, and the rest are not tried.
    const std::vector<QUrl> candidates = {
        QUrl(QStringLiteral("tweetbot:///user_profile/") + handle),
        QUrl(QStringLiteral("twitterrific:///profile?screen_name=") + handle),
        QUrl(QStringLiteral("twitter://user?screen_name=") + handle),
    };
    for (const QUrl &app : candidates) {
        if (sys::URLOpening::canOpenURL(app)) {
            sys::URLOpening::openURL(app);
            // After opening an address, the highlight is cleared and the web fallback is skipped.
            deselectCurrentRowAnimated(true);
            return;
        }
    }
    // The phone's app schemes have no handler on the desktop: the web profile opens instead.
    openWebAddress(QUrl(QStringLiteral("https://mobile.twitter.com/") + handle));
}
