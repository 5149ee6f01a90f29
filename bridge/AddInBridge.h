// The add-in bridge: the boundary between the 1C host and the components of
// this library. It declares the host's interfaces as plain operation tables,
// the class registry, the instance record, the component base class, the
// operation tables the host calls, host values and the main-window lookup.
//
// Interfaces of the host are never declared as C++ classes: the host is built
// with MSVC, whose table layout differs from MinGW's once a virtual destructor
// is involved. Every table here is an array of __stdcall slots, and slot 0 is
// a destructor that nobody calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define ADDIN_API __stdcall

namespace notilka::bridge {

using WCHAR_T = wchar_t;
static_assert(sizeof(WCHAR_T) == 2, "the host speaks UTF-16");

// ---------------------------------------------------------------------------
// Host value record (48 bytes). The value area is at offset 0, the text
// length follows the pointer (offset 4 on 32-bit, 8 on 64-bit), and the type
// tag is the 32-bit word at offset 44 of which the low 12 bits count.
// ---------------------------------------------------------------------------
struct tVariant {
  alignas(8) unsigned char bytes[48];
};
static_assert(sizeof(tVariant) == 48);

constexpr std::size_t kVariantLengthOffset = sizeof(void*);
constexpr std::size_t kVariantTagOffset = 44;

enum VariantType : std::uint32_t {
  VTYPE_EMPTY = 0,
  VTYPE_I2 = 2,
  VTYPE_I4 = 3,
  VTYPE_R4 = 4,
  VTYPE_R8 = 5,
  VTYPE_DATE = 6,
  VTYPE_PSTR = 8,
  VTYPE_INTERFACE = 9,
  VTYPE_ERROR = 10,
  VTYPE_BOOL = 11,
  VTYPE_UI1 = 14,
  VTYPE_PWSTR = 22,
  VTYPE_BLOB = 23,
};

// Raw field access; these are the only places that know the record layout.
std::uint32_t VariantType(const tVariant* v);
void SetVariantTypeWord(tVariant* v, std::uint32_t tag);
void* VariantPointer(const tVariant* v);
void SetVariantPointer(tVariant* v, const void* p);
std::uint32_t VariantLength(const tVariant* v);
void SetVariantLength(tVariant* v, std::uint32_t length);
std::int32_t VariantInt32(const tVariant* v);
void SetVariantInt32(tVariant* v, std::int32_t value);

// ---------------------------------------------------------------------------
// Host interfaces, as the library calls them.
// ---------------------------------------------------------------------------
struct IMemoryManager;
struct IMemoryManagerTable {
  void* Destructor;  // never called
  bool(ADDIN_API* AllocMemory)(IMemoryManager* self, void** memory, unsigned long bytes);
  void(ADDIN_API* FreeMemory)(IMemoryManager* self, void** memory);
};
struct IMemoryManager {
  const IMemoryManagerTable* table;
};

// The connection's slots, in the host's order: 1 AddError, 2 Read, 3 Write,
// 4 RegisterProfileAs, 5 SetEventBufferDepth, 6 GetEventBufferDepth,
// 7 ExternalEvent, 8 CleanEventBuffer, 9 SetStatusLine, 10 ResetStatusLine.
struct IAddInDefBase;
using ExternalEventSlot = bool(ADDIN_API*)(IAddInDefBase* self, WCHAR_T* source,
                                           WCHAR_T* message, WCHAR_T* data);
using SetEventBufferDepthSlot = bool(ADDIN_API*)(IAddInDefBase* self, long depth);
constexpr int kSetEventBufferDepthSlot = 5;
constexpr int kExternalEventSlot = 7;
struct IAddInDefBase {
  void* const* table;
};

// Raises one external event through a connection; the host's answer is
// ignored (the host queues the event, and drops it when its queue is full).
// Does nothing for a null connection.
void CallExternalEvent(IAddInDefBase* connection, const wchar_t* source,
                       const wchar_t* message, const wchar_t* data);
// Asks the host to queue up to `depth` events of this connection; false for
// a null connection or a refusal.
bool CallSetEventBufferDepth(IAddInDefBase* connection, long depth);

// ---------------------------------------------------------------------------
// Component objects.
// ---------------------------------------------------------------------------
struct TClassReg;

// Base of every component class. The host never sees this class; it reaches
// objects only through TV8InstanceRec and the operation tables.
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
  std::wstring Locale;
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

// The record handed to the host as a component object: three table words, a
// zero word, then the object three times, so that the object always lies four
// words behind the table word through which the host called.
struct TV8InstanceRec {
  const void* InitDoneTable;
  const void* LanguageExtenderTable;
  const void* LocaleTable;
  std::uintptr_t Gap;
  TV8UserObject* ObjectForInitDone;
  TV8UserObject* ObjectForLanguageExtender;
  TV8UserObject* ObjectForLocale;
};
static_assert(sizeof(TV8InstanceRec) == 7 * sizeof(void*));
static_assert(offsetof(TV8InstanceRec, ObjectForInitDone) == 4 * sizeof(void*));

// ---------------------------------------------------------------------------
// Class registry.
// ---------------------------------------------------------------------------
using TV8FunctionHandler = bool (*)(TV8UserObject* object, tVariant* result,
                                    tVariant* params, std::int32_t count);
using TV8ProcedureHandler = bool (*)(TV8UserObject* object, tVariant* params,
                                     std::int32_t count);
using TV8PropertyHandler = bool (*)(TV8UserObject* object, tVariant* value, bool reading);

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
  void SetDefString(const wchar_t* text, std::int32_t position);
};

struct TMethReg {
  std::wstring NameEn;
  std::wstring NameRu;
  bool ReturnsValue = false;
  std::int32_t ParamCount = 0;
  std::unique_ptr<TDefParamList> DefParams = std::make_unique<TDefParamList>();
  // Exactly one of these is set, according to ReturnsValue.
  TV8FunctionHandler Function = nullptr;
  TV8ProcedureHandler Procedure = nullptr;
};

struct TPropReg {
  std::wstring NameEn;
  std::wstring NameRu;
  bool Readable = false;
  bool Writable = false;
  TV8PropertyHandler Handler = nullptr;
};

struct TClassReg {
  const TV8UserClass* UserClass = nullptr;
  std::wstring ExtensionName;
  std::wstring ObjectName;
  std::int32_t PropCount = 0;
  std::int32_t MethCount = 0;
  std::vector<std::unique_ptr<TPropReg>> Props;
  std::vector<std::unique_ptr<TMethReg>> Meths;

  TClassReg() = default;
  TClassReg(const TClassReg&) = delete;
  TClassReg& operator=(const TClassReg&) = delete;
  ~TClassReg();  // properties first, then methods, each in order

  TMethReg* AddMethod(const wchar_t* nameEn, const wchar_t* nameRu, bool returnsValue,
                      TV8FunctionHandler function, TV8ProcedureHandler procedure,
                      std::int32_t paramCount);
  TMethReg* AddFunction(const wchar_t* nameEn, const wchar_t* nameRu,
                        TV8FunctionHandler handler, std::int32_t paramCount);
  TMethReg* AddProcedure(const wchar_t* nameEn, const wchar_t* nameRu,
                         TV8ProcedureHandler handler, std::int32_t paramCount);
  void AddProperty(const wchar_t* nameEn, const wchar_t* nameRu, bool readable,
                   bool writable, TV8PropertyHandler handler);

  // Lookups; -1 or null outside the registered range.
  std::int32_t FindMethod(const wchar_t* name) const;
  std::int32_t FindProp(const wchar_t* name) const;
  const TMethReg* Method(std::int32_t number) const;
  const TPropReg* Prop(std::int32_t number) const;
};

struct TClassRegList {
  std::int32_t Count = 0;
  std::vector<std::unique_ptr<TClassReg>> Items;

  TClassReg* AddClass(const TV8UserClass* userClass, const wchar_t* extensionName,
                      const wchar_t* objectName);
  // The first class whose object name equals the name unit for unit.
  TClassReg* FindClass(const wchar_t* objectName) const;
};

// Library-wide state of the bridge.
extern TClassRegList* ClassRegistry;
extern std::wstring ClassNames;
// The connection of the newest object that is initialised and not yet done;
// none when there is no such object. Every event goes out through it: the
// host frees an object's connection after its Done.
extern IAddInDefBase* HostConnection;
extern HWND HostMainWindow;

// Event routing: Init makes the object the newest; Done and destruction
// take it out; HostConnection follows.
void NoteObjectInitialised(TV8UserObject* object);
void ForgetObject(TV8UserObject* object);
void ForgetAllObjects();

// Name comparison of the lookups: the user's default locale, no flags, the
// full length of both texts.
bool NamesMatch(const std::wstring& a, const wchar_t* b, std::size_t bLength);

// ---------------------------------------------------------------------------
// Host values.
// ---------------------------------------------------------------------------
// Text to integer, as the host's scripts expect it: optional leading spaces,
// an optional sign, then decimal digits, or hexadecimal digits after "$", "x",
// "X", "0x" or "0X", and nothing after. Anything else, and a decimal value
// outside the signed 32-bit range, gives 0. Hexadecimal values take 32 bits
// and wrap into the signed range.
std::int32_t AnsiTextToInt(const std::string& text);
// Truncation toward zero to 64 bits, keeping the low 32; NaN and values
// outside the 64-bit range give 0.
std::int32_t TruncateToInt32(double value);

std::int32_t ConvertToInt(const tVariant* v);
std::int32_t GetValueInt(const tVariant* v);
bool GetValueBool(const tVariant* v);
const WCHAR_T* GetValueTextRef(const tVariant* v);
std::wstring GetValueText(const tVariant* v);
void ClearValue(TV8UserObject* object, tVariant* v);
void SetValueBool(TV8UserObject* object, tVariant* v, bool value);
WCHAR_T* MakeHostText(IMemoryManager* memory, const std::wstring& text);

// UTF-16 to the system's ANSI code page and back; characters the code page
// lacks are lost.
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);

// ---------------------------------------------------------------------------
// Main-window lookup (run at load) and the unload check.
// ---------------------------------------------------------------------------
bool IsHostMainWindowClass(const char* className);
void FindHostMainWindow();
void CheckHostMainWindowOnUnload();  // may end the process with exit code 4

// ---------------------------------------------------------------------------
// Start-up and unload. The library's components provide these hooks; the
// bridge runs them at the points where load and unload need them.
// ---------------------------------------------------------------------------
struct TComponentHooks {
  // Called after the bridge's own start-up: registers the classes.
  void (*Register)() = nullptr;
  // Unload step 1: takes the component's icon out of the notification area.
  void (*DeleteTrayIcon)() = nullptr;
  // Unload step 4: destroys the component's popup menu.
  void (*DestroyTrayMenu)() = nullptr;
  // After step 4, when the library is freed while the process goes on: stops
  // every timer and destroys every window whose procedure lives in this
  // library, so that nothing calls into it once it is unmapped.
  void (*ReleaseWindows)() = nullptr;
};

// Defined once per library by its component side.
const TComponentHooks& ComponentHooks();

void BridgeStartup();
void BridgeUnload(bool processEnding);

// The module handle of this library, for resources and window classes.
HINSTANCE LibraryModule();

// Runs an entry from the host or the system: any C++ failure inside becomes
// the given result and never unwinds into the caller.
template <class R, class F>
R Guarded(R onFailure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}
template <class F>
void GuardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace notilka::bridge
