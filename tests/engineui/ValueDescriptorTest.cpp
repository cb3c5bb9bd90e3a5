// The descriptor model: copies, equality, archives, the class list, outlet binding, slider
// snapping and clamping, the number filter and writing edits back into units.
#include "engine/PXClass.h"
#include "engine/PXColor.h"
#include "engine/PXOutlet.h"
#include "engine/PXUnit.h"
#include "engine/PXValue.h"
#include "engine/PXValueDescriptorColor.h"
#include "engine/PXValueDescriptorNoDisplay.h"
#include "engine/PXValueDescriptorNumber.h"
#include "engine/PXValueDescriptorStringPath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "DescriptorTestSupport.h"
#include <gtest/gtest.h>

using namespace plexa;

namespace {


// A reference that holds no PXValue gives -999, a number no test here expects, so a missing value
// fails the comparison instead of being dereferenced.
double numberOf(const PXRef& v) {
    auto n = as<PXValue>(v);
    return n ? n->value().toDouble() : -999;
}

} // namespace

// A copy keeps the bounds and flags but starts unbound, and equality leaves the outlet out: the
// two descriptors compare equal although only one of them has an outlet.
TEST(ValueDescriptor, CopiesCompareEqualAndDescribeNoOutlet) {
    auto o = PXOutlet::outlet(PXOutlet::Property, "Amount", PXClass::NSNumber());
    auto d = PXValueDescriptorNumber::descriptorNumberSlider();
    d->setOutlet(o.get());
    ASSERT_EQ(d->outlet(), o.get());
    auto c = d->copyDescriptor();
    EXPECT_EQ(c->outlet(), nullptr);
    EXPECT_TRUE(d->isEqualToValueDescriptor(*c));
    // The copy comes back as the base type. The cast shows that it kept its real class, and the
    // assert guards the calls through the pointer below.
    auto cn = std::dynamic_pointer_cast<PXValueDescriptorNumber>(c);
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn->minValue(), 0.0);
    EXPECT_EQ(cn->maxValue(), 1.0);
    EXPECT_TRUE(d->isEqualToValueDescriptorNumber(*cn));

    // A path copy carries its flags.
    auto p = PXValueDescriptorStringPath::descriptorPath();
    // Only one of the two flags is switched off, so the copy has to carry each flag separately.
    p->setCanChooseFiles(false);
    auto pc = std::dynamic_pointer_cast<PXValueDescriptorStringPath>(p->copyDescriptor());
    ASSERT_TRUE(pc);
    EXPECT_FALSE(pc->canChooseFiles());
    EXPECT_TRUE(pc->canChooseDirectories());
}

// An unset subtype on the left matches every subtype of the same data type, while an unset one on
// the right does not match a set one. The comparison is therefore not symmetric, and swapping
// receiver and argument can change the answer.
TEST(ValueDescriptor, EqualityIsByDataTypeAndOneSidedSubtype) {
    auto unset = std::make_shared<PXValueDescriptorNumber>();
    unset->setSubtype(std::nullopt);
    auto slider = PXValueDescriptorNumber::descriptorNumberSlider();
    auto field = PXValueDescriptorNumber::descriptorNumber();
    EXPECT_TRUE(unset->isEqualToValueDescriptor(*slider));
    EXPECT_TRUE(unset->isEqualToValueDescriptor(*field));
    EXPECT_FALSE(slider->isEqualToValueDescriptor(*unset));
    EXPECT_FALSE(slider->isEqualToValueDescriptor(*field));
    // Even the unset subtype does not match across data types.
    EXPECT_FALSE(unset->isEqualToValueDescriptor(*PXValueDescriptorColor::descriptorColor()));

    // Same class and subtype as the plain slider, but a maximum of 5 instead of 1: the number
    // comparison looks at the bounds as well.
    auto bounded = PXValueDescriptorNumber::descriptorNumberSlider();
    bounded->setMaxValue(5);
    EXPECT_FALSE(bounded->isEqualToValueDescriptorNumber(*slider));
}

TEST(ValueDescriptor, ArchivedWithItsOutlet) {
    auto o = PXOutlet::outlet(PXOutlet::Property, "Level", PXClass::NSNumber());
    auto d = PXValueDescriptorNumber::descriptorNumberSlider();
    d->setMinValue(-2.5);
    d->setMaxValue(4);
    o->setValueDescriptor(d);
    // The outlet works with its own copy, which starts with step 0. The step is set on that copy,
    // since otherwise the zero read back below would not show that archiving drops it.
    auto mine = std::dynamic_pointer_cast<PXValueDescriptorNumber>(o->valueDescriptor());
    mine->setStep(0.5);

    // Only the outlet is archived as the root; its descriptor has to travel along with it.
    platform::KeyedArchiver writer;
    platform::Bytes bytes = writer.archiveRootObject(o.get());
    platform::KeyedUnarchiver reader(bytes, resolveArchiveClass);
    auto back = std::dynamic_pointer_cast<PXOutlet>(reader.decodeRootObject());
    ASSERT_TRUE(back);
    auto bd = std::dynamic_pointer_cast<PXValueDescriptorNumber>(back->valueDescriptor());
    ASSERT_TRUE(bd);
    EXPECT_EQ(bd->subtype(), std::optional<std::string>(PXValueDescriptorNumber::subtypeSlider));
    EXPECT_EQ(bd->minValue(), -2.5);
    EXPECT_EQ(bd->maxValue(), 4.0);
    EXPECT_EQ(bd->step(), 0.0); // the step is not archived
    // The descriptor read back is bound to the outlet read back, not to the one that was written.
    EXPECT_EQ(bd->outlet(), back.get());

    // Path flags, and a descriptor without bounds reads back without them.
    auto po = PXOutlet::outlet(PXOutlet::Property, "Folder", PXClass::NSString());
    auto pd = PXValueDescriptorStringPath::descriptorPath();
    // Two flags are off and the directory flag stays on, so keys mixed up between them would show.
    pd->setCanChooseFiles(false);
    pd->setCanCreateDirectories(false);
    po->setValueDescriptor(pd);
    platform::KeyedArchiver w2;
    platform::KeyedUnarchiver r2(w2.archiveRootObject(po.get()), resolveArchiveClass);
    auto pback = std::dynamic_pointer_cast<PXOutlet>(r2.decodeRootObject());
    auto pbd = std::dynamic_pointer_cast<PXValueDescriptorStringPath>(pback->valueDescriptor());
    ASSERT_TRUE(pbd);
    EXPECT_FALSE(pbd->canChooseFiles());
    EXPECT_TRUE(pbd->canChooseDirectories());
    EXPECT_FALSE(pbd->canCreateDirectories());
    EXPECT_EQ(pbd->subtype(), std::optional<std::string>(PXValueDescriptorStringPath::subtypePathDefault));
}

TEST(ValueDescriptor, TypeListHoldsTheFiveDescriptorClasses) {
    std::vector<std::string> expected = {"PXValueDescriptorColor", "PXValueDescriptorNoDisplay", "PXValueDescriptorNumber",
                                         "PXValueDescriptorString", "PXValueDescriptorStringPath"};
    EXPECT_EQ(PXValueDescriptor::descriptorList(), expected);
    auto types = PXValueDescriptor::typeList();
    std::vector<std::string> keys;
    for (auto& [k, v] : types) keys.push_back(k);
    EXPECT_EQ(keys, expected);
    // Looked up after the keys were collected, because indexing a map inserts a missing key. An
    // absent class would give an empty name and fail here.
    EXPECT_EQ(types["PXValueDescriptorNumber"], "Number");
}

TEST(ValueDescriptor, OutletOfAnotherTypeIsRefused) {
    // The capture has to exist before setOutlet runs, or the refusal's message would be missed.
    platform::LogCapture log;
    auto s = PXOutlet::outlet(PXOutlet::Property, "Title", PXClass::NSString());
    auto d = PXValueDescriptorNumber::descriptorNumber();
    d->setOutlet(s.get());
    EXPECT_EQ(d->outlet(), nullptr);
    EXPECT_TRUE(log.contains("Outlet datatype with name 'Title' can not be associated to descriptor "
                             "'PXValueDescriptorNumber' with datatype 'NSNumber'."));

    // No display declares no data type: it keeps no outlet at all.
    auto n = PXOutlet::outlet(PXOutlet::Property, "Hidden", PXClass::NSNumber());
    n->setValueDescriptor(std::make_shared<PXValueDescriptorNoDisplay>());
    // The outlet still keeps the descriptor; only the link back from descriptor to outlet stays
    // empty, and there is no view to show.
    ASSERT_TRUE(n->valueDescriptor());
    EXPECT_EQ(n->valueDescriptor()->outlet(), nullptr);
    EXPECT_EQ(n->valueDescriptor()->viewWithWidth(100), nullptr);
}

TEST(ValueDescriptor, SliderValuesSnapThenClamp) {
    auto d = PXValueDescriptorNumber::descriptorNumberSlider();
    d->setMinValue(-1);
    d->setMaxValue(1);
    d->setStep(0.25);
    // With step 0.25, 0.6 is 2.4 steps and snaps to 2, giving 0.5; -0.6 gives -0.5, where rounding
    // down would give -0.75. 1.3 snaps to 1.25 and is then cut to 1. The flag reports clamping
    // only, not snapping.
    struct Case { double in, out; bool clamped; } cases[] = {
        {0.6, 0.5, false}, {-0.6, -0.5, false}, {1.3, 1.0, true}, {-7, -1, true}, {0.25, 0.25, false},
    };
    for (auto c : cases) {
        bool clamped = false;
        EXPECT_DOUBLE_EQ(d->sliderValue(c.in, &clamped), c.out) << c.in;
        EXPECT_EQ(clamped, c.clamped) << c.in;
    }
    // A minimum above the maximum: the maximum wins.
    d->setStep(0);
    d->setMinValue(3);
    // Step 0 turns snapping off. With minimum 3 and maximum 1, the value 2 ends at 1; applying the
    // maximum first and the minimum last would give 3.
    EXPECT_DOUBLE_EQ(d->sliderValue(2), 1);
    // Quotients beyond 32 bits saturate instead of wrapping.
    d->setMinValue(std::nullopt);
    // Both bounds are removed so that clamping cannot hide the saturated quotient.
    d->setMaxValue(std::nullopt);
    d->setStep(1);
    EXPECT_DOUBLE_EQ(d->sliderValue(1e12), 2147483647.0);

    // The step lives on the outlet's own copy.
    auto o = PXOutlet::outlet(PXOutlet::Property, "Level", PXClass::NSNumber());
    auto given = PXValueDescriptorNumber::descriptorNumberSlider();
    given->setStep(0.5);
    o->setValueDescriptor(given);
    auto own = std::dynamic_pointer_cast<PXValueDescriptorNumber>(o->valueDescriptor());
    EXPECT_EQ(own->step(), 0);
    // With step 0 the value passes unchanged. With step 0.5 below, 0.7 is 1.4 steps and snaps to
    // one step, 0.5.
    EXPECT_DOUBLE_EQ(own->sliderValue(0.7), 0.7);
    own->setStep(0.5);
    EXPECT_DOUBLE_EQ(own->sliderValue(0.7), 0.5);
}

TEST(ValueDescriptor, NumberFieldFilterKeepsSignsAndDecimals) {
    auto field = PXValueDescriptorNumber::descriptorNumber();
    auto integer = PXValueDescriptorNumber::descriptorNumberInteger();
    // A minus survives only at the front and only the first decimal separator is kept, with a
    // comma left as typed. Other characters are dropped one by one, so "-0.25e3" becomes "-0.253"
    // and is not read as an exponent. The integer filter drops separators too, which turns "1.5"
    // into "15".
    struct Case { const char* typed; const char* asNumber; const char* asInteger; } cases[] = {
        {"1.5", "1.5", "15"}, {"-3", "-3", "-3"}, {"2,5", "2,5", "25"}, {"3-4", "34", "34"},
        {"1.2.3", "1.23", "123"}, {"abc", "", ""}, {"-0.25e3", "-0.253", "-0253"}, {"--1", "-1", "-1"},
    };
    for (auto c : cases) {
        EXPECT_EQ(field->filteredText(c.typed), c.asNumber) << c.typed;
        EXPECT_EQ(integer->filteredText(c.typed), c.asInteger) << c.typed;
    }
}

TEST(ValueDescriptor, EditsReachTheUnitByModeAndAreAnnounced) {
    auto unit = PXUnit::unit();
    auto prop = PXOutlet::outlet(PXOutlet::Property, "Amount", PXClass::NSNumber());
    auto in = PXOutlet::outlet(PXOutlet::DurableInput, "Gain", PXClass::NSNumber());
    auto out = PXOutlet::outlet(PXOutlet::Output, "Result", PXClass::NSNumber());
    // Joining the unit is what gives the outlets somewhere to write; the loose outlet at the end
    // skips this step.
    unit->setProperties({prop});
    unit->setInputs({in});
    unit->setOutputs({out});
    for (auto& o : {prop, in, out}) o->setValueDescriptor(PXValueDescriptorNumber::descriptorNumber());

    // Created after the set-up and before the first edit, so the counts below cover the edits
    // alone.
    Posted posted;
    EXPECT_TRUE(prop->valueDescriptor()->updateOutletWithValue(PXValue::number(2.5)));
    EXPECT_EQ(numberOf(unit->propertyValueForKey("Amount")), 2.5);
    EXPECT_EQ(posted.count, 1);
    // The sender is the descriptor held by the outlet, so an observer has to compare against that
    // one and not the descriptor passed in.
    EXPECT_EQ(posted.object, prop->valueDescriptor().get());
    EXPECT_EQ(posted.unit, unit.get());

    EXPECT_TRUE(in->valueDescriptor()->updateOutletWithValue(PXValue::number(-4)));
    EXPECT_EQ(numberOf(unit->inputValueForKey("Gain")), -4);
    EXPECT_EQ(posted.count, 2);

    // An output is never written, but the edit is still announced.
    EXPECT_TRUE(out->valueDescriptor()->updateOutletWithValue(PXValue::number(9)));
    // The edit returned true although nothing was stored, so the result must not be read as proof
    // of a write.
    EXPECT_EQ(out->value(), nullptr);
    EXPECT_EQ(posted.count, 3);
    EXPECT_EQ(posted.unit, unit.get());

    // Without a unit there is nothing to write into and nothing is announced.
    auto loose = PXOutlet::outlet(PXOutlet::Property, "Loose", PXClass::NSNumber());
    loose->setValueDescriptor(PXValueDescriptorNumber::descriptorNumber());
    EXPECT_FALSE(loose->valueDescriptor()->updateOutletWithValue(PXValue::number(1)));
    EXPECT_EQ(posted.count, 3);
}
