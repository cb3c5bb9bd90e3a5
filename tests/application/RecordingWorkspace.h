#pragma once
// For tests: a workspace that records the addresses and files it is asked to open or show instead
// of handing them to the desktop. Installed while it lives.
#include "platform/ui/Workspace.h"

#include <string>
#include <vector>

namespace controllertest {

class RecordingWorkspace : public platform::ui::Workspace {
public:
    RecordingWorkspace() : previous_(platform::ui::Workspace::installed()) { platform::ui::Workspace::install(this); }
    ~RecordingWorkspace() override { platform::ui::Workspace::install(previous_); }
    RecordingWorkspace(const RecordingWorkspace&) = delete;
    RecordingWorkspace& operator=(const RecordingWorkspace&) = delete;

    void openURL(const std::string& url) override { urls.push_back(url); }
    void openFile(const std::string& path) override { opened.push_back(path); }
    void selectFile(const std::string& path) override { selected.push_back(path); }

    std::vector<std::string> urls, opened, selected;

private:
    platform::ui::Workspace* previous_;
};

} // namespace controllertest
