#pragma once
// The read-only console of the batch-processing panel. Lines arrive from any thread and are
// appended on the main thread, each stamped with the local time "HH:mm:ss.SSS"; the console
// keeps every line until cleared and scrolls to the newest.
#include "platform/ui/TextView.h"
#include <string>

namespace tonkara {

class LogView : public platform::ui::TextView {
public:
    explicit LogView(const platform::Rect& frame = {});

    // Any thread: appends "[time] text\n" on the main thread; returns once it is shown.
    void addLog(const std::string& text);
    // Main thread: the same, at once.
    void addLogOnMainThread(const std::string& text);
    // Any thread: empties the console on the main thread; returns once done.
    void clearLogs();
    // Pictures can never be dropped or pasted in.
    bool importsGraphics() const { return false; }

    // The current local time as "HH:mm:ss.SSS".
    static std::string timeStamp();
};

} // namespace tonkara
