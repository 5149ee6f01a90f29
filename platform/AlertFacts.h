// What the alert window reports to its alert: facts of the messages it got,
// never decisions. The alert's rules (alerts/) answer each fact with the
// effects the window then carries out.
#pragma once

#include <cstdint>

namespace notilka::platform {

enum class TAlertFact : std::uint8_t {
  CursorEntered,  // the cursor moved over the window or one of its controls
  CursorLeft,     // a mouse-leave report of the window or one of its controls
  TrackingTick,   // the 200 ms cursor-tracking timer fired
  DragStarted,    // a hit test gave the caption: the user may drag the window
  ActionBegun,    // a user action starts: see TAlertAction
  ActionEnded,    // ... and ends, when the window survived it
  ShowStep,       // the show step has laid the window out; it is to appear
};

enum class TAlertAction : std::uint8_t { None, ImageButton, DropDown, MessageClick };

struct TAlertFactReport {
  TAlertFact Fact = TAlertFact::ShowStep;
  // CursorLeft and TrackingTick: the cursor position lies within the
  // window's bounds.
  bool CursorInBounds = false;
  TAlertAction Action = TAlertAction::None;  // ActionBegun and ActionEnded
  // ActionEnded: false when the action failed and its failure goes on up.
  bool Completed = true;
};

}  // namespace notilka::platform
