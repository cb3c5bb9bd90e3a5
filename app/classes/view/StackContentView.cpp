#include "app/classes/view/StackContentView.h"

namespace tonkara {

// Views of the UI layer fill no background of their own, so nothing more is needed to stay clear.
StackContentView::StackContentView(const platform::Rect& frame) : ClipView(frame) {}

} // namespace tonkara
