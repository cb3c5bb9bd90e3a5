/*
 * Carries a kernel argument between the caller's host memory and OpenCL device memory. The
 * factories only record type, host pointer, lengths and mode; no device is touched until
 * writeArgumentToKernel creates the memory object in the kernel's context, uploads through its
 * first queue and binds the object at index_. Reading back and updating in place reuse that
 * object, so a write has to come first. Transfers are blocking, so the host data can be changed
 * again once a call returns. OpenCL status codes pass through report, which logs a failure and
 * turns it into false.
 */
#include "app/classes/imaging/OCLWKernelArgument.h"

#include "app/classes/imaging/OCLWErrorString.h"
#include "app/classes/imaging/OCLWKernel.h"
#include "platform/foundation/Log.h"

#include <vector>

namespace tonkara {

namespace {

// Transfers use the first queue even when the kernel runs on several devices. With no queue this
// gives nullptr, and the enqueue call that receives it reports an error.
cl_command_queue firstQueue(const OCLWKernel& kernel) {
    const auto queues = kernel.commandQueues();
    return queues.empty() ? nullptr : queues.front();
}

cl_context contextOf(const OCLWKernel& kernel) {
    return kernel.context() ? kernel.context()->context() : nullptr;
}

// Asks twice: first for the number of formats, then for the formats themselves. A failed query or
// an empty list counts as unsupported.
bool formatSupported(cl_context context, cl_mem_flags flags, const cl_image_format& format) {
    cl_uint count = 0;
    if (clGetSupportedImageFormats(context, flags, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count) != CL_SUCCESS)
        return false;
    std::vector<cl_image_format> formats(count);
    if (count == 0 ||
        clGetSupportedImageFormats(context, flags, CL_MEM_OBJECT_IMAGE2D, count, formats.data(), nullptr) != CL_SUCCESS)
        return false;
    for (const auto& f : formats)
        if (f.image_channel_order == format.image_channel_order &&
            f.image_channel_data_type == format.image_channel_data_type)
            return true;
    return false;
}

} // namespace

OCLWKernelArgument::~OCLWKernelArgument() { releaseMemory(); }

void OCLWKernelArgument::releaseMemory() {
    if (memObject_) clReleaseMemObject(memObject_);
    memObject_ = nullptr;
    // The byte count drops to 0 together with the handle, because the Buffer branch of
    // writeArgumentToKernel compares it with valueLength_ to decide whether the memory can be
    // reused.
    memObjectBytes_ = 0;
}

namespace {
// The index is left at -1 here; it has to be set before the argument is written, since
// clSetKernelArg uses it as the position.
std::shared_ptr<OCLWKernelArgument> makeArgument(int type, void* value, unsigned length, unsigned height, int mode) {
    auto argument = std::make_shared<OCLWKernelArgument>();
    argument->setArgType(type);
    argument->setValue(value, length, height);
    argument->setMemory(mode);
    return argument;
}
} // namespace

std::shared_ptr<OCLWKernelArgument> OCLWKernelArgument::floatArgumentWithValue(float* value, int memoryMode) {
    return makeArgument(Float, value, 4, 0, memoryMode);
}

std::shared_ptr<OCLWKernelArgument> OCLWKernelArgument::integerArgumentWithValue(int* value, int memoryMode) {
    return makeArgument(Integer, value, 4, 0, memoryMode);
}

std::shared_ptr<OCLWKernelArgument> OCLWKernelArgument::bufferArgumentWithValue(void* value, unsigned length,
                                                                                int memoryMode) {
    return makeArgument(Buffer, value, length, 0, memoryMode);
}

std::shared_ptr<OCLWKernelArgument> OCLWKernelArgument::image2DArgumentWithValue(void* value, platform::Size size,
                                                                                 int bitsPerPixel, int memoryMode) {
    int type = None;
    switch (bitsPerPixel) {
    case 8: type = Image8; break;
    case 16: type = Image16; break;
    case 32: type = Image32; break;
    default:
        platform::log("Bad bits per pixels. Should be 8, 16 or 32");
        return nullptr;
    }
    // For images valueLength_ holds the width and valueLength2_ the height, both in pixels, not
    // bytes.
    return makeArgument(type, value, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                        memoryMode);
}

std::size_t OCLWKernelArgument::bytesPerPixel() const {
    return argType_ == Image32 ? 4 : argType_ == Image16 ? 2 : 1;
}

// The flags describe access from the kernel's side: WriteOnly means the kernel writes and the host
// reads. Any mode other than 1 or 2 falls through to read-only.
cl_mem_flags OCLWKernelArgument::memFlags() const {
    if (memoryMode_ == WriteOnly) return CL_MEM_WRITE_ONLY;
    if (memoryMode_ == ReadWrite) return CL_MEM_READ_WRITE;
    return CL_MEM_READ_ONLY;
}

bool OCLWKernelArgument::report(cl_int error) const {
    if (error == CL_SUCCESS) return true;
    platform::log("Argument " + std::to_string(index_) + ": " + OCLWErrorString(error));
    return false;
}

// A read-write scalar's device buffer starts from the host value, so the kernel reads what the
// caller set; a write-only one is left for the kernel to fill.
bool OCLWKernelArgument::uploadScalar(cl_command_queue queue) {
    if (memoryMode_ != ReadWrite || !memObject_) return true;
    return report(clEnqueueWriteBuffer(queue, memObject_, CL_TRUE, 0, 4, value_, 0, nullptr, nullptr));
}

bool OCLWKernelArgument::setScalarKernelArgument(OCLWKernel& kernel) {
    // A scalar that is read back is bound as a memory object, so the kernel must declare that
    // parameter as a pointer. Otherwise the four bytes are passed by value; OpenCL copies them
    // here, so a later change in host memory needs another call.
    if (readsBack()) return report(clSetKernelArg(kernel.kernel(), index_, sizeof(cl_mem), &memObject_));
    return report(clSetKernelArg(kernel.kernel(), index_, 4, value_));
}

// Rows are single-channel; where the driver lacks the intensity order (PoCL does), the red-only
// order holds the same samples in the first component.
bool OCLWKernelArgument::makeImage(cl_context context) {
    // The image is made anew on each write, so a changed size, depth or mode takes effect without
    // a comparison like the one for buffers.
    releaseMemory();
    cl_image_format format{};
    format.image_channel_data_type =
        argType_ == Image32 ? CL_FLOAT : argType_ == Image16 ? CL_UNORM_INT16 : CL_UNORM_INT8;
    format.image_channel_order = CL_INTENSITY;
    if (!formatSupported(context, memFlags(), format)) format.image_channel_order = CL_R;
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = valueLength_;
    desc.image_height = valueLength2_;
    cl_int error = CL_SUCCESS;
    memObject_ = clCreateImage(context, memFlags(), &format, &desc, nullptr, &error);
    // The size is counted in bytes: an Image16 of 640 x 480 gives 2 * 640 * 480 = 614400.
    if (error != CL_SUCCESS) memObject_ = nullptr;
    else memObjectBytes_ = bytesPerPixel() * valueLength_ * valueLength2_;
    return report(error);
}

bool OCLWKernelArgument::uploadImage(cl_command_queue queue) {
    const std::size_t origin[3] = {0, 0, 0};
    // The depth of 1 is what OpenCL requires for a 2D image. The two zero pitches in the call
    // below mean that host rows follow each other without padding.
    const std::size_t region[3] = {valueLength_, valueLength2_, 1};
    return report(clEnqueueWriteImage(queue, memObject_, CL_TRUE, origin, region, 0, 0, value_, 0, nullptr, nullptr));
}

bool OCLWKernelArgument::writeArgumentToKernel(OCLWKernel& kernel) {
    cl_command_queue queue = firstQueue(kernel);
    cl_context context = contextOf(kernel);
    cl_int error = CL_SUCCESS;
    bool ok = true;
    if (isScalar()) {
        if (!readsBack()) return setScalarKernelArgument(kernel);
        // Device memory for a scalar is four bytes, whatever length an earlier setValue recorded.
        valueLength_ = 4;
        if (!memObject_) {
            memObject_ = clCreateBuffer(context, memFlags(), 4, nullptr, &error);
            if (error != CL_SUCCESS) memObject_ = nullptr;
            else memObjectBytes_ = 4;
            ok = report(error);
        }
        // The upload stands before "&& ok" so that it runs and logs its own error even after a
        // failed creation, while the earlier failure still decides the answer. The buffer and
        // image branches follow the same pattern.
        ok = uploadScalar(queue) && ok;
        return setScalarKernelArgument(kernel) && ok;
    }
    if (argType_ == Buffer) {
        // A buffer made for another length would be overrun or read short: make it anew.
        if (memObject_ && memObjectBytes_ != valueLength_) releaseMemory();
        if (!memObject_) {
            memObject_ = clCreateBuffer(context, memFlags(), valueLength_, nullptr, &error);
            if (error != CL_SUCCESS) memObject_ = nullptr;
            else memObjectBytes_ = valueLength_;
            ok = report(error);
        }
        ok = report(clEnqueueWriteBuffer(queue, memObject_, CL_TRUE, 0, valueLength_, value_, 0, nullptr, nullptr)) && ok;
        return report(clSetKernelArg(kernel.kernel(), index_, sizeof(cl_mem), &memObject_)) && ok;
    }
    if (isImage()) {
        ok = makeImage(context);
        ok = uploadImage(queue) && ok;
        return report(clSetKernelArg(kernel.kernel(), index_, sizeof(cl_mem), &memObject_)) && ok;
    }
    // Reached when the type is None or outside the enum.
    return report(CL_INVALID_ARG_VALUE);
}

// The mode is not checked here, so the caller picks the arguments with readsBack(). A read-only
// scalar never gets a memory object from writeArgumentToKernel and has nothing to read.
bool OCLWKernelArgument::readArgumentFromKernel(OCLWKernel& kernel) {
    cl_command_queue queue = firstQueue(kernel);
    if (isScalar())
        return report(clEnqueueReadBuffer(queue, memObject_, CL_TRUE, 0, 4, value_, 0, nullptr, nullptr));
    if (argType_ == Buffer)
        return report(clEnqueueReadBuffer(queue, memObject_, CL_TRUE, 0, valueLength_, value_, 0, nullptr, nullptr));
    if (isImage()) {
        const std::size_t origin[3] = {0, 0, 0};
        const std::size_t region[3] = {valueLength_, valueLength2_, 1};
        return report(clEnqueueReadImage(queue, memObject_, CL_TRUE, origin, region, 0, 0, value_, 0, nullptr, nullptr));
    }
    return report(CL_INVALID_ARG_VALUE);
}

bool OCLWKernelArgument::argumentUpdatedForKernel(OCLWKernel& kernel) {
    // Buffers and images answer true with nothing uploaded; their changed contents need
    // updateArgumentValue or a full write.
    if (!isScalar()) return true;
    const bool uploaded = uploadScalar(firstQueue(kernel));
    return setScalarKernelArgument(kernel) && uploaded;
}

bool OCLWKernelArgument::updateArgumentValue(void* value, OCLWKernel* kernel) {
    if (!kernel) return true;
    // The null check comes first, so without a kernel the old pointer stays in place. The lengths
    // are not changed either: the new data must hold at least as many bytes or pixels as the old.
    value_ = value;
    cl_command_queue queue = firstQueue(*kernel);
    // A scalar that is read back is already bound through its memory object, so refreshing the
    // contents is enough; one passed by value must be set again.
    if (isScalar()) return readsBack() ? uploadScalar(queue) : setScalarKernelArgument(*kernel);
    if (argType_ == Buffer)
        return report(clEnqueueWriteBuffer(queue, memObject_, CL_TRUE, 0, valueLength_, value_, 0, nullptr, nullptr));
    if (isImage()) return uploadImage(queue);
    return report(CL_INVALID_ARG_VALUE);
}

} // namespace tonkara
