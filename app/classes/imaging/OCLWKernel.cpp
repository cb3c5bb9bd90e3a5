/*
 * Loads OpenCL C source from a file, builds it for the devices of a context and runs one kernel
 * function of it. The path is: read and convert the text, take the kernel name from the file name,
 * compile, set the arguments, execute. compileKernel makes the program, one queue per device
 * unless a queue was assigned, and the kernel; releaseCompiled undoes these together. Arguments
 * must be set after compiling, as a new kernel object starts without them and compileKernel does
 * not write them again. OpenCL errors go to the log and come back as false or nullptr.
 */
#include "app/classes/imaging/OCLWKernel.h"

#include "app/classes/imaging/OCLWErrorString.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace tonkara {

namespace {

// Checks the form only: a lead byte tells how many bytes follow, and each of those must start with
// the bits 10. For 0xC3 0xA9, 0xC3 >> 5 is 6, so one byte follows and 0xA9 passes. A stray 0x80
// matches no lead pattern, gets 4 and is refused.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // The last following byte is at i + extra, so a sequence cut off by the end of the text is
        // refused before it is read.
        if (extra > 3 || (extra > 0 && i + extra >= s.size())) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

const char* encodingName(OCLWTextEncoding encoding) {
    switch (encoding) {
    case OCLWTextEncoding::ASCII: return "ASCII";
    case OCLWTextEncoding::Latin1: return "ISO Latin 1";
    default: return "UTF-8";
    }
}

// The file as UTF-8 text, or nullopt with `error` set.
std::optional<std::string> readText(const std::string& path, OCLWTextEncoding encoding, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "The file \"" + path + "\" couldn't be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    bool ok = true;
    if (encoding == OCLWTextEncoding::Latin1) {
        // Every byte is a valid Latin-1 character, so this branch cannot fail. Bytes from 0x80
        // become two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        std::string utf8;
        for (unsigned char c : text) {
            if (c < 0x80) utf8.push_back(static_cast<char>(c));
            else { utf8.push_back(static_cast<char>(0xC0 | (c >> 6))); utf8.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
        }
        text = std::move(utf8);
    } else if (encoding == OCLWTextEncoding::ASCII) {
        for (unsigned char c : text) ok = ok && c < 0x80;
    } else {
        ok = validUtf8(text);
    }
    if (!ok) {
        error = "The file \"" + path + "\" couldn't be read using text encoding " + encodingName(encoding) + ".";
        return std::nullopt;
    }
    return text;
}

bool logError(cl_int error) {
    if (error == CL_SUCCESS) return true;
    platform::log(OCLWErrorString(error));
    return false;
}

} // namespace

OCLWKernel::~OCLWKernel() {
    // Arguments go first: their device memory belongs to the context.
    arguments_.clear();
    releaseCompiled();
}

// Runs before each build and from the destructor. Resetting the handles keeps a second call from
// releasing them again. An assigned queue is left alone; only the queues compileKernel made are
// released.
void OCLWKernel::releaseCompiled() {
    if (kernel_) clReleaseKernel(kernel_);
    if (program_) clReleaseProgram(program_);
    for (cl_command_queue queue : ownCommandQueues_)
        if (queue) clReleaseCommandQueue(queue);
    kernel_ = nullptr;
    program_ = nullptr;
    ownCommandQueues_.clear();
    compiled_ = false;
}

std::shared_ptr<OCLWKernel> OCLWKernel::kernelWithContentsOfFile(const std::string& path,
                                                                 std::shared_ptr<OCLWContext> context,
                                                                 OCLWTextEncoding encoding) {
    std::string error;
    auto source = readText(path, encoding, error);
    if (!source) {
        platform::log(error);
        return nullptr;
    }
    auto kernel = std::make_shared<OCLWKernel>();
    kernel->setContext(std::move(context));
    kernel->setKernelString(*source);
    // For "kernels/blur.cl" the name is "blur", so the source needs a kernel function of that name
    // unless setKernelName is called before compiling.
    kernel->setKernelName(std::filesystem::path(path).stem().string());
    return kernel;
}

// Without a GPU the context is nullptr, yet a readable file still gives a kernel; compileKernel
// then logs "No devices" and fails.
std::shared_ptr<OCLWKernel> OCLWKernel::kernelOnDefaultGpuWithContentsOfFile(const std::string& path,
                                                                             OCLWTextEncoding encoding) {
    return kernelWithContentsOfFile(path, OCLWContext::contextWithDevice(OCLWDevice::defaultGpuDevice()), encoding);
}

std::shared_ptr<OCLWKernel> OCLWKernel::kernelOnDefaultCpuWithContentsOfFile(const std::string& path,
                                                                             OCLWTextEncoding encoding) {
    return kernelWithContentsOfFile(path, OCLWContext::contextWithDevice(OCLWDevice::defaultCpuDevice()), encoding);
}

// The options must be in place before the build. On failure the kernel is dropped and its
// buildLog_ with it, so the build messages are then found only in the log.
static std::shared_ptr<OCLWKernel> compiled(std::shared_ptr<OCLWKernel> kernel, const std::string& buildOptions) {
    if (!kernel) return nullptr;
    kernel->setBuildOption(buildOptions);
    return kernel->compileKernel() ? kernel : nullptr;
}

std::shared_ptr<OCLWKernel> OCLWKernel::compiledKernelWithContentsOfFile(const std::string& path,
                                                                         const std::string& buildOptions,
                                                                         std::shared_ptr<OCLWContext> context,
                                                                         OCLWTextEncoding encoding) {
    return compiled(kernelWithContentsOfFile(path, std::move(context), encoding), buildOptions);
}

std::shared_ptr<OCLWKernel> OCLWKernel::compiledKernelOnDefaultGpuWithContentsOfFile(const std::string& path,
                                                                                     const std::string& buildOptions,
                                                                                     OCLWTextEncoding encoding) {
    return compiled(kernelOnDefaultGpuWithContentsOfFile(path, encoding), buildOptions);
}

std::shared_ptr<OCLWKernel> OCLWKernel::compiledKernelOnDefaultCpuWithContentsOfFile(const std::string& path,
                                                                                     const std::string& buildOptions,
                                                                                     OCLWTextEncoding encoding) {
    return compiled(kernelOnDefaultCpuWithContentsOfFile(path, encoding), buildOptions);
}

bool OCLWKernel::hasDevices() const {
    if (context_ && !context_->devices().empty()) return true;
    platform::log("No devices");
    return false;
}

bool OCLWKernel::compileKernel() {
    buildLog_.clear();
    if (!hasDevices()) return false;
    // Comes after the device test, so a call without devices leaves an earlier build in place.
    // From here on compiled_ is false until the last step succeeds.
    releaseCompiled();

    std::vector<cl_device_id> ids;
    for (const auto& device : context_->devices()) ids.push_back(device->deviceId());

    cl_int error = CL_SUCCESS;
    const char* source = kernelString_.c_str();
    const std::size_t length = kernelString_.size();
    program_ = clCreateProgramWithSource(context_->context(), 1, &source, &length, &error);
    if (!logError(error)) {
        program_ = nullptr;
        return false;
    }

    error = clBuildProgram(program_, static_cast<cl_uint>(ids.size()), ids.data(), buildOption_.c_str(), nullptr,
                           nullptr);
    if (!logError(error)) {
        // Each device has its own log: first its size is asked, then the text, which is cut at the
        // terminator. Devices without one are passed over; the others are joined by line breaks in
        // buildLog_.
        for (cl_device_id id : ids) {
            std::size_t size = 0;
            if (clGetProgramBuildInfo(program_, id, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || !size)
                continue;
            std::string text(size, '\0');
            if (clGetProgramBuildInfo(program_, id, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr) != CL_SUCCESS)
                continue;
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            platform::log(text);
            if (!buildLog_.empty()) buildLog_ += '\n';
            buildLog_ += text;
        }
        return false;
    }

    // One queue per device, in the order of devices(): executeWithGlobalSizes pairs them by
    // position.
    if (!assignedCommandQueue_) {
        for (cl_device_id id : ids) {
            cl_command_queue queue = clCreateCommandQueue(context_->context(), id, 0, &error);
            if (!logError(error)) return false;
            ownCommandQueues_.push_back(queue);
        }
    }

    kernel_ = clCreateKernel(program_, kernelName_.c_str(), &error);
    if (!logError(error)) {
        kernel_ = nullptr;
        return false;
    }
    compiled_ = true;
    return true;
}

void OCLWKernel::setKernelName(const std::string& name) {
    // The same name keeps the build valid. A new one marks it stale, though kernel_ stays the old
    // function until compileKernel runs again.
    if (name == kernelName_) return;
    kernelName_ = name;
    compiled_ = false;
}

std::vector<cl_command_queue> OCLWKernel::commandQueues() const {
    if (assignedCommandQueue_) return {assignedCommandQueue_};
    return ownCommandQueues_;
}

void OCLWKernel::setArguments(std::vector<std::shared_ptr<OCLWKernelArgument>> arguments) {
    if (!compiled_) platform::log("Kernel not compiled");
    arguments_ = std::move(arguments);
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        // The position is the kernel's argument index. An empty entry is skipped but keeps its
        // place: {a, nullptr, b} writes 0 and 2.
        if (!arguments_[i]) continue;
        arguments_[i]->setIndex(static_cast<int>(i));
        arguments_[i]->writeArgumentToKernel(*this);
    }
}

void OCLWKernel::replaceArgumentAtIndex(std::size_t index, std::shared_ptr<OCLWKernelArgument> argument) {
    if (index >= arguments_.size()) {
        platform::log("Argument " + std::to_string(index) + ": no such argument");
        return;
    }
    auto copy = arguments_;
    copy[index] = argument;
    arguments_ = std::move(copy);
    if (!argument) return;
    argument->setIndex(static_cast<int>(index));
    argument->writeArgumentToKernel(*this);
}

bool OCLWKernel::executeWithGlobalSize(std::uint32_t globalSize, bool autoReadbackArguments) {
    // The braces make a list with one dimension, not a vector of globalSize entries: 100 becomes
    // {100}.
    return executeWithGlobalSizes({globalSize}, autoReadbackArguments);
}

bool OCLWKernel::executeWithGlobalSizes(const std::vector<std::size_t>& globalSizes, bool autoReadbackArguments) {
    if (!hasDevices()) return false;
    bool ok = true;
    const std::size_t deviceCount = context_->devices().size();
    // Each pass enqueues the full range; the work is not divided among the devices. The number of
    // sizes is the number of dimensions: {640, 480} means two dimensions and 307200 work items.
    for (std::size_t i = 0; i < deviceCount; ++i) {
        cl_command_queue queue =
            assignedCommandQueue_ ? assignedCommandQueue_ : i < ownCommandQueues_.size() ? ownCommandQueues_[i] : nullptr;
        // The call stands left of "&& ok" so that it is made even after an earlier failure; the
        // loops below do the same.
        ok = logError(clEnqueueNDRangeKernel(queue, kernel_, static_cast<cl_uint>(globalSizes.size()), nullptr,
                                             globalSizes.data(), nullptr, 0, nullptr, nullptr)) && ok;
    }
    // Enqueueing does not wait for the kernel to run. Finishing the queues first means the results
    // are complete before any argument is read back.
    for (cl_command_queue queue : commandQueues()) ok = logError(clFinish(queue)) && ok;
    if (autoReadbackArguments)
        for (const auto& argument : arguments_)
            if (argument && argument->readsBack()) ok = argument->readArgumentFromKernel(*this) && ok;
    return ok;
}

} // namespace tonkara
