#pragma once
// The application controller's guidance of the user: the three help notes that follow the stage of
// the work (helpState), the welcome panel shown while no picture is, the news panel shown after an
// update, and the small Help-menu services (the documentation, the two social pages, the project
// shown in the file manager). It holds plain references to the interface's notes and panels (the
// window owns them) and asks the controller, through `Application`, for the state it depends on.
// Main thread only.
#include "app/classes/view/StickyViewDelegate.h"

#include <QPointer>
#include <QShortcut>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class MenuItem;
}

namespace tonkara {

class HelpStickies;
class MainInterface;
class NewsView;
class StickyView;
class WelcomeView;

// The stage of the work that the help notes follow (see HelpStickies::refresh for the table);
// every assignment tells the listener, so the notes follow whoever sets it.
class HelpStage {
public:
    explicit HelpStage(std::function<void()> changed = {}) : changed_(std::move(changed)) {}
    HelpStage(const HelpStage&) = delete;
    HelpStage& operator=(const HelpStage&) = delete;
    HelpStage& operator=(std::int64_t stage) {
        value_ = stage;
        if (changed_) changed_();
        return *this;
    }
    operator std::int64_t() const { return value_; }

private:
    std::int64_t value_ = 0;
    std::function<void()> changed_;
};

class HelpPanels : public StickyViewDelegate {
public:
    struct Application {
        // No document operation runs (the controller's enableMenus).
        std::function<bool()> enableMenus;
        // The main view shows a picture.
        std::function<bool()> mainViewShowsImage;
        std::function<void()> redrawMainView;
        // The open project's bundle; empty for none.
        std::function<std::string()> projectPath;
        // The brush edition box is shown (the adjustment note then stays hidden).
        std::function<bool()> brushEditionBoxShown;
        // The welcome panel's buttons.
        std::function<void()> openProject;
        std::function<void(const std::string& projectPath)> openRecent;
        std::function<void()> openBatchProcessing;
        // The help-notes switch changed (the controller keeps its copy).
        std::function<void(bool on)> displayStickiesChanged;
    };

    // The settings that hold the addresses, and their defaults. The documentation address is a
    // format filled with the program's version.
    static constexpr const char* documentationUrlKey = "DocumentationUrl";
    static constexpr const char* facebookPageUrlKey = "FacebookPageUrl";
    static constexpr const char* twitterPageUrlKey = "TwitterPageUrl";
    static constexpr const char* defaultFacebookPageUrl = "https://www.facebook.com/TonkaraHDR";
    static constexpr const char* defaultTwitterPageUrl = "https://twitter.com/TonkaraHDR";

    explicit HelpPanels(Application application);
    ~HelpPanels() override;
    HelpPanels(const HelpPanels&) = delete;
    HelpPanels& operator=(const HelpPanels&) = delete;

    // Takes the notes, panels and help-notes item of `interface` (nullptr: none); the notes get this
    // object as their delegate and the stored switch ("DisplayStickies", on when absent), the
    // panels' buttons their actions.
    void connect(MainInterface* interface);

    // ---- help notes
    // Applies `stage` and the switch to the three notes.
    void refreshHelpStickies(std::int64_t stage);
    bool displayStickies() const;
    // The close button of a note: asks whether to turn all notes off ("Yes": off, stored, the menu
    // item unchecked, the notes hidden, the note may close; "No": it stays).
    bool stickyViewWillClose(StickyView* note) override;
    // The help-notes menu item: its check mark decides (on: turn off, off: turn on); stored.
    void toggleStickies(platform::ui::MenuItem* sender);
    // The application type that fills the merge stage's text.
    void setAppType(const std::string& type);

    // ---- welcome and news panels
    // The welcome panel's title and version line.
    void prepareWelcomeView(const std::string& title, const std::string& version);
    // Shown (recents reloaded, centred over the content view, 24 points above the middle) unless a
    // document operation runs, the news panel is shown or the main view shows a picture.
    void showWelcomeView();
    void closeWelcomeView();
    bool welcomeViewShown() const;
    // Shown (0.8 of the content height, centred; the welcome panel closed) unless a document
    // operation runs.
    void showNewsPanel();
    // When shown: the "NewsAvailableInHelp" alert while the news is new, then the panel removed,
    // the main view redrawn and the welcome panel shown under its own conditions.
    void closeNewsPanel();
    bool newsPanelShown() const;
    // Whether the news is new: AppLifecycle::newsIsDue, the rule of start-up, over the stored
    // "LatestNewsRevision" and the program's version.
    static bool newsIsNewNow();
    // A new picture in the main view closes both panels (the news without its alert); none changes
    // nothing.
    void imageSlicerDidChanged(bool hasProjection);

    // ---- small menu actions
    // The documentation in the default browser: the "DocumentationUrl" setting (default: the
    // localised "DocumentationUrlTkraHDR") filled with the program's version.
    void help();
    static std::string documentationUrl();
    // The product's page on one of the two social networks, from its setting.
    void openFacebookPage();
    void openTwitterPage();
    // A saved project (outside the application's temporary folder) shown selected in its folder in
    // the file manager; nothing for the untitled project or none.
    void showProjectInFinder();
    // The project is a saved one: a path whose components do not lie under the application's
    // temporary folder (links resolved).
    static bool isSavedProjectPath(const std::string& projectPath);

private:
    void placeNewsPanel();

    Application app_;
    MainInterface* interface_ = nullptr;   // not owned
    std::unique_ptr<HelpStickies> stickies_;
    QPointer<StickyView> notes_[3];
    QPointer<QShortcut> closeNewsShortcut_;   // a child of the window
    std::string appType_ = "HDR";
    std::int64_t stage_ = 0;
};

} // namespace tonkara
