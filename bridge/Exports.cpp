// The library's three exports, its load and unload, and component instances.
#include <set>

#include "AddInBridge.h"
#include "Dispatch.h"

namespace notilka::bridge {

namespace {

HINSTANCE Module = nullptr;

// Records handed to the host and not yet destroyed. DestroyObject releases
// only records found here, so a repeated or foreign reference does nothing.
std::set<TV8InstanceRec*>& LiveRecords() {
  static std::set<TV8InstanceRec*> records;
  return records;
}

const wchar_t kEmptyText[] = L"";

}  // namespace

HINSTANCE LibraryModule() { return Module; }

void BridgeStartup() {
  FillOperationTables();
  ClassRegistry = new TClassRegList();
  ClassNames.clear();
  FindHostMainWindow();
  if (ComponentHooks().Register) ComponentHooks().Register();
}

void BridgeUnload(bool processEnding) {
  GuardedVoid([] {
    if (ComponentHooks().DeleteTrayIcon) ComponentHooks().DeleteTrayIcon();
  });
  ForgetAllObjects();
  GuardedVoid([] {
    delete ClassRegistry;
    ClassRegistry = nullptr;
  });
  GuardedVoid([] {
    if (ComponentHooks().DestroyTrayMenu) ComponentHooks().DestroyTrayMenu();
  });
  if (!processEnding) {
    GuardedVoid([] {
      if (ComponentHooks().ReleaseWindows) ComponentHooks().ReleaseWindows();
    });
  }
  CheckHostMainWindowOnUnload();
  ClassNames.clear();
}

}  // namespace notilka::bridge

using namespace notilka::bridge;

extern "C" {

const WCHAR_T* GetClassNames() {
  return Guarded(static_cast<const WCHAR_T*>(kEmptyText), []() -> const WCHAR_T* {
    return ClassNames.empty() ? kEmptyText : ClassNames.c_str();
  });
}

long GetClassObject(const WCHAR_T* name, void** interfacePointer) {
  return Guarded(0L, [&]() -> long {
    if (!interfacePointer || !ClassRegistry) return 0;
    TClassReg* cls = ClassRegistry->FindClass(name);
    if (!cls || !cls->UserClass || !cls->UserClass->Create) return 0;
    TV8UserObject* object = nullptr;
    try {
      object = cls->UserClass->Create();
    } catch (...) {
      return 0;
    }
    if (!object) return 0;
    auto* rec = new (std::nothrow) TV8InstanceRec{};
    if (!rec) {
      GuardedVoid([&] { delete object; });
      return 0;
    }
    try {
      LiveRecords().insert(rec);
    } catch (...) {
      delete rec;
      GuardedVoid([&] { delete object; });
      return 0;
    }
    *interfacePointer = rec;
    rec->InitDoneTable = Tables.InitDone.data();
    rec->LanguageExtenderTable = Tables.LanguageExtender.data();
    rec->LocaleTable = Tables.Locale.data();
    rec->Gap = 0;
    rec->ObjectForInitDone = object;
    rec->ObjectForLanguageExtender = object;
    rec->ObjectForLocale = object;
    object->ClassReg = cls;
    return 1;
  });
}

long DestroyObject(void** interfacePointer) {
  GuardedVoid([&] {
    if (!interfacePointer || !*interfacePointer) return;
    auto* rec = static_cast<TV8InstanceRec*>(*interfacePointer);
    auto& live = LiveRecords();
    auto it = live.find(rec);
    if (it == live.end()) return;
    live.erase(it);
    ForgetObject(rec->ObjectForInitDone);
    GuardedVoid([&] { delete rec->ObjectForInitDone; });
    delete rec;
  });
  return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      Module = instance;
      DisableThreadLibraryCalls(instance);
      GuardedVoid([] { BridgeStartup(); });
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved argument means the whole process is ending.
      GuardedVoid([&] { BridgeUnload(reserved != nullptr); });
      break;
    default:
      break;
  }
  return TRUE;
}

}  // extern "C"
