/*
 * Turns a rendered picture into an export file and paints preview sheets. writeFile starts from a
 * finished bitmap and writeRender renders under the picture's lock, in bands where it can; both
 * clear the work file, encode into it and end in completeWorkFile, which copies metadata and calls
 * moveIntoPlace. The target is replaced only by a final rename, so a failure before that leaves
 * the old file there. previewSheetLayout computes the geometry that previewSheet paints with, and
 * scaledToFit shares its drawing helper.
 */
#include "app/classes/imaging/ImageExport.h"

#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/Toolbox.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageDestination.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>

namespace tonkara {

namespace fs = std::filesystem;
using platform::BitmapImageRep;
using platform::Rect;

namespace {

// Lets a failing path set its message and return false in one statement. A null `error` just drops
// the message.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string softwareName() {
    const platform::Bundle& bundle = platform::Bundle::main();
    std::string name = bundle.infoString("CFBundleName");
    const std::string version = bundle.infoString("CFBundleShortVersionString");
    if (name.empty()) name = "Tonkara-HDR";
    return version.empty() ? name : name + " " + version;
}

// Scales an upright 8-bit RGB bitmap into the pixels of `r` (sheet coordinates, top-left origin),
// rounded to whole pixels and clipped to the sheet.
void drawScaled(const BitmapImageRep& source, const Rect& r, BitmapImageRep& sheet) {
    if (source.bitsPerSample() != 8 || source.samplesPerPixel() != 3 || source.pixelsWide() < 1 ||
        source.pixelsHigh() < 1)
        return;
    // The edges are rounded, not the size, so rectangles that share an edge still meet: x 4.4 with
    // width 10.2 covers columns 4 up to 15, which is 11 pixels.
    const int x0 = std::max(0, static_cast<int>(std::lround(r.origin.x)));
    const int y0 = std::max(0, static_cast<int>(std::lround(r.origin.y)));
    const int x1 = std::min(sheet.pixelsWide(), static_cast<int>(std::lround(r.origin.x + r.size.width)));
    const int y1 = std::min(sheet.pixelsHigh(), static_cast<int>(std::lround(r.origin.y + r.size.height)));
    if (x1 <= x0 || y1 <= y0) return;
    // cv::Mat takes only a mutable pointer, hence the const_cast; `from` is only read. Both
    // matrices wrap the bitmaps' own memory with their own row strides, so nothing is copied
    // before the resize.
    const cv::Mat from(source.pixelsHigh(), source.pixelsWide(), CV_8UC3, const_cast<std::uint8_t*>(source.bitmapData()),
                       source.bytesPerRow());
    cv::Mat to(sheet.pixelsHigh(), sheet.pixelsWide(), CV_8UC3, sheet.bitmapData(), sheet.bytesPerRow());
    // A view into the sheet. It already has the size and type that cv::resize is asked for, so
    // OpenCV writes into this memory instead of allocating a new buffer, which would leave the
    // sheet unchanged.
    cv::Mat area = to(cv::Rect(x0, y0, x1 - x0, y1 - y0));
    // INTER_AREA averages the source pixels and so avoids aliasing when reducing. One shrinking
    // side is enough to choose it.
    const bool shrinking = area.cols < from.cols || area.rows < from.rows;
    cv::resize(from, area, area.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
}

// Syncs a finished file (or a folder, for the name it now holds) to disk.
bool syncPath(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A work file left by an earlier export must never be taken for this one.
bool clearWorkFile(const std::string& workFile, std::string* error) {
    std::error_code ec;
    // Removing a file that is not there is no error. A failure counts only while something still
    // holds the name, and symlink_status looks at a link itself, so a dangling link counts too.
    fs::remove(workFile, ec);
    if (ec && fs::exists(fs::symlink_status(workFile, ec)))
        return fail(error, "Cannot replace the work file " + workFile + ": " + ec.message());
    return true;
}

// The encoder settings of the options. The work file is not synced: the metadata tool rewrites
// it, and the finished file is synced once where it is moved into place.
platform::ImageDestinationOptions destinationOptions(const ExportOptions& options, const platform::Bytes& iccProfile) {
    platform::ImageDestinationOptions o;
    switch (options.format) {
    case ExportFormat::Tiff:
        o.type = platform::ImageFileType::Tiff;
        o.tiffCompression = options.tiffCompression;
        break;
    case ExportFormat::Jpeg:
        o.type = platform::ImageFileType::Jpeg;
        o.jpegQuality = options.jpegQuality;
        break;
    case ExportFormat::Png: o.type = platform::ImageFileType::Png; break;
    case ExportFormat::PreviewSheet:
        o.type = platform::ImageFileType::Jpeg;
        o.jpegQuality = 0.9;
        break;
    }
    // This may be empty; encodeRegion then fills in the profile of the render.
    o.iccProfile = iccProfile;
    o.software = softwareName();
    o.sync = false;
    return o;
}

// The rows of a picture's region band by band, bottom band last, into the work file: bands alone
// where the picture renders them, else the region rendered whole once. Under the image lock.
// False with `why` set; `rendered` false when there was nothing to render.
bool encodeRegion(ImageSlicerProjection& picture, Rect crop, int bits, platform::ImageDestinationOptions o,
                  const std::string& workFile, bool& rendered, std::string& why) {
    rendered = false;
    // Held until the function returns, so no other holder of this lock can change the picture
    // between two bands.
    std::lock_guard imageLock(picture);
    picture.fullImageWithCrop(platform::makeRect(0, 0, 10, 10), bits);
    const std::optional<Rect> region = picture.regionForCrop(crop);
    // `rendered` is still false here, which writeRender reports as nothing to render.
    if (!region) return false;
    const int h = static_cast<int>(region->size.height);
    if (!picture.rendersRegionRows()) {
        // Not yet: bands in tile mode; the region is rendered whole there (still no upright copy).
        auto whole = picture.imageRepForRect(*region, bits);
        if (!whole) return false;
        rendered = true;
        if (o.iccProfile.empty()) o.iccProfile = whole->colorProfile();
        // Tells the encoder the stored row order, which saves the flipped copy.
        o.rowsBottomFirst = true;
        return platform::writeImage(*whole, workFile, o, &why);
    }
    // Bands of about 16 MiB: enough rows for every render worker and encoder batch.
    const std::size_t rowBytes = static_cast<std::size_t>(region->size.width) * 3 * (bits / 8);
    // At 6000 pixels and 16 bits a row takes 36000 bytes, so a band gets 466 rows. Very wide
    // pictures are held at 64 rows and narrow ones at 4096; the inner max keeps the division from
    // meeting a zero row size.
    const int bandRows = static_cast<int>(std::clamp<std::size_t>((std::size_t{16} << 20) / std::max<std::size_t>(rowBytes, 1), 64, 4096));
    platform::ImageRowWriter writer;
    for (int first = 0; first < h; first += bandRows) {
        // The last band takes what is left: 1000 rows in bands of 466 go out as 466, 466 and 68.
        const int count = std::min(bandRows, h - first);
        auto band = picture.imageRepForRectRows(*region, first, count, bits);
        // `why` stays empty here, so writeRender reports a missing render even when earlier bands
        // succeeded.
        if (!band) return false;
        // The writer can open only now, because the width and the fallback profile come from the
        // first band. Its height is that of the whole region, not of the band.
        if (first == 0) {
            rendered = true;
            if (o.iccProfile.empty()) o.iccProfile = band->colorProfile();
            if (!writer.open(workFile, band->pixelsWide(), h, 3, bits, o, &why)) return false;
        }
        // The band's rows are stored bottom first: its top row is its last.
        const auto stride = static_cast<std::ptrdiff_t>(band->bytesPerRow());
        // Starts at the last stored row and steps backwards through memory, so a band of 466 rows
        // is read from row 465 down to row 0 and reaches the encoder top row first.
        if (!writer.writeRows(band->row(count - 1), count, -stride, &why)) return false;
    }
    return writer.finish(&why);
}

} // namespace

// Zero, negative, NaN and infinite widths answer 0, which previewSheet takes for an empty layout.
// A width of 500.2 gives 501.
int PreviewSheetLayout::pixelsWide() const {
    return sheetWidth > 0 && std::isfinite(sheetWidth) ? static_cast<int>(std::ceil(sheetWidth)) : 0;
}

int PreviewSheetLayout::pixelsHigh() const {
    return sheetHeight > 0 && std::isfinite(sheetHeight) ? static_cast<int>(std::ceil(sheetHeight)) : 0;
}

std::string ImageExport::extensionForFormat(ExportFormat format) {
    switch (format) {
    case ExportFormat::Tiff: return "tif";
    case ExportFormat::Png: return "png";
    case ExportFormat::Jpeg:
    case ExportFormat::PreviewSheet: return "jpg";
    }
    return "tif";
}

std::string ImageExport::targetPathForFormat(const std::string& path, ExportFormat format) {
    fs::path p(path);
    // Whatever follows the last dot counts as the extension: for PNG, "photo.v2.tif" becomes
    // "photo.v2.png", but "photo.v2" becomes "photo.png".
    p.replace_extension(extensionForFormat(format));
    return p.string();
}

int ImageExport::tiffCompressionForIndex(int index) {
    if (index == 1) return 5;
    if (index == 2) return 32773;
    return 1;
}

std::shared_ptr<BitmapImageRep> ImageExport::uprightRender(ImageSlicerProjection& picture, Rect crop,
                                                           int bitsPerSample) {
    std::shared_ptr<BitmapImageRep> upright;
    // The flip runs under the lock as well, so the render is copied before another holder of the
    // lock can render again.
    std::lock_guard imageLock(picture);
    try {
        picture.fullImageWithCrop(platform::makeRect(0, 0, 10, 10), bitsPerSample);
        auto rendered = picture.fullImageWithCrop(crop, bitsPerSample);
        if (rendered) upright = Toolbox::flipImageRep(*rendered);
    } catch (const std::bad_alloc&) {
        // A picture larger than the memory left fails its export, not the program.
        upright.reset();
        platform::log("Unable to render the picture for export: not enough memory");
    }
    return upright;
}

PreviewSheetLayout ImageExport::previewSheetLayout(platform::Size pictureArea, int count) {
    PreviewSheetLayout l;
    const float W = static_cast<float>(pictureArea.width), H = static_cast<float>(pictureArea.height);
    // Written as a negation so that NaN is refused too. The default layout has zero sides, for
    // which previewSheet answers nullptr.
    if (!(W >= 1 && H >= 1)) return l;
    l.pictureWidth = W, l.pictureHeight = H;
    const int n = std::max(count, 0);
    float tw = 0, th = 0;
    // The thumbnails and the n - 1 gaps of 4 between them fill the picture's width, with each
    // thumbnail at most 256 wide. For W 1000, H 500 and n 5 this gives tw (1004 - 20) / 5 = 196.8
    // and th 98.4.
    if (n > 0) {
        // So many photographs that not even the gaps fit leave no room for thumbnails.
        tw = std::max(0.0f, std::min((W + 4 - 4.0f * n) / n, 256.0f));
        th = tw * H / W;
        // Tall pictures reach the height limit instead, and the width is recomputed to keep the
        // proportions: W 300, H 600 and n 1 first give 256 x 512, then 128 x 256.
        if (th > 256) {
            th = 256;
            tw = 256 * W / H;
        }
    }
    l.thumbnailWidth = tw, l.thumbnailHeight = th;
    l.sheetWidth = W + 8;
    // The 12 is three gaps of 4: above the picture, between picture and thumbnails, and below
    // them. It stays 12 without thumbnails.
    l.sheetHeight = H + 12 + th;
    l.pictureRect = platform::makeRect(4, 4, W, H);
    // Centres the row. With W 300, n 1 and tw 128, off is (308 - 136) / 2 = 86, so the thumbnail
    // spans 90 to 218 and leaves 90 on either side.
    const float off = ((W + 8) - (4.0f * n + 4 + n * tw)) * 0.5f;
    for (int i = 0; i < n && tw > 0 && th > 0; ++i)
        l.thumbnailRects.push_back(platform::makeRect(off + 4 + i * (tw + 4), l.sheetHeight - 4 - th, double(tw), double(th)));
    return l;
}

std::shared_ptr<BitmapImageRep> ImageExport::previewSheet(const BitmapImageRep& picture,
                                                          const std::vector<std::shared_ptr<BitmapImageRep>>& thumbnails,
                                                          const PreviewSheetLayout& layout) {
    const int w = layout.pixelsWide(), h = layout.pixelsHigh();
    if (w < 1 || h < 1) return nullptr;
    auto sheet = BitmapImageRep::make(w, h, 3, 8);
    sheet->setColorProfile(picture.colorProfile());
    // drawScaled skips a bitmap that is not 8-bit RGB without reporting it, so its place then
    // stays as the new sheet had it.
    drawScaled(picture, layout.pictureRect, *sheet);
    // Thumbnails and places pair up by index, so a null thumbnail leaves its own place empty
    // without shifting the later ones. A surplus on either side is ignored.
    for (std::size_t i = 0; i < thumbnails.size() && i < layout.thumbnailRects.size(); ++i)
        if (thumbnails[i]) drawScaled(*thumbnails[i], layout.thumbnailRects[i], *sheet);
    return sheet;
}

std::shared_ptr<BitmapImageRep> ImageExport::scaledToFit(const BitmapImageRep& picture, platform::Size box) {
    const int w = picture.pixelsWide(), h = picture.pixelsHigh();
    if (picture.bitsPerSample() != 8 || picture.samplesPerPixel() != 3 || w < 1 || h < 1 || !(box.width >= 1) ||
        !(box.height >= 1))
        return nullptr;
    // The smaller ratio makes both sides fit: 4000 x 3000 in a box of 256 x 256 gives 0.064 and
    // 256 x 192. Nothing caps it at 1, so a small picture is enlarged.
    const double scale = std::min(box.width / w, box.height / h);
    // Extreme proportions could round a side to 0: 10000 x 10 in 100 x 100 would be 0.1 high, and
    // is kept at 1.
    const int sw = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int sh = std::max(1, static_cast<int>(std::lround(h * scale)));
    auto scaled = BitmapImageRep::make(sw, sh, 3, 8);
    scaled->setColorProfile(picture.colorProfile());
    drawScaled(picture, platform::makeRect(0, 0, sw, sh), *scaled);
    return scaled;
}

bool ImageExport::moveIntoPlace(const std::string& from, const std::string& to, std::string* error) {
    const fs::path target(to);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // Must come before the rename; otherwise a crash could leave the target's name on data that
    // never reached the disk.
    if (!syncPath(from, false)) return fail(error, "Cannot write the export " + from + ": " + std::strerror(errno));
    if (::rename(from.c_str(), to.c_str()) == 0) {
        // The result is ignored because the target has already been replaced, and answering false
        // would suggest that the old file is still there.
        syncPath(folder, true);
        return true;
    }
    if (errno != EXDEV) return fail(error, "Cannot move the export to " + to + ": " + std::strerror(errno));
    // Another file system: a complete copy beside the target replaces it in one step.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the X's and creates the file, so the name is unique. It lies in the
    // target's folder so that the second rename stays within one file system.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(error, "Cannot write beside " + to + ": " + std::strerror(errno));
    ::close(fd);
    std::error_code ec;
    fs::copy_file(from, pattern, fs::copy_options::overwrite_existing, ec);
    // mkstemp creates its file for the owner alone, so the work file's permissions are carried
    // over. Each of these steps runs only while `ec` is clear.
    if (!ec) fs::permissions(pattern, fs::status(from, ec).permissions(), ec);
    if (!ec && !syncPath(pattern, false)) ec = std::error_code(errno, std::generic_category());
    if (ec || ::rename(pattern.c_str(), to.c_str()) != 0) {
        // The reason is taken before the clean-up, since fs::remove reuses `ec` and may change
        // errno.
        const std::string why = ec ? ec.message() : std::strerror(errno);
        fs::remove(pattern, ec);
        return fail(error, "Cannot move the export to " + to + ": " + why);
    }
    syncPath(folder, true);
    // A work file that cannot be deleted does not fail the export, as the target is complete by
    // now.
    fs::remove(from, ec);
    return true;
}

bool ImageExport::writeFile(const BitmapImageRep& picture, const platform::Bytes& iccProfile, const ExportOptions& options,
                            const std::string& workFile, const std::string& metadataSource, const std::string& target,
                            std::string* error, bool requireMetadata) {
    if (!clearWorkFile(workFile, error)) return false;
    std::string why;
    if (!platform::writeImage(picture, workFile, destinationOptions(options, iccProfile), &why))
        return fail(error, "Cannot write the image " + workFile + ": " + why);
    return completeWorkFile(workFile, metadataSource, target, error, requireMetadata);
}

bool ImageExport::writeRender(ImageSlicerProjection& picture, Rect crop, int bitsPerSample,
                              const platform::Bytes& iccProfile, const ExportOptions& options,
                              const std::string& workFile, const std::string& metadataSource,
                              const std::string& target, std::string* error, bool requireMetadata) {
    if (!clearWorkFile(workFile, error)) return false;
    bool rendered = false, written = false;
    std::string why;
    try {
        written = encodeRegion(picture, crop, bitsPerSample, destinationOptions(options, iccProfile), workFile,
                               rendered, why);
    } catch (const std::bad_alloc&) {
        // A picture larger than the memory left fails its export, not the program.
        platform::log("Unable to render the picture for export: not enough memory");
        // Running out of memory can happen after some bands were rendered; resetting this makes it
        // report "ExportNoRender" all the same.
        rendered = false;
    }
    if (!written) {
        std::error_code ec;
        // Drops a partly encoded file, which may exist if a later band failed.
        fs::remove(workFile, ec);
        if (!rendered || why.empty()) return fail(error, platform::localizedStringForKey("ExportNoRender"));
        return fail(error, "Cannot write the image " + workFile + ": " + why);
    }
    // The picture's lock was released when encodeRegion returned, so the metadata copy and the
    // move do not hold up other renders.
    return completeWorkFile(workFile, metadataSource, target, error, requireMetadata);
}

bool ImageExport::completeWorkFile(const std::string& workFile, const std::string& metadataSource,
                                   const std::string& target, std::string* error, bool requireMetadata) {
    // `requireMetadata` is tested last so that the tool also runs when its failure is to be
    // ignored. Doing this before the move means that the target's name never shows a file still
    // waiting for its metadata.
    if (!metadataSource.empty() && !ExifTool::updateImageFile(workFile, metadataSource, true) && requireMetadata) {
        std::error_code ec;
        fs::remove(workFile, ec);
        return fail(error, "Cannot copy the metadata of " + metadataSource + " into " + workFile);
    }
    return moveIntoPlace(workFile, target, error);
}

} // namespace tonkara
