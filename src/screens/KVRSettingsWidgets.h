#pragma once

#include "platform/ui/geometry.h"
#include "platform/ui/label.h"
#include "platform/ui/stepper.h"
#include "platform/ui/switch.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>


// A switch that carries the settings key whose boolean it shows.
class KVRSwitch : public ui::Switch
{
    Q_OBJECT
public:
    using ui::Switch::Switch;
    QString settingName() const { return m_settingName; }
    void setSettingName(const QString &name) { m_settingName = name; }

private:
    QString m_settingName;
};

// A stepper that carries the settings key whose number it shows and writes, the cell label its text goes
// to, and how that text is made (see KVRSettingsViewController::stringForStepper).
class KVRStepper : public ui::Stepper
{
    Q_OBJECT
public:
    using ui::Stepper::Stepper;

    QString settingName() const { return m_settingName; }
    void setSettingName(const QString &name) { m_settingName = name; }
    QString minimumString() const { return m_minimumString; }
    void setMinimumString(const QString &s) { m_minimumString = s; }
    QString maxString() const { return m_maxString; }
    void setMaxString(const QString &s) { m_maxString = s; }
    QString oneString() const { return m_oneString; }
    void setOneString(const QString &s) { m_oneString = s; }
    QString multiple() const { return m_multiple; }
    void setMultiple(const QString &s) { m_multiple = s; }
    ui::IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const ui::IndexPath &ip) { m_indexPath = ip; }
    ui::Label *textLabel() const { return m_textLabel; }
    void setTextLabel(ui::Label *label) { m_textLabel = label; }
    bool usesCustomStrings() const { return m_usesCustomStrings; }
    void setUsesCustomStrings(bool u) { m_usesCustomStrings = u; }
    bool useStringValue() const { return m_useStringValue; }
    void setUseStringValue(bool u) { m_useStringValue = u; }
    qint32 decimals() const { return m_decimals; }
    void setDecimals(qint32 d) { m_decimals = d; }

private:
    QString m_settingName;
    QString m_minimumString;
    QString m_maxString;
    QString m_oneString;
    QString m_multiple;
    ui::IndexPath m_indexPath{-1, -1};
    QPointer<ui::Label> m_textLabel;
    bool m_usesCustomStrings = false;
    bool m_useStringValue = false;
    qint32 m_decimals = 0;
};

// One labelled button of a confirmation and what it runs.
class KVRActionButton
{
public:
    using Action = std::function<void()>;
    static std::shared_ptr<KVRActionButton> item() { return std::make_shared<KVRActionButton>(); }
    static std::shared_ptr<KVRActionButton> itemWithLabel(const QString &label)
    {
        auto b = item();
        b->label = label;
        return b;
    }
    static std::shared_ptr<KVRActionButton> itemWithLabelAction(const QString &label, Action action)
    {
        auto b = itemWithLabel(label);
        b->action = std::move(action);
        return b;
    }

    QString label;
    Action action;
};

// A confirmation a settings row offers before it runs a maintenance task.
class KVRAction
{
public:
    static constexpr qint32 ActionSheet = 1;

    QString title;
    QString message; // empty: none
    qint32 actionType = ActionSheet;
    std::vector<std::shared_ptr<KVRActionButton>> RIButtons;
    std::shared_ptr<KVRActionButton> destructiveButton;
};
