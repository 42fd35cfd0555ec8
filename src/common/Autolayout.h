#pragma once

// A new view of class T made with its plain constructor, for code that places it by its own layout
// rather than by an autoresizing mask (the kit has no constraint solver: layoutSubviews places it).
template <class T>
T *autolayoutView()
{
    return new T();
}
