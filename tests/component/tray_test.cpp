// The tray icon, its menu, the window commands and the balloons, driven the
// way a user and a 1C script would: real clicks on the icon in Wine's
// notification area, and what the add-in hands the shell read from its calls.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "Desktop.h"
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
  std::vector<const std::wstring*> expected;
};

class TrayMenuProperties : public TrayTest, public testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuProperties, AddAndRemoveEntries) {
  const wchar_t* names[] = {L"ПоказыватьМеню", L"ПоказыватьДополнительныеПунктыМеню"};
  for (const auto& step : GetParam().steps) {
    ASSERT_TRUE(host.SetProp(*notilka, names[step.property], Arg::Bool(step.value)));
  }
  const auto& expected = GetParam().expected;
  // Reading: the menu's root is always visible; entry 3 only exists with
  // four entries or more.
  auto shown = host.GetProp(*notilka, names[0]);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->bytes[0], 1);
  auto extra = host.GetProp(*notilka, names[1]);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->bytes[0], expected.size() >= 4 ? 1 : 0);
  EXPECT_EQ(extra->TagDword(), 11u);

  auto captions = OpenMenu();
  if (expected.empty()) {
    // An empty menu may open as an empty box or not at all.
    EXPECT_TRUE(captions.empty() || captions == std::vector<std::string>{"(no menu)"});
  } else {
    std::vector<std::string> want;
    for (const std::wstring* e : expected) want.push_back(Ansi(*e));
    EXPECT_EQ(captions, want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuProperties,
    testing::Values(
        MenuCase{"extra_off", {{1, false}}, {&kClose, &kHide, &kShow}},
        MenuCase{"extra_off_twice", {{1, false}, {1, false}}, {&kClose}},
        MenuCase{"extra_off_on", {{1, false}, {1, true}}, {&kClose, &kHide, &kShow, &kExt1, &kExt2}},
        MenuCase{"extra_on_again", {{1, true}},
                 {&kClose, &kHide, &kShow, &kExt1, &kExt2, &kExt1, &kExt2}},
        MenuCase{"menu_off", {{0, false}}, {}},
        MenuCase{"menu_off_extra_off", {{0, false}, {1, false}}, {}},
        MenuCase{"menu_off_on", {{0, false}, {0, true}}, {&kClose, &kHide, &kShow, &kExt1, &kExt2}},
        MenuCase{"menu_on_again", {{0, true}},
                 {&kClose, &kHide, &kShow, &kExt1, &kExt2, &kClose, &kHide, &kShow, &kExt1,
                  &kExt2}}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, MenuPropertiesTakeAnyRecord) {
  for (std::uint16_t tag = 0; tag < 0x40; ++tag) {
    host::Value v{};
    v.SetTag(tag);
    EXPECT_TRUE(notilka->SetPropVal(1, &v)) << tag;
  }
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню", Arg::Text(L"1")));
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Double(0.5)));  // truncates to 0
  EXPECT_EQ(OpenMenu().size() <= 1, true);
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

}  // namespace
