#pragma once
// The desktop's services for web addresses, files and folders: the default browser, the desktop's
// opener, and the file manager showing a file selected in its folder. The default workspace talks
// to the desktop; tests install one of their own that records what was asked (installed while it
// lives, as the scripted presenter is). Main thread.
#include <string>
#include <utility>

namespace platform::ui {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens a web address in the default browser.
    virtual void openURL(const std::string& url) = 0;
    // Opens a file or folder with the desktop's opener.
    virtual void openFile(const std::string& path) = 0;
    // Shows `path` selected inside its parent folder in the file manager.
    virtual void selectFile(const std::string& path) = 0;

    // The installed workspace, else the desktop one.
    static Workspace& current();
    static void install(Workspace* workspace); // nullptr: back to the desktop one
    static Workspace* installed();
};

// The desktop: addresses and files go to the desktop's opener (xdg-open's associations);
// selectFile asks the freedesktop file manager service (org.freedesktop.FileManager1 "ShowItems")
// on the session bus and, when no file manager answers there (no bus, no service, an error
// reply), opens the parent folder instead. The bus call does not block: its answer arrives on the
// main loop, and the fallback runs from there.
class DesktopWorkspace : public Workspace {
public:
    // `busAddress`: a D-Bus address used in place of the session bus (empty: the session bus).
    explicit DesktopWorkspace(std::string busAddress = {}) : busAddress_(std::move(busAddress)) {}

    void openURL(const std::string& url) override;
    void openFile(const std::string& path) override;
    // Lives until the bus has answered (the fallback runs on this object).
    void selectFile(const std::string& path) override;

    static constexpr const char* fileManagerService = "org.freedesktop.FileManager1";
    static constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";

protected:
    // Hands a URL (web address or file:// location) to the desktop's opener; false when refused.
    virtual bool openWithDesktop(const std::string& url);

private:
    std::string busAddress_;
};

} // namespace platform::ui
