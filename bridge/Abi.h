// The host's binary interface, described once per target: the value record's
// layout, where the operations of every host interface sit in its table, the
// width of `long` in the host's signatures, and the shape of the instance
// record the bridge hands the host. Everything in the bridge that depends on
// the target reads it from here.
//
// Windows clients are built with MSVC: one table slot for the virtual
// destructor of every interface. Linux clients are built in the Itanium C++
// ABI: two slots for it (the complete-object and the deleting destructor).
// The operations follow in the same order on both.
//
// Portable: no system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace notilka::bridge {

enum class TCxxAbi { Microsoft, Itanium };

struct TAbi {
  const char* Name;
  TCxxAbi Cxx;
  std::size_t PointerSize;
  // The value record: its size and alignment, the text pointer and its
  // length (the same pair carries binary data), the element count of an
  // array value (cbElements) and the type tag, a 32-bit word.
  std::size_t RecordSize;
  std::size_t RecordAlign;
  std::size_t TextOffset;
  std::size_t TextLengthOffset;
  std::size_t ElementsOffset;
  std::size_t TagOffset;
  // The slot of every interface's first operation: the destructor slots
  // come before it.
  int FirstSlot;
  // sizeof(long) in the host's signatures (counts, numbers, codes, sizes).
  std::size_t LongSize;
  // Table pointers at the start of the instance record, one per interface
  // the host reaches through it: IInitDoneBase, ILanguageExtenderBase,
  // LocaleBase, UserLanguageBase.
  std::size_t InstanceTables;
  // The slot of the first operation of an interface value (a record of type
  // VTYPE_INTERFACE), whose table starts with IUnknown's three operations
  // (TUnknownOperation). IUnknown is COM's, not a class of the host's: COM
  // fixes its operations at the start of the table, with no destructor slot
  // before them. On Linux the same order is assumed (the client's interface
  // values have not been seen there yet).
  int UnknownFirstSlot;
};

inline constexpr TAbi kAbiWin32{"Windows 32", TCxxAbi::Microsoft, 4, 48, 8, 0, 4, 40, 44, 1, 4, 4, 0};
inline constexpr TAbi kAbiWin64{"Windows 64", TCxxAbi::Microsoft, 8, 48, 8, 0, 8, 40, 44, 1, 4, 4, 0};
inline constexpr TAbi kAbiLinux64{"Linux 64", TCxxAbi::Itanium, 8, 64, 8, 0, 8, 56, 60, 2, 8, 4, 0};

// The calling convention of every operation of the host's interfaces and of
// the component's tables: __stdcall in the Microsoft ABI on 32-bit Windows
// (where 64-bit compilers ignore it), the compiler's own elsewhere.
#if defined(_WIN32)
#define ADDIN_API __stdcall
#else
#define ADDIN_API
#endif

// The library's three exports. The Windows DLL names them in its export
// list; a shared object built with hidden visibility makes them visible,
// and its version script keeps every other symbol local.
#if defined(_WIN32)
#define ADDIN_EXPORT
#else
#define ADDIN_EXPORT __attribute__((visibility("default")))
#endif

#if defined(_WIN64)
inline constexpr const TAbi& kAbi = kAbiWin64;
#elif defined(_WIN32)
inline constexpr const TAbi& kAbi = kAbiWin32;
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr const TAbi& kAbi = kAbiLinux64;
#else
#error "no description of the host's binary interface for this target"
#endif

static_assert(sizeof(void*) == kAbi.PointerSize, "the target's pointer width");
static_assert(sizeof(long) == kAbi.LongSize, "the host's signatures use the compiler's long");

// The host's own record, as its compiler lays it out: a union as wide as the
// widest member (struct tm: 36 bytes on Windows, 56 on Linux), the element
// count of an array value, then the type tag. Declared only to hold the
// description to the compiler's layout.
struct THostValueLayout {
  union {
    std::int64_t i64;
    double r8;
    struct tm date;
    struct {
      void* pointer;
      std::uint32_t length;
    } text;
  } value;
  std::uint32_t cbElements;
  std::uint16_t vt;
};
static_assert(sizeof(THostValueLayout) == kAbi.RecordSize);
static_assert(alignof(THostValueLayout) == kAbi.RecordAlign);
static_assert(offsetof(THostValueLayout, value.text.pointer) == kAbi.TextOffset);
static_assert(offsetof(THostValueLayout, value.text.length) == kAbi.TextLengthOffset);
static_assert(offsetof(THostValueLayout, cbElements) == kAbi.ElementsOffset);
static_assert(offsetof(THostValueLayout, vt) == kAbi.TagOffset);

// ---------------------------------------------------------------------------
// The operations of every host interface, numbered from 0 in the host's
// order. An operation's table slot is SlotOf(abi, operation); a table holds
// TableSlots(abi, count) slots.
// ---------------------------------------------------------------------------

// IMemoryManager, which the host gives the component.
enum TMemoryManagerOperation : int {
  kMemoryAllocMemory,
  kMemoryFreeMemory,
  kMemoryManagerOperations
};

// The connection (IAddInDefBase), which the host gives the component.
enum TConnectionOperation : int {
  kConnectionAddError,
  kConnectionRead,
  kConnectionWrite,
  kConnectionRegisterProfileAs,
  kConnectionSetEventBufferDepth,
  kConnectionGetEventBufferDepth,
  kConnectionExternalEvent,
  kConnectionCleanEventBuffer,
  kConnectionSetStatusLine,
  kConnectionResetStatusLine,
  kConnectionOperations
};

// The component's interfaces, which the bridge fills.
enum TInitDoneOperation : int {
  kInitDoneInit,
  kInitDoneSetMemManager,
  kInitDoneGetInfo,
  kInitDoneDone,
  kInitDoneOperations
};

enum TLanguageExtenderOperation : int {
  kLanguageRegisterExtensionAs,
  kLanguageGetNProps,
  kLanguageFindProp,
  kLanguageGetPropName,
  kLanguageGetPropVal,
  kLanguageSetPropVal,
  kLanguageIsPropReadable,
  kLanguageIsPropWritable,
  kLanguageGetNMethods,
  kLanguageFindMethod,
  kLanguageGetMethodName,
  kLanguageGetNParams,
  kLanguageGetParamDefValue,
  kLanguageHasRetVal,
  kLanguageCallAsProc,
  kLanguageCallAsFunc,
  kLanguageExtenderOperations
};

enum TLocaleOperation : int { kLocaleSetLocale, kLocaleOperations };

enum TUserLanguageOperation : int {
  kUserLanguageSetUserInterfaceLanguageCode,
  kUserLanguageOperations
};

// An interface value's IUnknown.
enum TUnknownOperation : int {
  kUnknownQueryInterface,
  kUnknownAddRef,
  kUnknownRelease,
  kUnknownOperations
};

constexpr int SlotOf(const TAbi& abi, int operation) { return abi.FirstSlot + operation; }
constexpr int UnknownSlotOf(const TAbi& abi, TUnknownOperation operation) {
  return abi.UnknownFirstSlot + operation;
}
constexpr std::size_t TableSlots(const TAbi& abi, int operations) {
  return static_cast<std::size_t>(abi.FirstSlot + operations);
}

// The instance record: the table pointers, then the object once per table,
// so that the object lies InstanceTables words behind the table word the
// host called through.
constexpr std::size_t TableWordOffset(const TAbi& abi, std::size_t table) {
  return table * abi.PointerSize;
}
constexpr std::size_t InstanceRecordSize(const TAbi& abi) {
  return 2 * abi.InstanceTables * abi.PointerSize;
}

}  // namespace notilka::bridge
