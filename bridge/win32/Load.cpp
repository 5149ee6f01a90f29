// The library's load and unload on Windows: DllMain runs the bridge's
// start-up and unload steps.
#include <windows.h>

#include "bridge/BridgeInternals.h"

// The C++ runtime's release of its own buffers (libsupc++), which no header
// declares.
namespace __gnu_cxx {
void __freeres() noexcept;
}

using namespace notilka::bridge;

extern "C" {

// Runs under the loader lock: everything it calls keeps the contract stated
// on TComponentHooks.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      GuardedVoid("load", [] { BridgeStartup(); });
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved argument means the whole process is ending.
      GuardedVoid("unload", [&] { BridgeUnload(reserved != nullptr); });
      // The C++ runtime linked into the library keeps its emergency
      // exception buffer until the process ends: freed here, or every
      // FreeLibrary of a library loaded again would leave it behind. The
      // buffer serves only exceptions thrown when the heap is exhausted, and
      // what still runs after this (the library's static objects ending)
      // throws none.
      if (!reserved) __gnu_cxx::__freeres();
      break;
    default:
      break;
  }
  return TRUE;
}

}  // extern "C"
