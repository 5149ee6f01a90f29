// Three desktop alerts of one stack, laid out against each other from the
// bottom-right corner; takes a screenshot of them (of them alone, with a
// margin).
//   stack-demo PICTURE.bmp OUT.bmp
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "alerts/DesktopAlert.h"
#include "platform/Pictures.h"
#include "platform/win32/WideText.h"

using namespace notilka;

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::unique_ptr<platform::TPicture> picture =
      platform::PictureFromFile(platform::Utf16Text(argv[1]));
  const char16_t* texts[][2] = {
      {u"Новое сообщение", u"Петров: отчёт готов"},
      {u"Задача", u"Согласовать договор"},
      {u"Напоминание", u"Совещание в 15:00"},
  };
  std::vector<std::unique_ptr<alerts::TDesktopAlert>> shown;
  for (const auto& t : texts) {
    auto a = std::make_unique<alerts::TDesktopAlert>(nullptr);
    a->Colors().SetWindowFrom(0xFFFFFF);
    a->Colors().SetWindowTo(0xFFFFFF);
    a->Colors().SetCaptionFrom(0xFFFFFF);
    a->Colors().SetCaptionTo(0xFFFFFF);
    a->SetOptions(alerts::OptionBit(alerts::daoCanClick) | alerts::OptionBit(alerts::daoCanClose));
    a->SetHeaderText(t[0]);
    a->SetMessageText(t[1]);
    auto header = a->HeaderFont();
    header.Color = 0x0000FF;
    a->SetHeaderFont(header);
    auto font = a->Font();
    font.Color = 0x800000;
    a->SetFont(font);
    if (picture) a->SetImage(picture.get());
    // The add-in's own size at the display scale of the alert's monitor.
    const int dpi = a->DisplayDpi();
    a->Location().SetWidth(platform::ScaleToDpi(350, dpi));
    a->Location().SetHeight(platform::ScaleToDpi(108, dpi));
    a->StyleOptions()->SetDisplayDuration(0);
    // Without a taskbar button, as the add-in shows its alerts.
    a->AlertWindow()->OwnByDesktop();
    a->Execute();
    shown.push_back(std::move(a));
    host::Host::Pump(400);
  }
  host::Host::Pump(500);
  const auto stack = host::ShownSubject(std::nullopt, 12);
  const bool ok = stack && host::SaveScreenshot(argv[2], *stack);
  shown.clear();
  alerts::FlushReleasedAlertWindows();
  return ok ? 0 : 1;
}
