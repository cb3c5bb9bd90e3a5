/*
 * Checks which values an outlet accepts, when it holds, clears or copies them, and how it
 * exchanges them with attached pipelines. The tests build bare outlets and pipelines, with no unit
 * or manager running, and call them directly. A value reaches an input through a pipeline whose
 * output is that input, and leaves an output into the pipelines whose input is that output. Where
 * a refusal should be logged, the LogCapture has to exist before the refused call.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// A small class chain for the acceptance rule: B derives from A, C is another subclass of A.
struct ClassA : PXObject { PX_DECLARE_VALUE_CLASS(ClassA, "TestClassA", nullptr) };
// The chain lives only in the last macro argument. In C++ each of these structs derives straight
// from PXObject, so the acceptance rule can only follow the class objects.
struct ClassB : PXObject { PX_DECLARE_VALUE_CLASS(ClassB, "TestClassB", &ClassA::staticClass()) };
struct ClassC : PXObject { PX_DECLARE_VALUE_CLASS(ClassC, "TestClassC", &ClassA::staticClass()) };
struct ClassD : PXObject { PX_DECLARE_VALUE_CLASS(ClassD, "TestClassD", &ClassB::staticClass()) };

TEST(PXOutletTest, AcceptanceRuleLetsThroughSubclassesAndTheExactAncestorOnly) {
    // With ClassB declared, B's subclass D and its ancestor A both pass, while the sibling C,
    // which shares only A with it, is refused.
    auto o = PXOutlet::outlet(PXOutlet::Property, "P", ClassB::staticClass());
    EXPECT_TRUE(o->setValue(std::make_shared<ClassB>()));
    EXPECT_TRUE(o->setValue(std::make_shared<ClassD>()));
    EXPECT_TRUE(o->setValue(std::make_shared<ClassA>()));
    platform::LogCapture log;
    EXPECT_FALSE(o->setValue(std::make_shared<ClassC>()));
    EXPECT_TRUE(log.contains("Bad type for value sended on outlet 'P' (class 'TestClassC' is not kind of class 'TestClassB')."));
    EXPECT_EQ(o->value()->objectClass().name(), "TestClassA"); // the refused value changed nothing
}

TEST(PXOutletTest, StringOutletRefusesANumberAndLogsIt) {
    auto o = PXOutlet::outlet(PXOutlet::ConsumableInput, "S", PXClass::NSString());
    platform::LogCapture log;
    EXPECT_FALSE(o->setValue(num(3)));
    EXPECT_TRUE(log.contains("class 'NSNumber' is not kind of class 'NSString'"));
    EXPECT_EQ(o->value(), nullptr);
}

TEST(PXOutletTest, NullWritesChangeNothingAndModeZeroIgnoresEverything) {
    for (unsigned mode : {1u, 2u, 3u, 4u}) {
        auto o = PXOutlet::outlet(static_cast<PXOutlet::Mode>(mode), "X", PXClass::NSObject());
        // This has to succeed first: without a stored 5, the check after the null write would
        // prove nothing.
        ASSERT_TRUE(o->setValue(num(5)));
        EXPECT_FALSE(o->setValue(nullptr));
        EXPECT_EQ(toInt(o->value()), 5) << "mode " << mode;
    }
    // An outlet made without arguments has mode zero. Neither the default nor the write takes
    // hold, so reading it gives null.
    auto none = PXOutlet::outlet();
    none->setDefaultValue(num(1));
    EXPECT_FALSE(none->setValue(num(2)));
    EXPECT_EQ(none->value(), nullptr);
}

TEST(PXOutletTest, ConsumableInputDefaultIsAnsweredThenHeldAfterClear) {
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject());
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSObject());
    p->setOutput(in);
    in->setDefaultValue(num(0));
    EXPECT_EQ(toInt(in->value()), 0);     // pipelines empty: the default, not stored
    // The read before this one answered the default without holding it, so the 7 is still looked
    // up in the pipeline.
    p->setValue(num(7));
    EXPECT_EQ(toInt(in->value()), 7);     // taken out of the pipeline and held
    EXPECT_EQ(toInt(in->value()), 7);
    in->clearValue();                      // holds the default itself now
    p->setValue(num(8));
    EXPECT_EQ(toInt(in->value()), 0);     // the held default hides the pipeline
    EXPECT_EQ(p->count(), 1u);
}

TEST(PXOutletTest, ClearValueByMode) {
    // The keeps flag says whether a written value survives clearValue. No default is set, so a
    // null answer means that nothing is held.
    struct Case { PXOutlet::Mode mode; bool keeps; };
    for (Case c : {Case{PXOutlet::ConsumableInput, false}, Case{PXOutlet::DurableInput, true},
                   Case{PXOutlet::Property, true}, Case{PXOutlet::Output, false}}) {
        auto o = PXOutlet::outlet(c.mode, "X", PXClass::NSObject());
        o->setValue(num(1));
        o->clearValue();
        EXPECT_EQ(o->value() != nullptr, c.keeps) << "mode " << c.mode;
        // Written again because clearValue has already emptied two of the four modes; reset must
        // empty all four.
        o->setValue(num(1));
        o->reset();
        EXPECT_EQ(o->value(), nullptr) << "reset, mode " << c.mode;
    }
}

TEST(PXOutletTest, InputReadsItsPipelinesInAttachmentOrderAndDropsWrongTypes) {
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSNumber());
    auto first = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    auto second = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    first->setOutput(in);
    second->setOutput(in);
    // The second pipeline is filled first on purpose: if arrival order decided, the input would
    // read 2 before 1.
    second->setValue(num(2));
    first->setValue(num(1));
    EXPECT_EQ(toInt(in->value()), 1);
    // A pipeline's count includes a value its input has taken but not yet cleared, so it is still
    // 1 here although nothing is left waiting.
    EXPECT_EQ(first->count(), 1u); // the held value came from the first pipeline
    in->clearValue();
    EXPECT_EQ(toInt(in->value()), 2);
    in->clearValue();
    EXPECT_EQ(in->value(), nullptr);
}

TEST(PXOutletTest, RemovingTheSenderPipelineGivesTheHeldValueBack) {
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject());
    auto p = PXPipeline::pipeline();
    p->setOutput(in);
    p->setValue(num(1));
    p->setValue(num(2));
    // The input must hold the 1 before the pipeline is detached, otherwise there is nothing to
    // give back and the order check below says nothing.
    ASSERT_EQ(toInt(in->value()), 1);
    p->setOutput(nullptr);
    EXPECT_EQ(in->value(), nullptr);
    EXPECT_EQ(toInt(p->value()), 1); // back in front of the queue
    EXPECT_EQ(toInt(p->value()), 2);
}

TEST(PXOutletTest, OutputFeedsPipelinesBeforeItsTargetAndTargetRunsInlineOnMain) {
    auto out = PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSObject());
    auto p = PXPipeline::pipeline();
    p->setInput(out);
    // 99 is a count the pipeline cannot reach here, so a target that never ran is told apart from
    // one that ran too early and saw 0.
    std::size_t seenInPipe = 99;
    out->setTarget(this, [&](const PXRef&) { seenInPipe = p->count(); });
    EXPECT_TRUE(out->setValue(num(4)));
    EXPECT_EQ(seenInPipe, 1u);
    // Taking the target away must not disturb the pipeline: the second write still succeeds and
    // brings the count to 2.
    out->setTarget(nullptr, {});
    EXPECT_TRUE(out->setValue(num(5)));
    EXPECT_EQ(p->count(), 2u);
}

TEST(PXOutletTest, CopyCarriesHeldValuesOnlyForDurableInputsAndProperties) {
    for (unsigned mode : {1u, 2u, 3u, 4u}) {
        auto o = PXOutlet::outlet(static_cast<PXOutlet::Mode>(mode), "X", PXClass::NSNumber());
        o->setArchiveUUID(42);
        o->setDefaultValue(num(9));
        o->setValue(num(3));
        o->setTarget(this, [](const PXRef&) {});
        auto c = o->copy();
        EXPECT_EQ(c->archiveUUID(), 42u);
        EXPECT_EQ(c->name(), "X");
        EXPECT_EQ(toInt(c->defaultValue()), 9);
        EXPECT_EQ(c->target(), nullptr);
        bool carries = mode == 2 || mode == 3;
        // Clearing leaves the value in place for durable inputs and properties, so only a 3 that
        // was really copied can be read back in those modes.
        c->clearValue();
        PXRef v = c->value();
        // In the other modes either the default 9 or no value would do; the test only rules out
        // the original's 3.
        if (carries) EXPECT_EQ(toInt(v), 3) << mode;
        else EXPECT_NE(toInt(v), 3) << mode;
    }
}

TEST(PXOutletTest, EqualityIsOneSidedOnTheName) {
    auto unnamed = PXOutlet::outlet(PXOutlet::Property, "", PXClass::NSNumber());
    auto named = PXOutlet::outlet(PXOutlet::Property, "N", PXClass::NSNumber());
    // The same two outlets are compared both ways and give different answers, so the order of
    // receiver and argument matters to callers.
    EXPECT_TRUE(unnamed->isEqualToOutlet(*named));
    EXPECT_FALSE(named->isEqualToOutlet(*unnamed));
    auto otherMode = PXOutlet::outlet(PXOutlet::DurableInput, "N", PXClass::NSNumber());
    // Name and type match here, so the differing mode alone makes them unequal.
    EXPECT_FALSE(named->isEqualToOutlet(*otherMode));
}

TEST(PXOutletTest, RefusedDefaultClearsTheOldOne) {
    auto o = PXOutlet::outlet(PXOutlet::Property, "P", PXClass::NSNumber());
    o->setDefaultValue(num(1));
    platform::LogCapture log;
    // A refused default does not leave the earlier 1 in place: the outlet ends up with no default
    // and one logged line.
    o->setDefaultValue(PXValue::string("x"));
    EXPECT_EQ(o->defaultValue(), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
    o->setDefaultValue(num(2));
    o->setDefaultValue(nullptr); // silently
    EXPECT_EQ(o->defaultValue(), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(PXOutletTest, PipelineOfAnotherTypeIsRefused) {
    auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSDictionary());
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSObject());
    platform::LogCapture log;
    // The refusal is one-sided. The input does not list the pipeline, while the pipeline keeps its
    // reference to the input.
    p->setOutput(in);
    EXPECT_TRUE(log.contains("Pipeline refused. --"));
    EXPECT_FALSE(in->connected());
    EXPECT_EQ(p->output(), in); // the pipeline still names it: its writes are never read
    p->setValue(num(1));
    EXPECT_EQ(p->count(), 1u);
    EXPECT_EQ(in->value(), nullptr);
}

TEST(PXOutletTest, DestroyedOutletLeavesNoDanglingPipelineEnd) {
    auto p = PXPipeline::pipeline();
    {
        // This is the only strong reference the test holds, so the outlet dies at the end of the
        // block and the pipeline must not have kept it alive.
        auto in = PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject());
        p->setOutput(in);
        EXPECT_EQ(p->output(), in);
    }
    EXPECT_EQ(p->output(), nullptr);
    EXPECT_TRUE(p->setValue(num(1))); // no consumer to tell, nothing breaks
}

} // namespace
