#pragma once
// Open and save panels: set up, then run modal or as a sheet on a window. The answer is 1 (OK)
// or 0 (cancel); the chosen paths are read afterwards.
#include "platform/ui/ModalPresenter.h"
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class FilePanel {
public:
    void setTitle(const std::string& t) { request_.title = t; }
    void setMessage(const std::string& m) { request_.message = m; }
    void setPrompt(const std::string& p) { request_.prompt = p; }
    void setDirectory(const std::string& d) { request_.directory = d; }
    std::string directory() const { return request_.directory; }
    // Extensions without dots; empty allows any file.
    void setAllowedFileTypes(std::vector<std::string> types) { request_.allowedFileTypes = std::move(types); }
    void setCanCreateDirectories(bool on) { request_.canCreateDirectories = on; }
    // Shown inside the panel while it runs (not owned).
    void setAccessoryView(View* v) { request_.accessoryView = v; }

    int runModal();
    // Runs as a sheet; `done` gets the answer later on the main loop.
    void beginSheetModalForWindow(Window* window, std::function<void(int result)> done);
    const std::vector<std::string>& paths() const { return paths_; }
    std::string path() const { return paths_.empty() ? std::string() : paths_.front(); }

protected:
    explicit FilePanel(bool save) { request_.save = save; }
    FilePanelRequest request_;
    std::vector<std::string> paths_;
};

class OpenPanel : public FilePanel {
public:
    OpenPanel() : FilePanel(false) {}
    void setCanChooseFiles(bool on) { request_.canChooseFiles = on; }
    void setCanChooseDirectories(bool on) { request_.canChooseDirectories = on; }
    void setAllowsMultipleSelection(bool on) { request_.allowsMultipleSelection = on; }
};

class SavePanel : public FilePanel {
public:
    SavePanel() : FilePanel(true) {}
    void setNameFieldStringValue(const std::string& n) { request_.nameFieldValue = n; }
    std::string nameFieldStringValue() const { return request_.nameFieldValue; }
};

} // namespace platform::ui
