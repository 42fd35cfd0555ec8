#pragma once

// Counts the events of the given types that reach the objects it is installed on, letting them through.
#include <QEvent>
#include <QObject>

#include <initializer_list>
#include <vector>

namespace lumaret::test {

struct EventCounter : QObject {
    explicit EventCounter(std::initializer_list<QEvent::Type> types) : types(types) {}
    std::vector<QEvent::Type> types;
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        for (QEvent::Type t : types)
            if (e->type() == t)
                ++count;
        return false;
    }
};

} // namespace lumaret::test
