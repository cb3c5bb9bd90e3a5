#pragma once
// The interactive export's panel: the save panel while an export is chosen and written, its
// options view (format pop-up, a tab per format with the TIFF resolution and compression and
// the JPEG quality; made on first use and kept), and the name of the last export. The options
// view and the panel are owned here. Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class PopUpButton;
class SavePanel;
class Slider;
class TabView;
class View;
}

namespace tonkara {

class ExportSavePanel {
public:
    // The options view's controls (owned by the view).
    struct OptionsControls {
        platform::ui::View* savePanelAccessoryView = nullptr;
        platform::ui::PopUpButton* savePanelFormatPopUpButton = nullptr;
        platform::ui::TabView* savePanelTabView = nullptr;
        platform::ui::PopUpButton* savePanelTiffResolution = nullptr;
        platform::ui::PopUpButton* savePanelTiffCompression = nullptr;
        platform::ui::Slider* savePanelJpegQualitySlider = nullptr;
    };

    ExportSavePanel();
    ~ExportSavePanel();
    ExportSavePanel(const ExportSavePanel&) = delete;
    ExportSavePanel& operator=(const ExportSavePanel&) = delete;

    // Makes the options view on first use; the format pop-up sends `formatAction` to `target`.
    const OptionsControls& optionsControls(void* target, std::function<void()> formatAction);
    // The format chosen in the pop-up (0 TIFF ... 3 preview sheet), -1 before the view exists.
    int selectedFormat() const;
    // The panel's file type and the options tab follow the chosen format.
    void formatChanged();

    // A new save panel showing the options view; throws what the panel's making throws.
    platform::ui::SavePanel& beginPanel();
    // The panel of the export in progress; nullptr otherwise.
    platform::ui::SavePanel* panel() const { return panel_.get(); }
    void endPanel() { panel_.reset(); }

    const std::string& lastImageExportName() const { return lastImageExportName_; }
    void setLastImageExportName(std::string name) { lastImageExportName_ = std::move(name); }

private:
    OptionsControls controls_;
    // shared: their deleters are bound where they are made
    std::shared_ptr<platform::ui::View> optionsView_;
    std::shared_ptr<platform::ui::SavePanel> panel_;
    std::string lastImageExportName_;
};

} // namespace tonkara
