#pragma once
// What answers alerts and panels when the program runs without a screen (Qt's offscreen or
// minimal platform): nobody could ever see or press a dialog there, so instead of waiting forever
// each alert is written to the log and answered with its default button, and panels are cancelled.
#include "platform/ui/ModalPresenter.h"

namespace tonkara {

class HeadlessPresenter : public platform::ui::ModalPresenter {
public:
    int runAlert(const platform::ui::AlertRequest& request) override;
    platform::ui::FilePanelAnswer runFilePanel(const platform::ui::FilePanelRequest& request) override;
    void beginFilePanel(const platform::ui::FilePanelRequest& request,
                        std::function<void(platform::ui::FilePanelAnswer)> done) override;
    platform::ui::MenuItem* popUpMenu(platform::ui::Menu& menu, platform::ui::View* view, platform::Point location) override;

    // True on a platform without a screen.
    static bool platformIsHeadless();
};

} // namespace tonkara
