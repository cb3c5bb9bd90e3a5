#include "platform/graphics/ImageDestination.h"

#include "platform/dispatch/Dispatch.h"

#include <OpenImageIO/imageio.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    if (fd < 0) return fail(error, "Cannot write \"" + target.string() + "\": " + std::strerror(errno));
    temp.fd = fd;
    temp.path = pattern;
    // Keep the mode of the file being replaced, else give the usual mode of a new file.
    struct stat old {};
    const mode_t mode =
        ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : newFileMode();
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

bool tiffCompressionKnown(int code) { return code == COMPRESSION_NONE || code == COMPRESSION_LZW || code == COMPRESSION_PACKBITS; }

// ---- TIFF through libtiff ----

// libtiff's messages for one handle, kept instead of printed.
int keepTiffMessage(TIFF*, void* user, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* kept = static_cast<std::string*>(user);
    if (kept && kept->empty()) *kept = (module && *module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}
int ignoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The time of writing as the DateTime tag holds it, local time.
std::string tiffDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

struct TiffOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    explicit TiffOptions(std::string* errors) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffMessage, errors);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffMessage, nullptr);
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

// The layout every strip shares: the tags that decide how a strip's bytes are encoded.
struct TiffLayout {
    int width = 0, height = 0, samples = 0, bits = 0, compression = COMPRESSION_NONE;
    static constexpr int rowsPerStrip = 32;
    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * samples * (bits / 8); }
};

// The image tags of the layout, for an image of `rows` rows cut into strips of `rowsPerStrip`.
bool setLayoutTags(TIFF* tif, const TiffLayout& l, int rows, int rowsPerStrip) {
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(l.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(l.bits)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(l.samples)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(l.compression));
    if (ok && l.compression == COMPRESSION_LZW) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (ok && (l.samples == 2 || l.samples == 4)) {
        // The samples are written as they are: unassociated alpha.
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    return ok;
}

// A growing file in memory for libtiff: one strip is encoded into it by the strip's own codec.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;

    static tmsize_t read(thandle_t h, void* data, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), f->bytes.size() - std::min(f->at, f->bytes.size()));
        std::memcpy(data, f->bytes.data() + f->at, count);
        f->at += count;
        return static_cast<tmsize_t>(count);
    }
    static tmsize_t write(thandle_t h, void* data, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        const std::size_t count = static_cast<std::size_t>(n);
        if (f->bytes.size() < f->at + count) f->bytes.resize(f->at + count);
        std::memcpy(f->bytes.data() + f->at, data, count);
        f->at += count;
        return n;
    }
    static toff_t seek(thandle_t h, toff_t offset, int whence) {
        auto* f = static_cast<MemoryFile*>(h);
        const std::size_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
        f->at = base + static_cast<std::size_t>(offset);
        return f->at;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

// One strip's encoded bytes: `size` bytes at `at` of the memory file they were encoded into.
struct EncodedStrip {
    MemoryFile file;
    std::size_t at = 0, size = 0;
    std::uint8_t* data() { return file.bytes.data() + at; }
};

// Encodes one strip of `rows` rows (`raw`, packed; the codec may scramble it) with the layout's
// compression: the bytes libtiff would write for that strip in the file itself, as every strip's
// encoding starts afresh. False with `why` set.
bool encodeStrip(const TiffLayout& l, std::uint8_t* raw, int rows, EncodedStrip& encoded, std::string& why) {
    MemoryFile& file = encoded.file;
    // Room for the header and a strip that does not shrink, so the file is not grown by copies.
    const std::size_t rawBytes = l.rowBytes() * static_cast<std::size_t>(rows);
    file.bytes.reserve(rawBytes + rawBytes / 8 + 4096);
    TiffOptions options(&why);
    TIFF* tif = TIFFClientOpenExt("strip", "w", &file, MemoryFile::read, MemoryFile::write, MemoryFile::seek,
                                  MemoryFile::close, MemoryFile::size, MemoryFile::map, MemoryFile::unmap,
                                  options.options);
    if (!tif) return why.empty() ? (why = "cannot start a strip", false) : false;
    // The codec's output goes to the memory file through a small buffer, not one of a whole strip.
    bool ok = setLayoutTags(tif, l, rows, rows) && TIFFWriteBufferSetup(tif, nullptr, 64 * 1024) &&
              TIFFWriteEncodedStrip(tif, 0, raw, static_cast<tmsize_t>(rawBytes)) >= 0;
    std::uint64_t *offsets = nullptr, *counts = nullptr;
    ok = ok && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
         offsets && counts && offsets[0] + counts[0] <= file.bytes.size();
    if (ok) encoded.at = static_cast<std::size_t>(offsets[0]), encoded.size = static_cast<std::size_t>(counts[0]);
    TIFFCleanup(tif); // the strip is all that was wanted: no directory
    if (!ok && why.empty()) why = "cannot encode a strip";
    return ok;
}

} // namespace

struct ImageRowWriter::State {
    std::string path;
    ImageDestinationOptions options;
    int width = 0, height = 0, samples = 0, bits = 0;
    int rowsWritten = 0;
    bool failed = false;
    std::string error;
    TemporaryFile temp;

    // TIFF: strips gathered until a batch is full, then encoded in parallel and written in order.
    TIFF* tif = nullptr;
    std::string tiffMessages;
    std::optional<TiffOptions> tiffOptions;
    TiffLayout layout;
    std::vector<std::uint8_t> pending;
    int pendingRows = 0, batchStrips = 1;
    std::uint32_t nextStrip = 0;

    // JPEG and PNG.
    std::unique_ptr<OIIO::ImageOutput> out;
    int channels = 0;

    ~State() {
        if (tif) TIFFClose(tif); // an unfinished file, removed with the temporary file
        if (out) out->close();
    }

    std::size_t pixelBytes() const { return static_cast<std::size_t>(samples) * (bits / 8); }
    std::size_t rowBytes() const { return pixelBytes() * static_cast<std::size_t>(width); }

    bool stop(std::string why, std::string* to) {
        if (!failed) error = "Cannot write \"" + path + "\": " + tidy(std::move(why));
        failed = true;
        return fail(to, error);
    }

    bool flushStrips() {
        if (pendingRows == 0) return true;
        const int per = TiffLayout::rowsPerStrip;
        const int count = (pendingRows + per - 1) / per;
        const std::size_t stripBytes = layout.rowBytes() * per;
        std::vector<EncodedStrip> encoded(static_cast<std::size_t>(count));
        std::vector<std::string> why(static_cast<std::size_t>(count));
        std::vector<char> ok(static_cast<std::size_t>(count), 1);
        if (layout.compression != COMPRESSION_NONE) {
            auto encode = [&](std::size_t s) {
                const int rows = std::min(per, pendingRows - static_cast<int>(s) * per);
                ok[s] = encodeStrip(layout, pending.data() + s * stripBytes, rows, encoded[s], why[s]);
            };
            if (options.threads > 0) dispatch::Queue::withThreads(static_cast<std::size_t>(options.threads)).apply(encoded.size(), encode);
            else dispatch::apply(encoded.size(), encode);
        }
        for (int s = 0; s < count; ++s) {
            if (!ok[s]) return stop(why[s], nullptr);
            const int rows = std::min(per, pendingRows - s * per);
            std::uint8_t* data = layout.compression == COMPRESSION_NONE ? pending.data() + s * stripBytes : encoded[s].data();
            const tmsize_t size = layout.compression == COMPRESSION_NONE ? static_cast<tmsize_t>(layout.rowBytes() * rows)
                                                                         : static_cast<tmsize_t>(encoded[s].size);
            if (TIFFWriteRawStrip(tif, nextStrip++, data, size) != size)
                return stop(tiffMessages.empty() ? std::strerror(errno) : tiffMessages, nullptr);
            encoded[s].file = {}; // written: its memory goes before the next strip's
        }
        pendingRows = 0;
        return true;
    }

    bool openTiff() {
        if (!tiffCompressionKnown(options.tiffCompression))
            return stop("unsupported TIFF compression " + std::to_string(options.tiffCompression), nullptr);
        layout = {width, height, samples, bits, options.tiffCompression};
        // BigTIFF only where a classic file's 32-bit offsets could not reach the end.
        const bool big = layout.rowBytes() * static_cast<std::size_t>(height) > (std::size_t{1} << 32) - (std::size_t{64} << 20);
        const int fd = ::dup(temp.fd);
        if (fd < 0) return stop(std::strerror(errno), nullptr);
        tiffOptions.emplace(&tiffMessages);
        tif = TIFFFdOpenExt(fd, temp.path.c_str(), big ? "w8" : "w", tiffOptions->options);
        if (!tif) {
            ::close(fd);
            return stop(tiffMessages.empty() ? "cannot start the file" : tiffMessages, nullptr);
        }
        bool ok = setLayoutTags(tif, layout, height, TiffLayout::rowsPerStrip) &&
                  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (ok && !options.software.empty()) ok = TIFFSetField(tif, TIFFTAG_SOFTWARE, options.software.c_str());
        if (ok) ok = TIFFSetField(tif, TIFFTAG_DATETIME, tiffDateTime().c_str());
        if (ok && !options.iccProfile.empty())
            ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.iccProfile.size()),
                              options.iccProfile.data());
        // The directory goes first, as it always has in these files; it is rewritten at the end.
        if (ok) ok = TIFFCheckpointDirectory(tif);
        if (!ok) return stop(tiffMessages.empty() ? "cannot write the tags" : tiffMessages, nullptr);
        const std::size_t workers = options.threads > 0 ? static_cast<std::size_t>(options.threads)
                                                        : dispatch::Queue::global().workerCount();
        // One strip per encoder in a batch: what is in flight stays a few strips per worker.
        batchStrips = layout.compression == COMPRESSION_NONE ? 8 : static_cast<int>(std::max<std::size_t>(workers, 1));
        pending.resize(layout.rowBytes() * TiffLayout::rowsPerStrip * static_cast<std::size_t>(batchStrips));
        return true;
    }

    bool openEncoder() {
        const bool jpeg = options.type == ImageFileType::Jpeg;
        // JPEG has no alpha: the colour samples are written and the alpha sample skipped by the stride.
        channels = jpeg && (samples == 2 || samples == 4) ? samples - 1 : samples;
        OIIO::ImageSpec layout(width, height, channels, jpeg || bits == 8 ? OIIO::TypeUInt8 : OIIO::TypeUInt16);
        if (channels == 1) layout.channelnames = {"Y"};
        if (channels == 2) layout.channelnames = {"Y", "A"};
        if (channels == 2 || channels == 4) {
            layout.alpha_channel = channels - 1;
            layout.attribute("oiio:UnassociatedAlpha", 1); // write the samples as they are
        }
        if (jpeg) {
            // 0..1 onto libjpeg's 1..100 (0 would mean "default" to some encoders, so it is the worst instead).
            const double factor = std::isfinite(options.jpegQuality) ? options.jpegQuality : 0.9;
            const int quality = std::clamp(static_cast<int>(std::lround(factor * 100.0)), 1, 100);
            layout.attribute("CompressionQuality", quality);
        }
        if (!options.iccProfile.empty())
            layout.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(options.iccProfile.size())),
                             options.iccProfile.data());
        if (!options.software.empty()) layout.attribute("Software", options.software);
        out = OIIO::ImageOutput::create(formatName(options.type));
        if (!out) return stop(OIIO::geterror(), nullptr);
        out->threads(options.threads);
        if (!out->open(temp.path, layout)) return stop(out->geterror(), nullptr);
        return true;
    }
};

ImageRowWriter::ImageRowWriter() = default;
ImageRowWriter::~ImageRowWriter() = default;

bool ImageRowWriter::open(const std::string& path, int width, int height, int samples, int bits,
                          const ImageDestinationOptions& options, std::string* error) {
    state_.reset();
    if (path.empty()) return fail(error, "No file path given for the image");
    if (width <= 0 || height <= 0) return fail(error, "Cannot write \"" + path + "\": the image is empty");
    if ((bits != 8 && bits != 16) || samples < 1 || samples > 4)
        return fail(error, "Cannot write \"" + path + "\": unsupported pixel layout");
    auto state = std::make_unique<State>();
    state->path = path;
    state->options = options;
    state->width = width, state->height = height, state->samples = samples, state->bits = bits;
    try {
        if (!makeTemporaryBeside(path, state->temp, error)) return false;
        const bool started = options.type == ImageFileType::Tiff ? state->openTiff() : state->openEncoder();
        if (!started) return fail(error, state->error);
    } catch (const std::exception& e) {
        return fail(error, "Cannot write \"" + path + "\": " + e.what());
    }
    state_ = std::move(state);
    return true;
}

bool ImageRowWriter::writeRows(const std::uint8_t* first, int count, std::ptrdiff_t stride, std::string* error) {
    State* s = state_.get();
    if (!s) return fail(error, "The image file was not started");
    if (s->failed) return fail(error, s->error);
    if (count <= 0) return true;
    if (!first || count > s->height - s->rowsWritten) return s->stop("more rows than the picture has", error);
    try {
        if (s->out) {
            const OIIO::TypeDesc type = s->bits == 8 ? OIIO::TypeUInt8 : OIIO::TypeUInt16;
            if (!s->out->write_scanlines(s->rowsWritten, s->rowsWritten + count, 0, type, first,
                                         static_cast<OIIO::stride_t>(s->pixelBytes()), stride))
                return s->stop(s->out->geterror(), error);
            s->rowsWritten += count;
            return true;
        }
        const std::size_t rowBytes = s->rowBytes();
        const int batchRows = s->batchStrips * TiffLayout::rowsPerStrip;
        for (int k = 0; k < count; ++k) {
            std::memcpy(s->pending.data() + rowBytes * static_cast<std::size_t>(s->pendingRows), first + stride * k, rowBytes);
            ++s->rowsWritten;
            if (++s->pendingRows == batchRows && !s->flushStrips()) return fail(error, s->error);
        }
        return true;
    } catch (const std::exception& e) {
        return s->stop(e.what(), error);
    }
}

bool ImageRowWriter::finish(std::string* error) {
    std::unique_ptr<State> s = std::move(state_);
    if (!s) return fail(error, "The image file was not started");
    if (s->failed) return fail(error, s->error);
    if (s->rowsWritten != s->height) return s->stop("the picture has rows left unwritten", error);
    try {
        if (s->tif) {
            const bool flushed = s->flushStrips() && TIFFFlush(s->tif);
            TIFFClose(s->tif);
            s->tif = nullptr;
            if (!flushed) return s->stop(s->tiffMessages.empty() ? std::strerror(errno) : s->tiffMessages, error);
        } else {
            const bool closed = s->out->close();
            const bool failed = !closed || s->out->has_error();
            const std::string why = failed ? s->out->geterror() : std::string();
            s->out.reset();
            if (failed) return s->stop(why, error);
        }
    } catch (const std::exception& e) {
        return s->stop(e.what(), error);
    }
    if (s->options.sync && ::fsync(s->temp.fd) != 0) return s->stop(std::strerror(errno), error);
    ::close(s->temp.fd);
    s->temp.fd = -1;
    if (::rename(s->temp.path.c_str(), s->path.c_str()) != 0) return s->stop(std::strerror(errno), error);
    s->temp.path.clear();
    return true;
}

bool writeImage(const BitmapImageRep& image, const std::string& path, const ImageDestinationOptions& options,
                std::string* error) {
    const int h = image.pixelsHigh();
    ImageDestinationOptions o = options;
    if (o.iccProfile.empty()) o.iccProfile = image.colorProfile();
    ImageRowWriter writer;
    if (!writer.open(path, image.pixelsWide(), h, image.samplesPerPixel(), image.bitsPerSample(), o, error)) return false;
    // Bottom-first rows are written in reverse through a negative row stride: no flipped copy.
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(image.bytesPerRow());
    const bool bottomFirst = options.rowsBottomFirst;
    return writer.writeRows(bottomFirst ? image.row(h - 1) : image.row(0), h, bottomFirst ? -rowBytes : rowBytes, error) &&
           writer.finish(error);
}

} // namespace platform
