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
#include "StackDemo.h"
#include "platform/win32/WideText.h"

using namespace notilka;

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::unique_ptr<platform::TPicture> picture =
      platform::PictureFromFile(platform::Utf16Text(argv[1]));
  std::vector<std::unique_ptr<alerts::TDesktopAlert>> shown;
  for (int i = 0; i < demo::kStackAlerts; ++i) {
    auto a = demo::MakeStackAlert(i, picture.get());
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
