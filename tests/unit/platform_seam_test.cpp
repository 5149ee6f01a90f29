// The seam's Windows side where it is more than a pass-through: the failure
// codes of system errors, the balloon kinds, window references, the head of
// a file, the one-shot callback timer and the control's teardown order.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/SystemErrors.h"
#include "platform/win32/ClassLibrary.h"
#include "platform/win32/TrayIcon.h"
#include "platform/win32/WideText.h"

using namespace notilka::platform;

namespace {

void Pump(DWORD ms) {
  const DWORD until = GetTickCount() + ms;
  MSG msg;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

TEST(SystemErrors, FailureCodesAreTheSystemsResultCodes) {
  struct Case {
    std::uint32_t error;
    std::uint32_t code;
  } cases[] = {
      {0, 0x80004005u},            // no error given: the general failure
      {2, 0x80070002u},            // file not found
      {5, 0x80070005u},            // access denied
      {13, 0x8007000Du},           // invalid data
      {1400, 0x80070578u},         // invalid window handle
      {0x00080002u, 0x80070002u},  // only the low word is the Win32 code
      {0x8000FFFFu, 0x8000FFFFu},  // already a result code: kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(FailureCodeOf(c.error)), c.code) << c.error;
  }
  EXPECT_EQ(InvalidDataError(), static_cast<std::uint32_t>(ERROR_INVALID_DATA));
}

TEST(SystemErrors, TheHeadOfAFile) {
  const std::wstring dir = [] {
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    return std::wstring(path);
  }();
  const std::wstring shortFile = dir + L"notilka_head_short.bin";
  const std::wstring longFile = dir + L"notilka_head_long.bin";
  { std::ofstream(longFile.c_str(), std::ios::binary) << "BM\x36\x01rest"; }
  { std::ofstream(shortFile.c_str(), std::ios::binary) << "B"; }
  struct Case {
    std::wstring path;
    bool ok;
    std::size_t read;
    std::uint32_t error;
    std::string head;
  } cases[] = {
      {longFile, true, 4, 0, "BM\x36\x01"},
      {shortFile, true, 1, 0, "B"},
      {dir + L"notilka_head_missing.bin", false, 0, ERROR_FILE_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    unsigned char head[4] = {};
    std::size_t read = 99;
    std::uint32_t error = 99;
    EXPECT_EQ(ReadFileHead(Utf16Text(c.path), head, sizeof head, read, error), c.ok);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), read), c.head);
  }
  DeleteFileW(shortFile.c_str());
  DeleteFileW(longFile.c_str());
}

TEST(TrayIconRecord, BalloonKindsAreTheShellsFlags) {
  struct Case {
    TBalloonKind kind;
    DWORD flags;
  } cases[] = {{TBalloonKind::None, NIIF_NONE},
               {TBalloonKind::Info, NIIF_INFO},
               {TBalloonKind::Warning, NIIF_WARNING},
               {TBalloonKind::Error, NIIF_ERROR}};
  for (const auto& c : cases) {
    EXPECT_EQ(BalloonInfoFlags(c.kind), c.flags) << static_cast<int>(c.kind);
    // The script's kinds 0..3 are the enumeration's values.
    EXPECT_EQ(static_cast<DWORD>(c.kind), c.flags);
  }
}

TEST(WindowRef, CarriesTheHandleUnchanged) {
  EXPECT_FALSE(TWindowRef());
  EXPECT_EQ(TWindowRef(), TWindowRef(nullptr));
  const HWND desktop = GetDesktopWindow();
  const TWindowRef ref = WindowRefOf(desktop);
  EXPECT_TRUE(ref);
  EXPECT_EQ(WindowOf(ref), desktop);
  EXPECT_EQ(ref, TWindowRef::FromValue(reinterpret_cast<std::uintptr_t>(desktop)));
  EXPECT_FALSE(ref == TWindowRef());
  EXPECT_EQ(WindowOf(TWindowRef()), nullptr);
}

TEST(CallbackTimer, FiresOnceThenStops) {
  TCallbackTimer timer(500);
  EXPECT_EQ(timer.Id(), 500u);
  EXPECT_FALSE(timer.Running());
  int calls = 0;
  ASSERT_TRUE(timer.Start(20, [&] { ++calls; }));
  EXPECT_TRUE(timer.Running());
  Pump(400);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer.Running());
}

TEST(CallbackTimer, ARestartTakesTheNewCallbackAndAKilledTimerNeverFires) {
  TCallbackTimer timer(500);
  int first = 0, second = 0;
  ASSERT_TRUE(timer.Start(20, [&] { ++first; }));
  ASSERT_TRUE(timer.Start(40, [&] { ++second; }));
  Pump(400);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  ASSERT_TRUE(timer.Start(20, [&] { ++first; }));
  timer.Kill();
  EXPECT_FALSE(timer.Running());
  Pump(200);
  EXPECT_EQ(first, 0);
}

TEST(CallbackTimer, TheCallbackMayStartItAgainOrDestroyIt) {
  auto timer = std::make_unique<TCallbackTimer>(500);
  int calls = 0;
  std::function<void()> again = [&] {
    if (++calls < 3) timer->Start(10, again);
  };
  ASSERT_TRUE(timer->Start(10, again));
  Pump(600);
  EXPECT_EQ(calls, 3);

  bool destroyed = false;
  ASSERT_TRUE(timer->Start(10, [&] {
    timer.reset();
    destroyed = true;
  }));
  Pump(300);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(timer, nullptr);
}

// A component that records whether its owner's window still existed when it
// was destroyed.
class TWindowWitness : public TComponent {
 public:
  TWindowWitness(TWinControl* owner, bool* sawWindow) : TComponent(owner), owner_(owner),
                                                        sawWindow_(sawWindow) {}
  ~TWindowWitness() override { *sawWindow_ = IsWindow(ControlWindow(*owner_)) != FALSE; }

 private:
  TWinControl* owner_;
  bool* sawWindow_;
};

TEST(WinControl, OwnedComponentsGoWhileTheWindowExists) {
  struct Case {
    const char* name;
    bool withParent;
  } cases[] = {{"top-level", false}, {"child", true}};
  const HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool sawWindow = false;
    HWND window = nullptr;
    {
      TWinControl control(nullptr, c.withParent ? WindowRefOf(parent) : TWindowRef(), 0, 0, 20, 20);
      window = ControlWindow(control);
      ASSERT_TRUE(IsWindow(window));
      EXPECT_EQ(GetAncestor(window, GA_PARENT) == parent, c.withParent);
      new TWindowWitness(&control, &sawWindow);
    }
    EXPECT_TRUE(sawWindow);
    EXPECT_FALSE(IsWindow(window));
  }
  DestroyWindow(parent);
}

}  // namespace
