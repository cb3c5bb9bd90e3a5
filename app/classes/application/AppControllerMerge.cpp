// The HDR merge stage: the core's merge run (the common crop box, one, two or self-cloning merge
// units under an engine manager, one job per tile of the reference photograph) under the sheet, the
// tiles' histograms summed as they come; after the last tile the merged folder's description, the
// merged image opened with brushes, shown and given its levels and tones.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/imaging/MergeRun.h"
#include "app/classes/brushes/MergedPictureExport.h"
#include "app/classes/application/RoadRuns.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/view/StackView.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace tonkara {

using platform::Value;

namespace {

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
    const std::size_t referenceIndex = MergeRun::referenceIndexForCount(count);
    auto name = [&list](std::size_t i) {
        return list[i]->fileName().empty() ? list[i]->directory() : list[i]->fileName();
    };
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

    MergeRun::Options options;
    options.photographs = list;
    options.outputFolder = WorkFolder::stack();
    options.cacheFolder = projectPath();
    MergeRun::Receiver receiver;
    receiver.tile = [this](const Value& tile) { hdrTileReceived(tile); };
    receiver.histogram = [this](const platform::Bytes& counts) { histogramReceived(counts); };
    MergeRun& run = runs().merge;
    const std::optional<MergeRun::Refusal> refused = run.start(options, std::move(receiver));
    if (refused && refused->kind == MergeRun::Refusal::UnreadablePhotograph)
        return mergeRunFailed(localizedFormat("The photograph %@ cannot be read, so no merged image was made.",
                                              {name(refused->photograph)}));
    showStackObjectAtIndex(static_cast<long>(referenceIndex));
    if (refused && refused->kind == MergeRun::Refusal::NoTiles)
        return mergeRunFailed(localizedFormat("The photograph %@ holds no tiles, so no merged image was made.",
                                              {list[referenceIndex]->fileName()}));
    defaultExifThumbnailPath_ = list[referenceIndex]->imageSlicer()->thumbnailPath();
    boundingBox_ = run.boundingBox();
    if (refused)
        return mergeRunFailed(
            localizedFormat("The folder %@ cannot be made, so no merged image was made.", {options.outputFolder}));

    setProcessingMaxValue(static_cast<double>(run.titles().size() - 1));
    incrementProcessingValue(-processingValue());   // the bar counts this run from 0
    watchRun(true);
    if (stackView_) stackView_->selectObjectAtIndex(-1);
    if (count >= 2 && interface_ && interface_->bottomToolbar)
        interface_->bottomToolbar->setTitle(mergedImageTitle(list[referenceIndex]->imageSlicer()->imageSize()));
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
    runs().delivered();
    MergeRun::addHistogram(counts, histogram_, histogram8_);
    if (tone_.histogramView) {
        std::vector<std::int32_t> bins(256);
        for (std::size_t i = 0; i < 256; ++i) bins[i] = static_cast<std::int32_t>(histogram8_[i]);
        tone_.histogramView->setPixelArray(bins);
    }
}

void AppController::hdrTileReceived(const Value&) {
    runs().delivered();
    if (runs().merge.isRunning() && runs().merge.isComplete()) completeMerge();
    incrementProcessingValue(1);
}

void AppController::completeMerge() {
    MergeRun& run = runs().merge;
    const StackObjectList list = run.photographs();
    const std::shared_ptr<StackObject> reference = list[MergeRun::referenceIndexForCount(list.size())];

    // The merged folder's description: the reference's, its tiles as merged, no alignment.
    const MergeRun::Description description = run.writeDescription();
    if (!description.read)
        return mergeRunFailed(localizedFormat("The description of %@ cannot be read, so no merged image was made.",
                                              {reference->fileName()}));
    if (!description.written)
        return mergeRunFailed(localizedFormat("The merged image cannot be written: %@", {description.error}));

    stackSlicer_ = MergedPictureExport::openMerged(run.outputFolder());
    if (!stackSlicer_) return mergeRunFailed(platform::localizedStringForKey("The merged image cannot be opened."));
    stackSlicer_->setHistogramDelegate(this);
    const Value inverted = platform::userDefaultsValueForKey("InvertedLayerMasksDisplay");
    if (!inverted.isNull()) stackSlicer_->setInvertedRedLayer(inverted.toBool());

    if (mainView_) mainView_->setImageSlicerProjection(stackSlicer_);
    platform::logf("HDR execution: %fs.", run.seconds());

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
    giveUpRuns();
    setEnableMenus(true);

    if (auto undo = undoManager()) undo->removeAllActions();
    lastAdjustedImageRect_ = mainView_ ? mainView_->adjustedImageRect().size : platform::Size{};
    helpState_ = 5;
}

void AppController::mergeRunFailed(const std::string& why) {
    giveUpRuns();
    stackSlicer_.reset();
    hideHDRGenerationPanel();
    platform::log("HDR generation stopped: " + why);
    runAlertPanel(platform::localizedStringForKey("Warning"), why, platform::localizedStringForKey("OK"));
    // The document stays usable: the photographs are listed and the menus come back.
    setEnableMenus(true);
}

void AppController::autoStretchHistogramForSlicer(ImageSlicer& image) const {
    MergeRun::applyAutomaticLevels(image, histogram8_);
}

} // namespace tonkara
