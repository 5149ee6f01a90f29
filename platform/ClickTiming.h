// The tray icon's clicks, timed as Windows times them for an icon with a
// double-click handler: the press starts a delay of the double-click time,
// after which the click is reported; a second press while the delay runs
// cancels it and is reported as a double click instead, with no click.
// Without a double-click handler every release is a click, at once. Nothing
// counts while the icon is disabled, and a delay that ends while it is
// disabled reports nothing.
//
// One press and its release are what a StatusNotifierItem's Activate is, and
// what the XEmbed icon's button events are; both paths feed this machine.
//
// Portable: no system header.
#pragma once

#include <cstdint>

namespace notilka::platform {

enum class TClickInput : std::uint8_t { Press, Release, DelayEnded };

// The icon's settings at the moment of the input.
struct TClickSetup {
  bool enabled = true;
  bool doubleClickHandler = false;
};

// What the caller does for one input, in this order: stop or start the one
// delay timer, then report.
struct TClickSteps {
  bool stopDelay = false;
  bool startDelay = false;  // of the double-click time, from now
  bool click = false;
  bool doubleClick = false;
  bool operator==(const TClickSteps&) const = default;
};

class TClickTiming {
 public:
  TClickSteps Step(TClickInput input, const TClickSetup& setup);
  // The delay runs: a press now is the second one.
  bool Waiting() const { return waiting_; }
  // Forgets a delay (its timer is gone with the icon).
  void Reset() { waiting_ = false; }

 private:
  bool waiting_ = false;
};

}  // namespace notilka::platform
