#pragma once

// Internal: the reuse machinery the table and the collection view share. Views are made by the class
// registered for a reuse identifier; one that leaves the screen waits in its identifier's pool until
// it is handed out again after prepareForReuse. The views on screen are kept by index path.

#include "platform/ui/geometry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ui {

// V has reuseIdentifier(), prepareForReuse() and is a widget. The pool only points at its views:
// they belong to the widget they were parented to.
template <class V> class ReusePool {
public:
    using Factory = std::function<V *()>;

    void registerClass(const QString &identifier, Factory factory) { m_factories.insert(identifier, std::move(factory)); }

    // The view pooled last under the identifier, ready for another place, or null when none waits.
    // `reset` runs before the view's own prepareForReuse, so that sees the cleared state.
    // With `preferred`, the last pooled view it accepts is handed out first (the one that showed the same
    // place before, which then needs the least work to show it again).
    V *dequeue(const QString &identifier, const std::function<void(V *)> &reset = {},
               const std::function<bool(const V *)> &preferred = {})
    {
        auto it = m_pool.find(identifier);
        if (it == m_pool.end() || it->empty())
            return nullptr;
        auto pick = std::prev(it->end());
        if (preferred)
            for (auto c = it->rbegin(); c != it->rend(); ++c)
                if (preferred(*c)) {
                    pick = std::prev(c.base());
                    break;
                }
        V *v = *pick;
        it->erase(pick);
        if (reset)
            reset(v);
        v->prepareForReuse();
        return v;
    }

    // A new view of the class registered for the identifier; `fallback` makes one when there is none.
    template <class Fallback> V *make(const QString &identifier, Fallback &&fallback) const
    {
        V *v = nullptr;
        if (auto f = m_factories.find(identifier); f != m_factories.end() && *f)
            v = (*f)();
        return v ? v : fallback();
    }

    // Hides the view and pools it under its identifier; a view without one cannot be handed out again.
    // With `hide` false the caller hides it later, unless it was handed out again meanwhile.
    void enqueue(V *v, bool hide = true)
    {
        if (!v)
            return;
        if (hide || v->reuseIdentifier().isEmpty())
            v->hide();
        if (v->reuseIdentifier().isEmpty()) {
            v->deleteLater();
            return;
        }
        m_pool[v->reuseIdentifier()].push_back(v);
    }

    // How many views wait under the identifier.
    int pooled(const QString &identifier) const
    {
        auto it = m_pool.find(identifier);
        return it == m_pool.end() ? 0 : int(it->size());
    }

    void clear() { m_pool.clear(); }

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, std::vector<V *>> m_pool;
};

// The cells on screen by index path.
template <class Cell> using VisibleCells = std::map<IndexPath, Cell *>;

template <class Cell> Cell *visibleCellAt(const VisibleCells<Cell> &visible, const IndexPath &ip)
{
    auto it = visible.find(ip);
    return it != visible.end() ? it->second : nullptr;
}

template <class Cell> std::vector<Cell *> visibleCellList(const VisibleCells<Cell> &visible)
{
    std::vector<Cell *> out;
    for (const auto &[ip, cell] : visible)
        out.push_back(cell);
    return out;
}

template <class Cell> std::vector<IndexPath> visibleIndexPaths(const VisibleCells<Cell> &visible)
{
    std::vector<IndexPath> out;
    for (const auto &[ip, cell] : visible)
        out.push_back(ip);
    return out;
}

template <class Cell> std::optional<IndexPath> visibleIndexPathOf(const VisibleCells<Cell> &visible, const Cell *cell)
{
    for (const auto &[ip, c] : visible)
        if (c == cell)
            return ip;
    return std::nullopt;
}

// Takes the cell shown at the index path off the map, or null.
template <class Cell> Cell *takeVisibleCell(VisibleCells<Cell> &visible, const IndexPath &ip)
{
    auto it = visible.find(ip);
    if (it == visible.end())
        return nullptr;
    Cell *cell = it->second;
    visible.erase(it);
    return cell;
}

// Hands the cells whose index paths are not in `keep` to `drop(ip, cell)` and takes them off the map,
// before new cells are asked for, so those can reuse them.
template <class Cell, class Drop> void dropVisibleCellsExcept(VisibleCells<Cell> &visible, const QSet<IndexPath> &keep, Drop &&drop)
{
    for (auto it = visible.begin(); it != visible.end();) {
        if (keep.contains(it->first)) {
            ++it;
            continue;
        }
        drop(it->first, it->second);
        it = visible.erase(it);
    }
}

// Hands every cell to `drop(ip, cell)` and empties the map.
template <class Cell, class Drop> void dropVisibleCells(VisibleCells<Cell> &visible, Drop &&drop)
{
    for (auto &[ip, cell] : visible)
        drop(ip, cell);
    visible.clear();
}

} // namespace ui
