// Three desktop alerts of one stack, laid out against each other from the
// bottom-right corner; takes a screenshot of them.
//   stack-demo PICTURE.bmp OUT.bmp
#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HostEmulator.h"
#include "alerts/DesktopAlert.h"

using namespace notilka;

namespace {

bool Screenshot(const std::wstring& path) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return false;
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  const DWORD size = ((static_cast<DWORD>(w) * 3 + 3) & ~3u) * static_cast<DWORD>(h);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  std::ofstream out(host::ToUtf8(path).c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), size);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HBITMAP picture = static_cast<HBITMAP>(
      LoadImageW(nullptr, argv[1], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  const char* texts[][2] = {
      {"\xCD\xEE\xE2\xEE\xE5 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5",  // Новое сообщение
       "\xCF\xE5\xF2\xF0\xEE\xE2: \xEE\xF2\xF7\xB8\xF2 \xE3\xEE\xF2\xEE\xE2"},
      {"\xC7\xE0\xE4\xE0\xF7\xE0",  // Задача
       "\xD1\xEE\xE3\xEB\xE0\xF1\xEE\xE2\xE0\xF2\xFC \xE4\xEE\xE3\xEE\xE2\xEE\xF0"},
      {"\xCD\xE0\xEF\xEE\xEC\xE8\xED\xE0\xED\xE8\xE5",  // Напоминание
       "\xD1\xEE\xE2\xE5\xF9\xE0\xED\xE8\xE5 \xE2 15:00"},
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
    if (picture) a->SetImage(picture);
    a->Location().SetWidth(350);
    a->Location().SetHeight(108);
    a->StyleOptions()->SetDisplayDuration(0);
    a->Execute();
    shown.push_back(std::move(a));
    host::Host::Pump(400);
  }
  host::Host::Pump(500);
  const bool ok = Screenshot(argv[2]);
  shown.clear();
  alerts::FlushReleasedAlertWindows();
  if (picture) DeleteObject(picture);
  return ok ? 0 : 1;
}
