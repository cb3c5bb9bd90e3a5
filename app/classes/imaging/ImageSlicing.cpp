// Slicing: one photograph file becomes an image folder. The source is checked and decoded (upright,
// as RGB) before the old folder is touched, so a file that does not decode costs nothing; the tiles
// are then cut in parallel row bands, the description written, and the preview rendered from the new
// tiles and given the photograph's metadata by the metadata tool.
#include "app/classes/imaging/ImageSlicer.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/SaturatingCast.h"
#include "app/classes/imaging/TileCutter.h"
#include "app/classes/imaging/Toolbox.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

// Photographs sliced in parallel decode one at a time.
std::mutex& decodeLock() {
    static std::mutex lock;
    return lock;
}

// At most two photographs are held decoded at once, process-wide: one being cut with every processor
// while the next one decodes. A decoded photograph is the memory peak of slicing, so the peak stays
// the same however many photographs are sliced together. The wait blocks its thread (not a helping
// wait: a worker must not start another photograph's slicing inside it).
class DecodedPictures {
public:
    static constexpr int kMostHeld = 2;
    class Hold {
    public:
        Hold() {
            std::unique_lock lock(gate().mutex_);
            gate().freed_.wait(lock, [] { return gate().held_ < kMostHeld; });
            ++gate().held_;
        }
        ~Hold() {
            {
                std::lock_guard lock(gate().mutex_);
                --gate().held_;
            }
            gate().freed_.notify_one();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
private:
    static DecodedPictures& gate() {
        static DecodedPictures g;
        return g;
    }
    std::mutex mutex_;
    std::condition_variable freed_;
    int held_ = 0;
};

// The 8-bit RGB bitmap stretched to w x h (bilinear): the fitted render is a pixel short of the
// preview size when the side ratio rounds up.
std::shared_ptr<platform::BitmapImageRep> stretched(const platform::BitmapImageRep& from, int w, int h) {
    if (from.pixelsWide() == w && from.pixelsHigh() == h) return from.copy();
    auto to = platform::BitmapImageRep::make(w, h, 3, 8);
    const int fw = from.pixelsWide(), fh = from.pixelsHigh();
    for (int y = 0; y < h; ++y) {
        const float sy = std::clamp((y + 0.5f) * fh / h - 0.5f, 0.0f, static_cast<float>(fh - 1));
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, fh - 1);
        const float ty = sy - y0;
        for (int x = 0; x < w; ++x) {
            const float sx = std::clamp((x + 0.5f) * fw / w - 0.5f, 0.0f, static_cast<float>(fw - 1));
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, fw - 1);
            const float tx = sx - x0;
            for (int k = 0; k < 3; ++k) {
                const float top = from.row(y0)[3 * x0 + k] * (1 - tx) + from.row(y0)[3 * x1 + k] * tx;
                const float bottom = from.row(y1)[3 * x0 + k] * (1 - tx) + from.row(y1)[3 * x1 + k] * tx;
                to->row(y)[3 * x + k] = static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
            }
        }
    }
    return to;
}

std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }

// The description's exposure and camera keys from the source's properties; absent values stay out.
void addExposureData(Value& d, const platform::ImageProperties& info, const std::string& source) {
    if (info.exposureTime) d.set("ExposureTime", *info.exposureTime);
    d.set("FileName", lastComponent(source));
    const bool hasAperture = info.fNumber && *info.fNumber > 0;
    d.set("Aperture", hasAperture ? *info.fNumber : 0.0);
    if (info.isoSpeed) d.set("Iso", *info.isoSpeed);
    if (!info.lensModel.empty()) d.set("Lens", info.lensModel);
    if (!info.dateTimeOriginal.empty()) d.set("Date", info.dateTimeOriginal);
    if (!info.cameraModel.empty()) d.set("Camera", info.cameraModel);
    d.set("Depth", info.bitsPerSample);
    // Without an f-number the aperture term is that of f/1 (0), so the value stays usable; without
    // exposure time or ISO there is no exposure value and the key stays out.
    const float ev = ImageSlicer::calculateEVForTimeExposure(
        static_cast<float>(info.exposureTime.value_or(0)), hasAperture ? static_cast<float>(*info.fNumber) : 1.0f,
        static_cast<float>(info.isoSpeed.value_or(0)));
    if (std::isfinite(ev)) d.set("EV", ev);
    else platform::log("No exposure value for " + source + ": exposure time or ISO missing");
}

} // namespace

bool ImageSlicer::sliceImage() {
    const std::string folder = slicesPath();
    const std::string source = imagePath();
    if (folder.empty()) return false;
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec)) return false;

    std::string error;
    auto file = platform::ImageSource::open(source, &error);
    if (!file) {
        platform::log("Unable to slice " + source + ": " + error);
        return false;
    }
    const platform::ImageProperties info = file->properties();
    if (!pictureFitsBudget(info.pixelWidth, info.pixelHeight, &error)) {
        platform::log("Unable to slice " + source + ": too large: " + error);
        return false;
    }
    // Held until the decoded photograph has been cut and freed.
    std::optional<DecodedPictures::Hold> held(std::in_place);
    std::shared_ptr<platform::BitmapImageRep> picture;
    {
        std::lock_guard lock(decodeLock());
        picture = file->decode(info.bitsPerSample > 8 ? 16 : 8, true, &error);
    }
    file.reset();
    if (!picture) {
        platform::log("Unable to slice " + source + ": " + error);
        return false;
    }

    // The old folder goes only now that there is something to put in its place.
    fs::remove_all(folder, ec);
    if (!fs::create_directories(folder, ec) && !fs::is_directory(folder, ec)) {
        platform::log("Unable to create the image folder " + folder + ": " + ec.message());
        return false;
    }
    cleanCache();

    const int width = picture->pixelsWide(), height = picture->pixelsHigh();
    if (width != info.orientedWidth() || height != info.orientedHeight())
        platform::log("Slicing " + source + " at its decoded size " + std::to_string(width) + " x " +
                      std::to_string(height));
    Value d = Value::dictionary();
    d.set("PixelWidth", width);
    d.set("PixelHeight", height);
    addExposureData(d, info, source);
    const platform::Bytes profile = picture->colorProfile();
    if (!profile.empty()) d.set("ColorSyncProfileData", profile);

    const platform::Size slice = sliceSize();
    bool writeFailed = false;
    if (!TileCutter::cutTiles(*picture, folder, truncToInt(slice.width), truncToInt(slice.height), border(), d,
                              &writeFailed)) {
        platform::log("Unable to slice " + source + ": tile size " + std::to_string(slice.width) + " x " +
                      std::to_string(slice.height));
        return false;
    }
    picture.reset();
    held.reset();

    if (!platform::writePlistFile(d, folder + "/info.plist", platform::PlistFormat::Xml, &error)) {
        platform::log("Unable to write " + folder + "/info.plist: " + error);
        return false;
    }
    if (!setSlicerDescription(d)) return false;
    // The new folder has no alignment; the preview shows the photograph as it is.
    clearAlignment();

    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const platform::Size preview = w > h ? platform::Size{256, std::roundf(h / w * 256)}
                                         : platform::Size{std::roundf(w / h * 256), 256};
    auto rendered = fullImageRepForSize(preview);
    auto flipped = rendered ? Toolbox::flipImageRep(*rendered) : nullptr;
    auto upright = flipped ? stretched(*flipped, truncToInt(preview.width), truncToInt(preview.height)) : nullptr;
    // The preview's tiles are not needed once it is drawn, neither held by the store nor by the
    // process-wide inflated-file cache: kept there, every photograph sliced would add its planes
    // to the memory held until the cache's limit, and the next stages read them in their own order.
    setSlicesCache(nullptr);
    Compress::forgetCachedFilesInFolder(folder);
    if (!upright) {
        platform::log("Unable to render the preview of " + folder);
        return false;
    }
    upright->setColorProfile(profile);
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Jpeg;
    options.jpegQuality = 1.0;
    const std::string thumbnail = folder + "/thumbnail.jpg";
    if (!platform::writeImage(*upright, thumbnail, options, &error)) {
        platform::log("Unable to write " + thumbnail + ": " + error);
        return false;
    }
    // A failed metadata copy leaves a usable preview; it is logged by the runner.
    ExifTool::updateImageFile(thumbnail, source, true);
    if (writeFailed) platform::log("Slicing " + source + " left tiles unwritten");
    return !writeFailed;
}

} // namespace tonkara
