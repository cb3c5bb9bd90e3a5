/*
 * Queries the OpenCL platforms and gathers their info strings into a list of dictionaries, using
 * the text helpers to tidy the version and split the extensions. A failed platform query gives an
 * empty list, a failed string query an empty string under its key.
 */
#include "app/classes/imaging/OCLWPlatformDescriptions.h"

#include "app/classes/imaging/OCLW.h"
#include "app/classes/imaging/OCLWText.h"

namespace tonkara {

namespace {
std::string platformInfo(cl_platform_id platform, cl_platform_info param) {
    // A string longer than this buffer makes the query fail and so comes back empty.
    std::string buffer(10240, '\0');
    if (clGetPlatformInfo(platform, param, buffer.size(), buffer.data(), nullptr) != CL_SUCCESS) return {};
    return buffer.substr(0, buffer.find('\0'));
}
} // namespace

platform::Value OCLWPlatformDescriptions() {
    platform::Value list = platform::Value::array();
    cl_platform_id ids[100];
    cl_uint count = 0;
    if (clGetPlatformIDs(100, ids, &count) != CL_SUCCESS) return list;
    // OpenCL reports how many platforms exist, which may exceed the 100 requested, so the second
    // test keeps the index inside ids.
    for (cl_uint i = 0; i < count && i < 100; ++i) {
        platform::Value description = platform::Value::dictionary();
        description.set("Profile", platformInfo(ids[i], CL_PLATFORM_PROFILE));
        description.set("Version", OCLWCollapsedAndTrimmed(platformInfo(ids[i], CL_PLATFORM_VERSION)));
        description.set("Name", platformInfo(ids[i], CL_PLATFORM_NAME));
        description.set("Vendor", platformInfo(ids[i], CL_PLATFORM_VENDOR));
        platform::Value extensions = platform::Value::array();
        for (auto& extension : OCLWSplitAtSpaces(platformInfo(ids[i], CL_PLATFORM_EXTENSIONS)))
            extensions.append(extension);
        description.set("Extensions", extensions);
        list.append(description);
    }
    return list;
}

} // namespace tonkara
