#include "platform/graphics/ImageDestination.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string tidy(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& c : message)
        if (c == '\n') c = ' ';
    return message.empty() ? "unknown encoder error" : message;
}

// The mode a newly created file would get: 0666 less the umask, read without changing it (umask()
// itself is not thread-safe).
mode_t newFileMode() {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    return 0666 & ~mask;
}

// A private file beside `path` (same folder, so the final rename cannot cross file systems).
struct TemporaryFile {
    std::string path;
    int fd = -1;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

bool makeTemporaryBeside(const std::filesystem::path& target, TemporaryFile& temp, std::string* error) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = target.filename().string().substr(0, 200);
    std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fail(error, "Cannot write \"" + target.string() + "\": " + std::strerror(errno));
    temp.fd = fd;
    temp.path = pattern;
    // Keep the mode of the file being replaced, else give the usual mode of a new file.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777)
                                                                                    : newFileMode();
    ::fchmod(fd, mode);
    return true;
}

const char* formatName(ImageFileType type) {
    switch (type) {
    case ImageFileType::Jpeg: return "jpeg";
    case ImageFileType::Png: return "png";
    default: return "tiff";
    }
}

bool tiffCompressionName(int code, std::string& name) {
    switch (code) {
    case 1: name = "none"; return true;
    case 5: name = "lzw"; return true;
    case 32773: name = "packbits"; return true;
    default: return false;
    }
}

} // namespace

bool writeImage(const BitmapImageRep& image, const std::string& path, const ImageDestinationOptions& options,
                std::string* error) {
    const int w = image.pixelsWide(), h = image.pixelsHigh(), samples = image.samplesPerPixel();
    const int bits = image.bitsPerSample();
    if (path.empty()) return fail(error, "No file path given for the image");
    if (w <= 0 || h <= 0) return fail(error, "Cannot write \"" + path + "\": the image is empty");
    if ((bits != 8 && bits != 16) || samples < 1 || samples > 4)
        return fail(error, "Cannot write \"" + path + "\": unsupported pixel layout");

    const bool jpeg = options.type == ImageFileType::Jpeg;
    // JPEG has no alpha: the colour samples are written and the alpha sample skipped by the stride.
    const int channels = jpeg && (samples == 2 || samples == 4) ? samples - 1 : samples;
    OIIO::ImageSpec imageSpec(w, h, channels, jpeg || bits == 8 ? OIIO::TypeUInt8 : OIIO::TypeUInt16);
    if (channels == 1) imageSpec.channelnames = {"Y"};
    if (channels == 2) imageSpec.channelnames = {"Y", "A"};
    if (channels == 2 || channels == 4) {
        imageSpec.alpha_channel = channels - 1;
        imageSpec.attribute("oiio:UnassociatedAlpha", 1); // write the samples as they are
    }

    switch (options.type) {
    case ImageFileType::Tiff: {
        std::string compression;
        if (!tiffCompressionName(options.tiffCompression, compression))
            return fail(error, "Cannot write \"" + path + "\": unsupported TIFF compression " +
                                   std::to_string(options.tiffCompression));
        imageSpec.attribute("compression", compression);
        // No metadata travels with the bitmap (the metadata tool copies it afterwards), and this
        // OIIO/libtiff pair fails on the empty Exif directory it would otherwise write.
        imageSpec.attribute("tiff:write_exif", 0);
        break;
    }
    case ImageFileType::Jpeg: {
        // 0..1 onto libjpeg's 1..100 (0 would mean "default" to some encoders, so it is the worst instead).
        const double factor = std::isfinite(options.jpegQuality) ? options.jpegQuality : 0.9;
        const int quality = std::clamp(static_cast<int>(std::lround(factor * 100.0)), 1, 100);
        imageSpec.attribute("CompressionQuality", quality);
        break;
    }
    case ImageFileType::Png: break;
    }
    const Bytes& profile = options.iccProfile.empty() ? image.colorProfile() : options.iccProfile;
    if (!profile.empty())
        imageSpec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(profile.size())),
                       profile.data());
    if (!options.software.empty()) imageSpec.attribute("Software", options.software);

    try {
        TemporaryFile temp;
        if (!makeTemporaryBeside(path, temp, error)) return false;

        auto out = OIIO::ImageOutput::create(formatName(options.type));
        if (!out) return fail(error, "Cannot write \"" + path + "\": " + tidy(OIIO::geterror()));
        out->threads(options.threads);
        if (!out->open(temp.path, imageSpec))
            return fail(error, "Cannot write \"" + path + "\": " + tidy(out->geterror()));

        // Bottom-first rows are written in reverse through a negative row stride: no flipped copy.
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(image.bytesPerRow());
        const std::uint8_t* first = options.rowsBottomFirst ? image.row(h - 1) : image.row(0);
        const bool written = out->write_image(bits == 8 ? OIIO::TypeUInt8 : OIIO::TypeUInt16, first,
                                              samples * (bits / 8), options.rowsBottomFirst ? -rowBytes : rowBytes);
        const bool closed = out->close();
        if (!written || !closed || out->has_error())
            return fail(error, "Cannot write \"" + path + "\": " + tidy(out->geterror()));
        if (::fsync(temp.fd) != 0)
            return fail(error, "Cannot write \"" + path + "\": " + std::strerror(errno));
        ::close(temp.fd);
        temp.fd = -1;
        if (::rename(temp.path.c_str(), path.c_str()) != 0)
            return fail(error, "Cannot write \"" + path + "\": " + std::strerror(errno));
        temp.path.clear();
        return true;
    } catch (const std::exception& e) {
        return fail(error, "Cannot write \"" + path + "\": " + e.what());
    }
}

} // namespace platform
