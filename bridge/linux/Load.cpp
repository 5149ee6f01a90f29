// The library's load and unload on Linux: the dynamic loader runs the
// bridge's start-up as the object's constructor at dlopen, and its unload
// steps as its destructor at dlclose (or at the process's exit). Both run
// under the loader's lock, as DllMain does on Windows: everything they call
// keeps the contract stated on TComponentHooks.
//
// The destructor has the default priority: it runs before the library's
// static objects are destroyed (their destructors run after every entry of
// the object's destructor list), as the unload on Windows does.
#include "bridge/BridgeInternals.h"

// The C++ runtime's release of its own buffers (libsupc++), which no header
// declares.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The C++ runtime's registration of exit handlers, and this object's handle
// for it.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* object);
extern "C" void* __dso_handle;

using namespace notilka::bridge;

namespace {

// At the process's exit the C library runs every exit handler, the library's
// static objects' destructors among them, before the loader runs the
// object's destructor; at dlclose the destructor runs first. A handler
// registered before any static object is made runs after all of them: once
// it has run, the static objects are gone.
bool staticObjectsGone = false;

void NoteStaticObjectsGone(void*) { staticObjectsGone = true; }

__attribute__((constructor(101))) void WatchStaticObjects() {
  __cxa_atexit(&NoteStaticObjectsGone, nullptr, &__dso_handle);
}

__attribute__((constructor)) void LoadLibraryState() {
  GuardedVoid("load", [] { BridgeStartup(); });
}

__attribute__((destructor)) void UnloadLibraryState() {
  // Inside the process's exit the library's state is destroyed already:
  // nothing of it may be touched, and the process's end takes the rest.
  if (staticObjectsGone) return;
  GuardedVoid("unload", [] { BridgeUnload(false); });
  // The C++ runtime linked into the library keeps its emergency exception
  // buffer until the process ends: freed here, or every dlclose of a
  // library loaded again would leave it behind.
  __gnu_cxx::__freeres();
}

}  // namespace
