#pragma once

// Internal: a plain view whose layout pass is a callback, for the containers' root views.

#include "platform/ui/view.h"

#include <functional>

namespace ui {

class ContainerView : public View {
    Q_OBJECT
public:
    explicit ContainerView(QWidget *parent = nullptr) : View(parent) {}
    std::function<void()> onLayout;
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout();
    }
};

} // namespace ui
