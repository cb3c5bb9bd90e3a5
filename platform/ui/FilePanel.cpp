/*
 * Runs the panel through the current ModalPresenter, as a modal run or as a sheet, and stores the
 * chosen paths before passing on the answer; an answer other than 1 clears them.
 */
#include "platform/ui/FilePanel.h"
#include <memory>

namespace platform::ui {

int FilePanel::runModal() {
    FilePanelAnswer a = ModalPresenter::current().runFilePanel(request_);
    paths_ = a.result == 1 ? a.paths : std::vector<std::string>{};
    return a.result;
}

void FilePanel::beginSheetModalForWindow(Window* window, std::function<void(int)> done) {
    FilePanelRequest r = request_;
    r.sheetWindow = window;
    // The callback writes through this, so the panel must outlive the sheet.
    ModalPresenter::current().beginFilePanel(r, [this, done = std::move(done)](FilePanelAnswer a) {
        paths_ = a.result == 1 ? a.paths : std::vector<std::string>{};
        if (done) done(a.result);
    });
}

} // namespace platform::ui
