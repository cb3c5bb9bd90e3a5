#pragma once
// Debugging aids of the engine: the leak check run at the end of every engine destructor, the
// call-stack helpers, the alert sound and the engine's localisation lookup. The object monitor and
// the test runner are PXObject's.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace plexa {

// One reference field of a class, as its destructor left it: the field's name and whether it still
// holds something (a pointer, an owned reference, a C string).
struct PXFieldState {
    const char* name;
    bool isSet;
};
// Helper for the field table: any pointer-like field (raw, shared_ptr, weak_ptr, C string).
template <typename P> bool fieldIsSet(const P& p) { return static_cast<bool>(p); }

// The leak check. Each destructor ends with it, naming its own class and listing the reference
// fields that class itself declares (not inherited ones: each level checks its own). Every field
// still set is logged as
//   Class "<class>" - Instance variable "<field>" != nil - Potential memory leak?
// Cheap: a few pointer tests; it only logs.
void deallocControl(std::string_view className, std::initializer_list<PXFieldState> fields);

// The calling thread's call-stack return addresses, innermost first.
std::vector<std::uintptr_t> stackList();
// Symbolised addresses from `start` on, one line per address; when nothing can be symbolised,
// the decimal addresses.
std::vector<std::string> readableStackList(int start, const std::vector<std::uintptr_t>& addresses);

// The platform's alert sound (the windowed library installs it; without one nothing sounds).
void alertSound();
void setAlertSound(void (*sound)());

// The text for `key` in the "Localizable" table of the bundle `bundleName` (the engine's is
// "Plexa"); the key itself when the table has no such entry.
std::string localizedStringForKey(const std::string& key, const std::string& bundleName = "Plexa");

} // namespace plexa
