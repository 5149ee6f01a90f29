// A stand-in for the 1C:Enterprise client as an add-in sees it: it owns a main
// window of class "V8TopLevelFrame" on its UI thread, loads the add-in there,
// and talks to component objects only through their operation tables, in the
// client's own object layout (one table word per interface, __stdcall slots,
// slot 0 a destructor that is never called). It supplies a memory manager and
// a connection in that layout, and records what the add-in does with them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace notilka::host {

// ---- Value records --------------------------------------------------------
constexpr std::size_t kValueSize = 48;
constexpr std::size_t kLengthOffset = sizeof(void*);
constexpr std::size_t kTagOffset = 44;

enum Tag : std::uint16_t {
  TagEmpty = 0,
  TagI2 = 2,
  TagI4 = 3,
  TagR4 = 4,
  TagR8 = 5,
  TagDate = 6,
  TagPstr = 8,
  TagInterface = 9,
  TagError = 10,
  TagBool = 11,
  TagUI1 = 14,
  TagPwstr = 22,
  TagBlob = 23,
};

struct Value {
  alignas(8) unsigned char bytes[kValueSize] = {};

  std::uint16_t TagWord() const;   // the 16-bit tag as stored
  std::uint32_t TagDword() const;  // the whole 32-bit word at offset 44
  void SetTag(std::uint16_t tag);
  void* Pointer() const;
  void SetPointer(const void* p);
  std::uint32_t Length() const;
  void SetLength(std::uint32_t n);
  std::int32_t Int() const;
  void SetInt(std::int32_t n);
  bool BoolByte() const { return bytes[0] != 0; }
  std::wstring Text() const;  // tag 22 text up to its zero; empty otherwise
  bool AllZeroExcept(std::size_t offset, std::size_t width) const;
};
static_assert(sizeof(Value) == 48);

// ---- Memory manager -------------------------------------------------------
class MemoryManager {
 public:
  const void* const* table;  // the client's layout: the table is the first word

  MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;
  ~MemoryManager();

  void* Interface() { return this; }  // the object's first word is its table

  // Allocations the host makes itself (for the texts it passes in).
  void* Allocate(std::size_t bytes);
  void Free(void* p);

  bool refuse = false;  // AllocMemory then reports failure
  std::size_t allocCalls = 0;
  std::size_t refusedCalls = 0;
  std::size_t freeCalls = 0;
  std::vector<unsigned long> allocSizes;  // sizes the add-in asked for
  std::size_t LiveCount() const { return live_.size(); }
  bool IsLive(const void* p) const { return live_.count(p) != 0; }
  std::size_t SizeOf(const void* p) const;

 private:
  static bool __stdcall AllocSlot(MemoryManager* self, void** memory, unsigned long bytes);
  static void __stdcall FreeSlot(MemoryManager* self, void** memory);

  std::map<const void*, std::size_t> live_;
};

// ---- Connection -----------------------------------------------------------
struct ExternalEvent {
  std::wstring source;
  std::wstring message;
  std::wstring data;
  double timeMs;  // on the host's clock (Host::NowMs)
};

class Connection {
 public:
  const void* const* table;  // the client's layout: the table is the first word

  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void* Interface() { return this; }
  std::vector<ExternalEvent> events;
  std::function<void(const ExternalEvent&)> onEvent;  // printed by the runner
  std::size_t otherSlotCalls = 0;

 private:
  static bool __stdcall ExternalEventSlot(Connection* self, wchar_t* source, wchar_t* message,
                                          wchar_t* data);
};

double NowMs();

// ---- A component object as the host holds it --------------------------------
class Component {
 public:
  Component(void* iface, MemoryManager& memory);

  void* Iface() const { return iface_; }  // the IInitDoneBase word
  void* LanguageIface() const;
  void* LocaleIface() const;

  // IInitDoneBase
  bool Init(void* connection);
  bool SetMemManager(void* memory);
  long GetInfo();
  void Done();
  // ILanguageExtenderBase
  bool RegisterExtensionAs(wchar_t** name);
  std::optional<std::wstring> ExtensionName();  // takes and frees the host text
  long GetNProps();
  long FindProp(const wchar_t* name);
  const wchar_t* GetPropNameRaw(long number, long alias);
  std::optional<std::wstring> PropName(long number, long alias);
  bool GetPropVal(long number, Value* value);
  bool SetPropVal(long number, Value* value);
  bool IsPropReadable(long number);
  bool IsPropWritable(long number);
  long GetNMethods();
  long FindMethod(const wchar_t* name);
  const wchar_t* GetMethodNameRaw(long number, long alias);
  std::optional<std::wstring> MethodName(long number, long alias);
  long GetNParams(long number);
  bool GetParamDefValue(long number, long param, Value* value);
  bool HasRetVal(long number);
  bool CallAsProc(long number, Value* params, long count);
  bool CallAsFunc(long number, Value* result, Value* params, long count);
  // LocaleBase
  void SetLocale(const wchar_t* locale);

  void** InterfaceSlot() { return &iface_; }

 private:
  template <class Fn>
  Fn Slot(void* iface, int index) const;
  std::optional<std::wstring> TakeText(const wchar_t* text);

  void* iface_;
  MemoryManager& memory_;
};

// ---- Script-style arguments and results -------------------------------------
struct Arg {
  enum class Kind { Int, Bool, Text, Double, Date, Raw } kind = Kind::Int;
  std::int32_t i = 0;
  bool b = false;
  std::wstring text;
  double d = 0;
  Value raw{};

  static Arg Int(std::int32_t v);
  static Arg Bool(bool v);
  static Arg Text(std::wstring v);
  static Arg Double(double v);
  static Arg Date(double v);
  static Arg Raw(const Value& v);
};

struct CallResult {
  bool found = false;      // the name was found
  bool ok = false;         // what the call reported
  long paramCount = -1;
  Value result{};          // the result record as the component left it
  std::vector<Value> passed;  // the parameter records as the component saw them
};

// ---- The host ---------------------------------------------------------------
// The file name of the add-in built for this program's architecture; a host
// process loads only a DLL of its own word size.
#if defined(_WIN64)
inline constexpr wchar_t kAddinFileName[] = L"NotilkaWin64.dll";
#else
inline constexpr wchar_t kAddinFileName[] = L"NotilkaWin32.dll";
#endif

struct HostOptions {
  bool createMainWindow = true;
  const wchar_t* mainWindowClass = L"V8TopLevelFrame";
  bool showMainWindow = true;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();  // destroys remaining objects, unloads, then closes the main window

  HWND MainWindow() const { return mainWindow_; }
  void DestroyMainWindow();

  bool Load(const std::wstring& dllPath);
  void Unload();
  bool Loaded() const { return module_ != nullptr; }
  HMODULE Module() const { return module_; }

  // The exports, called as the client calls them.
  const wchar_t* GetClassNamesRaw();
  std::vector<std::wstring> ClassNames();
  long GetClassObject(const wchar_t* name, void** iface);
  long DestroyObject(void** iface);

  // GetClassObject, then setMemManager, Init, SetLocale and
  // RegisterExtensionAs, as the client does; null when creation fails.
  Component* Attach(const std::wstring& className);
  void Detach(Component* component);  // Done, then DestroyObject

  // A script call: find by name, ask the parameter count, fill what the
  // script left out from the defaults, call, release the result.
  CallResult Call(Component& c, const std::wstring& method, const std::vector<Arg>& args = {});
  // Property read and write by name; nullopt when the name is unknown or the
  // access reports failure.
  std::optional<Value> GetProp(Component& c, const std::wstring& name);
  bool SetProp(Component& c, const std::wstring& name, const Arg& value);

  // Pumps this thread's messages for the given time, or until pred holds.
  static void Pump(double ms);
  static bool PumpUntil(const std::function<bool()>& pred, double timeoutMs);

  MemoryManager memory;
  Connection connection;

  // Directory of the running executable, where the built add-ins lie.
  static std::wstring ExeDir();

 private:
  void FillArg(const Arg& a, Value* v, std::vector<void*>& owned);

  HostOptions options_;
  HWND mainWindow_ = nullptr;
  HMODULE module_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace notilka::host
