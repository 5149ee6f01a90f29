// The window layer's lifetime rules: the guard of window procedures and
// timer ticks (a failure ends in the trampoline, is counted with its reason,
// and the window goes on), Fire's report of survival, Detach, and timer
// owners that move.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostEmulator.h"
#include "platform/ClassLibrary.h"
#include "platform/Guard.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {
namespace {

void PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done() && GetTickCount() - start < timeoutMs) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

TEST(WindowGuard, AFailingTickIsCountedAndTheTimerGoesOn) {
  host::ListenToDebugOutput();
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* reason;
  } cases[] = {
      {"standard failure", [] { throw std::runtime_error("tick fails"); },
       "window procedure: tick fails"},
      {"other failure", [] { throw 7; }, "window procedure: unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(20);
    timer.SetOnTimer([&](TComponent*) {
      ++ticks;
      c.fail();
    });
    const std::uint32_t before = FailureCount();
    const std::size_t seenBefore = host::CaughtFailures().count;
    PumpUntil([&] { return ticks >= 2; }, 2000);
    EXPECT_GE(ticks, 2) << "the timer ticks again after a failing tick";
    timer.SetEnabled(false);
    EXPECT_EQ(FailureCount() - before, static_cast<std::uint32_t>(ticks));
    EXPECT_STREQ(LastFailureReason(), c.reason);
    // The host reads the same from the debug output.
    EXPECT_EQ(host::CaughtFailures().count - seenBefore, static_cast<std::size_t>(ticks));
    EXPECT_EQ(host::CaughtFailures().last, c.reason);
    EXPECT_EQ(host::CaughtFailures().reported, FailureCount());
  }
}

TEST(WindowGuard, TheSinkKeepsALongReasonCutAndCountsWithoutMemory) {
  const std::string longWhat(1000, 'x');
  const std::uint32_t before = FailureCount();
  NoteFailure("entry", longWhat.c_str());
  NoteFailure(nullptr, nullptr);
  EXPECT_EQ(FailureCount(), before + 2);
  EXPECT_STREQ(LastFailureReason(), "?: unknown failure");
  NoteFailure("entry", longWhat.c_str());
  EXPECT_EQ(std::string(LastFailureReason()), ("entry: " + longWhat).substr(0, 255));
}

// A window object that counts the messages that reach it.
class TProbeWindow : public TWindowObject {
 public:
  TProbeWindow() { CreateHandle(L"NotilkaProbeWindow", 0, 0, HWND_MESSAGE, 0, 0, 0, 0); }
  using TWindowObject::Detach;
  using TWindowObject::Fire;
  int seen = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override {
    if (message == WM_APP) return ++seen;
    return TWindowObject::HandleMessage(message, wp, lp);
  }
};

TEST(WindowObject, FireReportsWhetherTheObjectSurvivedItsHandler) {
  struct Case {
    const char* name;
    bool destroys;
    bool handlerSet;
  } cases[] = {{"survives", false, true}, {"destroyed", true, true}, {"no handler", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* probe = new TProbeWindow;
    const std::weak_ptr<const void> alive = probe->AliveToken();
    int calls = 0;
    std::function<void(int)> handler;
    if (c.handlerSet) {
      handler = [&](int value) {
        calls += value;
        if (c.destroys) delete probe;
      };
    }
    EXPECT_EQ(probe->Fire(handler, 1), !c.destroys);
    EXPECT_EQ(calls, c.handlerSet ? 1 : 0);
    EXPECT_EQ(alive.expired(), c.destroys);
    if (!c.destroys) delete probe;
    EXPECT_TRUE(alive.expired()) << "the token goes with the object";
  }
}

TEST(WindowObject, AfterDetachNoMessageReachesTheObject) {
  TProbeWindow probe;
  HWND window = probe.Handle();
  EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 1);
  const std::weak_ptr<const void> alive = probe.AliveToken();
  probe.Detach();
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 0) << "the default procedure answers";
  EXPECT_EQ(probe.seen, 1);
  EXPECT_TRUE(IsWindow(window)) << "the window itself goes with the object";
}

// Counts the ticks of a thread timer.
struct TickCount {
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ++ticks; }
  static inline int ticks = 0;
};

TEST(WindowObject, ATimerOwnerMovesAndOnlyTheLastOneKills) {
  TickCount::ticks = 0;
  std::vector<UniqueTimer> owners;
  {
    UniqueTimer first;
    ASSERT_TRUE(first.Set(nullptr, 0, 20, &TickCount::Tick));
    owners.push_back(std::move(first));
    EXPECT_FALSE(first.Running());  // NOLINT: moved from on purpose
  }  // the moved-from owner kills nothing
  for (int i = 0; i < 8; ++i) owners.emplace_back();  // reallocations move the owner
  PumpUntil([] { return TickCount::ticks >= 2; }, 2000);
  EXPECT_GE(TickCount::ticks, 2) << "the timer runs on in its new owner";
  UniqueTimer last;
  last = std::move(owners.front());
  EXPECT_TRUE(last.Running());
  owners.clear();
  PumpUntil([] { return false; }, 20);
  const int before = TickCount::ticks;
  PumpUntil([&] { return TickCount::ticks > before; }, 200);
  EXPECT_GT(TickCount::ticks, before) << "clearing the moved-from owners killed nothing";
  last.Kill();
  PumpUntil([] { return false; }, 20);
  const int killed = TickCount::ticks;
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(TickCount::ticks, killed);
}

}  // namespace
}  // namespace notilka::platform
