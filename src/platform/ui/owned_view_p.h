#pragma once

// Internal: the views' setters for a subview they own (a background, a header, an empty view).

#include <QPointer>
#include <QWidget>

namespace ui {

// Puts `v` in `slot` as a child of `parent`; the view the slot held before is freed.
template <class T> void replaceOwnedView(QPointer<T> &slot, T *v, QWidget *parent)
{
    if (slot && slot != v)
        slot->deleteLater();
    slot = v;
    if (v)
        v->setParent(parent);
}

} // namespace ui
