// The alert stack and an alert's tie to it.
#include <algorithm>
#include <new>

#include "alerts/AlertLogic.h"

namespace notilka::alerts {

TAlertWindowId TDesktopAlertStack::SlotWindow(std::size_t index) const {
  return index < slots_.size() ? slots_[index] : kNoAlertWindow;
}

bool TDesktopAlertStack::AddWindow(TAlertWindowId window, const TRect& workArea,
                                   TStackWindows& windows) {
  try {
    slots_.push_back(window);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Arrange(workArea, windows);
  return true;
}

void TDesktopAlertStack::RemoveWindow(TAlertWindowId window, const TRect& workArea,
                                      TStackWindows& windows) {
  if (window == kNoAlertWindow) return;
  const auto found = std::find(slots_.begin(), slots_.end(), window);
  if (found == slots_.end()) return;
  const std::size_t removed = static_cast<std::size_t>(found - slots_.begin());
  slots_[removed] = kNoAlertWindow;

  // Later windows move down into the nearest gap below them; a window under
  // the cursor keeps its slot, so it keeps its place on the screen. Every
  // move leaves a gap behind, so a gap always exists between `removed` and j.
  for (std::size_t j = removed + 1; j < slots_.size(); ++j) {
    const TAlertWindowId moving = slots_[j];
    if (moving == kNoAlertWindow || windows.StackState(moving).CursorInside) continue;
    std::size_t k = j - 1;
    while (k > removed && slots_[k] != kNoAlertWindow) --k;
    slots_[k] = moving;
    slots_[j] = kNoAlertWindow;
  }
  TrimEmptyTail();
  Arrange(workArea, windows);
}

void TDesktopAlertStack::Arrange(const TRect& workArea, TStackWindows& windows) const {
  if (slots_.empty()) return;
  const bool top = position_ == dapTopLeft || position_ == dapTopRight;
  const bool right = position_ == dapTopRight || position_ == dapBottomRight;
  if (!top && position_ != dapBottomLeft && position_ != dapBottomRight) return;

  // The column has no limit: later windows may run past the work area.
  std::int64_t y = top ? workArea.Top : workArea.Bottom;
  for (const TAlertWindowId window : slots_) {
    if (window == kNoAlertWindow) continue;
    const TStackWindowState state = windows.StackState(window);
    if (!state.Visible) continue;
    if (!top) y -= state.Height;
    const std::int64_t left = right ? std::int64_t{workArea.Right} - state.Width : workArea.Left;
    windows.StackMoveTo(window, static_cast<std::int32_t>(left), static_cast<std::int32_t>(y));
    if (top) y += state.Height;
  }
}

void TDesktopAlertStack::Forget(TAlertWindowId window) {
  if (window == kNoAlertWindow) return;
  std::replace(slots_.begin(), slots_.end(), window, kNoAlertWindow);
  TrimEmptyTail();
}

void TDesktopAlertStack::TrimEmptyTail() {
  while (!slots_.empty() && slots_.back() == kNoAlertWindow) slots_.pop_back();
}

namespace {
TDesktopAlertStack* sharedStack = nullptr;
}  // namespace

TDesktopAlertStack& SharedStack() {
  if (!sharedStack) sharedStack = new TDesktopAlertStack();
  return *sharedStack;
}

void ReleaseSharedStack() {
  delete sharedStack;
  sharedStack = nullptr;
}

TDesktopAlertStack* TAlertStackLink::AlertStack() const {
  TDesktopAlertStack& shared = SharedStack();
  return assigned_ == &shared ? nullptr : assigned_;
}

bool TAlertStackLink::SetAlertStack(TDesktopAlertStack* stack) {
  if (stack == assigned_) return false;
  assigned_ = stack;
  return stack != nullptr;
}

void TAlertStackLink::StackDestroyed(const TDesktopAlertStack* stack) {
  if (stack != nullptr && stack == assigned_) assigned_ = nullptr;
}

TDesktopAlertStack& TAlertStackLink::EffectiveStack() const {
  return assigned_ != nullptr ? *assigned_ : SharedStack();
}

std::optional<TDesktopAlertPosition> TAlertStackLink::LocationRule(
    TDesktopAlertPosition locationPosition) const {
  TDesktopAlertStack& effective = EffectiveStack();
  if (effective.Position() == locationPosition) return std::nullopt;
  if (&effective == &SharedStack()) {
    // The shared stack follows the alert that changed last.
    effective.SetPosition(locationPosition);
    return std::nullopt;
  }
  return effective.Position();
}

bool UserMoveLeavesStack(bool alwaysResetPosition, TDesktopAlertPosition locationPosition) {
  return !alwaysResetPosition && locationPosition != dapCustom;
}

}  // namespace notilka::alerts
