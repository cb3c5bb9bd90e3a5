#pragma once
// One OpenCL device: discovery of the default CPU and GPU devices and the device's description.
#include "app/classes/imaging/OCLW.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace tonkara {

class OCLWDevice {
public:
    explicit OCLWDevice(cl_device_id deviceId) : deviceId_(deviceId) {}
    virtual ~OCLWDevice() = default;

    static std::shared_ptr<OCLWDevice> deviceWithId(cl_device_id deviceId);
    // The first CPU (GPU) device, platforms taken in the loader's order; nullptr when there is none
    // or no platform answers.
    static std::shared_ptr<OCLWDevice> defaultCpuDevice();
    static std::shared_ptr<OCLWDevice> defaultGpuDevice();
    // Every device of every platform; those whose type is "Gpu" or "Cpu".
    static std::vector<std::shared_ptr<OCLWDevice>> allDevices();
    static std::vector<std::shared_ptr<OCLWDevice>> gpuDevices();
    static std::vector<std::shared_ptr<OCLWDevice>> cpuDevices();

    // The OpenCL identifier (not owned; device identifiers are not reference-counted here).
    cl_device_id deviceId() const { return deviceId_; }
    // CL_DEVICE_NAME with runs of spaces collapsed and both ends trimmed; "" when the query fails.
    std::string name() const;
    // "Default", "Cpu", "Gpu", "Accelerator", or "" for any other type (or a failed query).
    // Virtual so that a stand-in device can report another type.
    virtual std::string type() const;
    std::string version() const;        // CL_DEVICE_VERSION, trimmed
    std::string driverVersion() const;  // CL_DRIVER_VERSION, trimmed
    // Empty dictionary without image support, else {"ImageSupport": {"Image2DMaxHeight", ...}}.
    platform::Value imageSupport() const;
    // "Name", "Vendor", "Version", "DriverVersion", "ImageSupport" (when supported), "Type" (when known).
    platform::Value deviceDescription() const;

    // The raw info text of `param` (read into a buffer of `capacity` bytes); "" when the query fails.
    std::string infoString(cl_device_info param, std::size_t capacity = 1024) const;

private:
    static std::shared_ptr<OCLWDevice> firstDeviceOfType(cl_device_type type);
    cl_device_id deviceId_;
};

using OCLWDeviceList = std::vector<std::shared_ptr<OCLWDevice>>;

} // namespace tonkara
