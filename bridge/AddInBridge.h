// The add-in bridge as a component sees it: the component base class, the
// registration of classes with their methods, properties and defaults,
// reading and writing host values, raising events, the host's main window,
// the hooks the bridge runs at load and unload, and the guard of every entry.
//
// The bridge's own workings (record layouts, instance records, operation
// tables, its library-wide state) are in BridgeInternals.h, which no
// component includes.
//
// Interfaces of the host are never declared as C++ classes: the host's
// compiler lays its tables out in its own C++ ABI (MSVC's on Windows, whose
// layout differs from MinGW's once a virtual destructor is involved). Every
// table is an array of slots of the host's calling convention (ADDIN_API)
// laid out as Abi.h describes: the destructor slots, which nobody calls,
// then the operations.
//
// Portable, as is everything of the bridge but its per-target files: the
// ABI's description per target (Abi.h) and the load file of each system
// (win32/Load.cpp with DllMain, and the export list win32/exports.def).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Abi.h"
#include "platform/Guard.h"
#include "platform/WindowRef.h"

namespace notilka::bridge {

using WCHAR_T = char16_t;
// The host speaks UTF-16 on every system; the bridge and its components carry
// its texts as they are.
static_assert(sizeof(WCHAR_T) == 2, "the host speaks UTF-16");

// A host value record (kAbi.RecordSize bytes); its layout is the bridge's
// business.
struct tVariant {
  alignas(kAbi.RecordAlign) unsigned char bytes[kAbi.RecordSize];
};
static_assert(sizeof(tVariant) == kAbi.RecordSize);
static_assert(alignof(tVariant) == kAbi.RecordAlign);

struct IMemoryManager;
struct IAddInDefBase;
struct TClassReg;

// ---------------------------------------------------------------------------
// Component objects.
// ---------------------------------------------------------------------------

// Base of every component class. The host never sees this class; it reaches
// objects only through the bridge's instance record and operation tables.
class TV8UserObject {
 public:
  TV8UserObject() = default;
  TV8UserObject(const TV8UserObject&) = delete;
  TV8UserObject& operator=(const TV8UserObject&) = delete;
  virtual ~TV8UserObject() = default;

  virtual bool DoInit();
  virtual std::int32_t DoGetInfo();
  virtual void DoSetLocale();
  virtual void DoDone();
  virtual bool DoSetMemManager();

  TClassReg* ClassReg = nullptr;
  IMemoryManager* MemManager = nullptr;
  IAddInDefBase* Connection = nullptr;
  std::u16string Locale;  // what SetLocale gave last ("ru_RU", "en_US"); empty until then
  // What SetUserInterfaceLanguageCode gave last ("ru", "en"); empty until
  // then, and with a client that does not call it.
  std::u16string UserInterfaceLanguage;
};

// A class reference: its virtual constructor builds a new object.
struct TV8UserClass {
  TV8UserObject* (*Create)();
};

template <class T>
const TV8UserClass* UserClassOf() {
  static const TV8UserClass cls{[]() -> TV8UserObject* { return new T(); }};
  return &cls;
}

// ---------------------------------------------------------------------------
// Registration: filled once at start-up, read afterwards.
// ---------------------------------------------------------------------------
using TV8FunctionHandler = bool (*)(TV8UserObject* object, tVariant* result,
                                    tVariant* params, std::int32_t count);
using TV8ProcedureHandler = bool (*)(TV8UserObject* object, tVariant* params,
                                     std::int32_t count);
using TV8PropertyHandler = bool (*)(TV8UserObject* object, tVariant* value, bool reading);
// A property's reads answered on the caller's thread, without waiting for
// the thread that owns the component's state: a reader reads only what is
// published for every thread (constants and atomic copies the owner keeps
// up to date) and may use the object's memory manager; it never touches the
// state itself.
using TV8PropertyReader = bool (*)(TV8UserObject* object, tVariant* value);

struct TDefParamValue {
  std::int32_t ParamIndex = 0;
  tVariant Value{};
};

struct TDefParamList {
  std::int32_t Count = 0;
  std::vector<TDefParamValue> Items;

  tVariant* AddDefault(std::int32_t position);
  void SetDefInt(std::int32_t value, std::int32_t position);
  void SetDefBool(bool value, std::int32_t position);
  // The text is not copied: it must live as long as the library.
  void SetDefString(const char16_t* text, std::int32_t position);
};

struct TMethReg {
  std::u16string NameEn;
  std::u16string NameRu;
  bool ReturnsValue = false;
  std::int32_t ParamCount = 0;
  std::unique_ptr<TDefParamList> DefParams = std::make_unique<TDefParamList>();
  // Exactly one of these is set, according to ReturnsValue.
  TV8FunctionHandler Function = nullptr;
  TV8ProcedureHandler Procedure = nullptr;
};

struct TPropReg {
  std::u16string NameEn;
  std::u16string NameRu;
  bool Readable = false;
  bool Writable = false;
  TV8PropertyHandler Handler = nullptr;
  // When set, reads go to it instead of Handler.
  TV8PropertyReader Reader = nullptr;
};

// The names of one class's methods or of its properties, found in constant
// time in any letter case. Each name is keyed at registration by its
// collation key (platform/Collation.h: on Windows the sort key of the user's
// default locale, letter case ignored): two names have equal keys exactly
// when the collation calls them the same name in any letter case. A lookup
// makes one key and probes one slot.
//
// Several entries may share a key. The lookup then keeps the registry's
// order of trial (entries by number, the Russian name before the English
// one) and prefers the first whose name matches in letter case as well, so
// that a name written exactly as registered finds the entry it always found.
class TNameIndex {
 public:
  void Add(const std::u16string& nameRu, const std::u16string& nameEn, std::int32_t number);
  // The entry's number, or -1; a null name counts as the empty one.
  std::int32_t Find(const char16_t* name) const;

 private:
  struct Candidate {
    std::int32_t number;
    const std::u16string* name;  // owned by the registry record
  };
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t keyOffset = 0;
    std::uint32_t keyLength = 0;  // 0: a free slot (every key has bytes)
    std::vector<Candidate> candidates;  // in the order of trial
  };
  void Insert(const std::u16string& name, std::int32_t number);
  void Grow();
  const Slot* Probe(const unsigned char* key, std::uint32_t length, std::uint32_t hash) const;
  Slot* Probe(const unsigned char* key, std::uint32_t length, std::uint32_t hash);

  std::string keys_;         // every slot's key bytes, end to end
  std::vector<Slot> slots_;  // open addressing; the size is a power of two
  std::size_t used_ = 0;
};

struct TClassReg {
  const TV8UserClass* UserClass = nullptr;
  std::u16string ExtensionName;
  std::u16string ObjectName;
  std::int32_t PropCount = 0;
  std::int32_t MethCount = 0;
  std::vector<std::unique_ptr<TPropReg>> Props;
  std::vector<std::unique_ptr<TMethReg>> Meths;
  TNameIndex PropNames;
  TNameIndex MethNames;

  TClassReg() = default;
  TClassReg(const TClassReg&) = delete;
  TClassReg& operator=(const TClassReg&) = delete;
  ~TClassReg();  // properties first, then methods, each in order

  TMethReg* AddMethod(const char16_t* nameEn, const char16_t* nameRu, bool returnsValue,
                      TV8FunctionHandler function, TV8ProcedureHandler procedure,
                      std::int32_t paramCount);
  TMethReg* AddFunction(const char16_t* nameEn, const char16_t* nameRu,
                        TV8FunctionHandler handler, std::int32_t paramCount);
  TMethReg* AddProcedure(const char16_t* nameEn, const char16_t* nameRu,
                         TV8ProcedureHandler handler, std::int32_t paramCount);
  void AddProperty(const char16_t* nameEn, const char16_t* nameRu, bool readable,
                   bool writable, TV8PropertyHandler handler,
                   TV8PropertyReader reader = nullptr);

  // Lookups; -1 or null outside the registered range. A number is taken
  // whole, as wide as the host's `long` (8 bytes on Linux): one whose low 32
  // bits are a registered number is no registered number.
  std::int32_t FindMethod(const char16_t* name) const;
  std::int32_t FindProp(const char16_t* name) const;
  const TMethReg* Method(std::int64_t number) const {
    if (number < 0 || static_cast<std::uint64_t>(number) >= Meths.size()) return nullptr;
    return Meths[static_cast<std::size_t>(number)].get();
  }
  const TPropReg* Prop(std::int64_t number) const {
    if (number < 0 || static_cast<std::uint64_t>(number) >= Props.size()) return nullptr;
    return Props[static_cast<std::size_t>(number)].get();
  }
};

// Registers a class of the library; only from the start-up hook
// (TComponentHooks::RegisterClasses), which runs when the registry exists.
TClassReg* AddComponentClass(const TV8UserClass* userClass, const char16_t* extensionName,
                             const char16_t* objectName);

// ---------------------------------------------------------------------------
// Host values.
// ---------------------------------------------------------------------------
std::int32_t GetValueInt(const tVariant* v);
bool GetValueBool(const tVariant* v);
const WCHAR_T* GetValueTextRef(const tVariant* v);
std::u16string GetValueText(const tVariant* v);
// What a record holds, as a method's reading of it goes: no value (empty or
// null), a number, a boolean, a date, a text, binary data, an object, or
// another kind.
enum class THostValueKind { Empty, Number, Boolean, Date, Text, Binary, Object, Other };
THostValueKind ValueKind(const tVariant* v);
void SetValueBool(TV8UserObject* object, tVariant* v, bool value);
// Writes a text as a host text, allocated with the object's memory manager
// (the host frees it). False, and the record untouched, with no memory
// manager or when it refuses.
bool SetValueText(TV8UserObject* object, tVariant* v, const std::u16string& text);
// A copy of the text in the host's memory, which the host frees; null with
// no memory manager or when it refuses.
WCHAR_T* MakeHostText(IMemoryManager* memory, const std::u16string& text);

// ---------------------------------------------------------------------------
// Events and the host's process.
// ---------------------------------------------------------------------------

// The connection of the newest object that is initialised and not yet done;
// null when there is no such object. Every event goes out through it: the
// host frees an object's connection after its Done.
IAddInDefBase* EventConnection();

// Raises one external event through a connection; the host's answer is
// ignored (the host queues the event, and drops it when its queue is full).
// Does nothing for a null connection.
void CallExternalEvent(IAddInDefBase* connection, const char16_t* source,
                       const char16_t* message, const char16_t* data);
// Asks the host to queue up to `depth` events of this connection; false for
// a null connection or a refusal.
bool CallSetEventBufferDepth(IAddInDefBase* connection, long depth);

// The host's main window as found at load; may be null or gone since.
platform::TWindowRef HostMainWindow();

// The exit code of a host process the add-in ends.
inline constexpr int kKilledHostExitCode = 4;
// Ends the host process at once with kKilledHostExitCode (no unload, no
// static destruction). Returns only if the system refuses.
void KillHostProcess();

// ---------------------------------------------------------------------------
// Reasons for failures: the connection's AddError. The host shows
// the description in its message window, and when the call that made it
// reports failure, the script's exception carries it.
// ---------------------------------------------------------------------------

// The message codes AddError takes, as the platform defines them.
enum AddInErrorCode : unsigned short {
  ADDIN_E_NONE = 1000,
  ADDIN_E_ORDINARY = 1001,
  ADDIN_E_ATTENTION = 1002,
  ADDIN_E_IMPORTANT = 1003,
  ADDIN_E_VERY_IMPORTANT = 1004,
  ADDIN_E_INFO = 1005,
  ADDIN_E_FAIL = 1006,
  ADDIN_E_MSGBOX_ATTENTION = 1007,
  ADDIN_E_MSGBOX_INFO = 1008,
  ADDIN_E_MSGBOX_FAIL = 1009,
};

// Calls AddError; false for a null connection or when the host refuses.
// `scode` is a failure code (an HRESULT) for a failure, 0 for a notice.
bool CallAddError(IAddInDefBase* connection, unsigned short code, const char16_t* source,
                  const char16_t* description, long scode);

// ---------------------------------------------------------------------------
// Load and unload hooks. The library's component side provides them; the
// bridge runs them from the target's load file: on Windows inside DllMain,
// under the loader lock, where a hook may allocate, use windows, menus and
// timers of this thread, and talk to other processes only through calls
// whose wait is bounded (SendMessageTimeout; Shell_NotifyIcon, which bounds
// its own).
// A hook must not load or free a library, start, end or wait for a thread,
// wait on anything without a bound, or call into COM. The bridge guards
// each hook: a failure in one does not stop the next.
// ---------------------------------------------------------------------------
struct TComponentHooks {
  // At load, after the bridge's own start-up: registers the classes.
  void (*RegisterClasses)() = nullptr;
  // Unload, first: takes every icon of the library out of the shell's
  // notification area, also when the process is ending and no window will
  // be destroyed (the shell would keep them as ghosts).
  void (*RemoveShellIcons)() = nullptr;
  // Unload, after the registry is gone: destroys the popup menus.
  void (*DestroyMenus)() = nullptr;
  // Unload, last, only when the library is freed while the process goes on:
  // stops every timer and destroys every window whose procedure lives in
  // this library, so that nothing calls into it once it is unmapped.
  void (*ReleaseWindowsAndTimers)() = nullptr;
};

// Defined once per library by its component side.
const TComponentHooks& ComponentHooks();

// The guard of every entry from the host or the system (platform/Guard.h).
using platform::Guarded;
using platform::GuardedVoid;

}  // namespace notilka::bridge
