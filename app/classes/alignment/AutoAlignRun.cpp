#include "app/classes/alignment/AutoAlignRun.h"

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

namespace tonkara {

using platform::Value;

std::optional<std::vector<Value>> AutoAlignRun::alignFolders(const std::vector<std::string>& folders,
                                                             std::size_t referenceIndex, const Options& options,
                                                             std::string* error) {
    auto fail = [error](std::string text) -> std::optional<std::vector<Value>> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    if (folders.empty()) return fail("No images for HDR generation");
    if (referenceIndex >= folders.size()) return fail("The reference photograph is not in the list.");

    // The reference, unaligned, rendered once at the working size; the unit compares every trial
    // against these bytes.
    auto reference = ImageSlicerProjection::imageSlicerAtPath(folders[referenceIndex]);
    reference->clearAlignment();
    std::shared_ptr<platform::BitmapImageRep> rep =
        reference->fullImageRepForSize(PXHDRAutoAlignProcessor::workingImgRepSize());
    if (!rep || rep->bitsPerSample() != 8 || rep->samplesPerPixel() != 3)
        return fail("The reference photograph " + folders[referenceIndex] + " cannot be rendered.");
    platform::Bytes referenceBytes;
    const std::size_t row = static_cast<std::size_t>(rep->pixelsWide()) * 3;
    referenceBytes.resize(row * static_cast<std::size_t>(rep->pixelsHigh()));
    for (int y = 0; y < rep->pixelsHigh(); ++y) std::copy_n(rep->row(y), row, referenceBytes.data() + y * row);
    std::shared_ptr<DynamicAnalyzer> analyzer = options.analyzer ? options.analyzer : DynamicAnalyzer::make();
    analyzer->loadReferenceImageSlicer(*reference);

    auto manager = plexa::PXUnitProcessManager::processManager();
    auto unit = plexa::PXUnit::unit<PXHDRAutoAlignProcessor>();
    unit->setAlignProcessorDelegate(options.delegate);
    unit->setThreadMode(1);
    unit->setPropertyValueForKey(ImageSlicerProjectionValue::make(reference), "ImageSlicerRef");
    unit->setPropertyValueForKey(analyzer, "DynamicAnalyzer");
    unit->setPropertyValueForKey(plexa::PXValue::data(std::move(referenceBytes)), "ImageSlicerRefRepData");
    manager->addUnitProcess(unit);
    manager->execute();

    auto pipeline = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
    pipeline->setOutput(unit->inputForKey("DataInfo"));
    std::vector<Value> results(folders.size());
    std::size_t received = 0;
    unit->outputForKey("Return")->setTarget(&results, [&](const plexa::PXRef& value) {
        const Value result = plexa::toValue(value);
        const std::int64_t index = result["ImageIndex"].toInt(-1);
        if (index < 0 || static_cast<std::size_t>(index) >= results.size() || !results[index].isNull()) return;
        results[index] = result;
        ++received;
    });

    auto job = [&](std::size_t index) {
        Value d = Value::dictionary();
        d.set("Path", folders[index]);
        d.set("ImageIndex", static_cast<long long>(index));
        pipeline->setValue(plexa::PXDictionary::fromValue(d));
    };
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (i != referenceIndex) job(i);
    job(referenceIndex);

    const bool done = platform::RunLoop::runUntil([&] { return received == folders.size(); }, options.timeout);
    manager->stop();
    platform::RunLoop::runUntil([&] { return !manager->isExecuting(); }, std::chrono::seconds(30));
    unit->outputForKey("Return")->setTarget(nullptr, nullptr);
    if (!done) return fail("The alignment run did not finish in time.");
    return results;
}

bool AutoAlignRun::applyResult(ImageSlicerProjection& projection, const Value& result) {
    if (auto offset = readPointValue(result["Offset"])) {
        auto whole = [](double v) { return std::isfinite(v) ? static_cast<int>(std::trunc(std::clamp(v, -1e9, 1e9))) : 0; };
        projection.setXOffset(whole(offset->x));
        projection.setYOffset(whole(offset->y));
    }
    const float rotation = result["Rotation"].toFloat();
    projection.setRotation(std::isfinite(rotation) ? rotation : 0.0f);
    auto corner = [&result](const char* key) -> std::optional<platform::Point> {
        auto p = readPointValue(result[key]);
        if (p && std::isfinite(p->x) && std::isfinite(p->y)) return p;
        return std::nullopt;
    };
    if (auto p = corner("UpLeftCorner")) projection.setUpLeftCorner(*p);
    if (auto p = corner("UpRightCorner")) projection.setUpRightCorner(*p);
    if (auto p = corner("BottomLeftCorner")) projection.setBottomLeftCorner(*p);
    if (auto p = corner("BottomRightCorner")) projection.setBottomRightCorner(*p);
    return projection.writeAlignmentToDisk();
}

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
                                  const std::string& plistPath, std::string* error,
                                  std::vector<std::string>* notAligned) {
    std::vector<std::string> folders;
    for (const auto& p : projections) folders.push_back(p ? p->slicesPath() : std::string());
    const auto results = alignFolders(folders, referenceIndex, {}, error);
    if (!results || !applyAndRecord(projections, fileNames, *results, plistPath, error)) return false;
    if (notAligned)
        for (std::size_t i = 0; i < results->size(); ++i)
            if (!PXHDRAutoAlignProcessor::isAlignedResult((*results)[i])) notAligned->push_back(fileNames[i]);
    return true;
}

Value AutoAlignRun::storedAlignment(const std::string& folder) {
    auto read = readDescriptionFile(folder + "/info.plist");
    if (!read.ok() || !read.value.isDictionary()) return Value();
    Value stored = Value::dictionary();
    for (const char* key : {"XOffset", "YOffset", "Rotation", "UpLeftCorner", "UpRightCorner", "BottomRightCorner",
                            "BottomLeftCorner"})
        if (read.value.contains(key)) stored.set(key, read.value[key]);
    return stored;
}

} // namespace tonkara
