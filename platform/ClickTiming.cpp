#include "platform/ClickTiming.h"

namespace notilka::platform {

TClickSteps TClickTiming::Step(TClickInput input, const TClickSetup& setup) {
  TClickSteps steps;
  switch (input) {
    case TClickInput::Press:
      if (!setup.enabled || !setup.doubleClickHandler) break;
      if (waiting_) {
        waiting_ = false;
        steps.stopDelay = true;
        steps.doubleClick = true;
      } else {
        waiting_ = true;
        steps.startDelay = true;
      }
      break;
    case TClickInput::Release:
      if (setup.enabled && !setup.doubleClickHandler) steps.click = true;
      break;
    case TClickInput::DelayEnded:
      // A tick that comes after a double click stopped the delay is stale.
      if (!waiting_) break;
      waiting_ = false;
      steps.click = setup.enabled;
      break;
  }
  return steps;
}

}  // namespace notilka::platform
