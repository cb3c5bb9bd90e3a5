// The export renderings, the interactive export with its save panel, its photograph submenu, and
// the enabling of the tone controls.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/view/DarkDoubleClickSlider.h"
#include "app/classes/view/HistogramRangeView.h"
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/MergedPictureExport.h"
#include "app/classes/imaging/StackObject.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabView.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace tonkara {

namespace fs = std::filesystem;
using platform::BitmapImageRep;
using platform::localizedStringForKey;

namespace {

std::string baseName(const std::string& fileName) { return fs::path(fileName).stem().string(); }

} // namespace

AppController::StackObjectList AppController::stackObjectList() const {
    return stackObjectListSource_ ? stackObjectListSource_() : StackObjectList{};
}

void AppController::refreshButtons() {
    const bool listed = !stackObjectList().empty();
    for (DarkDoubleClickSlider* s : {tone_.exposureSlider, tone_.contrastSlider, tone_.saturationSlider, tone_.hlSlider,
                                     tone_.mlSlider, tone_.slSlider, tone_.blSlider})
        if (s) s->setEnabled(listed);
    if (tone_.colorBalanceButton) tone_.colorBalanceButton->setEnabled(listed);
    // (The zoom switch button and the photograph list's action button follow here too.)
    if (tone_.histogramMagicWandButton) tone_.histogramMagicWandButton->setHidden(!listed);
}

void AppController::reloadBracketedImageExportMenuItems() {
    auto holder = menuItem("stackListExportMenuItem");
    if (!holder) return;
    auto submenu = holder->submenu();
    if (!submenu) {
        submenu = std::make_shared<platform::ui::Menu>(holder->title());
        holder->setSubmenu(submenu);
    }
    submenu->removeAllItems();
    for (const auto& object : stackObjectList()) {
        auto item = submenu->addItemWithTitle(object ? object->title() : std::string());
        item->setTarget(this);
        item->setAction([this](platform::ui::MenuItem* sender) { saveImage(sender); });
    }
}

std::shared_ptr<BitmapImageRep> AppController::stackedImageWithBitsPerSample(int bitsPerSample) {
    if (!stackSlicer_) return nullptr;
    return MergedPictureExport::renderMerged(*stackSlicer_, boundingBox_, bitsPerSample);
}

std::shared_ptr<BitmapImageRep> AppController::braketedImageAtIndex(int index, int bitsPerSample) {
    const StackObjectList list = stackObjectList();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size() || !list[index]) return nullptr;
    auto projection = list[index]->imageSlicer();
    if (!projection) return nullptr;
    return ImageExport::uprightRender(*projection, boundingBox_, bitsPerSample);
}

const AppController::ExportOptionsControls& AppController::exportOptionsControls() {
    if (exportOptionsView_) return exportOptions_;
    using namespace platform::ui;
    using platform::makeRect;
    auto view = std::make_shared<View>(makeRect(0, 0, 380, 96));
    auto* format = new PopUpButton(makeRect(110, 64, 200, 24));
    format->addItemsWithTitles({localizedStringForKey("ExportFormatTiff"), localizedStringForKey("ExportFormatJpeg"),
                                localizedStringForKey("ExportFormatPng"), localizedStringForKey("ExportFormatPreview")});
    format->selectItemAtIndex(0);
    format->setTarget(this);
    format->setAction([this](Control*) { savePanelImageFormatChanged(); });
    view->addSubview(format);

    auto* tabs = new TabView(makeRect(0, 0, 380, 60));
    auto tab = [&](const char* identifier) {
        auto* content = new View(makeRect(0, 0, 380, 60));
        tabs->addTabViewItem(std::make_unique<TabViewItem>(identifier, content));
        return content;
    };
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

    exportOptionsView_ = view;
    exportOptions_ = {view.get(), format, tabs, resolution, compression, quality};
    return exportOptions_;
}

void AppController::savePanelImageFormatChanged() {
    const ExportOptionsControls& c = exportOptionsControls();
    const int index = c.savePanelFormatPopUpButton->indexOfSelectedItem();
    if (index < 0 || index > 3) return;
    if (savePanel_) savePanel_->setAllowedFileTypes({ImageExport::extensionForFormat(static_cast<ExportFormat>(index))});
    c.savePanelTabView->selectTabViewItemAtIndex(index);
}

void AppController::saveImage(platform::ui::MenuItem* sender) {
    // What is exported: the merged picture, or the photograph at the item's place in the submenu.
    int photograph = -1;
    auto stackItem = menuItem("exportStackMenuItem");
    if (!sender || !stackItem || sender != stackItem.get()) {
        auto holder = menuItem("stackListExportMenuItem");
        auto submenu = holder ? holder->submenu() : nullptr;
        photograph = submenu && sender ? submenu->indexOfItem(sender) : -1;
        if (photograph < 0) {
            platform::log("Export asked by an item that names nothing to export");
            return;
        }
    }

    // 1.
    helpState_ = 65535;
    // (The help notes are refreshed for this state here: every note is hidden.)

    // 2.
    try {
        savePanel_ = std::make_shared<platform::ui::SavePanel>();
    } catch (const std::exception& e) {
        platform::log(std::string("The save panel could not be made: ") + e.what());
        savePanel_.reset();
        runLocalizedAlertPanel("NSOpenAndSavePanelSandboxedApplicationBugTitle",
                               "NSOpenAndSavePanelSandboxedApplicationBugText", "Ok");
        return;
    }
    const ExportOptionsControls& options = exportOptionsControls();
    savePanel_->setAccessoryView(options.savePanelAccessoryView);

    // 3. Default name.
    const StackObjectList list = stackObjectList();
    if (photograph < 0) {
        if (!lastImageExportName_.empty()) {
            savePanel_->setNameFieldStringValue(lastImageExportName_);
        } else {
            std::vector<std::string> names;
            for (const auto& o : list)
                if (o) names.push_back(o->fileName());
            std::sort(names.begin(), names.end());
            const std::string first = names.empty() ? std::string() : baseName(names.front());
            const std::string last = names.empty() ? std::string() : baseName(names.back());
            savePanel_->setNameFieldStringValue(stringWithFormat("%@-%@", {first, last}));
        }
    } else {
        savePanel_->setNameFieldStringValue(stringWithFormat("%@", {sender->title()}));
    }

    // 4.
    if (!lastExportDirectory_.empty()) savePanel_->setDirectory(lastExportDirectory_);
    else if (!lastImportDirectory_.empty()) savePanel_->setDirectory(lastImportDirectory_);

    // 5, 6.
    savePanelImageFormatChanged();
    const int format = options.savePanelFormatPopUpButton->indexOfSelectedItem();
    if (savePanel_->runModal() != 1 || savePanel_->path().empty() || format < 0 || format > 3) {
        savePanel_.reset();
        return;
    }
    const std::string chosen = savePanel_->path();
    const std::string target = ImageExport::targetPathForFormat(chosen, static_cast<ExportFormat>(format));
    // The panel asked about the name it showed; a different file that the new extension would
    // replace gets its own question.
    std::error_code ec;
    if (target != chosen && fs::exists(fs::symlink_status(target, ec))) {
        const int answer =
            runAlertPanel(localizedStringForKey("Warning"),
                          localizedFormat("ExportReplaceFile", {fs::path(target).filename().string()}),
                          localizedStringForKey("Cancel"), localizedStringForKey("Replace"));
        if (answer != 0) {
            savePanel_.reset();
            return;
        }
    }

    // 7, 8.
    showExportingImage();
    const int bits = format == 0 && options.savePanelTiffResolution->indexOfSelectedItem() == 1 ? 16 : 8;
    std::shared_ptr<BitmapImageRep> picture =
        photograph < 0 ? stackedImageWithBitsPerSample(bits) : braketedImageAtIndex(photograph, bits);

    // 9.
    lastImageExportName_ = fs::path(chosen).filename().string();
    lastExportDirectory_ = fs::path(chosen).parent_path().string();

    // 10.
    std::shared_ptr<ImageSlicerProjection> profileSource;
    std::string metadataSource;
    if (photograph < 0) {
        profileSource = stackSlicer_;
        metadataSource = defaultExifThumbnailPath_;
    } else if (static_cast<std::size_t>(photograph) < list.size() && list[photograph]) {
        profileSource = list[photograph]->imageSlicer();
        metadataSource = profileSource ? profileSource->thumbnailPath() : std::string();
    }

    // 11.
    std::string error;
    if (picture) writeExport(*picture, chosen, format, profileSource, metadataSource, error);
    picture.reset();

    // 12, 13.
    hideExportingImage();
    if (!error.empty()) runAlertPanel(localizedStringForKey("ExportFailed"), error, localizedStringForKey("Ok"));
    savePanel_.reset();
}

void AppController::writeExport(const BitmapImageRep& picture, const std::string& chosenPath, int format,
                                const std::shared_ptr<ImageSlicerProjection>& profileSource,
                                const std::string& metadataSource, std::string& error) {
    const ExportOptionsControls& c = exportOptionsControls();
    MergedPictureExport::Request request;
    request.options.format = static_cast<ExportFormat>(format);
    request.options.tiffCompression =
        ImageExport::tiffCompressionForIndex(c.savePanelTiffCompression->indexOfSelectedItem());
    request.options.jpegQuality = c.savePanelJpegQualitySlider->doubleValue();
    request.chosenPath = chosenPath;
    request.workFile = WorkFolder::exportFile();
    request.profileSource = profileSource;
    request.metadataSource = metadataSource;
    request.merged = stackSlicer_;
    request.photographs = stackObjectList();
    MergedPictureExport::write(picture, request, &error);
}

} // namespace tonkara
