#pragma once
// The base of the automatic alignment unit: its outlets, the job log, the progress receiver, the
// working size of the trial renders, and the instrument every sweep measures with: a two-way
// template match, at one of nine crop locations, between an 8-bit render of the photograph being
// aligned and the same-sized render of the reference.
//
// Outlets: properties "ImageSlicerRef" (ImageSlicerProjection: the reference, alignment cleared),
// "DynamicAnalyzer" (the shared exposure-compensation analyser, loaded with the reference) and
// "ImageSlicerRefRepData" (data: the reference rendered at the working size, 8-bit RGB, rows of
// exactly width x 3 bytes, bottom row first); input "DataInfo" (one job dictionary); output
// "Return" (one result dictionary per job).
//
// Buffers handed to the matcher are renders as the projection produces them: bottom row first. The
// location table and the sign of the vertical result follow from that order: locations 0, 1 and 6
// take the buffer's last rows, which hold the top edge of the picture.
#include "app/classes/alignment/MassPoint.h"

#include "engine/PXUnitProcess.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

namespace tonkara {

// Receives the progress of the alignment unit: steps 1 to 4 after each phase of a job, called
// synchronously on the unit's worker thread with no lock held. Two units may run at once, so the
// receiver serialises its own state. Not owned by the unit; it must outlive the run.
class PXAutoAlignProcessorDelegate {
public:
    virtual ~PXAutoAlignProcessorDelegate() = default;
    virtual void alignProcessProgress(int step) = 0;
};

// The nine crop locations, in index order; their names are the keys of the job log. A constant
// table, initialised before the program starts.
inline constexpr std::array<const char*, 9> alignmentLocationNames{
    "UP_LEFT_LOCATION",     "UP_RIGHT_LOCATION",     "BOTTOM_LEFT_LOCATION",
    "BOTTOM_RIGHT_LOCATION", "CENTER_RIGHT_LOCATION", "CENTER_LEFT_LOCATION",
    "CENTER_UP_LOCATION",   "CENTER_BOTTOM_LOCATION", "CENTER_LOCATION"};
inline constexpr unsigned centerLocation = 8;

// One match direction: the first minimum (row order) of the squared differences of `templ` slid over
// `image` (both 8-bit, one channel), as (column, row) with mass 1; (0, 0) with mass 0 when that
// minimum lies in the last column or the last row of the score map, or when the template does not
// fit into the image.
_NSMPoint matchTemplateLocation(const cv::Mat& image, const cv::Mat& templ);

// The same search without the library, over one-byte-per-pixel buffers whose rows are exactly their
// width: the first position (column, row) whose summed squared difference is the smallest and whose
// mean is below 255; (-1, -1) when the template is larger than the image or nothing scores below
// that. When both `map` and `mapSize` are given, the map size (W - w + 1, H - h + 1) is written and
// `map` receives one byte per position (the low 8 bits of the truncated mean score).
platform::Point squaredDifferenceSearch(const std::uint8_t* image, const std::uint8_t* templ,
                                        std::vector<std::uint8_t>* map, platform::Size* mapSize, double imageWidth,
                                        double imageHeight, double templWidth, double templHeight);

class PXAutoAlignProcessor : public plexa::PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(PXAutoAlignProcessor, "PXAutoAlignProcessor", plexa::PXUnitProcess, "Tonkara-HDR")
public:
    PXAutoAlignProcessor();
    ~PXAutoAlignProcessor() override;

    // The crop square of location `index` (0..8) of an image of `imageSize`, with side
    // round(min(W, H) x factor) (halves away from zero); origins are not rounded. An index above 8
    // gives (1000000, 1000000, 0, 0).
    static platform::Rect cropRectForPoint(unsigned index, platform::Size imageSize, float proportionalCropFactor);

    // The rectangle of a render of `size` that the match at `location` reads from each buffer
    // (buffer coordinates: rows counted from the first, bottom row): its search area, which holds
    // its template. Empty for a location above 8.
    static platform::Rect matchWindow(unsigned location, platform::Size size);

    // The correction, in working pixels, that brings the image's content onto the reference's at
    // `location`: mass 1, or the not-found value when no reliable answer exists (a direction without
    // a match, the two directions not mirroring each other within 2 pixels, a location above 8, or
    // buffers that do not hold size.width x size.height x 3 bytes). Both buffers are 8-bit RGB, rows
    // of exactly width x 3 bytes, bottom row first. Safe from many threads at once; it runs its two
    // directions on the default-priority global queue and waits for them.
    static _NSMPoint locateOffsetForImageBuffer(std::span<const std::uint8_t> image,
                                                std::span<const std::uint8_t> reference, platform::Size size,
                                                unsigned location);
    // The same on two bitmaps (8-bit RGB); the first one's size is used for both.
    static _NSMPoint locateOffsetForImage(const platform::BitmapImageRep& image, const platform::BitmapImageRep& reference,
                                          unsigned location);

    // The progress receiver (not owned).
    PXAutoAlignProcessorDelegate* alignProcessorDelegate() const { return alignProcessorDelegate_.load(); }
    void setAlignProcessorDelegate(PXAutoAlignProcessorDelegate* d) { alignProcessorDelegate_.store(d); }

    // 1024 x 1024: the size every trial render is fitted into.
    static platform::Size workingImgRepSize() { return {1024, 1024}; }
    // Progress calls of one job.
    static int numberOfSteps() { return 1; }
    // The version of the template-matching library actually linked, for the version menu item.
    static std::string opencvVersion();

    // The text report of a job log (the "Logs" array of a result): indented, brace-structured, the
    // raw sweep samples with decimal commas. An empty log gives an empty text. Numbers are written
    // the same whatever the user's locale.
    static std::string buildReportForLogs(const platform::Value& logs);

protected:
    // Declares the five outlets (replacing any list the unit had).
    void declareOutlets();
    // Calls the progress receiver, when there is one.
    void reportProgress(int step);

    platform::Value logs_;               // the job logs; replaced for every job
    platform::Value currentLevelLogs_;   // the step list of the job in progress

private:
    std::atomic<PXAutoAlignProcessorDelegate*> alignProcessorDelegate_{nullptr};
};

} // namespace tonkara
