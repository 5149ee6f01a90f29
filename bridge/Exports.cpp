// The library's three exports, its load and unload steps, and component
// instances. What calls the load and unload steps is the target's own load
// file (on Windows DllMain, in the win32 folder).
#include <new>
#include <set>

#include "BridgeInternals.h"

namespace notilka::bridge {

namespace {

// Records handed to the host and not yet destroyed. DestroyObject releases
// only records found here, so a repeated or foreign reference does nothing.
std::set<TV8InstanceRec*>& LiveRecords() {
  static std::set<TV8InstanceRec*> records;
  return records;
}

const char16_t kEmptyText[] = u"";

}  // namespace

namespace {

// The registry and the component's classes are made on the owner thread,
// where every later call reads them.
void StartOnOwnerThread() {
  GuardedVoid("load", [] {
    ClassRegistry = new TClassRegList();
    ClassNames.clear();
    FindHostMainWindow();
    if (ComponentHooks().RegisterClasses) ComponentHooks().RegisterClasses();
  });
}

}  // namespace

void BridgeStartup() {
  FillOperationTables();
  if (!platform::StartOwnerThread(&StartOnOwnerThread))
    platform::NoteFailure("load", "the add-in's thread could not be started");
}

namespace {
void RunHook(const char* entry, void (*hook)()) {
  GuardedVoid(entry, [hook] {
    if (hook) hook();
  });
}
}  // namespace

void BridgeUnload(bool processEnding) {
  OnOwnerThreadVoid("unload", [processEnding] {
    const TComponentHooks& hooks = ComponentHooks();
    RunHook("unload: RemoveShellIcons", hooks.RemoveShellIcons);
    ForgetAllObjects();
    GuardedVoid("unload: registry", [] {
      delete ClassRegistry;
      ClassRegistry = nullptr;
    });
    RunHook("unload: DestroyMenus", hooks.DestroyMenus);
    if (!processEnding)
      RunHook("unload: ReleaseWindowsAndTimers", hooks.ReleaseWindowsAndTimers);
    CheckHostMainWindowOnUnload();
    ClassNames.clear();
  });
  platform::StopOwnerThread();
}

}  // namespace notilka::bridge

using namespace notilka::bridge;

extern "C" {

ADDIN_EXPORT const WCHAR_T* GetClassNames() {
  return OnOwnerThread("GetClassNames", static_cast<const WCHAR_T*>(kEmptyText), []() -> const WCHAR_T* {
    return ClassNames.empty() ? kEmptyText : ClassNames.c_str();
  });
}

ADDIN_EXPORT long GetClassObject(const WCHAR_T* name, void** interfacePointer) {
  return OnOwnerThread("GetClassObject", 0L, [&]() -> long {
    if (!interfacePointer || !ClassRegistry) return 0;
    TClassReg* cls = ClassRegistry->FindClass(name);
    if (!cls || !cls->UserClass || !cls->UserClass->Create) return 0;
    TV8UserObject* object = Guarded("GetClassObject: constructor",
                                    static_cast<TV8UserObject*>(nullptr),
                                    [cls] { return cls->UserClass->Create(); });
    if (!object) return 0;
    auto* rec = new (std::nothrow) TV8InstanceRec{};
    const bool listed = rec && Guarded("GetClassObject: record list", false, [rec] {
      LiveRecords().insert(rec);
      return true;
    });
    if (!listed) {
      delete rec;
      GuardedVoid("GetClassObject: destructor", [object] { delete object; });
      return 0;
    }
    *interfacePointer = rec;
    rec->InitDoneTable = Tables.InitDone.data();
    rec->LanguageExtenderTable = Tables.LanguageExtender.data();
    rec->LocaleTable = Tables.Locale.data();
    rec->UserLanguageTable = Tables.UserLanguage.data();
    rec->ObjectForInitDone = object;
    rec->ObjectForLanguageExtender = object;
    rec->ObjectForLocale = object;
    rec->ObjectForUserLanguage = object;
    object->ClassReg = cls;
    return 1;
  });
}

ADDIN_EXPORT long DestroyObject(void** interfacePointer) {
  OnOwnerThreadVoid("DestroyObject", [&] {
    if (!interfacePointer || !*interfacePointer) return;
    auto* rec = static_cast<TV8InstanceRec*>(*interfacePointer);
    auto& live = LiveRecords();
    auto it = live.find(rec);
    if (it == live.end()) return;
    live.erase(it);
    ForgetObject(rec->ObjectForInitDone);
    GuardedVoid("DestroyObject: destructor", [&] { delete rec->ObjectForInitDone; });
    delete rec;
  });
  return 0;
}

}  // extern "C"
