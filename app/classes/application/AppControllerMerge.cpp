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

// A merge passes through three steps that share runs().merge and stackSlicer_. generateHDR drops
// the previous merged picture and starts the run; the two receivers take its deliveries one at a
// time; and the tile that finds the run complete calls completeMerge, which turns the output
// folder into the displayed picture. Once the sheet is up, failures leave through mergeRunFailed,
// so success and failure both give up the run, close the sheet and enable the menus.
std::string baseName(const std::string& fileName) { return std::filesystem::path(fileName).stem().string(); }

} // namespace

void AppController::generateHDR() {
    // The view lets go of the old picture before it is released. From here until completeMerge
    // opens the new one, stackSlicer_ is null, which other code such as projectContents reads as
    // "no merged picture".
    if (mainView_) mainView_->setImageSlicerProjection(nullptr);
    stackSlicer_.reset();
    const StackObjectList list = stackObjectList();
    // Left before the sheet is shown, so the menus are all there is to give back.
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
    // resetPresets_ is a one-time request, set when a project is opened at its merge stage or
    // merged without an upgrade. It is cleared once handed over, so a later merge does not reset
    // the presets again.
    tone_.mergeStarted(resetPresets_);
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
    // The refusals are handled in stages. An unreadable photograph is reported before the lines
    // below use the reference's slicer; a reference without tiles is reported once it is shown, so
    // the user sees the one the alert names; what remains is the output folder.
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
    // The title names a first and a last photograph, so a single one gets none.
    if (count >= 2 && interface_ && interface_->bottomToolbar)
        interface_->bottomToolbar->setTitle(mergedImageTitle(list[referenceIndex]->imageSlicer()->imageSize()));
}

// Two orders are used on purpose: the names come from a copy sorted by file name, while the
// exposure values come from the two ends of the list in its own order.
std::string AppController::mergedImageTitle(platform::Size size) const {
    const StackObjectList list = stackObjectList();
    if (list.empty()) return {};
    StackObjectList sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->fileName() < b->fileName(); });
    const std::string first = baseName(sorted.front()->fileName()), last = baseName(sorted.back()->fileName());
    // Two ints take at most 11 characters each, which with the x and the terminator makes 24, so
    // the text is not cut.
    char sizeText[48];
    std::snprintf(sizeText, sizeof sizeText, "%dx%d", static_cast<int>(size.width), static_cast<int>(size.height));
    const float firstEv = list.front()->ev().value_or(NAN), lastEv = list.back()->ev().value_or(NAN);
    // Multiplying by 50, rounding and multiplying by 0.01 halves the span and rounds it to two
    // decimals in one go: values 1.666 and 0 give 83.3, then 83, then 0.83. A missing value at
    // either end is NaN, which survives the arithmetic and selects the simple title. The sign only
    // tells which end is brighter and is dropped below.
    const float halfSpan = static_cast<float>(std::round((firstEv - lastEv) * 50.0) * 0.01);
    if (std::isnan(halfSpan)) return localizedFormat("BottomToolbarHDRTitleSimple", {first, last, std::string(sizeText)});
    return localizedFormat("BottomToolbarHDRTitleEnhanced",
                           {first, last, std::string(sizeText), static_cast<double>(std::fabs(halfSpan))});
}

void AppController::histogramReceived(const platform::Bytes& counts) {
    runs().delivered();
    tone_.addMergeHistogram(counts);
}

// Only the arrival of a tile matters here, not its value. Whether the merge is finished is asked
// of the run itself, and the isRunning test keeps a delivery from completing a run that is not
// going.
void AppController::hdrTileReceived(const Value&) {
    runs().delivered();
    if (runs().merge.isRunning() && runs().merge.isComplete()) completeMerge();
    incrementProcessingValue(1);
}

void AppController::completeMerge() {
    MergeRun& run = runs().merge;
    // Taken from the run, not from the document's list, so the reference is chosen among the
    // photographs that were merged. The copy holds shared pointers and therefore outlasts
    // giveUpRuns below.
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
    // Without a stored preference the picture keeps its own default.
    if (!inverted.isNull()) stackSlicer_->setInvertedRedLayer(inverted.toBool());

    if (mainView_) mainView_->setImageSlicerProjection(stackSlicer_);
    platform::logf("HDR execution: %fs.", run.seconds());

    // A reopened project's settings, applied once; otherwise automatic levels over the sliders.
    tone_.mergedImageReady(projectSettings_);
    // Emptied so that a later merge does not apply the project's settings over the user's newer
    // ones.
    projectSettings_ = Value();
    hangMenuAction("exportStackMenuItem", [this](platform::ui::MenuItem* sender) { saveImage(sender); });

    if (!dynamicAnalyzer_) dynamicAnalyzer_ = DynamicAnalyzer::make();
    dynamicAnalyzer_->loadReferenceImageSlicer(*reference->imageSlicer());
    if (compensateExposure_) {
        for (const auto& object : list) {
            auto projection = object->imageSlicer();
            if (!projection) continue;
            // The old curve goes before the new one is built, and the photograph stays without a
            // curve if the analyzer returns none.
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
    // The photographs shown in the list are pre-rendered from now on.
    if (cacheLoader_) cacheLoader_->restart();

    reapplyBrushes();
    // Emptied after the brushes are back, so that no step recorded before this point can be undone
    // into the new picture.
    if (auto undo = undoManager()) undo->removeAllActions();
    lastAdjustedImageRect_ = mainView_ ? mainView_->adjustedImageRect().size : platform::Size{};
    helpState_ = 5;
}

// The run and the sheet are gone before the alert opens. The main view needs no clearing:
// generateHDR emptied it, and completeMerge fills it only after its last failure exit.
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
    tone_.autoStretchHistogramForSlicer(image);
}

} // namespace tonkara
