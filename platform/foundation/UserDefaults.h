#pragma once
// The standard user defaults: key/value preferences in the user's configuration folder
// ($XDG_CONFIG_HOME/Tonkara-HDR/Tonkara-HDR.conf through QSettings). Keys are used exactly as given.
#include "platform/foundation/Value.h"
#include <memory>
#include <string>

namespace platform {

class UserDefaults {
public:
    static UserDefaults& standard();
    Value valueForKey(const std::string& key) const;     // Null when absent
    void setValueForKey(const Value& v, const std::string& key); // Null removes the key
    void synchronize();
    // For tests: another file, then the standard one again with an empty path.
    void useFile(const std::string& path);
private:
    UserDefaults();
    ~UserDefaults();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The program's helpers of the same names.
Value userDefaultsValueForKey(const std::string& key);
void setUserDefaultsValueForKey(const Value& v, const std::string& key);

} // namespace platform
