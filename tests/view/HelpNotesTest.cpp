/*
 * Tests the sticky note view and the helper that picks which note to show at each stage of the
 * help. The note tests check its layout, its text by how dark the rendering gets, and what its
 * close button does with and without a delegate. The helper tests hand over the notes, set a
 * stage, refresh, and read back which note is visible and what it says. As the helper reads and
 * writes stored preferences, those tests switch to a temporary preferences file before building
 * it.
 */
#include "app/classes/view/HelpStickies.h"
#include "app/classes/view/StickyView.h"
#include "ViewTestSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/Image.h"
#include <QFontDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;
using namespace platform::ui;
using namespace tonkara;
using namespace viewtest;

namespace {
constexpr double kW = 220, kH = 200;

// The preset answer is no, so a note stays open until a test changes it. The counter shows that
// the question was really asked, which a note that merely stayed visible would not prove.
struct Answering : StickyViewDelegate {
    bool answer = false;
    int asked = 0;
    bool stickyViewWillClose(StickyView*) override {
        ++asked;
        return answer;
    }
};

// Starts from 255, so an empty area counts as white. Dark text pulls the result down, even if only
// one sampled pixel is hit.
double darkest(const RenderedView& r, const Rect& area) {
    double d = 255;
    for (double y = minY(area); y < maxY(area); y += 1)
        for (double x = minX(area); x < maxX(area); x += 1) d = std::min(d, r.gray({x, y}));
    return d;
}

// Preferences in a throw-away file for the test's life.
struct ScratchDefaults {
    // The destructor's body runs before its members are destroyed, so the preferences are switched
    // away from the file while the folder still exists.
    QTemporaryDir dir;
    ScratchDefaults() { UserDefaults::standard().useFile(dir.filePath("prefs.conf").toStdString()); }
    ~ScratchDefaults() { UserDefaults::standard().useFile({}); }
};
} // namespace

TEST(StickyView, CardCloseButtonAndText) {
    StickyView note(makeRect(0, 0, kW, kH));
    EXPECT_EQ(note.closeButton()->frame(), makeRect(12, kH - 56, 20, 20));
    EXPECT_EQ(note.closeButton()->superview(), &note);
    EXPECT_FALSE(note.closeButton()->isBordered());
    EXPECT_TRUE(note.acceptsFirstResponder());

    RenderedView blank(note, Color::white());
    // The card (12, 16, w − 37, h − 50) in its blue; clear of the text's rectangle.
    EXPECT_TRUE(near(blank.pixel({190, 20}), 0.068 * 255, 0.609 * 255, 0.92 * 255, 3));
    // The card spans x 12 to 195 and y 16 to 166, so this point is 2 in from its left edge and 6
    // below its top. It also lies above the text rectangle, which ends at y = 147.
    EXPECT_TRUE(near(blank.pixel({14, 160}), 0.068 * 255, 0.609 * 255, 0.92 * 255, 3)) << "card's top-left corner";
    // Its shadow falls below the card: darker than the paper further down.
    EXPECT_LT(blank.gray({100, 14}), blank.gray({100, 5}) - 15);
    // Covers x 26 to 186 and y 27 to 147, well inside the card, so neither the paper nor the
    // shadow affects the darkness measured here.
    const Rect textArea = makeRect(26, 27, kW - 60, kH - 80);
    // The limit lies between the card's blue and black: the bare card stays above 100, whereas
    // text must bring the minimum below 60.
    EXPECT_GT(darkest(blank, textArea), 100) << "no text drawn for an empty note";

    note.setText("Open two photographs");
    EXPECT_EQ(note.text(), "Open two photographs");
    EXPECT_LT(darkest(RenderedView(note, Color::white()), textArea), 60) << "black text on the card";

    note.setText("");
    EXPECT_EQ(note.text(), "");
    EXPECT_GT(darkest(RenderedView(note, Color::white()), textArea), 100);
}

TEST(StickyView, HandwritingFallsBackToTheSystemFontAt12) {
    const TextAttributes a = StickyView::handwritingAttributes();
    EXPECT_EQ(a.alignment, TextAlignment::Justified);
    EXPECT_EQ(a.color, Color::black());
    const auto families = QFontDatabase::families();
    // Installed fonts differ between machines, so the test asks Qt's font database which branch
    // applies: size 18 with the handwriting font, 12 with the fallback.
    if (families.contains("Mistral", Qt::CaseInsensitive)) EXPECT_EQ(a.font.pointSize(), 18);
    else EXPECT_EQ(a.font.pointSize(), 12);
    StickyView note(makeRect(0, 0, kW, kH));
    note.setText("x");
    EXPECT_EQ(note.attributedText().attributes.font.pointSize(), a.font.pointSize());
    auto img = note.image();
    ASSERT_TRUE(img->isValid());
    // The image is 8 smaller than the note in both directions: 212 by 192.
    EXPECT_EQ(img->size(), (Size{kW - 8, kH - 8}));
}

TEST(StickyView, CloseAsksTheDelegateOrLeavesTheWindow) {
    View window(makeRect(0, 0, 400, 400));
    Answering delegate;
    auto* note = new StickyView(makeRect(10, 10, kW, kH));
    window.addSubview(note);
    note->setDelegate(&delegate);

    note->closeButton()->performClick();
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_FALSE(note->isHidden()) << "a delegate answering no keeps the note";

    delegate.answer = true;
    note->closeButton()->performClick();
    EXPECT_TRUE(note->isHidden());
    // A yes from the delegate only hides the note; it keeps its place in the window, unlike the
    // case without a delegate below.
    EXPECT_EQ(note->superview(), &window);

    // Shown again first, so that the last close starts from a visible note as the others did.
    note->setHidden(false);
    note->setDelegate(nullptr);
    note->closeButton()->performClick();
    EXPECT_EQ(note->superview(), nullptr) << "without a delegate the note leaves its superview";
    // The note has left the window by now, so the test deletes it itself.
    delete note;
}

TEST(HelpStickies, EachStageShowsItsNoteWithItsText) {
    ScratchDefaults defaults;
    View window(makeRect(0, 0, 800, 600));
    auto* list = new StickyView(makeRect(0, 0, kW, kH));
    auto* adjustment = new StickyView(makeRect(300, 0, kW, kH));
    auto* manual = new StickyView(makeRect(550, 0, kW, kH));
    for (auto* n : {list, adjustment, manual}) window.addSubview(n);
    bool brushBoxShown = false;
    HelpStickies help(list, adjustment, manual);
    // The callback reads the local flag by reference, so changing the flag later takes effect at
    // the next refresh. The flag is declared before the helper and therefore outlives it.
    help.setBrushEditionBoxShown([&] { return brushBoxShown; });
    EXPECT_TRUE(help.displayStickies()) << "on when nothing is stored";
    EXPECT_EQ(help.helpState(), 1);

    struct Stage {
        int state;
        StickyView* shown;
        std::string key;
    };
    const Stage stages[] = {
        {1, list, "StackListStickyText1"},      {2, list, "StackListStickyText2"},
        {3, list, "StackListStickyText3"},      {4, list, "StackListStickyText4"},
        {5, adjustment, "AdjustmentStickyText1"}, {6, adjustment, "AdjustmentStickyText2"},
        {7, manual, "ManualAlignmentStickyText1"}, {65535, nullptr, ""},
    };
    for (const Stage& s : stages) {
        help.setHelpState(s.state);
        help.refresh();
        // Exactly the expected note may be visible. For the last stage the expected note is null,
        // which no list element equals, so all three must be hidden.
        for (auto* n : {list, adjustment, manual}) EXPECT_EQ(n->isHidden(), n != s.shown) << "stage " << s.state;
        if (!s.shown) continue;
        const std::string text = localizedStringForKey(s.key);
        // A lookup that returned the key itself would mean the table lacks the entry, and the
        // comparison below would then prove nothing.
        EXPECT_NE(text, s.key) << "the table has the text";
        // The text of stage 4 contains a placeholder that is filled in before display, so it can't
        // equal the table's entry. The test looks for the inserted word and for the absence of a
        // leftover %@.
        if (s.state == 4) {
            EXPECT_NE(s.shown->text().find("HDR"), std::string::npos) << s.shown->text();
            EXPECT_EQ(s.shown->text().find("%@"), std::string::npos);
        } else {
            EXPECT_EQ(s.shown->text(), text) << "stage " << s.state;
        }
    }

    brushBoxShown = true;
    for (int state : {5, 6}) {
        help.setHelpState(state);
        help.refresh();
        EXPECT_TRUE(adjustment->isHidden()) << "the brush box covers the adjustment note, stage " << state;
    }
}

TEST(HelpStickies, DisplayStickiesOffHidesEveryNoteAndIsStored) {
    ScratchDefaults defaults;
    // Must come after the switch to the scratch file, so that the user's own preferences stay
    // untouched, and before the helper is built, so that it finds the value.
    setUserDefaultsValueForKey(Value(false), "DisplayStickies");
    View window(makeRect(0, 0, 800, 600));
    auto* list = new StickyView(makeRect(0, 0, kW, kH));
    auto* adjustment = new StickyView(makeRect(300, 0, kW, kH));
    window.addSubview(list);
    window.addSubview(adjustment);
    // The third note is null, so stage 7 in the loop also covers a refresh whose note is absent.
    HelpStickies help(list, adjustment, nullptr);
    EXPECT_FALSE(help.displayStickies()) << "read from the stored preference";
    for (int state = 1; state <= 7; ++state) {
        help.setHelpState(state);
        help.refresh();
        EXPECT_TRUE(list->isHidden() && adjustment->isHidden()) << "stage " << state;
    }
    help.setHelpState(2);
    // No refresh follows the change of stage: switching the notes on has to update them by itself.
    help.setDisplayStickies(true);
    EXPECT_FALSE(list->isHidden()) << "turning them on shows the current stage's note";
    EXPECT_EQ(list->text(), localizedStringForKey("StackListStickyText2"));
    EXPECT_TRUE(HelpStickies::storedDisplayStickies());
    help.setDisplayStickies(false);
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(HelpStickies::storedDisplayStickies());
}
