/*
 * Aligns a list of image folders to one reference folder and stores the outcome on disk. A run
 * renders the reference once, gives that render and a loaded analyser to one or two processing
 * units, and deals them one job per folder through pipelines. Results come back through a callback
 * into offsetList_, which counts as complete once it holds as many entries as there are folders. A
 * folder's list position ties the stages together: it travels with the job as "ImageIndex",
 * becomes the result's key, and later selects the projection and file name. The static functions
 * build on this with a blocking run, the writing of each alignment, and a summary plist.
 */
#include "app/classes/alignment/AutoAlignRun.h"

#include "app/classes/imaging/Compress.h"
#include "app/classes/alignment/ImageSlicerProjectionValue.h"
#include "app/classes/alignment/PXHDRAutoAlignProcessor.h"
#include "app/classes/imaging/ImageFolder.h"
#include "app/classes/imaging/PointValue.h"

#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "engine/PXValue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tonkara {

using platform::Value;

namespace {

// The key is the position plus one, padded with zeros: 0 gives "001" and 9 gives "010". The
// padding matters because results are read back in sorted key order, and as text "2" would come
// after "10".
std::string resultKey(long long index) {
    char key[24];
    std::snprintf(key, sizeof key, "%03lld", index + 1);
    return key;
}

} // namespace

AutoAlignRun::~AutoAlignRun() {
    cancel();
    // The targets set in start capture this, so they are detached before the object goes; a unit
    // could otherwise deliver into a destroyed run.
    for (const auto& unit : units_) unit->outputForKey("Return")->setTarget(nullptr, nullptr);
}

int AutoAlignRun::progressSteps(std::size_t count) {
    // The test for fewer than two also keeps count - 1 from wrapping around when the unsigned
    // count is 0. If numberOfSteps() were 4, five photographs would give (4 + 1) * 4 = 20.
    return count < 2 ? 0 : (PXHDRAutoAlignProcessor::numberOfSteps() + 1) * static_cast<int>(count - 1);
}

bool AutoAlignRun::start(const std::vector<std::string>& folders, std::size_t referenceIndex, const Options& options,
                         Receiver receiver, std::string* error) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (folders.empty()) return fail("No images for HDR generation");
    if (referenceIndex >= folders.size()) return fail("The reference photograph is not in the list.");
    // Comes after the argument checks, so a call refused for its list or index leaves a run in
    // progress and its results untouched. From here on the previous results are gone, even if the
    // reference then fails to render.
    cancel();
    offsetList_ = Value::dictionary();
    folderCount_ = folders.size();
    receiver_ = std::move(receiver);
    start_ = std::chrono::steady_clock::now();

    // The reference, unaligned, rendered once at the working size; the unit compares every trial
    // against these bytes.
    reference_ = ImageSlicerProjection::imageSlicerAtPath(folders[referenceIndex]);
    if (!options.cacheFolder.empty())
        Compress::enableCacheWithSize(3 * reference_->bestCacheSize(), options.cacheFolder);
    reference_->clearAlignment();
    std::shared_ptr<platform::BitmapImageRep> rep =
        reference_->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
    // The copy below takes exactly three bytes per pixel, so any other sample size or count has to
    // be refused here.
    if (!rep || rep->bitsPerSample() != 8 || rep->samplesPerPixel() != 3) {
        reference_.reset();
        return fail("The reference photograph " + folders[referenceIndex] + " cannot be rendered.");
    }
    platform::Bytes referenceBytes;
    const std::size_t row = static_cast<std::size_t>(rep->pixelsWide()) * 3;
    referenceBytes.resize(row * static_cast<std::size_t>(rep->pixelsHigh()));
    // Rows are copied one by one into a block without gaps, whatever row length the render uses.
    // At 100 pixels wide, a row takes 300 bytes and row 2 begins at byte 600.
    for (int y = 0; y < rep->pixelsHigh(); ++y) std::copy_n(rep->row(y), row, referenceBytes.data() + y * row);
    std::shared_ptr<DynamicAnalyzer> analyzer = options.analyzer ? options.analyzer : DynamicAnalyzer::make();
    analyzer->loadReferenceImageSlicer(*reference_);

    manager_ = plexa::PXUnitProcessManager::processManager();
    // Units of an earlier run are detached before they are dropped; a late result of theirs would
    // otherwise be recorded among those of the new run.
    for (const auto& unit : units_) unit->outputForKey("Return")->setTarget(nullptr, nullptr);
    units_.clear();
    pipelines_.clear();
    const plexa::PXRef referenceData = plexa::PXValue::data(std::move(referenceBytes));
    // Out-of-range requests are brought into range: 0 becomes 1 and 5 becomes 2. At least one unit
    // also means at least one pipeline, which the modulo in the job lambda needs.
    const int unitCount = std::clamp(options.units, 1, 2);
    for (int u = 0; u < unitCount; ++u) {
        auto unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
        unit->setAlignProcessorDelegate(options.delegate);
        unit->setThreadMode(1);
        unit->setPropertyValueForKey(ImageSlicerProjectionValue::make(reference_), "ImageSlicerRef");
        unit->setPropertyValueForKey(analyzer, "DynamicAnalyzer");
        unit->setPropertyValueForKey(referenceData, "ImageSlicerRefRepData");
        manager_->addUnitProcess(unit);
        units_.push_back(std::move(unit));
    }
    manager_->execute();

    // Each unit gets its input pipeline and its result target before the first job is queued
    // further down, so no result can come out with nobody listening.
    for (const auto& unit : units_) {
        auto pipeline = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
        pipeline->setOutput(unit->inputForKey("DataInfo"));
        unit->outputForKey("Return")->setTarget(this, [this](const plexa::PXRef& value) { received(plexa::toValue(value)); });
        pipelines_.push_back(std::move(pipeline));
    }

    std::size_t dealt = 0;
    // Jobs go to the pipelines in turn. With five folders, reference 2 and two units, the order is
    // 0, 1, 3, 4, 2: the first pipeline gets 0, 3 and 2, the second 1 and 4. Two units can finish
    // out of order, so each job carries its list position.
    auto job = [&](std::size_t index) {
        Value d = Value::dictionary();
        d.set("Path", folders[index]);
        d.set("ImageIndex", static_cast<long long>(index));
        pipelines_[dealt++ % pipelines_.size()]->setValue(plexa::PXDictionary::fromValue(d));
    };
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (folders[i] != folders[referenceIndex]) job(i);
    job(referenceIndex);
    return true;
}

// A result whose index lies outside the list is not recorded, but the receiver still hears of it.
// A second result for the same index replaces the first, so it does not bring the run closer to
// completion. Recording comes first so that the receiver can already ask isComplete.
void AutoAlignRun::received(const Value& result) {
    const long long index = result["ImageIndex"].toInt(-1);
    if (index >= 0 && static_cast<std::size_t>(index) < folderCount_) offsetList_.set(resultKey(index), result);
    if (receiver_) receiver_(result);
}

void AutoAlignRun::cancel() {
    reference_.reset();
    if (!manager_) return;
    // Never waits for the worker: safe from the receiver.
    std::shared_ptr<plexa::PXUnitProcessManager> manager = std::move(manager_);
    manager_.reset();
    // manager_ is already null here, so isRunning answers false and a nested cancel returns early,
    // while the local pointer keeps the manager alive during its stop.
    manager->stop();
}

// Counts from before the reference is rendered, so that time is included, and goes on growing
// after the run ends.
double AutoAlignRun::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// manager_ itself stays, so isRunning still answers true while the missing results keep the run
// incomplete.
void AutoAlignRun::loseUnitForTest() {
    if (manager_) manager_->removeAllUnitProcesses();
}

// Keys and projections are paired by place in sorted order, not by the number in the key. With
// only "001" and "003" present, the second projection would get the result of "003", so callers
// should pass a complete list.
std::vector<AutoAlignRun::Applied> AutoAlignRun::applyResults(
    const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections, const Value& offsetList) {
    std::vector<Applied> applied;
    const std::vector<std::string> keys = offsetList.asDictionary().sortedKeys();
    for (std::size_t i = 0; i < projections.size() && i < keys.size(); ++i) {
        const Value& result = offsetList[keys[i]];
        if (!projections[i]) applied.push_back(Applied::NotStored);
        // A photograph the unit could not align keeps its alignment: its values are no alignment.
        else if (!PXHDRAutoAlignProcessor::isAlignedResult(result)) applied.push_back(Applied::NotAligned);
        else applied.push_back(applyResult(*projections[i], result) ? Applied::Stored : Applied::NotStored);
    }
    return applied;
}

std::optional<std::vector<Value>> AutoAlignRun::alignFolders(const std::vector<std::string>& folders,
                                                             std::size_t referenceIndex, const Options& options,
                                                             std::string* error) {
    AutoAlignRun run;
    if (!run.start(folders, referenceIndex, options, nullptr, error)) return std::nullopt;
    const bool done = platform::RunLoop::runUntil([&] { return run.isComplete(); }, options.timeout);
    // Taken before cancel clears the member, because the wait below still has to ask this manager
    // whether it is executing.
    std::shared_ptr<plexa::PXUnitProcessManager> manager = run.manager_;
    run.cancel();
    // cancel does not wait for the worker, so the main loop is turned for up to 30 seconds more to
    // let it finish before run is destroyed and the caller gets control back.
    platform::RunLoop::runUntil([&] { return !manager->isExecuting(); }, std::chrono::seconds(30));
    if (!done) {
        if (error) *error = "The alignment run did not finish in time.";
        return std::nullopt;
    }
    std::vector<Value> results;
    for (const std::string& key : run.offsetList().asDictionary().sortedKeys()) results.push_back(run.offsetList()[key]);
    return results;
}

bool AutoAlignRun::applyResult(ImageSlicerProjection& projection, const Value& result) {
    if (auto offset = readPointValue(result["Offset"])) {
        // Truncation drops the fraction on either side of zero: 12.9 becomes 12 and -3.7 becomes
        // -3. The clamp keeps the cast within the range of int, and a NaN or infinite offset
        // becomes 0.
        auto whole = [](double v) { return std::isfinite(v) ? static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))) : 0; };
        projection.setXOffset(whole(offset->x));
        projection.setYOffset(whole(offset->y));
    }
    const float rotation = result["Rotation"].toFloat();
    // Unlike the offsets and corners, which keep their former value when the result has none, the
    // rotation is set on every call.
    projection.setRotation(std::isfinite(rotation) ? rotation : 0.0f);
    auto corner = [&result](const char* key) -> std::optional<platform::Point> {
        auto p = readPointValue(result[key]);
        // A corner with a non-finite coordinate is treated like an absent one, so the projection
        // keeps the corner it had.
        if (p && std::isfinite(p->x) && std::isfinite(p->y)) return p;
        return std::nullopt;
    };
    if (auto p = corner("UpLeftCorner")) projection.setUpLeftCorner(*p);
    if (auto p = corner("UpRightCorner")) projection.setUpRightCorner(*p);
    if (auto p = corner("BottomLeftCorner")) projection.setBottomLeftCorner(*p);
    if (auto p = corner("BottomRightCorner")) projection.setBottomRightCorner(*p);
    return projection.writeAlignmentToDisk();
}

// Every result is applied, including those marked as not aligned; isAlignedResult only decides the
// "Aligned" entry. The loop stops at the first failure, when earlier photographs are already
// stored but the plist has not been written.
bool AutoAlignRun::applyAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                                  const std::vector<std::string>& fileNames, const std::vector<Value>& results,
                                  const std::string& plistPath, std::string* error) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (projections.size() != results.size() || fileNames.size() != results.size())
        return fail("One result and one file name are needed per photograph.");
    Value record = Value::array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!projections[i]) return fail("No image store for " + fileNames[i] + ".");
        if (!applyResult(*projections[i], results[i]))
            return fail("The alignment of " + fileNames[i] + " could not be stored in " + projections[i]->slicesPath() + ".");
        // Read back from the folder rather than taken from the result, so the record shows what
        // was really stored. If it cannot be read, the entry holds only "FileName" and "Aligned".
        Value entry = storedAlignment(projections[i]->slicesPath());
        if (!entry.isDictionary()) entry = Value::dictionary();
        entry.set("FileName", fileNames[i]);
        entry.set("Aligned", PXHDRAutoAlignProcessor::isAlignedResult(results[i]));
        record.append(std::move(entry));
    }
    std::string written;
    if (!platform::writePlistFile(record, plistPath, platform::PlistFormat::Xml, &written)) return fail(written);
    return true;
}

bool AutoAlignRun::alignAndRecord(const std::vector<std::shared_ptr<ImageSlicerProjection>>& projections,
                                  const std::vector<std::string>& fileNames, std::size_t referenceIndex,
                                  const Options& options, const std::string& plistPath, std::string* error,
                                  std::vector<std::string>* notAligned) {
    auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (projections.size() != fileNames.size()) return fail("One file name is needed per photograph.");
    std::vector<std::string> folders;
    // A null projection still takes up a place, which keeps the indices in step with fileNames.
    for (const auto& p : projections) folders.push_back(p ? p->slicesPath() : std::string());
    const auto results = alignFolders(folders, referenceIndex, options, error);
    if (!results) return false;
    Value offsetList = Value::dictionary();
    // The results arrive as a plain list in folder order and are keyed again because applyResults
    // works from sorted keys.
    for (std::size_t i = 0; i < results->size(); ++i) offsetList.set(resultKey(static_cast<long long>(i)), (*results)[i]);
    const std::vector<Applied> applied = applyResults(projections, offsetList);
    Value record = Value::array();
    for (std::size_t i = 0; i < applied.size(); ++i) {
        // All projections have been applied by now, so one failure does not keep the others from
        // being stored; it only prevents the record. A null projection is reported as NotStored
        // and returns here, before the dereference below.
        if (applied[i] == Applied::NotStored)
            return fail("The alignment of " + fileNames[i] + " could not be stored" +
                        (projections[i] ? " in " + projections[i]->slicesPath() : std::string()) + ".");
        if (applied[i] == Applied::NotAligned && notAligned) notAligned->push_back(fileNames[i]);
        Value entry = storedAlignment(projections[i]->slicesPath());
        if (!entry.isDictionary()) entry = Value::dictionary();
        entry.set("FileName", fileNames[i]);
        entry.set("Aligned", applied[i] == Applied::Stored);
        record.append(std::move(entry));
    }
    std::string written;
    if (!platform::writePlistFile(record, plistPath, platform::PlistFormat::Xml, &written)) return fail(written);
    return true;
}

Value AutoAlignRun::storedAlignment(const std::string& folder) {
    auto read = readDescriptionFile(folder + "/info.plist");
    if (!read.ok() || !read.value.isDictionary()) return Value();
    Value stored = Value::dictionary();
    // Only these keys are copied, which keeps the other contents of the description file out of
    // the record.
    for (const char* key : {"XOffset", "YOffset", "Rotation", "UpLeftCorner", "UpRightCorner", "BottomRightCorner",
                            "BottomLeftCorner"})
        if (read.value.contains(key)) stored.set(key, read.value[key]);
    return stored;
}

} // namespace tonkara
