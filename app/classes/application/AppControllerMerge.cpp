// The HDR merge run: the common crop box, one, two or self-cloning merge units under an engine
// manager, one job per tile of the reference photograph, the tiles' histograms summed as they come;
// after the last tile the merged folder's description, the merged image opened with brushes,
// shown and given its levels and tones.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/imaging/Compress.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/imaging/PXHDRProcessor.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "engine/PXBoxedValue.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnitProcessManager.h"
#include "engine/PXValue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace tonkara {

using platform::Value;

namespace {

constexpr const char* kAlignmentKeys[] = {"Rotation", "XOffset", "YOffset", "UpRightCorner", "UpLeftCorner",
                                          "BottomLeftCorner", "BottomRightCorner", "Zoom"};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string baseName(const std::string& fileName) { return std::filesystem::path(fileName).stem().string(); }

} // namespace

void AppController::generateHDR() {
    if (mainView_) mainView_->setImageSlicerProjection(nullptr);
    stackSlicer_.reset();
    const StackObjectList list = stackObjectList();
    if (list.empty()) {
        platform::log("No images for HDR generation");
        setEnableMenus(true);
        return;
    }
    showHDRGenerationPanel();
    if (mainView_) mainView_->setNeedsDisplay(true);

    const std::size_t count = list.size();
    for (const auto& object : list) {
        auto projection = object->imageSlicer();
        if (!projection || !projection->hasDescription())
            return mergeRunFailed(localizedFormat("The photograph %@ cannot be read, so no merged image was made.",
                                                  {object->fileName().empty() ? object->directory() : object->fileName()}));
    }
    showStackObjectAtIndex(static_cast<long>(count / 2));
    const std::shared_ptr<ImageSlicerProjection> reference = list[count / 2]->imageSlicer();
    const Value description = reference->slicerDescription();
    const std::vector<std::string> titles = description["Slices"].asDictionary().sortedKeys();
    if (titles.empty())
        return mergeRunFailed(localizedFormat("The photograph %@ holds no tiles, so no merged image was made.",
                                              {list[count / 2]->fileName()}));
    Compress::enableCacheWithSize(3 * reference->bestCacheSize(), projectPath());
    defaultExifThumbnailPath_ = reference->thumbnailPath();

    // The crop box common to every aligned photograph.
    const platform::Size size = reference->imageSize();
    const platform::Size wholeSize{std::trunc(size.width), std::trunc(size.height)};
    platform::Rect box{{0, 0}, wholeSize};
    for (const auto& object : list) box = platform::intersectionRect(box, object->imageSlicer()->croppingBoxForRealSize(true));
    boundingBox_ = box;

    offsetList_ = Value::dictionary();
    methodStart_ = std::chrono::steady_clock::now();
    std::fill(histogram_.begin(), histogram_.end(), 0);
    histogram8_.fill(0);
    if (tone_.histogramView) {
        tone_.histogramView->setLowValue(0);
        tone_.histogramView->setHighValue(255);
    }
    if (resetPresets_) {
        auto set = [](DarkDoubleClickSlider* slider, double v) {
            if (slider) slider->setDoubleValue(v);
        };
        set(tone_.exposureSlider, 1), set(tone_.contrastSlider, 0), set(tone_.saturationSlider, 1);
        set(tone_.hlSlider, 0), set(tone_.mlSlider, 0), set(tone_.slSlider, 0), set(tone_.blSlider, 0);
    }
    resetPresets_ = false;
    tmpSlicesSizeArray_.clear();
    mergeStackObjects_ = list;

    unitProcessManager_ = plexa::PXUnitProcessManager::processManager();
    const std::string stack = WorkFolder::stack();
    std::error_code ec;
    std::filesystem::remove_all(stack, ec);
    std::filesystem::create_directories(stack, ec);
    if (ec) return mergeRunFailed(localizedFormat("The folder %@ cannot be made, so no merged image was made.", {stack}));
    stackTilePipeline1_.reset();
    stackTilePipeline2_.reset();

    const Value firstTile = description["Slices"][titles.front()];
    const std::size_t processors = platform::dispatch::Queue::activeProcessorCount();
    std::vector<std::shared_ptr<PXHDRProcessor>> units(processors == 2 ? 2 : 1);
    for (auto& unit : units) {
        unit = plexa::PXUnit::unit<PXHDRProcessor>();
        unit->setPropertyValueForKey(plexa::PXValue::string(stack), "OutputDirectory");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithRect(box), "BoundingBox");
        unit->setPropertyValueForKey(plexa::PXBoxedValue::valueWithSize(wholeSize), "ImageSize");
        unit->setPropertyValueForKey(
            plexa::PXBoxedValue::valueWithSize({static_cast<double>(firstTile["SliceWidth"].toInt()),
                                                static_cast<double>(firstTile["SliceHeight"].toInt())}),
            "TileSize");
        unit->setThreadMode(processors <= 2 ? 1 : 2);
    }
    for (auto& unit : units) unitProcessManager_->addUnitProcess(unit);
    unitProcessManager_->execute();
    std::vector<std::shared_ptr<plexa::PXPipeline>> pipelines;
    for (auto& unit : units) {
        auto pipeline = plexa::PXPipeline::pipeline(plexa::PXPipeline::Fifo, plexa::PXClass::NSDictionary());
        pipeline->setOutput(unit->inputForKey("TileDictio"));
        pipelines.push_back(pipeline);
        unit->outputForKey("Return")->setTarget(this, [this](const plexa::PXRef& value) {
            auto result = plexa::as<plexa::PXDictionary>(value);
            if (!result) return;
            hdrTileReceived(Value{{"Title", result->valueForKey("Title")},
                                  {"SliceWidth", result->valueForKey("SliceWidth")},
                                  {"SliceHeight", result->valueForKey("SliceHeight")}});
        });
        unit->outputForKey("Histogram")->setTarget(this, [this](const plexa::PXRef& value) {
            if (auto counts = plexa::as<plexa::PXValue>(value)) histogramReceived(counts->value().toData());
        });
    }
    stackTilePipeline1_ = pipelines[0];
    if (pipelines.size() > 1) stackTilePipeline2_ = pipelines[1];

    setProcessingMaxValue(static_cast<double>(titles.size() - 1));
    incrementProcessingValue(-processingValue());   // the bar counts this run from 0
    std::vector<plexa::PXRef> items(list.begin(), list.end());
    const auto stackObjects = plexa::PXArray::make(std::move(items));
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto job = plexa::PXDictionary::make({{"Title", plexa::PXValue::string(titles[i])},
                                              {"StackObjects", stackObjects},
                                              {"SliceDictio", plexa::PXValue::make(description["Slices"][titles[i]])}});
        pipelines[pipelines.size() == 2 ? i % 2 : 0]->setValue(job);
    }
    watchRun(true);
    if (stackView_) stackView_->selectObjectAtIndex(-1);
    if (count >= 2 && interface_ && interface_->bottomToolbar) interface_->bottomToolbar->setTitle(mergedImageTitle(size));
}

std::string AppController::mergedImageTitle(platform::Size size) const {
    const StackObjectList list = stackObjectList();
    if (list.empty()) return {};
    StackObjectList sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->fileName() < b->fileName(); });
    const std::string first = baseName(sorted.front()->fileName()), last = baseName(sorted.back()->fileName());
    char sizeText[48];
    std::snprintf(sizeText, sizeof sizeText, "%dx%d", static_cast<int>(size.width), static_cast<int>(size.height));
    const float firstEv = list.front()->ev().value_or(NAN), lastEv = list.back()->ev().value_or(NAN);
    const float halfSpan = static_cast<float>(std::round((firstEv - lastEv) * 50.0) * 0.01);
    if (std::isnan(halfSpan)) return localizedFormat("BottomToolbarHDRTitleSimple", {first, last, std::string(sizeText)});
    return localizedFormat("BottomToolbarHDRTitleEnhanced",
                           {first, last, std::string(sizeText), static_cast<double>(std::fabs(halfSpan))});
}

void AppController::histogramReceived(const platform::Bytes& counts) {
    runDelivered();
    const std::size_t n = std::min(PXHDRProcessor::histogramLevels, counts.size() / sizeof(std::uint64_t));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t c;
        std::memcpy(&c, counts.data() + i * sizeof c, sizeof c);
        histogram_[i] += c;
        histogram8_[i / 256] += c;
    }
    if (tone_.histogramView) {
        std::vector<std::int32_t> bins(256);
        for (std::size_t i = 0; i < 256; ++i) bins[i] = static_cast<std::int32_t>(histogram8_[i]);
        tone_.histogramView->setPixelArray(bins);
    }
}

void AppController::hdrTileReceived(const Value& result) {
    runDelivered();
    tmpSlicesSizeArray_.push_back(
        Value{{"SliceWidth", result["SliceWidth"]}, {"SliceHeight", result["SliceHeight"]}, {"Title", result["Title"]}});
    if (processingValue() == processingMaxValue()) completeMerge();
    incrementProcessingValue(1);
}

void AppController::completeMerge() {
    const StackObjectList list = mergeStackObjects_;
    const std::shared_ptr<StackObject> reference = list[list.size() / 2];
    const std::string stack = WorkFolder::stack();

    // The merged folder's description: the reference's, its tiles as merged, no alignment.
    auto read = platform::readPlistFile(reference->directory() + "/info.plist");
    if (!read.ok() || !read.value.isDictionary())
        return mergeRunFailed(localizedFormat("The description of %@ cannot be read, so no merged image was made.",
                                              {reference->fileName()}));
    Value merged = read.value;
    Value& slices = merged.at("Slices");
    for (const Value& tile : tmpSlicesSizeArray_) {
        const std::string title = tile["Title"].toString();
        if (tile["SliceWidth"].toInt() != 0 && tile["SliceHeight"].toInt() != 0 && slices.contains(title)) {
            Value& entry = slices.at(title);
            entry.set("SliceWidth", tile["SliceWidth"]);
            entry.set("SliceHeight", tile["SliceHeight"]);
        } else {
            slices.remove(title);
        }
    }
    for (const char* key : kAlignmentKeys) merged.remove(key);
    std::string error;
    if (!platform::writePlistFile(merged, stack + "/info.plist", platform::PlistFormat::Xml, &error))
        return mergeRunFailed(localizedFormat("The merged image cannot be written: %@", {error}));

    stackSlicer_ = ImageSlicerProjection::imageSlicerAtPath<ImageSlicerProjectionBrushLayer>(stack);
    if (!stackSlicer_->hasDescription())
        return mergeRunFailed(platform::localizedStringForKey("The merged image cannot be opened."));
    stackSlicer_->setAutoreleaseCache(false);
    stackSlicer_->setFullBufferCache(true);
    stackSlicer_->setHistogramDelegate(this);
    const Value inverted = platform::userDefaultsValueForKey("InvertedLayerMasksDisplay");
    if (!inverted.isNull()) stackSlicer_->setInvertedRedLayer(inverted.toBool());

    if (mainView_) mainView_->setImageSlicerProjection(stackSlicer_);
    platform::logf("HDR execution: %fs.", secondsSince(methodStart_));

    const auto [low, high] = automaticLevels(histogram8_, stackSlicer_->imageSize());
    if (!projectSettings_.isNull()) {
        setHdrSettings(projectSettings_);
        if (tone_.histogramView) {
            tone_.histogramView->setLowValue(stackSlicer_->min() / 256);
            tone_.histogramView->setHighValue(stackSlicer_->max() / 256);
        }
        refreshToneControlsFromStackSlicer();
        projectSettings_ = Value();
    } else {
        if (tone_.histogramView) {
            tone_.histogramView->setLowValue(static_cast<std::uint64_t>(low));
            tone_.histogramView->setHighValue(static_cast<std::uint64_t>(high));
        }
        stackSlicer_->setMin(static_cast<std::uint16_t>(low * 256));
        stackSlicer_->setMax(static_cast<std::uint16_t>(high * 256));
        if (tone_.exposureSlider) stackSlicer_->setExposure(tone_.exposureSlider->floatValue());
        if (tone_.contrastSlider) stackSlicer_->setContrast(tone_.contrastSlider->floatValue());
        if (tone_.saturationSlider) stackSlicer_->setSaturation(tone_.saturationSlider->floatValue());
        if (tone_.hlSlider) stackSlicer_->setHighLightTone(tone_.hlSlider->intValue());
        if (tone_.mlSlider) stackSlicer_->setMediumLightTone(tone_.mlSlider->intValue());
        if (tone_.slSlider) stackSlicer_->setLowLightTone(tone_.slSlider->intValue());
        if (tone_.blSlider) stackSlicer_->setDarkLightTone(tone_.blSlider->intValue());
    }
    if (tone_.histogramView) {
        tone_.histogramView->setDelegate(this);
        tone_.histogramView->setNeedsDisplay(true);
    }
    if (auto item = menuItem("saveImageItem")) item->setAction([this](platform::ui::MenuItem* sender) { saveImage(sender); });

    if (!dynamicAnalyzer_) dynamicAnalyzer_ = DynamicAnalyzer::make();
    dynamicAnalyzer_->loadReferenceImageSlicer(*reference->imageSlicer());
    if (compensateExposure_) {
        for (const auto& object : list) {
            auto projection = object->imageSlicer();
            if (!projection) continue;
            projection->setForcedLumTransformationCurve({});
            if (auto curve = dynamicAnalyzer_->buildDynamicForImageSlicer(*projection))
                projection->setForcedLumTransformationCurve(*curve);
        }
        if (mainView_) mainView_->setNeedsDisplay(true);
        if (stackView_) stackView_->setNeedsDisplay(true);
    }

    hideHDRGenerationPanel();
    refreshButtons();
    histogramNeedsRefresh();
    giveUpUnitProcessManager();
    setEnableMenus(true);

    if (auto undo = undoManager()) undo->removeAllActions();
    lastAdjustedImageRect_ = mainView_ ? mainView_->adjustedImageRect().size : platform::Size{};
    helpState_ = 5;
}

void AppController::mergeRunFailed(const std::string& why) {
    giveUpUnitProcessManager();
    stackSlicer_.reset();
    hideHDRGenerationPanel();
    platform::log("HDR generation stopped: " + why);
    runAlertPanel(platform::localizedStringForKey("Warning"), why, platform::localizedStringForKey("OK"));
    // The document stays usable: the photographs are listed and the menus come back.
    setEnableMenus(true);
}

void AppController::autoStretchHistogramForSlicer(ImageSlicer& image) const {
    const auto [low, high] = automaticLevels(histogram8_, image.imageSize());
    image.setMin(static_cast<std::uint16_t>(low * 256));
    image.setMax(static_cast<std::uint16_t>(high * 256));
}

} // namespace tonkara
