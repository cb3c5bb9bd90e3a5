#pragma once
// The image folder on disk: tile names and paths, the tile grid that "info.plist" describes (checked
// before any of it indexes a buffer), the rule that drops one colour plane of a bright tile, and the
// loading of one tile's four planes with the rebuild of a missing one.
#include "app/classes/imaging/SharedCache.h"
#include "app/classes/imaging/TileEntry.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

// Limits beyond which a description is refused as damaged rather than allocated.
inline constexpr int kMaxPixelSide = 131072;            // pixels on one side of an image
inline constexpr long long kMaxPixelCount = 1LL << 31;  // pixels of one image
inline constexpr int kMaxSliceSide = 16384;             // nominal tile side
inline constexpr int kMaxBorder = 1024;                 // tile border
// Bytes the road holds at its peak per pixel of the photographs' size: the decoded photograph, the
// merged picture's whole-image and projected planes, a 16-bit export and its upright copy.
inline constexpr int kRoadBytesPerPixel = 24;

// Whether photographs of width x height pixels can go through the road: within the limits above and
// kRoadBytesPerPixel a pixel within this computer's usable memory. False with `why` saying which
// limit they pass; checked from the header, before anything is decoded or allocated.
bool pictureFitsBudget(std::int64_t width, std::int64_t height, std::string* why = nullptr);

// "%04dx%04d" of the 1-based column and row, from 0-based ones.
std::string sliceName(int column, int row);
// The tile's path without plane extension: "<folder>/%04dx%04d".
std::string slicePath(const std::string& folder, int column, int row);
// Plane file extensions in plane order L, R, G, B.
inline constexpr const char* kPlaneExtensions[4] = {"l", "r", "g", "b"};

struct TileGrid {
    int pixelWidth = 0, pixelHeight = 0;   // image size
    int sliceWidth = 0, sliceHeight = 0;   // nominal tile size
    int border = 0;
    int columns = 0, rows = 0;             // tiles across and down (last ones may be partial)
};

// A description checked against its own tile grid.
struct FolderDescription {
    TileGrid grid;
    std::vector<TileEntry> tiles;          // in the order of "Slices"
};

// Reads a description ("info.plist") of an image folder: only a regular file, not through a link in
// its last component and without waiting on a FIFO put in its place; the error names the path.
platform::PlistResult readDescriptionFile(const std::string& path);

// Checks "PixelWidth", "PixelHeight", "SliceWidth", "SliceHeight", "Border" and every entry of
// "Slices" (position inside the grid, size within the nominal tile, one entry per position).
// nullopt with `why` set when the description cannot be used safely.
std::optional<FolderDescription> parseDescription(const platform::Value& description, std::string* why = nullptr);

// A tile that stores only two of its colour planes: its "Average" and "Max" say it is bright.
bool isBrightTile(double average, int max);

enum class DroppedPlane { None, Red, Green, Blue };
// Which colour plane a tile does not store, from its "Average", its "Max" and the compressed sizes
// of its red, green and blue planes.
DroppedPlane droppedColourPlane(double average, int max, std::size_t redSize, std::size_t greenSize,
                                std::size_t blueSize);

// One tile's planes: luminance 2 x area bytes (16-bit, host order), colours area bytes each.
struct TilePlanes {
    SharedBytes l, r, g, b;
    // All four present with the lengths of a plane of `area` samples.
    bool complete(std::size_t area) const;
};

// Rebuilds the missing plane as the readers do: the luminance when it alone is missing, else the
// first missing colour plane (red, green, blue). A rebuild without its inputs leaves it missing.
void rebuildMissingPlane(TilePlanes& planes, const TileEntry& entry);

// Loads the four plane files of the tile at `tilePath` (no extension) in parallel on the
// high-priority queue, through the inflated-file cache, then rebuilds a missing plane. A plane that
// does not inflate or has the wrong length counts as missing and is logged.
TilePlanes loadTilePlanes(const std::string& tilePath, const TileEntry& entry, int border);

} // namespace tonkara
