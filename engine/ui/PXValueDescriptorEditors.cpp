// Hands the descriptors' editors to the core when the library loads.
#include "engine/PXValueDescriptorColor.h"
#include "engine/PXValueDescriptorNumber.h"
#include "engine/PXValueDescriptorString.h"
#include "engine/PXValueDescriptorStringPath.h"

namespace plexa {
namespace {

// These adapters give the registry plain functions that take the base class. The cast is
// unchecked, so D must be the class the entry is registered under or one of its bases.
template <class D> platform::ui::View* editorWithWidth(PXValueDescriptor& d, int width) {
    return static_cast<D&>(d).editorWithWidth(width);
}
template <class D> void showValueInEditor(PXValueDescriptor& d, platform::ui::View* view, const PXRef& value) {
    static_cast<D&>(d).showValueInEditor(view, value);
}

// The constant exists to run the registrations during static initialisation; its value is not
// read. Each key is the typeid of one exact class, which is why the path has an entry beside the
// string's although both share showValueInEditor.
const bool registered = [] {
    PXValueDescriptor::registerEditor(typeid(PXValueDescriptorNumber),
        {editorWithWidth<PXValueDescriptorNumber>, showValueInEditor<PXValueDescriptorNumber>});
    PXValueDescriptor::registerEditor(typeid(PXValueDescriptorString),
        {editorWithWidth<PXValueDescriptorString>, showValueInEditor<PXValueDescriptorString>});
    // A path is shown in the string's field.
    PXValueDescriptor::registerEditor(typeid(PXValueDescriptorStringPath),
        {editorWithWidth<PXValueDescriptorStringPath>, showValueInEditor<PXValueDescriptorString>});
    PXValueDescriptor::registerEditor(typeid(PXValueDescriptorColor),
        {editorWithWidth<PXValueDescriptorColor>, showValueInEditor<PXValueDescriptorColor>});
    return true;
}();

} // namespace
} // namespace plexa
