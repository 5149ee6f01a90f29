// What a click on a desktop alert of the add-in gives the script, the same on
// every system: the event's data for the alert's message and hint, and where
// the tests click (at 96 DPI, in the alert's window coordinates, for the
// add-in's alert of 350 x 108 with the built-in picture). The Windows
// component tests and the Linux host tests both take their cases from here.
#pragma once

namespace notilka::tests {

struct TAlertClickCase {
  const char* name;
  const char16_t* message;
  const char16_t* hint;
  const char16_t* data;  // of DESKTOP_ALERT_CLICK
};

inline constexpr TAlertClickCase kAlertClickCases[] = {
    {"no hint", u"Текст сообщения", u"", u"Текст сообщения"},
    {"blank hint", u"Текст сообщения", u"   ", u"Текст сообщения"},
    {"hint", u"Текст сообщения", u" a ", u" a "},
};

// The message starts right of the 82-pixel picture, under the header.
inline constexpr int kMessageClickX = 110;
inline constexpr int kMessageClickY = 36;
// The close button's centre: 15 pixels wide, 17 from the right, 10 down.
inline constexpr int kCloseFromRight = 17 - 7;
inline constexpr int kCloseY = 10 + 7;

}  // namespace notilka::tests
