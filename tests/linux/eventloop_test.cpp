// The Linux worker thread's loop on its own: posted work from other threads
// and from the loop itself, the guard around every callback, the timers'
// ticks (coalesced after a blocked loop, never after a stop in the same
// round), the watched descriptors, stop and join, and no descriptor left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Guard.h"
#include "platform/linux/EventLoop.h"

using namespace notilka::platform;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// A deadlock ends the program at once with a message, not at the test's
// time limit.
template <class F>
void WithinSeconds(int seconds, F&& body) {
  auto done = std::async(std::launch::async, std::forward<F>(body));
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the body did not end within %d s\n", seconds);
    std::_Exit(3);
  }
  done.get();
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // The directory's own.
}

// Ticks counted and stamped, safe from the loop thread.
struct TTicks {
  std::mutex lock;
  std::vector<TClock::time_point> at;
  void Add() {
    std::lock_guard<std::mutex> hold(lock);
    at.push_back(TClock::now());
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return at.size();
  }
  std::size_t CountBefore(TClock::time_point end) {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t n = 0;
    for (auto t : at) n += t < end;
    return n;
  }
};

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop.Start()); }
  void TearDown() override { loop.Stop(); }
  // Blocks the loop thread, as SleepTime does.
  void BlockLoop(std::chrono::milliseconds span) {
    ASSERT_TRUE(loop.RunOnLoop([span] { std::this_thread::sleep_for(span); }));
  }
  TEventLoop loop;
};

// ---- Timers ------------------------------------------------------------------

struct TTimerCase {
  const char* name;
  // Runs the case on a started loop; the ticks of timer 1 and timer 2.
  void (*run)(TEventLoop&, TTicks&, TTicks&);
  std::size_t minFirst, maxFirst;
  std::size_t minSecond, maxSecond;
};

void PeriodicOverAWindow(TEventLoop& loop, TTicks& first, TTicks&) {
  ASSERT_TRUE(loop.StartTimer(1, 20, true, [&] { first.Add(); }));
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(loop.StopTimer(1));
}

void OneShotFiresOnce(TEventLoop& loop, TTicks& first, TTicks&) {
  ASSERT_TRUE(loop.StartTimer(1, 20, false, [&] { first.Add(); }));
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(loop.HasTimer(1));
  EXPECT_FALSE(loop.StopTimer(1));
}

void RestartResetsThePhase(TEventLoop& loop, TTicks& first, TTicks&) {
  // Restarted every 30 ms, a 150 ms timer never comes due.
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(loop.StartTimer(1, 150, true, [&] { first.Add(); }));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(loop.StopTimer(1));
}

void RestartChangesTheInterval(TEventLoop& loop, TTicks& first, TTicks&) {
  ASSERT_TRUE(loop.StartTimer(1, 5000, true, [&] { first.Add(); }));
  ASSERT_TRUE(loop.StartTimer(1, 20, false, [&] { first.Add(); }));
  std::this_thread::sleep_for(250ms);
}

void StopInsideOwnTick(TEventLoop& loop, TTicks& first, TTicks&) {
  ASSERT_TRUE(loop.StartTimer(1, 10, true, [&] {
    first.Add();
    loop.StopTimer(1);
  }));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(loop.HasTimer(1));
}

void RestartOneShotInsideOwnTick(TEventLoop& loop, TTicks& first, TTicks&) {
  // A one-shot tick that starts its timer again.
  ASSERT_TRUE(loop.StartTimer(1, 10, false, [&] {
    first.Add();
    if (first.Count() < 3) loop.StartTimer(1, 10, false, [&] { first.Add(); });
  }));
  // The one started from the tick carries a plain callback: one tick more.
  std::this_thread::sleep_for(250ms);
}

// Both due in one round: whichever ticks first stops the other, which then
// never ticks.
void StopAnotherInTheSameRound(TEventLoop& loop, TTicks& first,
                               TTicks& second) {
  ASSERT_TRUE(loop.RunOnLoop([&] {
    loop.StartTimer(1, 20, true, [&] {
      first.Add();
      loop.StopTimer(2);
      loop.StopTimer(1);
    });
    loop.StartTimer(2, 20, true, [&] {
      second.Add();
      loop.StopTimer(1);
      loop.StopTimer(2);
    });
    std::this_thread::sleep_for(100ms);
  }));
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(loop.HasTimer(1));
  EXPECT_FALSE(loop.HasTimer(2));
}

// Both due in one round: the first restarts the other, whose expiries before
// the restart are then gone.
void RestartAnotherInTheSameRound(TEventLoop& loop, TTicks& first,
                                  TTicks& second) {
  ASSERT_TRUE(loop.RunOnLoop([&] {
    loop.StartTimer(1, 20, false, [&] {
      first.Add();
      loop.StartTimer(2, 5000, true, [&] { second.Add(); });
    });
    loop.StartTimer(2, 25, true, [&] { second.Add(); });
    std::this_thread::sleep_for(100ms);
  }));
  std::this_thread::sleep_for(150ms);
  // Timer 2 may have come first in the round (one tick), never after.
  loop.StopTimer(2);
}

void DestroyedWhenTheLoopStops(TEventLoop& loop, TTicks& first, TTicks&) {
  ASSERT_TRUE(loop.StartTimer(1, 10, true, [&] { first.Add(); }));
  loop.Stop();
  const std::size_t atStop = first.Count();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(first.Count(), atStop);
  EXPECT_FALSE(loop.StartTimer(1, 10, true, [&] { first.Add(); }));
  // Ticks before the stop are counted as the case's own; clear them.
  std::lock_guard<std::mutex> hold(first.lock);
  first.at.clear();
}

const TTimerCase kTimerCases[] = {
    // 400 ms at 20 ms: 20 ticks on an idle machine; loose on a busy one.
    {"PeriodicOverAWindow", PeriodicOverAWindow, 6, 22, 0, 0},
    {"OneShotFiresOnce", OneShotFiresOnce, 1, 1, 0, 0},
    {"RestartResetsThePhase", RestartResetsThePhase, 0, 0, 0, 0},
    {"RestartChangesTheInterval", RestartChangesTheInterval, 1, 1, 0, 0},
    {"StopInsideOwnTick", StopInsideOwnTick, 1, 1, 0, 0},
    {"RestartOneShotInsideOwnTick", RestartOneShotInsideOwnTick, 2, 2, 0, 0},
    {"StopAnotherInTheSameRound", StopAnotherInTheSameRound, 0, 1, 0, 1},
    {"RestartAnotherInTheSameRound", RestartAnotherInTheSameRound, 1, 1, 0, 1},
    {"DestroyedWhenTheLoopStops", DestroyedWhenTheLoopStops, 0, 0, 0, 0},
};

TEST(EventLoop, TimerCases) {
  for (const TTimerCase& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    TEventLoop fresh;
    ASSERT_TRUE(fresh.Start());
    TTicks first, second;
    WithinSeconds(20, [&] { c.run(fresh, first, second); });
    fresh.Stop();
    EXPECT_GE(first.Count(), c.minFirst);
    EXPECT_LE(first.Count(), c.maxFirst);
    EXPECT_GE(second.Count(), c.minSecond);
    EXPECT_LE(second.Count(), c.maxSecond);
  }
}

TEST(EventLoop, StopAnotherInTheSameRoundTicksExactlyOnce) {
  // Both come due during the block; one of them ticks, the other never.
  for (int round = 0; round < 5; ++round) {
    TTicks first, second;
    TEventLoop fresh;
    ASSERT_TRUE(fresh.Start());
    StopAnotherInTheSameRound(fresh, first, second);
    fresh.Stop();
    EXPECT_EQ(first.Count() + second.Count(), 1u) << "round " << round;
  }
}

TEST_F(EventLoopTest, TicksDueDuringABlockedLoopComeAsOne) {
  // 200 ms timer, loop blocked for 1100 ms: five expiries during the block;
  // one tick right after it, the next one at 1200 ms.
  TTicks ticks;
  TClock::time_point blockEnd;
  ASSERT_TRUE(loop.RunOnLoop([&] {
    loop.StartTimer(7, 200, true, [&] { ticks.Add(); });
    std::this_thread::sleep_for(1100ms);
    blockEnd = TClock::now();
  }));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(ticks.CountBefore(blockEnd + 80ms), 1u);
  std::this_thread::sleep_for(300ms);
  loop.StopTimer(7);
  // And the timer goes on at its own pace after that.
  EXPECT_GE(ticks.Count(), 2u);
  EXPECT_LE(ticks.Count(), 3u);
}

// ---- Posted work ---------------------------------------------------------------

TEST_F(EventLoopTest, RunOnLoopFromAnotherThreadRunsOnTheLoopAndWaits) {
  std::atomic<int> onLoop{0};
  std::thread::id loopId;
  WithinSeconds(10, [&] {
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        for (int n = 0; n < 50; ++n) {
          bool mine = false;
          EXPECT_TRUE(loop.RunOnLoop([&] {
            mine = loop.IsLoopThread();
            loopId = std::this_thread::get_id();
          }));
          // The work has run when the call returns.
          if (mine) ++onLoop;
        }
      });
    }
    for (auto& t : callers) t.join();
  });
  EXPECT_EQ(onLoop.load(), 200);
  EXPECT_NE(loopId, std::this_thread::get_id());
  EXPECT_FALSE(loop.IsLoopThread());
}

TEST_F(EventLoopTest, RunOnLoopOnTheLoopThreadRunsAtOnce) {
  // Work, a timer's tick and a descriptor's callback calling back in, as a
  // handler inside an event does.
  std::atomic<int> inner{0};
  WithinSeconds(10, [&] {
    EXPECT_TRUE(loop.RunOnLoop([&] {
      EXPECT_TRUE(loop.RunOnLoop([&] {
        EXPECT_TRUE(loop.RunOnLoop([&] { ++inner; }));
      }));
      EXPECT_TRUE(loop.HasTimer(99) == false);
    }));
    std::promise<void> ticked;
    ASSERT_TRUE(loop.StartTimer(1, 10, false, [&] {
      EXPECT_TRUE(loop.RunOnLoop([&] { ++inner; }));
      ticked.set_value();
    }));
    ticked.get_future().wait();
  });
  EXPECT_EQ(inner.load(), 2);
}

TEST_F(EventLoopTest, AFailureInsideIsNotedAndTheLoopGoesOn) {
  const std::uint32_t before = FailureCount();
  EXPECT_FALSE(loop.RunOnLoop([] { throw std::runtime_error("work broke"); }));
  EXPECT_EQ(FailureCount(), before + 1);
  EXPECT_STREQ(LastFailureReason(), "event loop: work: work broke");
  // Thrown on the loop thread from nested work: the inner call answers false.
  bool innerAnswer = true;
  EXPECT_TRUE(loop.RunOnLoop([&] { innerAnswer = loop.RunOnLoop([] { throw 42; }); }));
  EXPECT_FALSE(innerAnswer);
  EXPECT_EQ(FailureCount(), before + 2);

  // A periodic tick that throws keeps ticking.
  TTicks ticks;
  ASSERT_TRUE(loop.StartTimer(1, 15, true, [&] {
    ticks.Add();
    throw std::runtime_error("tick broke");
  }));
  std::this_thread::sleep_for(200ms);
  loop.StopTimer(1);
  EXPECT_GE(ticks.Count(), 3u);
  EXPECT_GE(FailureCount(), before + 2 + 3);
  EXPECT_STREQ(LastFailureReason(), "event loop: timer: tick broke");

  int answered = 0;
  EXPECT_TRUE(loop.RunOnLoop([&] { answered = 1; }));
  EXPECT_EQ(answered, 1);
}

TEST(EventLoop, StopRunsTheWorkPostedBeforeItAndJoins) {
  WithinSeconds(20, [] {
    TEventLoop loop;
    ASSERT_TRUE(loop.Start());
    std::atomic<bool> blocking{false};
    std::thread blocker([&] {
      loop.RunOnLoop([&] {
        blocking = true;
        std::this_thread::sleep_for(300ms);
      });
    });
    while (!blocking) std::this_thread::sleep_for(1ms);
    std::atomic<int> ran{0};
    std::atomic<int> answeredTrue{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
      callers.emplace_back([&] {
        if (loop.RunOnLoop([&] { ++ran; })) ++answeredTrue;
      });
    }
    std::this_thread::sleep_for(100ms);  // Queued behind the blocking work.
    loop.Stop();
    EXPECT_EQ(ran.load(), 3);
    for (auto& t : callers) t.join();
    blocker.join();
    EXPECT_EQ(answeredTrue.load(), 3);

    // After the stop nothing runs and nothing waits.
    bool after = false;
    EXPECT_FALSE(loop.RunOnLoop([&] { after = true; }));
    EXPECT_FALSE(after);
    EXPECT_FALSE(loop.StartTimer(1, 10, true, [] {}));
    EXPECT_EQ(loop.AddWatch(0, POLLIN, [](short) {}), 0u);
    loop.Stop();  // Twice is harmless.
  });
}

TEST(EventLoop, NotStartedRefusesWork) {
  TEventLoop loop;
  bool ran = false;
  EXPECT_FALSE(loop.RunOnLoop([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(loop.StartTimer(1, 10, true, [] {}));
  loop.Stop();
}

TEST(EventLoop, StopFromInsideTheLoopOnlyAsksAndTheDestructorJoins) {
  WithinSeconds(10, [] {
    std::atomic<int> ran{0};
    {
      TEventLoop loop;
      ASSERT_TRUE(loop.Start());
      EXPECT_TRUE(loop.RunOnLoop([&] {
        loop.Stop();
        ++ran;
      }));
      EXPECT_FALSE(loop.RunOnLoop([&] { ++ran; }));
      EXPECT_FALSE(loop.Start());  // Its thread is not joined yet.
    }
    EXPECT_EQ(ran.load(), 1);
  });
}

TEST(EventLoop, StopFromSeveralThreadsAtOnce) {
  WithinSeconds(10, [] {
    for (int round = 0; round < 20; ++round) {
      TEventLoop loop;
      ASSERT_TRUE(loop.Start());
      ASSERT_TRUE(loop.StartTimer(1, 1, true, [] {}));
      std::vector<std::thread> stoppers;
      for (int i = 0; i < 3; ++i) stoppers.emplace_back([&] { loop.Stop(); });
      loop.RunOnLoop([&] { loop.Stop(); });
      for (auto& t : stoppers) t.join();
      EXPECT_FALSE(loop.RunOnLoop([] {}));
    }
  });
}

TEST(EventLoop, StartsAgainAfterAStop) {
  TEventLoop loop;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(loop.Start());
    EXPECT_FALSE(loop.Start());
    int ran = 0;
    EXPECT_TRUE(loop.RunOnLoop([&] { ran = 1; }));
    EXPECT_EQ(ran, 1);
    loop.Stop();
  }
}

// ---- Watched descriptors -------------------------------------------------------

TEST_F(EventLoopTest, AWatchedDescriptorCallsBackUntilRemoved) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
  std::atomic<int> bytes{0};
  std::atomic<std::uint32_t> watchId{0};
  watchId = loop.AddWatch(pipeFds[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    EXPECT_TRUE(loop.IsLoopThread());
    char buffer[16];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) ++bytes;
    if (bytes >= 2) loop.RemoveWatch(watchId);
  });
  ASSERT_NE(watchId.load(), 0u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    std::this_thread::sleep_for(50ms);
  }
  // The third byte came after the watch was removed from its own callback.
  EXPECT_EQ(bytes.load(), 2);
  EXPECT_FALSE(loop.RemoveWatch(watchId));

  // A failing callback is noted; the watch stays.
  const std::uint32_t before = FailureCount();
  std::atomic<int> calls{0};
  const std::uint32_t failing = loop.AddWatch(pipeFds[0], POLLIN, [&](short) {
    char buffer[16];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    ++calls;
    throw std::runtime_error("reader broke");
  });
  ASSERT_NE(failing, 0u);
  std::this_thread::sleep_for(50ms);  // The byte left in the pipe.
  ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(FailureCount(), before + 2);
  EXPECT_STREQ(LastFailureReason(), "event loop: descriptor: reader broke");
  EXPECT_TRUE(loop.RemoveWatch(failing));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(EventLoopTest, ADescriptorClosedUnderItsWatchDropsTheWatch) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  std::atomic<int> calls{0};
  const std::uint32_t id = loop.AddWatch(pipeFds[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLNVAL);
    ++calls;
  });
  ASSERT_NE(id, 0u);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  loop.RunOnLoop([] {});  // A round that polls the closed descriptor.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(loop.RemoveWatch(id));
}

// ---- Descriptors ---------------------------------------------------------------

TEST(EventLoop, LeavesNoDescriptorOpen) {
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  WithinSeconds(10, [] {
    {
      TEventLoop loop;
      ASSERT_TRUE(loop.Start());
      for (std::uint32_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(loop.StartTimer(id, 5 * id, id % 2 == 0, [] {}));
      ASSERT_TRUE(loop.StartTimer(2, 50, true, [] {}));  // Restarted: the same descriptor.
      ASSERT_TRUE(loop.StopTimer(3));
      std::this_thread::sleep_for(60ms);
      loop.Stop();
      ASSERT_TRUE(loop.Start());
      ASSERT_TRUE(loop.StartTimer(1, 1000, true, [] {}));
      // The destructor stops it with a timer still running.
    }
  });
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
