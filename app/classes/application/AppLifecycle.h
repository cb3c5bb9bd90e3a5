#pragma once
// The application controller's life-cycle state: the flags start-up reads from the preferences and
// the interface, the folders remembered between runs, the single-instance guard, and what ends
// the event loop and the process. Its work is the part of start-up and shut-down that needs
// nothing but this state and the user defaults. Main thread only.
#include "app/classes/application/SingleInstanceGuard.h"

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class AppLifecycle {
public:
    // Default handlers: Qt's quit ends the event loop; the exit handler ends the process at once.
    AppLifecycle();

    // A stored preference read as a bool: numbers as numbers, texts as the platform's text-to-bool
    // reading ("YES", "true", a non-zero number); anything else answers `absent`.
    static bool preferenceBool(const platform::Value& v, bool absent);
    // A stored preference read as a text: texts as they are, numbers in their text form.
    static std::string preferenceString(const platform::Value& v);
    // Whether the news is new for a stored revision (empty: none stored) and the current version:
    // compared without their last dot-separated component, so a bug-fix release brings no news.
    // The one rule of start-up (the panel shown) and of closing the panel (the alert that the news
    // stays in the Help menu).
    static bool newsIsDue(const std::string& storedRevision, const std::string& currentVersion);
    // Takes the lock of the application's temporary folder, which a running copy holds for its whole
    // run: the single-instance check alone misses a copy started with another runtime folder, and
    // that copy would empty this one's work. False when another copy holds it.
    bool lockTemporaryFolder();
    // Removes everything inside the application's temporary folder but its lock file (logs when it
    // cannot); only while this copy holds the lock. `lastTime` (at quit) also removes the lock file.
    void emptyTemporaryFolder(bool lastTime = false);
    static constexpr const char* temporaryFolderLockName = "in-use";

    // The folders and the exposure-control switch from the user defaults (absent keys change nothing,
    // except the switch, which is off then).
    void loadPreferences();
    // The folders when known, the exposure-control switch always.
    void savePreferences() const;
    // Marks the preferences reset and removes the reset keys from the user defaults; the state in
    // memory is left as it is.
    void resetPreferences();

    std::string appType;
    bool applicationDefaultsReseted = false;
    bool displayStickies = true;
    bool autoSwitchPencil = true;
    bool disableExifControl = false;
    bool enableDualIsoMode = false;
    bool gpuDeviceFound = false;
    bool newsPanelDue = false;
    bool terminating = false, terminated = false;
    int imageProcessed = 0, imageCount = 0;
    std::string lastImportDirectory, lastExportDirectory;
    std::string currentVersion;
    std::unique_ptr<SingleInstanceGuard> instanceGuard;
    std::unique_ptr<SingleInstanceGuard> temporaryFolderGuard;
    std::vector<std::string> offeredCrashReports;
    std::function<void()> terminateHandler;
    std::function<void(int)> exitHandler;
};

} // namespace tonkara
