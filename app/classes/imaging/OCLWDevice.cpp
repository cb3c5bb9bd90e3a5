/*
 * Finds OpenCL devices and turns the driver's answers about them into text and dictionaries.
 * Discovery walks the platforms in the loader's order: one path stops at the first device of a
 * type, the other wraps every device and lets devicesOfType filter by the text type() gives. A
 * device object holds only its identifier, so each property is asked of the driver anew at every
 * call. A failed query shows as an empty, missing or zero result, not as an error.
 */
#include "app/classes/imaging/OCLWDevice.h"

#include "app/classes/imaging/OCLWText.h"

namespace tonkara {

namespace {

// OpenCL's usual two calls: the first asks for the count, the second fills a vector of that size.
// An error or a count of 0 gives an empty list, so callers simply have nothing to loop over.
std::vector<cl_platform_id> platformIds() {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return {};
    std::vector<cl_platform_id> ids(count);
    if (clGetPlatformIDs(count, ids.data(), nullptr) != CL_SUCCESS) return {};
    return ids;
}

std::vector<cl_device_id> deviceIds(cl_platform_id platform, cl_device_type type) {
    cl_uint count = 0;
    // A platform without a device of the type answers with an error code, which is treated like a
    // count of 0.
    if (clGetDeviceIDs(platform, type, 0, nullptr, &count) != CL_SUCCESS || count == 0) return {};
    std::vector<cl_device_id> ids(count);
    if (clGetDeviceIDs(platform, type, count, ids.data(), nullptr) != CL_SUCCESS) return {};
    return ids;
}

// T must be the type OpenCL defines for the parameter, since its size is passed along: cl_bool for
// image support, std::size_t for the image limits.
template <class T> bool deviceInfo(cl_device_id id, cl_device_info param, T& out) {
    return clGetDeviceInfo(id, param, sizeof(T), &out, nullptr) == CL_SUCCESS;
}

} // namespace

std::shared_ptr<OCLWDevice> OCLWDevice::deviceWithId(cl_device_id deviceId) {
    return std::make_shared<OCLWDevice>(deviceId);
}

// A machine may carry several drivers (a CPU one beside a GPU one); the first platform that has a
// device of the type wins, so a GPU behind the second driver is still found.
std::shared_ptr<OCLWDevice> OCLWDevice::firstDeviceOfType(cl_device_type type) {
    for (cl_platform_id platform : platformIds()) {
        cl_device_id id = nullptr;
        if (clGetDeviceIDs(platform, type, 1, &id, nullptr) == CL_SUCCESS && id) return deviceWithId(id);
    }
    return nullptr;
}

std::shared_ptr<OCLWDevice> OCLWDevice::defaultCpuDevice() { return firstDeviceOfType(CL_DEVICE_TYPE_CPU); }
std::shared_ptr<OCLWDevice> OCLWDevice::defaultGpuDevice() { return firstDeviceOfType(CL_DEVICE_TYPE_GPU); }

OCLWDeviceList OCLWDevice::allDevices() {
    OCLWDeviceList devices;
    for (cl_platform_id platform : platformIds())
        for (cl_device_id id : deviceIds(platform, CL_DEVICE_TYPE_ALL)) devices.push_back(deviceWithId(id));
    return devices;
}

// Lists all devices afresh on each call, so the results are new objects: compare deviceId(), not
// pointers. `type` must be spelled as type() returns it.
static OCLWDeviceList devicesOfType(const std::string& type) {
    OCLWDeviceList matching;
    for (auto& device : OCLWDevice::allDevices())
        if (device->type() == type) matching.push_back(device);
    return matching;
}

OCLWDeviceList OCLWDevice::gpuDevices() { return devicesOfType("Gpu"); }
OCLWDeviceList OCLWDevice::cpuDevices() { return devicesOfType("Cpu"); }

std::string OCLWDevice::infoString(cl_device_info param, std::size_t capacity) const {
    std::string buffer(capacity, '\0');
    // A text that does not fit in `capacity` bytes, terminator included, fails the query and gives
    // "", not a cut text.
    if (clGetDeviceInfo(deviceId_, param, capacity, buffer.data(), nullptr) != CL_SUCCESS) return {};
    return buffer.substr(0, buffer.find('\0'));
}

std::string OCLWDevice::name() const { return OCLWCollapsedAndTrimmed(infoString(CL_DEVICE_NAME)); }

std::string OCLWDevice::type() const {
    cl_device_type type = 0;
    if (!deviceInfo(deviceId_, CL_DEVICE_TYPE, type)) return {};
    // The type is a bit field compared as a whole: CPU (2) and default (1) set together give 3,
    // which matches no case.
    switch (type) {
    case CL_DEVICE_TYPE_DEFAULT: return "Default";
    case CL_DEVICE_TYPE_CPU: return "Cpu";
    case CL_DEVICE_TYPE_GPU: return "Gpu";
    case CL_DEVICE_TYPE_ACCELERATOR: return "Accelerator";
    default: return {};
    }
}

std::string OCLWDevice::version() const { return OCLWTrimmed(infoString(CL_DEVICE_VERSION)); }
std::string OCLWDevice::driverVersion() const { return OCLWTrimmed(infoString(CL_DRIVER_VERSION)); }

platform::Value OCLWDevice::imageSupport() const {
    platform::Value result = platform::Value::dictionary();
    cl_bool supported = CL_FALSE;
    if (!deviceInfo(deviceId_, CL_DEVICE_IMAGE_SUPPORT, supported) || supported != CL_TRUE) return result;
    platform::Value limits = platform::Value::dictionary();
    const std::pair<const char*, cl_device_info> queries[] = {
        {"Image2DMaxHeight", CL_DEVICE_IMAGE2D_MAX_HEIGHT}, {"Image2DMaxWidth", CL_DEVICE_IMAGE2D_MAX_WIDTH},
        {"Image3DMaxHeight", CL_DEVICE_IMAGE3D_MAX_HEIGHT}, {"Image3DMaxWidth", CL_DEVICE_IMAGE3D_MAX_WIDTH},
        {"Image3DMaxDepth", CL_DEVICE_IMAGE3D_MAX_DEPTH}};
    for (const auto& [key, param] : queries) {
        // Preset because the query's result is not checked: a limit that cannot be read is listed
        // as 0.
        std::size_t value = 0;
        deviceInfo(deviceId_, param, value);
        limits.set(key, platform::Value(static_cast<unsigned long long>(value)));
    }
    result.set("ImageSupport", limits);
    return result;
}

platform::Value OCLWDevice::deviceDescription() const {
    platform::Value description = platform::Value::dictionary();
    description.set("Name", name());
    // Vendor and DriverVersion go in as the driver returns them, while Name and Version are
    // trimmed.
    description.set("Vendor", infoString(CL_DEVICE_VENDOR));
    description.set("Version", version());
    description.set("DriverVersion", infoString(CL_DRIVER_VERSION));
    const platform::Value images = imageSupport();
    if (images.contains("ImageSupport")) description.set("ImageSupport", images["ImageSupport"]);
    const std::string kind = type();
    if (!kind.empty()) description.set("Type", kind);
    return description;
}

} // namespace tonkara
