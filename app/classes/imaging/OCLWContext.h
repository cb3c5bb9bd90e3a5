#pragma once
// An OpenCL context over devices of one type.
#include "app/classes/imaging/OCLWDevice.h"

#include <memory>

namespace tonkara {

// Declared for context observers; the context never calls it.
class OCLWContextCallbackDelegateProtocol {
public:
    virtual ~OCLWContextCallbackDelegateProtocol() = default;
};

class OCLWContext {
public:
    OCLWContext() = default;
    ~OCLWContext();
    OCLWContext(const OCLWContext&) = delete;
    OCLWContext& operator=(const OCLWContext&) = delete;

    // A context whose initContext succeeded, else nullptr. The properties are kept, not passed to
    // OpenCL; the delegate is not owned.
    static std::shared_ptr<OCLWContext> contextWithDevices(OCLWDeviceList devices, platform::Value properties = {},
                                                           OCLWContextCallbackDelegateProtocol* delegate = nullptr);
    // One device; nullptr logs "No device." and answers nullptr.
    static std::shared_ptr<OCLWContext> contextWithDevice(std::shared_ptr<OCLWDevice> device,
                                                          platform::Value properties = {},
                                                          OCLWContextCallbackDelegateProtocol* delegate = nullptr);

    // Creates the OpenCL context over `devices` (replacing an earlier one). False, with a log line,
    // when there are no devices, an entry is missing, the types differ or OpenCL refuses.
    bool initContext();
    // {"Devices": [deviceDescription of every device, in order]}.
    platform::Value contextDescription() const;

    const OCLWDeviceList& devices() const { return devices_; }
    void setDevices(OCLWDeviceList devices) { devices_ = std::move(devices); }
    const platform::Value& properties() const { return properties_; }
    void setProperties(platform::Value properties) { properties_ = std::move(properties); }
    // The OpenCL context (owned; released with this object), or nullptr before initContext.
    cl_context context() const { return context_; }
    OCLWContextCallbackDelegateProtocol* delegate() const { return delegate_; }
    void setDelegate(OCLWContextCallbackDelegateProtocol* delegate) { delegate_ = delegate; }

private:
    OCLWDeviceList devices_;
    platform::Value properties_;
    cl_context context_ = nullptr;
    OCLWContextCallbackDelegateProtocol* delegate_ = nullptr;
};

} // namespace tonkara
