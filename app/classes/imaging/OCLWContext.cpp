/*
 * Builds an OpenCL context from a list of devices and owns it until destruction. Both factories
 * end in initContext, which reads the devices stored just before, checks them, asks OpenCL for the
 * context and puts it in context_. Their caller thus gets an object with a live context or
 * nullptr. The properties and the delegate are only stored.
 */
#include "app/classes/imaging/OCLWContext.h"

#include "app/classes/imaging/OCLWErrorString.h"
#include "platform/foundation/Log.h"

namespace tonkara {

OCLWContext::~OCLWContext() {
    if (context_) clReleaseContext(context_);
}

std::shared_ptr<OCLWContext> OCLWContext::contextWithDevices(OCLWDeviceList devices, platform::Value properties,
                                                             OCLWContextCallbackDelegateProtocol* delegate) {
    auto context = std::make_shared<OCLWContext>();
    context->setDevices(std::move(devices));
    context->setProperties(std::move(properties));
    context->setDelegate(delegate);
    return context->initContext() ? context : nullptr;
}

std::shared_ptr<OCLWContext> OCLWContext::contextWithDevice(std::shared_ptr<OCLWDevice> device,
                                                            platform::Value properties,
                                                            OCLWContextCallbackDelegateProtocol* delegate) {
    // Caught here to get a log line: initContext turns a missing entry down silently.
    if (!device) {
        platform::log("No device.");
        return nullptr;
    }
    return contextWithDevices({std::move(device)}, std::move(properties), delegate);
}

bool OCLWContext::initContext() {
    if (devices_.empty() || !devices_.front()) return false;
    // Unknown types compare equal too: two devices that both report "" pass the check below.
    const std::string type = devices_.front()->type();
    std::vector<cl_device_id> ids;
    for (const auto& device : devices_) {
        if (!device) return false;
        if (device->type() != type) {
            platform::log("Context initilization failed: all devices must have the same type.");
            return false;
        }
        ids.push_back(device->deviceId());
    }
    // Naming the devices' platform lets the loader pick the right driver where several exist.
    cl_platform_id platformId = nullptr;
    // Name and value pairs closed by 0. Left empty, OpenCL gets a null pointer and the choice of
    // platform is the implementation's.
    std::vector<cl_context_properties> contextProperties;
    if (clGetDeviceInfo(ids.front(), CL_DEVICE_PLATFORM, sizeof platformId, &platformId, nullptr) == CL_SUCCESS &&
        platformId) {
        contextProperties = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platformId), 0};
    }
    cl_int error = CL_SUCCESS;
    cl_context created = clCreateContext(contextProperties.empty() ? nullptr : contextProperties.data(),
                                         static_cast<cl_uint>(ids.size()), ids.data(), nullptr, nullptr, &error);
    if (error != CL_SUCCESS || !created) {
        platform::log(OCLWErrorString(error));
        if (created) clReleaseContext(created);
        return false;
    }
    // The earlier context goes only once the new one exists, so a failed call leaves context_ as
    // it was.
    if (context_) clReleaseContext(context_);
    context_ = created;
    return true;
}

platform::Value OCLWContext::contextDescription() const {
    platform::Value list = platform::Value::array();
    // Missing entries are skipped, so positions in the list may differ from those in devices_.
    for (const auto& device : devices_)
        if (device) list.append(device->deviceDescription());
    platform::Value description = platform::Value::dictionary();
    description.set("Devices", list);
    return description;
}

} // namespace tonkara
