#pragma once
// A dark slider whose double click puts back a default value and sends the action; off until a
// default is given.
#include "app/classes/view/DarkSlider.h"

namespace tonkara {

class DarkDoubleClickSlider : public DarkSlider {
public:
    explicit DarkDoubleClickSlider(const platform::Rect& frame = {});

    // Stores the value a double click restores and turns the double-click reset on.
    void setDefaultValue(double value);
    double defaultValue() const { return defaultValue_; }
    bool doubleClickEnabled() const { return doubleClickEneabled_; }

    // Disabled: ignored. A double click with the reset on: value = defaultValue, action sent.
    // Otherwise an ordinary slider press.
    void mouseDown(const platform::ui::Event& e) override;

private:
    bool doubleClickEneabled_ = false;
    double defaultValue_ = 0;
};

} // namespace tonkara
