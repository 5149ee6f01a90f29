// The thread that owns the component's state.
//
// On Windows the host calls the add-in on its user-interface thread, whose
// message queue also carries the add-in's windows and timers: that thread is
// the owner, and every entry runs where it is called. On Linux the client's
// toolkit and loop are unknown, so the add-in owns a worker thread of its
// own with its connections and timers on one poll loop; every entry from the
// host that reaches the component runs there while the host's thread waits,
// and every event goes out from there.
//
// A build whose host calls run on the add-in's worker defines
// NOTILKA_HOST_CALLS_ON_WORKER; any other build gets the inline forms below,
// which cost nothing.
//
// Portable: no system header.
#pragma once

namespace notilka::platform {

#if NOTILKA_HOST_CALLS_ON_WORKER

// At load: starts the owner thread and runs `atStart` on it first, before
// any work posted later. Does not wait for it: the load runs under the
// loader's lock, which the new thread may need. False when no thread could
// be made (nothing then runs on it).
bool StartOwnerThread(void (*atStart)()) noexcept;
// At unload, after the last work: stops the owner thread and joins it.
void StopOwnerThread() noexcept;
// Runs work(context) on the owner thread and waits for it; on the owner
// thread itself (a handler that calls back into the add-in from inside an
// event it raised) at once. False, with a failure noted, when the owner
// thread does not run. `work` must not throw.
bool RunOnOwnerThread(void (*work)(void*), void* context) noexcept;

#else

inline bool StartOwnerThread(void (*atStart)()) noexcept {
  atStart();
  return true;
}
inline void StopOwnerThread() noexcept {}
inline bool RunOnOwnerThread(void (*work)(void*), void* context) noexcept {
  work(context);
  return true;
}

#endif

}  // namespace notilka::platform
