#include "EventLoop.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Guard.h"

namespace notilka::platform {

namespace {

// The one owner of a descriptor the loop makes.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) noexcept : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~TFd() { Reset(); }
  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// std::condition_variable would bring the runtime's thread-exit notices,
// and with them thread keys newer than the glibc baseline; the C library's
// condition over the same mutex needs none.
class TCondition {
 public:
  TCondition() = default;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;
  ~TCondition() { ::pthread_cond_destroy(&condition_); }
  template <class P>
  void Wait(std::unique_lock<std::mutex>& hold, P done) noexcept {
    while (!done()) ::pthread_cond_wait(&condition_, hold.mutex()->native_handle());
  }
  void NotifyAll() noexcept { ::pthread_cond_broadcast(&condition_); }

 private:
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

// The loop whose thread this is; null on every other thread.
thread_local const void* currentLoop = nullptr;

struct TWork {
  const std::function<void()>* work;
  bool done = false;
  bool ok = false;
};

struct TTimer {
  TFd fd;
  bool periodic = false;
  std::uint64_t token = 0;
  // Shared, so that a tick that stops or restarts its own timer keeps the
  // callback it runs alive.
  std::shared_ptr<const std::function<void()>> tick;
};

struct TWatch {
  int fd = -1;
  short events = 0;
  std::uint64_t token = 0;
  std::shared_ptr<const std::function<void(short)>> ready;
};

// One polled entry of a round: what it was when the round began.
struct TPolled {
  enum EKind { kPosted, kTimer, kWatch } kind;
  std::uint32_t id;
  std::uint64_t token;
};

bool Arm(int fd, std::uint32_t intervalMs, bool periodic) noexcept {
  if (intervalMs == 0) intervalMs = 1;
  itimerspec timing{};
  timing.it_value.tv_sec = intervalMs / 1000;
  timing.it_value.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000L;
  if (periodic) timing.it_interval = timing.it_value;
  return ::timerfd_settime(fd, 0, &timing, nullptr) == 0;
}

}  // namespace

struct TEventLoop::TImpl {
  // Shared between the threads, under `lock`.
  std::mutex lock;
  TCondition workDone;
  std::deque<TWork*> posted;
  bool running = false;
  bool stopping = false;

  // Serializes Start and the joins of Stop between threads other than the
  // loop's.
  std::mutex startStop;
  // Made by Start, closed when the thread has ended.
  TFd wake;
  std::thread thread;

  // The loop thread's own.
  std::deque<std::function<void()>> deferred;
  std::map<std::uint32_t, TTimer> timers;
  std::map<std::uint32_t, TWatch> watches;
  std::uint32_t nextWatchId = 1;
  std::uint64_t nextToken = 1;

  void Wake() noexcept {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    while (::write(wake.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // Runs the posted work; false when the loop is to end.
  bool RunPosted() noexcept {
    std::uint64_t count = 0;
    while (::read(wake.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
      std::deque<TWork*> batch;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (posted.empty()) return !stopping;
        batch.swap(posted);
      }
      for (TWork* item : batch) {
        const bool ok = Guarded("event loop: work", false, [&] {
          (*item->work)();
          return true;
        });
        std::lock_guard<std::mutex> hold(lock);
        item->ok = ok;
        item->done = true;
      }
      workDone.NotifyAll();
    }
  }

  void FireTimer(std::uint32_t id, std::uint64_t token) noexcept {
    auto found = timers.find(id);
    if (found == timers.end() || found->second.token != token) return;
    TTimer& timer = found->second;
    // Expiries since the last read, however many, make one tick. None when
    // an earlier callback of this round restarted the timer.
    std::uint64_t expiries = 0;
    if (::read(timer.fd.Get(), &expiries, sizeof expiries) != sizeof expiries || expiries == 0)
      return;
    auto tick = timer.tick;
    if (!timer.periodic) timers.erase(found);
    GuardedVoid("event loop: timer", [&] { (*tick)(); });
  }

  void FireWatch(std::uint32_t id, std::uint64_t token, short revents) noexcept {
    auto found = watches.find(id);
    if (found == watches.end() || found->second.token != token) return;
    auto ready = found->second.ready;
    // A descriptor closed under its watch would be ready in every round.
    if (revents & POLLNVAL) watches.erase(found);
    GuardedVoid("event loop: descriptor", [&] { (*ready)(revents); });
  }

  // Runs the deferred work, also what it defers in turn.
  void RunDeferred() noexcept {
    while (!deferred.empty()) {
      std::function<void()> work = std::move(deferred.front());
      deferred.pop_front();
      GuardedVoid("event loop: deferred work", work);
    }
  }

  void Run(const std::function<void()>& atStart) noexcept {
    currentLoop = this;
    if (atStart) GuardedVoid("event loop: start", atStart);
    std::vector<pollfd> fds;
    std::vector<TPolled> polled;
    // The wake descriptor always has room, so that a round short of memory
    // still serves the posted work (and the stop).
    const bool reserved = Guarded("event loop: start", false, [&] {
      fds.reserve(16);
      polled.reserve(16);
      return true;
    });
    for (; reserved;) {
      // Before the round's descriptors are gathered: deferred work may add
      // or drop some.
      RunDeferred();
      fds.clear();
      polled.clear();
      fds.push_back({wake.Get(), POLLIN, 0});
      polled.push_back({TPolled::kPosted, 0, 0});
      const bool whole = Guarded("event loop: round", false, [&] {
        fds.reserve(1 + timers.size() + watches.size());
        polled.reserve(fds.capacity());
        for (const auto& [id, timer] : timers) {
          fds.push_back({timer.fd.Get(), POLLIN, 0});
          polled.push_back({TPolled::kTimer, id, timer.token});
        }
        for (const auto& [id, watch] : watches) {
          fds.push_back({watch.fd, watch.events, 0});
          polled.push_back({TPolled::kWatch, id, watch.token});
        }
        return true;
      });
      if (!whole) {
        fds.resize(1);
        polled.resize(1);
      }
      const int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        NoteFailure("event loop: poll", "poll failed");
        break;
      }
      bool keepOn = true;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (revents == 0) continue;
        switch (polled[i].kind) {
          case TPolled::kPosted:
            keepOn = RunPosted();
            break;
          case TPolled::kTimer:
            FireTimer(polled[i].id, polled[i].token);
            break;
          case TPolled::kWatch:
            FireWatch(polled[i].id, polled[i].token, revents);
            break;
        }
      }
      if (!keepOn) break;
    }
    // Work that came while the last round ran still gets its answer, and no
    // caller waits on a loop that has ended.
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    RunPosted();
    deferred.clear();
    timers.clear();
    watches.clear();
    currentLoop = nullptr;
  }
};

TEventLoop::TEventLoop() : impl_(std::make_unique<TImpl>()) {}

TEventLoop::~TEventLoop() { Stop(); }

bool TEventLoop::IsLoopThread() const noexcept { return currentLoop == impl_.get(); }

bool TEventLoop::Start(std::function<void()> atStart) {
  TImpl& self = *impl_;
  if (IsLoopThread()) return false;
  std::lock_guard<std::mutex> serial(self.startStop);
  if (self.thread.joinable()) return false;
  TFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return false;
  self.wake = std::move(wake);
  {
    std::lock_guard<std::mutex> hold(self.lock);
    self.running = true;
    self.stopping = false;
  }
  try {
    self.thread = std::thread([&self, first = std::move(atStart)] { self.Run(first); });
  } catch (...) {
    NoteCurrentFailure("event loop: start");
    std::lock_guard<std::mutex> hold(self.lock);
    self.running = false;
    self.wake.Reset();
    return false;
  }
  return true;
}

void TEventLoop::Stop() {
  TImpl& self = *impl_;
  {
    std::lock_guard<std::mutex> hold(self.lock);
    if (!self.running) return;
    if (!self.stopping) {
      self.stopping = true;
      self.Wake();
    }
  }
  if (IsLoopThread()) return;
  std::lock_guard<std::mutex> serial(self.startStop);
  if (!self.thread.joinable()) return;
  self.thread.join();
  std::lock_guard<std::mutex> hold(self.lock);
  self.running = false;
  self.wake.Reset();
}

bool TEventLoop::RunOnLoop(const std::function<void()>& work) {
  TImpl& self = *impl_;
  if (IsLoopThread()) {
    return Guarded("event loop: work", false, [&] {
      work();
      return true;
    });
  }
  TWork item{&work};
  std::unique_lock<std::mutex> hold(self.lock);
  if (!self.running || self.stopping) return false;
  self.posted.push_back(&item);
  self.Wake();
  self.workDone.Wait(hold, [&] { return item.done; });
  return item.ok;
}

bool TEventLoop::Defer(std::function<void()> work) {
  TImpl& self = *impl_;
  if (!IsLoopThread() || !work) return false;
  {
    std::lock_guard<std::mutex> hold(self.lock);
    if (self.stopping) return false;
  }
  self.deferred.push_back(std::move(work));
  return true;
}

bool TEventLoop::StartTimer(std::uint32_t id, std::uint32_t intervalMs, bool periodic,
                            std::function<void()> tick) {
  if (!tick) return false;
  bool started = false;
  RunOnLoop([&] {
    TImpl& self = *impl_;
    auto callback = std::make_shared<const std::function<void()>>(std::move(tick));
    auto found = self.timers.find(id);
    if (found == self.timers.end()) {
      TFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
      if (!fd) return;
      TTimer timer;
      timer.fd = std::move(fd);
      found = self.timers.emplace(id, std::move(timer)).first;
    }
    TTimer& timer = found->second;
    // A new token: a round that polled the timer before the restart skips it.
    timer.token = self.nextToken++;
    timer.periodic = periodic;
    timer.tick = std::move(callback);
    if (!Arm(timer.fd.Get(), intervalMs, periodic)) {
      self.timers.erase(found);
      return;
    }
    started = true;
  });
  return started;
}

bool TEventLoop::StopTimer(std::uint32_t id) {
  bool stopped = false;
  RunOnLoop([&] { stopped = impl_->timers.erase(id) != 0; });
  return stopped;
}

bool TEventLoop::HasTimer(std::uint32_t id) {
  bool has = false;
  RunOnLoop([&] { has = impl_->timers.count(id) != 0; });
  return has;
}

std::uint32_t TEventLoop::AddWatch(int fd, short events,
                                   std::function<void(short revents)> ready) {
  if (fd < 0 || !ready) return 0;
  std::uint32_t watchId = 0;
  RunOnLoop([&] {
    TImpl& self = *impl_;
    TWatch watch;
    watch.fd = fd;
    watch.events = events;
    watch.token = self.nextToken++;
    watch.ready = std::make_shared<const std::function<void(short)>>(std::move(ready));
    std::uint32_t id = self.nextWatchId++;
    if (id == 0) id = self.nextWatchId++;
    self.watches.emplace(id, std::move(watch));
    watchId = id;
  });
  return watchId;
}

bool TEventLoop::RemoveWatch(std::uint32_t watchId) {
  bool removed = false;
  RunOnLoop([&] { removed = impl_->watches.erase(watchId) != 0; });
  return removed;
}

}  // namespace notilka::platform
