#pragma once
// What shows alerts, file panels and pop-up menus. The default presenter uses Qt's dialogs and
// menus; tests install a ScriptedPresenter that answers from a script and records what was asked.
#include "platform/graphics/Geometry.h"
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class Menu;
class MenuItem;
class View;
class Window;

enum class AlertStyle { Warning, Informational, Critical };

struct AlertRequest {
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // 1 to 3, the first is the default
    AlertStyle style = AlertStyle::Warning;
};

struct FilePanelRequest {
    bool save = false;
    std::string title, message, prompt;
    std::string directory;       // start folder, may be empty
    std::string nameFieldValue;  // save panels: proposed file name
    std::vector<std::string> allowedFileTypes; // extensions without dots; empty: any
    bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;
    bool canCreateDirectories = true;
    View* accessoryView = nullptr; // shown in the panel, not owned
    Window* sheetWindow = nullptr; // run as a sheet on this window when set
};

struct FilePanelAnswer {
    int result = 0; // 1 OK, 0 cancel
    std::vector<std::string> paths;
};

class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;
    // Answers 1 for the first button, 0 for the second, -1 for the third.
    virtual int runAlert(const AlertRequest& request) = 0;
    virtual FilePanelAnswer runFilePanel(const FilePanelRequest& request) = 0;
    // A sheet: `done` runs later on the main loop, never inside this call.
    virtual void beginFilePanel(const FilePanelRequest& request, std::function<void(FilePanelAnswer)> done) = 0;
    // Answers the chosen item (not yet performed) or nullptr.
    virtual MenuItem* popUpMenu(Menu& menu, View* view, Point location) = 0;

    // The installed presenter (a ScriptedPresenter while one lives), else the Qt one.
    static ModalPresenter& current();
    static void install(ModalPresenter* presenter); // nullptr: back to Qt's
    static ModalPresenter* installed();
};

} // namespace platform::ui
