#pragma once

#include "platform/ui/table_view_controller.h"
#include "screens/KVRSettingsWidgets.h"
#include "platform/views/progress_hud.h"
#include "service/KVR4ChanAPI.h"

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ui {
class BarButtonItem;
class ImageView;
}
namespace views {
class ProgressHUD;
}

// One row of the settings screen: what it shows and what a tap or a change of its control does.
struct KVRSettingsRow
{
    QString title;
    QString selector;               // operation run on tap (plain rows) or on each change (controls)
    bool centreTitle = false;
    bool selection = false;         // highlights when tapped
    QString settingName;            // control rows: the key the control shows and writes
    QPointer<ui::Control> accessory; // a KVRSwitch or KVRStepper, made once
    bool defaultSetting = false;    // switch position when the key holds no value
    QString multiple;               // stepper rows: template of the text
    QString iconName;
    bool checkable = false;         // one choice of a setting
    QString choiceSettingName;
    qint32 value = 0;               // the value this choice stores
    std::shared_ptr<KVRAction> action; // confirmation shown on tap
};

// One row of the themes section: a colour scheme drawn in its own colours.
struct KVRThemeEntry
{
    QString themeName;
    QColor cellColour;
    QColor labelColour;
};

// The settings, root of the fifth tab: a grouped table of nine sections whose rows change every setting,
// run the maintenance tasks and reach support, filters, credits and the tutorial. Sections are keyed by
// their string-table key; their titles are looked up from it.
class KVRSettingsViewController : public ui::TableViewController, public KVR4ChanAPIDelegate
{
    Q_OBJECT

public:
    // `initWithStyle:` — the style is not used.
    explicit KVRSettingsViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped, QObject *parent = nullptr);
    ~KVRSettingsViewController() override;

    // Section keys in display order.
    static QStringList sectionKeys();
    QStringList sectionTitles() const;
    const std::vector<KVRSettingsRow> &rowsInSection(const QString &sectionKey) const;
    const std::vector<KVRThemeEntry> &themes() const { return m_themes; }
    KVRSwitch *passcodeSwitch() const { return m_passcodeSwitch; }
    // The row shown under a title key (a row title's key, e.g. "CLEAR_CACHE"); null when none.
    std::optional<ui::IndexPath> indexPathForRowTitleKey(const QString &titleKey) const;
    views::ProgressHUD *hud() const { return m_hud; }

    // Row builders.
    static KVRSettingsRow addCellWithTitleSelectorNameCentreTitleShowSelection(const QString &title, const QString &selector,
                                                                               bool centre, bool showSelection);
    static KVRSettingsRow addCellWithTitleSelectorNameCentreTitleIconNameShowSelection(
        const QString &title, const QString &selector, bool centre, const QString &iconName, bool showSelection);
    static KVRSettingsRow addCellWithTitleKVRActionCentreTitleShowSelection(const QString &title,
                                                                            std::shared_ptr<KVRAction> action,
                                                                            bool centre, bool showSelection);
    static KVRSettingsRow addAccessoryWithTitleAccessorySettingNameSelectorName(const QString &title, ui::Control *accessory,
                                                                                const QString &settingName,
                                                                                const QString &selector,
                                                                                bool defaultSetting = false);

    // Table.
    int numberOfSectionsInTableView(ui::TableView *) override;
    int tableViewNumberOfRowsInSection(ui::TableView *, int section) override;
    QString tableViewTitleForHeaderInSection(ui::TableView *, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    ui::TableViewCell *cellStuffWithCellIndexPathCellDictionary(ui::TableViewCell *cell, const ui::IndexPath &indexPath,
                                                               const KVRSettingsRow &row);

    // For "PasswordProtect" whether a passcode exists, for "UseHTTPS" the store's value, otherwise the
    // stored object (no value when none).
    QVariant booleanSettingNamed(const QString &key) const;
    static ui::ImageView *tickAccessoryView();
    static int colourSchemeCount() { return 4; }
    void loadDefaultThemes();
    void loadCustomThemes() {}

    // Widgets.
    static QString stringForStepper(const KVRStepper *stepper);
    void performActionWithKVRActionIndexPath(const std::shared_ptr<KVRAction> &action, const ui::IndexPath &indexPath);
    void showActionSheetWithKVRActionIndexPath(const std::shared_ptr<KVRAction> &action, const ui::IndexPath &indexPath);

    // Bar buttons.
    void showHelpSheet(ui::BarButtonItem *sender);
    void showInformation();

    // Settings.
    void simpleSwitchSetting(KVRSwitch *control);
    void statusBar(KVRSwitch *control);
    void removeMetadata(KVRSwitch *control);
    void simpleStepperValue(KVRStepper *stepper);
    void setDefaultView(const KVRSettingsRow &row);
    void updateSettings();
    void notifyUpdate();
    void setThemeWithValue(int scheme);
    void setThemeWithColourScheme(int scheme);
    void reloadTableAfterDelay(double seconds);
    void deselectCurrentRowAnimated(bool animated);

    // Passcode.
    void enablePasscode(KVRSwitch *control);
    void changePasscode();
    void passcodeViewControllerClosed();

    // Tasks.
    void clearCache();
    // The cache cleaning started last (it runs on a background thread).
    QFuture<void> cacheCleaning() const { return m_cacheCleaning; }
    void removeHiddenThreads();
    void updateBoards();
    void receivedBoards(const QVariantList &boards) override;
    void fetchingBoardsFailedWithError(const net::HttpError &error) override;
    void answerIsLate() override;
    void removeHUDWithTitleMessageImage(const QString &title, const QString &message, const QImage &image);
    void hudWasHidden();
    // Asks for the passcode first when one is set (the lock's disabling flow); resets once it is gone.
    void resetAllSettings();
    void showTutorial();
    void manageFilters();
    void openWebAddress(const QUrl &url);
    void donate();
    void emailDeveloper();
    void followDeveloper();

    // Deployment values (bundle information keys), with the developer's handle.
    static QString supportEmailAddress();
    static QUrl donationURL();
    static QString developerHandle() { return QStringLiteral("travenor"); }
    // The support mail as a "mailto:" address: subject, recipient and the three lines of the body.
    static QUrl supportMailURL();

protected:
    void viewDidLoad() override;

private:
    QFuture<void> m_cacheCleaning;
    void buildRows();
    void performSelector(const QString &selector, const KVRSettingsRow &row, QObject *sender);
    bool canPerformSelector(const QString &selector) const;
    std::shared_ptr<KVRAction> confirmation(const QString &titleKey, const QString &buttonKey, std::function<void()> task);
    KVRStepper *makeStepper(const QString &key, double min, double max, double step, const QString &multipleKey);
    void performReset();

    std::map<QString, std::vector<KVRSettingsRow>> m_tableSections;
    std::vector<KVRThemeEntry> m_themes;
    QPointer<KVRSwitch> m_passcodeSwitch;
    QPointer<views::ProgressHUD> m_hud;
    std::unique_ptr<KVR4ChanAPI> m_boardsAPI;
    QColor m_labelColour;
    bool m_resetWaitsForPasscode = false;
};
