#pragma once
// Raised for programming errors, such as an abstract rendering operation that a subclass did not
// provide; carries the exception's name and the reason text.
#include <stdexcept>
#include <string>

namespace tonkara {

class InternalInconsistencyException : public std::logic_error {
public:
    explicit InternalInconsistencyException(const std::string& reason) : std::logic_error(reason) {}
    static constexpr const char* name = "NSInternalInconsistencyException";
    const char* reason() const noexcept { return what(); }
};

} // namespace tonkara
