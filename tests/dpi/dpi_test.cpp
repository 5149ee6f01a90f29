// Desktop alerts and the tray icon at the display scale of the run (96, 120,
// 144 or 192 DPI): the layout read back from the screen's pixels and from the
// windows, clicks where the controls are drawn, the corner and the stack, the
// tray picture's size, and a client that is not aware of the scale.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "alerts/DesktopAlert.h"
#include "platform/win32/AlertForm.h"
#include "platform/win32/Pictures.h"
#include "runner/host_process.h"
#include "support.h"
#include "dpi_fixture.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::platform::ScaleToDpi;
using notilka::test::Inside;
using notilka::test::Overlap;
using notilka::test::ScreenCapture;
using notilka::test::TestDpi;
using notilka::test::VisibleAlerts;

namespace {

constexpr COLORREF kGrey = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kHeaderRed = RGB(255, 0, 0);
constexpr COLORREF kMessageNavy = RGB(0, 0, 0x80);
constexpr COLORREF kSignBlue = RGB(0, 84, 166);  // the built-in picture's circle
constexpr COLORREF kGlyphBlack = RGB(0, 0, 0);

// What a 1C script's alert and a default alert measure at each DPI.
struct Expected {
  int dpi;
  SIZE scriptAlert;   // "CreateDesktopAlert" with the built-in picture
  SIZE defaultAlert;  // an alert whose location gives no size
  int trayIcon;       // the icon handed to the shell: the standard icon size
};
constexpr Expected kExpected[] = {
    {96, {350, 108}, {329, 76}, 32},
    {120, {438, 136}, {411, 95}, 40},
    {144, {525, 162}, {494, 114}, 48},
    {192, {700, 216}, {658, 152}, 64},
};

const Expected& ForThisRun() {
  for (const Expected& e : kExpected) {
    if (e.dpi == TestDpi()) return e;
  }
  ADD_FAILURE() << "no expectations for " << TestDpi() << " DPI";
  return kExpected[0];
}

int S(int length) { return ScaleToDpi(length, TestDpi()); }

RECT WorkArea() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

RECT WindowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

// The colour pixels of an icon, top row first.
std::vector<COLORREF> IconPixels(HICON icon, int size) {
  std::vector<COLORREF> out;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return out;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = size;
  header.bmiHeader.biHeight = -size;  // top-down
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> bits(static_cast<std::size_t>(size * size));
  HDC screen = GetDC(nullptr);
  if (GetDIBits(screen, info.hbmColor, 0, size, bits.data(), &header, DIB_RGB_COLORS) == size) {
    for (std::uint32_t p : bits) out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  }
  ReleaseDC(nullptr, screen);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

SIZE IconSize(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP colour{};
  GetObjectW(info.hbmColor, sizeof colour, &colour);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {colour.bmWidth, colour.bmHeight};
}

// The painted parts of an alert made by a script, found by their colours.
struct AlertParts {
  RECT window{};  // screen
  RECT inner{};   // inside the border, relative to the window
  RECT picture{}, header{}, message{}, close{};
};

AlertParts ReadParts(HWND w) {
  AlertParts p;
  p.window = WindowRect(w);
  const ScreenCapture shot(p.window);
  const int border = S(1);
  p.inner = {border, border, shot.Width() - border, shot.Height() - border};
  p.picture = shot.BoxOf(kSignBlue);
  p.header = shot.BoxOf(kHeaderRed);
  p.message = shot.BoxOf(kMessageNavy);
  // The close cross is the only black in the top-right quarter.
  p.close = shot.BoxOf(kGlyphBlack, RECT{shot.Width() / 2, 0, shot.Width(), shot.Height() / 2});
  return p;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// ---- Through the add-in, as a 1C script ----------------------------------------------------

class ScaledAlertTest : public test::NotilkaTest {
 protected:
  void SetUp() override {
    NotilkaTest::SetUp();
    host::MoveCursorTo(5, 5);
  }
  HWND ShowAlert(const std::wstring& header, const std::wstring& message) {
    auto r = Call(L"CreateDesktopAlert", {Arg::Text(header), Arg::Text(message)});
    EXPECT_TRUE(r.ok);
    // Past the fade-in.
    Host::Pump(450);
    auto shown = VisibleAlerts();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? nullptr : shown[0];
  }
};

TEST_F(ScaledAlertTest, WholeAndApartInTheCornerOfTheWorkArea) {
  const Expected& e = ForThisRun();
  HWND w = ShowAlert(L"ЗАГОЛОВОК ОПОВЕЩЕНИЯ", L"СООБЩЕНИЕ ДЛЯ ПОЛЬЗОВАТЕЛЯ");
  ASSERT_NE(w, nullptr);
  const AlertParts p = ReadParts(w);
  EXPECT_EQ(p.window.right - p.window.left, e.scriptAlert.cx);
  EXPECT_EQ(p.window.bottom - p.window.top, e.scriptAlert.cy);
  const RECT work = WorkArea();
  EXPECT_EQ(p.window.right, work.right);
  EXPECT_EQ(p.window.bottom, work.bottom);

  // Every part is drawn, inside the border, and apart from the others.
  const struct {
    const char* name;
    RECT box;
  } parts[] = {{"picture", p.picture}, {"header", p.header}, {"message", p.message},
               {"close button", p.close}};
  for (const auto& a : parts) {
    EXPECT_TRUE(Inside(a.box, p.inner)) << a.name << " " << Describe(a.box) << " in "
                                        << Describe(p.inner);
    for (const auto& b : parts) {
      if (&a < &b) {
        EXPECT_FALSE(Overlap(a.box, b.box)) << a.name << " and " << b.name;
      }
    }
  }
  // Drawn at the scale: capital letters about 8 pixels high at 96 DPI, the
  // sign's circle 75 wide, the cross 7 rows high.
  EXPECT_GE(p.header.bottom - p.header.top, S(7)) << Describe(p.header);
  EXPECT_GE(p.message.bottom - p.message.top, S(7)) << Describe(p.message);
  EXPECT_NEAR(p.picture.right - p.picture.left, S(75), 2) << Describe(p.picture);
  EXPECT_NEAR(p.picture.bottom - p.picture.top, S(75), 2) << Describe(p.picture);
  EXPECT_GE(p.close.bottom - p.close.top, S(7)) << Describe(p.close);
  // The reading order of the layout: picture, then header, message below it.
  EXPECT_LE(p.picture.right, p.header.left);
  EXPECT_LE(p.header.bottom, p.message.top);
  EXPECT_LE(p.message.right, p.close.left);
}

TEST_F(ScaledAlertTest, TheBorderIsScaledAndTheBodyInsideIsWhite) {
  HWND w = ShowAlert(L"h", L"m");
  ASSERT_NE(w, nullptr);
  const RECT r = WindowRect(w);
  const ScreenCapture shot(r);
  const int border = S(1);
  const int wdt = shot.Width(), hgt = shot.Height();
  for (int i = 0; i < border; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shot.At(i, hgt / 2), kGrey);
    EXPECT_EQ(shot.At(wdt - 1 - i, hgt / 2), kGrey);
    EXPECT_EQ(shot.At(wdt / 2, i), kGrey);
    EXPECT_EQ(shot.At(wdt / 2, hgt - 1 - i), kGrey);
  }
  EXPECT_EQ(shot.At(border, hgt / 2 + S(30)), kWhite);
  EXPECT_EQ(shot.At(wdt - 1 - border, hgt - 1 - border), kWhite);
}

TEST_F(ScaledAlertTest, ClicksLandWhereTheCloseButtonAndTheMessageAreDrawn) {
  HWND w = ShowAlert(L"Заголовок", L"СООБЩЕНИЕ");
  ASSERT_NE(w, nullptr);
  AlertParts p = ReadParts(w);
  ASSERT_FALSE(IsRectEmpty(&p.close));
  host.events.clear();
  ASSERT_TRUE(host::ClickAt(p.window.left + (p.close.left + p.close.right) / 2,
                            p.window.top + (p.close.top + p.close.bottom) / 2));
  EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1000));
  EXPECT_TRUE(host.DeliverEvents());
  EXPECT_TRUE(host.events.empty());
  host::MoveCursorTo(5, 5);

  w = ShowAlert(L"Заголовок", L"СООБЩЕНИЕ");
  ASSERT_NE(w, nullptr);
  p = ReadParts(w);
  ASSERT_FALSE(IsRectEmpty(&p.message));
  ASSERT_TRUE(host::ClickAt(p.window.left + (p.message.left + p.message.right) / 2,
                            p.window.top + (p.message.top + p.message.bottom) / 2));
  EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1000));
  EXPECT_TRUE(host.DeliverEvents());
  auto clicks = Events(L"DESKTOP_ALERT_CLICK");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].data, L"СООБЩЕНИЕ");
  host::MoveCursorTo(5, 5);
}

TEST_F(ScaledAlertTest, AUsersPictureKeepsItsPixels) {
  // A 40 x 30 picture in a colour of its own: drawn 40 x 30 at every scale,
  // the window only as large as the scaled minimum.
  const std::wstring path = Host::ExeDir() + L"\\dpi_picture.bmp";
  {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 40;
    info.bmiHeader.biHeight = 30;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* p = static_cast<unsigned char*>(bits);
    const int stride = (40 * 3 + 3) & ~3;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Green, with the bottom-left pixel (the transparent colour) white.
        const bool key = x == 0 && y == 0;
        p[y * stride + x * 3 + 0] = key ? 255 : 0;
        p[y * stride + x * 3 + 1] = key ? 255 : 160;
        p[y * stride + x * 3 + 2] = key ? 255 : 0;
      }
    }
    BITMAPFILEHEADER file{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    const DWORD size = static_cast<DWORD>(stride * 30);
    file.bfSize = file.bfOffBits + size;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, &file, sizeof file, &written, nullptr);
    WriteFile(f, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    WriteFile(f, bits, size, &written, nullptr);
    CloseHandle(f);
    DeleteObject(dib);
  }
  ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"Заголовок"), Arg::Text(L"СООБЩЕНИЕ"),
                                           Arg::Text(path)})
                  .ok);
  Host::Pump(450);
  auto shown = VisibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  const RECT r = WindowRect(shown[0]);
  EXPECT_EQ(r.right - r.left, S(350));
  EXPECT_EQ(r.bottom - r.top, S(100));
  const ScreenCapture shot(r);
  const RECT green = shot.BoxOf(RGB(0, 160, 0));
  EXPECT_EQ(green.right - green.left, 40) << Describe(green);
  EXPECT_EQ(green.bottom - green.top, 30) << Describe(green);
  EXPECT_EQ(green.left, S(8));
  EXPECT_EQ(green.top, S(13));
  const RECT header = shot.BoxOf(kHeaderRed);
  EXPECT_LE(green.right, header.left);
  DeleteFileW(path.c_str());
}

// ---- The runner's click on the alert ------------------------------------------------------

TEST(ScaledRunner, ClickAlertClicksTheMessage) {
  // notilka-host, started at this run's DPI, with the built-in picture and
  // with a wide picture of the user's, which pushes the message to the right
  // at every scale.
  const std::wstring wide = Host::ExeDir() + L"\\dpi_wide_picture.bmp";
  ASSERT_TRUE(test::WriteBitmap(wide, 180, 60, RGB(0, 160, 0)));
  const struct {
    const char* name;
    std::string picture;
  } cases[] = {{"the built-in picture", ""}, {"a picture 180 pixels wide", host::ToUtf8(wide)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::HostRun run = test::RunHostScript(
        "CreateDesktopAlert \"Заголовок\" \"СООБЩЕНИЕ\" \"" + c.picture +
        "\" 10 false \"clicked\"\n"
        "wait 500\n"
        "click-alert\n"
        "wait 300\n");
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    const auto events = run.Events();
    ASSERT_EQ(events.size(), 1u) << run.out << run.err;
    EXPECT_EQ(events[0], "event NOTILKA DESKTOP_ALERT_CLICK \"clicked\"");
  }
  DeleteFileW(wide.c_str());
}

// ---- The tray icon -------------------------------------------------------------------------

TEST(ScaledTray, TheNotificationAreaShowsThePictureDrawnForItsSize) {
  const Expected& e = ForThisRun();
  Host host;
  ASSERT_TRUE(host.Load(test::BuiltFile(host::kAddinFileName)));
  host::ShellSpy spy(host.Module());
  ASSERT_TRUE(spy.PatchedW());
  host::Component* notilka = host.Attach(L"TV8Notilka");
  ASSERT_NE(notilka, nullptr);
  auto added = spy.Last(NIM_ADD);
  ASSERT_TRUE(added.has_value());
  const SIZE size = IconSize(added->hIcon);
  EXPECT_EQ(size.cx, e.trayIcon);
  EXPECT_EQ(size.cy, e.trayIcon);
  // The system's own standard and small icon sizes at this DPI.
  EXPECT_EQ(size.cx, GetSystemMetrics(SM_CXICON));
  const int small = GetSystemMetrics(SM_CXSMICON);
  ASSERT_EQ(small, S(16));
  // Halved, as the notification area shows it, it is the drawing made for
  // the small size, pixel for pixel: each 2 x 2 block one pixel of it.
  {
    HICON drawn = static_cast<HICON>(LoadImageW(host.Module(), L"C1", IMAGE_ICON, small, small, 0));
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(IconSize(drawn).cx, small);
    const std::vector<COLORREF> want = IconPixels(drawn, small);
    const std::vector<COLORREF> got = IconPixels(added->hIcon, size.cx);
    DestroyIcon(drawn);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(small * small));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(size.cx * size.cx));
    int wrong = 0;
    for (int y = 0; y < size.cx; ++y) {
      for (int x = 0; x < size.cx; ++x) {
        if (got[static_cast<std::size_t>(y * size.cx + x)] !=
            want[static_cast<std::size_t>((y / 2) * small + x / 2)]) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  ASSERT_TRUE(host.Call(*notilka, L"ShowBalloon",
                        {Arg::Text(L"Текст"), Arg::Text(L"Заголовок"), Arg::Int(1), Arg::Int(5)})
                  .ok);
  auto balloon = spy.Last(NIM_MODIFY);
  ASSERT_TRUE(balloon.has_value());
  EXPECT_TRUE(balloon->uFlags & NIF_INFO);
  EXPECT_EQ(balloon->szInfoW, L"Текст");
  EXPECT_EQ(IconSize(balloon->hIcon).cx, e.trayIcon);

  // An icon file the script names is read at the same size, its image for
  // it chosen.
  spy.Clear();
  ASSERT_TRUE(host.Call(*notilka, L"SetTrayIcon", {Arg::Text(test::BuiltFile(L"C1.ico"))}).ok);
  auto changed = spy.Last(NIM_MODIFY);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(IconSize(changed->hIcon).cx, e.trayIcon);
  EXPECT_EQ(IconSize(changed->hIcon).cy, e.trayIcon);
  host.Unload();
}

// ---- The alert component, linked directly: a stack of three --------------------------------

TEST(ScaledStack, ThreeAlertsStackWithoutOverlapAndEachIsWhole) {
  const Expected& e = ForThisRun();
  host::MoveCursorTo(5, 5);
  std::vector<std::unique_ptr<alerts::TDesktopAlert>> shown;
  for (const char16_t* header : {u"Новое", u"Задача", u"Напоминание"}) {
    auto a = std::make_unique<alerts::TDesktopAlert>(nullptr);
    a->SetHeaderText(header);
    a->SetMessageText(u"Сообщение");
    a->StyleOptions()->SetDisplayDuration(0);
    a->Execute();
    shown.push_back(std::move(a));
    Host::Pump(50);
  }
  Host::Pump(400);
  const RECT work = WorkArea();
  std::vector<RECT> rects;
  for (const auto& a : shown) rects.push_back(platform::WinRect(a->AlertWindow()->BoundsRect()));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    SCOPED_TRACE(i);
    const RECT& r = rects[i];
    EXPECT_EQ(r.right - r.left, e.defaultAlert.cx);
    EXPECT_EQ(r.bottom - r.top, e.defaultAlert.cy);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, i == 0 ? work.bottom : rects[i - 1].top);
    for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(Overlap(r, rects[j])) << j;

    // The controls of each, inside its client area and apart.
    platform::TDesktopAlertForm* form = shown[i]->AlertWindow();
    EXPECT_EQ(form->Dpi(), TestDpi());
    const RECT client{S(1), S(1), e.defaultAlert.cx - S(1), e.defaultAlert.cy - S(1)};
    const struct {
      const char* name;
      RECT box;
    } parts[] = {{"picture", platform::WinRect(form->PictureRect())},
                 {"header", platform::WinRect(form->HeaderRect())},
                 {"message", platform::WinRect(form->MessageRect())},
                 {"close button", platform::WinRect(form->CloseButton()->Bounds())}};
    for (const auto& a : parts) {
      EXPECT_TRUE(Inside(a.box, client)) << a.name << " " << Describe(a.box);
      for (const auto& b : parts) {
        if (&a < &b) {
          EXPECT_FALSE(Overlap(a.box, b.box)) << a.name << " and " << b.name;
        }
      }
    }
    const RECT close = platform::WinRect(form->CloseButton()->Bounds());
    EXPECT_EQ(close.right - close.left, S(15));
    EXPECT_EQ(close.bottom - close.top, S(15));
  }
  // On the screen: each window's grey border is its own, none covered.
  RECT all{};
  for (const RECT& r : rects) UnionRect(&all, &all, &r);
  const ScreenCapture shot(all);
  for (const RECT& r : rects) {
    EXPECT_EQ(shot.At(r.left - all.left, r.top - all.top), kGrey);
    EXPECT_EQ(shot.At(r.right - 1 - all.left, r.bottom - 1 - all.top), kGrey);
  }
  shown.clear();
  Host::Pump(100);
}

// ---- The layout at the scale ----------------------------------------------------------------

// A bitmap of one colour, the size the add-in's built-in picture has at the
// run's scale.
HBITMAP ScaledPicture() {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, S(82), S(78));
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, S(82), S(78)};
  SetBkColor(dc, kSignBlue);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

TEST(ScaledLayout, EveryRectangleIsTheLayoutAt96DpiScaled) {
  host::MoveCursorTo(5, 5);
  // The add-in's alert (350 x 108 at 96 DPI, its picture 82 x 78) with the
  // close and drop-down buttons shown and a header cut before them; with two
  // image buttons, and without.
  for (const int imageButtons : {2, 0}) {
    SCOPED_TRACE(testing::Message() << imageButtons << " image buttons");
    alerts::TDesktopAlert alert(nullptr);
    platform::TPopupMenu menu(nullptr);
    alert.SetDropDownMenu(&menu);
    alert.SetHeaderText(std::u16string(120, u'З'));
    alert.SetMessageText(u"Сообщение");
    const std::unique_ptr<platform::TPicture> picture =
        platform::PictureOfBitmap(platform::UniqueBitmap(ScaledPicture()));
    alert.SetImage(picture.get());
    alert.Location().SetWidth(S(350));
    alert.Location().SetHeight(S(108));
    for (int i = 0; i < imageButtons; ++i) alert.Buttons().Add();
    alert.StyleOptions()->SetDisplayDuration(0);
    ASSERT_TRUE(alert.Execute());
    platform::TDesktopAlertForm* form = alert.AlertWindow();
    ASSERT_EQ(form->Dpi(), TestDpi());
    const auto& buttons = alert.AlertButtonControls();
    ASSERT_EQ(buttons.size(), static_cast<std::size_t>(imageButtons));
    struct Row {
      std::string name;
      RECT at96;  // client coordinates at 96 DPI
      RECT actual;
    };
    std::vector<Row> rows = {
        {"picture", {8, 13, 8 + 82, 13 + 78}, platform::WinRect(form->PictureRect())},
        // From 5 right of the picture to 4 left of the drop-down button, one
        // line of the bold icon font high.
        {"header", {95, 13, 317 - 4, 13 + 13}, platform::WinRect(form->HeaderRect())},
        // 8 right of the header, below it, to the drop-down button, down to
        // 2 above the image buttons, or 13 above the bottom.
        {"message", {103, 26, 317, imageButtons ? 108 - 23 - 2 : 108 - 13}, platform::WinRect(form->MessageRect())},
        {"close button", {350 - 17, 10, 350 - 2, 25}, platform::WinRect(form->CloseButton()->Bounds())},
        {"drop-down button", {350 - 33, 10, 350 - 18, 25}, platform::WinRect(form->DropDownButton()->Bounds())},
    };
    for (int i = 0; i < imageButtons; ++i) {
      rows.push_back({"image button " + std::to_string(i),
                      {2 + 22 * i, 108 - 23, 2 + 22 * i + 21, 108 - 2},
                      platform::WinRect(buttons[static_cast<std::size_t>(i)]->Bounds())});
    }
    for (const Row& row : rows) {
      const RECT want{S(row.at96.left), S(row.at96.top), S(row.at96.right), S(row.at96.bottom)};
      SCOPED_TRACE(testing::Message() << row.name << ": " << Describe(row.actual)
                                      << ", at 96 DPI " << Describe(row.at96) << " scaled "
                                      << Describe(want));
      EXPECT_NEAR(row.actual.left, want.left, 1);
      EXPECT_NEAR(row.actual.top, want.top, 1);
      EXPECT_NEAR(row.actual.right, want.right, 1);
      EXPECT_NEAR(row.actual.bottom, want.bottom, 1);
    }
    alert.CloseAlert(true);
    Host::Pump(50);
  }
}

// ---- A client that is not aware of the display scale -----------------------------------------

// Makes the calling thread unaware of the scale for its lifetime; the windows
// the thread makes meanwhile are scaled by the system.
class UnawareThread {
 public:
  UnawareThread() {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    set_ = reinterpret_cast<SetContext>(GetProcAddress(user, "SetThreadDpiAwarenessContext"));
    if (set_) old_ = set_(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)));  // UNAWARE
  }
  ~UnawareThread() {
    if (set_ && old_) set_(old_);
  }
  bool Active() const { return old_ != nullptr; }

 private:
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  SetContext set_ = nullptr;
  HANDLE old_ = nullptr;
};

TEST(UnawareClient, NothingChangesForAClientThatIsNotAwareOfTheScale) {
  UnawareThread unaware;
  if (!unaware.Active()) GTEST_SKIP() << "no per-thread awareness on this system";
  {
    Host host;
    ASSERT_TRUE(host.Load(test::BuiltFile(host::kAddinFileName)));
    host::ShellSpy spy(host.Module());
    host::Component* notilka = host.Attach(L"TV8Notilka");
    ASSERT_NE(notilka, nullptr);
    auto added = spy.Last(NIM_ADD);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(IconSize(added->hIcon).cx, 32);

    ASSERT_TRUE(host.Call(*notilka, L"CreateDesktopAlert",
                          {Arg::Text(L"Заголовок"), Arg::Text(L"Сообщение")})
                    .ok);
    Host::Pump(300);
    auto shown = VisibleAlerts();
    ASSERT_EQ(shown.size(), 1u);
    // Sizes and places as this thread sees the screen: those of 96 DPI.
    const RECT r = WindowRect(shown[0]);
    const RECT work = WorkArea();
    EXPECT_EQ(r.right - r.left, 350);
    EXPECT_EQ(r.bottom - r.top, 108);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    host.Unload();
  }
}

}  // namespace
