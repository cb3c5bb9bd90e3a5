#pragma once
// The welcome panel shown over the main window while no picture is open: the application's title
// and version, the recent projects with their saved previews, and buttons to open the selected
// recent project, open a project, open the help and start batch processing. The panel is its
// table's data source; the application controller connects the buttons to its actions.
#include "app/classes/view/RecentsTableView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

class WelcomeView : public platform::ui::View, public platform::ui::TableViewDataSource {
public:
    explicit WelcomeView(const platform::Rect& frame = platform::makeRect(0, 0, 600, 380));

    // The title label shows `title` as it is.
    void setTitle(const std::string& title);
    // The version label shows "Version %@" filled with `version`.
    void setVersion(const std::string& version);
    // Takes the recent documents into the table and enables openRecentButton when there is one.
    void loadRecents();
    const std::vector<std::string>& recents() const { return recents_; }
    // The path of the recent project in the selected row; none without a selection.
    std::optional<std::string> selectedProject() const;

    int numberOfRowsInTableView(platform::ui::TableView& table) override;
    // The project's saved preview "QuickLook/Thumbnail.jpg", read at every call; none when unreadable.
    platform::ui::TableCellValue objectValue(platform::ui::TableView& table, const std::string& column,
                                             int row) override;

    void drawRect(const platform::Rect& dirty) override;

    // Owned by the panel (its subviews).
    platform::ui::TextView* titleTextField = nullptr;
    platform::ui::TextView* versionTextField = nullptr;
    platform::ui::ScrollView* recentsScrollView = nullptr;
    RecentsTableView* recentsTableView = nullptr;
    platform::ui::Button* openRecentButton = nullptr;
    platform::ui::Button* openProjectImageButton = nullptr;
    platform::ui::Button* openProjectTextButton = nullptr;
    platform::ui::Button* openHelpImageButton = nullptr;
    platform::ui::Button* openHelpTextButton = nullptr;
    platform::ui::Button* batchProcessingImageButton = nullptr;
    platform::ui::Button* batchProcessingTextButton = nullptr;

private:
    std::vector<std::string> recents_;
};

} // namespace tonkara
