// A stand-in for the 1C:Enterprise client on Linux as an add-in sees it: it
// owns a main window of its own process (an X window under the desktop's
// window manager), loads the add-in with dlopen, and talks to component
// objects through the interfaces of Interfaces.h, in the client's ABI. It
// supplies a memory manager and a connection per object and records what the
// add-in does with them.
//
// The host is as strict as the client, and every rule the platform documents
// is checked; a breach is reported through the breach handler (a test
// program makes each one a failure of the running test):
// - every text the add-in hands over (results, property values, defaults,
//   names) is freed with the FreeMemory of the manager the object was given;
//   freeing memory that manager never gave out, or freeing it twice, is a
//   breach, and so is memory of the add-in still allocated at the unload;
// - the connection given to Init belongs to that object; after its Done the
//   connection is poisoned, and any call through it is a breach;
// - ExternalEvent may come from any thread. It queues the event and the
//   script's handler runs later, on the host's thread, from its loop; the
//   queue holds the depth set through SetEventBufferDepth (1 until then), and
//   an event that finds it full is lost and reported false. In the
//   synchronous mode the handler runs at once, inside ExternalEvent, on the
//   thread that raised it;
// - a call gets exactly GetNParams parameter records, and the page after the
//   last one is unreadable;
// - the object carries its fourth table (UserLanguageBase);
// - dlclose really unmaps the add-in: an add-in that stays mapped never runs
//   its unload.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces.h"

namespace notilka::host {

// ---- Breaches of the platform's rules -------------------------------------------
using BreachHandler = void (*)(const std::string& what);
// Replaces the handler; the default prints to standard error. Returns the old.
BreachHandler SetBreachHandler(BreachHandler handler);
void ReportBreach(const std::string& what);  // from any thread
std::size_t BreachCount();                  // all breaches reported in this process

// Collects the breaches reported while it lives instead of passing them on:
// for tests that break a rule on purpose.
class BreachCapture {
 public:
  BreachCapture();
  ~BreachCapture();
  BreachCapture(const BreachCapture&) = delete;
  BreachCapture& operator=(const BreachCapture&) = delete;
  std::vector<std::string> Breaches() const;

 private:
  friend void ReportBreach(const std::string&);
  std::vector<std::string> list_;
};

// ---- Failures the add-in caught ------------------------------------------------
// The add-in's guards send each failure they catch to syslog(3) under the
// ident "notilka", as "failure <count>: <entry>: <what>". The host keeps
// every line the process logs (SystemLog.cpp) and what those lines say.
struct AddInFailures {
  std::size_t count = 0;       // lines seen in this process
  std::uint32_t reported = 0;  // the add-in's own count in the last line
  std::string last;            // "<entry>: <what>" of the last line
};
struct SystemLogLine {
  std::string ident;  // of the last openlog before it
  int priority;
  std::string text;
};
AddInFailures CaughtFailures();
std::vector<SystemLogLine> SystemLogLines();
void ListenToSystemLog();  // the Host constructor calls it

// ---- Texts --------------------------------------------------------------------
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

// ---- Value records --------------------------------------------------------
constexpr std::size_t kValueSize = 64;
constexpr std::size_t kLengthOffset = 8;
constexpr std::size_t kElementsOffset = 56;
constexpr std::size_t kTagOffset = 60;

enum Tag : std::uint16_t {
  TagEmpty = 0,
  TagI2 = 2,
  TagI4 = 3,
  TagR4 = 4,
  TagR8 = 5,
  TagDate = 6,
  TagTm = 7,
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

  std::uint16_t TagWord() const;
  void SetTag(std::uint16_t tag);
  void* Pointer() const;
  void SetPointer(const void* p);
  std::uint32_t Length() const;
  void SetLength(std::uint32_t n);
  std::int32_t Int() const;
  void SetInt(std::int32_t n);
  double Double() const;
  bool BoolByte() const { return bytes[0] != 0; }
  std::u16string Text() const;  // a tag 22 text of its length; empty otherwise
  bool AllZeroExcept(std::size_t offset, std::size_t width) const;

  tVariant* Record() { return reinterpret_cast<tVariant*>(bytes); }
};
static_assert(sizeof(Value) == 64);

// ---- Memory manager -------------------------------------------------------
class MemoryManager final : public IMemoryManager {
 public:
  MemoryManager() = default;
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;
  ~MemoryManager() override;

  bool AllocMemory(void** memory, unsigned long bytes) override;
  void FreeMemory(void** memory) override;

  // Allocations the host makes itself (for the texts it passes in), and the
  // host's free of what the add-in handed over.
  void* Allocate(std::size_t bytes);
  void Free(void* p);

  std::atomic<bool> refuse{false};  // AllocMemory then reports failure
  std::size_t AllocCalls() const;
  std::size_t FreeCalls() const;  // FreeMemory calls made by the add-in
  std::size_t HostFrees() const;  // texts of the add-in the host freed itself
  // What is still allocated: by the add-in (through AllocMemory) and in all.
  std::size_t AddInLive() const;
  std::size_t LiveCount() const;
  bool IsLive(const void* p) const;

 private:
  bool Release(void* p, const char* who, bool* byAddIn);

  mutable std::mutex lock_;
  std::size_t allocCalls_ = 0, freeCalls_ = 0, hostFrees_ = 0;
  std::map<const void*, bool> live_;  // pointer -> given to the add-in
  std::set<const void*> freed_;       // given out once and freed since
};

// ---- Connection -----------------------------------------------------------
struct ExternalEvent {
  std::u16string source;
  std::u16string message;
  std::u16string data;
  double timeMs = 0;            // on the host's clock (NowMs), when the add-in raised it
  std::thread::id raisedOn;     // the thread that called ExternalEvent
  std::thread::id deliveredOn;  // the thread the handler ran on
};

struct AddErrorCall {
  unsigned short code;
  std::u16string source;
  std::u16string description;
  long scode;
};

class Connection final : public IAddInDefBaseEx {
 public:
  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override;

  bool AddError(unsigned short code, const char16_t* source, const char16_t* description,
                long scode) override;
  bool Read(char16_t* name, tVariant* value, long* error, char16_t** description) override;
  bool Write(char16_t* name, tVariant* value) override;
  bool RegisterProfileAs(char16_t* name) override;
  bool SetEventBufferDepth(long depth) override;
  long GetEventBufferDepth() override;
  bool ExternalEvent(char16_t* source, char16_t* message, char16_t* data) override;
  void CleanEventBuffer() override;
  bool SetStatusLine(char16_t* text) override;
  void ResetStatusLine() override;
  void* GetInterface(int which) override;

  void* Interface() { return static_cast<IAddInDefBaseEx*>(this); }
  // The connection behind an interface pointer, if it is a live one of ours.
  static Connection* FromInterface(void* iface);

  // The script's handler; runs on the host's thread from its loop (or inside
  // ExternalEvent in the synchronous mode).
  std::function<void(const host::ExternalEvent&)> onEvent;

  // What the add-in did, readable from any thread.
  std::vector<host::ExternalEvent> Events() const;  // events whose handler has run
  std::vector<AddErrorCall> Errors() const;
  std::vector<std::u16string> StatusLines() const;
  std::size_t LostEvents() const;
  long Depth() const;
  std::size_t DepthRequests() const;
  std::size_t OtherSlotCalls() const;  // Read, Write, RegisterProfileAs, status line
  std::size_t Queued() const;
  bool Poisoned() const { return poisoned_; }
  // The client frees the connection after the object's Done: from then on a
  // call through it is a breach. Queued events go with it.
  void Poison();

 private:
  friend class EventQueue;
  friend class Host;
  bool Usable(const char* slot);
  void Deliver(host::ExternalEvent e);

  std::atomic<bool> poisoned_{false};
  mutable std::mutex lock_;  // what follows; the queue is the EventQueue's
  std::vector<host::ExternalEvent> events_;
  std::vector<AddErrorCall> errors_;
  std::vector<std::u16string> statusLines_;
  std::size_t lostEvents_ = 0;
  long depth_ = 1;
  std::size_t depthRequests_ = 0;
  std::size_t otherSlotCalls_ = 0;
};

// How queued events reach the script, for every connection of the process.
struct EventMode {
  bool scriptBusy = false;   // the script is busy: nothing is delivered
  bool synchronous = false;  // handlers run inside ExternalEvent; no queue
};
void SetEventMode(const EventMode& mode);
EventMode CurrentEventMode();
void SetScriptBusy(bool busy);
std::size_t QueuedEvents();  // events waiting in every connection

double NowMs();

// ---- A component object as the host holds it --------------------------------
class Component {
 public:
  Component(IComponentBase* object, MemoryManager& memory);

  IComponentBase* Object() const { return object_; }
  IComponentBase** ObjectSlot() { return &object_; }
  MemoryManager& Memory() const { return memory_; }

  bool Init(void* connection);  // remembers the connection, which Done poisons
  bool SetMemManager(void* memory);
  long GetInfo();
  void Done();
  std::optional<std::u16string> ExtensionName();  // takes and frees the host text
  long GetNProps();
  long FindProp(const std::u16string& name);
  std::optional<std::u16string> PropName(long number, long alias);
  bool GetPropVal(long number, Value* value);
  bool SetPropVal(long number, Value* value);
  bool IsPropReadable(long number);
  bool IsPropWritable(long number);
  long GetNMethods();
  long FindMethod(const std::u16string& name);
  std::optional<std::u16string> MethodName(long number, long alias);
  long GetNParams(long number);
  bool GetParamDefValue(long number, long param, Value* value);
  bool HasRetVal(long number);
  bool CallAsProc(long number, Value* params, long count);
  bool CallAsFunc(long number, Value* result, Value* params, long count);
  void SetLocale(const std::u16string& locale);
  // Through the fourth table word, which a newer client calls unchecked.
  void SetUserInterfaceLanguageCode(const std::u16string& code);

  void* ConnectionInterface() const { return connection_; }
  // Frees a text the add-in handed over, with the object's manager.
  std::optional<std::u16string> TakeText(const char16_t* text);

 private:
  IComponentBase* object_;
  MemoryManager& memory_;
  void* connection_ = nullptr;
};

// ---- Script-style arguments and results -------------------------------------
struct Arg {
  enum class Kind { Int, Bool, Text, Double, Date, Raw } kind = Kind::Int;
  std::int32_t i = 0;
  bool b = false;
  std::u16string text;
  double d = 0;
  Value raw{};

  static Arg Int(std::int32_t v);
  static Arg Bool(bool v);
  static Arg Text(std::u16string v);
  static Arg Double(double v);
  static Arg Date(double v);
  static Arg Raw(const Value& v);
};

struct CallResult {
  bool found = false;  // the name was found
  bool ok = false;     // what the call reported
  long paramCount = -1;
  Value result{};              // the result record as the component left it
  std::u16string resultText;   // a text result, read before the host freed it
  std::vector<Value> passed;   // the parameter records as the component saw them
};

// ---- The host ---------------------------------------------------------------
inline constexpr char kAddinFileName[] = "libNotilkaLin64.so";

struct ClientLanguage {
  std::u16string locale = u"ru_RU";
  std::optional<std::u16string> interfaceCode = std::u16string(u"ru");
};

// Further top-level windows of the host's process, which a client may have
// besides its main window: one that is never mapped, a transient one (for
// another window), a dialog, a splash screen, and a normal window that
// another process owns.
enum class OtherWindow { Unmapped, Transient, Dialog, Splash, Foreign };

struct HostOptions {
  ClientLanguage language;
  bool createMainWindow = true;
  bool showMainWindow = true;
  bool synchronousEvents = false;  // see EventMode
  bool scriptBusy = false;
  // Windows made and managed before the main window, so that the window
  // manager lists them first.
  std::vector<OtherWindow> windowsBeforeMain;
};

// The host's main window, an X window of this process: its id and what the
// window manager made of it.
struct MainWindowState {
  bool exists = false;          // still a window of the X server
  bool viewable = false;        // mapped (and its parents)
  bool skipTaskbar = false;     // _NET_WM_STATE holds _NET_WM_STATE_SKIP_TASKBAR
  bool listed = false;          // in the window manager's _NET_CLIENT_LIST
  std::uint32_t pid = 0;        // its _NET_WM_PID
  std::size_t closeRequests = 0;  // WM_DELETE_WINDOW asked of the main window so far
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();  // destroys remaining objects, unloads, then closes the main window

  // The main window (0 without one, or when the display cannot be opened;
  // the reason is in MainWindowError).
  std::uint32_t MainWindow() const;
  const std::string& MainWindowError() const { return windowError_; }
  MainWindowState MainWindowNow();
  MainWindowState WindowNow(std::uint32_t window);
  // A further top-level window, made now (see HostOptions::windowsBeforeMain);
  // 0 without a display. It lives as long as the host.
  std::uint32_t MakeOtherWindow(OtherWindow kind);
  const std::vector<std::uint32_t>& OtherWindows() const { return others_; }
  // Waits until the window manager lists the main window.
  bool WaitForMainWindowManaged(double timeoutMs = 5000);
  void DestroyMainWindow();

  bool Load(const std::string& path);
  const std::string& LoadError() const { return loadError_; }
  // Destroys the objects left, dlclose; true when the add-in is unmapped
  // (otherwise a breach is reported). True when nothing was loaded.
  bool Unload();
  bool Loaded() const { return module_ != nullptr; }
  void* Module() const { return module_; }
  const std::string& Path() const { return path_; }

  // The exports, called as the client calls them.
  const char16_t* GetClassNamesRaw();
  std::vector<std::u16string> ClassNames();
  long GetClassObject(const std::u16string& name, IComponentBase** object);
  long DestroyObject(IComponentBase** object);

  // GetClassObject, then setMemManager, Init with a connection of its own,
  // SetLocale and SetUserInterfaceLanguageCode with the client's language,
  // and RegisterExtensionAs, as the client does; null when creation fails.
  // The object gets the host's memory manager unless given another.
  Component* Attach(const std::u16string& className, MemoryManager* memory = nullptr);
  void SetClientLanguage(const ClientLanguage& language) { options_.language = language; }
  void Detach(Component* component);  // Done, then DestroyObject
  Connection& NewConnection();
  Connection* ConnectionOf(const Component& c);

  void SetScriptBusy(bool busy);
  void SetSynchronousEvents(bool on);
  // Runs the loop until every queued event has reached its handler.
  bool DeliverEvents(double timeoutMs = 2000);
  bool WaitForEvent(const std::u16string& message, double timeoutMs = 3000);
  std::size_t LostEvents() const;
  std::vector<AddErrorCall> Errors() const;
  std::vector<ExternalEvent> Events() const;  // every event delivered, over all connections

  CallResult Call(Component& c, const std::u16string& method, const std::vector<Arg>& args = {});
  // The same call with an array of only `count` records, fewer than
  // GetNParams asks for: a client bug the add-in must survive.
  CallResult CallShort(Component& c, const std::u16string& method, const std::vector<Arg>& args,
                       long count);
  // The same call with an array of exactly `count` records, fewer or more.
  CallResult CallWithCount(Component& c, const std::u16string& method,
                           const std::vector<Arg>& args, long count);
  std::optional<Value> GetProp(Component& c, const std::u16string& name);
  bool SetProp(Component& c, const std::u16string& name, const Arg& value);

  // The host's loop on its own thread: X events, queued event handlers.
  // Runs the loop of the latest host alive (X events, queued handlers) for
  // the given time, or until pred holds; on that host's thread only.
  static void Pump(double ms);
  static bool PumpUntil(const std::function<bool()>& pred, double timeoutMs);
  std::thread::id Thread() const { return thread_; }

  MemoryManager memory;
  // The script's handler for every connection of the host.
  std::function<void(const ExternalEvent&)> onEvent;

  static std::string ExeDir();

 private:
  struct Window;
  void FillArg(const Arg& a, Value* v, std::vector<void*>& owned);
  CallResult CallWith(Component& c, const std::u16string& method, const std::vector<Arg>& args,
                      std::optional<long> count);
  static void RunOnce(Host* host, int waitMs);

  HostOptions options_;
  std::thread::id thread_;
  std::unique_ptr<Window> window_;
  std::string windowError_;
  std::vector<std::uint32_t> others_;
  void* module_ = nullptr;
  std::string path_;
  std::string loadError_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<const Component*, Connection*> connectionOf_;
  std::set<MemoryManager*> managers_;  // every manager an object was given
  mutable std::mutex eventsLock_;
  std::vector<ExternalEvent> events_;
  std::u16string propText_;  // the text GetProp read last
};

}  // namespace notilka::host
