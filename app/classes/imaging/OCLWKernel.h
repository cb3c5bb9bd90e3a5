#pragma once
// An OpenCL kernel built from a source file and run on every device of its context.
#include "app/classes/imaging/OCLWContext.h"
#include "app/classes/imaging/OCLWKernelArgument.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonkara {

enum class OCLWTextEncoding { UTF8, ASCII, Latin1 };

class OCLWKernel {
public:
    OCLWKernel() = default;
    ~OCLWKernel();
    OCLWKernel(const OCLWKernel&) = delete;
    OCLWKernel& operator=(const OCLWKernel&) = delete;

    // A kernel with the file's source and the file's name (no folder, no extension) as kernel name,
    // not compiled; nullptr (the reason logged) when the file cannot be read in `encoding`. The
    // context may be null: such a kernel neither compiles nor runs.
    static std::shared_ptr<OCLWKernel> kernelWithContentsOfFile(const std::string& path,
                                                                std::shared_ptr<OCLWContext> context,
                                                                OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);
    // The same over a context of the default GPU (CPU) device; without one "No device." is logged
    // and the kernel has no context.
    static std::shared_ptr<OCLWKernel> kernelOnDefaultGpuWithContentsOfFile(
        const std::string& path, OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);
    static std::shared_ptr<OCLWKernel> kernelOnDefaultCpuWithContentsOfFile(
        const std::string& path, OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);
    // As above with the build options set and compileKernel run: nullptr unless it succeeded.
    static std::shared_ptr<OCLWKernel> compiledKernelWithContentsOfFile(
        const std::string& path, const std::string& buildOptions, std::shared_ptr<OCLWContext> context,
        OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);
    static std::shared_ptr<OCLWKernel> compiledKernelOnDefaultGpuWithContentsOfFile(
        const std::string& path, const std::string& buildOptions, OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);
    static std::shared_ptr<OCLWKernel> compiledKernelOnDefaultCpuWithContentsOfFile(
        const std::string& path, const std::string& buildOptions, OCLWTextEncoding encoding = OCLWTextEncoding::UTF8);

    // Builds the program for every device of the context, makes one command queue per device (unless
    // one was assigned) and the kernel `kernelName`. False when any step fails, each failure logged
    // by name; a failed build also logs every device's build log, kept in buildLog().
    bool compileKernel();
    bool isCompiled() const { return compiled_; }
    // The build logs of the last compileKernel, one per device, joined by line ends.
    const std::string& buildLog() const { return buildLog_; }

    // Keeps the list and writes each argument, its index set to its position ("Kernel not compiled"
    // is logged first when the kernel is not compiled). Null entries are skipped.
    void setArguments(std::vector<std::shared_ptr<OCLWKernelArgument>> arguments);
    // Puts `argument` at `index` of a copy of the list and writes it.
    void replaceArgumentAtIndex(std::size_t index, std::shared_ptr<OCLWKernelArgument> argument);
    const std::vector<std::shared_ptr<OCLWKernelArgument>>& arguments() const { return arguments_; }

    // Runs the kernel as an NDRange over `globalSize` (one dimension) or `globalSizes` (one to three)
    // on every device, waits for all queues, then reads back the arguments of modes 1 and 2 when
    // asked. False when anything failed (each error logged).
    bool executeWithGlobalSize(std::uint32_t globalSize, bool autoReadbackArguments = true);
    bool executeWithGlobalSizes(const std::vector<std::size_t>& globalSizes, bool autoReadbackArguments = true);

    // The queues in use: the assigned one, else one per device of the context.
    std::vector<cl_command_queue> commandQueues() const;
    // A queue of the caller's (not owned) used in place of the kernel's own.
    void assignCommandQueue(cl_command_queue queue) { assignedCommandQueue_ = queue; }
    void setContext(std::shared_ptr<OCLWContext> context) { context_ = std::move(context); }
    const std::shared_ptr<OCLWContext>& context() const { return context_; }
    // A different name clears the compiled flag.
    void setKernelName(const std::string& name);
    const std::string& kernelName() const { return kernelName_; }
    void setKernelString(const std::string& source) { kernelString_ = source; }
    const std::string& kernelString() const { return kernelString_; }
    void setBuildOption(const std::string& options) { buildOption_ = options; }
    const std::string& buildOption() const { return buildOption_; }
    cl_kernel kernel() const { return kernel_; }
    cl_program program() const { return program_; }

private:
    bool hasDevices() const;
    void releaseCompiled();

    std::shared_ptr<OCLWContext> context_;
    std::string kernelString_;
    std::string kernelName_;
    std::string buildOption_;
    std::vector<std::shared_ptr<OCLWKernelArgument>> arguments_;
    cl_program program_ = nullptr;
    cl_kernel kernel_ = nullptr;
    std::vector<cl_command_queue> ownCommandQueues_;
    cl_command_queue assignedCommandQueue_ = nullptr;
    bool compiled_ = false;
    std::string buildLog_;
};

} // namespace tonkara
