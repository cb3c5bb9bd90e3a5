/*
 * Tests the engine's debugging aids: the leak check run by destructors, the readable call stack
 * and the lookup of localised text. Base and Derived tell deallocControl() which fields are still
 * set, and each of those gives one log line. C++ destroys the derived part first, which fixes the
 * order of the lines.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

struct Base {
    void* kept = nullptr;
    ~Base() { deallocControl("Base", {{"kept", fieldIsSet(kept)}}); }
};
struct Derived : Base {
    std::shared_ptr<int> owned;
    const char* label = nullptr;
    bool forget = false;
    ~Derived() {
        if (!forget) owned.reset();
        deallocControl("Derived", {{"owned", fieldIsSet(owned)}, {"label", fieldIsSet(label)}});
    }
};

TEST(PXDebugTest, LeakCheckNamesEachForgottenFieldOfEachLevel) {
    platform::LogCapture log;
    {
        Derived d;
        d.owned = std::make_shared<int>(1);
    }
    EXPECT_TRUE(log.lines().empty());
    {
        Derived d;
        d.owned = std::make_shared<int>(1);
        d.forget = true;
        // Any non-null address will do, as kept is a bare pointer. With label still null, two
        // lines are expected.
        d.kept = &d;
    }
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Class \"Derived\" - Instance variable \"owned\" != nil - Potential memory leak?"), std::string::npos);
    EXPECT_NE(lines[1].find("Class \"Base\" - Instance variable \"kept\" != nil"), std::string::npos);
}

TEST(PXDebugTest, EngineObjectsLeaveNothingSet) {
    platform::LogCapture log;
    {
        auto manager = PXUnitProcessManager::processManager();
        auto unit = PXUnit::unit<EchoUnit>();
        feed(*unit)->setValue(num(1));
        manager->addUnitProcess(unit);
    }
    EXPECT_FALSE(log.contains("Potential memory leak"));
}

TEST(PXDebugTest, StackListIsSymbolisedOneLinePerAddress) {
    auto stack = stackList();
    ASSERT_FALSE(stack.empty());
    auto lines = readableStackList(0, stack);
    EXPECT_EQ(lines.size(), stack.size());
    // The first argument leaves out that many addresses.
    EXPECT_EQ(readableStackList(2, stack).size(), stack.size() - 2);
}

TEST(PXDebugTest, MissingLocalisationKeyAnswersTheKey) {
    EXPECT_EQ(localizedStringForKey("NoSuchKeyInThePlexaTable"), "NoSuchKeyInThePlexaTable");
}

} // namespace
