/*
 * Checks the OpenCL wrapper from its text helpers up to kernels that run on a real device. The
 * fixture picks a device and makes a temporary folder; a test writes its kernel source there,
 * loads it with a context, compiles it, sets the arguments and runs it. Arguments hold pointers to
 * host variables, so results appear in those variables after a run with read-back, and a changed
 * input has to be announced before the next run. Failures come back as null or false with a line
 * in the log, which the tests capture.
 */
#include "app/classes/imaging/OCLWContext.h"
#include "app/classes/imaging/OCLWDevice.h"
#include "app/classes/imaging/OCLWErrorString.h"
#include "app/classes/imaging/OCLWKernel.h"
#include "app/classes/imaging/OCLWKernelArgument.h"
#include "app/classes/imaging/OCLWPlatformDescriptions.h"
#include "app/classes/imaging/OCLWText.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace tonkara;
namespace fs = std::filesystem;

// The cases sit at the edges of the known ranges: -14 and -30 are named while -15 and -29 between
// them are not, and -65 lies just past the last name. The spelling "Unregistred" is part of the
// expected text.
TEST(OCLWErrorString, NamesTheOpenCL11CodesOnly) {
    const std::pair<int, const char*> cases[] = {
        {0, "CL_SUCCESS"},
        {-1, "CL_DEVICE_NOT_FOUND"},
        {-11, "CL_BUILD_PROGRAM_FAILURE"},
        {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
        {-30, "CL_INVALID_VALUE"},
        {-46, "CL_INVALID_KERNEL_NAME"},
        {-64, "CL_INVALID_PROPERTY"},
        {-15, "Unregistred OpenCL error code: -15"},
        {-29, "Unregistred OpenCL error code: -29"},
        {-65, "Unregistred OpenCL error code: -65"},
        {1, "Unregistred OpenCL error code: 1"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(OCLWErrorString(code), name) << code;
}

TEST(OCLWText, CollapsesSpaceRunsAndTrims) {
    // The length 28 is given because the string has a zero byte in it; without a length the
    // constructor would stop there. The result shows that the text ends at that byte and "junk" is
    // left out.
    EXPECT_EQ(OCLWCollapsedAndTrimmed(std::string("  Radeon   Pro    560 \n\0junk", 28)), "Radeon Pro 560");
    EXPECT_EQ(OCLWCollapsedAndTrimmed("Intel(R)  Core(TM) "), "Intel(R) Core(TM)");
    // Trimming alone keeps the double space inside the text; only the collapsing variant shortens
    // it.
    EXPECT_EQ(OCLWTrimmed("\t OpenCL 1.2  (build)\r\n"), "OpenCL 1.2  (build)");
    EXPECT_EQ(OCLWSplitAtSpaces("cl_khr_icd cl_khr_fp64"), (std::vector<std::string>{"cl_khr_icd", "cl_khr_fp64"}));
}

// The tests below run real kernels on whatever device the installed drivers offer (PoCL's CPU
// device on a machine without a GPU); they skip only when there is no OpenCL device at all.
class OCLWDeviceTest : public ::testing::Test {
protected:
    // Prefers a CPU device and otherwise takes the first one listed. A skip here also skips the
    // test body, so tests may use `device` without a null check.
    void SetUp() override {
        device = OCLWDevice::defaultCpuDevice();
        if (!device) {
            auto all = OCLWDevice::allDevices();
            if (all.empty()) GTEST_SKIP() << "no OpenCL platform or device on this machine";
            device = all.front();
        }
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/oclw-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no folder has been made yet.
        if (!folder.empty()) fs::remove_all(folder);
    }
    std::string writeKernel(const std::string& fileName, const std::string& source) {
        const std::string path = folder + "/" + fileName;
        // The stream is a temporary that closes at the end of this statement, so the source is
        // completely on disk before the path is handed on.
        std::ofstream(path) << source;
        return path;
    }
    // Answers nullptr when the context, the loading or the build fails, so callers assert on the
    // result before using it.
    std::shared_ptr<OCLWKernel> compiledKernel(const std::string& fileName, const std::string& source) {
        auto context = OCLWContext::contextWithDevice(device);
        if (!context) return nullptr;
        return OCLWKernel::compiledKernelWithContentsOfFile(writeKernel(fileName, source), "", context);
    }

    std::shared_ptr<OCLWDevice> device;
    std::string folder;
};

TEST_F(OCLWDeviceTest, ListsAndDescribesDevices) {
    const auto all = OCLWDevice::allDevices();
    ASSERT_FALSE(all.empty());
    // A default device is missing exactly when the list of its type is empty; the same holds for
    // the CPU below.
    EXPECT_EQ(OCLWDevice::defaultGpuDevice() == nullptr, OCLWDevice::gpuDevices().empty());
    EXPECT_EQ(OCLWDevice::defaultCpuDevice() == nullptr, OCLWDevice::cpuDevices().empty());

    const platform::Value description = device->deviceDescription();
    const std::string name = device->name();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find("  "), std::string::npos);
    EXPECT_EQ(description["Name"].toString(), name);
    EXPECT_FALSE(description["Vendor"].toString().empty());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The OpenCL standard prescribes this beginning.
    EXPECT_EQ(description["Version"].toString().rfind("OpenCL ", 0), 0u) << description["Version"].toString();
    EXPECT_FALSE(description["DriverVersion"].toString().empty());
    EXPECT_EQ(description["Type"].toString(), device->type());
    EXPECT_TRUE(device->type() == "Cpu" || device->type() == "Gpu" || device->type() == "Accelerator" ||
                device->type() == "Default");
    // Image limits are described only for devices that have them. Without the key, imageSupport()
    // is an empty dictionary, which the image test uses to decide whether to skip.
    if (description.contains("ImageSupport")) {
        EXPECT_GT(description["ImageSupport"]["Image2DMaxWidth"].toInt(), 0);
        EXPECT_GT(description["ImageSupport"]["Image3DMaxDepth"].toInt(), 0);
        EXPECT_EQ(device->imageSupport()["ImageSupport"], description["ImageSupport"]);
    } else {
        EXPECT_EQ(device->imageSupport().count(), 0u);
    }

    const platform::Value platforms = OCLWPlatformDescriptions();
    ASSERT_GE(platforms.count(), 1u);
    EXPECT_FALSE(platforms[0]["Name"].toString().empty());
    EXPECT_EQ(platforms[0]["Version"].toString().rfind("OpenCL ", 0), 0u);
    // Every platform reached through the ICD loader announces the loader extension.
    bool icd = false;
    for (const auto& extension : platforms[0]["Extensions"].asArray()) icd = icd || extension.toString() == "cl_khr_icd";
    EXPECT_TRUE(icd);
}

namespace {
// Stands in for a device of another type, to show that a context refuses mixed types.
class OtherTypeDevice : public OCLWDevice {
public:
    using OCLWDevice::OCLWDevice;
    // Answers a type that differs from the real one whatever the device is: "Gpu" becomes "Cpu"
    // and anything else becomes "Gpu".
    std::string type() const override { return OCLWDevice::type() == "Gpu" ? "Cpu" : "Gpu"; }
};
} // namespace

TEST_F(OCLWDeviceTest, ContextsNeedDevicesOfOneType) {
    auto context = OCLWContext::contextWithDevice(device);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context->context(), nullptr);
    EXPECT_EQ(context->contextDescription()["Devices"].count(), 1u);
    EXPECT_EQ(context->contextDescription()["Devices"][0]["Name"].toString(), device->name());

    platform::LogCapture log;
    // Both entries carry the same device id, so the reported type is the only difference and must
    // be the cause of the refusal.
    EXPECT_EQ(OCLWContext::contextWithDevices({device, std::make_shared<OtherTypeDevice>(device->deviceId())}), nullptr);
    EXPECT_TRUE(log.contains("Context initilization failed: all devices must have the same type."));
    // An empty list, a null among valid devices and a single null are all refused with nullptr.
    EXPECT_EQ(OCLWContext::contextWithDevices({}), nullptr);
    EXPECT_EQ(OCLWContext::contextWithDevices({device, nullptr}), nullptr);
    EXPECT_EQ(OCLWContext::contextWithDevice(nullptr), nullptr);
    EXPECT_TRUE(log.contains("No device."));
}

TEST_F(OCLWDeviceTest, RunsAKernelOnBuffersAndScalars) {
    // The kernel covers the ways an argument is passed: buffers by pointer, `factor` and `offset`
    // by value, and `total` as a pointer to a single number because the kernel writes it. Work
    // item 0 alone writes `total`, so the items do not compete for it.
    auto kernel = compiledKernel("scale.cl", R"(
        __kernel void scale(__global const float* in, __global float* out, float factor,
                            __global int* total, int offset) {
            int i = get_global_id(0);
            out[i] = in[i] * factor + offset;
            if (i == 0) *total = (int)get_global_size(0);
        })");
    ASSERT_NE(kernel, nullptr);
    EXPECT_TRUE(kernel->isCompiled());
    EXPECT_EQ(kernel->kernelName(), "scale");
    ASSERT_EQ(kernel->commandQueues().size(), 1u);

    // The -1 marks output that was never copied back; no result of the first runs is negative.
    std::vector<float> in(64), out(64, -1.0f);
    for (int i = 0; i < 64; ++i) in[i] = static_cast<float>(i);
    float factor = 2.5f;
    int total = 0, offset = 3;
    // The order must follow the kernel's parameters, as the position becomes the argument index.
    // Read-only scalars match parameters passed by value, write-only ones match a __global
    // pointer. The host variables must stay alive as long as the kernel uses them.
    kernel->setArguments({
        OCLWKernelArgument::bufferArgumentWithValue(in.data(), 64 * sizeof(float), OCLWKernelArgument::ReadOnly),
        OCLWKernelArgument::bufferArgumentWithValue(out.data(), 64 * sizeof(float), OCLWKernelArgument::WriteOnly),
        OCLWKernelArgument::floatArgumentWithValue(&factor, OCLWKernelArgument::ReadOnly),
        OCLWKernelArgument::integerArgumentWithValue(&total, OCLWKernelArgument::WriteOnly),
        OCLWKernelArgument::integerArgumentWithValue(&offset, OCLWKernelArgument::ReadOnly),
    });
    EXPECT_EQ(kernel->arguments()[3]->index(), 3);

    // Without read-back the host buffers of write-only arguments stay as they were.
    ASSERT_TRUE(kernel->executeWithGlobalSize(64, false));
    EXPECT_EQ(out[5], -1.0f);
    EXPECT_EQ(total, 0);

    ASSERT_TRUE(kernel->executeWithGlobalSize(64));
    // For example, i = 5 gives 5 x 2.5 + 3 = 15.5.
    for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(out[i], i * 2.5f + 3) << i;
    EXPECT_EQ(total, 64);

    // A scalar changed in place, then a new host value for a scalar and for the input buffer.
    factor = -1.0f;
    // Changing the host variable is not enough; this call passes the new value to the kernel. The
    // argument still points at `factor`, so no value is given.
    EXPECT_TRUE(kernel->arguments()[2]->argumentUpdatedForKernel(*kernel));
    int newOffset = 10;
    // Here the argument moves to another host variable, which is why the new address is passed.
    EXPECT_TRUE(kernel->arguments()[4]->updateArgumentValue(&newOffset, kernel.get()));
    std::vector<float> other(64, 4.0f);
    EXPECT_TRUE(kernel->arguments()[0]->updateArgumentValue(other.data(), kernel.get()));
    ASSERT_TRUE(kernel->executeWithGlobalSize(32));
    // Input 4, factor -1 and offset 10 give 4 x -1 + 10 = 6.
    EXPECT_FLOAT_EQ(out[0], 6.0f);
    EXPECT_FLOAT_EQ(out[31], 6.0f);
    // The device buffer survives between runs and is read back whole, so item 32 still shows 32 x
    // 2.5 + 3 = 83 from the run before.
    EXPECT_FLOAT_EQ(out[32], 32 * 2.5f + 3); // beyond the global size: untouched on the device
    EXPECT_EQ(total, 32);
}

TEST_F(OCLWDeviceTest, ReadWriteScalarsStartFromTheHostValue) {
    auto kernel = compiledKernel("bump.cl", "__kernel void bump(__global int* counter) { *counter += 5; }");
    ASSERT_NE(kernel, nullptr);
    int counter = 7;
    kernel->setArguments({OCLWKernelArgument::integerArgumentWithValue(&counter, OCLWKernelArgument::ReadWrite)});
    ASSERT_TRUE(kernel->executeWithGlobalSize(1));
    EXPECT_EQ(counter, 12);
    counter = 100;
    // After the first run the device holds 12. Without this update the second run would count on
    // from there to 17 and not from the new host value to 105.
    EXPECT_TRUE(kernel->arguments()[0]->argumentUpdatedForKernel(*kernel));
    ASSERT_TRUE(kernel->executeWithGlobalSize(1));
    EXPECT_EQ(counter, 105);
}

TEST_F(OCLWDeviceTest, RunsAKernelOnTwoDimensionalImages) {
    if (device->imageSupport().count() == 0) GTEST_SKIP() << "the device has no image support";
    auto kernel = compiledKernel("invert.cl", R"(
        __constant sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
        __kernel void invert(read_only image2d_t src, read_only image2d_t deep, write_only image2d_t dst,
                             write_only image2d_t ratio) {
            int2 p = (int2)(get_global_id(0), get_global_id(1));
            float v = read_imagef(src, nearest, p).x;
            write_imagef(dst, p, (float4)(1.0f - v));
            write_imagef(ratio, p, (float4)(read_imagef(deep, nearest, p).x * 2.0f + (float)p.y));
        })");
    ASSERT_NE(kernel, nullptr);

    // Width and height also differ, so swapped axes would show up in the comparison.
    const int w = 7, h = 5; // odd sizes: rows are packed without padding
    std::vector<std::uint8_t> src(w * h), dst(w * h, 0);
    std::vector<std::uint16_t> deep(w * h);
    std::vector<float> ratio(w * h, -1.0f);
    for (int i = 0; i < w * h; ++i) {
        // The largest index is 34, so the values reach 238 and 34000 and neither type wraps
        // around.
        src[i] = static_cast<std::uint8_t>(i * 7);
        deep[i] = static_cast<std::uint16_t>(i * 1000);
    }
    const platform::Size size{w, h};
    // The depth selects the host type: 8 and 16 bits are integers that the kernel sees scaled to
    // 0..1, 32 bits are floats stored as they are.
    auto dstArgument = OCLWKernelArgument::image2DArgumentWithValue(dst.data(), size, 8, OCLWKernelArgument::WriteOnly);
    kernel->setArguments({
        OCLWKernelArgument::image2DArgumentWithValue(src.data(), size, 8, OCLWKernelArgument::ReadOnly),
        OCLWKernelArgument::image2DArgumentWithValue(deep.data(), size, 16, OCLWKernelArgument::ReadOnly),
        dstArgument,
        OCLWKernelArgument::image2DArgumentWithValue(ratio.data(), size, 32, OCLWKernelArgument::WriteOnly),
    });
    ASSERT_TRUE(kernel->executeWithGlobalSizes({w, h}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            // The kernel works on src / 255, so 1 - v is stored as 255 - src.
            EXPECT_EQ(dst[i], 255 - src[i]) << x << "," << y;
            // Pixel 34 in the last row gives 34000 / 65535 x 2 + 4 = 5.0376. Values above 1
            // survive because this image holds floats.
            EXPECT_NEAR(ratio[i], deep[i] / 65535.0f * 2.0f + y, 1e-4) << x << "," << y;
        }

    // A new source image is uploaded on update.
    std::vector<std::uint8_t> white(w * h, 255);
    // Only the source is replaced; the other images stay bound. White turns into 0 at the first
    // and the last pixel.
    EXPECT_TRUE(kernel->arguments()[0]->updateArgumentValue(white.data(), kernel.get()));
    ASSERT_TRUE(kernel->executeWithGlobalSizes({w, h}));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[w * h - 1], 0);
}

TEST_F(OCLWDeviceTest, ABuildErrorFailsWithItsLog) {
    const std::string path = writeKernel("broken.cl", "__kernel void broken(__global float* a) { a[0] = ; }\n");
    // Loading reads the text without building it, so a kernel with a syntax error is still
    // returned and its name is known.
    auto kernel = OCLWKernel::kernelWithContentsOfFile(path, OCLWContext::contextWithDevice(device));
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->kernelName(), "broken");

    platform::LogCapture log;
    EXPECT_FALSE(kernel->compileKernel());
    EXPECT_FALSE(kernel->isCompiled());
    EXPECT_TRUE(log.contains("CL_BUILD_PROGRAM_FAILURE"));
    // The wording of the log belongs to the driver's compiler, so only the word "error" is looked
    // for.
    EXPECT_NE(kernel->buildLog().find("error"), std::string::npos) << kernel->buildLog();
    EXPECT_TRUE(log.contains(kernel->buildLog()));
    // The compiling factory does not hand out a kernel whose build failed, unlike the loading one
    // above.
    EXPECT_EQ(OCLWKernel::compiledKernelWithContentsOfFile(path, "", OCLWContext::contextWithDevice(device)), nullptr);

    // A kernel name that the program lacks fails too.
    kernel->setKernelString("__kernel void other(__global float* a) { a[0] = 1.0f; }");
    // This source builds, but the kernel name is still "broken" and the program contains only
    // `other`, so the failure comes when the kernel is looked up.
    EXPECT_FALSE(kernel->compileKernel());
    EXPECT_TRUE(log.contains("CL_INVALID_KERNEL_NAME"));
}

TEST_F(OCLWDeviceTest, RefusesBadInput) {
    platform::LogCapture log;
    // Twelve bytes would be enough for 2 x 2 pixels of 24 bits, so the depth is the only thing to
    // refuse.
    std::uint8_t pixels[12] = {};
    EXPECT_EQ(OCLWKernelArgument::image2DArgumentWithValue(pixels, {2, 2}, 24, 0), nullptr);
    EXPECT_TRUE(log.contains("Bad bits per pixels. Should be 8, 16 or 32"));

    // A null context does not matter for loading, so the refusals here come from the file itself.
    EXPECT_EQ(OCLWKernel::kernelWithContentsOfFile(folder + "/missing.cl", nullptr), nullptr);
    EXPECT_TRUE(log.contains("missing.cl"));
    // The byte E9 is é in Latin-1, but followed by a line break it is not valid UTF-8, so the
    // default encoding refuses the file. Read as Latin-1 it is converted, and the kernel text
    // holds the UTF-8 bytes C3 A9.
    const std::string latin = writeKernel("latin.cl", "// caf\xe9\n__kernel void latin(__global int* a) { a[0] = 1; }\n");
    EXPECT_EQ(OCLWKernel::kernelWithContentsOfFile(latin, nullptr), nullptr);
    auto decoded = OCLWKernel::kernelWithContentsOfFile(latin, nullptr, OCLWTextEncoding::Latin1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded->kernelString().find("caf\xc3\xa9"), std::string::npos);

    // A kernel without a context neither compiles nor runs.
    log.clear();
    EXPECT_FALSE(decoded->compileKernel());
    EXPECT_FALSE(decoded->executeWithGlobalSize(1));
    EXPECT_TRUE(log.contains("No devices"));
}

TEST_F(OCLWDeviceTest, DefaultCpuKernelConstructor) {
    if (!OCLWDevice::defaultCpuDevice()) GTEST_SKIP() << "no OpenCL CPU device";
    const std::string path = writeKernel("fill.cl", "__kernel void fill(__global int* a) { a[get_global_id(0)] = 9; }");
    // Finds the device and makes the context itself, so the caller supplies only the path and the
    // build options.
    auto kernel = OCLWKernel::compiledKernelOnDefaultCpuWithContentsOfFile(path, "-cl-std=CL1.2");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->buildOption(), "-cl-std=CL1.2");
    int values[4] = {0, 0, 0, 0};
    kernel->setArguments({OCLWKernelArgument::bufferArgumentWithValue(values, sizeof values, OCLWKernelArgument::ReadWrite)});
    // Four work items fill the four integers, so checking the first and the last covers both ends
    // of the range.
    ASSERT_TRUE(kernel->executeWithGlobalSize(4));
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(values[3], 9);

    // Where no GPU exists, the GPU constructor says so and gives a kernel without a context.
    if (!OCLWDevice::defaultGpuDevice()) {
        platform::LogCapture log;
        // The missing device shows in the null context and the log, not in the return value, so
        // callers have to check more than the pointer.
        auto gpu = OCLWKernel::kernelOnDefaultGpuWithContentsOfFile(path);
        ASSERT_NE(gpu, nullptr);
        EXPECT_EQ(gpu->context(), nullptr);
        EXPECT_TRUE(log.contains("No device."));
    }
}
