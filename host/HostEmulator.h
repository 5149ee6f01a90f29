// A stand-in for the 1C:Enterprise client as an add-in sees it: it owns a main
// window of class "V8TopLevelFrame" on its UI thread, loads the add-in there,
// and talks to component objects only through their operation tables, in the
// client's own object layout (one table word per interface, __stdcall slots,
// slot 0 a destructor that is never called). It supplies a memory manager and
// a connection per object in that layout, and records what the add-in does
// with them.
//
// The host is as strict as the client. Every rule the platform documents is
// checked, and a breach is reported through the breach handler (a test
// program makes each one a failure of the running test):
// - every text the add-in hands over (results, property values, defaults,
//   names) is freed with the host's FreeMemory; freeing memory the host never
//   gave out, or freeing it twice, is a breach;
// - the connection given to Init belongs to that object; after its Done the
//   connection is poisoned, and any call through it is a breach;
// - ExternalEvent queues the event and the script's handler runs later, from
//   the message loop; the queue holds the depth set through
//   SetEventBufferDepth (1 until then), and an event that finds it full is
//   lost and reported false;
// - a call gets exactly GetNParams parameter records, and the page after the
//   last one is unreadable.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace notilka::host {

// ---- Breaches of the platform's rules -------------------------------------------
using BreachHandler = void (*)(const std::string& what);
// Replaces the handler; the default prints to standard error. Returns the old.
BreachHandler SetBreachHandler(BreachHandler handler);
void ReportBreach(const std::string& what);
std::size_t BreachCount();  // all breaches reported in this process

// Collects the breaches reported while it lives instead of passing them on:
// for tests that break a rule on purpose.
class BreachCapture {
 public:
  BreachCapture();
  ~BreachCapture();
  BreachCapture(const BreachCapture&) = delete;
  BreachCapture& operator=(const BreachCapture&) = delete;
  const std::vector<std::string>& Breaches() const { return list_; }

 private:
  std::vector<std::string> list_;
};

// ---- Failures the add-in caught ------------------------------------------------
// The add-in's guards send each failure they catch to OutputDebugString as
// "notilka: failure <count>: <entry>: <what>". The host listens to its
// process's debug output from the first Host on (a vectored handler sees the
// debug-print exception before anyone else, and lets it go on) and keeps
// what those lines say.
struct AddInFailures {
  std::size_t count = 0;      // lines seen in this process
  std::uint32_t reported = 0;  // the add-in's own count in the last line
  std::string last;            // "<entry>: <what>" of the last line
};
AddInFailures CaughtFailures();
void ListenToDebugOutput();  // the Host constructor calls it; idempotent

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
  std::size_t freeCalls = 0;      // FreeMemory calls made by the add-in
  std::size_t hostFrees = 0;      // texts of the add-in the host freed itself
  std::vector<unsigned long> allocSizes;  // sizes the add-in asked for
  std::size_t LiveCount() const { return live_.size(); }
  bool IsLive(const void* p) const { return live_.count(p) != 0; }
  std::size_t SizeOf(const void* p) const;

 private:
  static bool __stdcall AllocSlot(MemoryManager* self, void** memory, unsigned long bytes);
  static void __stdcall FreeSlot(MemoryManager* self, void** memory);

  bool Release(void* p, const char* who);

  std::map<const void*, std::size_t> live_;
  std::set<const void*> freed_;  // given out once and freed since
};

// ---- Connection -----------------------------------------------------------
struct ExternalEvent {
  std::wstring source;
  std::wstring message;
  std::wstring data;
  double timeMs;  // on the host's clock (Host::NowMs), when the add-in raised it
};

struct AddErrorCall {
  unsigned short code;
  std::wstring source;
  std::wstring description;
  long scode;
};

// The connection object (IAddInDefBase) in the client's slot order: 1
// AddError, 2 Read, 3 Write, 4 RegisterProfileAs, 5 SetEventBufferDepth, 6
// GetEventBufferDepth, 7 ExternalEvent, 8 CleanEventBuffer, 9 SetStatusLine,
// 10 ResetStatusLine.
class Connection {
 public:
  const void* const* table;  // the client's layout: the table is the first word

  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  void* Interface() { return this; }
  // The connection behind an interface pointer, if it is a live one of ours.
  static Connection* FromInterface(void* iface);

  // Events whose handler has run, in order.
  std::vector<ExternalEvent> events;
  // The script's handler; runs from the message loop (or inside ExternalEvent
  // in the synchronous mode).
  std::function<void(const ExternalEvent&)> onEvent;
  std::vector<AddErrorCall> errors;  // every AddError, in order
  std::vector<std::wstring> statusLines;
  std::size_t otherSlotCalls = 0;   // Read, Write, RegisterProfileAs, status line
  std::size_t lostEvents = 0;       // events refused because the queue was full
  long depth = 1;                   // the event queue's depth
  std::size_t depthRequests = 0;    // SetEventBufferDepth calls

  std::size_t Queued() const { return queue_.size(); }
  bool Poisoned() const { return poisoned_; }
  // The client frees the connection after the object's Done: from then on a
  // call through it is a breach. Queued events go with it.
  void Poison();

 private:
  friend class EventQueue;
  struct Pending {
    ExternalEvent event;
    std::uint64_t order;
  };
  bool Usable(const char* slot);
  void Deliver(const ExternalEvent& e);

  static bool __stdcall AddErrorSlot(Connection* self, unsigned short code,
                                     const wchar_t* source, const wchar_t* description,
                                     long scode);
  static bool __stdcall ReadSlot(Connection* self, wchar_t* name, void* value, long* error,
                                 wchar_t** description);
  static bool __stdcall WriteSlot(Connection* self, wchar_t* name, void* value);
  static bool __stdcall RegisterProfileAsSlot(Connection* self, wchar_t* name);
  static bool __stdcall SetEventBufferDepthSlot(Connection* self, long depth);
  static long __stdcall GetEventBufferDepthSlot(Connection* self);
  static bool __stdcall ExternalEventSlot(Connection* self, wchar_t* source, wchar_t* message,
                                          wchar_t* data);
  static void __stdcall CleanEventBufferSlot(Connection* self);
  static bool __stdcall SetStatusLineSlot(Connection* self, wchar_t* text);
  static void __stdcall ResetStatusLineSlot(Connection* self);

  std::deque<Pending> queue_;
  bool poisoned_ = false;
};

// How queued events reach the script, for every connection of the process.
// Handlers run one at a time from a private message of a message-only window,
// that is, from whatever message loop runs on the host's thread.
struct EventMode {
  bool scriptBusy = false;   // the script is busy: nothing is delivered
  bool synchronous = false;  // handlers run inside ExternalEvent; no queue
};
EventMode& EventDelivery();
void SetScriptBusy(bool busy);  // on false the queued events go out again
std::size_t QueuedEvents();       // events waiting in every connection

double NowMs();

// ---- A component object as the host holds it --------------------------------
class Component {
 public:
  Component(void* iface, MemoryManager& memory);

  void* Iface() const { return iface_; }  // the IInitDoneBase word
  void* LanguageIface() const;
  void* LocaleIface() const;
  void* UserLanguageIface() const;  // the fourth table word

  // IInitDoneBase
  bool Init(void* connection);  // remembers the connection, which Done poisons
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
  // UserLanguageBase, the interface a newer client reaches through the
  // fourth table word
  void SetUserInterfaceLanguageCode(const wchar_t* code);

  void** InterfaceSlot() { return &iface_; }
  void* ConnectionInterface() const { return connection_; }

 private:
  template <class Fn>
  Fn Slot(void* iface, int index) const;
  std::optional<std::wstring> TakeText(const wchar_t* text);

  void* iface_;
  MemoryManager& memory_;
  void* connection_ = nullptr;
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
  // The result record as the component left it. The host frees a text in it
  // with its FreeMemory, as the client does once it has read the result; the
  // record then points to resultText, the text as it was read.
  Value result{};
  std::shared_ptr<const std::wstring> resultText;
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

// The language a client gives each object after Init: the locale through
// SetLocale, then the user's interface language through
// SetUserInterfaceLanguageCode, which a client older than that interface
// never calls (interfaceCode empty).
struct ClientLanguage {
  std::wstring locale = L"ru_RU";
  std::optional<std::wstring> interfaceCode = std::wstring(L"ru");
};

struct HostOptions {
  ClientLanguage language;
  bool createMainWindow = true;
  const wchar_t* mainWindowClass = L"V8TopLevelFrame";
  bool showMainWindow = true;
  bool synchronousEvents = false;  // see EventMode
  bool scriptBusy = false;
  // Declare the process aware of the display scale before any window is
  // made, as the 1C client does; Wine then gives it the DPI of the prefix's
  // LogPixels.
  bool dpiAware = true;
};

// Declares the process aware of the display scale, as the 1C client's
// manifest does: per monitor (v2) where the system knows it, system-wide
// before that. A process whose awareness is already set keeps it (the calls
// then fail harmlessly).
void DeclareDpiAware();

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

  // GetClassObject, then setMemManager, Init with a connection of its own,
  // SetLocale and SetUserInterfaceLanguageCode with the client's language,
  // and RegisterExtensionAs, as the client does; null when creation fails.
  Component* Attach(const std::wstring& className);
  // The language objects attached from now on are given.
  void SetClientLanguage(const ClientLanguage& language) { options_.language = language; }
  void Detach(Component* component);  // Done, then DestroyObject
  // A fresh connection of this host, for a test's own Init calls; it reports
  // its events into events like the others and lives as long as the host.
  Connection& NewConnection();
  // The connection the host gave the object at Attach.
  Connection* ConnectionOf(const Component& c);

  // The script's side of the event queue (see EventMode).
  void SetScriptBusy(bool busy);
  void SetSynchronousEvents(bool on);
  // Pumps messages until every queued event has reached its handler; false
  // when some are still waiting after the timeout (the script is busy, say).
  bool DeliverEvents(double timeoutMs = 2000);
  // Pumps until an event with the message has reached its handler.
  bool WaitForEvent(const std::wstring& message, double timeoutMs = 3000);
  std::size_t LostEvents() const;  // over every connection of the host
  std::vector<AddErrorCall> Errors() const;  // AddError calls, in order

  // A script call: find by name, ask the parameter count, fill what the
  // script left out from the defaults, call, release the result.
  CallResult Call(Component& c, const std::wstring& method, const std::vector<Arg>& args = {});
  // The same call with an array of only `count` records, fewer than
  // GetNParams asks for: a client bug the add-in must survive.
  CallResult CallShort(Component& c, const std::wstring& method, const std::vector<Arg>& args,
                       long count);
  // Property read and write by name; nullopt when the name is unknown or the
  // access reports failure. The host frees a text the add-in hands over at
  // once, as the client does; the value returned then points at the host's
  // own copy of it, which lasts until the next GetProp.
  std::optional<Value> GetProp(Component& c, const std::wstring& name);
  bool SetProp(Component& c, const std::wstring& name, const Arg& value);

  // Pumps this thread's messages for the given time, or until pred holds.
  static void Pump(double ms);
  static bool PumpUntil(const std::function<bool()>& pred, double timeoutMs);

  MemoryManager memory;
  // Every event whose handler has run, from all connections of the host.
  std::vector<ExternalEvent> events;
  // The script's handler for every connection of the host.
  std::function<void(const ExternalEvent&)> onEvent;

  // Directory of the running executable, where the built add-ins lie.
  static std::wstring ExeDir();

 private:
  void FillArg(const Arg& a, Value* v, std::vector<void*>& owned);
  CallResult CallWith(Component& c, const std::wstring& method, const std::vector<Arg>& args,
                      std::optional<long> count);

  HostOptions options_;
  HWND mainWindow_ = nullptr;
  HMODULE module_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  // Connections outlive their objects: a poisoned one must still be there to
  // catch a late call. Destroyed last, after the unload.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<const Component*, Connection*> connectionOf_;
  std::wstring propText_;  // the text GetProp read last
};

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace notilka::host
