/*
 * Reports fields still set at destruction, captures and symbolises call stacks, and routes the
 * alert sound and text lookups. Capturing and symbolising are separate steps: stackList only
 * collects raw addresses, which can be stored cheaply, and readableStackList does the slow symbol
 * lookup when somebody wants to read them. The alert sound goes through a hook that is empty until
 * setAlertSound fills it.
 */
#include "engine/PXDebug.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace plexa {

void deallocControl(std::string_view className, std::initializer_list<PXFieldState> fields) {
    for (auto& f : fields) {
        if (!f.isSet) continue;
        std::string line = "Class \"";
        line += className;
        line += "\" - Instance variable \"";
        line += f.name;
        line += "\" != nil - Potential memory leak?";
        platform::log(line);
    }
}

std::vector<std::uintptr_t> stackList() {
    void* frames[256];
    // Stacks deeper than 256 frames lose their outermost part, since backtrace fills the array
    // from the innermost frame.
    int n = backtrace(frames, 256);
    std::vector<std::uintptr_t> out;
    // Frame 0 is this function itself.
    for (int i = 1; i < n; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return out;
}

std::vector<std::string> readableStackList(int start, const std::vector<std::uintptr_t>& addresses) {
    std::vector<std::string> lines;
    bool any = false;
    // A negative start counts as 0, and a start past the end gives an empty list.
    for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < addresses.size(); ++i) {
        void* a = reinterpret_cast<void*>(addresses[i]);
        Dl_info info{};
        std::string line;
        if (dladdr(a, &info) && info.dli_sname) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            char off[32];
            std::snprintf(off, sizeof off, " + %lu",
                          static_cast<unsigned long>(addresses[i] - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
            // Demangling fails for plain C names such as main; the raw symbol is used then. The
            // buffer comes from malloc, hence the free below, which accepts null.
            line = std::string(status == 0 && demangled ? demangled : info.dli_sname) + off;
            std::free(demangled);
            if (info.dli_fname) line += std::string(" (") + info.dli_fname + ")";
            any = true;
        } else {
            line = std::to_string(addresses[i]);
        }
        lines.push_back(std::move(line));
    }
    if (!any) {
        lines.clear();
        for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < addresses.size(); ++i)
            lines.push_back(std::to_string(addresses[i]));
    }
    return lines;
}

namespace {
std::atomic<void (*)()> alertSoundHook{nullptr};
}

void alertSound() {
    // The hook is loaded once into a local, so a change between the test and the call cannot turn
    // the call into one through null.
    if (auto sound = alertSoundHook.load()) sound();
}

void setAlertSound(void (*sound)()) { alertSoundHook = sound; }

std::string localizedStringForKey(const std::string& key, const std::string& bundleName) {
    return platform::Bundle::named(bundleName).localizedString(key);
}

} // namespace plexa
