/*
 * Checks the list of recent documents and the panels built on it or beside it: the welcome view,
 * its table of recent projects, the news text and the log. Tests that note or load recent
 * documents first build a Scratch, because the preferences are shared by the whole process and
 * would otherwise carry entries from one test to the next. Documents pass from the preferences
 * through loadRecents into the table, and a press on a row decides what the open button reports.
 * The log test runs on two threads and needs the main thread's run loop to turn before the worker
 * can go on.
 */
#include "app/classes/view/LogView.h"
#include "app/classes/view/NewsView.h"
#include "app/classes/view/RecentDocuments.h"
#include "app/classes/view/RecentsTableView.h"
#include "ViewTestSupport.h"
#include "app/classes/view/WelcomeView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Window.h"
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {
// Preferences and projects in a throw-away folder.
struct Scratch {
    QTemporaryDir dir;
    Scratch() { UserDefaults::standard().useFile(dir.filePath("prefs.conf").toStdString()); }
    // The destructor body runs before dir is destroyed, so the shared preferences let go of the
    // file before its folder is deleted.
    ~Scratch() { UserDefaults::standard().useFile({}); }
    // A project here is a folder, not a file. With a preview it also gets QuickLook/Thumbnail.jpg
    // at 64 x 48, the size the welcome view test expects back from row 0.
    std::string project(const std::string& name, bool withPreview) {
        const std::string p = dir.filePath(QString::fromStdString(name)).toStdString();
        fs::create_directories(p);
        if (withPreview) {
            fs::create_directories(p + "/QuickLook");
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(QColor(200, 60, 20));
            img.save(QString::fromStdString(p + "/QuickLook/Thumbnail.jpg"), "JPG");
        }
        return p;
    }
};
} // namespace

TEST(RecentDocuments, NewestFirstWithoutDuplicatesOrVanishedDocuments) {
    Scratch s;
    EXPECT_TRUE(RecentDocuments::recentDocumentPaths().empty());
    const std::string a = s.project("a.tnkrahdrprj", false), b = s.project("b.tnkrahdrprj", false);
    RecentDocuments::noteNewRecentDocument(a);
    RecentDocuments::noteNewRecentDocument(b);
    // Noting a again moves it to the front instead of adding a second entry, trailing slash or
    // not. The empty path after it is ignored, so the list reads a, b.
    RecentDocuments::noteNewRecentDocument(a + "/"); // the same document again
    RecentDocuments::noteNewRecentDocument("");
    EXPECT_EQ(RecentDocuments::recentDocumentPaths(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(userDefaultsValueForKey(RecentDocuments::defaultsKey).isArray());

    fs::remove_all(b);
    EXPECT_EQ(RecentDocuments::recentDocumentPaths(), (std::vector<std::string>{a})) << "a deleted project is not offered";

    for (int i = 0; i < 12; ++i) RecentDocuments::noteNewRecentDocument(s.project("p" + std::to_string(i), false));
    auto paths = RecentDocuments::recentDocumentPaths();
    // Twelve more projects join a, and the list must stop at maximumCount. p11 was noted last and
    // so comes first.
    ASSERT_EQ(paths.size(), RecentDocuments::maximumCount);
    EXPECT_EQ(fs::path(paths.front()).filename(), "p11");
    RecentDocuments::clearRecentDocuments();
    EXPECT_TRUE(RecentDocuments::recentDocumentPaths().empty());
}

// Each command's picture button shows its picture, drawn whole in its 48 x 48 frame.
TEST(WelcomeView, PictureButtonsShowTheirPictures) {
    WelcomeView welcome(makeRect(0, 0, 700, 420));
    for (Button* button : {welcome.openProjectImageButton, welcome.openHelpImageButton, welcome.batchProcessingImageButton}) {
        ASSERT_TRUE(button->image() && button->image()->isValid());
        EXPECT_EQ(button->image()->size(), (Size{48, 48}));
        RenderedView drawn(*button);
        EXPECT_GT(drawn.alpha({24, 24}), 200) << "the picture fills the button's middle";
        EXPECT_EQ(drawn.alpha({0.5, 0.5}), 0) << "and leaves its corner clear";
    }
}

TEST(WelcomeView, ListsRecentProjectsWithPreviewsAndReportsTheChoice) {
    Scratch s;
    WelcomeView welcome;
    welcome.setTitle("Tonkara-HDR");
    welcome.setVersion("2.1");
    EXPECT_EQ(welcome.titleTextField->string(), "Tonkara-HDR");
    EXPECT_EQ(welcome.versionTextField->string(), "Version 2.1");

    welcome.loadRecents();
    EXPECT_EQ(welcome.recentsTableView->numberOfRows(), 0);
    EXPECT_FALSE(welcome.openRecentButton->isEnabled());
    EXPECT_FALSE(welcome.selectedProject());

    const std::string withPreview = s.project("with.tnkrahdrprj", true);
    const std::string without = s.project("without.tnkrahdrprj", false);
    // Noted in this order, the project with the preview is the newer one and takes row 0; the
    // other takes row 1.
    RecentDocuments::noteNewRecentDocument(without);
    RecentDocuments::noteNewRecentDocument(withPreview);
    welcome.loadRecents();
    ASSERT_EQ(welcome.recentsTableView->numberOfRows(), 2);
    EXPECT_TRUE(welcome.openRecentButton->isEnabled());
    EXPECT_FALSE(welcome.selectedProject()) << "nothing chosen yet";
    auto row0 = welcome.objectValue(*welcome.recentsTableView, "image", 0);
    ASSERT_TRUE(row0.image);
    EXPECT_EQ(row0.image->size(), (Size{64, 48}));
    EXPECT_FALSE(welcome.objectValue(*welcome.recentsTableView, "image", 1).image) << "no preview, empty row";

    // A press on the second row chooses it; the open button reports it to its target.
    std::optional<std::string> opened;
    // The choice is read when the button is clicked, not when the action is set, so it picks up
    // the press on the table in between. That press lands 1.5 row heights down, the middle of the
    // second row.
    welcome.openRecentButton->setAction([&](Control*) { opened = welcome.selectedProject(); });
    welcome.openRecentButton->setTarget(&welcome);
    press(*welcome.recentsTableView, {20, welcome.recentsTableView->rowHeight() * 1.5});
    welcome.openRecentButton->performClick();
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, without);

    RenderedView r(welcome);
    EXPECT_TRUE(nearGray(r.pixel({0.5, 190}), 0.2, 2)) << "the grey outline";
}

TEST(RecentsTableView, SelectedRowIsARoundedBlueBoxOpaqueAtTheTop) {
    struct Rows : TableViewDataSource {
        int numberOfRowsInTableView(TableView&) override { return 3; }
        TableCellValue objectValue(TableView&, const std::string&, int) override { return {}; }
    } rows;
    RecentsTableView table(makeRect(0, 0, 200, 120));
    table.addTableColumn({"image", "", 200});
    table.setRowHeight(40);
    table.setDataSource(&rows);
    table.selectRow(1);
    // Row 1 covers y from 40 to 80. The box leaves 2 points free above and below, 42 to 78, and
    // spans x from 1 to 197.
    EXPECT_EQ(RecentsTableView::selectionRect(table.rectOfRow(1)), makeRect(1, 42, 196, 36));
    RenderedView r(table, Color::black());
    const double b0 = 0.169 * 255, b1 = 0.369 * 255, b2 = 0.518 * 255;
    EXPECT_TRUE(near(r.pixel({100, 44}), b0, b1, b2, 8)) << r.pixel({100, 44}).name().toStdString();
    // Two points above the box's bottom the blue has faded to 55 % over the black backdrop: 0.169
    // * 255 = 43 becomes about 24.
    EXPECT_TRUE(near(r.pixel({100, 76}), b0 * 0.55, b1 * 0.55, b2 * 0.55, 8)) << r.pixel({100, 76}).name().toStdString();
    EXPECT_TRUE(nearGray(r.pixel({0.5, 60}), 150.0 / 255.0, 12)) << "stroke outside the fill";
    EXPECT_TRUE(nearGray(r.pixel({100, 20}), 0, 1)) << "other rows plain";
}

TEST(NewsView, ShowsTheTextInWhiteWithItsLinks) {
    NewsView news;
    news.setText("<p style='color:#000000'>New: <a href='https://example.org/hdr'>tone presets</a></p>");
    EXPECT_EQ(news.text(), "New: tone presets");
    QTextDocument* doc = news.textView->editor()->document();
    bool anchor = false;
    // Text is stored in blocks made of fragments with one format each, so both levels are walked.
    // The source asks for black, yet white is expected of every fragment, the link included.
    for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            EXPECT_EQ(f.foreground().color(), QColor(Qt::white)) << it.fragment().text().toStdString();
            anchor = anchor || f.isAnchor();
        }
    EXPECT_TRUE(anchor) << "the link stays a link";

    const std::string doc2 = NewsView::newsDocument();
    EXPECT_NE(doc2.find("Tonkara-HDR"), std::string::npos) << "the news document of the resources";
    news.setText("");
    EXPECT_EQ(news.text(), "");
}

TEST(LogView, LinesFromAWorkerAppearStampedAndInOrder) {
    auto* log = new LogView(makeRect(0, 0, 300, 60));
    auto window = RenderedView::host(log);
    EXPECT_FALSE(log->isEditable());
    EXPECT_FALSE(log->importsGraphics());

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        log->addLog("first");
        returned = true;
        for (int i = 0; i < 30; ++i) log->addLog("line " + std::to_string(i));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The main thread has slept without turning its run loop, so the first addLog cannot have
    // finished and the flag is still false.
    EXPECT_FALSE(returned) << "the worker waits until the main thread has shown its line";
    ASSERT_TRUE(RunLoop::runUntil([&] { return log->string().find("line 29") != std::string::npos; },
                                  std::chrono::seconds(10)));
    // Joining has to wait until the last line is shown: a main thread blocked here while the
    // worker still needs it would leave both waiting for ever.
    worker.join();
    EXPECT_TRUE(returned);

    const QString text = QString::fromStdString(log->string());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 31);
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] first$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(lines[i + 1].endsWith(QString("] line %1").arg(i)));
    QScrollBar* bar = log->editor()->verticalScrollBar();
    // The text must overflow the 60-point view, or the next check would hold trivially with value
    // and maximum both 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "scrolled to the newest line";

    std::thread([&] { log->clearLogs(); log->addLog("again"); }).detach();
    ASSERT_TRUE(RunLoop::runUntil([&] { return log->string().find("again") != std::string::npos; },
                                  std::chrono::seconds(10)));
    // Each line ends in a newline, so a single one shows that the 31 earlier lines are gone.
    EXPECT_EQ(QString::fromStdString(log->string()).count('\n'), 1) << "exactly one line after clearing";
}
