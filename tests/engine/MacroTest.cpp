// Macros: inner units, exported outlets, copies, equality, destruction and archive numbering.
#include "MacroTestHelpers.h"
#include "engine/PXOutletExported.h"
#include "engine/PXUnitMacro.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// A macro of two echo units, the first feeding the second.
struct TwoUnits {
    // The macro and both units are made by these initialisers, before the constructor body asks
    // the units for their outlets.
    std::shared_ptr<PXUnitMacro> macro = PXUnit::unit<PXUnitMacro>();
    std::shared_ptr<EchoUnit> a = PXUnit::unit<EchoUnit>(), b = PXUnit::unit<EchoUnit>();
    std::shared_ptr<PXPipeline> ab;
    TwoUnits() {
        macro->addUnit(a);
        macro->addUnit(b);
        ab = join(a->outputForKey("Out"), b->inputForKey("In"));
    }
};

} // namespace

TEST(MacroTest, aUnitBelongsToOneMacroAtATimeAndNeverToItself) {
    auto first = PXUnit::unit<PXUnitMacro>(), second = PXUnit::unit<PXUnitMacro>();
    auto u = PXUnit::unit<EchoUnit>();
    EXPECT_TRUE(first->addUnit(u));
    // The refusal leaves both sides as they were: second stays empty and u still names first.
    EXPECT_FALSE(second->addUnit(u));
    EXPECT_EQ(second->units().size(), 0u);
    EXPECT_EQ(u->macro(), first.get());
    first->removeUnit(u);
    EXPECT_EQ(u->macro(), nullptr);
    EXPECT_TRUE(first->units().empty());
    // The same call was refused above. It succeeds now because removeUnit() cleared the unit's
    // link to first.
    EXPECT_TRUE(second->addUnit(u));

    // A macro inside itself, or inside a macro it holds, would make every walk endless.
    EXPECT_FALSE(first->addUnit(first));
    EXPECT_TRUE(first->addUnit(second));
    // Here first already holds second, so accepting this call would close a loop of two macros.
    EXPECT_FALSE(second->addUnit(first));
}

TEST(MacroTest, exportedOutletsForwardToAnInnerOutletTwoLevelsDown) {
    auto outer = PXUnit::unit<PXUnitMacro>(), middle = PXUnit::unit<PXUnitMacro>(), inner = PXUnit::unit<PXUnitMacro>();
    auto u = PXUnit::unit<EchoUnit>();
    inner->addUnit(u);
    middle->addUnit(inner);
    outer->addUnit(middle);
    auto factor = u->propertyForKey("Factor");

    // The outlet is exported straight from the innermost unit to the outermost macro, with no
    // export made on inner or middle beforehand.
    ASSERT_TRUE(outer->exportOutlet(factor));
    ASSERT_EQ(outer->properties().size(), 1u);
    auto e = std::dynamic_pointer_cast<PXOutletExported>(outer->properties()[0]);
    ASSERT_TRUE(e);
    // The export refers to the real outlet and not to a chain of exports, one for each level.
    EXPECT_EQ(e->internalOutlet(), factor);
    EXPECT_EQ(e->macro(), outer);
    EXPECT_EQ(e->name(), "Factor");
    EXPECT_EQ(e->mode(), PXOutlet::Property);
    EXPECT_EQ(e->dataType(), &PXClass::NSNumber());
    EXPECT_EQ(e->unitObject(), outer.get()); // exported properties belong to the macro

    // The export keeps no separate value: 7 set through the outer macro is read back from the
    // inner unit's own property.
    EXPECT_TRUE(outer->setPropertyValueForKey(num(7), "Factor"));
    EXPECT_EQ(toInt(factor->value()), 7);
    e->setDefaultValue(num(2));
    EXPECT_EQ(toInt(factor->defaultValue()), 2);
    EXPECT_EQ(e->defaultValue(), nullptr); // the default lives on the inner outlet

    // The name is the export's own. Renaming it leaves the inner outlet as "Factor", and a copy of
    // the export takes the new name along.
    e->setName("Gain");
    EXPECT_EQ(e->name(), "Gain");
    EXPECT_EQ(factor->name(), "Factor");
    EXPECT_EQ(e->copy()->name(), "Gain");
}

// Three kinds of outlet are refused: one whose unit is not in the macro, one that has no unit, and
// null. The lists are checked afterwards because a refusal must not leave a half-made export
// behind.
TEST(MacroTest, exportRefusesOutletsOutsideTheMacro) {
    TwoUnits m;
    auto stranger = PXUnit::unit<EchoUnit>();
    EXPECT_FALSE(m.macro->exportOutlet(stranger->inputForKey("In")));
    EXPECT_FALSE(m.macro->exportOutlet(PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject())));
    EXPECT_FALSE(m.macro->exportOutlet(nullptr));
    EXPECT_TRUE(m.macro->inputs().empty());
    EXPECT_TRUE(m.macro->properties().empty());
    EXPECT_TRUE(m.macro->outputs().empty());
}

TEST(MacroTest, removingAUnitRemovesItsExportsAtEveryLevel) {
    auto outer = PXUnit::unit<PXUnitMacro>(), macro = PXUnit::unit<PXUnitMacro>();
    auto u = PXUnit::unit<EchoUnit>(), other = PXUnit::unit<EchoUnit>();
    macro->addUnit(u);
    macro->addUnit(other);
    outer->addUnit(macro);
    ASSERT_TRUE(macro->exportOutlet(u->inputForKey("In")));
    // This export sits on outer but stands for an outlet of u, two levels down. Removing u from
    // macro therefore has to clean the lists of the enclosing macros too.
    ASSERT_TRUE(outer->exportOutlet(u->inputForKey("In")));
    ASSERT_TRUE(outer->exportOutlet(other->outputForKey("Out")));

    macro->removeUnit(u);
    EXPECT_TRUE(macro->inputs().empty());
    EXPECT_TRUE(outer->inputs().empty());
    EXPECT_EQ(outer->outputs().size(), 1u); // the other unit's export stays
    EXPECT_EQ(u->macro(), nullptr);
    ASSERT_EQ(macro->units().size(), 1u);
    EXPECT_EQ(macro->units()[0], other);
}

TEST(MacroTest, removeExportedOutletRemovesEveryExportOfTheOutlet) {
    TwoUnits m;
    auto in = m.a->inputForKey("In");
    ASSERT_TRUE(m.macro->exportOutlet(in));
    ASSERT_TRUE(m.macro->exportOutlet(m.b->inputForKey("In")));
    // The same outlet is exported a second time, with the export of b's input between the two. The
    // removal has to take entries 0 and 2 and keep entry 1, so 3 exports become 1.
    ASSERT_TRUE(m.macro->exportOutlet(in));
    ASSERT_EQ(m.macro->inputs().size(), 3u);
    m.macro->removeExportedOutlet(in);
    ASSERT_EQ(m.macro->inputs().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<PXOutletExported>(m.macro->inputs()[0])->internalOutlet(),
              m.b->inputForKey("In"));
    // The inner connection into the remaining export's outlet is untouched.
    EXPECT_EQ(m.ab->output(), m.b->inputForKey("In"));
}

TEST(MacroTest, valuesOnAnExportedInputReachTheInnerUnitAndExportsLeaveInnerConnectionsAlone) {
    TwoUnits m;
    auto collected = std::make_shared<Collector>();
    ASSERT_TRUE(m.macro->exportOutlet(m.a->inputForKey("In")));
    ASSERT_TRUE(m.macro->exportOutlet(m.b->outputForKey("Out")));
    // Exporting a further outlet into a list that already holds one: the inner pipeline keeps its
    // ends on the inner outlets, so the macro can still be copied.
    ASSERT_TRUE(m.macro->exportOutlet(m.b->inputForKey("In")));
    EXPECT_EQ(m.ab->output(), m.b->inputForKey("In"));
    EXPECT_EQ(m.ab->input(), m.a->outputForKey("Out"));

    auto feedIn = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSObject());
    feedIn->setOutput(m.macro->inputForKey("In"));
    // The pipeline and the inner outlet see the connection differently. The pipeline names the
    // export as its output, while the inner outlet lists the pipeline among its own, which is how
    // a value gets through without the macro running.
    EXPECT_EQ(feedIn->output(), m.macro->inputs()[0]);
    auto inner = m.a->inputForKey("In")->pipelines();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], feedIn);
    feedIn->setValue(num(5));
    EXPECT_EQ(toInt(m.a->inputForKey("In")->value()), 5);

    collected->attach(m.macro->outputForKey("Out"));
    // No unit is executed in this test. Setting the output on b directly is enough to show that
    // the exported output hands values on to the collector.
    m.b->setOutputValueForKey(num(9), "Out");
    EXPECT_EQ(collected->snapshot(), std::vector<long long>{9});
    // A pipeline attached to the macro's own export does not prevent copying. One that runs from
    // an inner outlet straight to an outside unit does, as the next test shows.
    EXPECT_TRUE(m.macro->copy());
}

TEST(MacroTest, aCopyIsDeepAndEqualAndOnlyMacrosClosedInThemselvesCopy) {
    TwoUnits m;
    m.b->setPropertyValueForKey(num(3), "Factor");
    // A second pipeline between the same two outlets. The copy must reproduce both, so the copied
    // output is expected to list 2 pipelines and not one per pair of outlets.
    auto extra = join(m.a->outputForKey("Out"), m.b->inputForKey("In"));
    ASSERT_TRUE(m.macro->exportOutlet(m.b->propertyForKey("Factor")));
    auto c = std::dynamic_pointer_cast<PXUnitMacro>(m.macro->copy());
    ASSERT_TRUE(c);
    // The copy's export stands for its own unit's outlet.
    auto e = std::dynamic_pointer_cast<PXOutletExported>(c->properties().at(0));
    ASSERT_TRUE(e);
    // Units keep their index in a copy, so the counterpart of b is found at index 1.
    EXPECT_EQ(e->internalOutlet(), c->units()[1]->propertyForKey("Factor"));
    EXPECT_EQ(e->macro(), c);
    EXPECT_TRUE(m.macro->isEqualToUnitMacro(*c));
    ASSERT_EQ(c->units().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Equality alone would also hold if the copy shared its units with the original, so the
        // addresses are compared, and then each unit's link back to its macro.
        EXPECT_NE(c->units()[i], m.macro->units()[i]);
        EXPECT_EQ(c->units()[i]->macro(), c.get());
    }
    auto copied = c->units()[0]->outputForKey("Out")->pipelines();
    ASSERT_EQ(copied.size(), 2u);
    // The copied pipeline is a new object that joins the copied units. Were it shared, a value
    // sent in one macro would turn up in the other.
    EXPECT_NE(copied[0], m.ab);
    EXPECT_EQ(copied[0]->output(), c->units()[1]->inputForKey("In"));
    EXPECT_EQ(toInt(c->units()[1]->propertyValueForKey("Factor")), 3);

    auto outside = PXUnit::unit<EchoUnit>();
    auto leaving = join(m.b->outputForKey("Out"), outside->inputForKey("In"));
    // One connection to a unit outside makes copy() answer null, not a partial copy.
    EXPECT_EQ(m.macro->copy(), nullptr);
    // Takes the pipeline off b's output. Otherwise it would still block copying, and the check of
    // the dangling pipeline below would prove nothing.
    leaving->setInput(nullptr);
    auto dangling = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    // A pipeline with an input but no output blocks copying as well, although it leads to no
    // outside unit.
    dangling->setInput(m.b->outputForKey("Out"));
    EXPECT_EQ(m.macro->copy(), nullptr);
}

TEST(MacroTest, connectionsIntoANestedMacrosExportedInputAreCopied) {
    // Exported inputs made in memory have no owner unit; the copy finds them in the input lists.
    auto outer = PXUnit::unit<PXUnitMacro>(), nested = PXUnit::unit<PXUnitMacro>();
    auto src = PXUnit::unit<EchoUnit>(), dst = PXUnit::unit<EchoUnit>();
    nested->addUnit(dst);
    ASSERT_TRUE(nested->exportOutlet(dst->inputForKey("In")));
    outer->addUnit(src);
    outer->addUnit(nested);
    // Ends on the export that nested offers, not on dst's own input, so the copy has to match it
    // with an outlet of the nested macro.
    auto p = join(src->outputForKey("Out"), nested->inputForKey("In"));
    auto c = std::dynamic_pointer_cast<PXUnitMacro>(outer->copy());
    ASSERT_TRUE(c);
    auto copied = c->units()[0]->outputForKey("Out")->pipelines();
    ASSERT_EQ(copied.size(), 1u);
    // The copied pipeline has to end on the export of the copied nested macro. Ending on the
    // outlet inside it would lose the level at which the connection was made.
    EXPECT_EQ(copied[0]->output(), c->units()[1]->inputs()[0]);
    EXPECT_TRUE(outer->isEqualToUnitMacro(*c));
}

TEST(MacroTest, equalityIgnoresNamesAndExportsButNotUnitsOrPipelines) {
    TwoUnits x, y;
    y.macro->setName("Another");
    // Only y gets an export and a new name. Both are left out of the comparison, so x and y still
    // count as equal.
    y.macro->exportOutlet(y.a->inputForKey("In"));
    EXPECT_TRUE(x.macro->isEqualToUnitMacro(*y.macro));
    // The units still match one by one. The mode of the inner pipeline is now the only thing that
    // separates the two macros.
    y.ab->setMode(PXPipeline::LastOnly);
    EXPECT_FALSE(x.macro->isEqualToUnitMacro(*y.macro));

    auto z = PXUnit::unit<PXUnitMacro>();
    z->addUnit(PXUnit::unit<EchoUnit>());
    // The number of units is the same as in x, but the second is of another class and no pipeline
    // joins the two.
    z->addUnit(PXUnit::unit<PXUnitProcess>());
    EXPECT_FALSE(x.macro->isEqualToUnitMacro(*z));
}

TEST(MacroTest, destroyingAMacroDetachesItsInnerPipelines) {
    std::vector<std::shared_ptr<PXPipeline>> pipes;
    std::shared_ptr<EchoUnit> a;
    {
        TwoUnits m;
        a = m.a;
        // Two parallel pipelines and one leading back from b to a, so the inner units form a
        // cycle. The vector keeps the pipelines alive past the macro, which lets their ends be
        // examined afterwards.
        pipes = {m.ab, join(m.a->outputForKey("Out"), m.b->inputForKey("In")),
                 join(m.b->outputForKey("Out"), m.a->inputForKey("In"))};
    }
    for (auto& p : pipes) {
        EXPECT_EQ(p->input(), nullptr);
        EXPECT_EQ(p->output(), nullptr);
    }
    EXPECT_EQ(a->macro(), nullptr); // a unit that outlives its macro does not name it
    EXPECT_TRUE(a->outputForKey("Out")->pipelines().empty());
}

TEST(MacroTest, numberingFollowsTheTreeAndClearingUndoesIt) {
    auto macro = PXUnit::unit<PXUnitMacro>();
    // Numbering starts at 1 because 0 is the value an object has after clearing. The counter is
    // passed by reference and ends on the next free number: 2 after a lone macro, 7 after six
    // objects.
    std::uint64_t counter = 1;
    PXUnitMacro::generateUUIDsForUnit(*macro, counter, false);
    EXPECT_EQ(macro->archiveUUID(), 1u);
    EXPECT_EQ(counter, 2u);

    // Macro 1, exported input 2, inner unit 3, its input 4, its output 5, the pipeline 6.
    auto u = PXUnit::unit<PXUnitProcess>();
    // A plain unit process is given one input and one output by hand, so the test decides exactly
    // how many objects get a number.
    u->setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject())});
    u->setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSObject())});
    macro->addUnit(u);
    macro->exportOutlet(u->inputs()[0]);
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSObject());
    // The pipeline has no output end. It still gets its number, as it is reached through the
    // output outlet it starts from.
    p->setInput(u->outputs()[0]);
    auto& registry = PXUnarchiveManager::sharedUnarchiveManager();
    // Empties the process-wide registry, so that the lookups below can only find what this test's
    // numbering entered.
    registry.clean();
    // The second pass meets objects that already carry numbers. It has to give them the same ones
    // again, neither skipping them nor counting on from 7.
    for (int pass = 0; pass < 2; ++pass) {
        counter = 1;
        PXUnitMacro::generateUUIDsForUnit(*macro, counter, true);
        EXPECT_EQ(counter, 7u);
        EXPECT_EQ(macro->archiveUUID(), 1u);
        EXPECT_EQ(macro->inputs()[0]->archiveUUID(), 2u);
        EXPECT_EQ(u->archiveUUID(), 3u);
        EXPECT_EQ(u->inputs()[0]->archiveUUID(), 4u);
        EXPECT_EQ(u->outputs()[0]->archiveUUID(), 5u);
        EXPECT_EQ(p->archiveUUID(), 6u);
    }
    // The registry uses the number written as decimal text for its key and answers Coding
    // pointers. The cast yields the address of that base part, which may differ from the address
    // of the whole object.
    EXPECT_EQ(registry.unarchivedObjectForKey("1").get(), static_cast<platform::Coding*>(macro.get()));
    EXPECT_EQ(registry.unarchivedObjectForKey("6").get(), static_cast<platform::Coding*>(p.get()));
    registry.clean();

    // Clears the whole tree, not just the macro: its export, the unit, both of the unit's outlets
    // and the pipeline go back to 0 as well.
    PXUnitMacro::clearUUIDsForUnit(*macro);
    for (std::uint64_t n : {macro->archiveUUID(), macro->inputs()[0]->archiveUUID(), u->archiveUUID(),
                            u->inputs()[0]->archiveUUID(), u->outputs()[0]->archiveUUID(), p->archiveUUID()})
        EXPECT_EQ(n, 0u);
}

TEST(MacroTest, ReversedArrayAnswersANewListInReverseOrder) {
    // Covers the empty list, a single element, an even length and a repeated value: {1, 2, 3, 2}
    // becomes {2, 3, 2, 1}. Reversing a second time must give back the original.
    const std::vector<std::vector<int>> cases = {{}, {7}, {1, 2}, {1, 2, 3, 2}};
    for (auto& list : cases) {
        auto reversed = PXUnitMacro::reversedArray(list);
        EXPECT_EQ(reversed, std::vector<int>(list.rbegin(), list.rend()));
        EXPECT_EQ(PXUnitMacro::reversedArray(reversed), list);
    }
    TwoUnits t;
    auto units = PXUnitMacro::reversedArray(t.macro->units());
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0], t.b);
    EXPECT_EQ(t.macro->units()[0], t.a); // the macro's own list is left as it was
}
