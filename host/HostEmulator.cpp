#include "HostEmulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace notilka::host {

// ---- Value ------------------------------------------------------------------

std::uint16_t Value::TagWord() const {
  std::uint16_t t;
  std::memcpy(&t, bytes + kTagOffset, sizeof t);
  return t;
}
std::uint32_t Value::TagDword() const {
  std::uint32_t t;
  std::memcpy(&t, bytes + kTagOffset, sizeof t);
  return t;
}
void Value::SetTag(std::uint16_t tag) { std::memcpy(bytes + kTagOffset, &tag, sizeof tag); }
void* Value::Pointer() const {
  void* p;
  std::memcpy(&p, bytes, sizeof p);
  return p;
}
void Value::SetPointer(const void* p) { std::memcpy(bytes, &p, sizeof p); }
std::uint32_t Value::Length() const {
  std::uint32_t n;
  std::memcpy(&n, bytes + kLengthOffset, sizeof n);
  return n;
}
void Value::SetLength(std::uint32_t n) { std::memcpy(bytes + kLengthOffset, &n, sizeof n); }
std::int32_t Value::Int() const {
  std::int32_t n;
  std::memcpy(&n, bytes, sizeof n);
  return n;
}
void Value::SetInt(std::int32_t n) { std::memcpy(bytes, &n, sizeof n); }
std::wstring Value::Text() const {
  if ((TagWord() & 0x0FFF) != TagPwstr || !Pointer()) return std::wstring();
  return std::wstring(static_cast<const wchar_t*>(Pointer()));
}
bool Value::AllZeroExcept(std::size_t offset, std::size_t width) const {
  for (std::size_t i = 0; i < kValueSize; ++i) {
    if (i >= offset && i < offset + width) continue;
    if (bytes[i] != 0) return false;
  }
  return true;
}

// ---- Failures the add-in caught ---------------------------------------------------

namespace {
constexpr char kFailurePrefix[] = "notilka: failure ";
// OutputDebugStringA's exception; the add-in sends only ANSI lines (the wide
// variant, where the system has one, falls back to this one as well).
constexpr DWORD kDebugPrintA = 0x40010006;  // DBG_PRINTEXCEPTION_C
AddInFailures failures;

void NoteDebugLine(const std::string& line) {
  if (line.compare(0, sizeof kFailurePrefix - 1, kFailurePrefix) != 0) return;
  const std::string rest = line.substr(sizeof kFailurePrefix - 1);
  const std::size_t colon = rest.find(": ");
  if (colon == std::string::npos) return;
  ++failures.count;
  failures.reported = static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
  std::string reason = rest.substr(colon + 2);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  failures.last = reason;
}

LONG CALLBACK DebugOutputHandler(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  if (!record || record->ExceptionCode != kDebugPrintA || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  const auto text = record->ExceptionInformation[1];
  if (!text || length == 0) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == kDebugPrintA) {
    NoteDebugLine(std::string(reinterpret_cast<const char*>(text), length - 1));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

AddInFailures CaughtFailures() { return failures; }

void ListenToDebugOutput() {
  static PVOID handler = AddVectoredExceptionHandler(1, &DebugOutputHandler);
  (void)handler;
}

// ---- Breaches -----------------------------------------------------------------

namespace {
void PrintBreach(const std::string& what) {
  std::fprintf(stderr, "host: rule broken: %s\n", what.c_str());
  std::fflush(stderr);
}
BreachHandler breachHandler = &PrintBreach;
std::size_t breachCount = 0;
std::vector<std::vector<std::string>*> captures;
}  // namespace

BreachHandler SetBreachHandler(BreachHandler handler) {
  BreachHandler old = breachHandler;
  breachHandler = handler ? handler : &PrintBreach;
  return old;
}

void ReportBreach(const std::string& what) {
  if (!captures.empty()) {
    captures.back()->push_back(what);
    return;
  }
  ++breachCount;
  breachHandler(what);
}

std::size_t BreachCount() { return breachCount; }

BreachCapture::BreachCapture() { captures.push_back(&list_); }
BreachCapture::~BreachCapture() {
  for (auto it = captures.begin(); it != captures.end(); ++it) {
    if (*it == &list_) {
      captures.erase(it);
      return;
    }
  }
}

// ---- MemoryManager ------------------------------------------------------------

MemoryManager::MemoryManager() {
  static const void* const table[] = {
      nullptr,
      reinterpret_cast<const void*>(&MemoryManager::AllocSlot),
      reinterpret_cast<const void*>(&MemoryManager::FreeSlot),
  };
  this->table = table;
}

MemoryManager::~MemoryManager() {
  for (auto& [p, size] : live_) std::free(const_cast<void*>(p));
}

void* MemoryManager::Allocate(std::size_t bytes) {
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  live_[p] = bytes;
  freed_.erase(p);
  return p;
}

bool MemoryManager::Release(void* p, const char* who) {
  auto it = live_.find(p);
  if (it == live_.end()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %p, %s", who, p,
                  freed_.count(p) ? "which was freed before" : "which the host never gave out");
    ReportBreach(text);
    return false;
  }
  // Freed memory is overwritten first: a text read after its release reads
  // as a run of U+DDDD, never as it was. The last unit stays a zero, so that
  // such a reading ends inside the block.
  if (it->second >= 2) {
    std::memset(p, 0xDD, it->second - 2);
    std::memset(static_cast<unsigned char*>(p) + it->second - 2, 0, 2);
  }
  live_.erase(it);
  freed_.insert(p);
  std::free(p);
  return true;
}

void MemoryManager::Free(void* p) {
  if (!p) return;
  if (Release(p, "the host freed a text of the add-in at")) ++hostFrees;
}

std::size_t MemoryManager::SizeOf(const void* p) const {
  auto it = live_.find(p);
  return it == live_.end() ? 0 : it->second;
}

bool __stdcall MemoryManager::AllocSlot(MemoryManager* self, void** memory, unsigned long bytes) {
  ++self->allocCalls;
  self->allocSizes.push_back(bytes);
  if (self->refuse || !memory) {
    ++self->refusedCalls;
    return false;
  }
  try {
    *memory = self->Allocate(bytes);
    return true;
  } catch (...) {
    return false;
  }
}

void __stdcall MemoryManager::FreeSlot(MemoryManager* self, void** memory) {
  ++self->freeCalls;
  if (!memory || !*memory) return;
  // A real client would corrupt its heap on a foreign pointer: nothing is
  // freed then, and the breach is reported.
  if (self->Release(*memory, "the add-in freed")) *memory = nullptr;
}

// ---- The event queue -------------------------------------------------------------

namespace {
LARGE_INTEGER Frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f;
}

std::set<Connection*>& LiveConnections() {
  static std::set<Connection*> connections;
  return connections;
}
}  // namespace

double NowMs() {
  static const LARGE_INTEGER frequency = Frequency();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

EventMode& EventDelivery() {
  static EventMode mode;
  return mode;
}

// Delivers queued events from the message loop: each private message runs
// one handler, the earliest event of all connections first.
class EventQueue {
 public:
  static constexpr UINT kDeliverMessage = WM_APP + 0x1C1;

  static EventQueue& Instance() {
    static EventQueue queue;
    return queue;
  }

  void Wake() {
    if (posted_ || EventDelivery().scriptBusy) return;
    if (!window_) Create();
    if (window_ && PostMessageW(window_, kDeliverMessage, 0, 0)) posted_ = true;
  }

  static std::uint64_t NextOrder() {
    static std::uint64_t order = 0;
    return ++order;
  }

 private:
  void Create() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NotilkaHostEventQueue";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  }

  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m != kDeliverMessage) return DefWindowProcW(w, m, wp, lp);
    EventQueue& q = Instance();
    q.posted_ = false;
    if (EventDelivery().scriptBusy) return 0;
    Connection* next = nullptr;
    for (Connection* c : LiveConnections()) {
      if (c->queue_.empty()) continue;
      if (!next || c->queue_.front().order < next->queue_.front().order) next = c;
    }
    if (!next) return 0;
    const ExternalEvent e = next->queue_.front().event;
    next->queue_.pop_front();
    // Further events go out by later messages, after this handler.
    if (QueuedEvents()) q.Wake();
    next->Deliver(e);
    return 0;
  }

  HWND window_ = nullptr;
  bool posted_ = false;
};

void SetScriptBusy(bool busy) {
  EventDelivery().scriptBusy = busy;
  if (!busy && QueuedEvents()) EventQueue::Instance().Wake();
}

std::size_t QueuedEvents() {
  std::size_t n = 0;
  for (Connection* c : LiveConnections()) n += c->Queued();
  return n;
}

// ---- Connection ---------------------------------------------------------------

Connection::Connection() {
  static const void* const table[] = {
      nullptr,
      reinterpret_cast<const void*>(&Connection::AddErrorSlot),
      reinterpret_cast<const void*>(&Connection::ReadSlot),
      reinterpret_cast<const void*>(&Connection::WriteSlot),
      reinterpret_cast<const void*>(&Connection::RegisterProfileAsSlot),
      reinterpret_cast<const void*>(&Connection::SetEventBufferDepthSlot),
      reinterpret_cast<const void*>(&Connection::GetEventBufferDepthSlot),
      reinterpret_cast<const void*>(&Connection::ExternalEventSlot),
      reinterpret_cast<const void*>(&Connection::CleanEventBufferSlot),
      reinterpret_cast<const void*>(&Connection::SetStatusLineSlot),
      reinterpret_cast<const void*>(&Connection::ResetStatusLineSlot),
  };
  this->table = table;
  LiveConnections().insert(this);
}

Connection::~Connection() { LiveConnections().erase(this); }

Connection* Connection::FromInterface(void* iface) {
  auto* c = static_cast<Connection*>(iface);
  return LiveConnections().count(c) ? c : nullptr;
}

void Connection::Poison() {
  poisoned_ = true;
  queue_.clear();
}

bool Connection::Usable(const char* slot) {
  if (!poisoned_) return true;
  ReportBreach(std::string("the add-in called ") + slot +
               " through the connection of an object after its Done");
  return false;
}

void Connection::Deliver(const ExternalEvent& e) {
  events.push_back(e);
  if (onEvent) onEvent(e);
}

bool __stdcall Connection::AddErrorSlot(Connection* self, unsigned short code,
                                        const wchar_t* source, const wchar_t* description,
                                        long scode) {
  if (!self->Usable("AddError")) return false;
  self->errors.push_back({code, source ? source : L"", description ? description : L"", scode});
  return true;
}

bool __stdcall Connection::ReadSlot(Connection* self, wchar_t*, void*, long*, wchar_t**) {
  if (!self->Usable("Read")) return false;
  ++self->otherSlotCalls;
  return false;
}

bool __stdcall Connection::WriteSlot(Connection* self, wchar_t*, void*) {
  if (!self->Usable("Write")) return false;
  ++self->otherSlotCalls;
  return false;
}

bool __stdcall Connection::RegisterProfileAsSlot(Connection* self, wchar_t*) {
  if (!self->Usable("RegisterProfileAs")) return false;
  ++self->otherSlotCalls;
  return true;
}

bool __stdcall Connection::SetEventBufferDepthSlot(Connection* self, long depth) {
  if (!self->Usable("SetEventBufferDepth")) return false;
  ++self->depthRequests;
  if (depth < 1) return false;
  self->depth = depth;
  return true;
}

long __stdcall Connection::GetEventBufferDepthSlot(Connection* self) {
  if (!self->Usable("GetEventBufferDepth")) return 0;
  return self->depth;
}

bool __stdcall Connection::ExternalEventSlot(Connection* self, wchar_t* source, wchar_t* message,
                                             wchar_t* data) {
  if (!self->Usable("ExternalEvent")) return false;
  // The client takes copies of the three texts during the call.
  ExternalEvent e{source ? source : L"", message ? message : L"", data ? data : L"", NowMs()};
  if (EventDelivery().synchronous) {
    self->Deliver(e);
    return true;
  }
  if (self->queue_.size() >= static_cast<std::size_t>(self->depth)) {
    ++self->lostEvents;
    return false;
  }
  self->queue_.push_back({e, EventQueue::NextOrder()});
  EventQueue::Instance().Wake();
  return true;
}

void __stdcall Connection::CleanEventBufferSlot(Connection* self) {
  if (!self->Usable("CleanEventBuffer")) return;
  self->queue_.clear();
}

bool __stdcall Connection::SetStatusLineSlot(Connection* self, wchar_t* text) {
  if (!self->Usable("SetStatusLine")) return false;
  ++self->otherSlotCalls;
  self->statusLines.push_back(text ? text : L"");
  return true;
}

void __stdcall Connection::ResetStatusLineSlot(Connection* self) {
  if (!self->Usable("ResetStatusLine")) return;
  ++self->otherSlotCalls;
}

// ---- Component ----------------------------------------------------------------

Component::Component(void* iface, MemoryManager& memory) : iface_(iface), memory_(memory) {}

void* Component::LanguageIface() const {
  return static_cast<char*>(iface_) + sizeof(void*);
}
void* Component::LocaleIface() const { return static_cast<char*>(iface_) + 2 * sizeof(void*); }
void* Component::UserLanguageIface() const {
  return static_cast<char*>(iface_) + 3 * sizeof(void*);
}

template <class Fn>
Fn Component::Slot(void* iface, int index) const {
  auto table = *static_cast<void* const* const*>(iface);
  return reinterpret_cast<Fn>(table[index]);
}

bool Component::Init(void* connection) {
  connection_ = connection;
  return Slot<bool(__stdcall*)(void*, void*)>(iface_, 1)(iface_, connection);
}
bool Component::SetMemManager(void* memory) {
  return Slot<bool(__stdcall*)(void*, void*)>(iface_, 2)(iface_, memory);
}
long Component::GetInfo() { return Slot<long(__stdcall*)(void*)>(iface_, 3)(iface_); }
void Component::Done() {
  Slot<void(__stdcall*)(void*)>(iface_, 4)(iface_);
  if (Connection* c = Connection::FromInterface(connection_)) c->Poison();
}

bool Component::RegisterExtensionAs(wchar_t** name) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, wchar_t**)>(i, 1)(i, name);
}
std::optional<std::wstring> Component::ExtensionName() {
  wchar_t* name = nullptr;
  if (!RegisterExtensionAs(&name)) return std::nullopt;
  return TakeText(name);
}
long Component::GetNProps() {
  void* i = LanguageIface();
  return Slot<long(__stdcall*)(void*)>(i, 2)(i);
}
long Component::FindProp(const wchar_t* name) {
  void* i = LanguageIface();
  return Slot<long(__stdcall*)(void*, const wchar_t*)>(i, 3)(i, name);
}
const wchar_t* Component::GetPropNameRaw(long number, long alias) {
  void* i = LanguageIface();
  return Slot<const wchar_t*(__stdcall*)(void*, long, long)>(i, 4)(i, number, alias);
}
std::optional<std::wstring> Component::PropName(long number, long alias) {
  return TakeText(GetPropNameRaw(number, alias));
}
bool Component::GetPropVal(long number, Value* value) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long, Value*)>(i, 5)(i, number, value);
}
bool Component::SetPropVal(long number, Value* value) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long, Value*)>(i, 6)(i, number, value);
}
bool Component::IsPropReadable(long number) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long)>(i, 7)(i, number);
}
bool Component::IsPropWritable(long number) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long)>(i, 8)(i, number);
}
long Component::GetNMethods() {
  void* i = LanguageIface();
  return Slot<long(__stdcall*)(void*)>(i, 9)(i);
}
long Component::FindMethod(const wchar_t* name) {
  void* i = LanguageIface();
  return Slot<long(__stdcall*)(void*, const wchar_t*)>(i, 10)(i, name);
}
const wchar_t* Component::GetMethodNameRaw(long number, long alias) {
  void* i = LanguageIface();
  return Slot<const wchar_t*(__stdcall*)(void*, long, long)>(i, 11)(i, number, alias);
}
std::optional<std::wstring> Component::MethodName(long number, long alias) {
  return TakeText(GetMethodNameRaw(number, alias));
}
long Component::GetNParams(long number) {
  void* i = LanguageIface();
  return Slot<long(__stdcall*)(void*, long)>(i, 12)(i, number);
}
bool Component::GetParamDefValue(long number, long param, Value* value) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long, long, Value*)>(i, 13)(i, number, param, value);
}
bool Component::HasRetVal(long number) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long)>(i, 14)(i, number);
}
bool Component::CallAsProc(long number, Value* params, long count) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long, Value*, long)>(i, 15)(i, number, params, count);
}
bool Component::CallAsFunc(long number, Value* result, Value* params, long count) {
  void* i = LanguageIface();
  return Slot<bool(__stdcall*)(void*, long, Value*, Value*, long)>(i, 16)(i, number, result,
                                                                         params, count);
}
void Component::SetLocale(const wchar_t* locale) {
  void* i = LocaleIface();
  Slot<void(__stdcall*)(void*, const wchar_t*)>(i, 1)(i, locale);
}
void Component::SetUserInterfaceLanguageCode(const wchar_t* code) {
  // The client calls through the fourth table word unchecked: a record with
  // no table there would crash it.
  void* i = UserLanguageIface();
  auto table = *static_cast<void* const* const*>(i);
  if (!table || !table[1]) {
    ReportBreach("the object has no UserLanguageBase table: SetUserInterfaceLanguageCode "
                 "would call through a null pointer");
    return;
  }
  Slot<void(__stdcall*)(void*, const wchar_t*)>(i, 1)(i, code);
}

std::optional<std::wstring> Component::TakeText(const wchar_t* text) {
  if (!text) return std::nullopt;
  std::wstring copy(text);
  void* p = const_cast<wchar_t*>(text);
  memory_.Free(p);
  return copy;
}

// ---- Arg -------------------------------------------------------------------------

Arg Arg::Int(std::int32_t v) {
  Arg a;
  a.kind = Kind::Int;
  a.i = v;
  return a;
}
Arg Arg::Bool(bool v) {
  Arg a;
  a.kind = Kind::Bool;
  a.b = v;
  return a;
}
Arg Arg::Text(std::wstring v) {
  Arg a;
  a.kind = Kind::Text;
  a.text = std::move(v);
  return a;
}
Arg Arg::Double(double v) {
  Arg a;
  a.kind = Kind::Double;
  a.d = v;
  return a;
}
Arg Arg::Date(double v) {
  Arg a;
  a.kind = Kind::Date;
  a.d = v;
  return a;
}
Arg Arg::Raw(const Value& v) {
  Arg a;
  a.kind = Kind::Raw;
  a.raw = v;
  return a;
}

// ---- Host ------------------------------------------------------------------------

namespace {
LRESULT CALLBACK MainWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, m, wp, lp);
}
}  // namespace

void DeclareDpiAware() {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  if (!user) return;
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set = reinterpret_cast<SetContext>(
          GetProcAddress(user, "SetProcessDpiAwarenessContext"))) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set = reinterpret_cast<SetAware>(GetProcAddress(user, "SetProcessDPIAware"))) set();
}

Host::Host(HostOptions options) : options_(options) {
  ListenToDebugOutput();
  if (options_.dpiAware) DeclareDpiAware();
  EventDelivery().synchronous = options_.synchronousEvents;
  EventDelivery().scriptBusy = options_.scriptBusy;
  if (!options_.createMainWindow) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = options_.mainWindowClass;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassExW(&wc);  // fails harmlessly when already registered
  mainWindow_ = CreateWindowExW(0, options_.mainWindowClass, L"1С:Предприятие",
                                WS_OVERLAPPEDWINDOW, 100, 100, 480, 320, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (mainWindow_ && options_.showMainWindow) {
    ShowWindow(mainWindow_, SW_SHOWNORMAL);
    UpdateWindow(mainWindow_);
  }
}

Host::~Host() {
  while (!components_.empty()) Detach(components_.back().get());
  Unload();
  if (mainWindow_ && IsWindow(mainWindow_)) DestroyWindow(mainWindow_);
  connections_.clear();
  EventDelivery() = EventMode{};
}

void Host::DestroyMainWindow() {
  if (mainWindow_ && IsWindow(mainWindow_)) DestroyWindow(mainWindow_);
}

bool Host::Load(const std::wstring& dllPath) {
  if (module_) return true;
  module_ = LoadLibraryW(dllPath.c_str());
  return module_ != nullptr;
}

void Host::Unload() {
  if (!module_) return;
  components_.clear();
  connectionOf_.clear();
  FreeLibrary(module_);
  module_ = nullptr;
}

const wchar_t* Host::GetClassNamesRaw() {
  auto fn = reinterpret_cast<const wchar_t* (*)()>(GetProcAddress(module_, "GetClassNames"));
  return fn ? fn() : nullptr;
}

std::vector<std::wstring> Host::ClassNames() {
  std::vector<std::wstring> names;
  const wchar_t* text = GetClassNamesRaw();
  if (!text) return names;
  std::wstring all(text), current;
  if (all.empty()) return names;
  for (wchar_t c : all) {
    if (c == L'|') {
      names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  names.push_back(current);
  return names;
}

long Host::GetClassObject(const wchar_t* name, void** iface) {
  auto fn =
      reinterpret_cast<long (*)(const wchar_t*, void**)>(GetProcAddress(module_, "GetClassObject"));
  return fn ? fn(name, iface) : 0;
}

long Host::DestroyObject(void** iface) {
  auto fn = reinterpret_cast<long (*)(void**)>(GetProcAddress(module_, "DestroyObject"));
  return fn ? fn(iface) : 0;
}

Connection& Host::NewConnection() {
  connections_.push_back(std::make_unique<Connection>());
  Connection& c = *connections_.back();
  c.onEvent = [this](const ExternalEvent& e) {
    events.push_back(e);
    if (onEvent) onEvent(e);
  };
  return c;
}

Connection* Host::ConnectionOf(const Component& c) {
  auto it = connectionOf_.find(&c);
  return it == connectionOf_.end() ? nullptr : it->second;
}

Component* Host::Attach(const std::wstring& className) {
  void* iface = nullptr;
  if (GetClassObject(className.c_str(), &iface) != 1 || !iface) return nullptr;
  components_.push_back(std::make_unique<Component>(iface, memory));
  Component* c = components_.back().get();
  Connection& connection = NewConnection();
  connectionOf_[c] = &connection;
  c->SetMemManager(memory.Interface());
  c->Init(connection.Interface());
  c->SetLocale(options_.language.locale.c_str());
  if (options_.language.interfaceCode) {
    c->SetUserInterfaceLanguageCode(options_.language.interfaceCode->c_str());
  }
  c->ExtensionName();
  return c;
}

void Host::Detach(Component* component) {
  for (auto it = components_.begin(); it != components_.end(); ++it) {
    if (it->get() != component) continue;
    component->Done();
    DestroyObject(component->InterfaceSlot());
    connectionOf_.erase(component);
    components_.erase(it);
    return;
  }
}

void Host::SetScriptBusy(bool busy) { host::SetScriptBusy(busy); }

void Host::SetSynchronousEvents(bool on) { EventDelivery().synchronous = on; }

bool Host::DeliverEvents(double timeoutMs) {
  return PumpUntil([] { return QueuedEvents() == 0; }, timeoutMs);
}

bool Host::WaitForEvent(const std::wstring& message, double timeoutMs) {
  const std::size_t from = events.size();
  return PumpUntil(
      [&] {
        for (std::size_t i = from; i < events.size(); ++i) {
          if (events[i].message == message) return true;
        }
        return false;
      },
      timeoutMs);
}

std::size_t Host::LostEvents() const {
  std::size_t n = 0;
  for (const auto& c : connections_) n += c->lostEvents;
  return n;
}

std::vector<AddErrorCall> Host::Errors() const {
  std::vector<AddErrorCall> all;
  for (const auto& c : connections_) all.insert(all.end(), c->errors.begin(), c->errors.end());
  return all;
}

void Host::FillArg(const Arg& a, Value* v, std::vector<void*>& owned) {
  std::memset(v->bytes, 0, kValueSize);
  switch (a.kind) {
    case Arg::Kind::Int:
      v->SetInt(a.i);
      v->SetTag(TagI4);
      break;
    case Arg::Kind::Bool:
      v->bytes[0] = a.b ? 1 : 0;
      v->SetTag(TagBool);
      break;
    case Arg::Kind::Text: {
      const std::size_t bytes = (a.text.size() + 1) * sizeof(wchar_t);
      void* p = memory.Allocate(bytes);
      std::memcpy(p, a.text.c_str(), bytes);
      owned.push_back(p);
      v->SetPointer(p);
      v->SetLength(static_cast<std::uint32_t>(a.text.size()));
      v->SetTag(TagPwstr);
      break;
    }
    case Arg::Kind::Double:
    case Arg::Kind::Date:
      std::memcpy(v->bytes, &a.d, sizeof a.d);
      v->SetTag(a.kind == Arg::Kind::Double ? TagR8 : TagDate);
      break;
    case Arg::Kind::Raw:
      *v = a.raw;
      break;
  }
}

namespace {
// Frees what a record the add-in filled holds, as the client does with a
// result it has read: every text or buffer goes back through FreeMemory.
void ReleaseHostValue(MemoryManager& memory, Value& v) {
  const auto tag = v.TagWord() & 0x0FFF;
  if ((tag == TagPwstr || tag == TagPstr || tag == TagBlob) && v.Pointer()) {
    memory.Free(v.Pointer());
  }
  std::memset(v.bytes, 0, kValueSize);
}

// Parameter records laid against an unreadable page, so that reading one
// record past the array faults at once instead of reading stray memory.
class ParamBlock {
 public:
  explicit ParamBlock(std::size_t count) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t bytes = count * kValueSize;
    const std::size_t dataPages = (bytes + page - 1) / page;
    total_ = (dataPages + 1) * page;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base_) throw std::bad_alloc();
    DWORD old;
    VirtualProtect(base_ + dataPages * page, page, PAGE_NOACCESS, &old);
    records_ = reinterpret_cast<Value*>(base_ + dataPages * page - bytes);
  }
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;
  ~ParamBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
  Value* Records() const { return records_; }

 private:
  unsigned char* base_ = nullptr;
  std::size_t total_ = 0;
  Value* records_ = nullptr;
};
}  // namespace

CallResult Host::Call(Component& c, const std::wstring& method, const std::vector<Arg>& args) {
  return CallWith(c, method, args, std::nullopt);
}

CallResult Host::CallShort(Component& c, const std::wstring& method, const std::vector<Arg>& args,
                           long count) {
  return CallWith(c, method, args, count);
}

CallResult Host::CallWith(Component& c, const std::wstring& method, const std::vector<Arg>& args,
                          std::optional<long> passCount) {
  CallResult r;
  const long number = c.FindMethod(method.c_str());
  if (number < 0) return r;
  r.found = true;
  r.paramCount = c.GetNParams(number);
  long count = r.paramCount < 0 ? 0 : r.paramCount;
  if (passCount && *passCount < count) count = *passCount < 0 ? 0 : *passCount;
  ParamBlock block(static_cast<std::size_t>(count));
  Value* params = block.Records();
  std::vector<void*> owned;
  std::vector<Value> defaults;  // as GetParamDefValue gave them: the host frees their texts
  for (long k = 0; k < count; ++k) {
    Value& v = params[k];
    std::memset(v.bytes, 0, kValueSize);
    if (static_cast<std::size_t>(k) < args.size()) {
      FillArg(args[static_cast<std::size_t>(k)], &v, owned);
    } else if (c.GetParamDefValue(number, k, &v)) {
      defaults.push_back(v);
    }
  }
  if (c.HasRetVal(number)) {
    r.ok = c.CallAsFunc(number, &r.result, params, count);
  } else {
    r.ok = c.CallAsProc(number, params, count);
  }
  r.passed.assign(params, params + count);
  for (void* p : owned) memory.Free(p);
  for (Value& v : defaults) ReleaseHostValue(memory, v);
  // The client reads a text result before it frees it; what the caller reads
  // is that reading, kept with the result.
  Value released = r.result;
  if ((r.result.TagWord() & 0x0FFF) == TagPwstr && r.result.Pointer()) {
    r.resultText = std::make_shared<const std::wstring>(r.result.Text());
    r.result.SetPointer(r.resultText->c_str());
  }
  ReleaseHostValue(memory, released);
  return r;
}

std::optional<Value> Host::GetProp(Component& c, const std::wstring& name) {
  const long number = c.FindProp(name.c_str());
  if (number < 0) return std::nullopt;
  Value v{};
  if (!c.GetPropVal(number, &v)) return std::nullopt;
  Value copy = v;
  const bool text = (v.TagWord() & 0x0FFF) == TagPwstr && v.Pointer();
  if (text) {
    propText_ = static_cast<const wchar_t*>(v.Pointer());
    copy.SetPointer(propText_.c_str());
  }
  ReleaseHostValue(memory, v);
  return copy;
}

bool Host::SetProp(Component& c, const std::wstring& name, const Arg& value) {
  const long number = c.FindProp(name.c_str());
  if (number < 0) return false;
  Value v{};
  std::vector<void*> owned;
  FillArg(value, &v, owned);
  const bool ok = c.SetPropVal(number, &v);
  for (void* p : owned) memory.Free(p);
  return ok;
}

void Host::Pump(double ms) {
  PumpUntil([] { return false; }, ms);
}

bool Host::PumpUntil(const std::function<bool()>& pred, double timeoutMs) {
  const double end = NowMs() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (pred()) return true;
    const double left = end - NowMs();
    if (left <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 10 ? left + 1 : 10),
                              QS_ALLINPUT);
  }
}

std::wstring Host::ExeDir() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring p(path);
  const auto slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : p.substr(0, slash);
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace notilka::host
