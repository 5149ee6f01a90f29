// The bridge's internals: the host value record's layout, the host's
// interface tables, the instance record handed to the host, the operation
// tables, the library-wide state and the load and unload steps. Only the
// bridge, its tests and test add-ins include this; components use
// AddInBridge.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AddInBridge.h"
#include "platform/OwnerThread.h"

namespace notilka::bridge {

// ---------------------------------------------------------------------------
// Host value record layout, as Abi.h describes it for the target. The value
// area is at offset 0, the text length follows the pointer, and the type tag
// is a 32-bit word of which the low 12 bits count.
// ---------------------------------------------------------------------------
constexpr std::size_t kVariantTextOffset = kAbi.TextOffset;
constexpr std::size_t kVariantLengthOffset = kAbi.TextLengthOffset;
constexpr std::size_t kVariantTagOffset = kAbi.TagOffset;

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
// They lie on every call's path, so they are inline.
inline std::uint32_t VariantType(const tVariant* v) {
  std::uint32_t word;
  std::memcpy(&word, v->bytes + kVariantTagOffset, sizeof word);
  return word & 0x0FFF;
}
inline void SetVariantTypeWord(tVariant* v, std::uint32_t tag) {
  std::memcpy(v->bytes + kVariantTagOffset, &tag, sizeof tag);
}
inline void* VariantPointer(const tVariant* v) {
  void* p;
  std::memcpy(&p, v->bytes + kVariantTextOffset, sizeof p);
  return p;
}
inline void SetVariantPointer(tVariant* v, const void* p) {
  std::memcpy(v->bytes + kVariantTextOffset, &p, sizeof p);
}
inline std::uint32_t VariantLength(const tVariant* v) {
  std::uint32_t n;
  std::memcpy(&n, v->bytes + kVariantLengthOffset, sizeof n);
  return n;
}
inline void SetVariantLength(tVariant* v, std::uint32_t length) {
  std::memcpy(v->bytes + kVariantLengthOffset, &length, sizeof length);
}
inline std::int32_t VariantInt32(const tVariant* v) {
  std::int32_t n;
  std::memcpy(&n, v->bytes, sizeof n);
  return n;
}
inline void SetVariantInt32(tVariant* v, std::int32_t value) {
  std::memcpy(v->bytes, &value, sizeof value);
}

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
// Releases what a record holds and empties it: a host text or buffer through
// the object's memory manager (its FreeMemory slot), an interface value
// through its own Release (kUnknownReleaseSlot).
void ClearValue(TV8UserObject* object, tVariant* v);
constexpr int kUnknownReleaseSlot = UnknownSlotOf(kAbi, kUnknownRelease);

// UTF-16 to the system's 8-bit code page and back (platform/CodePage.h: the
// ANSI code page on Windows); characters the code page lacks are lost.
std::string WideToAnsi(const std::u16string& text);
std::u16string AnsiToWide(const std::string& text);

// ---------------------------------------------------------------------------
// Host interfaces, as the library calls them; their slots are the
// operations' slots of Abi.h.
// ---------------------------------------------------------------------------
struct IMemoryManagerTable {
  void* Destructors[kAbi.FirstSlot];  // never called
  bool(ADDIN_API* AllocMemory)(IMemoryManager* self, void** memory, unsigned long bytes);
  void(ADDIN_API* FreeMemory)(IMemoryManager* self, void** memory);
};
static_assert(offsetof(IMemoryManagerTable, AllocMemory) ==
              SlotOf(kAbi, kMemoryAllocMemory) * sizeof(void*));
static_assert(offsetof(IMemoryManagerTable, FreeMemory) ==
              SlotOf(kAbi, kMemoryFreeMemory) * sizeof(void*));
static_assert(sizeof(IMemoryManagerTable) ==
              TableSlots(kAbi, kMemoryManagerOperations) * sizeof(void*));
struct IMemoryManager {
  const IMemoryManagerTable* table;
};

using ExternalEventSlot = bool(ADDIN_API*)(IAddInDefBase* self, WCHAR_T* source,
                                           WCHAR_T* message, WCHAR_T* data);
using SetEventBufferDepthSlot = bool(ADDIN_API*)(IAddInDefBase* self, long depth);
using AddErrorSlot = bool(ADDIN_API*)(IAddInDefBase* self, unsigned short code,
                                      const WCHAR_T* source, const WCHAR_T* description,
                                      long scode);
constexpr int kAddErrorSlot = SlotOf(kAbi, kConnectionAddError);
constexpr int kSetEventBufferDepthSlot = SlotOf(kAbi, kConnectionSetEventBufferDepth);
constexpr int kExternalEventSlot = SlotOf(kAbi, kConnectionExternalEvent);
struct IAddInDefBase {
  void* const* table;
};

// ---------------------------------------------------------------------------
// The record handed to the host as a component object, laid out as the
// client's object with four interfaces: four table words (IInitDoneBase,
// ILanguageExtenderBase, LocaleBase, UserLanguageBase), then the object four
// times, so that the object always lies four words behind the table word
// through which the host called. A client older than UserLanguageBase reads
// only the first three table words and their objects, at the offsets they
// always had.
// ---------------------------------------------------------------------------
struct TV8InstanceRec {
  const void* InitDoneTable;
  const void* LanguageExtenderTable;
  const void* LocaleTable;
  const void* UserLanguageTable;
  TV8UserObject* ObjectForInitDone;
  TV8UserObject* ObjectForLanguageExtender;
  TV8UserObject* ObjectForLocale;
  TV8UserObject* ObjectForUserLanguage;
};
constexpr std::size_t kInstanceTableWords = kAbi.InstanceTables;
static_assert(sizeof(TV8InstanceRec) == InstanceRecordSize(kAbi));
static_assert(offsetof(TV8InstanceRec, InitDoneTable) == TableWordOffset(kAbi, 0));
static_assert(offsetof(TV8InstanceRec, LanguageExtenderTable) == TableWordOffset(kAbi, 1));
static_assert(offsetof(TV8InstanceRec, LocaleTable) == TableWordOffset(kAbi, 2));
static_assert(offsetof(TV8InstanceRec, UserLanguageTable) == TableWordOffset(kAbi, 3));
static_assert(offsetof(TV8InstanceRec, ObjectForInitDone) ==
              TableWordOffset(kAbi, kInstanceTableWords));
static_assert(offsetof(TV8InstanceRec, ObjectForUserLanguage) -
                  offsetof(TV8InstanceRec, UserLanguageTable) ==
              kInstanceTableWords * sizeof(void*));

// The library-wide operation tables every instance record points to: the
// destructor slots stay null, the operations follow at their slots.
struct OperationTables {
  std::array<void*, TableSlots(kAbi, kInitDoneOperations)> InitDone{};
  std::array<void*, TableSlots(kAbi, kLanguageExtenderOperations)> LanguageExtender{};
  std::array<void*, TableSlots(kAbi, kLocaleOperations)> Locale{};
  std::array<void*, TableSlots(kAbi, kUserLanguageOperations)> UserLanguage{};
};
extern OperationTables Tables;
void FillOperationTables();

// ---------------------------------------------------------------------------
// Class registry.
// ---------------------------------------------------------------------------
struct TClassRegList {
  std::int32_t Count = 0;
  std::vector<std::unique_ptr<TClassReg>> Items;

  TClassReg* AddClass(const TV8UserClass* userClass, const char16_t* extensionName,
                      const char16_t* objectName);
  // The first class whose object name equals the name unit for unit.
  TClassReg* FindClass(const char16_t* objectName) const;
};

// Exact name comparison, which settles a choice between entries whose names
// differ only in letter case: the collation's, letter case counting, over the
// full length of both texts (platform/Collation.h).
bool NamesMatch(const std::u16string& a, const char16_t* b, std::size_t bLength);
// The collation key of a name that the lookups compare, letter case ignored
// (platform/Collation.h). Empty when the system gives none.
std::string NameSortKey(const char16_t* name, std::size_t length);

// ---------------------------------------------------------------------------
// Entries that reach the component: run on the thread that owns its state
// (platform/OwnerThread.h), under the guard. A failure inside, or an owner
// thread that does not run, gives `onFailure`.
// ---------------------------------------------------------------------------
template <class R, class F>
R OnOwnerThread(const char* entry, R onFailure, F&& body) noexcept {
  struct TCall {
    const char* entry;
    R result;
    F* body;
  } call{entry, onFailure, &body};
  platform::RunOnOwnerThread(
      [](void* context) noexcept {
        auto& c = *static_cast<TCall*>(context);
        c.result = Guarded(c.entry, c.result, *c.body);
      },
      &call);
  return call.result;
}
template <class F>
void OnOwnerThreadVoid(const char* entry, F&& body) noexcept {
  struct TCall {
    const char* entry;
    F* body;
  } call{entry, &body};
  platform::RunOnOwnerThread(
      [](void* context) noexcept {
        auto& c = *static_cast<TCall*>(context);
        GuardedVoid(c.entry, *c.body);
      },
      &call);
}

// ---------------------------------------------------------------------------
// Library-wide state. Written only by the bridge.
// ---------------------------------------------------------------------------
extern TClassRegList* ClassRegistry;  // from start-up to unload
extern std::u16string ClassNames;       // "A|B|...", what GetClassNames gives
extern IAddInDefBase* HostConnection;  // what EventConnection() gives
extern platform::TWindowRef FoundMainWindow;  // what HostMainWindow() gives

// Event routing: Init makes the object the newest; Done and destruction
// take it out; HostConnection follows.
void NoteObjectInitialised(TV8UserObject* object);
void ForgetObject(TV8UserObject* object);
void ForgetAllObjects();

// ---------------------------------------------------------------------------
// Load and unload, which the target's load file calls (on Windows inside
// DllMain, under the loader lock): the contract of TComponentHooks holds for
// them and for everything they call.
// ---------------------------------------------------------------------------
bool IsHostMainWindowClass(const char* className);
// Load: a window of this process on this thread with the main window's
// class, else the active window. Closes the stray box the host may leave,
// with a bounded wait: a box whose thread hangs must not freeze the load.
void FindHostMainWindow();
// Unload, last: a main window that is gone means the host is going away
// without its window; the process ends with kKilledHostExitCode.
void CheckHostMainWindowOnUnload();

// Load: the operation tables, then the owner thread, on which an empty
// registry, the main window and the component's classes are made before any
// call of the host is served.
void BridgeStartup();
// Unload, on the owner thread and in order: the shell's icons, the object
// routing, the registry, the menus, then (only while the process goes on)
// windows and timers, and the main-window check; then the owner thread
// stops. Each step is guarded apart.
void BridgeUnload(bool processEnding);

}  // namespace notilka::bridge
