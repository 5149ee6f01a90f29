// The Linux add-in's one worker thread: one poll loop over its posted work,
// its timers (timerfd) and the descriptors of its connections (the X
// connection, the D-Bus connection), each with a callback. The component
// state lives on this thread; the host's calls reach it through RunOnLoop.
//
// Contracts:
// - Start and Stop are explicit. Stop asks the loop to end, runs the work
//   posted before it, joins the thread and closes every descriptor the loop
//   owns; the object code may go after it returns. Stop on the loop thread
//   itself only asks (a thread cannot join itself); the join then comes with
//   the next Stop or the destructor on another thread.
// - RunOnLoop runs `work` on the loop thread and waits for it; on the loop
//   thread itself it runs at once (a handler that calls back into the add-in
//   from inside an event it raised). When the loop is not running or is
//   stopping, it runs nothing and returns false at once.
// - Every callback and every posted work runs under the guard (Guard.h): a
//   C++ failure inside is noted and never unwinds through the loop.
// - Timers: a timer that comes due several times while the loop is blocked
//   (a call that sleeps on the loop thread) ticks once after the block, as a
//   message queue's timer does. A timer stopped, restarted or destroyed from
//   inside any callback of a round never fires for an expiry it had before.
// - The timer and watch operations may be called on any thread; off the
//   loop thread they go through RunOnLoop. Watched descriptors stay their
//   owner's: the loop never closes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace notilka::platform {

class TEventLoop {
 public:
  TEventLoop();
  ~TEventLoop();  // Stops and joins; never on the loop thread.
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  // False when the thread or its descriptors could not be made, or when it
  // runs already. `atStart` runs on the loop thread before any work posted
  // after Start, under the guard.
  bool Start(std::function<void()> atStart = {});
  void Stop();
  bool IsLoopThread() const noexcept;

  // True when `work` ran and ended without a failure.
  bool RunOnLoop(const std::function<void()>& work);
  // On the loop thread only: runs `work` later on it, after the callback
  // now running and before the loop waits again (for a connection whose
  // library forbids dispatching from inside its own callbacks). False off
  // the loop thread, or when the loop is stopping.
  bool Defer(std::function<void()> work);

  // Starts the timer `id`, or restarts it: its next expiry comes
  // `intervalMs` (at least 1) from now. A one-shot timer is gone after its
  // tick, unless the tick starts it again.
  bool StartTimer(std::uint32_t id, std::uint32_t intervalMs, bool periodic,
                  std::function<void()> tick);
  // False when no such timer runs.
  bool StopTimer(std::uint32_t id);
  bool HasTimer(std::uint32_t id);

  // Calls `ready` with poll's revents whenever `fd` is ready for `events`
  // (poll's POLLIN, POLLOUT ...). Returns the watch's id, 0 when refused. A
  // descriptor closed under its watch (POLLNVAL) drops the watch after that
  // callback.
  std::uint32_t AddWatch(int fd, short events, std::function<void(short revents)> ready);
  bool RemoveWatch(std::uint32_t watchId);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace notilka::platform
