/*
 * Checks units without a running manager: replacing outlets, reading and writing values by key,
 * property hooks, copying, comparing and logging. Keyed calls look up an outlet by name and pass
 * the value on to it, so the outlet's type check and the unit's hooks both decide the answer.
 * Several tests also keep an outlet or pipeline beyond the object it was attached to, to check
 * that the links between them are moved or cut.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// A unit whose property hook refuses values above 10.
class GuardedUnit : public PXUnit {
    PX_DECLARE_UNIT_CLASS(GuardedUnit, "GuardedUnit", PXUnit, "Plexa")
public:
    GuardedUnit() { setProperties({PXOutlet::outlet(PXOutlet::Property, "Level", PXClass::NSNumber())}); }
    // Counts each question, also the refused ones, so a test can tell a refusal by the hook from a
    // write that never reached it.
    bool propertyShouldChange(PXOutlet&, const PXRef& v) override { ++asked; return toInt(v) <= 10; }
    void propertyDidChanged(PXOutlet&) override { ++changed; }
    int asked = 0, changed = 0;
};

TEST(PXUnitTest, InvalidOutletListThrowsBeforeAnyChange) {
    auto unit = PXUnit::unit<EchoUnit>();
    auto out = unit->outputForKey("Out");
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    p->setInput(out);
    // The name matches an existing output but the mode is Property, and that alone makes the list
    // invalid.
    auto bad = PXOutlet::outlet(PXOutlet::Property, "Out", PXClass::NSNumber());
    try {
        unit->setOutputs({bad});
        FAIL() << "no exception";
    } catch (const PXException& e) {
        EXPECT_EQ(e.name(), "UnitProcessException");
        EXPECT_EQ(e.reason(), "Bad output connection");
        // The exception carries the offending outlet itself, not a copy of it.
        EXPECT_EQ(e.userInfo("Bad output").get(), bad.get());
    }
    // The list is checked before anything is replaced, so the old outlet and its pipeline are
    // still linked.
    EXPECT_EQ(unit->outputForKey("Out"), out);
    EXPECT_EQ(p->input(), out);
    EXPECT_TRUE(out->connected());
}

TEST(PXUnitTest, ReplacingAnOutputMovesOrDisconnectsItsPipelines) {
    auto unit = PXUnit::unit<EchoUnit>();
    auto old = unit->outputForKey("Out");
    auto consumer = PXOutlet::outlet(PXOutlet::ConsumableInput, "C", PXClass::NSObject());
    auto p1 = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    auto p2 = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    // Both ends are connected, so the test can see whether replacing the output also affects the
    // far end.
    for (auto& p : {p1, p2}) { p->setInput(old); p->setOutput(consumer); }

    // Same name and type as the old output, so its pipelines are taken over by the new one.
    auto same = PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSNumber());
    unit->setOutputs({same});
    EXPECT_EQ(p1->input(), same);
    EXPECT_EQ(p2->input(), same);
    EXPECT_EQ(same->pipelines().size(), 2u);
    EXPECT_FALSE(old->connected());

    // The name still matches but the type does not, so the pipelines are cut at both ends and the
    // consumer loses them too.
    auto otherType = PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSString());
    unit->setOutputs({otherType});
    for (auto& p : {p1, p2}) {
        EXPECT_EQ(p->input(), nullptr);
        EXPECT_EQ(p->output(), nullptr);
    }
    EXPECT_FALSE(consumer->connected());
}

TEST(PXUnitTest, KeyedWritesAnswerFalseForUnknownNamesAndRefusedValues) {
    auto unit = PXUnit::unit<EchoUnit>();
    EXPECT_TRUE(unit->setInputValueForKey(num(1), "In"));
    // An unknown name answers false and does not throw; the read of the same name below gives
    // null.
    EXPECT_FALSE(unit->setInputValueForKey(num(1), "Nope"));
    platform::LogCapture log;
    EXPECT_FALSE(unit->setOutputValueForKey(PXValue::string("text"), "Out")); // Out takes numbers
    EXPECT_FALSE(unit->setPropertyValueForKey(PXValue::string("text"), "Factor"));
    EXPECT_TRUE(unit->setPropertyValueForKey(num(3), "Factor"));
    EXPECT_EQ(toInt(unit->propertyValueForKey("Factor")), 3);
    EXPECT_EQ(unit->inputValueForKey("Nope"), nullptr);
}

TEST(PXUnitTest, PropertyHookCanRefuseAndUnknownKeyDoesNotAsk) {
    auto unit = PXUnit::unit<GuardedUnit>();
    EXPECT_TRUE(unit->setPropertyValueForKey(num(5), "Level"));
    EXPECT_FALSE(unit->setPropertyValueForKey(num(50), "Level"));
    EXPECT_EQ(toInt(unit->propertyValueForKey("Level")), 5);
    EXPECT_FALSE(unit->setPropertyValueForKey(num(1), "Other"));
    // The hook was asked for 5 and for 50, but not for the unknown key. Only the 5 was stored, so
    // there was one change.
    EXPECT_EQ(unit->asked, 2);
    EXPECT_EQ(unit->changed, 1);
}

TEST(PXUnitTest, CopyIsOfTheSameClassAndEqualUntilAnInputHoldsAValue) {
    auto unit = PXUnit::unit<EchoUnit>();
    unit->setName("Echo 1");
    unit->setArchiveUUID(7);
    unit->setPropertyValueForKey(num(4), "Factor");
    unit->setThreadMode(2);
    unit->setBodyMassIndex(12);
    auto copy = std::dynamic_pointer_cast<EchoUnit>(unit->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Echo 1");
    EXPECT_EQ(copy->archiveUUID(), 7u);
    EXPECT_EQ(copy->threadMode(), 2u);
    EXPECT_EQ(copy->bodyMassIndex(), 12u);
    EXPECT_EQ(toInt(copy->propertyValueForKey("Factor")), 4);
    // The copy has outlets of its own, so a later change to its property does not reach the
    // original.
    EXPECT_NE(copy->propertyForKey("Factor"), unit->propertyForKey("Factor"));
    EXPECT_TRUE(unit->isEqualToUnitProcess(*copy));
    copy->setThreadMode(1);
    EXPECT_FALSE(unit->isEqualToUnitProcess(*copy));
    // Put back, so that the value held by the input is the only difference left for the last
    // comparison.
    copy->setThreadMode(2);
    unit->setInputValueForKey(num(1), "In");
    EXPECT_FALSE(unit->isEqualToUnit(*copy));
}

TEST(PXUnitTest, NameLocalisationAndLog) {
    auto unit = PXUnit::unit<EchoUnit>();
    EXPECT_EQ(unit->name(), "EchoUnit");
    EXPECT_EQ(unit->localizedTitle(), "UnitTitle");
    platform::LogCapture log;
    // The text is full of format marks to show that it is logged as it stands and never used as a
    // format string.
    unit->addLog("100% %@ %s done");
    EXPECT_TRUE(log.contains("100% %@ %s done"));
    struct Receiver : PXUnitLogDelegate {
        std::vector<std::string> lines;
        void addLog(const std::string& m) override { lines.push_back(m); }
    } receiver;
    unit->setLogDelegate(&receiver);
    unit->addLog("to the delegate");
    EXPECT_EQ(receiver.lines, std::vector<std::string>{"to the delegate"});
    // The unit was given a plain pointer and is destroyed after the receiver, which was declared
    // later, so the delegate is cleared while it still exists.
    unit->setLogDelegate(nullptr);
}

TEST(PXUnitTest, GUIUnitStoresNothing) {
    auto gui = PXUnit::unit<PXUnitGUI>();
    gui->setProperties({PXOutlet::outlet(PXOutlet::Property, "P", PXClass::NSObject())});
    EXPECT_TRUE(gui->setPropertyValueForKey(num(1), "P"));
    // This unit answers true even for a name it does not have, so its answer does not show that a
    // value was stored.
    EXPECT_TRUE(gui->setInputValueForKey(num(1), "Missing"));
    EXPECT_EQ(gui->propertyValueForKey("P"), nullptr);
    EXPECT_EQ(gui->propertyForKey("P")->value(), nullptr);
}

TEST(PXUnitTest, OutletOutlivingItsUnitForgetsIt) {
    // Declared outside the block so that the input lives on after its unit is destroyed.
    std::shared_ptr<PXOutlet> in;
    auto p = PXPipeline::pipeline();
    {
        auto unit = PXUnit::unit<EchoUnit>();
        in = unit->inputForKey("In");
        p->setOutput(in);
        EXPECT_EQ(in->unitObject(), unit.get());
    }
    // The link back to the unit must be cleared when the unit dies, since the pipeline can still
    // reach this input.
    EXPECT_EQ(in->unitObject(), nullptr);
    EXPECT_TRUE(p->setValue(num(1))); // wakes nobody, touches nothing destroyed
}

} // namespace
