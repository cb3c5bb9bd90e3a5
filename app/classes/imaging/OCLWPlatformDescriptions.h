#pragma once
// A description of every installed OpenCL platform.
#include "platform/foundation/Value.h"

namespace tonkara {

// One dictionary per platform (at most 100): "Profile", "Version" (spaces collapsed, trimmed),
// "Name", "Vendor" and "Extensions" (the extension string split at spaces). Empty when no platform
// is installed.
platform::Value OCLWPlatformDescriptions();

} // namespace tonkara
