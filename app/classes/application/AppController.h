#pragma once
// The application controller: the one object every menu action, window event and long operation
// of the program passes through. Its work is split over files by concern, and the state of each
// concern lives in a collaborator of its own:
//   AppControllerLifecycle.cpp   start-up, preferences, the unsaved-changes question, quit (AppLifecycle)
//   AppControllerWindow.cpp      the window's delegate behaviour and menu enabling (WindowMenus)
//   AppControllerProcessing.cpp  the processing sheet and stage chaining (ProcessingSheet)
//   AppControllerUndo.cpp        undo and redo
//   AppControllerTone.cpp        tone settings, presets, levels and the display histogram
//   AppControllerExport.cpp      the export renderings, the export action and its menu (ExportSavePanel)
//   AppControllerOpening.cpp     opening photographs and projects, the document reset (DocumentOpening)
//   AppControllerSlicing.cpp     cutting validated photographs into the untitled project
//   AppControllerDualIso.cpp     the dual-ISO entry: one raw photograph split into two exposures
//   AppControllerAlignment.cpp   the automatic alignment run
//   AppControllerMerge.cpp       the HDR merge run and the merged image
//   AppControllerZoom.cpp        the zoom switch: fitted or one-to-one main view
//   AppControllerHelp.cpp        help notes, welcome and news panels, the small menu actions and the
//                                developer menu (HelpPanels, DeveloperMenu)
//   AppControllerStackList.cpp   the photograph list's selection, deletions and pre-rendering, and
//                                the bottom bar's title
//   AppControllerProject.cpp     project bundles: saving, the trash, brushes read back, upgrades
//                                (ProjectBundle)
//   AppControllerBrushes.cpp     the brush menu, adding and removing brushes, the brush tool bar,
//                                mask display and painting through the main view (BrushTools)
//   AppControllerManualAlignment.cpp  the list's action pop-up (StackListActionPopup), manual
//                                alignment mode with its undo, exposure compensation
//   AppControllerBatch.cpp       batch processing: launch, options, progress panel (BatchLaunch)
// It holds plain references to the interface's objects (the window owns them) and owns its
// collaborators, undo manager and analyser. Main thread only, except where a function says
// otherwise. Tests that must see state no behaviour shows use AppControllerTestProbe.
#include "app/classes/application/BatchOutputs.h"
#include "app/classes/application/DocumentOpening.h"
#include "app/classes/application/BrushTools.h"
#include "app/classes/alignment/DynamicAnalyzer.h"
#include "app/classes/dualiso/DualIsoImport.h"
#include "app/classes/application/ExportSavePanel.h"
#include "app/classes/application/ProjectBundle.h"
#include "app/classes/application/DeveloperMenu.h"
#include "app/classes/application/HelpPanels.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"
#include "app/classes/imaging/HistogramDelegate.h"
#include "app/classes/alignment/ui/AlignmentDelegateProtocol.h"
#include "app/classes/view/AdjustmentViewProtocol.h"
#include "app/classes/view/ImageSlicerProjectionDisplayViewDelegate.h"
#include "app/classes/view/ImageSlicerProjectionDisplayViewPointingDeviceDelegate.h"
#include "app/classes/brushes/BrushShape.h"
#include "app/classes/brushes/ui/WorkflowControllerDelegate.h"
#include "app/classes/imaging/ImageSlicerCacheLoader.h"
#include "app/classes/view/StackViewDelegate.h"
#include "app/classes/view/StackViewMagnifierDelegate.h"
#include "app/classes/application/TonePanelController.h"
#include "app/classes/application/base/TonkController.h"

#include "platform/foundation/LifeToken.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class BitmapImageRep;
}

namespace platform::ui {
class Button;
class Control;
class MenuItem;
class PopUpButton;
class SavePanel;
class Slider;
class TabView;
class Timer;
class View;
class Window;
}

namespace tonkara {

class AppLifecycle;
class BrushLayer;
class BrushRetouchController;
class AttachedPopupWindow;
class StackListActionPopup;
class BatchLaunch;
class DarkDoubleClickSlider;
class ImageSlicer;
class ImageSlicerCacheLoader;
class ImageSlicerProjection;
class ImageSlicerProjectionBrushLayer;
class ImageSlicerProjectionDisplayView;
class MainInterface;
class MainWindow;
class ProcessingPanel;
class ProgressIndicator;
class ProcessingSheet;
class RoadRuns;
class StackObject;
class StackView;
class StackViewMagnifier;
class WindowMenus;
class WorkflowController;

// The answers of the unsaved-changes question.
enum class UnsavedChangesAnswer { Save = 1, Continue = 0, Cancel = -1 };

class AppController : public TonkController, public HistogramDelegate, public AdjustmentViewProtocol,
                      public PXAutoAlignProcessorDelegate, public ImageSlicerProjectionDisplayViewDelegate,
                      public StackViewDelegate, public StackViewMagnifierDelegate, public ImageSlicerCacheLoaderDelegate,
                      public ImageSlicerProjectionDisplayViewPointingDeviceDelegate, public WorkflowControllerDelegate,
                      public AlignmentDelegateProtocol {
public:
    AppController();
    ~AppController() override;

    // ---- outlets: the interface's window, views and menu items (not owned)
    void connectInterface(MainInterface* interface);
    MainInterface* interface() const { return interface_; }
    MainWindow* window() const;
    // The list of the picture's brushes, shown in the window's brush column (owned; made when the
    // interface is connected).
    WorkflowController* workflowController() const { return workflowController_.get(); }
    // A menu item of the interface by outlet name; nullptr when there is none.
    std::shared_ptr<platform::ui::MenuItem> menuItem(const std::string& outlet) const;

    // ---- life cycle
    // The interface is loaded. Answers false when another copy runs: the alert has been shown and
    // the exit handler called; nothing else was done.
    bool awakeFromNib();
    // The platform has finished launching.
    void applicationDidFinishLaunching();
    // The application ends: sheet, preferences, temporary folder, news revision.
    void applicationWillTerminate();
    // The Quit action: the unsaved-changes question when needed, then termination.
    void quit();
    // applicationWillTerminate, then the terminate handler (which ends the event loop).
    void terminate();
    bool isTerminating() const;

    // What ends the event loop after applicationWillTerminate (default: Qt's quit) and what ends
    // the process when another copy runs (default: exit at once with the given status).
    void setTerminateHandler(std::function<void()> handler);
    void setExitHandler(std::function<void(int)> handler);

    // ---- preferences
    void loadUserPrefsDefaults();
    void saveUserPrefsDefaults();
    void resetApplicationDefaults();
    // The "Disable Exposure Control" action: flips the switch and its check mark; the photograph
    // list sorts and titles its photographs by the new rule at once.
    void disableExposureControl();

    // ---- the main view
    // "RefreshMainView" (any sender) and the colour panel's updates: the main view draws again.
    void refreshMainViewNotification();

    // ---- the unsaved-changes question (when projectNeedsToBeSaved); answers whether the
    // operation that asked may go on. "Save" on an untitled project asks for a place first;
    // cancelling that panel, or a save that does not succeed, stops the operation.
    bool askToSaveChangesIfNeeded();

    // ---- window delegate
    bool windowShouldClose();
    void windowWillClose();
    std::shared_ptr<TonkUndoManager> windowWillReturnUndoManager() const { return undoManager(); }
    void windowWillEnterFullScreen();
    void windowWillExitFullScreen();

    // ---- menus
    // Whether `item` is enabled now (the platform's menu validation).
    bool validateMenuItem(platform::ui::MenuItem& item) const;
    // Runs validation over every menu (after the busy state changed; before each key the window gets).
    void validateMenus() const;
    bool enableMenus() const;
    void setEnableMenus(bool on);

    // ---- undo
    void undo();
    void redo();

    // ---- the processing sheet
    void showLoadingBrushes();
    void showProjectOptimization(const std::string& version);
    void showCleanProjectPanel();
    void showSavingProjectPanel();
    void showImageLoadingDualIsoPanel();
    void showImageLoadingPanel();
    void showAutoAlignPanel();
    void showHDRGenerationPanel();
    void showExportingImage();
    void hideLoadingBrushes();
    void hideProjectOptimization();
    void hideCleanProjectPanel();
    void hideSavingProjectPanel();
    void hideImageLoadingDualIsoPanel();
    void hideImageLoadingPanel();
    void hideAutoAlignPanel();
    void hideHDRGenerationPanel();
    void hideExportingImage();

    // The count of a determinate sheet, kept whole (the bar shows it clamped to its range).
    // Safe from any thread, under the bar's lock; the bar follows on the main thread.
    void setProcessingMaxValue(double max);
    double processingMaxValue() const;
    void incrementProcessingValue(double delta = 1);
    double processingValue() const;

    // Runs the next stage of a long operation on the main loop after `delay` seconds (0.5 between
    // stages). Pending stages are dropped with the controller.
    void performStage(std::function<void()> stage, double delay = 0.5);

    // ---- state
    // "CFBundleName" of the application bundle.
    std::string appTitle() const;
    bool projectNeedsToBeSaved() const { return projectNeedsToBeSaved_; }
    std::int64_t helpState() const { return helpState_; }
    int imageProcessed() const;
    void setImageProgress(int processed, int count);
    // The project being open is the untitled one (inside the work folder) or there is none.
    bool projectIsUntitled() const;

    // ---- opening photographs and projects (AppControllerOpening.cpp)
    StackView* stackView() const { return stackView_; }
    void setStackView(StackView* view) { stackView_ = view; }
    // The open panel (as a sheet on the main window), after the unsaved-changes question.
    void openProject();
    // Documents from the file manager or the command line; ignored while a document operation runs.
    void applicationOpenFiles(const std::vector<std::string>& paths);
    // A recent project, opened 0.1 s later through applicationOpenFiles.
    void openRecent(const std::string& projectPath);
    // Returns the controller and its views to the empty document.
    void resetApplication();
    // Validates photographs (one alert at most); the sorted descriptions, or nullopt when refused.
    std::optional<platform::Value::Array> checkImagesIntegrity(const std::vector<std::string>& paths);
    // Where a document operation goes next (alignment, merge, project upgrades). Without a handler
    // the operation ends there and the menus come back.
    void setDocumentStageHandler(std::function<void(DocumentStage)> handler);

    // ---- loading and slicing (AppControllerSlicing.cpp)
    // Cuts the validated photographs into "bracketed" under the processing sheet, at most
    // min(processors, 4) at a time, then hands over to alignment or merge. A photograph that
    // cannot be cut stops the operation with an alert naming it.
    void loadImages(const platform::Value::Array& descriptions);
    // A load is cutting photographs now.
    bool isLoadingImages() const { return loadingImages_; }

    // ---- the dual-ISO entry (AppControllerDualIso.cpp); no menu item reaches it while the
    // dual-ISO mode stays off.
    // Splits the raw photograph of the first description into "<name>_1.tif" and "<name>_2.tif" in
    // the work folder under the dual-ISO sheet, then hands the two exposures to loadImages 0.5 s
    // later. A split that fails imports nothing: the sheet closes, an alert names the file and the
    // document is left empty.
    void loadDualIsoImages(const platform::Value::Array& descriptions);
    // The split it runs: raw description, first and second output paths.
    using DualIsoSplit =
        std::function<DualIsoImportResult(const platform::Value&, const std::string&, const std::string&)>;

    // ---- the merged image and its histograms (set by the merge run)
    const std::shared_ptr<ImageSlicerProjectionBrushLayer>& stackSlicer() const { return stackSlicer_; }
    void setStackSlicer(std::shared_ptr<ImageSlicerProjectionBrushLayer> slicer);
    // The common valid rectangle of the aligned photographs (full-resolution pixels); zero: none.
    platform::Rect boundingBox() const { return boundingBox_; }
    void setBoundingBox(platform::Rect box) { boundingBox_ = box; }
    // Metadata source of the merged picture's exports (the reference's "thumbnail.jpg").
    const std::string& defaultExifThumbnailPath() const { return defaultExifThumbnailPath_; }
    void setDefaultExifThumbnailPath(const std::string& path) { defaultExifThumbnailPath_ = path; }

    // ---- the road's runs: automatic alignment (AppControllerAlignment.cpp) and the HDR merge
    // (AppControllerMerge.cpp), through the core's AutoAlignRun and MergeRun. Main thread, except
    // alignProcessProgress.
    // The main image view (not owned).
    ImageSlicerProjectionDisplayView* mainView() const { return mainView_; }
    void setMainView(ImageSlicerProjectionDisplayView* view) { mainView_ = view; }
    // Aligns every listed photograph to the one at (count - 1) / 2 through the engine, applies and
    // stores each result, writes the reports "%03d.txt", then schedules the merge.
    void autoAlign();
    // From the alignment unit's worker thread after each phase: one more step on the sheet's bar.
    void alignProcessProgress(int step) override;
    // The alignment run's receiver: one result, recorded by the run (main thread).
    void alignmentImageReceived(const platform::Value& result);
    // Merges the listed photographs tile by tile into the work folder's "stack", then opens,
    // shows and levels the merged image.
    void generateHDR();
    // The merge run's receivers (main thread, the worker waits): one merged tile ({"Title",
    // "SliceWidth", "SliceHeight"}) recorded by the run; one tile's histogram, 65535 unsigned
    // 64-bit counts, added to the merge's histograms before its tile arrives.
    void hdrTileReceived(const platform::Value& result);
    void histogramReceived(const platform::Bytes& counts);
    // The image's black and white levels from histogram8 (automatic levels), nothing else.
    void autoStretchHistogramForSlicer(ImageSlicer& image) const;
    // The bottom bar's title of the merged image of the listed photographs at a pixel size.
    std::string mergedImageTitle(platform::Size size) const;
    bool compensateExposure() const { return compensateExposure_; }
    void setCompensateExposure(bool on) { compensateExposure_ = on; }
    void setResetPresets(bool on) { resetPresets_ = on; }
    // Tone settings of a reopened project, applied once at the end of the next merge.
    void setProjectSettings(platform::Value settings) { projectSettings_ = std::move(settings); }
    // An alignment or merge run has its engine units on.
    bool runInProgress() const;
    // A run that delivers nothing (no result, tile or progress step) for this long ends with an
    // alert instead of waiting for ever under the sheet (default 300 s).
    void setRunStallTimeout(std::chrono::milliseconds timeout);

    // ---- tone settings, presets and levels (AppControllerTone.cpp): the operations of the tone
    // panel, menus and merged image, forwarded to the tone panel's controller.
    using ToneControls = TonePanelController::Controls;
    // Keeps the controls and gives them their actions (the range view gets its delegate from the
    // merge run's completion).
    void connectToneControls(const ToneControls& controls);
    // A new tone-settings dictionary of the merged image (Null without one).
    platform::Value stackSettings() const;
    // Applies the keys present, in the order min, max, saturation, exposure, contrast, dark, low,
    // medium, high light tone; nothing without a merged image.
    void setHdrSettings(const platform::Value& settings);
    // Undo and redo of every tone change: registers the inverse, applies, refreshes.
    void restoreSettings(platform::Value settings);
    // The slider actions.
    void exposureChanged(platform::ui::Control* sender);
    void contrastChanged(platform::ui::Control* sender);
    void saturationChanged(platform::ui::Control* sender);
    void darkLightToneChanged(platform::ui::Control* sender);
    void lowLightToneChanged(platform::ui::Control* sender);
    void mediumLightToneChanged(platform::ui::Control* sender);
    void highLightToneChanged(platform::ui::Control* sender);
    // The range view's handles (8-bit levels): black level low x 256, white level high x 256.
    void adjustmentChangedWithLowValue(int lowValue, int highValue) override;
    // Automatic levels from histogram8 as it is now.
    void magicWandForLumMinMax();
    // Maps the merge histogram through the current tone curve into histogram8 and the range view.
    void histogramNeedsRefresh() override;
    void copyPreset();
    void pastePreset();
    bool canCopyPreset() const;
    bool canPastePreset() const;
    void colorBalance();
    // The sliders and handles show the merged image's settings.
    void refreshToneControlsFromStackSlicer();

    // ---- interactive export (AppControllerExport.cpp)
    using StackObjectList = std::vector<std::shared_ptr<StackObject>>;
    // Where the photographs come from, in list order (the photograph list, once connected).
    void setStackObjectListSource(std::function<StackObjectList()> source) { stackObjectListSource_ = std::move(source); }
    StackObjectList stackObjectList() const;
    // Enables the tone controls when photographs are listed; disables them otherwise.
    void refreshButtons();
    // One item per photograph under "stackListExportMenuItem", each exporting that photograph.
    void reloadBracketedImageExportMenuItems();
    // The submenu's holder opens while the program is idle and a photograph is listed.
    void refreshPhotographExportMenu();
    // The merged picture with its brushes (no red overlay), cropped to boundingBox, rows upright;
    // nullptr without a merged picture.
    std::shared_ptr<platform::BitmapImageRep> stackedImageWithBitsPerSample(int bitsPerSample);
    // One aligned photograph cropped to boundingBox, rows upright; nullptr for a bad index.
    std::shared_ptr<platform::BitmapImageRep> braketedImageAtIndex(int index, int bitsPerSample);
    // The export action: the merged picture for "exportStackMenuItem", a photograph for an item
    // of the photograph submenu.
    void saveImage(platform::ui::MenuItem* sender);
    // The format pop-up's action: the panel's file type and the options tab follow the format.
    void savePanelImageFormatChanged();

    // ---- the main view's zoom switch (AppControllerZoom.cpp)
    // Closes the news panel and shows the picture one to one (with the navigator) when the
    // switch is on, fitted otherwise.
    void zoomSwitched(platform::ui::Button* sender);
    // The switch follows the list (enabled with a photograph listed); off shows the fitted view.
    void refreshZoomSwitch(bool enabled, bool turnOff);

    // ---- help notes, welcome and news panels, small menu actions, developer menu
    // (AppControllerHelp.cpp, through HelpPanels and DeveloperMenu)
    // The notes follow helpState and the help-notes switch.
    void refreshHelpStickies();
    void showWelcomeView();
    void closeWelcomeView();
    void showNewsPanel();
    void closeNewsPanel();
    // The main view's picture changed: a new one closes the news and welcome panels.
    void imageSlicerDidChanged(const std::shared_ptr<ImageSlicerProjection>& projection) override;
    void imageSlicerProjectionNeedsDisplay() override;
    // The open project is a saved one (its bundle lies outside the application's temporary folder).
    bool projectIsSaved() const;

    // ---- the photograph list, pre-rendering and the bottom bar (AppControllerStackList.cpp)
    // Starts (or stops) following the photograph list's selection; registering drops an earlier
    // registration first.
    void registerAsObserver();
    void unregisterForChangeNotification();
    // At launch: the list's delegate, its selection observer, the main view's frame changes and
    // the cache spinner in the bottom bar. Disconnecting leaves no cell pointing at the controller.
    void connectStackList();
    void disconnectStackList();
    // The list's selection changed: its selected photograph shows in the main view, or, with no
    // selection, the merged image; the bottom bar follows.
    void stackViewSelectionDidChange(StackView* list);
    // StackViewDelegate: shown photographs are queued for pre-rendering, hidden ones withdrawn and
    // given a fresh projection without buffers; deletion needs three photographs, no brush using
    // the photograph, no run in progress and the user's confirmation.
    void stackViewLoadCache(const std::shared_ptr<StackObject>& object) override;
    void stackViewUnloadCache(const std::shared_ptr<StackObject>& object) override;
    bool stackViewCanDeleteThumbnail(const std::shared_ptr<StackObject>& object) override;
    void stackViewDeletedThumbnail(const std::shared_ptr<StackObject>& object) override;
    bool stackViewIsCurrentCacheLoader(StackView* view) override;
    void stackViewSelectionWillChangeWithNewIndex(std::int64_t newIndex, std::int64_t oldIndex,
                                                  bool autoUnselect) override;
    // The main view's frame changed: when its picture size did, the list reloads its cache 0.1 s
    // later (a burst of changes gives one reload).
    void adjustedImageSizeDidChanged();
    // ImageSlicerCacheLoaderDelegate (main thread, the loader waits).
    void loaderWillStart() override;
    void loaderDidFinish() override;
    // The selected photograph's exposure data, else the merged image's summary, else nothing.
    void refreshBottomBarTitle();
    // The shutter label of an exposure time in seconds: "1/320s" for the usual stops, else "%.1fs".
    static std::string fractionWithFloat(float seconds);
    // The magnifier strip (not owned): it mirrors the photograph list and scrolls with it.
    StackViewMagnifier* stackViewMagnifier() const { return stackViewMagnifier_; }
    void setStackViewMagnifier(StackViewMagnifier* strip) { stackViewMagnifier_ = strip; }
    // StackViewMagnifierDelegate: the main view's selected lens.
    AlignmentMagnifierView* selectedAlignmentMagnifierView() override;

    // ---- project bundles (AppControllerProject.cpp)
    // The Save Project action: a saved bundle in place, the untitled project at a place chosen in
    // the save panel. Answers whether the project was saved (false: nothing to save, cancelled or
    // failed with an alert).
    bool saveProject();
    // Writes the bundle at `path`: in place when it is the open bundle, else a copy of the project
    // beside it renamed into place (a saved untitled project becomes that bundle). Nothing of the
    // project or of an earlier bundle is lost on failure, which says so with an alert; the
    // project counts as saved only once everything is written.
    bool saveProjectAtPath(const std::string& path);
    // A saved project's trashed photographs moved back (true) or discarded (false); a restore that
    // cannot move everything back keeps the trash and says so. Answers whether it all went.
    bool deleteTrashAndRestore(bool restore);
    // Rebuilds the brush list from a "brushes.plist" over the merged picture.
    void loadBrushesAtPath(const std::string& path);
    // The upgrades of projects of older layouts, each ending in the next stage.
    void l2cOptimize_1_0_1();
    void rebuildSlices_3_0_0();
    // ---- brushes (AppControllerBrushes.cpp, state in BrushTools). Each brush is a layer of the
    // merged image and a controller shown as a block of the brush list; the layers stay in block
    // order. Every change registers its undo step first.
    // The brush action button: opens the brush menu over the window, or closes it.
    void addOrRemoveFromWorkFlow();
    // The four add actions: a new selected brush of the kind at the end of the list, the tool bar
    // opened, "AddBrush" undo. Nothing without a merged image.
    void addBrushExposureController();
    void addBrushContrastController();
    void addBrushSaturationController();
    void addBrushExposureBlendingController();
    void addBrushWithControllerClass(const std::string& className);
    // WorkflowControllerDelegate: the user closed a brush's block; its layer goes, "RemoveBrush" undo.
    void brushViewDeletedForController(const std::shared_ptr<BrushRetouchController>& controller) override;
    void undoAddBrush(std::shared_ptr<BrushRetouchController> controller);
    void redoAddBrush(std::shared_ptr<BrushRetouchController> controller);
    void undoRemoveBrush(std::shared_ptr<BrushRetouchController> controller);
    void redoRemoveBrush(std::shared_ptr<BrushRetouchController> controller);
    // The brush tool bar above the main view; opening an open bar or closing a closed one does
    // nothing. Animated: one blocking 0.2 s animation.
    void openUpToolbar(bool animated);
    void closeUpToolbar(bool animated = false);
    bool upToolbarIsOpen() const;
    // The tool bar's close button: no brush selected, the bar closed.
    void closeBrushMenu();
    // The mask check box: the selected brushes' masks in red over the picture, or not.
    void displayMask();
    // The menu item: the red overlay tints the unpainted part instead (stored as a preference).
    void toggleLayerMasksDisplay();
    // The press-and-hold button: the picture without its brushes while held.
    void hideBrushes();
    void displayBrushes();
    // The pen sliders' action: with a merged image and a selected brush the pen takes their values;
    // the brush cursor follows.
    void stencilPropertyChanged();
    void refreshBrushImages();
    // The menu item: the tablet pen's ends choose paint or erase (stored as a preference).
    void togglePencilAutoSwitch();
    // The main view's pointer input (view points when fitted, picture pixels one to one): a press,
    // drags and the release paint one stroke into the selected brush's layer, one undo step. A
    // stroke paints only while the main view shows the merged image.
    void pointingDeviceChanged(unsigned pointerKind) override;
    void pointingDeviceDownAtLocation(platform::Point p, float pressure) override;
    void pointingDeviceRightDownAtLocation(platform::Point p, float pressure) override {}
    void pointingDeviceDraggedAtLocation(platform::Point p, float pressure) override;
    void pointingDeviceUpAtLocation(platform::Point p, float pressure) override;
    // The undo and redo step of a stroke: the layer's strokes as they were.
    struct BrushStrokes {
        std::shared_ptr<BrushLayer> layer;
        BrushShapeList shapes;
    };
    void undoRedoShape(BrushStrokes strokes);
    // ---- the list's action pop-up, manual alignment and exposure compensation
    // (AppControllerManualAlignment.cpp)
    // At start-up: the action button's action, the alignment delegate of the panel and main view.
    void connectManualAlignment();
    // The action button: opens the pop-up above it, or closes it when open.
    void toggleStackListActionWindow(platform::ui::Control* sender);
    // Button state off, the pop-up detached, ordered out and released; nothing when closed.
    void closeStackListActionWindow();
    // The open pop-up, nullptr when closed.
    AttachedPopupWindow* stackListActionWindow() const;
    // The pop-up's buttons (made at its first opening, then kept); nullptr before.
    platform::ui::Button* manualModeButton() const;
    platform::ui::Button* autoModeButton() const;
    platform::ui::Button* compensateBracketingButton() const;
    // Enters or leaves manual alignment mode. Leaving with a sender rebuilds the merged image 0.5 s
    // after the mode is off; without one nothing is scheduled. With help notes shown the mode goes
    // off 1 s after the call (a timer, the main loop keeps running); clicks meanwhile are ignored.
    void manualAlignementModeClicked(platform::ui::Control* sender);
    bool manualAlignementMode() const { return manualAlignementMode_; }
    // Asks, then clears the shown photograph's alignment, leaves manual mode and aligns again.
    void autoAlignementModeClicked(platform::ui::Control* sender);
    // Toggles exposure compensation over every listed photograph (in parallel, waited for);
    // nothing without a shown picture.
    void bracketingCompensationClicked(platform::ui::Control* sender);
    // AlignmentDelegateProtocol: the will call registers the undo of the edited photograph.
    void imageSlicerWillChangeAlignment(const std::shared_ptr<ImageSlicerProjection>& projection) override;
    void imageSlicerDidChangedAlignment(const std::shared_ptr<ImageSlicerProjection>& projection) override;
    // Undo and redo of an alignment edit: the photograph of image folder `folder` (the listed
    // photograph's current projection, and the shown one when it is that photograph) gets
    // `alignment`; the inverse is registered first.
    void restoreAlignmentSettings(const std::string& folder, const platform::Value& alignment);
    // Undo and redo of a selection change in manual mode: both lists select `index`.
    void restoreStackSelection(std::int64_t index);
    // The document reset's part: the mode off with its page changes (nothing scheduled),
    // compensation off, the pop-up closed and the action button off.
    void resetManualAlignment();
    // ---- batch processing (AppControllerBatch.cpp, through BatchLaunch)
    // The File menu's and welcome panel's action: the batch open panel, after the unsaved-changes
    // question and a document reset.
    void openBatchProcessing();
    BatchLaunch& batch();

private:
    friend class AppControllerTestProbe;

    void hangMenuActions();
    // Gives the item of that outlet its action, targeting the controller (nothing without the item).
    void hangMenuAction(const std::string& outlet, std::function<void(platform::ui::MenuItem*)> action);
    void showSheet(const std::string& title, bool indeterminate, bool onlyWhileVisible, std::int64_t helpStage);
    void hideSheet(bool stopAnimation);
    // project bundles
    platform::ui::SavePanel& projectSavePanel();
    ProjectBundle::Contents projectContents();
    void adoptSavedBundle(const std::string& bundle);
    void repointBrushPhotographs();
    void loadBrushesAfterMerge(const StackObjectList& photographs);
    // Whether an upgrade can write the project; otherwise the merge has started instead.
    bool upgradeStarts();
    std::unique_ptr<platform::ui::SavePanel> projectSavePanel_;
    void offerCrashReports();
    void openProjectFolder(const std::string& path, bool fromFileManager);
    void enterDocumentStage(DocumentStage stage);
    void imagesLoaded(const std::string& failedPath, bool folderUnwritable, double seconds);
    void dualIsoImagesSplit(const DualIsoImportResult& result, const std::string& rawPath, double seconds);
    DualIsoSplit dualIsoSplit_;   // empty: DualIsoImport's own split
    // The save panel's options, made on first use.
    using ExportOptionsControls = ExportSavePanel::OptionsControls;
    const ExportOptionsControls& exportOptionsControls();

    // the concerns' own state
    std::unique_ptr<AppLifecycle> lifecycle_;
    std::unique_ptr<WindowMenus> menus_;
    std::unique_ptr<ProcessingSheet> sheet_;
    std::unique_ptr<DocumentOpening> opening_;
    std::unique_ptr<ExportSavePanel> exportPanel_;

    // the document's state, shared by the concerns and the runs
    MainInterface* interface_ = nullptr;   // not owned
    StackView* stackView_ = nullptr;       // not owned
    ProcessingPanel* processingPanel_ = nullptr;  // the sheet's panel (owned by sheet_)
    bool projectNeedsToBeSaved_ = false;
    // Each assignment refreshes the help notes.
    HelpStage helpState_{[this] { refreshHelpStickies(); }};
    bool resetPresets_ = false;
    bool automaticAlignment_ = true;
    bool loadingImages_ = false;
    platform::Value projectSettings_;
    std::shared_ptr<DynamicAnalyzer> dynamicAnalyzer_;
    std::unique_ptr<ImageSlicerCacheLoader> cacheLoader_;   // made when launching has finished
    QPointer<StackView> observedStackView_;   // the list whose selection is followed (not owned)
    StackViewMagnifier* stackViewMagnifier_ = nullptr;   // not owned
    QPointer<StackView> observedStrip_;       // the strip whose selection is followed (not owned)
    QPointer<ProgressIndicator> cacheProgressIndicator_;   // shown while pre-rendering (the bottom bar owns it)
    std::unique_ptr<WorkflowController> workflowController_;
    platform::LifeToken alive_;   // ended first by the destructor: queued calls then do nothing

    // the road's runs
    void showStackObjectAtIndex(long index);
    RoadRuns& runs();
    void giveUpRuns();
    void watchRun(bool merge);
    void runStalled();
    void alignmentRunEnded(const std::string& failure, bool mergeAnyway);
    void mergeRunFailed(const std::string& why);
    void completeAlignment();
    void completeMerge();
    ImageSlicerProjectionDisplayView* mainView_ = nullptr;
    std::shared_ptr<RoadRuns> runs_;   // made on first use
    bool compensateExposure_ = false;
    platform::Size lastAdjustedImageRect_;

    // manual alignment
    void enterManualAlignementMode();
    // Leaves the mode; `then` runs once it is off (after the pause for the help notes when asked
    // and they are shown).
    void leaveManualAlignementMode(bool pauseForNotes, std::function<void()> then);
    void finishLeavingManualAlignementMode();
    // The two column pages: manual alignment's (1) or the usual ones (0).
    void showManualAlignmentPages(bool manual);
    std::unique_ptr<StackListActionPopup> stackListActionPopup_;
    bool manualAlignementMode_ = false;
    bool leavingManualAlignementMode_ = false;
    std::function<void()> pendingAfterManualMode_;

    // tone settings
    TonePanelController::Application toneApplication();
    TonePanelController tone_{toneApplication()};

    // export
    // Renders `picture` cropped to the bounding box at `bits` and writes it band by band.
    void writeExport(ImageSlicerProjection& picture, int bits, const std::string& chosenPath, int format,
                     const std::shared_ptr<ImageSlicerProjection>& profileSource, const std::string& metadataSource,
                     std::string& error);
    std::shared_ptr<ImageSlicerProjectionBrushLayer> stackSlicer_;
    platform::Rect boundingBox_;
    std::string defaultExifThumbnailPath_;
    std::function<StackObjectList()> stackObjectListSource_;

    // help notes, panels, small menu actions and the developer menu
    void hangHelpMenuActions();
    // Whether an item of these menus is enabled now; nullopt for the other items.
    std::optional<bool> validateHelpMenuItem(const platform::ui::MenuItem& item) const;
    HelpPanels::Application helpApplication();
    DeveloperMenu::Application developerApplication();
    std::unique_ptr<HelpPanels> help_ = std::make_unique<HelpPanels>(helpApplication());
    std::unique_ptr<DeveloperMenu> developer_ = std::make_unique<DeveloperMenu>(developerApplication());

    // brushes
    // Builds the tool bar's content, the preview button and the brush action button's action.
    void createBrushProperties();
    void initializeQuickLookBrushButton();
    void observeBrushNotifications();
    void resetBrushTools();
    // After a merge: the brush action button enabled, the listed brushes' layers on the new merged
    // picture in block order.
    void reapplyBrushes();
    // Whether an item of the Brushes menu is enabled now; nullopt for the other items.
    std::optional<bool> validateBrushMenuItem(const platform::ui::MenuItem& item) const;
    void hangBrushMenuActions();
    // The brush box and the preview button show exactly when a brush is listed.
    void refreshBrushBoxVisibility();
    // Marks the project changed and registers `step` with the brush, named by `nameKey` and its title.
    using BrushStep = void (AppController::*)(std::shared_ptr<BrushRetouchController>);
    void registerBrushStep(BrushStep step, const char* selector, const char* nameKey,
                           const std::shared_ptr<BrushRetouchController>& controller);
    // Undo and redo: a brush's layer and block leave (the tool bar closes), or come back selected
    // at their place (the tool bar opens).
    void takeBrushAway(const std::shared_ptr<BrushRetouchController>& controller);
    void bringBrushBack(const std::shared_ptr<BrushRetouchController>& controller);
    // Puts a brush's layer back into the merged image at its block's place.
    void insertLayerInBlockOrder(const std::shared_ptr<BrushRetouchController>& controller);
    void stroke(platform::Point p, float pressure, int phase);
    std::unique_ptr<BrushTools> brushes_ = std::make_unique<BrushTools>();
    // batch processing
    // The one way a batch saves a set's project bundle.
    bool batchSaveProjectAtPath(const std::string& bundlePath, const BatchMergedSet& set, std::string* error);
    std::unique_ptr<BatchLaunch> batch_;
};

} // namespace tonkara
