#pragma once
// A named engine exception ("UnitProcessException", "UnitMacroException") with its reason and an
// optional user-info dictionary (the offending item under a key such as "Bad output").
#include "engine/PXObject.h"
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plexa {

class PXException : public std::runtime_error {
public:
    using UserInfo = std::vector<std::pair<std::string, std::shared_ptr<const void>>>;
    PXException(std::string name, std::string reason, UserInfo userInfo = {})
        : std::runtime_error(reason), name_(std::move(name)), reason_(std::move(reason)),
          userInfo_(std::move(userInfo)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // The entry under `key`, or nullptr.
    std::shared_ptr<const void> userInfo(const std::string& key) const {
        for (auto& [k, v] : userInfo_) if (k == key) return v;
        return nullptr;
    }
    // "<name>: <reason>", the text the engine logs for an exception.
    std::string description() const { return name_ + ": " + reason_; }
private:
    std::string name_, reason_;
    UserInfo userInfo_;
};

} // namespace plexa
