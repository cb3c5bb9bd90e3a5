// A unit class shipped as a plug-in by the unit factory tests: Out = In * In + offset, the offset
// coming from the plug-in's private library.
#include "engine/PXUnitFactory.h"
#include "engine/PXUnitProcess.h"
#include "engine/PXValue.h"
#include "TestPluginHelper.h"

class TestPluginUnit : public plexa::PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(TestPluginUnit, "TestPluginUnit", plexa::PXUnitProcess, "TestPluginUnit")
public:
    TestPluginUnit() {
        using plexa::PXOutlet;
        setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "In", plexa::PXClass::NSNumber())});
        setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", plexa::PXClass::NSNumber())});
    }
    bool process() override {
        auto in = inputValueForKey<plexa::PXValue>("In");
        long long x = in ? in->value().toInt() : 0;
        setOutputValueForKey(plexa::PXValue::integer(x * x + testPluginOffset()), "Out");
        return true;
    }
};

PX_UNIT_PLUGIN(TestPluginUnit)
