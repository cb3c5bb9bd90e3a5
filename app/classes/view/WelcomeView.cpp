/*
 * Builds the panel's labels, table and buttons once, placed from the frame size with y growing
 * upwards, and paints the backdrop behind them. loadRecents fills recents_, and the row count, the
 * cell pictures and selectedProject all read that vector by row index. Until loadRecents has run,
 * the panel is not yet the table's data source and openRecentButton stays disabled.
 */
#include "app/classes/view/WelcomeView.h"
#include "app/classes/application/base/StringFormat.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "app/classes/view/RecentDocuments.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

namespace {
TextView* label(const Rect& frame, double fontSize, const Color& colour) {
    auto* t = new TextView(frame);
    t->setEditable(false);
    t->setDrawsBackground(false);
    t->setFont(Font::systemFont(fontSize));
    t->setTextColor(colour);
    return t;
}

Button* pictureButton(const Rect& frame, const std::string& picture) {
    auto* b = new Button(frame);
    b->setBordered(false);
    b->setImage(Image::named(picture));
    return b;
}
} // namespace

WelcomeView::WelcomeView(const Rect& frame) : View(frame) {
    const double W = frame.size.width, H = frame.size.height;
    titleTextField = label(makeRect(20, H - 58, W - 40, 36), 24, Color::white());
    versionTextField = label(makeRect(22, H - 84, W - 44, 22), Font::smallSystemFontSize(), Color::gray(0.7));
    addSubview(titleTextField);
    addSubview(versionTextField);

    // At the default 600 × 380 the list is 300 wide and 220 high, from y = 60 to 280, which leaves
    // the top 100 points to the two labels.
    const double listWidth = std::max(120.0, W * 0.5);
    recentsScrollView = new ScrollView(makeRect(20, 60, listWidth, std::max(40.0, H - 160)));
    recentsScrollView->setHasVerticalScroller(true);
    recentsTableView = new RecentsTableView(makeRect(0, 0, listWidth, 100));
    recentsTableView->addTableColumn({"image", "", listWidth});
    recentsTableView->setRowHeight(72);
    recentsScrollView->setDocumentView(recentsTableView);
    addSubview(recentsScrollView);

    openRecentButton = new Button(makeRect(20, 20, listWidth, 28), localizedStringForKey("WelcomeOpenRecent"));
    openRecentButton->setEnabled(false);
    addSubview(openRecentButton);

    // One picture button and one text button per command, from the top down.
    const double x = 40 + listWidth, textWidth = std::max(60.0, W - x - 76);
    // Pairs the addresses of the panel's button fields with a picture and a title key, so the loop
    // below can store the new buttons straight into those fields.
    struct Command { Button** image; Button** text; const char* picture; const char* key; };
    const Command commands[] = {
        {&openProjectImageButton, &openProjectTextButton, "WelcomeOpenProject.png", "WelcomeOpenProject"},
        {&openHelpImageButton, &openHelpTextButton, "WelcomeOpenHelp.png", "WelcomeOpenHelp"},
        {&batchProcessingImageButton, &batchProcessingTextButton, "WelcomeBatchProcessing.png", "WelcomeBatchProcessing"},
    };
    // With H = 380 the rows start at y = 220, 156 and 92: 48-point pictures with 16 points between
    // them. The 28-point text button sits 10 higher, which centres it on the picture.
    double y = H - 160;
    for (const Command& c : commands) {
        *c.image = pictureButton(makeRect(x, y, 48, 48), c.picture);
        *c.text = new Button(makeRect(x + 56, y + 10, textWidth, 28), localizedStringForKey(c.key));
        addSubview(*c.image);
        addSubview(*c.text);
        y -= 64;
    }
}

void WelcomeView::setTitle(const std::string& title) { titleTextField->setString(title); }

void WelcomeView::setVersion(const std::string& version) {
    versionTextField->setString(stringWithFormat("Version %@", {version}));
}

void WelcomeView::loadRecents() {
    // The list is replaced before the table gets its data source, so row queries made from then on
    // index the new paths.
    recents_ = RecentDocuments::recentDocumentPaths();
    recentsTableView->setDataSource(this);
    openRecentButton->setEnabled(!recents_.empty());
}

std::optional<std::string> WelcomeView::selectedProject() const {
    const int row = recentsTableView->selectedRow();
    // Covers a missing selection and a row past the end, which would otherwise index outside the
    // vector.
    if (recents_.empty() || row < 0 || row >= int(recents_.size())) return std::nullopt;
    return recents_[std::size_t(row)];
}

int WelcomeView::numberOfRowsInTableView(TableView&) { return int(recents_.size()); }

TableCellValue WelcomeView::objectValue(TableView&, const std::string&, int row) {
    TableCellValue v;
    if (row < 0 || row >= int(recents_.size())) return v;
    auto img = Image::fromFile(recents_[std::size_t(row)] + "/QuickLook/Thumbnail.jpg");
    if (img && img->isValid()) v.image = img;
    return v;
}

void WelcomeView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::gray(3.0 / 255.0));
    ctx->fillRect(bounds());
    if (auto cat = Image::named("blackcat.jpg"); cat && cat->isValid())
        ctx->drawImageAtPoint(*cat, {0, 0}, {}, CompositingOperation::SourceOver, 1);
    // Stroked last so that the picture, drawn from the origin, cannot cover the border.
    ctx->setStrokeColor(Color::gray(0.2));
    ctx->strokeRect(bounds(), 3);
}

} // namespace tonkara
