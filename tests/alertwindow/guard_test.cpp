// The guard of window procedures and timer ticks: a failure inside ends in
// the trampoline, is counted with its reason, and the window goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "HostEmulator.h"
#include "platform/ClassLibrary.h"
#include "platform/Guard.h"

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

}  // namespace
}  // namespace notilka::platform
