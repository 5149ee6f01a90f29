// Desktop alerts through the host emulator, as a 1C script makes them: size
// and place, the fade read back at each phase, the pixels on the screen, a
// real click on the message, the hold under the cursor, and bad pictures.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "Desktop.h"
#include "support.h"
#include "tests/alert_click_cases.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::test::NotilkaTest;
using notilka::test::VisibleAlerts;
using notilka::test::WriteBitmap;

namespace {

RECT WorkArea() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

int Alpha(HWND w) {
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 0;
  if (!(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYERED)) return -1;
  if (!GetLayeredWindowAttributes(w, &key, &alpha, &flags)) return -1;
  return alpha;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(host::ToUtf8(path).c_str(), std::ios::binary);
  out << bytes;
}

class AlertTest : public NotilkaTest {
 protected:
  void SetUp() override {
    NotilkaTest::SetUp();
    // The cursor stays away from the alerts unless a test moves it there.
    host::MoveCursorTo(5, 5);
  }
  HWND ShowAlert(const std::vector<Arg>& args = {}) {
    auto r = Call(L"CreateDesktopAlert", args);
    EXPECT_TRUE(r.ok);
    Host::Pump(50);
    auto shown = VisibleAlerts();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? nullptr : shown[0];
  }
  std::wstring Dir() const { return Host::ExeDir(); }
};

// ---- Size and place ------------------------------------------------------------------------

TEST_F(AlertTest, DefaultsGiveA350By108AlertInTheBottomRightCorner) {
  HWND w = ShowAlert();
  ASSERT_NE(w, nullptr);
  RECT r{};
  GetWindowRect(w, &r);
  const RECT work = WorkArea();
  EXPECT_EQ(r.right - r.left, 350);
  EXPECT_EQ(r.bottom - r.top, 108);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  // Topmost, owned by the desktop, not activated, no taskbar button.
  EXPECT_TRUE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(w, GWLP_HWNDPARENT)), GetDesktopWindow());
  EXPECT_NE(GetActiveWindow(), w);
  EXPECT_TRUE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

TEST_F(AlertTest, SizeAndPlaceFromThePictureAndTheCentreFlag) {
  const std::wstring wide = Dir() + L"\\wide.bmp";
  const std::wstring tall = Dir() + L"\\tall.Bmp";
  ASSERT_TRUE(WriteBitmap(wide, 200, 40, RGB(0, 128, 0)));
  ASSERT_TRUE(WriteBitmap(tall, 100, 90, RGB(0, 128, 0)));
  const std::wstring notBmpExtension = Dir() + L"\\wide.bmp.txt";
  CopyFileW(wide.c_str(), notBmpExtension.c_str(), FALSE);
  struct Case {
    const char* name;
    std::wstring picture;
    bool centre;
    int width, height;
  } cases[] = {
      {"wide picture", wide, false, 400, 100},
      {"tall picture, any letter case", tall, false, 350, 120},
      {"centred", L"", true, 350, 108},
      {"other extension", notBmpExtension, false, 350, 108},
      {"missing file", Dir() + L"\\missing.bmp", false, 350, 108},
      {"a directory", Dir(), false, 350, 108},
  };
  const RECT work = WorkArea();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = ShowAlert({Arg::Text(L"Заголовок"), Arg::Text(L"Сообщение"), Arg::Text(c.picture),
                        Arg::Int(0), Arg::Bool(c.centre)});
    ASSERT_NE(w, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
    if (c.centre) {
      EXPECT_EQ(r.left, work.left + (work.right - work.left - c.width) / 2);
      EXPECT_EQ(r.top, work.top + (work.bottom - work.top - c.height) / 2);
    } else {
      EXPECT_EQ(r.right, work.right);
      EXPECT_EQ(r.bottom, work.bottom);
    }
  }
  DeleteFileW(wide.c_str());
  DeleteFileW(tall.c_str());
  DeleteFileW(notBmpExtension.c_str());
}

// Writes a 24-bit BMP: the upper part green on the left half and blue on
// the right, the lowest rows red (the bottom-left pixel is the transparent
// colour, as for a transparent bitmap).
void WriteHalvesBitmap(const std::wstring& path, int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<unsigned char> bits(info.biSizeImage);
  const int redRows = std::max(1, height / 10);
  for (int y = 0; y < height; ++y) {  // bottom-up: row 0 is the lowest
    for (int x = 0; x < width; ++x) {
      const COLORREF c = y < redRows ? RGB(255, 0, 0) : x < width / 2 ? RGB(0, 255, 0)
                                                                      : RGB(0, 0, 255);
      unsigned char* p = &bits[static_cast<std::size_t>(y) * stride + x * 3];
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  }
  std::ofstream out(host::ToUtf8(path).c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
}

TEST_F(AlertTest, ALargePictureIsScaledDownSoThatTheAlertFitsTheWorkArea) {
  const RECT work = WorkArea();
  const int areaWidth = work.right - work.left, areaHeight = work.bottom - work.top;
  ASSERT_GE(areaWidth, 700);
  ASSERT_GE(areaHeight, 500);
  // The largest picture whose alert fits: half the width, the height less 30.
  const int maxWidth = areaWidth / 2, maxHeight = areaHeight - 30;
  struct Case {
    const char* name;
    int width, height;
    int shownWidth, shownHeight;  // the picture as drawn
  } cases[] = {
      {"1500 x 1000", 1500, 1000, maxWidth, (1000 * maxWidth + 750) / 1500},
      {"very wide", 3000, 20, maxWidth, (20 * maxWidth + 1500) / 3000},
      {"very tall", 40, 2000, (40 * maxHeight + 1000) / 2000, maxHeight},
      {"the largest that fits", maxWidth, maxHeight, maxWidth, maxHeight},
      {"fits", 300, 200, 300, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Dir() + L"\\large.bmp";
    WriteHalvesBitmap(path, c.width, c.height);
    HWND w = ShowAlert({Arg::Text(L"Большая картинка"), Arg::Text(L"Сообщение"), Arg::Text(path),
                        Arg::Int(1)});
    ASSERT_NE(w, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, std::max(2 * c.shownWidth, 350));
    EXPECT_EQ(r.bottom - r.top, std::max(c.shownHeight + 30, 100));
    // Wholly inside the work area, in its bottom-right corner.
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    // The whole picture, shrunk: green at its left, blue at its right edge.
    Host::Pump(350);
    HDC screen = GetDC(nullptr);
    const int x0 = r.left + 8, y0 = r.top + 13;
    const int upper = y0 + std::max(0, c.shownHeight / 3);
    if (c.shownWidth >= 8 && c.shownHeight >= 20) {
      EXPECT_EQ(GetPixel(screen, x0 + 2, upper), RGB(0, 255, 0));
      EXPECT_EQ(GetPixel(screen, x0 + c.shownWidth - 3, upper), RGB(0, 0, 255));
      EXPECT_NE(GetPixel(screen, x0 + c.shownWidth + 2, upper), RGB(0, 0, 255));
    }
    ReleaseDC(nullptr, screen);
    if (c.width == 1500) {
      // With the cursor outside it, it fades after its display time.
      EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 3500));
    }
    DeleteFileW(path.c_str());
  }
}

TEST_F(AlertTest, ASecondAlertReplacesTheFirstAtOnce) {
  HWND first = ShowAlert({Arg::Text(L"Первое")});
  HWND second = ShowAlert({Arg::Text(L"Второе")});
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(IsWindow(first) && IsWindowVisible(first));
}

// ---- The fade --------------------------------------------------------------------------------

TEST_F(AlertTest, FadesInStaysAndFadesOut) {
  const double start = NowMs();
  HWND w = ShowAlert({Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(L""), Arg::Int(1)});
  ASSERT_NE(w, nullptr);
  // Right after the call it is at the invisible end of the fade.
  EXPECT_LT(Alpha(w), 128);
  std::vector<int> rising;
  while (NowMs() - start < 400) {
    Host::Pump(20);
    rising.push_back(Alpha(w));
  }
  EXPECT_EQ(rising.back(), 255);
  // Somewhere between: a partial opacity, never falling while it rises.
  bool partial = false;
  for (std::size_t i = 1; i < rising.size(); ++i) {
    EXPECT_GE(rising[i], rising[i - 1]);
    if (rising[i] > 0 && rising[i] < 255) partial = true;
  }
  EXPECT_TRUE(partial);
  // Display period of one second from the end of the fade-in, then at most
  // a 200 ms tracking tick, then 500 ms of fading out.
  Host::Pump(700);
  EXPECT_EQ(Alpha(w), 255);
  EXPECT_TRUE(IsWindowVisible(w));
  Host::PumpUntil([&] { return Alpha(w) < 255; }, 1500);
  const double fadeStarted = NowMs();
  const int fading = Alpha(w);
  EXPECT_LT(fading, 255);
  // The fade-out itself: from the first opacity below 255 until the window
  // hides, 500 ms in steps of 50 (the first step is already taken), each
  // step lower than the one before.
  std::vector<int> falling{fading};
  EXPECT_TRUE(Host::PumpUntil(
      [&] {
        if (!IsWindowVisible(w)) return true;
        const int alpha = Alpha(w);
        if (alpha != falling.back()) falling.push_back(alpha);
        return false;
      },
      1500));
  const double fadeMs = NowMs() - fadeStarted;
  EXPECT_GE(fadeMs, 350.0);
  EXPECT_LE(fadeMs, 1000.0);
  EXPECT_GE(falling.size(), 5u);
  for (std::size_t i = 1; i < falling.size(); ++i) EXPECT_LT(falling[i], falling[i - 1]);
  EXPECT_GE(NowMs() - start, 1500.0);
  EXPECT_TRUE(VisibleAlerts().empty());
}

TEST_F(AlertTest, TheCursorOnTheAlertHoldsIt) {
  HWND w = ShowAlert({Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(L""), Arg::Int(1)});
  ASSERT_NE(w, nullptr);
  RECT r{};
  GetWindowRect(w, &r);
  Host::Pump(300);
  host::MoveCursorTo(r.left + 20, r.bottom - 10);
  Host::Pump(2200);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(Alpha(w), 255);
  host::MoveCursorTo(5, 5);
  EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1500));
}

// ---- The screen ---------------------------------------------------------------------------------

TEST_F(AlertTest, ThePixelsOnTheScreen) {
  HWND w = ShowAlert({Arg::Text(L"ЗАГОЛОВОК ЗАГОЛОВОК"), Arg::Text(L"ССССССССССССССССССС")});
  ASSERT_NE(w, nullptr);
  Host::Pump(400);
  RECT r{};
  GetWindowRect(w, &r);
  HDC screen = GetDC(nullptr);
  auto pixel = [&](int x, int y) { return GetPixel(screen, r.left + x, r.top + y); };
  // The grey border whatever the frame colour, the white body.
  EXPECT_EQ(pixel(0, 0), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(pixel(349, 107), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(pixel(0, 50), RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(pixel(200, 100), RGB(255, 255, 255));
  EXPECT_EQ(pixel(345, 60), RGB(255, 255, 255));
  // Red header text and navy message text somewhere right of the picture.
  int red = 0, navy = 0;
  for (int y = 9; y < 100; ++y) {
    for (int x = 95; x < 330; ++x) {
      const COLORREF c = pixel(x, y);
      if (c == RGB(255, 0, 0)) ++red;
      if (c == RGB(0, 0, 0x80)) ++navy;
    }
  }
  ReleaseDC(nullptr, screen);
  EXPECT_GT(red, 20);
  EXPECT_GT(navy, 20);
}

// ---- Clicks --------------------------------------------------------------------------------------

TEST_F(AlertTest, AClickOnTheMessageReachesTheScriptAndClosesTheAlert) {
  // The cases are those of the Linux add-in's tests too.
  const auto wide = [](const char16_t* text) {
    const std::u16string s(text);
    return std::wstring(s.begin(), s.end());
  };
  for (const auto& c : notilka::tests::kAlertClickCases) {
    SCOPED_TRACE(c.name);
    ShowWindow(host.MainWindow(), SW_HIDE);
    HWND w = ShowAlert({Arg::Text(L"Заголовок"), Arg::Text(wide(c.message)), Arg::Text(L""),
                        Arg::Int(0), Arg::Bool(false), Arg::Text(wide(c.hint))});
    ASSERT_NE(w, nullptr);
    Host::Pump(300);
    RECT r{};
    GetWindowRect(w, &r);
    host.events.clear();
    ASSERT_TRUE(host::ClickAt(r.left + notilka::tests::kMessageClickX,
                              r.top + notilka::tests::kMessageClickY));
    EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1000));
    auto clicks = Events(L"DESKTOP_ALERT_CLICK");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].source, L"NOTILKA");
    EXPECT_EQ(clicks[0].data, wide(c.data));
    EXPECT_TRUE(IsWindowVisible(host.MainWindow()));
    host::MoveCursorTo(5, 5);
  }
}

TEST_F(AlertTest, TheCloseButtonClosesWithoutAnEvent) {
  HWND w = ShowAlert();
  ASSERT_NE(w, nullptr);
  Host::Pump(300);
  RECT r{};
  GetWindowRect(w, &r);
  host.events.clear();
  ASSERT_TRUE(host::ClickAt(r.right - notilka::tests::kCloseFromRight,
                            r.top + notilka::tests::kCloseY));
  EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1000));
  EXPECT_TRUE(host.events.empty());
}

// The rows of the header line, right of the built-in picture.
constexpr RECT kHeaderRows{95, 9, 330, 32};

// Pixels of the header's red in a part of the alert's client area, as the
// alert paints itself (WM_PRINTCLIENT into a bitmap of ours).
int RedIn(HWND alert, const RECT& part) {
  RECT client{};
  GetClientRect(alert, &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  SendMessageW(alert, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  int red = 0;
  for (int y = part.top; y < part.bottom; ++y) {
    for (int x = part.left; x < part.right; ++x) {
      if (GetPixel(dc, x, y) == RGB(255, 0, 0)) ++red;
    }
  }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  return red;
}

// ---- Repaint ---------------------------------------------------------------------------------------

TEST_F(AlertTest, RepaintChangesTheTextsInPlace) {
  EXPECT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(L"x"), Arg::Text(L"y")}).ok);  // none yet
  HWND w = ShowAlert({Arg::Text(L"Старый"), Arg::Text(L"Старое"), Arg::Text(L""), Arg::Int(0),
                      Arg::Bool(false), Arg::Text(L"")});
  ASSERT_NE(w, nullptr);
  Host::Pump(300);
  RECT before{};
  GetWindowRect(w, &before);
  const int oldHeader = RedIn(w, kHeaderRows);
  ASSERT_TRUE(Call(L"ОбновитьОповещение", {Arg::Text(L"Новый заголовок, длиннее"),
                                           Arg::Text(L"Новое")}).ok);
  // The new header is drawn as an alert made with it would draw it.
  const int newHeader = RedIn(w, kHeaderRows);
  EXPECT_GT(newHeader, oldHeader + 20);
  RECT after{};
  GetWindowRect(w, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_TRUE(IsWindowVisible(w));
  // The click now reports the new message.
  host.events.clear();
  host::ClickAt(after.left + 110, after.top + 36);
  Host::PumpUntil([&] { return !Events(L"DESKTOP_ALERT_CLICK").empty(); }, 1000);
  ASSERT_EQ(Events(L"DESKTOP_ALERT_CLICK").size(), 1u);
  EXPECT_EQ(Events(L"DESKTOP_ALERT_CLICK")[0].data, L"Новое");
  host::MoveCursorTo(5, 5);
  HWND same = ShowAlert({Arg::Text(L"Новый заголовок, длиннее"), Arg::Text(L"Новое")});
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(RedIn(same, kHeaderRows), newHeader);
}

// The pixels the alert has drawn on itself: a copy of its client area read
// from the window's own DC, with no message pumped and no paint asked for
// (unlike WM_PRINTCLIENT, which paints anew). Wine hands a window's drawing
// to the screen only when its thread goes idle.
class DrawnPixels {
 public:
  explicit DrawnPixels(HWND alert) {
    RECT client{};
    GetClientRect(alert, &client);
    HDC window = GetDC(alert);
    HDC dc = CreateCompatibleDC(window);
    HBITMAP canvas = CreateCompatibleBitmap(window, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, canvas);
    BitBlt(dc, 0, 0, client.right, client.bottom, window, 0, 0, SRCCOPY);
    pixels_.reserve(static_cast<std::size_t>(client.right * client.bottom));
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) pixels_.push_back(GetPixel(dc, x, y));
    }
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(alert, window);
  }
  int Count(COLORREF colour) const {
    return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), colour));
  }

 private:
  std::vector<COLORREF> pixels_;
};

TEST_F(AlertTest, RepaintHasDrawnTheNewTextsWhenItReturns) {
  HWND w = ShowAlert({Arg::Text(L"Старый"), Arg::Text(L"Старое")});
  ASSERT_NE(w, nullptr);
  Host::Pump(400);
  RECT update{};
  ASSERT_FALSE(GetUpdateRect(w, &update, FALSE));
  const DrawnPixels before(w);
  ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(L"Новый заголовок, длиннее"),
                                            Arg::Text(L"Новое сообщение, тоже длиннее")})
                  .ok);
  // No message has been pumped since the call: nothing is left to paint...
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE))
      << update.left << "," << update.top << "-" << update.right << "," << update.bottom;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetUpdateRgn(w, region, FALSE), NULLREGION);
  DeleteObject(region);
  // ...and the new texts are drawn.
  const DrawnPixels after(w);
  EXPECT_GT(after.Count(RGB(255, 0, 0)), before.Count(RGB(255, 0, 0)) + 20);
  EXPECT_GT(after.Count(RGB(0, 0, 0x80)), before.Count(RGB(0, 0, 0x80)) + 20);
}

// ---- A long message ------------------------------------------------------------------------------

TEST_F(AlertTest, ALongMessageFillsTheAlertDownToItsBottomMargin) {
  std::wstring message;
  for (int i = 0; i < 40; ++i) message += L"Документ " + std::to_wstring(i) + L" проведён. ";
  HWND w = ShowAlert({Arg::Text(L"Заголовок"), Arg::Text(message)});
  ASSERT_NE(w, nullptr);
  // The rows with the message's navy, as the alert paints itself.
  RECT client{};
  GetClientRect(w, &client);
  ASSERT_EQ(client.bottom, 108);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  SendMessageW(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  std::vector<int> rows;
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 95; x < client.right; ++x) {
      if (GetPixel(dc, x, y) == RGB(0, 0, 0x80)) {
        rows.push_back(y);
        break;
      }
    }
  }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ASSERT_FALSE(rows.empty());
  // The lines go down to 13 pixels above the bottom, as the picture and the
  // header begin 13 below the top: the last one's letters end there, less
  // its descent at most.
  EXPECT_LT(rows.back(), 108 - 13);
  EXPECT_GE(rows.back(), 108 - 13 - 6);
}

// ---- Bad input ---------------------------------------------------------------------------------------

TEST_F(AlertTest, BadPicturesFailWithoutAHalfMadeAlert) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not a bitmap at all"},
      {"truncated header", std::string("BM\x10\x00\x00\x00", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Dir() + L"\\bad.bmp";
    WriteBytes(path, c.bytes);
    auto r = Call(L"CreateDesktopAlert", {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(path)});
    EXPECT_FALSE(r.ok);
    Host::Pump(100);
    EXPECT_TRUE(VisibleAlerts().empty());
    DeleteFileW(path.c_str());
  }
  // Huge dimensions in an otherwise well-formed header.
  const std::wstring huge = Dir() + L"\\huge.bmp";
  ASSERT_TRUE(WriteBitmap(huge, 4, 4, RGB(1, 2, 3)));
  {
    std::fstream f(host::ToUtf8(huge).c_str(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    const std::int32_t w = 0x7FFFFFF, h = 0x7FFFFFF;
    f.write(reinterpret_cast<const char*>(&w), 4);
    f.write(reinterpret_cast<const char*>(&h), 4);
  }
  auto r = Call(L"CreateDesktopAlert", {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(huge)});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(VisibleAlerts().empty());
  DeleteFileW(huge.c_str());
  // The component goes on working.
  EXPECT_NE(ShowAlert(), nullptr);
}

TEST_F(AlertTest, HugeTextsAndOddValues) {
  const std::wstring mega(1 << 20, L'Ж');
  EXPECT_NE(ShowAlert({Arg::Text(mega), Arg::Text(mega + L"漢"), Arg::Text(L""), Arg::Int(-1),
                       Arg::Bool(true), Arg::Text(mega)}),
            nullptr);
  EXPECT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(mega), Arg::Text(mega)}).ok);
  // Display times that wrap in 32 bits, and records of every kind.
  for (std::int32_t seconds : {536870912, -1, 2147483647, 4294968}) {
    EXPECT_NE(ShowAlert({Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(L""), Arg::Int(seconds)}),
              nullptr);
  }
  for (std::uint16_t tag = 0; tag < 0x30; ++tag) {
    host::Value v{};
    v.SetTag(tag);
    EXPECT_TRUE(Call(L"CreateDesktopAlert", {Arg::Raw(v), Arg::Raw(v), Arg::Raw(v), Arg::Raw(v),
                                             Arg::Raw(v), Arg::Raw(v)})
                    .ok)
        << tag;
  }
}

TEST_F(AlertTest, DestroyingTheObjectTakesTheAlertAway) {
  HWND w = ShowAlert();
  ASSERT_NE(w, nullptr);
  host.Detach(notilka);
  notilka = nullptr;
  Host::Pump(100);
  EXPECT_FALSE(IsWindow(w) && IsWindowVisible(w));
}

}  // namespace
