#pragma once
// A borderless, title-less check box drawn with one picture per state (off and on), as the brush
// strips and the brush tool bar show them. A missing picture draws nothing. A click flips the
// state and sends the action.
#include "platform/ui/Button.h"

#include <memory>
#include <string>

namespace tonkara {

class ImageCheckBox : public platform::ui::Button {
public:
    // A switch-type button, state off, without border or title, small control size.
    explicit ImageCheckBox(const platform::Rect& frame = {});

    // The pictures of the resources named `offImage` and `onImage` ("CheckBoxUnchecked.png").
    void setImageNames(const std::string& offImage, const std::string& onImage);
    void setImages(std::shared_ptr<platform::ui::Image> off, std::shared_ptr<platform::ui::Image> on);
    // The picture drawn for the current state.
    std::shared_ptr<platform::ui::Image> currentImage() const;

    // The picture of the state centred in the bounds, dimmed while disabled.
    void drawRect(const platform::Rect& dirty) override;

private:
    std::shared_ptr<platform::ui::Image> offImage_, onImage_;
};

} // namespace tonkara
