// The four operation tables the host calls on a component object.
//
// Every slot is a function of the host's calling convention (ADDIN_API) whose
// first argument is the address of one of the instance record's table words;
// the object lies four words behind it. The operations sit at the slots
// Abi.h gives them, behind the destructor slots, which stay null.
//
// Every slot catches every failure. Defined results where the host breaks
// the protocol (a null interface, a number outside the registered range, a
// null pointer where one is needed, a handler that fails): booleans are false,
// counts and numbers are -1, texts are null, and nothing is written.
//
// The slots that reach the object (its start and end, its memory manager and
// locale, its properties' values and its methods) run on the thread that owns
// the component's state. The slots that read only the class registry, which
// is written at load and left alone until unload, answer on the caller's
// thread: the names, counts, defaults and flags, and the reads of a property
// registered with a reader (TV8PropertyReader).
#include "BridgeInternals.h"

#include <algorithm>
#include <cstring>

namespace notilka::bridge {

namespace {

// The chain every slot walks first: the object behind the table word the
// host called through, its class, and the numbered method or property. A
// missing link leaves the rest null.
struct TCallTarget {
  TV8UserObject* Object = nullptr;
  const TClassReg* Class = nullptr;

  explicit TCallTarget(void* iface) {
    if (!iface) return;
    Object = static_cast<TV8UserObject* const*>(iface)[kInstanceTableWords];
    Class = Object ? Object->ClassReg : nullptr;
  }
  const TMethReg* Method(long number) const { return Class ? Class->Method(number) : nullptr; }
  const TPropReg* Prop(long number) const { return Class ? Class->Prop(number) : nullptr; }
};

TV8UserObject* ObjectOf(void* iface) { return TCallTarget(iface).Object; }
const TClassReg* ClassOf(void* iface) { return TCallTarget(iface).Class; }

// ---- IInitDoneBase -------------------------------------------------------

bool ADDIN_API Init(void* iface, void* connection) {
  return OnOwnerThread("Init", false, [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object) return false;
    object->Connection = static_cast<IAddInDefBase*>(connection);
    const bool ok = object->DoInit();
    NoteObjectInitialised(object);
    return ok;
  });
}

bool ADDIN_API SetMemManager(void* iface, void* memory) {
  return OnOwnerThread("SetMemManager", false, [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object) return false;
    object->MemManager = static_cast<IMemoryManager*>(memory);
    return object->DoSetMemManager();
  });
}

long ADDIN_API GetInfo(void* iface) {
  return OnOwnerThread("GetInfo", -1L, [&]() -> long {
    TV8UserObject* object = ObjectOf(iface);
    return object ? object->DoGetInfo() : -1L;
  });
}

void ADDIN_API Done(void* iface) {
  OnOwnerThreadVoid("Done", [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object) return;
    // The host frees the connection after Done: no event may reach it, also
    // not one raised by DoDone itself.
    ForgetObject(object);
    object->DoDone();
  });
}

// ---- ILanguageExtenderBase -----------------------------------------------

bool ADDIN_API RegisterExtensionAs(void* iface, WCHAR_T** name) {
  return Guarded("RegisterExtensionAs", false, [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object || !name) return false;
    WCHAR_T* text = nullptr;
    if (object->ClassReg) text = MakeHostText(object->MemManager, object->ClassReg->ExtensionName);
    *name = text;
    return true;
  });
}

long ADDIN_API GetNProps(void* iface) {
  return Guarded("GetNProps", -1L, [&]() -> long {
    const TClassReg* cls = ClassOf(iface);
    return cls ? cls->PropCount : -1L;
  });
}

long ADDIN_API FindProp(void* iface, const WCHAR_T* name) {
  return Guarded("FindProp", -1L, [&]() -> long {
    const TClassReg* cls = ClassOf(iface);
    return cls ? cls->FindProp(name) : -1L;
  });
}

const WCHAR_T* ADDIN_API GetPropName(void* iface, long number, long alias) {
  return Guarded("GetPropName", static_cast<const WCHAR_T*>(nullptr), [&]() -> const WCHAR_T* {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TPropReg* prop = target.Prop(number);
    if (!prop) return nullptr;
    return MakeHostText(object->MemManager, alias == 0 ? prop->NameEn : prop->NameRu);
  });
}

bool CallProperty(const char* entry, void* iface, long number, tVariant* value, bool reading) {
  return OnOwnerThread(entry, false, [&] {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TPropReg* prop = target.Prop(number);
    if (!prop || !prop->Handler || !value) return false;
    return prop->Handler(object, value, reading);
  });
}

// A property with a reader answers here, on the caller's thread (a read is
// the host's most frequent call and must not cost a round trip to the
// owner); the others go to the owner like every other call on the object.
bool ADDIN_API GetPropVal(void* iface, long number, tVariant* value) {
  // Walking the registry throws nothing.
  const TCallTarget target(iface);
  const TPropReg* prop = target.Prop(number);
  if (!prop || !prop->Reader) return CallProperty("GetPropVal", iface, number, value, true);
  return Guarded("GetPropVal", false,
                 [&] { return value && prop->Reader(target.Object, value); });
}

bool ADDIN_API SetPropVal(void* iface, long number, tVariant* value) {
  return CallProperty("SetPropVal", iface, number, value, false);
}

bool ADDIN_API IsPropReadable(void* iface, long number) {
  return Guarded("IsPropReadable", false, [&] {
    const TPropReg* prop = TCallTarget(iface).Prop(number);
    return prop ? prop->Readable : false;
  });
}

bool ADDIN_API IsPropWritable(void* iface, long number) {
  return Guarded("IsPropWritable", false, [&] {
    const TPropReg* prop = TCallTarget(iface).Prop(number);
    return prop ? prop->Writable : false;
  });
}

long ADDIN_API GetNMethods(void* iface) {
  return Guarded("GetNMethods", -1L, [&]() -> long {
    const TClassReg* cls = ClassOf(iface);
    return cls ? cls->MethCount : -1L;
  });
}

long ADDIN_API FindMethod(void* iface, const WCHAR_T* name) {
  return Guarded("FindMethod", -1L, [&]() -> long {
    const TClassReg* cls = ClassOf(iface);
    return cls ? cls->FindMethod(name) : -1L;
  });
}

const WCHAR_T* ADDIN_API GetMethodName(void* iface, long number, long alias) {
  return Guarded("GetMethodName", static_cast<const WCHAR_T*>(nullptr), [&]() -> const WCHAR_T* {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TMethReg* meth = target.Method(number);
    if (!meth) return nullptr;
    return MakeHostText(object->MemManager, alias == 0 ? meth->NameEn : meth->NameRu);
  });
}

long ADDIN_API GetNParams(void* iface, long number) {
  return Guarded("GetNParams", -1L, [&]() -> long {
    const TMethReg* meth = TCallTarget(iface).Method(number);
    return meth ? meth->ParamCount : -1L;
  });
}

bool ADDIN_API GetParamDefValue(void* iface, long number, long param, tVariant* value) {
  return Guarded("GetParamDefValue", false, [&] {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TMethReg* meth = target.Method(number);
    if (!meth || !value || param < 0) return false;
    const TDefParamList& defaults = *meth->DefParams;
    if (static_cast<std::size_t>(param) >= defaults.Items.size()) return false;
    const tVariant& stored = defaults.Items[static_cast<std::size_t>(param)].Value;
    // The host frees every text of the record it gets: a default text goes
    // out as a fresh copy in host memory, never as the library's own.
    const WCHAR_T* text = GetValueTextRef(&stored);
    if (!text) {
      std::memcpy(value, &stored, sizeof(tVariant));
      return true;
    }
    WCHAR_T* copy = MakeHostText(object->MemManager, text);
    if (!copy) return false;
    std::memcpy(value, &stored, sizeof(tVariant));
    SetVariantPointer(value, copy);
    return true;
  });
}

bool ADDIN_API HasRetVal(void* iface, long number) {
  return Guarded("HasRetVal", false, [&] {
    const TMethReg* meth = TCallTarget(iface).Method(number);
    return meth ? meth->ReturnsValue : false;
  });
}

// Handlers read ParamCount records at kAbi.RecordSize steps from the array: a null
// array, or one shorter than that, would be read past its end, which no C++
// handler can catch.
bool ParamsUsable(const TMethReg* meth, const tVariant* params, long count) {
  if (meth->ParamCount <= 0) return true;
  return params && count >= meth->ParamCount;
}

bool ADDIN_API CallAsProc(void* iface, long number, tVariant* params, long count) {
  return OnOwnerThread("CallAsProc", false, [&] {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TMethReg* meth = target.Method(number);
    if (!meth || !ParamsUsable(meth, params, count)) return false;
    if (meth->Procedure) return meth->Procedure(object, params, count);
    if (!meth->Function) return false;
    // A function called as a procedure gets a result record of the bridge's
    // own, whose contents are released after the call.
    tVariant result{};
    bool ok = false;
    try {
      ok = meth->Function(object, &result, params, count);
    } catch (...) {
      ClearValue(object, &result);
      throw;
    }
    ClearValue(object, &result);
    return ok;
  });
}

bool ADDIN_API CallAsFunc(void* iface, long number, tVariant* result, tVariant* params,
                          long count) {
  return OnOwnerThread("CallAsFunc", false, [&] {
    const TCallTarget target(iface);
    TV8UserObject* object = target.Object;
    const TMethReg* meth = target.Method(number);
    if (!meth || !ParamsUsable(meth, params, count)) return false;
    if (meth->Function) return meth->Function(object, result, params, count);
    if (meth->Procedure) return meth->Procedure(object, params, count);
    return false;
  });
}

// ---- LocaleBase ----------------------------------------------------------

void ADDIN_API SetLocale(void* iface, const WCHAR_T* locale) {
  OnOwnerThreadVoid("SetLocale", [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object) return;
    object->Locale = locale ? std::u16string(locale) : std::u16string();
    object->DoSetLocale();
  });
}

// ---- UserLanguageBase ----------------------------------------------------

// A newer client calls it after SetLocale with the code of the user's
// interface language ("ru", "en"); an older one never does. A null code
// counts as the empty one: no language given.
void ADDIN_API SetUserInterfaceLanguageCode(void* iface, const WCHAR_T* code) {
  OnOwnerThreadVoid("SetUserInterfaceLanguageCode", [&] {
    TV8UserObject* object = ObjectOf(iface);
    if (!object) return;
    object->UserInterfaceLanguage = code ? std::u16string(code) : std::u16string();
  });
}

}  // namespace

OperationTables Tables;

namespace {
template <std::size_t N, class Fn>
void Put(std::array<void*, N>& table, int operation, Fn* function) {
  table[static_cast<std::size_t>(SlotOf(kAbi, operation))] = reinterpret_cast<void*>(function);
}
}  // namespace

void FillOperationTables() {
  Tables = OperationTables{};
  auto& initDone = Tables.InitDone;
  Put(initDone, kInitDoneInit, &Init);
  Put(initDone, kInitDoneSetMemManager, &SetMemManager);
  Put(initDone, kInitDoneGetInfo, &GetInfo);
  Put(initDone, kInitDoneDone, &Done);
  auto& language = Tables.LanguageExtender;
  Put(language, kLanguageRegisterExtensionAs, &RegisterExtensionAs);
  Put(language, kLanguageGetNProps, &GetNProps);
  Put(language, kLanguageFindProp, &FindProp);
  Put(language, kLanguageGetPropName, &GetPropName);
  Put(language, kLanguageGetPropVal, &GetPropVal);
  Put(language, kLanguageSetPropVal, &SetPropVal);
  Put(language, kLanguageIsPropReadable, &IsPropReadable);
  Put(language, kLanguageIsPropWritable, &IsPropWritable);
  Put(language, kLanguageGetNMethods, &GetNMethods);
  Put(language, kLanguageFindMethod, &FindMethod);
  Put(language, kLanguageGetMethodName, &GetMethodName);
  Put(language, kLanguageGetNParams, &GetNParams);
  Put(language, kLanguageGetParamDefValue, &GetParamDefValue);
  Put(language, kLanguageHasRetVal, &HasRetVal);
  Put(language, kLanguageCallAsProc, &CallAsProc);
  Put(language, kLanguageCallAsFunc, &CallAsFunc);
  Put(Tables.Locale, kLocaleSetLocale, &SetLocale);
  Put(Tables.UserLanguage, kUserLanguageSetUserInterfaceLanguageCode,
      &SetUserInterfaceLanguageCode);
}

// ---- TV8UserObject base behaviour ----------------------------------------

IAddInDefBase* HostConnection = nullptr;

namespace {
// Initialised objects that are not done yet, oldest first.
std::vector<TV8UserObject*>& InitialisedObjects() {
  static std::vector<TV8UserObject*> objects;
  return objects;
}

void RouteEvents() {
  const auto& objects = InitialisedObjects();
  HostConnection = objects.empty() ? nullptr : objects.back()->Connection;
}
}  // namespace

void NoteObjectInitialised(TV8UserObject* object) {
  auto& objects = InitialisedObjects();
  objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
  objects.push_back(object);
  RouteEvents();
}

void ForgetObject(TV8UserObject* object) {
  auto& objects = InitialisedObjects();
  objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
  RouteEvents();
}

void ForgetAllObjects() {
  InitialisedObjects().clear();
  HostConnection = nullptr;
}

IAddInDefBase* EventConnection() { return HostConnection; }

bool TV8UserObject::DoInit() {
  HostConnection = Connection;
  return true;
}
std::int32_t TV8UserObject::DoGetInfo() { return 2000; }
void TV8UserObject::DoSetLocale() {}
void TV8UserObject::DoDone() {}
bool TV8UserObject::DoSetMemManager() { return true; }

bool CallAddError(IAddInDefBase* connection, unsigned short code, const char16_t* source,
                  const char16_t* description, long scode) {
  if (!connection || !connection->table) return false;
  auto slot = reinterpret_cast<AddErrorSlot>(connection->table[kAddErrorSlot]);
  return slot && slot(connection, code, source, description, scode);
}

void CallExternalEvent(IAddInDefBase* connection, const char16_t* source,
                       const char16_t* message, const char16_t* data) {
  if (!connection || !connection->table) return;
  auto slot = reinterpret_cast<ExternalEventSlot>(connection->table[kExternalEventSlot]);
  if (!slot) return;
  slot(connection, const_cast<WCHAR_T*>(source), const_cast<WCHAR_T*>(message),
       const_cast<WCHAR_T*>(data));
}

bool CallSetEventBufferDepth(IAddInDefBase* connection, long depth) {
  if (!connection || !connection->table) return false;
  auto slot = reinterpret_cast<SetEventBufferDepthSlot>(connection->table[kSetEventBufferDepthSlot]);
  return slot && slot(connection, depth);
}

}  // namespace notilka::bridge
