// The Linux add-in's one worker: the event loop that owns the component's
// state, its X connection and its timers, from load to unload
// (platform/OwnerThread.h says how the host's calls reach it).
#pragma once

namespace notilka::platform {

class TEventLoop;

// The worker's loop while it runs, else null. Its timers and watches are
// for the loop thread's own code: the component's timers, the connections.
TEventLoop* WorkerLoop() noexcept;

}  // namespace notilka::platform
