// The dual-ISO split: decoding through dcraw and writing the two exposures.
#include "app/classes/dualiso/MagicLanternDualISO.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/ImageDestination.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tonkara {

namespace fs = std::filesystem;

namespace {

void logFailure(const std::string& why) { platform::log("Dual ISO split failed: " + why); }

// The raw file's extension when it is 1 to 8 letters and digits, else "raw". The copy is named by
// us: nothing of the user's file name reaches the decoder's command line.
std::string copyExtension(const std::string& rawPath) {
    const std::string ext = fs::path(rawPath).extension().string();
    if (ext.size() < 2 || ext.size() > 9) return ".raw";
    for (std::size_t i = 1; i < ext.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return ".raw";
    return ext;
}

// A folder of our own inside the application's temporary folder (mode 0700, made by mkdtemp),
// removed with everything in it when the split ends, however it ends.
class SplitFolder {
public:
    bool make(std::string& error) {
        const std::string base = platform::applicationTemporaryDirectory();
        if (base.empty()) {
            error = "the application's temporary folder is not available";
            return false;
        }
        std::string pattern = base + "/dualiso-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a folder in " + base + ": " + std::strerror(errno);
            return false;
        }
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }
    ~SplitFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec); // does not follow links
    }

private:
    std::string path_;
};

// Runs the decoder; its exit status is not what tells success (its output is), but what it said
// is kept in `said` for the message when no output comes. False when it could not be started or
// was stopped at the timeout (its output, if any, is then not to be trusted).
bool runDecoder(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds timeout, std::string& said) {
    platform::TaskOptions options;
    options.environment["TZ"] = "UTC";
    options.minimalEnvironment = true;
    options.timeout = timeout;
    const platform::TaskResult result = platform::runTask(program, arguments, options);
    if (!result.launched || !result.error.empty()) {
        said = result.error;
        return false;
    }
    said = result.standardError;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    return true;
}

std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ")";
}

} // namespace

const std::string& MagicLanternDualISO::decoderPath() {
    static const std::string path = "/usr/bin/dcraw";
    return path;
}

std::vector<std::string> MagicLanternDualISO::decoderArguments(const std::string& copyPath, bool sixteenBits) {
    if (sixteenBits) return {"-6", "-d", "-T", copyPath};
    return {"-d", "-T", copyPath};
}

std::string MagicLanternDualISO::decoderOutputPath(const std::string& copyPath) {
    return fs::path(copyPath).replace_extension(".tiff").string();
}

std::optional<platform::ImageProperties> MagicLanternDualISO::exif(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto source = platform::ImageSource::open(path);
    if (!source) return std::nullopt;
    return source->properties();
}

bool MagicLanternDualISO::splitDualIsoWithContentsOfFile(const std::string& rawPath,
                                                         const std::vector<std::string>& savePaths,
                                                         const std::string& decoderProgram,
                                                         std::chrono::milliseconds decoderTimeout) {
    if (savePaths.size() != 2) return false;

    std::string error;
    SplitFolder folder;
    if (!folder.make(error)) {
        logFailure(error);
        return false;
    }
    const std::string copy = folder.path() + "/source" + copyExtension(rawPath);
    const std::string tiff = decoderOutputPath(copy);
    std::error_code ec;
    if (!fs::copy_file(rawPath, copy, fs::copy_options::overwrite_existing, ec)) {
        logFailure("cannot copy " + rawPath + ": " + ec.message());
        return false;
    }

    std::string said;
    if (!runDecoder(decoderProgram, decoderArguments(copy, false), decoderTimeout, said) || !exif(tiff)) {
        logFailure(withReason("the raw decoder made no image of " + rawPath, said));
        return false;
    }
    const bool finished = runDecoder(decoderProgram, decoderArguments(copy, true), decoderTimeout, said);
    const auto properties = finished ? exif(tiff) : std::nullopt;
    fs::remove(copy, ec);
    if (!properties) {
        logFailure(withReason("the raw decoder made no 16-bit image of " + rawPath, said));
        return false;
    }
    const int W = properties->pixelWidth, H = properties->pixelHeight;
    if (properties->channels != 1 || properties->bitsPerSample != 16 || W < 2 || W % 2 != 0 || H < 4) {
        logFailure("the decoded image of " + rawPath + " is not a single-channel 16-bit mosaic of even width and "
                   "at least 4 rows (" + std::to_string(W) + " x " + std::to_string(H) + ", " +
                   std::to_string(properties->channels) + " channels of " +
                   std::to_string(properties->bitsPerSample) + " bits)");
        return false;
    }

    DualIsoExposures exposures;
    {
        auto source = platform::ImageSource::open(tiff, &error);
        // The grey mosaic comes back as RGB with three equal samples; the first is read.
        auto decoded = source ? source->decode(16, false, &error) : nullptr;
        if (!decoded || decoded->pixelsWide() != W || decoded->pixelsHigh() != H) {
            logFailure(withReason("the decoded image of " + rawPath + " cannot be loaded", error));
            return false;
        }
        const std::size_t pixelStride = static_cast<std::size_t>(decoded->samplesPerPixel());
        try {
            exposures = splitMosaic(decoded->row16(0), decoded->bytesPerRow() / sizeof(std::uint16_t), pixelStride, W, H);
        } catch (const std::exception& e) { // memory running out on a huge raw
            logFailure("the mosaic of " + rawPath + " could not be split: " + e.what());
            return false;
        }
    }

    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Tiff;
    options.tiffCompression = 1;
    bool written = true;
    const DualIsoExposure* order[2] = {&exposures.first, &exposures.second};
    for (int i = 0; i < 2; ++i) {
        if (!platform::writeImage(*order[i]->bitmap, savePaths[i], options, &error)) {
            logFailure("cannot write " + savePaths[i] + ": " + error);
            written = false;
        }
    }
    return written;
}

bool MagicLanternDualISO::writeBlackAndWhiteImageBuffer(const std::uint16_t* buffer, int width, int height,
                                                        const std::string& path) {
    if (!buffer || width < 1 || height < 1) return false;
    platform::BitmapImageRep image(width, height, 1, 16);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.row16(y), buffer + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width) * 2);
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Tiff;
    std::string error;
    if (!platform::writeImage(image, path, options, &error)) {
        platform::log("Cannot write " + path + ": " + error);
        return false;
    }
    return true;
}

} // namespace tonkara
