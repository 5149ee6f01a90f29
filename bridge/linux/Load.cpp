// The library's load and unload on Linux: the dynamic loader runs the
// bridge's start-up as the object's constructor at dlopen, and its unload
// steps as its destructor at dlclose. Both run under the loader's lock, as
// DllMain does on Windows: everything they call keeps the contract stated
// on TComponentHooks.
//
// The library's own thread (platform/OwnerThread.h) makes the process's exit
// a case of its own. At dlclose the destructor runs first, the static
// objects are destroyed after it. Inside exit the C library destroys static
// objects among its exit handlers, before the loader runs any destructor,
// while the library's thread still runs and may be inside a tick that uses
// them. So the library keeps its static objects' destructors in a list of
// its own (every registration of this object with __cxa_atexit is routed
// here by the linker's --wrap), and one exit handler, registered before any
// static object exists, tears down in the one sound order, both at dlclose
// and inside exit: the unload steps on the library's thread (inside exit,
// as at the process's end), the thread stopped, then the static objects
// destroyed, newest first.
#include <pthread.h>
#include <stdlib.h>

#include "bridge/BridgeInternals.h"

// The C++ runtime's release of its own buffers (libsupc++), which no header
// declares.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The C library's registration of exit handlers, and this object's handle
// for it.
extern "C" int __real___cxa_atexit(void (*function)(void*), void* argument, void* object);
extern "C" void* __dso_handle;

using namespace notilka::bridge;

namespace {

struct TStaticEnd {
  void (*function)(void*);
  void* argument;
};

// Plain data: nothing here is itself destroyed at exit.
pthread_mutex_t staticEndsLock = PTHREAD_MUTEX_INITIALIZER;
TStaticEnd* staticEnds = nullptr;
std::size_t staticEndCount = 0;
std::size_t staticEndCapacity = 0;

bool unloaded = false;
bool staticObjectsGone = false;

void Unload(bool processEnding) {
  if (unloaded) return;
  unloaded = true;
  GuardedVoid("unload", [processEnding] { BridgeUnload(processEnding); });
}

// At dlclose after the destructor, inside exit in its turn among the exit
// handlers.
void EndStaticObjects(void*) {
  Unload(true);
  for (;;) {
    pthread_mutex_lock(&staticEndsLock);
    if (staticEndCount == 0) {
      pthread_mutex_unlock(&staticEndsLock);
      break;
    }
    const TStaticEnd end = staticEnds[--staticEndCount];
    pthread_mutex_unlock(&staticEndsLock);
    end.function(end.argument);
  }
  free(staticEnds);
  staticEnds = nullptr;
  staticEndCapacity = 0;
  staticObjectsGone = true;
}

__attribute__((constructor(101))) void WatchStaticObjects() {
  __real___cxa_atexit(&EndStaticObjects, nullptr, &__dso_handle);
}

__attribute__((constructor)) void LoadLibraryState() {
  GuardedVoid("load", [] { BridgeStartup(); });
}

__attribute__((destructor)) void UnloadLibraryState() {
  // Inside the process's exit everything was ended already.
  if (staticObjectsGone) return;
  Unload(false);
  // The C++ runtime linked into the library keeps its emergency exception
  // buffer until the process ends: freed here, or every dlclose of a
  // library loaded again would leave it behind.
  __gnu_cxx::__freeres();
}

}  // namespace

// Every static object of this library registers its destructor here; other
// objects' registrations (none come through this library) go on to the C
// library. When the list cannot grow, the destructor is left to the C
// library as it would have been.
extern "C" int __wrap___cxa_atexit(void (*function)(void*), void* argument, void* object) {
  if (object != &__dso_handle) return __real___cxa_atexit(function, argument, object);
  pthread_mutex_lock(&staticEndsLock);
  bool kept = false;
  if (staticEndCount == staticEndCapacity) {
    const std::size_t capacity = staticEndCapacity ? staticEndCapacity * 2 : 64;
    if (auto* grown = static_cast<TStaticEnd*>(realloc(staticEnds, capacity * sizeof(TStaticEnd)))) {
      staticEnds = grown;
      staticEndCapacity = capacity;
    }
  }
  if (staticEndCount < staticEndCapacity) {
    staticEnds[staticEndCount++] = {function, argument};
    kept = true;
  }
  pthread_mutex_unlock(&staticEndsLock);
  return kept ? 0 : __real___cxa_atexit(function, argument, object);
}
