#include "platform/linux/Worker.h"

#include <atomic>
#include <new>

#include "platform/Guard.h"
#include "platform/OwnerThread.h"
#include "platform/linux/Bus.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"

namespace notilka::platform {

namespace {

// The loop lives in storage of its own, made at load and destroyed by the
// unload itself: a static object would be destroyed inside the process's
// exit while the thread still runs, in an order no one chose.
alignas(TEventLoop) unsigned char loopStorage[sizeof(TEventLoop)];
std::atomic<TEventLoop*> worker{nullptr};

}  // namespace

TEventLoop* WorkerLoop() noexcept { return worker.load(std::memory_order_acquire); }

bool StartOwnerThread(void (*atStart)()) noexcept {
  if (WorkerLoop()) return true;
  return Guarded("worker: start", false, [atStart] {
    auto* loop = new (loopStorage) TEventLoop();
    worker.store(loop, std::memory_order_release);
    const bool started = loop->Start([loop, atStart] {
      // Without a display the add-in still serves its names and timers.
      OpenWorkerDisplay(*loop);
      if (atStart) atStart();
    });
    if (!started) {
      worker.store(nullptr, std::memory_order_release);
      loop->~TEventLoop();
    }
    return started;
  });
}

void StopOwnerThread() noexcept {
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  GuardedVoid("worker: stop", [loop] {
    loop->RunOnLoop([] {
      CloseWorkerBus();
      CloseWorkerDisplay();
    });
    loop->Stop();
  });
  worker.store(nullptr, std::memory_order_release);
  GuardedVoid("worker: stop", [loop] { loop->~TEventLoop(); });
}

bool RunOnOwnerThread(void (*work)(void*), void* context) noexcept {
  TEventLoop* loop = WorkerLoop();
  const bool ran = loop && Guarded("worker", false, [&] {
    // `work` never throws: false here means the loop did not run it.
    return loop->RunOnLoop([work, context] { work(context); });
  });
  if (!ran) NoteFailure("worker", "the add-in's thread does not run");
  return ran;
}

}  // namespace notilka::platform
