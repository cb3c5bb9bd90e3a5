#pragma once
// For tests only: the application controller's state that no behaviour of the program shows on
// its own (flags read at start-up, remembered folders, the sheet's panel, the export panel's
// controls). The program never includes this header. Main thread only, as the controller.
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/BrushTools.h"
#include "app/classes/application/DocumentOpening.h"
#include "app/classes/application/ExportSavePanel.h"
#include "app/classes/application/ProcessingPanel.h"
#include "app/classes/application/ProcessingSheet.h"
#include "app/classes/application/RoadRuns.h"

namespace tonkara {

class AppControllerTestProbe {
public:
    explicit AppControllerTestProbe(AppController& controller) : c_(controller) {}

    // life cycle and preferences
    const std::string& appType() const { return c_.lifecycle_->appType; }
    bool applicationDefaultsReseted() const { return c_.lifecycle_->applicationDefaultsReseted; }
    bool displayStickies() const { return c_.lifecycle_->displayStickies; }
    bool autoSwitchPencil() const { return c_.lifecycle_->autoSwitchPencil; }
    bool disableExifControl() const { return c_.lifecycle_->disableExifControl; }
    bool enableDualIsoMode() const { return c_.lifecycle_->enableDualIsoMode; }
    bool newsPanelDue() const { return c_.lifecycle_->newsPanelDue; }
    const std::vector<std::string>& offeredCrashReports() const { return c_.lifecycle_->offeredCrashReports; }
    const std::string& lastImportDirectory() const { return c_.lifecycle_->lastImportDirectory; }
    void setLastImportDirectory(const std::string& d) { c_.lifecycle_->lastImportDirectory = d; }
    const std::string& lastExportDirectory() const { return c_.lifecycle_->lastExportDirectory; }
    void setLastExportDirectory(const std::string& d) { c_.lifecycle_->lastExportDirectory = d; }
    const std::shared_ptr<DynamicAnalyzer>& dynamicAnalyzer() const { return c_.dynamicAnalyzer_; }
    // the background pre-renderer (made when launching has finished)
    ImageSlicerCacheLoader* cacheLoader() const { return c_.cacheLoader_.get(); }

    // the processing sheet
    ProcessingPanel* processingPanel() const { return c_.sheet_->panel(); }

    // the document
    void setProjectNeedsToBeSaved(bool on) { c_.projectNeedsToBeSaved_ = on; }
    // the stage of the work the help notes follow (the notes refresh)
    void setHelpState(std::int64_t stage) { c_.helpState_ = stage; }
    bool resetPresets() const { return c_.resetPresets_; }
    const std::string& brushesPath() const { return c_.opening_->brushesPath(); }

    // the merge's histograms: pixels per 16-bit luminance level (65536) and per 8-bit level (256);
    // histogram8 holds the display histogram after each tone change
    std::vector<std::uint64_t>& histogram() { return c_.tone_.histogram(); }
    std::array<std::uint64_t, 256>& histogram8() { return c_.tone_.histogram8(); }

    // the runs: the units of the run in progress go away without a word, as lost units would
    void loseRunUnits() {
        c_.runs().alignment.loseUnitForTest();
        c_.runs().merge.loseUnitsForTest();
    }

    // the dual-ISO entry: a stand-in for the split (empty: the real one)
    void setDualIsoSplit(AppController::DualIsoSplit split) { c_.dualIsoSplit_ = std::move(split); }

    // the export panel
    const ExportSavePanel::OptionsControls& exportOptionsControls() { return c_.exportOptionsControls(); }
    const std::string& lastImageExportName() const { return c_.exportPanel_->lastImageExportName(); }
    platform::ui::SavePanel* savePanel() const { return c_.exportPanel_->panel(); }

    // the brush tools: pen values, stroke state, cursor pictures, tool bar and menu
    BrushTools& brushTools() { return *c_.brushes_; }
    // what the end of a merge does for the brushes (the brush action button enabled, the listed
    // brushes on the new merged picture)
    void reapplyBrushes() { c_.reapplyBrushes(); }

private:
    AppController& c_;
};

} // namespace tonkara
