#pragma once
// Lets GoogleTest print Values in failure messages.
#include "platform/foundation/Value.h"

#include <ostream>

namespace platform {
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.description(); }
} // namespace platform
