/*
 * Hands each progress step to the base animation, then redraws the delegate view.
 */
#include "app/classes/view/TransitionAnimation.h"
#include "platform/ui/View.h"

namespace tonkara {

void TransitionAnimation::setCurrentProgress(float progress) {
    Animation::setCurrentProgress(progress);
    if (delegate_) delegate_->display();
}

} // namespace tonkara
