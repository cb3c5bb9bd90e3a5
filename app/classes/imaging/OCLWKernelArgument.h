#pragma once
// One kernel argument: a float, an int, a byte buffer or a one-channel 2D image, with the device
// memory that carries it. The host data stays the caller's; it must outlive the argument's use.
#include "app/classes/imaging/OCLW.h"
#include "platform/graphics/Geometry.h"

#include <memory>

namespace tonkara {

class OCLWKernel;

class OCLWKernelArgument {
public:
    enum ArgType { None = 0, Float = 1, Integer = 2, Buffer = 3, Image8 = 4, Image16 = 5, Image32 = 6 };
    // Memory modes: 1 write-only, 2 read-write (both read back after execution), anything else
    // read-only.
    enum MemoryMode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

    OCLWKernelArgument() = default;
    ~OCLWKernelArgument();
    OCLWKernelArgument(const OCLWKernelArgument&) = delete;
    OCLWKernelArgument& operator=(const OCLWKernelArgument&) = delete;

    // One float / one int at `value`.
    static std::shared_ptr<OCLWKernelArgument> floatArgumentWithValue(float* value, int memoryMode);
    static std::shared_ptr<OCLWKernelArgument> integerArgumentWithValue(int* value, int memoryMode);
    // `length` bytes at `value`.
    static std::shared_ptr<OCLWKernelArgument> bufferArgumentWithValue(void* value, unsigned length, int memoryMode);
    // Packed rows of one-channel pixels of 8, 16 (unsigned, normalised) or 32 (float) bits; any
    // other depth logs "Bad bits per pixels. Should be 8, 16 or 32" and answers nullptr.
    static std::shared_ptr<OCLWKernelArgument> image2DArgumentWithValue(void* value, platform::Size size,
                                                                        int bitsPerPixel, int memoryMode);

    int index() const { return index_; }            // position in the kernel, -1 until set
    void setIndex(int index) { index_ = index; }
    int argType() const { return argType_; }
    void setArgType(int type) { argType_ = type; }
    int memoryMode() const { return memoryMode_; }
    void setMemory(int memoryMode) { memoryMode_ = memoryMode; }
    void* value() const { return value_; }
    unsigned valueLength() const { return valueLength_; }   // bytes, or an image's width in pixels
    unsigned valueLength2() const { return valueLength2_; } // an image's height in pixels
    void setValue(void* value) { value_ = value; }
    void setValue(void* value, unsigned length) { value_ = value; valueLength_ = length; }
    void setValue(void* value, unsigned width, unsigned height) {
        value_ = value; valueLength_ = width; valueLength2_ = height;
    }
    // The device buffer or image (owned), nullptr before the first write.
    cl_mem memObject() const { return memObject_; }
    // Whether execution reads this argument back (modes 1 and 2).
    bool readsBack() const { return memoryMode_ == WriteOnly || memoryMode_ == ReadWrite; }

    // Makes or refreshes the device memory, uploads the host data and sets the kernel argument.
    // Errors are logged as "Argument <index>: <error name>"; answers false when one occurred.
    bool writeArgumentToKernel(OCLWKernel& kernel);
    // Blocking read of the device memory into the host data.
    bool readArgumentFromKernel(OCLWKernel& kernel);
    // After the caller changed a scalar in place: sets the kernel argument again.
    bool argumentUpdatedForKernel(OCLWKernel& kernel);
    // Takes a new host pointer and uploads it (nothing when `kernel` is null).
    bool updateArgumentValue(void* value, OCLWKernel* kernel);

private:
    bool isScalar() const { return argType_ == Float || argType_ == Integer; }
    bool isImage() const { return argType_ >= Image8 && argType_ <= Image32; }
    std::size_t bytesPerPixel() const;
    cl_mem_flags memFlags() const;
    bool report(cl_int error) const;
    bool setScalarKernelArgument(OCLWKernel& kernel);
    bool uploadScalar(cl_command_queue queue);
    bool makeImage(cl_context context);
    bool uploadImage(cl_command_queue queue);
    void releaseMemory();

    int index_ = -1;
    int argType_ = None;
    int memoryMode_ = ReadOnly;
    void* value_ = nullptr;
    unsigned valueLength_ = 0;
    unsigned valueLength2_ = 0;
    cl_mem memObject_ = nullptr;
    std::size_t memObjectBytes_ = 0;
};

} // namespace tonkara
