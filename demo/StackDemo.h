// The stack demo's three alerts, the same on both systems: their texts,
// colours and size. Each system's demo program makes them on the thread
// that owns the alerts, shows them one after another and takes the
// screenshot in its own way.
//
// Portable: no system header.
#pragma once

#include <memory>

#include "alerts/DesktopAlert.h"
#include "platform/DisplayScale.h"
#include "platform/Pictures.h"

namespace notilka::demo {

inline constexpr int kStackAlerts = 3;

// The index-th alert of the stack (0 first), set up but not shown.
inline std::unique_ptr<alerts::TDesktopAlert> MakeStackAlert(int index,
                                                             const platform::TPicture* picture) {
  static const char16_t* const kTexts[kStackAlerts][2] = {
      {u"Новое сообщение", u"Петров: отчёт готов"},
      {u"Задача", u"Согласовать договор"},
      {u"Напоминание", u"Совещание в 15:00"},
  };
  auto a = std::make_unique<alerts::TDesktopAlert>(nullptr);
  a->Colors().SetWindowFrom(0xFFFFFF);
  a->Colors().SetWindowTo(0xFFFFFF);
  a->Colors().SetCaptionFrom(0xFFFFFF);
  a->Colors().SetCaptionTo(0xFFFFFF);
  a->SetOptions(alerts::OptionBit(alerts::daoCanClick) | alerts::OptionBit(alerts::daoCanClose));
  a->SetHeaderText(kTexts[index][0]);
  a->SetMessageText(kTexts[index][1]);
  auto header = a->HeaderFont();
  header.Color = 0x0000FF;
  a->SetHeaderFont(header);
  auto font = a->Font();
  font.Color = 0x800000;
  a->SetFont(font);
  if (picture) a->SetImage(picture);
  // The add-in's own size at the display scale of the alert's monitor.
  const int dpi = a->DisplayDpi();
  a->Location().SetWidth(platform::ScaleToDpi(350, dpi));
  a->Location().SetHeight(platform::ScaleToDpi(108, dpi));
  a->StyleOptions()->SetDisplayDuration(0);
  // Without a taskbar button, as the add-in shows its alerts.
  a->AlertWindow()->OwnByDesktop();
  return a;
}

}  // namespace notilka::demo
