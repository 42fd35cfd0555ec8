/*
 * Keeps one table of styling values by key, falls back to built-in defaults, and announces changes
 * through the changed signal. setValue and reset notify only when the table really changes. A
 * Batch on the stack defers notifications, so the changes made inside it give one signal when the
 * outermost Batch ends.
 */
#include "platform/ui/appearance.h"

namespace ui {

Appearance &Appearance::shared()
{
    // Created on first use and never destroyed.
    static Appearance *instance = new Appearance;
    return *instance;
}

QVariant Appearance::defaultValue(const char *key)
{
    // A light look close to the phone toolkit's own, used until a colour scheme is applied.
    static const QHash<QByteArray, QVariant> defaults = {
        {appearance::TintColor, QColor(0, 122, 255)},
        {appearance::BackgroundColor, QColor(Qt::white)},
        {appearance::LabelTextColor, QColor(Qt::black)},
        {appearance::NavigationBarBarTintColor, QColor(247, 247, 247)},
        {appearance::NavigationBarTitleColor, QColor(Qt::black)},
        {appearance::ToolbarBarTintColor, QColor(247, 247, 247)},
        {appearance::TabBarBarTintColor, QColor(247, 247, 247)},
        {appearance::TabBarUnselectedColor, QColor(146, 146, 146)},
        {appearance::TextViewTextColor, QColor(Qt::black)},
        {appearance::TextViewBackgroundColor, QColor(Qt::white)},
        {appearance::TextFieldTextColor, QColor(Qt::black)},
        {appearance::TableBackgroundColor, QColor(Qt::white)},
        {appearance::TableGroupedBackgroundColor, QColor(239, 239, 244)},
        {appearance::TableSeparatorColor, QColor(200, 199, 204)},
        {appearance::TableHeaderFooterTextColor, QColor(109, 109, 114)},
        {appearance::TableCellBackgroundColor, QColor(Qt::white)},
        {appearance::TableCellTextColor, QColor(Qt::black)},
        {appearance::TableCellDetailTextColor, QColor(142, 142, 147)},
        {appearance::CollectionBackgroundColor, QColor(Qt::white)},
        {appearance::ScrollIndicatorStyle, int(ScrollIndicatorStyle::Default)},
        {appearance::SwitchOnTintColor, QColor(76, 217, 100)},
        {appearance::SearchBarBarTintColor, QColor(201, 201, 206)},
        {appearance::SearchFieldBackgroundColor, QColor(Qt::white)},
        {appearance::SearchFieldTextColor, QColor(Qt::black)},
        {appearance::SearchBarStyle, int(BarStyle::Default)},
        {appearance::AlertBackgroundColor, QColor(248, 248, 248)},
        {appearance::AlertTextColor, QColor(Qt::black)},
        {appearance::RefreshControlTintColor, QColor(142, 142, 147)},
    };
    // A key missing from the table gives an invalid QVariant.
    const QVariant v = defaults.value(QByteArray(key));
    if (v.isValid())
        return v;
    // Tints of bars and controls default to the global tint.
    const QByteArray k(key);
    // Goes through value, so a tint set with setValue is used too, not only the default one.
    if (k.endsWith(".tintColor"))
        return shared().color(appearance::TintColor);
    // Unknown keys give an invalid value, so color() returns an invalid QColor.
    return {};
}

QVariant Appearance::value(const char *key) const
{
    auto it = m_values.constFind(QByteArray(key));
    return it != m_values.constEnd() ? *it : defaultValue(key);
}

void Appearance::setValue(const char *key, const QVariant &value)
{
    const QByteArray name(key);
    // Setting what is already set changes nothing on screen: the views are not asked to redraw.
    const auto it = m_values.constFind(name);
    // The types must match as well, so setting 1.0 over an int 1 still counts as a change.
    if (it != m_values.constEnd() && it->metaType() == value.metaType() && *it == value)
        return;
    m_values.insert(name, value);
    notify();
}

void Appearance::reset(const char *key)
{
    // Removing a key that was never set notifies nobody.
    if (m_values.remove(QByteArray(key)))
        notify();
}

QColor Appearance::color(const char *key) const
{
    return value(key).value<QColor>();
}

QFont Appearance::font(const char *key) const
{
    const QVariant v = value(key);
    // A missing value or one that is not a font gives a default QFont.
    return v.canConvert<QFont>() && v.isValid() ? v.value<QFont>() : QFont();
}

void Appearance::notify()
{
    // Inside a batch this only marks that a signal is owed.
    if (m_batchDepth > 0) {
        m_pending = true;
        return;
    }
    Q_EMIT changed();
}

Appearance::Batch::Batch() { ++shared().m_batchDepth; }

Appearance::Batch::~Batch()
{
    Appearance &a = shared();
    // Only the outermost Batch emits, and only when something changed while it was open.
    if (--a.m_batchDepth == 0 && a.m_pending) {
        a.m_pending = false;
        Q_EMIT a.changed();
    }
}

} // namespace ui
