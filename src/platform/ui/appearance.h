#pragma once

// The kit-wide look. Every kit view reads its default colours from here when it draws, and redraws
// when `changed` fires, so applying a colour scheme recolours the open screens live. A colour that a
// view was given explicitly wins over the appearance.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QVariant>

namespace ui {

// Keys of the appearance settings the kit itself reads. Other code may add keys of its own (for its
// own view classes) and read them back with `value`.
namespace appearance {
inline constexpr const char *TintColor = "tintColor";                         // controls, buttons
inline constexpr const char *BackgroundColor = "backgroundColor";             // plain screens, windows
inline constexpr const char *LabelTextColor = "Label.textColor";
inline constexpr const char *NavigationBarBarTintColor = "NavigationBar.barTintColor";
inline constexpr const char *NavigationBarTintColor = "NavigationBar.tintColor";
inline constexpr const char *NavigationBarTitleColor = "NavigationBar.titleColor";  // unset: by the bar's lightness
inline constexpr const char *ToolbarBarTintColor = "Toolbar.barTintColor";
inline constexpr const char *ToolbarTintColor = "Toolbar.tintColor";
inline constexpr const char *TabBarBarTintColor = "TabBar.barTintColor";
inline constexpr const char *TabBarTintColor = "TabBar.tintColor";             // the selected item
inline constexpr const char *TabBarUnselectedColor = "TabBar.unselectedColor";    // unset: by the bar's lightness
inline constexpr const char *RefreshControlBackgroundColor = "RefreshControl.backgroundColor";
inline constexpr const char *RefreshControlTintColor = "RefreshControl.tintColor";
inline constexpr const char *TextViewTextColor = "TextView.textColor";
inline constexpr const char *TextViewBackgroundColor = "TextView.backgroundColor";
inline constexpr const char *TextFieldTextColor = "TextField.textColor";
inline constexpr const char *TableBackgroundColor = "TableView.backgroundColor";
inline constexpr const char *TableGroupedBackgroundColor = "TableView.groupedBackgroundColor";
inline constexpr const char *TableSeparatorColor = "TableView.separatorColor";
inline constexpr const char *TableHeaderFooterTextColor = "TableView.headerFooterTextColor";
inline constexpr const char *TableCellBackgroundColor = "TableViewCell.backgroundColor";
inline constexpr const char *TableCellTextColor = "TableViewCell.textColor";
inline constexpr const char *TableCellDetailTextColor = "TableViewCell.detailTextColor";
// Invalid colour: the kit's default highlight. A valid one replaces the selected-cell background.
inline constexpr const char *TableCellSelectedBackgroundColor = "TableViewCell.selectedBackgroundColor";
inline constexpr const char *CollectionBackgroundColor = "CollectionView.backgroundColor";
inline constexpr const char *ScrollIndicatorStyle = "ScrollView.indicatorStyle";  // ui::ScrollIndicatorStyle
inline constexpr const char *StepperTintColor = "Stepper.tintColor";
inline constexpr const char *SwitchOnTintColor = "Switch.onTintColor";
inline constexpr const char *SearchBarBarTintColor = "SearchBar.barTintColor";
inline constexpr const char *SearchBarTintColor = "SearchBar.tintColor";
inline constexpr const char *SearchFieldBackgroundColor = "SearchBar.fieldBackgroundColor";
inline constexpr const char *SearchFieldTextColor = "SearchBar.fieldTextColor";
inline constexpr const char *SearchFieldFont = "SearchBar.fieldFont";           // QFont
inline constexpr const char *SearchBarStyle = "SearchBar.barStyle";             // ui::BarStyle
inline constexpr const char *AlertBackgroundColor = "Alert.backgroundColor";
inline constexpr const char *AlertTextColor = "Alert.textColor";
inline constexpr const char *AlertTintColor = "Alert.tintColor";               // buttons but destructive ones
} // namespace appearance

enum class BarStyle { Default = 0, Black = 1 };
enum class ScrollIndicatorStyle { Default = 0, Black = 1, White = 2 };

class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance &shared();

    QVariant value(const char *key) const;
    void setValue(const char *key, const QVariant &value);
    // Whether the setting was made (rather than being the kit's default).
    bool isSet(const char *key) const { return m_values.contains(QByteArray(key)); }
    // Drops a setting, so readers fall back to the kit's default.
    void reset(const char *key);

    QColor color(const char *key) const;
    void setColor(const char *key, const QColor &c) { setValue(key, c); }
    QFont font(const char *key) const;

    // Many settings applied together emit `changed` once, when the outermost batch ends.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
    };

    // The kit's own defaults for the keys above (a light look).
    static QVariant defaultValue(const char *key);

Q_SIGNALS:
    void changed();

private:
    Appearance() = default;
    void notify();
    QHash<QByteArray, QVariant> m_values;
    int m_batchDepth = 0;
    bool m_pending = false;
};

} // namespace ui
