/*
 * Reads pictures in two stages: ImageSource::open takes the properties from the header and keeps
 * them with the path, and decode opens the file again for the pixels. decode checks the size
 * against usableMemory before it allocates, then readBands writes the samples through a Layout
 * straight to their turned position, and spreadGrey completes the pixels of grey pictures.
 * Profile, EXIF data and orientation come from the stored properties, so the file must still have
 * the dimensions that open saw. Failures end as a null result with a message in `error`.
 */
#include "platform/graphics/ImageSource.h"

#include <OpenImageIO/imageio.h>
#include <tiffio.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// OIIO's messages may end with a newline or carry several lines; keep them readable in one line.
std::string tidy(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& c : message)
        if (c == '\n') c = ' ';
    // A blank message still gets a text, because readBands takes a non-empty string as the mark of
    // a failed band.
    return message.empty() ? "unknown decoder error" : message;
}

std::unique_ptr<OIIO::ImageInput> openInput(const std::string& path, std::string* error) {
    if (path.empty()) {
        fail(error, "No image file given");
        return nullptr;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        fail(error, "Cannot open image " + quoted(path) + ": no such file");
        return nullptr;
    }
    if (std::filesystem::is_directory(status)) {
        fail(error, "Cannot open image " + quoted(path) + ": it is a folder");
        return nullptr;
    }
    // Alpha is dropped on decode, so keep the colour samples as stored instead of premultiplied.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        fail(error, "Cannot open image " + quoted(path) + ": " + tidy(OIIO::geterror()));
        return nullptr;
    }
    const OIIO::ImageSpec& imageSpec = input->spec();
    if (imageSpec.width <= 0 || imageSpec.height <= 0 || imageSpec.nchannels <= 0 || imageSpec.depth > 1) {
        fail(error, "Cannot open image " + quoted(path) + ": not a two-dimensional picture");
        return nullptr;
    }
    return input;
}

// Gives the first of `names` that holds a usable number. A zero denominator or a value that is not
// finite counts as absent and the next name is tried; a stored 1/250 comes out as 0.004.
std::optional<double> number(const OIIO::ImageSpec& imageSpec, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const OIIO::ParamValue* p = imageSpec.find_attribute(name);
        if (!p) continue;
        double value;
        if (p->type() == OIIO::TypeRational) {
            const int* r = static_cast<const int*>(p->data());
            if (r[1] == 0) continue;
            value = static_cast<double>(r[0]) / r[1];
        } else if (p->type() == OIIO::TypeDesc(OIIO::TypeDesc::UINT32, OIIO::TypeDesc::VEC2, OIIO::TypeDesc::RATIONAL)) {
            const unsigned* r = static_cast<const unsigned*>(p->data());
            if (r[1] == 0) continue;
            value = static_cast<double>(r[0]) / r[1];
        } else {
            value = p->get_float(std::nanf(""));
        }
        if (std::isfinite(value)) return value;
    }
    return std::nullopt;
}

// Gives the first of `names` that still holds text once trailing spaces and NULs are cut. A tag
// with nothing but padding is passed over like a missing one, so DateTime can stand in for a blank
// Exif:DateTimeOriginal.
std::string text(const OIIO::ImageSpec& imageSpec, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const OIIO::ParamValue* p = imageSpec.find_attribute(name);
        if (!p) continue;
        std::string s = p->get_string();
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        if (!s.empty()) return s;
    }
    return {};
}

// One value of an attribute: element `i` of its data.
Value exifElement(const OIIO::ParamValue& p, int i) {
    const OIIO::TypeDesc t = p.type();
    if (t.vecsemantics == OIIO::TypeDesc::RATIONAL) {
        const bool isSigned = t.basetype == OIIO::TypeDesc::INT32;
        // Each rational takes two 32-bit words, numerator then denominator, so element 2 starts at
        // word 4. Signed values are cast back before the division: -1/3 read as unsigned would
        // give 4294967295 / 3.
        const auto* data = static_cast<const std::uint32_t*>(p.data()) + 2 * i;
        const double num = isSigned ? static_cast<std::int32_t>(data[0]) : data[0];
        const double den = isSigned ? static_cast<std::int32_t>(data[1]) : data[1];
        return den != 0 ? Value(num / den) : Value();
    }
    switch (t.basetype) {
    case OIIO::TypeDesc::STRING: {
        std::string s = p.get_string(0);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return Value(std::move(s));
    }
    case OIIO::TypeDesc::FLOAT:
    case OIIO::TypeDesc::DOUBLE:
    case OIIO::TypeDesc::HALF: return Value(static_cast<double>(p.get_float_indexed(i)));
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8:
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32: return Value(static_cast<long long>(p.get_int_indexed(i)));
    default: return Value();
    }
}

// OIIO keeps exposure time and f-number without the group's prefix and names the ISO speed by its
// newer EXIF name; the group is given under the names the readers of EXIF data know.
Value readExifGroup(const OIIO::ImageSpec& imageSpec) {
    Value group = Value::dictionary();
    for (const OIIO::ParamValue& p : imageSpec.extra_attribs) {
        std::string name = p.name().string();
        if (name.rfind("Exif:", 0) == 0) name.erase(0, 5);
        else if (name != "ExposureTime" && name != "FNumber") continue;
        if (name == "PhotographicSensitivity") name = "ISOSpeedRatings";
        const OIIO::TypeDesc t = p.type();
        // arraylen is 0 for a single value, hence the lower bound of 1. The two numbers of a
        // rational are not counted apart, so three rationals give 3, not 6.
        const int count = static_cast<int>(p.nvalues()) * (t.basetype == OIIO::TypeDesc::STRING ? 1 : std::max(1, t.arraylen));
        Value value;
        if ((t.basetype == OIIO::TypeDesc::UINT8 || t.basetype == OIIO::TypeDesc::INT8) && count > 1) {
            const auto* bytes = static_cast<const std::uint8_t*>(p.data());
            value = Value(Bytes(bytes, bytes + count));
        } else if (count > 1 || name == "ISOSpeedRatings") {
            Value::Array items;
            for (int i = 0; i < count; ++i)
                if (Value v = exifElement(p, i); !v.isNull()) items.push_back(std::move(v));
            value = Value(std::move(items));
        } else {
            value = exifElement(p, 0);
        }
        if (!value.isNull()) group.set(name, std::move(value));
    }
    return group;
}

ImageProperties readProperties(const OIIO::ImageSpec& imageSpec) {
    ImageProperties p;
    p.pixelWidth = imageSpec.width;
    p.pixelHeight = imageSpec.height;
    const int orientation = imageSpec.get_int_attribute("Orientation", 1);
    // Values outside 1 to 8 become 1, so orientedLayout and the swap of width and height in decode
    // can rely on the range.
    p.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    p.bitsPerSample = imageSpec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(imageSpec.format.size() * 8));
    p.channels = imageSpec.nchannels;
    p.exposureTime = number(imageSpec, {"ExposureTime", "Exif:ExposureTime"});
    p.fNumber = number(imageSpec, {"FNumber", "Exif:FNumber"});
    p.apertureValue = number(imageSpec, {"Exif:ApertureValue"});
    p.isoSpeed = number(imageSpec, {"Exif:PhotographicSensitivity", "Exif:ISOSpeedRatings"});
    p.dateTimeOriginal = text(imageSpec, {"Exif:DateTimeOriginal", "DateTime"});
    p.subsecTimeOriginal = text(imageSpec, {"Exif:SubsecTimeOriginal"});
    p.cameraMake = text(imageSpec, {"Make"});
    p.cameraModel = text(imageSpec, {"Model"});
    p.lensModel = text(imageSpec, {"Exif:LensModel"});
    if (const OIIO::ParamValue* icc = imageSpec.find_attribute("ICCProfile")) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc->data());
        p.iccProfile.assign(bytes, bytes + icc->datasize());
    }
    p.exif = readExifGroup(imageSpec);
    return p;
}

// Where source pixel (0, 0) lands in the destination and how one step along a source row (x) and one
// source row down (y) move there, so that the decoder writes the turned picture directly.
struct Layout {
    std::ptrdiff_t origin;
    std::ptrdiff_t xstride;
    std::ptrdiff_t ystride;
};

// Source pixel (x, y) lands at byte origin + x * xstride + y * ystride; `pixel` and `row` are the
// strides of the destination. With orientation 6, a 3 x 2 source, 3-byte pixels and 6-byte rows
// the result is {3, 6, -3}: pixel (0, 0) lands at byte 3, top right, and (2, 1) at 3 + 12 - 3 =
// 12, bottom left.
Layout orientedLayout(int orientation, int w, int h, std::ptrdiff_t pixel, std::ptrdiff_t row) {
    const std::ptrdiff_t lastX = w - 1, lastY = h - 1;
    switch (orientation) {
    case 2: return {lastX * pixel, -pixel, row};                      // mirrored left to right
    case 3: return {lastY * row + lastX * pixel, -pixel, -row};       // turned 180°
    case 4: return {lastY * row, pixel, -row};                        // mirrored top to bottom
    case 5: return {0, row, pixel};                                   // transposed
    case 6: return {lastY * pixel, row, -pixel};                      // turned 90° clockwise
    case 7: return {lastX * row + lastY * pixel, -row, -pixel};       // transversed
    case 8: return {lastX * row, -row, pixel};                        // turned 90° counter-clockwise
    default: return {0, pixel, row};
    }
}

// Reads the whole picture into `origin` with the layout's strides. Strip TIFFs, whose strips decode
// independently, are cut into bands of whole strips read by one reader each, in parallel; other
// formats decode sequentially, so they are read in one pass (OIIO threads its own conversion).
bool readBands(OIIO::ImageInput& input, const std::string& path, int threads, int chend, OIIO::TypeDesc format,
               std::uint8_t* origin, const Layout& layout, std::string& failure) {
    const OIIO::ImageSpec& imageSpec = input.spec();
    const int h = imageSpec.height;
    const int workers = threads > 0 ? threads : tbb::this_task_arena::max_concurrency();
    // A file without the attribute counts as one strip, and the clamp keeps the divisor between 1
    // and the height whatever the header says.
    const int rowsPerStrip = std::clamp(imageSpec.get_int_attribute("tiff:RowsPerStrip", h), 1, h);
    const int strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    // Bands of at least 128 rows: below that, opening another reader costs more than it saves.
    const int bands = std::min({workers, strips, std::max(1, h / 128)});
    auto finished = [&](OIIO::ImageInput& in, bool ok) {
        // Truncated files decode "successfully" with a warning left behind; that is a failure.
        if (ok && !in.has_error()) return true;
        failure = tidy(in.geterror());
        return false;
    };
    // Other formats, tiled files and pictures that give fewer than two bands take the single pass;
    // the strides do the turning, so it needs no second buffer.
    if (std::strcmp(input.format_name(), "tiff") != 0 || imageSpec.tile_width > 0 || bands < 2)
        return finished(input, input.read_image(0, 0, 0, chend, format, origin, layout.xstride, layout.ystride,
                                                OIIO::AutoStride));

    // Rounded up so that the bands cover all strips, which can leave the last ones empty. 1000
    // rows in strips of 64 make 16 strips; with 8 workers that is min(8, 16, 7) = 7 bands of 3
    // strips, or 192 rows. Band 5 then reads rows 960 to 999, and band 6 would start at 1152 and
    // returns.
    const int stripsPerBand = (strips + bands - 1) / bands;
    std::vector<std::string> failures(static_cast<std::size_t>(bands));
    auto readBand = [&](int band) {
        const int y0 = band * stripsPerBand * rowsPerStrip;
        const int y1 = std::min(h, y0 + stripsPerBand * rowsPerStrip);
        if (y0 >= y1) return;
        std::string openError;
        // Band 0 uses the reader that is already open; the others open their own, since a reader
        // carries decoding state that bands cannot share.
        std::unique_ptr<OIIO::ImageInput> own = band == 0 ? nullptr : openInput(path, &openError);
        OIIO::ImageInput* in = band == 0 ? &input : own.get();
        if (!in) {
            failures[band] = openError;
            return;
        }
        const OIIO::ImageSpec& again = in->spec();
        // The file is reopened by name and may have been replaced meanwhile. Another width, height
        // or channel count would no longer fit the buffer and strides worked out from the first
        // header.
        if (again.width != imageSpec.width || again.height != h || again.nchannels != imageSpec.nchannels ||
            again.tile_width != 0) {
            failures[band] = "the file changed while it was read";
            return;
        }
        // The bands already are the parallel work, so each reader stays on one thread and the
        // total keeps to the number of bands.
        in->threads(1);
        // The start moves by y0 source rows. With a negative ystride that is backwards from the
        // origin, so the bands fill separate parts of the picture in the turned cases too.
        const bool ok = in->read_scanlines(0, 0, y0, y1, 0, 0, chend, format, origin + y0 * layout.ystride,
                                           layout.xstride, layout.ystride);
        if (!ok || in->has_error()) failures[band] = tidy(in->geterror());
    };
    // The arena holds the threads to `bands`, which is never above the number of workers. execute
    // returns once the bands are done, so `failures` can then be read without a lock.
    tbb::task_arena arena(bands);
    arena.execute([&] { tbb::parallel_for(0, bands, readBand); });
    for (const std::string& f : failures)
        if (!f.empty()) {
            failure = f;
            return false;
        }
    return true;
}

// Copies the first sample of each pixel into the other two. T must match the depth of the bitmap,
// because p steps in samples and not in bytes; a 16-bit pixel starting with 500 becomes 500, 500,
// 500.
template <typename T> void spreadGrey(BitmapImageRep& rep, int threads) {
    auto spread = [&rep](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y) {
            T* p = reinterpret_cast<T*>(rep.row(y));
            for (int x = 0; x < rep.pixelsWide(); ++x, p += 3) p[1] = p[2] = p[0];
        }
    };
    const tbb::blocked_range<int> all(0, rep.pixelsHigh(), 64);
    if (threads > 0) {
        tbb::task_arena arena(threads);
        arena.execute([&] { tbb::parallel_for(all, spread); });
    } else {
        tbb::parallel_for(all, spread);
    }
}

// OIIO's TIFF reader drops the EXIF ISO speed (a SHORT array in the EXIF directory); read it
// with libtiff itself. A file without the tag simply has no ISO.
std::optional<double> tiffIsoSpeed(const std::string& path) {
    std::optional<double> iso;
    if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
        toff_t exifOffset = 0;
        // The EXIF tags live in a directory of their own, so its offset is looked up and the
        // directory made current before the ISO tag can be asked for.
        if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && TIFFReadEXIFDirectory(tif, exifOffset)) {
            uint16_t count = 0;
            uint16_t* values = nullptr;
            // libtiff hands back a pointer to memory it owns, so the first value is copied out
            // before TIFFClose. A stored 0 counts as no ISO.
            if (TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &count, &values) && count > 0 && values &&
                values[0] > 0)
                iso = values[0];
        }
        TIFFClose(tif);
    }
    return iso;
}

// The memory limit of this process's control group (cgroup v2), if one is set.
std::optional<std::uint64_t> controlGroupLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line, group;
    // The cgroup v2 entry starts with 0:: followed by the path of the group: 0::/user.slice leads
    // to /sys/fs/cgroup/user.slice/memory.max, and the root group / adds nothing to the mount
    // point.
    while (std::getline(groups, line))
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty()) return std::nullopt;
    std::ifstream limit("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max");
    std::string value;
    // A group without a limit has the word max in this file. That, an unreadable file and a number
    // that does not parse or fit all mean no limit here.
    if (!(limit >> value) || value == "max") return std::nullopt;
    try {
        return std::stoull(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::uint64_t usableMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // 4 GiB is assumed when sysconf cannot tell; the limits below can only lower the figure.
    std::uint64_t bytes = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                                    : std::uint64_t{1} << 32;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
    }
    if (auto group = controlGroupLimit()) bytes = std::min(bytes, *group);
    return bytes;
}

std::unique_ptr<ImageSource> ImageSource::open(const std::string& path, std::string* error) {
    try {
        auto input = openInput(path, error);
        if (!input) return nullptr;
        std::unique_ptr<ImageSource> source(new ImageSource);
        source->path_ = path;
        // The reader closes on return; what stays of the file is its path and these properties.
        source->properties_ = readProperties(input->spec());
        if (!source->properties_.isoSpeed && std::strcmp(input->format_name(), "tiff") == 0)
            source->properties_.isoSpeed = tiffIsoSpeed(path);
        return source;
    } catch (const std::exception& e) {
        fail(error, "Cannot open image " + quoted(path) + ": " + e.what());
        return nullptr;
    }
}

std::shared_ptr<BitmapImageRep> ImageSource::decode(int bitsPerSample, bool applyOrientation, std::string* error,
                                                    int threads) const {
    if (bitsPerSample != 8 && bitsPerSample != 16) {
        fail(error, "Cannot decode " + quoted(path_) + " at " + std::to_string(bitsPerSample) +
                        " bits per sample (8 or 16)");
        return nullptr;
    }
    try {
        // A fresh reader per call: decodes may run concurrently, and a source kept for its
        // properties holds no decoder memory.
        auto input = openInput(path_, error);
        if (!input) return nullptr;
        input->threads(threads);
        const OIIO::ImageSpec& imageSpec = input->spec();
        const int w = imageSpec.width, h = imageSpec.height;
        // The profile, EXIF data and orientation used below were read by open, so a file of
        // another size must not be paired with them.
        if (w != properties_.pixelWidth || h != properties_.pixelHeight) {
            fail(error, "Cannot decode " + quoted(path_) + ": the file changed since it was opened");
            return nullptr;
        }
        // The header may claim any size: refuse what cannot be held before allocating any of it.
        const std::uint64_t needed = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3u *
                                     static_cast<std::uint64_t>(bitsPerSample / 8);
        // Only half of the memory may go to the bitmap. 6000 x 4000 pixels at 16 bits need 6000 *
        // 4000 * 3 * 2 = 144,000,000 bytes, shown as 137 MB because the shift by 20 divides by
        // 1024 * 1024.
        if (needed > usableMemory() / 2) {
            fail(error, "Cannot decode " + quoted(path_) + ": too large (" + std::to_string(w) + " x " +
                            std::to_string(h) + " pixels need " + std::to_string(needed >> 20) +
                            " MB, more than this computer's memory allows)");
            return nullptr;
        }
        const int orientation = applyOrientation ? properties_.orientation : 1;
        const bool turned = orientation >= 5;
        auto rep = BitmapImageRep::make(turned ? h : w, turned ? w : h, 3, bitsPerSample);
        const std::ptrdiff_t pixel = 3 * (bitsPerSample / 8);
        const Layout layout = orientedLayout(orientation, w, h, pixel, static_cast<std::ptrdiff_t>(rep->bytesPerRow()));

        // RGB(A) files give their first three channels; grey ones fill the red sample and are
        // spread afterwards. OIIO converts CMYK to RGB itself, and its 8 <-> 16 bit conversion is
        // exact (v * 257 and the rounded v / 257).
        const bool grey = imageSpec.nchannels < 3;
        const OIIO::TypeDesc format = bitsPerSample == 8 ? OIIO::TypeUInt8 : OIIO::TypeUInt16;
        std::uint8_t* origin = rep->bitmapData() + layout.origin;
        const int chend = grey ? 1 : 3;
        std::string failure;
        if (!readBands(*input, path_, threads, chend, format, origin, layout, failure)) {
            fail(error, "Cannot decode " + quoted(path_) + ": " + failure);
            return nullptr;
        }
        if (grey) {
            if (bitsPerSample == 8) spreadGrey<std::uint8_t>(*rep, threads);
            else spreadGrey<std::uint16_t>(*rep, threads);
        }
        rep->setColorProfile(properties_.iccProfile);
        rep->setExifData(properties_.exif);
        return rep;
    } catch (const std::exception& e) {
        fail(error, "Cannot decode " + quoted(path_) + ": " + e.what());
        return nullptr;
    }
}

ImageSource::~ImageSource() = default;

} // namespace platform
