/*
 * Reads the description of an image stored as a folder of tiles and loads the planes of single
 * tiles. readDescriptionFile parses the property list, and parseDescription checks it against
 * fixed limits and derives the grid. pictureFitsBudget compares a picture size with those limits
 * and with the memory of the computer. loadTilePlanes reads the four planes of a tile in parallel,
 * then rebuildMissingPlane computes an absent one from the others.
 */
#include "app/classes/imaging/ImageFolder.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/L2C.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageSource.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

// Luminance planes are stored little-endian and used in place.
static_assert(std::endian::native == std::endian::little, "tile planes are read in host order");

namespace tonkara {

using platform::Value;

std::string sliceName(int column, int row) {
    char name[32];
    // Names count from 1 while columns and rows count from 0: column 0, row 11 is "0001x0012".
    // Four digits are a minimum, so larger numbers just make the name longer.
    std::snprintf(name, sizeof name, "%04dx%04d", column + 1, row + 1);
    return name;
}

std::string slicePath(const std::string& folder, int column, int row) { return folder + "/" + sliceName(column, row); }

// Checks no ranges. parseDescription reads the position and size again through readInt, which
// overwrites the values set here.
TileEntry TileEntry::fromValue(const std::string& key, const Value& entry) {
    TileEntry t;
    t.key = key;
    t.sliceX = static_cast<int>(entry["SliceX"].toInt());
    t.sliceY = static_cast<int>(entry["SliceY"].toInt());
    t.sliceWidth = static_cast<int>(entry["SliceWidth"].toInt());
    t.sliceHeight = static_cast<int>(entry["SliceHeight"].toInt());
    t.average = entry["Average"].toDouble();
    // A channel average that is absent or not a number keeps the default of TileEntry.
    if (entry["AverageR"].isNumber()) t.averageR = entry["AverageR"].toDouble();
    if (entry["AverageG"].isNumber()) t.averageG = entry["AverageG"].toDouble();
    if (entry["AverageB"].isNumber()) t.averageB = entry["AverageB"].toDouble();
    t.noLumYCC = entry["L2CNoLumYCC"].toBool(false);
    return t;
}

namespace {

// An integer key of the description within [lo, hi]; absent or not a whole number fails.
bool readInt(const Value& dict, const char* key, long long lo, long long hi, int& out, std::string* why,
             const std::string& where) {
    const Value& v = dict[key];
    // A real number passes if it has no fraction: 512.0 is accepted and 512.5 is not. The isfinite
    // test keeps out infinity, which trunc would return unchanged.
    bool whole = v.isNumber() && (!v.isRealNumber() || (std::isfinite(v.toDouble()) && std::trunc(v.toDouble()) == v.toDouble()));
    long long n = whole ? v.toInt() : 0;
    if (!whole || n < lo || n > hi) {
        if (why) {
            *why = where + "\"" + key + "\" ";
            *why += v.isNull() ? "is missing" : "is " + v.description() + ", outside " + std::to_string(lo) + ".." + std::to_string(hi);
        }
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

} // namespace

std::optional<FolderDescription> parseDescription(const Value& description, std::string* why) {
    if (!description.isDictionary()) {
        if (why) *why = "the description is not a dictionary";
        return std::nullopt;
    }
    FolderDescription d;
    TileGrid& g = d.grid;
    // The lower bound of 1 on the slice sides also protects the divisions that derive the grid
    // below.
    if (!readInt(description, "PixelWidth", 1, kMaxPixelSide, g.pixelWidth, why, "") ||
        !readInt(description, "PixelHeight", 1, kMaxPixelSide, g.pixelHeight, why, "") ||
        !readInt(description, "SliceWidth", 1, kMaxSliceSide, g.sliceWidth, why, "") ||
        !readInt(description, "SliceHeight", 1, kMaxSliceSide, g.sliceHeight, why, ""))
        return std::nullopt;
    // Widened before multiplying, because two sides that each fit an int can have a product that
    // does not.
    if (static_cast<long long>(g.pixelWidth) * g.pixelHeight > kMaxPixelCount) {
        if (why) *why = "the image of " + std::to_string(g.pixelWidth) + " x " + std::to_string(g.pixelHeight) + " pixels is too large";
        return std::nullopt;
    }
    // An absent border keeps the default, but one that is present and out of range fails the whole
    // description.
    if (description.contains("Border")) {
        if (!readInt(description, "Border", 0, kMaxBorder, g.border, why, "")) return std::nullopt;
    }
    // Rounds up so that a partial slice at the edge gets its own column: 1000 pixels in slices of
    // 256 make 4 columns, the last covering 232 pixels.
    g.columns = (g.pixelWidth + g.sliceWidth - 1) / g.sliceWidth;
    g.rows = (g.pixelHeight + g.sliceHeight - 1) / g.sliceHeight;

    const Value& slices = description["Slices"];
    if (!slices.isNull() && !slices.isDictionary()) {
        if (why) *why = "\"Slices\" is not a dictionary";
        return std::nullopt;
    }
    std::set<std::pair<int, int>> seen;
    for (const auto& [key, entry] : slices.asDictionary()) {
        std::string where = "tile \"" + key + "\": ";
        if (!entry.isDictionary()) {
            if (why) *why = where + "not a dictionary";
            return std::nullopt;
        }
        TileEntry t = TileEntry::fromValue(key, entry);
        // Positions must lie inside the derived grid. Sizes may be smaller than the grid's slice,
        // as at the right and bottom edges, but not larger. One bad tile rejects the whole
        // description.
        if (!readInt(entry, "SliceX", 0, g.columns - 1, t.sliceX, why, where) ||
            !readInt(entry, "SliceY", 0, g.rows - 1, t.sliceY, why, where) ||
            !readInt(entry, "SliceWidth", 1, g.sliceWidth, t.sliceWidth, why, where) ||
            !readInt(entry, "SliceHeight", 1, g.sliceHeight, t.sliceHeight, why, where))
            return std::nullopt;
        // Dictionary keys are distinct, yet two of them can name the same place in the grid;
        // insert answers false for the second.
        if (!seen.insert({t.sliceX, t.sliceY}).second) {
            if (why) *why = where + "a second entry for column " + std::to_string(t.sliceX) + ", row " + std::to_string(t.sliceY);
            return std::nullopt;
        }
        d.tiles.push_back(std::move(t));
    }
    return d;
}

bool pictureFitsBudget(std::int64_t width, std::int64_t height, std::string* why) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0) {
        if (why) *why = size + " is not a picture size";
        return false;
    }
    // The sides are tested first, so the product is formed only for sides within kMaxPixelSide.
    if (width > kMaxPixelSide || height > kMaxPixelSide || width * height > kMaxPixelCount) {
        if (why)
            *why = size + " is more than " + std::to_string(kMaxPixelSide) + " pixels a side or " +
                   std::to_string(kMaxPixelCount) + " pixels";
        return false;
    }
    // The product is positive and at most kMaxPixelCount here, so the change to unsigned loses
    // nothing.
    const std::uint64_t needed = static_cast<std::uint64_t>(width * height) * kRoadBytesPerPixel;
    const std::uint64_t usable = platform::usableMemory();
    if (needed > usable) {
        if (why)
            *why = size + " need about " + std::to_string(needed >> 20) + " MB, this computer has " +
                   std::to_string(usable >> 20) + " MB";
        return false;
    }
    return true;
}

platform::PlistResult readDescriptionFile(const std::string& path) {
    platform::PlistResult r;
    std::string error;
    auto bytes = platform::readFile(path, &error, false);
    if (!bytes) {
        r.error = error;
        return r;
    }
    r = platform::plistFromData(*bytes);
    // Only parse errors get the path put in front; a read error is passed on as readFile gave it.
    if (!r.ok()) r.error = "\"" + path + "\": " + r.error;
    return r;
}

// Both limits are exact: an average of 4095 is not bright, while a max of 63999 still qualifies.
bool isBrightTile(double average, int max) { return average > 4095.0 && max <= 63999; }

DroppedPlane droppedColourPlane(double average, int max, std::size_t r, std::size_t g, std::size_t b) {
    if (!isBrightTile(average, max)) return DroppedPlane::None;
    // Picks the strictly largest of the three numbers: 900, 700 and 800 give Red. A tie for the
    // largest falls through to Blue, even if b is the smallest, as with 500, 500 and 100.
    if (r > g && r > b) return DroppedPlane::Red;
    if (g > r && g > b) return DroppedPlane::Green;
    return DroppedPlane::Blue;
}

bool TilePlanes::complete(std::size_t area) const {
    // Luminance takes two bytes per pixel and each colour one. An area of 0 is refused so that
    // empty planes do not pass as complete.
    return l && r && g && b && area > 0 && l->size() == 2 * area && r->size() == area && g->size() == area &&
           b->size() == area;
}

void rebuildMissingPlane(TilePlanes& p, const TileEntry& entry) {
    // At most one plane is computed, the first one missing in the order l, r, g, b, since each is
    // derived from the other three. Without luminance nothing happens unless all three colours are
    // present.
    if (!p.l) {
        if (p.r && p.g && p.b) p.l = L2C::lumDataWithRed(p.r, p.g, p.b, entry);
    } else if (!p.r) {
        p.r = L2C::redDataWithLum(p.l, p.g, p.b, entry);
    } else if (!p.g) {
        p.g = L2C::greenDataWithLum(p.l, p.r, p.b, entry);
    } else if (!p.b) {
        p.b = L2C::blueDataWithLum(p.l, p.r, p.g, entry);
    }
}

TilePlanes loadTilePlanes(const std::string& tilePath, const TileEntry& entry, int border) {
    const std::size_t area = entry.planeArea(border);
    SharedBytes planes[4];
    std::string problems[4];
    platform::dispatch::Group group;
    auto& queue = platform::dispatch::Queue::global(platform::dispatch::Priority::High);
    for (int k = 0; k < 4; ++k) {
        // Each task writes only its own slot of `planes` and `problems`, so no lock is needed. `k`
        // is copied because the loop goes on changing it; the other locals can be captured by
        // reference because group.wait() comes before they go out of scope.
        group.async(queue, [&, k] {
            planes[k] = Compress::planeWithContentsOfCompressedFile(tilePath + "." + kPlaneExtensions[k],
                                                                    k == 0 ? 2 * area : area, &problems[k]);
        });
    }
    group.wait();
    for (const auto& problem : problems)
        if (!problem.empty()) platform::log("Damaged tile plane, read as missing: " + problem);
    // The order must match kPlaneExtensions, with the two-byte luminance plane at index 0.
    TilePlanes p{planes[0], planes[1], planes[2], planes[3]};
    // A damaged plane is handled like an absent one, so it may be recovered from the others. The
    // result can still lack planes, which TilePlanes::complete detects.
    rebuildMissingPlane(p, entry);
    return p;
}

} // namespace tonkara
