#include "platform/win32/Dpi.h"

#include <atomic>

#include "platform/win32/Handles.h"

namespace notilka::platform {

namespace {

// Functions of newer systems, looked up in the already loaded user32: a
// system without them (before Windows 10 1607) takes the older answers.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetThreadContextFn = HANDLE(WINAPI*)();
using GetAwarenessFn = int(WINAPI*)(HANDLE);
using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

template <class Fn>
Fn User32Function(const char* name) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  return user ? reinterpret_cast<Fn>(GetProcAddress(user, name)) : nullptr;
}

// DPI_AWARENESS of the calling thread: 0 unaware, 1 system, 2 per monitor;
// -1 when the system cannot tell.
int ThreadAwareness() {
  static const auto getContext = User32Function<GetThreadContextFn>("GetThreadDpiAwarenessContext");
  static const auto getAwareness =
      User32Function<GetAwarenessFn>("GetAwarenessFromDpiAwarenessContext");
  if (!getContext || !getAwareness) return -1;
  return getAwareness(getContext());
}

// The system DPI, as a screen DC reports it to an aware thread. It is fixed
// for the life of the process (a new one takes effect at the next sign-in),
// so it is read once: a screen DC costs a round trip to the window system,
// and every alert asks several times.
int ScreenLogPixels() {
  static std::atomic<int> known{0};  // 0: not read yet, or the read failed
  if (const int dpi = known.load(std::memory_order_relaxed); dpi > 0) return dpi;
  const WindowDc screen(nullptr);
  if (!screen.get()) return kDefaultDpi;
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  if (dpi <= 0) return kDefaultDpi;
  known.store(dpi, std::memory_order_relaxed);
  return dpi;
}

int OlderSystemDpi() {
  // Before per-thread awareness: a process that is not aware sees 96.
  return IsProcessDPIAware() ? ScreenLogPixels() : kDefaultDpi;
}

}  // namespace

int ThreadSystemDpi() {
  const int awareness = ThreadAwareness();
  if (awareness == 0) return kDefaultDpi;
  if (awareness < 0) return OlderSystemDpi();
  // A screen DC reports the system DPI to an aware thread.
  return ScreenLogPixels();
}

int WindowDpi(HWND window) {
  static const auto forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (window && forWindow) {
    const UINT dpi = forWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return ThreadSystemDpi();
}

LOGFONTA IconTitleFontForDpi(int dpi) {
  if (dpi <= 0) dpi = kDefaultDpi;
  const int seen = ThreadSystemDpi();
  LOGFONTW wide{};
  static const auto forDpi = User32Function<ForDpiFn>("SystemParametersInfoForDpi");
  LOGFONTA font{};
  if (dpi != seen && forDpi && forDpi(SPI_GETICONTITLELOGFONT, sizeof wide, &wide, 0, static_cast<UINT>(dpi))) {
    font.lfHeight = wide.lfHeight;
    font.lfWidth = wide.lfWidth;
    font.lfEscapement = wide.lfEscapement;
    font.lfOrientation = wide.lfOrientation;
    font.lfWeight = wide.lfWeight;
    font.lfItalic = wide.lfItalic;
    font.lfUnderline = wide.lfUnderline;
    font.lfStrikeOut = wide.lfStrikeOut;
    font.lfCharSet = wide.lfCharSet;
    font.lfOutPrecision = wide.lfOutPrecision;
    font.lfClipPrecision = wide.lfClipPrecision;
    font.lfQuality = wide.lfQuality;
    font.lfPitchAndFamily = wide.lfPitchAndFamily;
    WideCharToMultiByte(CP_ACP, 0, wide.lfFaceName, -1, font.lfFaceName, LF_FACESIZE, nullptr,
                        nullptr);
    font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return font;
  }
  // The older call gives the font at the DPI the thread sees.
  if (!SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) {
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  }
  if (seen != dpi) font.lfHeight = MulDiv(font.lfHeight, dpi, seen);
  return font;
}

HBITMAP ResizedBitmap(HBITMAP source, int width, int height) {
  if (!source || width <= 0 || height <= 0) return nullptr;
  BITMAP info{};
  if (!GetObjectW(source, sizeof info, &info)) return nullptr;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  UniqueBitmap result(CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!result) return nullptr;
  UniqueMemoryDc from(CreateCompatibleDC(nullptr));
  UniqueMemoryDc to(CreateCompatibleDC(nullptr));
  if (!from || !to) return nullptr;
  {
    SelectionScope fromScope(from.get(), source);
    SelectionScope toScope(to.get(), result.get());
    SetStretchBltMode(to.get(), HALFTONE);
    SetBrushOrgEx(to.get(), 0, 0, nullptr);
    const int sourceHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    if (!StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, info.bmWidth, sourceHeight,
                    SRCCOPY)) {
      return nullptr;
    }
  }
  return result.release();
}

}  // namespace notilka::platform
