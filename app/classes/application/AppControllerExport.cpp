// The export renderings, the interactive export with its save panel, its photograph submenu, and
// the enabling of the tone controls.
#include "app/classes/application/AppController.h"
#include "app/classes/view/MainInterface.h"

#include "app/classes/application/AppLifecycle.h"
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
    tone_.enableControls(listed);
    refreshZoomSwitch(listed, false);
    if (interface_ && interface_->stackListActionButton) interface_->stackListActionButton->setEnabled(listed);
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
    // Its items follow the busy state as the other menus' items do.
    submenu->setValidator([this](platform::ui::MenuItem& item) { return validateMenuItem(item); });
    for (const auto& object : stackObjectList()) {
        auto item = submenu->addItemWithTitle(object ? object->title() : std::string());
        item->setTarget(this);
        item->setAction([this](platform::ui::MenuItem* sender) { saveImage(sender); });
    }
    refreshPhotographExportMenu();
}

void AppController::refreshPhotographExportMenu() {
    // The holder has no action of its own, so menu validation passes it by: it opens while the
    // program is idle and there is a photograph to export.
    auto holder = menuItem("stackListExportMenuItem");
    if (!holder) return;
    auto submenu = holder->submenu();
    holder->setEnabled(enableMenus() && submenu && submenu->numberOfItems() > 0);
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
    return exportPanel_->optionsControls(this, [this] { savePanelImageFormatChanged(); });
}

void AppController::savePanelImageFormatChanged() {
    exportOptionsControls();
    exportPanel_->formatChanged();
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

    helpState_ = 65535;   // every help note hidden

    // The panel shows the options view.
    const ExportOptionsControls& options = exportOptionsControls();
    platform::ui::SavePanel* savePanel = nullptr;
    try {
        savePanel = &exportPanel_->beginPanel();
    } catch (const std::exception& e) {
        platform::log(std::string("The save panel could not be made: ") + e.what());
        exportPanel_->endPanel();
        runLocalizedAlertPanel("NSOpenAndSavePanelSandboxedApplicationBugTitle",
                               "NSOpenAndSavePanelSandboxedApplicationBugText", "Ok");
        return;
    }

    // The proposed name: the last export's, else the first and last photographs'; a photograph's title.
    const StackObjectList list = stackObjectList();
    const std::string& lastName = exportPanel_->lastImageExportName();
    if (photograph < 0) {
        if (!lastName.empty()) {
            savePanel->setNameFieldStringValue(lastName);
        } else {
            std::vector<std::string> names;
            for (const auto& o : list)
                if (o) names.push_back(o->fileName());
            std::sort(names.begin(), names.end());
            const std::string first = names.empty() ? std::string() : baseName(names.front());
            const std::string last = names.empty() ? std::string() : baseName(names.back());
            savePanel->setNameFieldStringValue(stringWithFormat("%@-%@", {first, last}));
        }
    } else {
        savePanel->setNameFieldStringValue(stringWithFormat("%@", {sender->title()}));
    }

    // It opens in the last export folder, else the last import folder.
    AppLifecycle& life = *lifecycle_;
    if (!life.lastExportDirectory.empty()) savePanel->setDirectory(life.lastExportDirectory);
    else if (!life.lastImportDirectory.empty()) savePanel->setDirectory(life.lastImportDirectory);

    // The panel's file type follows the format; cancelling ends the export. The format is read
    // once the panel has ended: it may be chosen in the panel's options.
    savePanelImageFormatChanged();
    const bool confirmed = savePanel->runModal() == 1;
    const int format = exportPanel_->selectedFormat();
    if (!confirmed || savePanel->path().empty() || format < 0 || format > 3) {
        exportPanel_->endPanel();
        return;
    }
    const std::string chosen = savePanel->path();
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
            exportPanel_->endPanel();
            return;
        }
    }

    // The picture is rendered and written under the exporting sheet.
    showExportingImage();
    const int bits = format == 0 && options.savePanelTiffResolution->indexOfSelectedItem() == 1 ? 16 : 8;
    std::shared_ptr<ImageSlicerProjection> picture;
    if (photograph < 0) picture = stackSlicer_;
    else if (static_cast<std::size_t>(photograph) < list.size() && list[photograph])
        picture = list[photograph]->imageSlicer();

    // The name and folder are remembered for the next export.
    exportPanel_->setLastImageExportName(fs::path(chosen).filename().string());
    life.lastExportDirectory = fs::path(chosen).parent_path().string();

    // The profile and the metadata: the merged picture's (its reference photograph's), or the photograph's.
    std::shared_ptr<ImageSlicerProjection> profileSource;
    std::string metadataSource;
    if (photograph < 0) {
        profileSource = stackSlicer_;
        metadataSource = defaultExifThumbnailPath_;
    } else if (static_cast<std::size_t>(photograph) < list.size() && list[photograph]) {
        profileSource = list[photograph]->imageSlicer();
        metadataSource = profileSource ? profileSource->thumbnailPath() : std::string();
    }

    std::string error;
    if (picture) writeExport(*picture, bits, chosen, format, profileSource, metadataSource, error);
    else error = localizedStringForKey("ExportNoRender"); // nothing to render is no export
    picture.reset();

    hideExportingImage();
    if (!error.empty()) runAlertPanel(localizedStringForKey("ExportFailed"), error, localizedStringForKey("Ok"));
    exportPanel_->endPanel();
}

void AppController::writeExport(ImageSlicerProjection& picture, int bits, const std::string& chosenPath, int format,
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
    MergedPictureExport::exportPicture(picture, boundingBox_, bits, request, &error);
}

} // namespace tonkara
