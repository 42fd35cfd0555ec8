#pragma once

// A layer transform in the toolkit's 3-D vocabulary, limited to what screens use: a scale about the
// view's centre followed by a translation. There is no perspective, so the z components move nothing
// on screen; they are kept so transforms compare as the screens built them.

#include <QtGlobal>
#include <cmath>

namespace ui {

struct Transform3D {
    qreal sx = 1, sy = 1, sz = 1;
    qreal tx = 0, ty = 0, tz = 0;

    static Transform3D identity() { return {}; }
    static Transform3D makeTranslation(qreal x, qreal y, qreal z) { return {1, 1, 1, x, y, z}; }
    static Transform3D makeScale(qreal x, qreal y, qreal z) { return {x, y, z, 0, 0, 0}; }

    // This transform with a scale applied before it (the scale does not change the translation).
    Transform3D scaled(qreal x, qreal y, qreal z) const { return {sx * x, sy * y, sz * z, tx, ty, tz}; }
    // This transform with a translation applied before it (the translation is scaled by it).
    Transform3D translated(qreal x, qreal y, qreal z) const
    {
        return {sx, sy, sz, tx + sx * x, ty + sy * y, tz + sz * z};
    }

    bool isIdentity() const { return *this == Transform3D(); }
    // Only a translation in the screen's plane: the view can be moved instead of redrawn.
    bool isPlainTranslation() const { return sx == 1 && sy == 1; }

    static Transform3D interpolate(const Transform3D &a, const Transform3D &b, qreal p)
    {
        auto mix = [p](qreal x, qreal y) { return x + (y - x) * p; };
        return {mix(a.sx, b.sx), mix(a.sy, b.sy), mix(a.sz, b.sz), mix(a.tx, b.tx), mix(a.ty, b.ty), mix(a.tz, b.tz)};
    }

    bool fuzzyEquals(const Transform3D &o, qreal eps = 1e-6) const
    {
        return std::abs(sx - o.sx) < eps && std::abs(sy - o.sy) < eps && std::abs(sz - o.sz) < eps
               && std::abs(tx - o.tx) < eps && std::abs(ty - o.ty) < eps && std::abs(tz - o.tz) < eps;
    }
    bool operator==(const Transform3D &) const = default;
};

} // namespace ui
