#pragma once
// Names of OpenCL error codes, for log lines.
#include <string>

namespace tonkara {

// The name of an OpenCL 1.1 error code ("CL_SUCCESS", "CL_INVALID_VALUE", ...); any other code
// answers "Unregistred OpenCL error code: <code>".
std::string OCLWErrorString(int code);

} // namespace tonkara
