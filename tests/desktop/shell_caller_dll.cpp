// A module that calls the shell the way the add-in does, for the import-table
// spy's tests: through its own imports of Shell_NotifyIconA/W, and from its
// DllMain detach when asked to.
#include <windows.h>
#include <shellapi.h>

namespace {
HWND g_detachOwner = nullptr;
UINT g_detachId = 0;
}  // namespace

extern "C" {

__declspec(dllexport) BOOL CallNotifyA(DWORD message, NOTIFYICONDATAA* data) {
  return Shell_NotifyIconA(message, data);
}

__declspec(dllexport) BOOL CallNotifyW(DWORD message, NOTIFYICONDATAW* data) {
  return Shell_NotifyIconW(message, data);
}

// What this module's import table holds for each function now.
__declspec(dllexport) void* ImportedA() { return reinterpret_cast<void*>(&Shell_NotifyIconA); }
__declspec(dllexport) void* ImportedW() { return reinterpret_cast<void*>(&Shell_NotifyIconW); }

// Makes the detach delete the icon owner/id.
__declspec(dllexport) void DeleteOnDetach(HWND owner, UINT id) {
  g_detachOwner = owner;
  g_detachId = id;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_detachOwner) {
    NOTIFYICONDATAA nid{};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = g_detachOwner;
    nid.uID = g_detachId;
    Shell_NotifyIconA(NIM_DELETE, &nid);
  }
  return TRUE;
}
