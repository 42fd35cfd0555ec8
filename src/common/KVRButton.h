#pragma once

#include "platform/ui/button.h"

#include <QVariant>

// A button that carries one payload (`data`) from the cell or screen that made it to its action. Its
// image view fills the button and shows the image aspect-fit unless told otherwise.
class KVRButton : public ui::Button
{
    Q_OBJECT

public:
    explicit KVRButton(ui::ButtonType type = ui::ButtonType::Custom, QWidget *parent = nullptr);
    explicit KVRButton(QWidget *parent)
        : KVRButton(ui::ButtonType::Custom, parent)
    {
    }

    QVariant data() const { return m_data; }
    void setData(const QVariant &data) { m_data = data; }

    void layoutSubviews() override;

private:
    QVariant m_data;
};
