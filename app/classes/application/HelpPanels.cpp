/*
 * Wires the main window's help notes, welcome view and news panel to the application's callbacks,
 * and decides which of them may be seen. connect comes first; until then most calls find no
 * interface and do nothing, while the stage and app type are merely remembered. The welcome and
 * news panels exclude each other: showing the news closes the welcome view, closing the news tries
 * to bring it back, and an arriving picture hides both. The remaining actions open web pages or
 * show a saved project in the file manager.
 */
#include "app/classes/application/HelpPanels.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/AppServices.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/view/HelpStickies.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Workspace.h"

#include <cmath>
#include <filesystem>

namespace tonkara {

namespace fs = std::filesystem;
using platform::Value;
using platform::userDefaultsValueForKey;

namespace {

std::string currentVersion() { return platform::Bundle::main().infoString("CFBundleShortVersionString"); }

// A setting's text, or `fallback` when it is absent or empty.
std::string setting(const char* key, const std::string& fallback) {
    const std::string v = AppLifecycle::preferenceString(userDefaultsValueForKey(key));
    return v.empty() ? fallback : v;
}

platform::ui::View* contentOf(MainInterface* interface) {
    return interface && interface->window() ? interface->window()->contentView() : nullptr;
}

} // namespace

HelpPanels::HelpPanels(Application application) : app_(std::move(application)) {}

// A note's delegate is cleared only while it still points here, so a delegate set by someone else
// since then survives.
HelpPanels::~HelpPanels() {
    // The window may be gone already: only what is still there is let go.
    for (const QPointer<StickyView>& note : notes_)
        if (note && note->delegate() == this) note->setDelegate(nullptr);
    // The shortcut is a child of the window, and Qt deletes it with the window; the guarded
    // pointer is null by then and the delete does nothing.
    delete closeNewsShortcut_.data();
}

// May be called again for another interface: the old shortcut is deleted and the notes' controller
// replaced. A null interface drops the controller and binds nothing.
void HelpPanels::connect(MainInterface* interface) {
    interface_ = interface;
    delete closeNewsShortcut_.data();
    if (!interface) {
        stickies_.reset();
        return;
    }
    stickies_ = std::make_unique<HelpStickies>(interface->stackListStickyView, interface->adjustmentStickyView,
                                               interface->manualAlignementStickyView);
    // The type may have been set before there was a controller, so the remembered one is handed
    // over here.
    stickies_->setAppType(appType_);
    stickies_->setBrushEditionBoxShown([this] { return app_.brushEditionBoxShown && app_.brushEditionBoxShown(); });
    notes_[0] = interface->stackListStickyView;
    notes_[1] = interface->adjustmentStickyView;
    notes_[2] = interface->manualAlignementStickyView;
    for (const QPointer<StickyView>& note : notes_)
        if (note) note->setDelegate(this);

    auto bind = [this](platform::ui::Control* control, platform::ui::Control::Action action) {
        if (!control) return;
        control->setTarget(this);
        control->setAction(std::move(action));
    };
    if (WelcomeView* welcome = interface->welcomeView) {
        auto open = [this](platform::ui::Control*) { if (app_.openProject) app_.openProject(); };
        auto helpAction = [this](platform::ui::Control*) { help(); };
        for (platform::ui::Button* b : {welcome->openProjectImageButton, welcome->openProjectTextButton})
            bind(b, open);
        for (platform::ui::Button* b : {welcome->openHelpImageButton, welcome->openHelpTextButton})
            bind(b, helpAction);
        auto batch = [this](platform::ui::Control*) { if (app_.openBatchProcessing) app_.openBatchProcessing(); };
        for (platform::ui::Button* b : {welcome->batchProcessingImageButton, welcome->batchProcessingTextButton})
            bind(b, batch);
        auto openSelected = [this, welcome](platform::ui::Control*) {
            // Without a selected row or an openRecent callback the welcome view stays open.
            // Otherwise it is hidden before the project starts opening. The button and a double
            // click in the table share this handler.
            if (auto project = welcome->selectedProject(); project && app_.openRecent) {
                closeWelcomeView();
                app_.openRecent(*project);
            }
        };
        bind(welcome->openRecentButton, openSelected);
        if (welcome->recentsTableView) welcome->recentsTableView->setDoubleAction(openSelected);
    }
    bind(interface->newsCloseButton, [this](platform::ui::Control*) { closeNewsPanel(); });
    // Escape closes the news as its button does.
    if (interface->window()) {
        closeNewsShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), interface->window());
        closeNewsShortcut_->setContext(Qt::WindowShortcut);
        // The connection names no context object, so it lasts as long as the shortcut; that is why
        // the destructor and a new connect delete the shortcut before `this` or the interface goes
        // out of use. Escape with no news showing is harmless, as closeNewsPanel returns at once.
        QObject::connect(closeNewsShortcut_.data(), &QShortcut::activated, [this] { closeNewsPanel(); });
    }
}

// ---- help notes

void HelpPanels::refreshHelpStickies(std::int64_t stage) {
    stage_ = stage;
    if (!stickies_) return;
    // Stages outside 0 to 7 show the help of state 0: 7 stays 7, while 8 and -1 become 0. stage_
    // keeps the value as given.
    stickies_->setHelpState(stage < 0 || stage > 7 ? 0 : int(stage));
    stickies_->refresh();
}

bool HelpPanels::displayStickies() const { return stickies_ ? stickies_->displayStickies() : false; }

void HelpPanels::setAppType(const std::string& type) {
    appType_ = type;
    if (stickies_) stickies_->setAppType(type);
}

// Closing one note means hiding all of them, whichever note asks. Any answer but the first button
// returns false before anything changes; after a yes, the menu's check mark, the stored setting
// and the application are brought into line.
bool HelpPanels::stickyViewWillClose(StickyView*) {
    if (runLocalizedAlertPanel("Warning", "RemovingSticky", "Yes", "No") != 1) return false;
    if (interface_)
        if (auto item = interface_->menuItem("stickyMenuItem")) item->setState(0);
    if (stickies_) stickies_->setDisplayStickies(false);   // stored and refreshed: all hidden
    if (app_.displayStickiesChanged) app_.displayStickiesChanged(false);
    return true;
}

void HelpPanels::toggleStickies(platform::ui::MenuItem* sender) {
    // The new state is the opposite of the item's check mark; without a sender the notes are
    // turned on.
    const bool on = !(sender && sender->state() != 0);
    if (sender) sender->setState(on ? 1 : 0);
    if (stickies_) stickies_->setDisplayStickies(on);
    if (app_.displayStickiesChanged) app_.displayStickiesChanged(on);
}

// ---- welcome and news panels

void HelpPanels::prepareWelcomeView(const std::string& title, const std::string& version) {
    if (!interface_ || !interface_->welcomeView) return;
    interface_->welcomeView->setTitle(title);
    interface_->welcomeView->setVersion(version);
}

bool HelpPanels::welcomeViewShown() const {
    return interface_ && interface_->welcomeView && !interface_->welcomeView->isHidden();
}

bool HelpPanels::newsPanelShown() const { return interface_ && interface_->newsView && !interface_->newsView->isHidden(); }

void HelpPanels::showWelcomeView() {
    platform::ui::View* content = contentOf(interface_);
    WelcomeView* welcome = interface_ ? interface_->welcomeView : nullptr;
    if (!content || !welcome) return;
    // The welcome view gives way to disabled menus, to the news and to a picture already on show,
    // so callers may ask for it at any time.
    if (!app_.enableMenus() || newsPanelShown() || (app_.mainViewShowsImage && app_.mainViewShowsImage())) return;
    welcome->loadRecents();
    const platform::Size c = content->bounds().size, p = welcome->frame().size;
    // Centred, then shifted by 24 in y: a 600 x 400 view in a 1000 x 700 content area gets the
    // origin (200, 174).
    welcome->setFrameOrigin({std::round((c.width - p.width) / 2), std::round((c.height - p.height) / 2) + 24});
    welcome->setHidden(false);
}

void HelpPanels::closeWelcomeView() {
    if (welcomeViewShown()) interface_->welcomeView->setHidden(true);
}

// Uses the interface, its content view and the news view without testing them; showNewsPanel does
// so before calling.
void HelpPanels::placeNewsPanel() {
    platform::ui::View* content = contentOf(interface_);
    NewsView* news = interface_->newsView;
    const platform::Size c = content->bounds().size;
    // The panel keeps its width and takes 80% of the content's height, leaving 10% on either side:
    // a content height of 700 gives a height of 560 and a y of 70.
    news->setFrameSize({news->frame().size.width, c.height * 0.8});
    news->setFrameOrigin({std::round((c.width - news->frame().size.width) / 2), std::round(c.height * (1 - 0.8) / 2)});
}

void HelpPanels::showNewsPanel() {
    if (!contentOf(interface_) || !interface_->newsView || !app_.enableMenus()) return;
    closeWelcomeView();
    placeNewsPanel();
    interface_->newsView->setText(NewsView::newsDocument());
    interface_->newsView->setHidden(false);
}

bool HelpPanels::newsIsNewNow() {
    return AppLifecycle::newsIsDue(AppLifecycle::preferenceString(userDefaultsValueForKey("LatestNewsRevision")), currentVersion());
}

void HelpPanels::closeNewsPanel() {
    if (!newsPanelShown()) return;
    // The hint appears only while the stored revision still makes the news due for the running
    // version.
    if (newsIsNewNow()) runLocalizedAlertPanel("Information", "NewsAvailableInHelp", "Ok");
    // Must come before showWelcomeView, which refuses to show anything while the news panel is
    // visible.
    interface_->newsView->setHidden(true);
    if (app_.redrawMainView) app_.redrawMainView();
    showWelcomeView();
}

void HelpPanels::imageSlicerDidChanged(bool hasProjection) {
    if (!hasProjection) return;
    // The picture takes the panels' place without a word: the news alert answers the user's own
    // closing, not the end of a merge.
    if (newsPanelShown()) interface_->newsView->setHidden(true);
    closeWelcomeView();
}

// ---- small menu actions

std::string HelpPanels::documentationUrl() {
    // The setting replaces the localized address, and either one is a format that receives the
    // running version.
    const std::string format = setting(documentationUrlKey, platform::localizedStringForKey("DocumentationUrlTkraHDR"));
    return stringWithFormat(format, {currentVersion()});
}

void HelpPanels::help() { platform::ui::Workspace::current().openURL(documentationUrl()); }

void HelpPanels::openFacebookPage() {
    platform::ui::Workspace::current().openURL(setting(facebookPageUrlKey, defaultFacebookPageUrl));
}

void HelpPanels::openTwitterPage() {
    platform::ui::Workspace::current().openURL(setting(twitterPageUrlKey, defaultTwitterPageUrl));
}

// False for an empty path and for a project at or inside the program's temporary folder; when
// there is no such folder, every other path counts as saved.
bool HelpPanels::isSavedProjectPath(const std::string& projectPath) {
    if (projectPath.empty()) return false;
    const std::string temporary = tmpDirectory();
    if (temporary.empty()) return true;
    std::error_code ec;
    // Resolving links on both sides lets two spellings of one folder match, and the weak form
    // accepts a path whose last parts don't exist. If resolving fails, the path is only tidied as
    // text.
    fs::path project = fs::weakly_canonical(projectPath, ec);
    if (ec) project = fs::path(projectPath).lexically_normal();
    fs::path folder = fs::weakly_canonical(temporary, ec);
    if (ec) folder = fs::path(temporary).lexically_normal();
    // A trailing slash yields an empty last component; left on the folder, it would differ from
    // the project's next name and make an inside path look outside.
    auto trimmed = [](fs::path p) { return p.has_filename() || !p.has_parent_path() ? p : p.parent_path(); };
    project = trimmed(project);
    folder = trimmed(folder);
    // Component by component: "/tmp/app-2" does not lie inside "/tmp/app".
    auto p = project.begin();
    // With the folder /tmp/app, the project /tmp/app/x matches all the folder's components and
    // gives false; /tmp runs out at "app" and gives true.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == project.end() || *p != *f) return true;
    return false;
}

void HelpPanels::showProjectInFinder() {
    const std::string path = app_.projectPath ? app_.projectPath() : std::string();
    if (!isSavedProjectPath(path)) return;
    platform::ui::Workspace::current().selectFile(fs::path(path).lexically_normal().string());
}

} // namespace tonkara
