/*
 * Builds the export options view once, keeps the raw pointers to its controls, and lends that view
 * to each new save panel. The index in the format pop-up drives everything: it selects the options
 * tab and, cast to ExportFormat, the file extension the panel allows. optionsControls has to run
 * before beginPanel, or the panel gets a null accessory view.
 */
#include "app/classes/application/ExportSavePanel.h"

#include "app/classes/imaging/ImageExport.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabView.h"

namespace tonkara {

using platform::localizedStringForKey;

ExportSavePanel::ExportSavePanel() = default;
ExportSavePanel::~ExportSavePanel() = default;

// Only the first call builds; later calls return the same controls and ignore their arguments, so
// the first target and action stay in force.
const ExportSavePanel::OptionsControls& ExportSavePanel::optionsControls(void* target, std::function<void()> formatAction) {
    if (optionsView_) return controls_;
    using namespace platform::ui;
    using platform::makeRect;
    auto view = std::make_shared<View>(makeRect(0, 0, 380, 96));
    auto* format = new PopUpButton(makeRect(110, 64, 200, 24));
    format->addItemsWithTitles({localizedStringForKey("ExportFormatTiff"), localizedStringForKey("ExportFormatJpeg"),
                                localizedStringForKey("ExportFormatPng"), localizedStringForKey("ExportFormatPreview")});
    format->selectItemAtIndex(0);
    format->setTarget(target);
    format->setAction([formatAction = std::move(formatAction)](Control*) {
        if (formatAction) formatAction();
    });
    view->addSubview(format);

    auto* tabs = new TabView(makeRect(0, 0, 380, 60));
    auto tab = [&](const char* identifier) {
        auto* content = new View(makeRect(0, 0, 380, 60));
        tabs->addTabViewItem(std::make_unique<TabViewItem>(identifier, content));
        return content;
    };
    // The tabs are added in the order of the pop-up's titles, since formatChanged uses one index
    // for both; png and preview get empty tabs to keep the positions aligned.
    View* tiff = tab("tiff");
    auto* resolution = new PopUpButton(makeRect(10, 30, 170, 24));
    resolution->addItemsWithTitles({localizedStringForKey("Export8Bits"), localizedStringForKey("Export16Bits")});
    resolution->selectItemAtIndex(0);
    tiff->addSubview(resolution);
    auto* compression = new PopUpButton(makeRect(190, 30, 170, 24));
    compression->addItemsWithTitles({localizedStringForKey("ExportCompressionNone"),
                                     localizedStringForKey("ExportCompressionLZW"),
                                     localizedStringForKey("ExportCompressionPackBits")});
    compression->selectItemAtIndex(0);
    tiff->addSubview(compression);
    View* jpeg = tab("jpeg");
    auto* quality = new Slider(makeRect(10, 30, 350, 22));
    quality->setMinValue(0);
    quality->setMaxValue(1);
    quality->setDoubleValue(0.9);
    jpeg->addSubview(quality);
    tab("png");
    tab("preview");
    tabs->selectTabViewItemAtIndex(0);
    view->addSubview(tabs);

    optionsView_ = view;
    controls_ = {view.get(), format, tabs, resolution, compression, quality};
    return controls_;
}

int ExportSavePanel::selectedFormat() const {
    return controls_.savePanelFormatPopUpButton ? controls_.savePanelFormatPopUpButton->indexOfSelectedItem() : -1;
}

void ExportSavePanel::formatChanged() {
    const int index = selectedFormat();
    // An index from 0 to 3 also proves that the view exists, because selectedFormat answers -1
    // before that; the tab view needs no test of its own.
    if (index < 0 || index > 3) return;
    if (panel_) panel_->setAllowedFileTypes({ImageExport::extensionForFormat(static_cast<ExportFormat>(index))});
    controls_.savePanelTabView->selectTabViewItemAtIndex(index);
}

platform::ui::SavePanel& ExportSavePanel::beginPanel() {
    // The previous panel is let go first, so if making the new one throws, panel() answers nullptr
    // rather than a finished export's panel.
    panel_.reset();
    panel_ = std::make_shared<platform::ui::SavePanel>();
    panel_->setAccessoryView(controls_.savePanelAccessoryView);
    return *panel_;
}

} // namespace tonkara
