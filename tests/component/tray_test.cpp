// The tray icon, its menu, the window commands and the balloons, driven the
// way a user and a 1C script would: real clicks on the icon in Wine's
// notification area, and what the add-in hands the shell read from its calls.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "Desktop.h"
#include "TrayEvents.h"
#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::test::BuiltFile;

namespace {

std::string Ansi(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// \u0421 is the Cyrillic capital Es.
const std::wstring kConstructionHint = L"1C: Предприятие";
const std::wstring kDefaultHint = L"1\u0421:Предприятие";
const std::wstring kClose = L"Закрыть 1C";
const std::wstring kHide = L"Спрятать окно 1\u0421";
const std::wstring kShow = L"Показать окно 1\u0421";
const std::wstring kExt1 = L"Внешнее событие 1";
const std::wstring kExt2 = L"Внешнее событие 2";

// The size of the wide shell record the add-in hands the shell: the V2 layout
// of the architecture.
constexpr DWORD kShellRecordSize = sizeof(void*) == 8 ? 952 : 936;
static_assert(kShellRecordSize == NOTIFYICONDATAW_V2_SIZE);

// The icon resource "C1": the letters 1C in red on yellow, 16 x 16.
constexpr COLORREF kIconYellow = RGB(255, 221, 0);
constexpr COLORREF kIconRed = RGB(204, 0, 0);
const char* const kIconRows[16] = {
    "................", "................", "................", "...#.....####...",
    "..##....##..##..", ".###....##......", "...#....##......", "...#....##......",
    "...#....##......", "...#....##......", "...#....##......", "...#....##..##..",
    ".#####...####...", "................", "................", "................",
};

int Distance(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
         std::abs(GetBValue(a) - GetBValue(b));
}

// How many of the 256 cells of the resource's picture the icon shows in
// the wrong colour: the icon is drawn on grey at its own size, and the
// middle of each cell is compared with red and yellow.
int IconMismatches(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 256;
  BITMAP color{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof color, &color);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  const int size = color.bmWidth;
  if (size < 16) return 256;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(dc, canvas);
  const RECT all{0, 0, size, size};
  SetBkColor(dc, RGB(128, 128, 128));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  int wrong = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const COLORREF want = kIconRows[y][x] == '#' ? kIconRed : kIconYellow;
      const COLORREF other = kIconRows[y][x] == '#' ? kIconYellow : kIconRed;
      const COLORREF got = GetPixel(dc, x * size / 16 + size / 32, y * size / 16 + size / 32);
      if (Distance(got, want) >= Distance(got, other) || Distance(got, want) > 90) ++wrong;
    }
  }
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return wrong;
}

// Writes an icon file of one image, size x size, 32 bits per pixel, in one
// opaque colour.
bool WriteSolidIcon(const std::wstring& path, int size, COLORREF colour) {
  const std::size_t pixels = static_cast<std::size_t>(size) * size;
  const std::size_t maskRow = static_cast<std::size_t>((size + 31) / 32) * 4;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = size;
  info.biHeight = size * 2;  // the colour image and its mask
  info.biPlanes = 1;
  info.biBitCount = 32;
  std::string image(reinterpret_cast<const char*>(&info), sizeof info);
  for (std::size_t i = 0; i < pixels; ++i) {
    const char bgra[4] = {static_cast<char>(GetBValue(colour)), static_cast<char>(GetGValue(colour)),
                          static_cast<char>(GetRValue(colour)), static_cast<char>(0xFF)};
    image.append(bgra, 4);
  }
  image.append(maskRow * static_cast<std::size_t>(size), '\0');
  std::string file;
  const auto put16 = [&](unsigned v) { file.push_back(char(v & 0xFF)); file.push_back(char(v >> 8)); };
  const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  put16(0);
  put16(1);  // an icon
  put16(1);  // one image
  file.push_back(static_cast<char>(size >= 256 ? 0 : size));
  file.push_back(static_cast<char>(size >= 256 ? 0 : size));
  file.push_back(0);
  file.push_back(0);
  put16(1);
  put16(32);
  put32(static_cast<std::uint32_t>(image.size()));
  put32(22);
  file += image;
  std::ofstream out(host::ToUtf8(path).c_str(), std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return out.good();
}

struct ClassCount {
  const wchar_t* name;
  int n;
};

BOOL CALLBACK CountOfClass(HWND w, LPARAM lp) {
  auto* c = reinterpret_cast<ClassCount*>(lp);
  if (host::ClassNameOf(w) == c->name) ++c->n;
  return TRUE;
}

// The windows of a class among the children of a window.
int ChildWindowsOfClass(HWND parent, const wchar_t* className) {
  ClassCount count{className, 0};
  EnumChildWindows(parent, &CountOfClass, reinterpret_cast<LPARAM>(&count));
  return count.n;
}

class TrayTest : public test::ShellNotilkaTest {
 protected:
  HWND IconWindow() const { return added_.hWnd; }
  // Posts a notification as the shell would send it.
  void Notify(LPARAM event) {
    PostIconNotice(event);
    Host::Pump(100);
  }
  RECT IconRect() {
    if (iconRect_) return *iconRect_;
    host::TrayLocateOptions options;
    options.callbackMessage = added_.uCallbackMessage;
    auto rect = host::TrayIconRect(added_.hWnd, added_.uID, options);
    EXPECT_TRUE(rect.has_value()) << host::DescribeWindows();
    iconRect_ = rect;
    return rect.value_or(RECT{});
  }
  // Opens the menu with a real right click and returns its captions; the
  // menu is closed again, or the item at pick is clicked.
  std::vector<std::string> OpenMenu(int pick = -1) {
    const RECT icon = IconRect();
    const POINT at = host::CenterOf(icon);
    std::vector<std::string> captions;
    bool opened = false;
    Host::Pump(300);
    host::UserActor actor([&] {
      host::RightClickAt(at.x, at.y);
      HMENU menu = nullptr;
      for (int i = 0; i < 100 && !menu; ++i) {
        Sleep(20);
        menu = host::FindOpenPopupMenu();
      }
      if (!menu) return;
      opened = true;
      wideCaptions_.clear();
      for (const auto& item : host::MenuItems(menu)) {
        captions.push_back(item.text);
        wideCaptions_.push_back(item.wtext);
      }
      if (pick >= 0) {
        host::ClickMenuItem(menu, pick);
      } else {
        host::CloseOpenMenus(2000);
      }
    });
    EXPECT_TRUE(actor.Wait(10000));
    Host::Pump(200);
    if (!opened) captions.push_back("(no menu)");
    return captions;
  }

  std::optional<RECT> iconRect_;
  std::vector<std::wstring> wideCaptions_;  // of the menu OpenMenu saw last
};

std::vector<std::string> Captions(std::initializer_list<const std::wstring*> items) {
  std::vector<std::string> out;
  for (const std::wstring* item : items) out.push_back(Ansi(*item));
  return out;
}

// ---- Construction and the hint --------------------------------------------------------

TEST_F(TrayTest, ConstructionAddsTheIconWithItsHintAndPicture) {
  EXPECT_TRUE(added_.wide);
  EXPECT_EQ(added_.cbSize, kShellRecordSize);
  EXPECT_EQ(added_.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(added_.szTipW, kConstructionHint);
  EXPECT_EQ(added_.szTipW[1], L'C');  // the Latin letter
  ASSERT_NE(added_.hIcon, nullptr);
  // The resource's one 16 x 16 image, loaded at the standard icon size.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(added_.hIcon, &info));
  BITMAP color{};
  GetObjectW(info.hbmColor, sizeof color, &color);
  EXPECT_EQ(color.bmWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(color.bmHeight, GetSystemMetrics(SM_CYICON));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // And it is the picture of the resource: the letters 1C in red on yellow.
  EXPECT_LE(IconMismatches(added_.hIcon), 12);
  // The icon's window is a hidden top-level window.
  EXPECT_EQ(GetParent(added_.hWnd), nullptr);
  EXPECT_FALSE(IsWindowVisible(added_.hWnd));
}

TEST_F(TrayTest, SetHintCutsTheTooltipButNotTheEventData) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    std::wstring tip;
  } cases[] = {
      {"default", {}, kDefaultHint},
      {"plain", {Arg::Text(L"Учёт")}, L"Учёт"},
      {"empty", {Arg::Text(L"")}, L""},
      {"long", {Arg::Text(std::wstring(300, L'ж'))}, std::wstring(127, L'ж')},
      {"outside the code page", {Arg::Text(L"a漢b")}, L"a漢b"},
      {"megabyte", {Arg::Text(std::wstring(1 << 20, L'x'))}, std::wstring(127, L'x')},
      {"number", {Arg::Int(5)}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spy->Clear();
    ASSERT_TRUE(Call(L"Хинт", c.args).ok);
    auto last = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->wide);
    EXPECT_EQ(last->szTipW, c.tip);
    EXPECT_EQ(last->uFlags & NIF_INFO, 0u);
  }
}

// ---- Clicks -------------------------------------------------------------------------------

TEST_F(TrayTest, AClickIsReportedOnceAfterTheDoubleClickTime) {
  const std::wstring hint(200, L'я');
  ASSERT_TRUE(Call(L"SetHint", {Arg::Text(hint)}).ok);
  const POINT at = host::CenterOf(IconRect());
  host.events.clear();
  const double pressed = NowMs();
  ASSERT_TRUE(host::ClickAt(at.x, at.y));
  Host::PumpUntil([&] { return !Events(L"TRAY_ICON_CLICK").empty(); }, 3000);
  Host::Pump(700);
  auto clicks = Events(L"TRAY_ICON_CLICK");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].source, L"NOTILKA");
  EXPECT_EQ(clicks[0].data, hint);  // the whole hint, not the cut tooltip
  EXPECT_GE(clicks[0].timeMs - pressed, GetDoubleClickTime() * 0.8);
  EXPECT_TRUE(Events(L"TRAY_ICON_DBLCLICK").empty());
}

TEST_F(TrayTest, ADoubleClickShowsTheMainWindowAndIsReportedAlone) {
  ShowWindow(host.MainWindow(), SW_HIDE);
  const POINT at = host::CenterOf(IconRect());
  host.events.clear();
  ASSERT_TRUE(host::DoubleClickAt(at.x, at.y));
  Host::PumpUntil([&] { return !Events(L"TRAY_ICON_DBLCLICK").empty(); }, 3000);
  Host::Pump(GetDoubleClickTime() + 300);
  auto doubles = Events(L"TRAY_ICON_DBLCLICK");
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0].data, L"1C: Предприятие");
  EXPECT_TRUE(Events(L"TRAY_ICON_CLICK").empty());
  EXPECT_TRUE(IsWindowVisible(host.MainWindow()));
}

// ---- The menu ------------------------------------------------------------------------------

TEST_F(TrayTest, TheMenuListsTheFiveEntriesLetterForLetter) {
  const auto captions = OpenMenu();
  EXPECT_EQ(captions, Captions({&kClose, &kHide, &kShow, &kExt1, &kExt2}));
  ASSERT_EQ(captions.size(), 5u);
  EXPECT_EQ(captions[0].back(), 'C');     // Latin C
  EXPECT_EQ(captions[1].back(), '\xD1');  // Cyrillic С in code page 1251
  EXPECT_EQ(captions[2].back(), '\xD1');
  // The same entries read through the wide interface.
  EXPECT_EQ(wideCaptions_, (std::vector<std::wstring>{kClose, kHide, kShow, kExt1, kExt2}));
}

TEST_F(TrayTest, MenuEntriesRaiseEventsAndActOnTheMainWindow) {
  OpenMenu(3);
  auto ext1 = Events(L"EXT_MESSAGE1_CLICK");
  ASSERT_EQ(ext1.size(), 1u);
  EXPECT_EQ(ext1[0].data, L"");
  OpenMenu(4);
  EXPECT_EQ(Events(L"EXT_MESSAGE2_CLICK").size(), 1u);

  ASSERT_TRUE(IsWindowVisible(host.MainWindow()));
  OpenMenu(1);
  EXPECT_FALSE(IsWindowVisible(host.MainWindow()));
  OpenMenu(2);
  EXPECT_TRUE(IsWindowVisible(host.MainWindow()));

  // "Закрыть 1C" asks the main window to close; this host only counts it.
  static int closes = 0;
  static WNDPROC original = nullptr;
  closes = 0;
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      host.MainWindow(), GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CLOSE) {
          ++closes;
          return 0;
        }
        return CallWindowProcW(original, w, m, wp, lp);
      })));
  OpenMenu(0);
  SetWindowLongPtrW(host.MainWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(host.events.size(), 2u);  // only the two menu events
}

struct MenuStep {
  int property;  // 0: ПоказыватьМеню, 1: ПоказыватьДополнительныеПунктыМеню
  bool value;
};
struct MenuCase {
  const char* name;
  std::vector<MenuStep> steps;
  bool shown, extra;  // what the two properties read back afterwards
  std::vector<const std::wstring*> expected;  // the menu a right click opens; none when empty
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenuProperties : public TrayTest, public testing::WithParamInterface<MenuCase> {};

// Two flags, both set at the start: each reads back what was written last,
// a write of the value it has changes nothing (not even a call of the
// shell), and the menu shows the extra entries only while both are set.
TEST_P(TrayMenuProperties, TwoFlagsAndTheEntriesTheyShow) {
  const wchar_t* names[] = {L"ПоказыватьМеню", L"ПоказыватьДополнительныеПунктыМеню"};
  bool flags[] = {true, true};
  for (const auto& step : GetParam().steps) {
    SCOPED_TRACE(testing::Message() << "property " << step.property << " := " << step.value);
    const bool changes = flags[step.property] != step.value;
    flags[step.property] = step.value;
    spy->Clear();
    ASSERT_TRUE(host.SetProp(*notilka, names[step.property], Arg::Bool(step.value)));
    if (!changes) {
      EXPECT_EQ(spy->Count(), 0u);
    }
  }
  const bool reads[] = {GetParam().shown, GetParam().extra};
  for (int p = 0; p < 2; ++p) {
    auto value = host.GetProp(*notilka, names[p]);
    ASSERT_TRUE(value.has_value()) << p;
    EXPECT_EQ(value->TagDword(), 11u) << p;
    EXPECT_EQ(value->bytes[0], reads[p] ? 1 : 0) << p;
  }

  const auto captions = OpenMenu();
  if (GetParam().expected.empty()) {
    EXPECT_EQ(captions, std::vector<std::string>{"(no menu)"});
  } else {
    std::vector<std::string> want;
    for (const std::wstring* e : GetParam().expected) want.push_back(Ansi(*e));
    EXPECT_EQ(captions, want);
  }
}

const std::vector<const std::wstring*> kStandard = {&kClose, &kHide, &kShow, &kExt1, &kExt2};
const std::vector<const std::wstring*> kWithoutExtras = {&kClose, &kHide, &kShow};

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuProperties,
    testing::Values(
        MenuCase{"untouched", {}, true, true, kStandard},
        MenuCase{"extra_off", {{1, false}}, true, false, kWithoutExtras},
        MenuCase{"extra_off_twice", {{1, false}, {1, false}}, true, false, kWithoutExtras},
        MenuCase{"extra_off_on", {{1, false}, {1, true}}, true, true, kStandard},
        MenuCase{"extra_on_again", {{1, true}, {1, true}}, true, true, kStandard},
        MenuCase{"menu_off", {{0, false}}, false, true, {}},
        MenuCase{"menu_off_twice", {{0, false}, {0, false}}, false, true, {}},
        MenuCase{"menu_off_extra_off", {{0, false}, {1, false}}, false, false, {}},
        MenuCase{"menu_off_extra_off_on", {{0, false}, {1, false}, {1, true}}, false, true, {}},
        MenuCase{"menu_off_on", {{0, false}, {0, true}}, true, true, kStandard},
        MenuCase{"menu_on_again", {{0, true}, {0, true}}, true, true, kStandard},
        MenuCase{"extra_off_menu_off_on", {{1, false}, {0, false}, {0, true}}, true, false,
                 kWithoutExtras},
        MenuCase{"menu_off_extra_off_menu_on", {{0, false}, {1, false}, {0, true}}, true, false,
                 kWithoutExtras},
        MenuCase{"both_off_both_on", {{0, false}, {1, false}, {1, true}, {0, true}}, true, true,
                 kStandard}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, MenuPropertiesTakeAnyRecord) {
  for (std::uint16_t tag = 0; tag < 0x40; ++tag) {
    host::Value v{};
    v.SetTag(tag);
    EXPECT_TRUE(notilka->SetPropVal(1, &v)) << tag;
  }
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню", Arg::Text(L"1")));
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Double(0.5)));  // truncates to 0
  auto extra = host.GetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->bytes[0], 1);
  auto shown = host.GetProp(*notilka, L"ПоказыватьМеню");
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->bytes[0], 0);
  EXPECT_EQ(OpenMenu(), std::vector<std::string>{"(no menu)"});
}

// A right click with the menu off opens no menu window at all and leaves
// the foreground where it was; the click is no event either.
TEST_F(TrayTest, ARightClickWithTheMenuOffOpensNothing) {
  ASSERT_TRUE(host.SetProp(*notilka, L"PropertyShowPopup", Arg::Bool(false)));
  const POINT at = host::CenterOf(IconRect());
  SetForegroundWindow(host.MainWindow());
  Host::Pump(200);
  const HWND foreground = GetForegroundWindow();
  host.events.clear();
  int menusSeen = 0;
  host::UserActor actor([&] {
    host::RightClickAt(at.x, at.y);
    for (int i = 0; i < 50; ++i) {
      Sleep(20);
      menusSeen += static_cast<int>(host::OpenPopupMenuWindows().size());
    }
  });
  ASSERT_TRUE(actor.Wait(10000));
  Host::Pump(200);
  EXPECT_EQ(menusSeen, 0);
  EXPECT_TRUE(host::OpenPopupMenuWindows().empty());
  EXPECT_NE(GetForegroundWindow(), IconWindow());
  EXPECT_EQ(GetForegroundWindow(), foreground);
  EXPECT_TRUE(host.events.empty());
  // Shown again, the same click opens the standard menu.
  ASSERT_TRUE(host.SetProp(*notilka, L"PropertyShowPopup", Arg::Bool(true)));
  EXPECT_EQ(OpenMenu(), Captions({&kClose, &kHide, &kShow, &kExt1, &kExt2}));
}

// ---- Window commands -------------------------------------------------------------------------

TEST_F(TrayTest, HideFromTaskPanelMakesTheDesktopTheOwner) {
  HWND main = host.MainWindow();
  const auto desktop = reinterpret_cast<LONG_PTR>(GetDesktopWindow());
  ASSERT_TRUE(Call(L"УбратьИзПанелиЗадач").ok);
  EXPECT_EQ(GetWindowLongPtrW(main, GWLP_HWNDPARENT), desktop);
  ASSERT_TRUE(Call(L"HideFromTaskPanel").ok);
  EXPECT_EQ(GetWindowLongPtrW(main, GWLP_HWNDPARENT), desktop);
  // Showing through the menu takes the owner away and sets it again.
  ShowWindow(main, SW_HIDE);
  OpenMenu(2);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(GetWindowLongPtrW(main, GWLP_HWNDPARENT), desktop);
}

// ---- The icon's picture ------------------------------------------------------------------------

TEST_F(TrayTest, SetTrayIconLoadsIconFilesOnly) {
  const std::wstring dir = Host::ExeDir();
  const std::wstring notIcon = dir + L"\\not-an-icon.ico";
  std::ofstream(host::ToUtf8(notIcon).c_str()) << "this is text";
  const std::wstring icon = dir + L"\\C1.ico";
  struct Case {
    const char* name;
    std::wstring path;
    bool ok;
    bool changes;
  } cases[] = {
      {"default", L"", true, false},
      {"missing", dir + L"\\missing.ico", true, false},
      {"directory", dir, true, false},
      {"not an icon", notIcon, false, false},
      {"icon", icon, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HICON before = spy->Last()->hIcon;
    spy->Clear();
    auto r = c.path.empty() ? Call(L"SetTrayIcon") : Call(L"Иконка", {Arg::Text(c.path)});
    EXPECT_EQ(r.ok, c.ok);
    auto last = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(last.has_value());  // the icon is refreshed in every case
    EXPECT_EQ(last->hIcon != before, c.changes);
    EXPECT_NE(last->hIcon, nullptr);
  }
  DeleteFileW(notIcon.c_str());
}

// ---- Balloons ------------------------------------------------------------------------------------

TEST_F(TrayTest, ShowBalloonHandsTheShellTextTitleKindAndTimeout) {
  spy->Clear();
  ASSERT_TRUE(Call(L"Баллун", {Arg::Text(L"abc")}).ok);
  const auto calls = spy->CallsOf(NIM_MODIFY);
  ASSERT_EQ(calls.size(), 2u);
  // First the old balloon goes, then the new one comes.
  EXPECT_TRUE(calls[0].uFlags & NIF_INFO);
  EXPECT_EQ(calls[0].szInfoW, L"");
  EXPECT_TRUE(calls[1].uFlags & NIF_INFO);
  EXPECT_EQ(calls[1].szInfoW, L"abc");
  EXPECT_EQ(calls[1].szInfoTitleW, L"Информация:");
  EXPECT_EQ(calls[1].dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_EQ(calls[1].uTimeout, 60000u);
  // Later refreshes carry no balloon.
  ASSERT_TRUE(Call(L"SetHint", {Arg::Text(L"x")}).ok);
  EXPECT_EQ(spy->Last(NIM_MODIFY)->uFlags & NIF_INFO, 0u);
}

TEST_F(TrayTest, BalloonKindsAndLengths) {
  struct Case {
    std::int32_t kind;
    DWORD flag;
  } kinds[] = {{0, NIIF_NONE}, {1, NIIF_INFO}, {2, NIIF_WARNING}, {3, NIIF_ERROR},
               {7, NIIF_INFO}, {-1, NIIF_INFO}, {256, NIIF_INFO}};
  for (const auto& k : kinds) {
    ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"t"), Arg::Text(L"h"), Arg::Int(k.kind),
                                      Arg::Int(0)})
                    .ok);
    EXPECT_EQ(spy->Last(NIM_MODIFY)->dwInfoFlags, k.flag) << k.kind;
  }
  const std::wstring title(100, L'Т'), text(300, L'т');
  ASSERT_TRUE(
      Call(L"ShowBalloon", {Arg::Text(text), Arg::Text(title), Arg::Int(1), Arg::Int(0)}).ok);
  EXPECT_EQ(spy->Last(NIM_MODIFY)->szInfoTitleW, title.substr(0, 63));
  EXPECT_EQ(spy->Last(NIM_MODIFY)->szInfoW, text.substr(0, 255));
  // A click reports the whole title as the message and the text as data.
  host.events.clear();
  Notify(NIN_BALLOONUSERCLICK);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].source, L"NOTILKA");
  EXPECT_EQ(host.events[0].message, title);
  EXPECT_EQ(host.events[0].data, text);
}

TEST_F(TrayTest, TheBalloonComesBackUntilItsPeriodEnds) {
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"abc"), Arg::Text(L"Информация:"), Arg::Int(2),
                                    Arg::Int(1)})
                  .ok);
  // Each timeout brings it back.
  for (int i = 0; i < 3; ++i) {
    spy->Clear();
    Notify(NIN_BALLOONTIMEOUT);
    auto last = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(last.has_value()) << i;
    EXPECT_EQ(last->szInfoW, L"abc");
    EXPECT_EQ(last->dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  }
  // The click changes nothing about the repetition.
  Notify(NIN_BALLOONUSERCLICK);
  auto clicked = Events(L"Информация:");
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].data, L"abc");
  // After the period the stop timer takes it away, and it stays away.
  spy->Clear();
  Host::PumpUntil([&] { return spy->Count() > 0; }, 2500);
  auto hidden = spy->Last(NIM_MODIFY);
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->uFlags & NIF_INFO);
  EXPECT_EQ(hidden->szInfoW, L"");
  spy->Clear();
  Notify(NIN_BALLOONTIMEOUT);
  EXPECT_EQ(spy->Count(), 0u);
}

TEST_F(TrayTest, APeriodOfZeroStartsNoStopTimer) {
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"abc"), Arg::Text(L""), Arg::Int(1),
                                    Arg::Int(0)})
                  .ok);
  spy->Clear();
  Host::Pump(1500);
  EXPECT_EQ(spy->Count(), 0u);
  Notify(NIN_BALLOONTIMEOUT);
  EXPECT_EQ(spy->Last(NIM_MODIFY)->szInfoW, L"abc");
  // An empty title gives an empty message.
  host.events.clear();
  Notify(NIN_BALLOONUSERCLICK);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].message, L"");
}

// Whether a call hid the balloon: the balloon flag with an empty text.
bool HidesBalloon(const host::NotifyCall& call) {
  return call.message == NIM_MODIFY && (call.uFlags & NIF_INFO) && call.szInfoW.empty();
}

TEST_F(TrayTest, ASecondBalloonRestartsTheStopTimer) {
  const double first = NowMs();
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"one"), Arg::Text(L"t"), Arg::Int(1),
                                    Arg::Int(1)}).ok);
  Host::Pump(600);
  const double second = NowMs();
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"two"), Arg::Text(L"t"), Arg::Int(1),
                                    Arg::Int(1)}).ok);
  spy->Clear();
  // The first period would end 400 ms from here; only the restarted one counts.
  ASSERT_TRUE(Host::PumpUntil([&] { return spy->Count() > 0; }, 2500));
  const double hiddenAt = NowMs();
  EXPECT_GE(hiddenAt - second, 850.0) << "hidden " << hiddenAt - first << " ms after the first call";
  auto calls = spy->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(HidesBalloon(calls[0]));
  // And no second stop follows.
  spy->Clear();
  Host::Pump(1500);
  EXPECT_EQ(spy->Count(), 0u);
}

int hostTimerTicks = 0;
void CALLBACK HostTimer500(HWND, UINT, UINT_PTR, DWORD) { ++hostTimerTicks; }

TEST_F(TrayTest, TheStopTimerNeedsNoForeignWindow) {
  HWND main = host.MainWindow();
  struct Case {
    const char* name;
    bool dialog;  // a dialog of the host is active and closes before the period ends
    bool hostTimer;  // the active window runs a timer 500 of the host's own
  } cases[] = {
      {"the active dialog closes first", true, false},
      {"the host's own timer 500", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND dialog = nullptr;
    if (c.dialog) {
      dialog = CreateWindowExW(0, L"STATIC", L"Диалог", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                               100, 300, 200, main, nullptr, GetModuleHandleW(nullptr), nullptr);
      ASSERT_NE(dialog, nullptr);
      SetForegroundWindow(dialog);
      SetActiveWindow(dialog);
      ASSERT_EQ(GetActiveWindow(), dialog);
    } else {
      SetForegroundWindow(main);
      SetActiveWindow(main);
      ASSERT_EQ(GetActiveWindow(), main);
    }
    if (c.hostTimer) {
      hostTimerTicks = 0;
      ASSERT_TRUE(SetTimer(main, 500, 100, &HostTimer500));
    }
    ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"abc"), Arg::Text(L"t"), Arg::Int(1),
                                      Arg::Int(1)}).ok);
    if (dialog) DestroyWindow(dialog);
    spy->Clear();
    const double start = NowMs();
    EXPECT_TRUE(Host::PumpUntil([&] { return spy->Count() > 0; }, 2500));
    EXPECT_GE(NowMs() - start, 800.0);
    auto calls = spy->Calls();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(!calls.empty() && HidesBalloon(calls[0]));
    // Ended: a later timeout does not bring it back.
    spy->Clear();
    Notify(NIN_BALLOONTIMEOUT);
    EXPECT_EQ(spy->Count(), 0u);
    ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L""), Arg::Text(L""), Arg::Int(1), Arg::Int(0)}).ok);
    if (c.hostTimer) {
      // The host's timer ran all along and runs on.
      EXPECT_GE(hostTimerTicks, 6);
      const int before = hostTimerTicks;
      Host::Pump(500);
      EXPECT_GE(hostTimerTicks - before, 2);
      EXPECT_TRUE(KillTimer(main, 500));
    }
  }
}

// ---- The owner steps of showing the main window ------------------------------------------

#if defined(_WIN64)
using SetLongFn = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
constexpr char kSetLongName[] = "SetWindowLongPtrW";
using LongValue = LONG_PTR;
#else
using SetLongFn = LONG(WINAPI*)(HWND, int, LONG);
constexpr char kSetLongName[] = "SetWindowLongW";
using LongValue = LONG;
#endif

struct OwnerWrite {
  HWND window;
  LONG_PTR value;
};
std::vector<OwnerWrite> ownerWrites;
SetLongFn realSetLong = nullptr;

LongValue WINAPI RecordingSetLong(HWND window, int index, LongValue value) {
  if (index == GWLP_HWNDPARENT) ownerWrites.push_back({window, static_cast<LONG_PTR>(value)});
  return realSetLong(window, index, value);
}

TEST_F(TrayTest, ShowingTheMainWindowRedoesItsOwnerOnlyAfterHidingFromTheTaskPanel) {
  host::ImportPatch patch(host.Module(), "user32.dll", kSetLongName,
                          reinterpret_cast<void*>(&RecordingSetLong));
  ASSERT_TRUE(patch.Installed());
  realSetLong = reinterpret_cast<SetLongFn>(patch.Original());
  HWND main = host.MainWindow();
  const auto desktop = reinterpret_cast<LONG_PTR>(GetDesktopWindow());
  const POINT icon = host::CenterOf(IconRect());
  const auto showByMenu = [&] { OpenMenu(2); };
  const auto showByDoubleClick = [&] {
    host::DoubleClickAt(icon.x, icon.y);
    Host::PumpUntil([&] { return !Events(L"TRAY_ICON_DBLCLICK").empty(); }, 3000);
    Host::Pump(GetDoubleClickTime() + 200);
  };
  const auto showByAlertClick = [&] {
    ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"h"), Arg::Text(L"Сообщение")}).ok);
    Host::Pump(400);
    HWND alert = nullptr;
    for (HWND w : host::ProcessWindowsOfClass(L"NotilkaDesktopAlert")) {
      if (IsWindowVisible(w)) alert = w;
    }
    ASSERT_NE(alert, nullptr);
    RECT r{};
    GetWindowRect(alert, &r);
    ownerWrites.clear();  // the alert's own owner is not the point here
    host::ClickAt(r.left + 110, r.top + 36);
    Host::PumpUntil([&] { return !IsWindowVisible(alert); }, 1500);
    host::MoveCursorTo(5, 5);
  };
  struct Case {
    const char* name;
    bool hidden;  // "HideFromTaskPanel" was called before
    std::function<void()> show;
    std::vector<LONG_PTR> writes;  // owner values written on the main window, in order
  } cases[] = {
      {"menu, not hidden", false, showByMenu, {}},
      {"double click, not hidden", false, showByDoubleClick, {}},
      {"menu, hidden", true, showByMenu, {0, desktop}},
      {"double click, hidden", true, showByDoubleClick, {0, desktop}},
      // The alert's click shows the window without the owner steps.
      {"alert click, hidden", true, showByAlertClick, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hidden) {
      ASSERT_TRUE(Call(L"HideFromTaskPanel").ok);
    }
    ShowWindow(main, SW_HIDE);
    ownerWrites.clear();
    host.events.clear();
    c.show();
    std::vector<LONG_PTR> written;
    for (const OwnerWrite& w : ownerWrites) {
      if (w.window == main) written.push_back(w.value);
    }
    EXPECT_EQ(written, c.writes);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(GetWindowLongPtrW(main, GWLP_HWNDPARENT), c.hidden ? desktop : 0);
  }
}

// ---- The events, letter for letter ---------------------------------------------------------

TEST_F(TrayTest, EveryKindOfEventCarriesItsExactTexts) {
  const POINT icon = host::CenterOf(IconRect());
  const auto click = [&] { ASSERT_TRUE(host::ClickAt(icon.x, icon.y)); };
  const auto alertClick = [&](const std::wstring& hint) {
    ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"Заголовок"), Arg::Text(L"Текст"),
                                             Arg::Text(L""), Arg::Int(0), Arg::Bool(false),
                                             Arg::Text(hint)}).ok);
    Host::Pump(400);
    for (HWND w : host::ProcessWindowsOfClass(L"NotilkaDesktopAlert")) {
      if (!IsWindowVisible(w)) continue;
      RECT r{};
      GetWindowRect(w, &r);
      host::ClickAt(r.left + 110, r.top + 36);
    }
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    std::wstring message, data;
    std::function<void()> after;
  } cases[] = {
      {"click", [&] { Call(L"SetHint", {Arg::Text(L"Учёт 1C")}); click(); },
       L"TRAY_ICON_CLICK", L"Учёт 1C", {}},
      {"click with an empty hint", [&] { Call(L"SetHint", {Arg::Text(L"")}); click(); },
       L"TRAY_ICON_CLICK", L"", {}},
      {"double click", [&] {
         Call(L"SetHint", {Arg::Text(L"Двойной")});
         host::DoubleClickAt(icon.x, icon.y);
       }, L"TRAY_ICON_DBLCLICK", L"Двойной", {}},
      {"menu entry 1", [&] { OpenMenu(3); }, L"EXT_MESSAGE1_CLICK", L"", {}},
      {"menu entry 2", [&] { OpenMenu(4); }, L"EXT_MESSAGE2_CLICK", L"", {}},
      {"balloon click", [&] {
         Call(L"ShowBalloon", {Arg::Text(L"Текст баллуна"), Arg::Text(L"Заголовок баллуна"),
                               Arg::Int(1), Arg::Int(0)});
         Notify(NIN_BALLOONUSERCLICK);
       }, L"Заголовок баллуна", L"Текст баллуна",
       // An empty text takes the balloon away: it would stay on the screen
       // over later tests' windows until the shell's timeout.
       [&] { Call(L"ShowBalloon", {Arg::Text(L""), Arg::Text(L""), Arg::Int(1), Arg::Int(0)}); }},
      {"main timer", [&] { Call(L"SetMainTimer", {Arg::Int(150)}); }, L"MAIN_TIMER_EVENT",
       L"150", [&] { Call(L"KillMainTimer"); }},
      {"back timer", [&] { Call(L"SetBackTimer", {Arg::Int(120)}); }, L"BACK_TIMER_EVENT",
       L"120", {}},
      {"alert click with a hint", [&] { alertClick(L"id=7"); }, L"DESKTOP_ALERT_CLICK", L"id=7",
       {}},
      {"alert click with an empty hint", [&] { alertClick(L""); }, L"DESKTOP_ALERT_CLICK",
       L"Текст", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host::Pump(100);
    host.events.clear();
    c.act();
    EXPECT_TRUE(Host::PumpUntil([&] { return !host.events.empty(); }, 3000));
    if (c.after) c.after();
    // Long enough for a late click, a second timer event or a stray event.
    Host::Pump(GetDoubleClickTime() + 300);
    host::MoveCursorTo(5, 5);
    const auto& events = host.events;
    ASSERT_FALSE(events.empty());
    // One event; the main timer may have fired more than once, each the same.
    if (c.message != L"MAIN_TIMER_EVENT") {
      EXPECT_EQ(events.size(), 1u);
    }
    for (const auto& e : events) {
      EXPECT_EQ(e.source, L"NOTILKA");
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.data, c.data);
    }
  }
}

// The table of tray events both systems share, driven by real clicks on the
// icon and its menu, and the shell's notice of a click on the balloon.
TEST_F(TrayTest, EveryTrayActionGivesTheEventsOfTheSharedTable) {
  using test::TMainWindowAfter;
  using test::TTrayAction;
  const auto wide = [](const char16_t* text) {
    return std::wstring(text, text + std::char_traits<char16_t>::length(text));
  };
  // "Закрыть 1C" asks the main window to close; this host counts it.
  static int closes = 0;
  static WNDPROC original = nullptr;
  closes = 0;
  HWND main = host.MainWindow();
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      main, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CLOSE) {
          ++closes;
          return 0;
        }
        return CallWindowProcW(original, w, m, wp, lp);
      })));
  ASSERT_TRUE(IsWindowVisible(main));
  const POINT icon = host::CenterOf(IconRect());
  for (const auto& c : test::kTrayEventCases) {
    SCOPED_TRACE(c.name);
    if (c.hint) {
      ASSERT_TRUE(Call(L"SetHint", {Arg::Text(wide(c.hint))}).ok);
    }
    Host::Pump(100);
    host.events.clear();
    const int closesBefore = closes;
    switch (c.action) {
      case TTrayAction::Click:
        ASSERT_TRUE(host::ClickAt(icon.x, icon.y));
        break;
      case TTrayAction::DoubleClick:
        ASSERT_TRUE(host::DoubleClickAt(icon.x, icon.y));
        break;
      case TTrayAction::MenuEntry:
        OpenMenu(c.entry);
        break;
      case TTrayAction::BalloonClick:
        ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(wide(c.balloonText)),
                                          Arg::Text(wide(c.balloonTitle)), Arg::Int(1),
                                          Arg::Int(0)}).ok);
        Notify(NIN_BALLOONUSERCLICK);
        break;
    }
    if (c.message) {
      EXPECT_TRUE(Host::PumpUntil([&] { return !host.events.empty(); }, 3000));
    }
    // Long enough for a late click or a stray event.
    Host::Pump(GetDoubleClickTime() + 300);
    host::MoveCursorTo(5, 5);
    ASSERT_EQ(host.events.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(host.events[0].source, L"NOTILKA");
      EXPECT_EQ(host.events[0].message, wide(c.message));
      EXPECT_EQ(host.events[0].data, wide(c.data));
    }
    switch (c.window) {
      case TMainWindowAfter::AsItWas:
        break;
      case TMainWindowAfter::Shown:
        EXPECT_TRUE(IsWindowVisible(main));
        break;
      case TMainWindowAfter::Hidden:
        EXPECT_FALSE(IsWindowVisible(main));
        break;
      case TMainWindowAfter::CloseAsked:
        EXPECT_EQ(closes, closesBefore + 1);
        EXPECT_TRUE(IsWindow(main));
        break;
    }
  }
  SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  // An empty text takes the balloon away.
  Call(L"ShowBalloon", {Arg::Text(L""), Arg::Text(L""), Arg::Int(1), Arg::Int(0)});
}

// ---- The shell and the library's life ---------------------------------------------------------

TEST_F(TrayTest, TheIconComesBackWhenTheShellRestarts) {
  spy->Clear();
  SendMessageW(IconWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  auto again = spy->Last(NIM_ADD);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->hWnd, added_.hWnd);
  EXPECT_EQ(again->uID, added_.uID);
}

TEST_F(TrayTest, TheIconStaysWithTheObjectAndGoesWithTheLibrary) {
  spy->Clear();
  host.Detach(notilka);
  EXPECT_TRUE(spy->CallsOf(NIM_DELETE).empty());
  // The spy outlives the library and sees its unload.
  host.Unload();
  auto deleted = spy->CallsOf(NIM_DELETE);
  ASSERT_FALSE(deleted.empty());
  EXPECT_EQ(deleted[0].hWnd, added_.hWnd);
  EXPECT_EQ(deleted[0].uID, added_.uID);
  EXPECT_EQ(deleted[0].cbSize, kShellRecordSize);
  EXPECT_FALSE(IsWindow(added_.hWnd));
}

// A form that creates the object each time it opens: each new object takes
// over the one icon in its place, with construction's hint, picture, menu
// and window-command state, while the timers run on. The shell sees one
// icon added for the library's life and only modifications of it after.
TEST_F(TrayTest, EachNewObjectTakesOverTheOneIcon) {
  const std::wstring blue = Host::ExeDir() + L"\\takeover-blue.ico";
  ASSERT_TRUE(WriteSolidIcon(blue, 32, RGB(0, 0, 255)));
  const RECT place = IconRect();
  int adds = 0, deletes = 0;
  spy->onCall = [&](const host::NotifyCall& call) {
    if (call.message == NIM_ADD) ++adds;
    if (call.message == NIM_DELETE) ++deletes;
  };
  ASSERT_TRUE(Call(L"SetMainTimer", {Arg::Int(100)}).ok);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // What the previous form's script left behind.
    ASSERT_TRUE(Call(L"SetHint", {Arg::Text(L"Форма " + std::to_wstring(round))}).ok);
    ASSERT_TRUE(Call(L"SetTrayIcon", {Arg::Text(blue)}).ok);
    ASSERT_GT(IconMismatches(spy->Last(NIM_MODIFY)->hIcon), 200);
    ASSERT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Bool(round % 3 == 0)));
    ASSERT_TRUE(host.SetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(false)));
    ASSERT_TRUE(Call(L"HideFromTaskPanel").ok);
    spy->Clear();
    // The form closes and opens again; every second time the new object
    // comes while the old one still lives.
    if (round % 2 == 0) {
      host.Detach(notilka);
      notilka = host.Attach(L"TV8Notilka");
    } else {
      host::Component* next = host.Attach(L"TV8Notilka");
      host.Detach(notilka);
      notilka = next;
    }
    ASSERT_NE(notilka, nullptr);
    const auto calls = spy->Calls();
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
      EXPECT_EQ(call.message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(call.hWnd, added_.hWnd);
      EXPECT_EQ(call.uID, added_.uID);
    }
    EXPECT_EQ(calls.back().szTipW, kConstructionHint);
    EXPECT_LE(IconMismatches(calls.back().hIcon), 12);
    for (const wchar_t* name : {L"ПоказыватьМеню", L"ПоказыватьДополнительныеПунктыМеню"}) {
      auto flag = host.GetProp(*notilka, name);
      ASSERT_TRUE(flag.has_value());
      EXPECT_EQ(flag->bytes[0], 1);
    }
  }
  EXPECT_EQ(adds, 0);
  EXPECT_EQ(deletes, 0);
  spy->onCall = nullptr;
  DeleteFileW(blue.c_str());

  // One icon of ours, one icon window, one owner control, in the same place.
  EXPECT_EQ(host::ProcessWindowsOfClass(L"NotilkaTrayIcon"),
            std::vector<HWND>{added_.hWnd});
  EXPECT_EQ(ChildWindowsOfClass(host.MainWindow(), L"NotilkaControl"), 1);
  host::TrayLocateOptions options;
  options.callbackMessage = added_.uCallbackMessage;
  const auto now = host::TrayIconRect(added_.hWnd, added_.uID, options);
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(EqualRect(&*now, &place));
  // The menu is the standard one again.
  EXPECT_EQ(OpenMenu(), Captions({&kClose, &kHide, &kShow, &kExt1, &kExt2}));
  // The main timer of the first object ticks on, for the newest object.
  host.events.clear();
  EXPECT_TRUE(host.WaitForEvent(L"MAIN_TIMER_EVENT"));
  ASSERT_TRUE(Call(L"KillMainTimer").ok);
  // Not hidden from the task panel any more: a double click shows the main
  // window without its owner steps, and reports construction's hint.
  {
    host::ImportPatch patch(host.Module(), "user32.dll", kSetLongName,
                            reinterpret_cast<void*>(&RecordingSetLong));
    ASSERT_TRUE(patch.Installed());
    realSetLong = reinterpret_cast<SetLongFn>(patch.Original());
    ShowWindow(host.MainWindow(), SW_HIDE);
    ownerWrites.clear();
    host.events.clear();
    PostIconNotice(WM_LBUTTONDBLCLK);
    ASSERT_TRUE(host.WaitForEvent(L"TRAY_ICON_DBLCLICK"));
    EXPECT_EQ(Events(L"TRAY_ICON_DBLCLICK")[0].data, kConstructionHint);
    EXPECT_TRUE(IsWindowVisible(host.MainWindow()));
    EXPECT_TRUE(ownerWrites.empty());
  }
  // A shell that restarts gets the one icon again, as it is now.
  spy->Clear();
  SendMessageW(added_.hWnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  const auto again = spy->CallsOf(NIM_ADD);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].hWnd, added_.hWnd);
  EXPECT_EQ(again[0].szTipW, kConstructionHint);
  // And the library's unload takes it away.
  spy->Clear();
  host.Unload();
  auto deleted = spy->CallsOf(NIM_DELETE);
  ASSERT_FALSE(deleted.empty());
  for (const auto& call : deleted) EXPECT_EQ(call.hWnd, added_.hWnd);
  EXPECT_TRUE(spy->CallsOf(NIM_ADD).empty());
  EXPECT_FALSE(IsWindow(added_.hWnd));
}

}  // namespace
