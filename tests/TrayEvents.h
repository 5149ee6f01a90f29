// The events a 1C script gets for each user action on the tray icon, its
// menu and the balloon, with their texts, and what the action does to the
// 1C main window: one table for both systems. Each system drives it with
// its own means (Windows: real clicks in the notification area and the
// shell's notices, tests/component/tray_test.cpp; Linux: a panel's and a
// notification server's calls on the bus, tests/linux/tray_test.cpp), so
// that both are shown to give the same events. The cases run in this order
// on one object; the main window is shown at the start.
#pragma once

#include <cstdint>

namespace notilka::test {

enum class TTrayAction : std::uint8_t {
  Click,         // one click of the primary button on the icon
  DoubleClick,   // two within the double-click time
  MenuEntry,     // the `entry`-th entry of the shown menu, from 0
  BalloonClick,  // a click on the balloon shown
};

enum class TMainWindowAfter : std::uint8_t { AsItWas, Shown, Hidden, CloseAsked };

struct TTrayEventCase {
  const char* name;
  TTrayAction action;
  int entry;                      // MenuEntry
  const char16_t* hint;           // set with SetHint before the action; null: left as it is
  const char16_t* balloonTitle;   // BalloonClick: ShowBalloon(text, title, 1, 0) before it
  const char16_t* balloonText;
  const char16_t* message;        // the one event, source NOTILKA; null: no event
  const char16_t* data;
  TMainWindowAfter window;
};

inline constexpr TTrayEventCase kTrayEventCases[] = {
    {"click", TTrayAction::Click, 0, u"Учёт 1C", nullptr, nullptr, u"TRAY_ICON_CLICK",
     u"Учёт 1C", TMainWindowAfter::AsItWas},
    {"click with an empty hint", TTrayAction::Click, 0, u"", nullptr, nullptr,
     u"TRAY_ICON_CLICK", u"", TMainWindowAfter::AsItWas},
    // The tooltip shows U+FFFD for the lone surrogate; the event keeps it.
    {"click with a lone surrogate in the hint", TTrayAction::Click, 0, u"a\xD800z", nullptr,
     nullptr, u"TRAY_ICON_CLICK", u"a\xD800z", TMainWindowAfter::AsItWas},
    {"menu: hide", TTrayAction::MenuEntry, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
     TMainWindowAfter::Hidden},
    {"double click", TTrayAction::DoubleClick, 0, u"Двойной щелчок", nullptr, nullptr,
     u"TRAY_ICON_DBLCLICK", u"Двойной щелчок", TMainWindowAfter::Shown},
    {"menu: hide again", TTrayAction::MenuEntry, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
     TMainWindowAfter::Hidden},
    {"menu: show", TTrayAction::MenuEntry, 2, nullptr, nullptr, nullptr, nullptr, nullptr,
     TMainWindowAfter::Shown},
    {"menu: external event 1", TTrayAction::MenuEntry, 3, nullptr, nullptr, nullptr,
     u"EXT_MESSAGE1_CLICK", u"", TMainWindowAfter::AsItWas},
    {"menu: external event 2", TTrayAction::MenuEntry, 4, nullptr, nullptr, nullptr,
     u"EXT_MESSAGE2_CLICK", u"", TMainWindowAfter::AsItWas},
    {"menu: close", TTrayAction::MenuEntry, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
     TMainWindowAfter::CloseAsked},
    // The message is the balloon's title, the data its text.
    {"balloon click", TTrayAction::BalloonClick, 0, nullptr, u"Заголовок баллуна",
     u"Текст баллуна", u"Заголовок баллуна", u"Текст баллуна", TMainWindowAfter::AsItWas},
};

}  // namespace notilka::test
