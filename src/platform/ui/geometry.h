#pragma once

// Small value types the kit speaks in: index paths, edge insets and the rounding from the kit's
// fractional points to Qt's whole pixels.

#include <QHashFunctions>
#include <QMetaType>
#include <QRect>
#include <QRectF>
#include <compare>
#include <functional>

namespace ui {

// A row (or a collection item) inside a section.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section) { return {section, row}; }
    static IndexPath forItem(int item, int section) { return {section, item}; }
    int item() const { return row; }
    bool isValid() const { return section >= 0 && row >= 0; }

    auto operator<=>(const IndexPath &) const = default;
    bool operator==(const IndexPath &) const = default;
};

inline size_t qHash(const IndexPath &p, size_t seed = 0) { return qHashMulti(seed, p.section, p.row); }

struct EdgeInsets {
    qreal top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets &) const = default;
    QRectF inset(const QRectF &r) const { return r.adjusted(left, top, -right, -bottom); }
};

// Points become pixels by rounding each edge, so neighbouring frames never overlap or gap.
inline QRect toPixels(const QRectF &r)
{
    const int x1 = qRound(r.left()), y1 = qRound(r.top());
    const int x2 = qRound(r.right()), y2 = qRound(r.bottom());
    return QRect(x1, y1, qMax(0, x2 - x1), qMax(0, y2 - y1));
}

} // namespace ui

template <> struct std::hash<ui::IndexPath> {
    size_t operator()(const ui::IndexPath &p) const noexcept { return ui::qHash(p); }
};

Q_DECLARE_METATYPE(ui::IndexPath)
