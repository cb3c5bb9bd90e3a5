/*
 * Merges a stack of photographs tile by tile into an output folder. start checks the stack, takes
 * tile titles and sizes from one reference photograph, sets up processing units and queues one job
 * per title; the units' results come back through callbacks that collect tiles and add up
 * histograms. waitUntilComplete turns the run loop until the run is complete or time runs out,
 * then stops the workers. writeDescription belongs after that, since it builds the new description
 * from the tiles collected so far.
 */
#include "app/classes/imaging/MergeRun.h"
#include "app/classes/imaging/ToneSettings.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/PXHDRProcessor.h"
#include "app/classes/imaging/StackObject.h"

#include "engine/PXBoxedValue.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "engine/PXValue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace tonkara {

using platform::Value;

namespace {

// The reference's own alignment, which writeDescription keeps out of the merged folder's
// description.
constexpr const char* kAlignmentKeys[] = {"Rotation", "XOffset", "YOffset", "UpRightCorner", "UpLeftCorner",
                                          "BottomLeftCorner", "BottomRightCorner", "Zoom"};

} // namespace

// The units' callbacks capture this object, so they are detached here; a result delivered
// afterwards would otherwise reach a destroyed run.
MergeRun::~MergeRun() {
    cancel();
    for (auto& unit : units_) {
        unit->outputForKey("Return")->setTarget(nullptr, nullptr);
        unit->outputForKey("Histogram")->setTarget(nullptr, nullptr);
    }
}

// Stops any earlier run and clears its results before checking the new one. No value means the
// jobs are queued; a refusal gives the reason and, where it applies, the index of the photograph
// concerned.
std::optional<MergeRun::Refusal> MergeRun::start(const Options& options, Receiver receiver) {
    cancel();
    options_ = options;
    receiver_ = std::move(receiver);
    tiles_.clear();
    titles_.clear();
    std::fill(histogram_.begin(), histogram_.end(), 0);
    histogram8_.fill(0);
    const auto& list = options_.photographs;
    if (list.empty()) return Refusal{Refusal::NoPhotographs};
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto projection = list[i] ? list[i]->imageSlicer() : nullptr;
        if (!projection || !projection->hasDescription()) return Refusal{Refusal::UnreadablePhotograph, i};
    }
    const std::size_t referenceIndex = referenceIndexForCount(list.size());
    const std::shared_ptr<ImageSlicerProjection> reference = list[referenceIndex]->imageSlicer();
    const Value description = reference->slicerDescription();
    std::vector<std::string> titles = description["Slices"].asDictionary().sortedKeys();
    if (titles.empty()) return Refusal{Refusal::NoTiles, referenceIndex};
    if (!options_.cacheFolder.empty()) Compress::enableCacheWithSize(3 * reference->bestCacheSize(), options_.cacheFolder);

    const platform::Size size = reference->imageSize();
    imageSize_ = {std::trunc(size.width), std::trunc(size.height)};
    // Starts with the whole reference image and shrinks to what the cropping boxes have in common:
    // boxes spanning 0 to 3900 and 100 to 4000 across leave 100 to 3900.
    platform::Rect box{{0, 0}, imageSize_};
    for (const auto& object : list) box = platform::intersectionRect(box, object->imageSlicer()->croppingBoxForRealSize(true));
    boundingBox_ = box;
    start_ = std::chrono::steady_clock::now();

    std::error_code ec;
    // Deletes whatever the output folder holds, so it must not contain the photographs. The
    // refusals above return before this and leave an earlier result in place.
    std::filesystem::remove_all(options_.outputFolder, ec);
    std::filesystem::create_directories(options_.outputFolder, ec);
    if (ec || options_.outputFolder.empty()) return Refusal{Refusal::NoOutputFolder};

    manager_ = plexa::PXUnitProcessManager::processManager();
    // The size of the first tile in title order is given to the units as the tile size for the
    // run.
    const Value firstTile = description["Slices"][titles.front()];
    const std::size_t processors =
        options_.processors ? options_.processors : platform::dispatch::Queue::activeProcessorCount();
    // Units of an earlier run may outlive their place in this list, so their callbacks are
    // detached before they are replaced.
    for (auto& unit : units_) {
        unit->outputForKey("Return")->setTarget(nullptr, nullptr);
        unit->outputForKey("Histogram")->setTarget(nullptr, nullptr);
    }
    // Exactly two processors get two units, fed alternately; any other count gets a single unit.
    // The clone count is set only when the caller chose the number of processors.
    units_.assign(processors == 2 ? 2 : 1, nullptr);
    for (auto& unit : units_) {
        unit = plexa::PXUnit::unit<PXHDRProcessor>();
        unit->setPropertyValueForKey(plexa::PXValue::string(options_.outputFolder), "OutputDirectory");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithRect(box), "BoundingBox");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize(imageSize_), "ImageSize");
        unit->setPropertyValueForKey(
            plexa::PXBoxedValue::valueWithSize({static_cast<double>(firstTile["SliceWidth"].toInt()),
                                                static_cast<double>(firstTile["SliceHeight"].toInt())}),
            "TileSize");
        unit->setThreadMode(processors <= 2 ? 1 : 2);
        if (options_.processors) unit->setCloneCount(static_cast<unsigned>(processors));
    }
    // The manager is already executing when the first job is queued further down.
    for (auto& unit : units_) manager_->addUnitProcess(unit);
    manager_->execute();
    pipelines_.clear();
    for (auto& unit : units_) {
        auto pipeline = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
        pipeline->setOutput(unit->inputForKey("TileDictio"));
        pipelines_.push_back(pipeline);
        // Only the size and title are passed on, and a value that is not a dictionary is ignored.
        unit->outputForKey("Return")->setTarget(this, [this](const plexa::PXRef& value) {
            auto result = plexa::as<plexa::PXDictionary>(value);
            if (!result) return;
            tileReceived(Value{{"SliceWidth", result->valueForKey("SliceWidth")},
                               {"SliceHeight", result->valueForKey("SliceHeight")},
                               {"Title", result->valueForKey("Title")}});
        });
        unit->outputForKey("Histogram")->setTarget(this, [this](const plexa::PXRef& value) {
            if (auto counts = plexa::as<plexa::PXValue>(value)) histogramReceived(counts->value().toData());
        });
    }

    titles_ = std::move(titles);
    // One array of photographs is shared by all jobs; only the title and the tile's entry differ.
    std::vector<plexa::PXRef> items(list.begin(), list.end());
    const auto stackObjects = plexa::PXArray::make(std::move(items));
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        auto job = plexa::PXDictionary::make({{"Title", plexa::PXValue::string(titles_[i])},
                                              {"StackObjects", stackObjects},
                                              {"SliceDictio", plexa::PXValue::make(description["Slices"][titles_[i]])}});
        // With two pipelines, jobs 0, 2, 4 go to the first and 1, 3, 5 to the second.
        pipelines_[pipelines_.size() == 2 ? i % 2 : 0]->setValue(job);
    }
    return std::nullopt;
}

void MergeRun::tileReceived(Value tile) {
    // Recorded before the receiver is told, so a receiver that looks at the run finds this tile
    // included.
    tiles_.push_back(tile);
    if (receiver_.tile) receiver_.tile(tile);
}

// Units deliver partial counts: the run adds them up, while the receiver gets only the newly
// arrived part.
void MergeRun::histogramReceived(const platform::Bytes& counts) {
    addHistogram(counts, histogram_, histogram8_);
    if (receiver_.histogram) receiver_.histogram(counts);
}

// Does nothing when no manager is held. The member is emptied before stop, so a nested call
// returns at once. Tiles and histograms collected so far are kept.
void MergeRun::cancel() {
    if (!manager_) return;
    // Never waits for a worker: safe from a receiver.
    std::shared_ptr<plexa::PXUnitProcessManager> manager = std::move(manager_);
    manager_.reset();
    manager->stop();
}

bool MergeRun::waitUntilComplete(std::chrono::milliseconds timeout) {
    const bool done = platform::RunLoop::runUntil([this] { return isComplete(); }, timeout);
    // cancel empties manager_, so a copy is kept to wait on, for up to five minutes, until the
    // workers have finished. The answer was fixed before the cancel.
    std::shared_ptr<plexa::PXUnitProcessManager> manager = manager_;
    cancel();
    if (manager) platform::RunLoop::runUntil([&] { return !manager->isExecuting(); }, std::chrono::minutes(5));
    return done;
}

// Starts from the reference's description on disk and changes only the tile entries and the
// alignment keys. Titles without a result keep the reference's entry and are not counted as
// unmerged, which is why the run should be complete first.
MergeRun::Description MergeRun::writeDescription() const {
    Description d;
    if (options_.photographs.empty()) return d;
    const auto& reference = options_.photographs[referenceIndexForCount(options_.photographs.size())];
    auto read = platform::readPlistFile(reference->directory() + "/info.plist");
    if (!read.ok() || !read.value.isDictionary()) return d;
    d.read = true;
    Value merged = read.value;
    Value& slices = merged.at("Slices");
    for (const Value& tile : tiles_) {
        const std::string title = tile["Title"].toString();
        if (tile["SliceWidth"].toInt() != 0 && tile["SliceHeight"].toInt() != 0 && slices.contains(title)) {
            Value& entry = slices.at(title);
            entry.set("SliceWidth", tile["SliceWidth"]);
            entry.set("SliceHeight", tile["SliceHeight"]);
        } else {
            // A zero width or height marks a tile that was not merged; its entry goes, so the
            // description does not list it.
            slices.remove(title);
            ++d.notMerged;
        }
    }
    for (const char* key : kAlignmentKeys) merged.remove(key);
    d.written = platform::writePlistFile(merged, options_.outputFolder + "/info.plist", platform::PlistFormat::Xml, &d.error);
    return d;
}

// Counts on from start_ even after the run has ended, so read it when the run completes; the
// steady clock ignores changes of the system time.
double MergeRun::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void MergeRun::loseUnitsForTest() {
    if (manager_) manager_->removeAllUnitProcesses();
}

void MergeRun::addHistogram(const platform::Bytes& counts, std::vector<std::uint64_t>& histogram,
                            std::array<std::uint64_t, 256>& histogram8) {
    // Short data adds only the whole counters it holds, and levels beyond the histogram are
    // ignored.
    const std::size_t n = std::min({PXHDRProcessor::histogramLevels, counts.size() / sizeof(std::uint64_t), histogram.size()});
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t c;
        std::memcpy(&c, counts.data() + i * sizeof c, sizeof c);
        histogram[i] += c;
        // The coarse histogram groups 256 levels per bin: level 40000 counts in bin 156.
        histogram8[i / 256] += c;
    }
}

// Turns the automatic 8-bit levels into 16-bit ones, 3 and 250 into 768 and 64000, and leaves the
// other tone settings as they were. The bins must stay within 0..255: 256 would wrap to 0.
void MergeRun::applyAutomaticLevels(ImageSlicer& image, const std::array<std::uint64_t, 256>& histogram8) {
    const auto [low, high] = automaticLevels(histogram8, image.imageSize());
    ToneSettings levels = image.toneSettings();
    levels.min = static_cast<std::uint16_t>(low * 256);
    levels.max = static_cast<std::uint16_t>(high * 256);
    image.setToneSettings(levels);
}

} // namespace tonkara
