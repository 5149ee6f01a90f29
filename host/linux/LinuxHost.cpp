#include "LinuxHost.h"

#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "MainWindow.h"

namespace notilka::host {

// ---- Texts ----------------------------------------------------------------------

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t c = s[i];
    std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= n + (extra ? 0 : 1)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (extra) c &= (0x3F >> extra);
    bool ok = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

namespace {
std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }
}  // namespace

// ---- Breaches -----------------------------------------------------------------

namespace {
void PrintBreach(const std::string& what) {
  std::fprintf(stderr, "host: rule broken: %s\n", what.c_str());
  std::fflush(stderr);
}
std::mutex breachLock;
BreachHandler breachHandler = &PrintBreach;
std::size_t breachCount = 0;
std::vector<BreachCapture*> captures;
}  // namespace

BreachHandler SetBreachHandler(BreachHandler handler) {
  std::lock_guard<std::mutex> hold(breachLock);
  BreachHandler old = breachHandler;
  breachHandler = handler ? handler : &PrintBreach;
  return old;
}

void ReportBreach(const std::string& what) {
  BreachHandler handler;
  {
    std::lock_guard<std::mutex> hold(breachLock);
    if (!captures.empty()) {
      captures.back()->list_.push_back(what);
      return;
    }
    ++breachCount;
    handler = breachHandler;
  }
  handler(what);
}

std::size_t BreachCount() {
  std::lock_guard<std::mutex> hold(breachLock);
  return breachCount;
}

BreachCapture::BreachCapture() {
  std::lock_guard<std::mutex> hold(breachLock);
  captures.push_back(this);
}
BreachCapture::~BreachCapture() {
  std::lock_guard<std::mutex> hold(breachLock);
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}
std::vector<std::string> BreachCapture::Breaches() const {
  std::lock_guard<std::mutex> hold(breachLock);
  return list_;
}

// ---- Value ------------------------------------------------------------------

std::uint16_t Value::TagWord() const {
  std::uint16_t t;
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
double Value::Double() const {
  double d;
  std::memcpy(&d, bytes, sizeof d);
  return d;
}
std::u16string Value::Text() const {
  if ((TagWord() & 0x0FFF) != TagPwstr || !Pointer()) return std::u16string();
  return std::u16string(static_cast<const char16_t*>(Pointer()));
}
bool Value::AllZeroExcept(std::size_t offset, std::size_t width) const {
  for (std::size_t i = 0; i < kValueSize; ++i) {
    if (i >= offset && i < offset + width) continue;
    if (bytes[i] != 0) return false;
  }
  return true;
}

// ---- The threads the add-in calls the host on ----------------------------------

namespace {

// The client's interfaces are its own thread's: the add-in may call them on
// a thread of its own only while the host's thread waits inside a call to
// the add-in, which serializes the two. ExternalEvent alone may come from
// any thread at any time.
std::atomic<std::thread::id> hostThread{};
std::atomic<int> callsInside{0};

// The host's thread, or any thread that calls in from inside an event
// handler, is inside the add-in for the scope.
class TInsideAddIn {
 public:
  TInsideAddIn() noexcept { ++callsInside; }
  ~TInsideAddIn() { --callsInside; }
  TInsideAddIn(const TInsideAddIn&) = delete;
  TInsideAddIn& operator=(const TInsideAddIn&) = delete;
};

void CheckCallingThread(const char* slot) {
  if (std::this_thread::get_id() == hostThread.load() || callsInside.load() > 0) return;
  ReportBreach(std::string("the add-in called ") + slot +
               " on a thread of its own while the host's thread was not inside a call to it");
}

}  // namespace

// ---- MemoryManager ------------------------------------------------------------

MemoryManager::~MemoryManager() {
  for (auto& [p, byAddIn] : live_) std::free(const_cast<void*>(p));
}

void* MemoryManager::Allocate(std::size_t bytes) {
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  std::lock_guard<std::mutex> hold(lock_);
  live_[p] = false;
  freed_.erase(p);
  return p;
}

bool MemoryManager::Release(void* p, const char* who, bool* byAddIn) {
  std::unique_lock<std::mutex> hold(lock_);
  auto it = live_.find(p);
  if (it == live_.end()) {
    const bool before = freed_.count(p) != 0;
    hold.unlock();
    char text[200];
    std::snprintf(text, sizeof text, "%s %p, %s", who, p,
                  before ? "which was freed before"
                         : "which this memory manager never gave out");
    ReportBreach(text);
    return false;
  }
  if (byAddIn) *byAddIn = it->second;
  live_.erase(it);
  freed_.insert(p);
  std::free(p);
  return true;
}

void MemoryManager::Free(void* p) {
  if (!p) return;
  bool byAddIn = false;
  if (Release(p, "the host freed a text of the add-in at", &byAddIn) && byAddIn) {
    std::lock_guard<std::mutex> hold(lock_);
    ++hostFrees_;
  }
}

bool MemoryManager::AllocMemory(void** memory, unsigned long bytes) {
  CheckCallingThread("AllocMemory");
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++allocCalls_;
  }
  if (refuse || !memory) return false;
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) return false;
  std::lock_guard<std::mutex> hold(lock_);
  live_[p] = true;
  freed_.erase(p);
  *memory = p;
  return true;
}

void MemoryManager::FreeMemory(void** memory) {
  CheckCallingThread("FreeMemory");
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++freeCalls_;
  }
  if (!memory || !*memory) return;
  // A real client would corrupt its heap on a foreign pointer: nothing is
  // freed then, and the breach is reported.
  if (Release(*memory, "the add-in freed", nullptr)) *memory = nullptr;
}

std::size_t MemoryManager::AllocCalls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return allocCalls_;
}
std::size_t MemoryManager::FreeCalls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return freeCalls_;
}
std::size_t MemoryManager::HostFrees() const {
  std::lock_guard<std::mutex> hold(lock_);
  return hostFrees_;
}
std::size_t MemoryManager::AddInLive() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::size_t>(
      std::count_if(live_.begin(), live_.end(), [](const auto& e) { return e.second; }));
}
std::size_t MemoryManager::LiveCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return live_.size();
}
bool MemoryManager::IsLive(const void* p) const {
  std::lock_guard<std::mutex> hold(lock_);
  return live_.count(p) != 0;
}

// ---- The event queue -------------------------------------------------------------

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The events of every connection, in the order they were raised, and the
// wake-up of the host's loop. ExternalEvent may run on any thread.
class EventQueue {
 public:
  static EventQueue& Instance() {
    static EventQueue queue;
    return queue;
  }

  int WakeFd() const { return wake_; }

  void Wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }
  void Drain() {
    std::uint64_t n;
    if (wake_ >= 0) (void)!read(wake_, &n, sizeof n);
  }

  // Queues the event unless its connection's share of the queue is full, or
  // tells that the synchronous mode has no queue.
  enum class Pushed { Queued, Full, Synchronous };
  Pushed Push(Connection* c, const host::ExternalEvent& e, long depth) {
    std::lock_guard<std::mutex> hold(lock_);
    if (mode_.synchronous) return Pushed::Synchronous;
    const auto mine = std::count_if(queue_.begin(), queue_.end(),
                                    [c](const Pending& p) { return p.connection == c; });
    if (mine >= depth) return Pushed::Full;
    queue_.push_back({c, e});
    return Pushed::Queued;
  }

  std::optional<std::pair<Connection*, host::ExternalEvent>> Pop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (mode_.scriptBusy || queue_.empty()) return std::nullopt;
    Pending p = std::move(queue_.front());
    queue_.pop_front();
    return std::make_pair(p.connection, std::move(p.event));
  }

  void Drop(Connection* c) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [c](const Pending& p) { return p.connection == c; }),
                 queue_.end());
  }

  std::size_t Count(const Connection* c) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!c) return queue_.size();
    return static_cast<std::size_t>(std::count_if(
        queue_.begin(), queue_.end(), [c](const Pending& p) { return p.connection == c; }));
  }

  EventMode Mode() const {
    std::lock_guard<std::mutex> hold(lock_);
    return mode_;
  }
  void SetMode(const EventMode& mode) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      mode_ = mode;
    }
    Wake();
  }

  std::set<Connection*>& Live() { return live_; }
  std::mutex& LiveLock() { return liveLock_; }

 private:
  struct Pending {
    Connection* connection;
    host::ExternalEvent event;
  };
  EventQueue() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  int wake_;
  mutable std::mutex lock_;
  std::deque<Pending> queue_;
  EventMode mode_;
  std::mutex liveLock_;
  std::set<Connection*> live_;
};

void SetEventMode(const EventMode& mode) { EventQueue::Instance().SetMode(mode); }
EventMode CurrentEventMode() { return EventQueue::Instance().Mode(); }
void SetScriptBusy(bool busy) {
  EventMode m = CurrentEventMode();
  m.scriptBusy = busy;
  SetEventMode(m);
}
std::size_t QueuedEvents() { return EventQueue::Instance().Count(nullptr); }

// ---- Connection ---------------------------------------------------------------

Connection::Connection() {
  auto& q = EventQueue::Instance();
  std::lock_guard<std::mutex> hold(q.LiveLock());
  q.Live().insert(this);
}

Connection::~Connection() {
  auto& q = EventQueue::Instance();
  q.Drop(this);
  std::lock_guard<std::mutex> hold(q.LiveLock());
  q.Live().erase(this);
}

Connection* Connection::FromInterface(void* iface) {
  if (!iface) return nullptr;
  auto* c = static_cast<Connection*>(static_cast<IAddInDefBaseEx*>(iface));
  auto& q = EventQueue::Instance();
  std::lock_guard<std::mutex> hold(q.LiveLock());
  return q.Live().count(c) ? c : nullptr;
}

void Connection::Poison() {
  poisoned_ = true;
  EventQueue::Instance().Drop(this);
}

bool Connection::Usable(const char* slot) {
  if (!poisoned_) return true;
  ReportBreach(std::string("the add-in called ") + slot +
               " through the connection of an object after its Done");
  return false;
}

void Connection::Deliver(host::ExternalEvent e) {
  e.deliveredOn = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(e);
  }
  if (onEvent) onEvent(e);
}

bool Connection::AddError(unsigned short code, const char16_t* source,
                          const char16_t* description, long scode) {
  CheckCallingThread("AddError");
  if (!Usable("AddError")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  errors_.push_back({code, Copy(source), Copy(description), scode});
  return true;
}

bool Connection::Read(char16_t*, tVariant*, long*, char16_t**) {
  CheckCallingThread("Read");
  if (!Usable("Read")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
  return false;
}

bool Connection::Write(char16_t*, tVariant*) {
  CheckCallingThread("Write");
  if (!Usable("Write")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
  return false;
}

bool Connection::RegisterProfileAs(char16_t*) {
  CheckCallingThread("RegisterProfileAs");
  if (!Usable("RegisterProfileAs")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
  return true;
}

bool Connection::SetEventBufferDepth(long depth) {
  CheckCallingThread("SetEventBufferDepth");
  if (!Usable("SetEventBufferDepth")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ++depthRequests_;
  if (depth < 1) return false;
  depth_ = depth;
  return true;
}

long Connection::GetEventBufferDepth() {
  CheckCallingThread("GetEventBufferDepth");
  if (!Usable("GetEventBufferDepth")) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return depth_;
}

bool Connection::ExternalEvent(char16_t* source, char16_t* message, char16_t* data) {
  if (!Usable("ExternalEvent")) return false;
  // The client takes copies of the three texts during the call.
  host::ExternalEvent e{Copy(source), Copy(message), Copy(data), NowMs(),
                        std::this_thread::get_id(), {}};
  auto& q = EventQueue::Instance();
  switch (q.Push(this, e, Depth())) {
    case EventQueue::Pushed::Synchronous:
      Deliver(std::move(e));
      return true;
    case EventQueue::Pushed::Full: {
      std::lock_guard<std::mutex> hold(lock_);
      ++lostEvents_;
      return false;
    }
    case EventQueue::Pushed::Queued:
      break;
  }
  q.Wake();
  return true;
}

void Connection::CleanEventBuffer() {
  CheckCallingThread("CleanEventBuffer");
  if (!Usable("CleanEventBuffer")) return;
  EventQueue::Instance().Drop(this);
}

bool Connection::SetStatusLine(char16_t* text) {
  CheckCallingThread("SetStatusLine");
  if (!Usable("SetStatusLine")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
  statusLines_.push_back(Copy(text));
  return true;
}

void Connection::ResetStatusLine() {
  CheckCallingThread("ResetStatusLine");
  if (!Usable("ResetStatusLine")) return;
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
}

void* Connection::GetInterface(int) {
  CheckCallingThread("GetInterface");
  if (!Usable("GetInterface")) return nullptr;
  // None of the platform's further interfaces is played.
  std::lock_guard<std::mutex> hold(lock_);
  ++otherSlotCalls_;
  return nullptr;
}

std::vector<host::ExternalEvent> Connection::Events() const {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}
std::vector<AddErrorCall> Connection::Errors() const {
  std::lock_guard<std::mutex> hold(lock_);
  return errors_;
}
std::vector<std::u16string> Connection::StatusLines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return statusLines_;
}
std::size_t Connection::LostEvents() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lostEvents_;
}
long Connection::Depth() const {
  std::lock_guard<std::mutex> hold(lock_);
  return depth_;
}
std::size_t Connection::DepthRequests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return depthRequests_;
}
std::size_t Connection::OtherSlotCalls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return otherSlotCalls_;
}
std::size_t Connection::Queued() const { return EventQueue::Instance().Count(this); }

// ---- Component ----------------------------------------------------------------

Component::Component(IComponentBase* object, MemoryManager& memory)
    : object_(object), memory_(memory) {}

bool Component::Init(void* connection) {
  const TInsideAddIn inside;
  connection_ = connection;
  return object_->Init(connection);
}
bool Component::SetMemManager(void* memory) {
  const TInsideAddIn inside;
  return object_->setMemManager(memory);
}
long Component::GetInfo() {
  const TInsideAddIn inside;
  return object_->GetInfo();
}
void Component::Done() {
  const TInsideAddIn inside;
  object_->Done();
  if (Connection* c = Connection::FromInterface(connection_)) c->Poison();
}
std::optional<std::u16string> Component::ExtensionName() {
  const TInsideAddIn inside;
  char16_t* name = nullptr;
  if (!object_->RegisterExtensionAs(&name)) return std::nullopt;
  return TakeText(name);
}
long Component::GetNProps() {
  const TInsideAddIn inside;
  return object_->GetNProps();
}
long Component::FindProp(const std::u16string& name) {
  const TInsideAddIn inside;
  return object_->FindProp(name.c_str());
}
std::optional<std::u16string> Component::PropName(long number, long alias) {
  const TInsideAddIn inside;
  return TakeText(object_->GetPropName(number, alias));
}
bool Component::GetPropVal(long number, Value* value) {
  const TInsideAddIn inside;
  return object_->GetPropVal(number, value->Record());
}
bool Component::SetPropVal(long number, Value* value) {
  const TInsideAddIn inside;
  return object_->SetPropVal(number, value->Record());
}
bool Component::IsPropReadable(long number) {
  const TInsideAddIn inside;
  return object_->IsPropReadable(number);
}
bool Component::IsPropWritable(long number) {
  const TInsideAddIn inside;
  return object_->IsPropWritable(number);
}
long Component::GetNMethods() {
  const TInsideAddIn inside;
  return object_->GetNMethods();
}
long Component::FindMethod(const std::u16string& name) {
  const TInsideAddIn inside;
  return object_->FindMethod(name.c_str());
}
std::optional<std::u16string> Component::MethodName(long number, long alias) {
  const TInsideAddIn inside;
  return TakeText(object_->GetMethodName(number, alias));
}
long Component::GetNParams(long number) {
  const TInsideAddIn inside;
  return object_->GetNParams(number);
}
bool Component::GetParamDefValue(long number, long param, Value* value) {
  const TInsideAddIn inside;
  return object_->GetParamDefValue(number, param, value->Record());
}
bool Component::HasRetVal(long number) {
  const TInsideAddIn inside;
  return object_->HasRetVal(number);
}
bool Component::CallAsProc(long number, Value* params, long count) {
  const TInsideAddIn inside;
  return object_->CallAsProc(number, params ? params->Record() : nullptr, count);
}
bool Component::CallAsFunc(long number, Value* result, Value* params, long count) {
  const TInsideAddIn inside;
  return object_->CallAsFunc(number, result->Record(), params ? params->Record() : nullptr,
                             count);
}
void Component::SetLocale(const std::u16string& locale) {
  const TInsideAddIn inside;
  object_->SetLocale(locale.c_str());
}
void Component::SetUserInterfaceLanguageCode(const std::u16string& code) {
  const TInsideAddIn inside;
  // The client calls through the fourth table word unchecked: an object with
  // no table there would crash it.
  UserLanguageBase* fourth = object_;
  void* const* table = *reinterpret_cast<void* const* const*>(fourth);
  if (!table || !table[2]) {
    ReportBreach("the object has no UserLanguageBase table: SetUserInterfaceLanguageCode "
                 "would call through a null pointer");
    return;
  }
  fourth->SetUserInterfaceLanguageCode(code.c_str());
}

std::optional<std::u16string> Component::TakeText(const char16_t* text) {
  if (!text) return std::nullopt;
  std::u16string copy(text);
  memory_.Free(const_cast<char16_t*>(text));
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
Arg Arg::Text(std::u16string v) {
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
// The hosts alive, the latest last: the loop is the latest one's.
std::vector<Host*>& LiveHosts() {
  static std::vector<Host*> hosts;
  return hosts;
}
}  // namespace

struct Host::Window {
  host::MainWindow window;
};

Host::Host(HostOptions options) : options_(options), thread_(std::this_thread::get_id()) {
  hostThread = thread_;
  ListenToSystemLog();
  LiveHosts().push_back(this);
  SetEventMode({options_.scriptBusy, options_.synchronousEvents});
  if (!options_.createMainWindow) return;
  window_ = std::make_unique<Window>();
  if (!window_->window.Connect(&windowError_)) {
    window_.reset();
    return;
  }
  for (OtherWindow kind : options_.windowsBeforeMain) MakeOtherWindow(kind);
  window_->window.Create(u"1С:Предприятие", options_.showMainWindow);
  // The client's main window is up and managed long before an add-in loads:
  // the add-in's lookup of it may run at once.
  if (options_.showMainWindow && !PumpUntil(
                                     [this] {
                                       const MainWindowState s = window_->window.State();
                                       return s.listed && s.viewable;
                                     },
                                     5000)) {
    windowError_ = "the window manager did not map the main window (is one running?)";
  }
}

Host::~Host() {
  while (!components_.empty()) Detach(components_.back().get());
  Unload();
  window_.reset();
  connections_.clear();
  SetEventMode({});
  auto& hosts = LiveHosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

std::uint32_t Host::MainWindow() const { return window_ ? window_->window.Id() : 0; }

MainWindowState Host::MainWindowNow() {
  if (!window_) return {};
  return window_->window.State();
}

MainWindowState Host::WindowNow(std::uint32_t window) {
  if (!window_) return {};
  return window_->window.StateOf(window);
}

std::uint32_t Host::MakeOtherWindow(OtherWindow kind) {
  if (!window_) return 0;
  const std::uint32_t w = window_->window.MakeOther(kind);
  others_.push_back(w);
  // A mapped one is managed before anything made after it.
  if (kind != OtherWindow::Unmapped &&
      !PumpUntil([this, w] { return window_->window.StateOf(w).listed; }, 5000)) {
    windowError_ = "the window manager did not list a window of the host";
  }
  return w;
}

bool Host::WaitForMainWindowManaged(double timeoutMs) {
  if (!window_) return false;
  return PumpUntil([this] { return window_->window.State().listed; }, timeoutMs);
}

void Host::DestroyMainWindow() {
  if (window_) window_->window.Destroy();
}

bool Host::Load(const std::string& path) {
  if (module_) return true;
  char full[PATH_MAX];
  path_ = realpath(path.c_str(), full) ? std::string(full) : path;
  // As the client loads an add-in: resolved at once, its symbols its own.
  {
    const TInsideAddIn inside;
    module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!module_) {
    const char* e = dlerror();
    loadError_ = e ? e : "dlopen failed";
    return false;
  }
  for (const char* name : {"GetClassNames", "GetClassObject", "DestroyObject"}) {
    if (!dlsym(module_, name)) {
      loadError_ = std::string("the add-in does not export ") + name;
      dlclose(module_);
      module_ = nullptr;
      return false;
    }
  }
  return true;
}

bool Host::Unload() {
  if (!module_) return true;
  while (!components_.empty()) Detach(components_.back().get());
  connectionOf_.clear();
  {
    const TInsideAddIn inside;
    dlclose(module_);
  }
  module_ = nullptr;
  bool gone = true;
  // dlclose only drops a reference: the object is gone when a load that may
  // not map it finds nothing.
  if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    gone = false;
    ReportBreach("the add-in " + path_ +
                 " is still mapped after dlclose (unique symbols keep it): its unload never ran");
  }
  managers_.insert(&memory);
  for (MemoryManager* m : managers_) {
    if (const std::size_t n = m->AddInLive()) {
      ReportBreach(std::to_string(n) +
                   " block(s) the add-in allocated through AllocMemory were never freed, "
                   "neither by it nor as texts handed to the host");
    }
  }
  return gone;
}

const char16_t* Host::GetClassNamesRaw() {
  const TInsideAddIn inside;
  auto fn = reinterpret_cast<GetClassNamesFn>(dlsym(module_, "GetClassNames"));
  return fn ? fn() : nullptr;
}

std::vector<std::u16string> Host::ClassNames() {
  std::vector<std::u16string> names;
  const char16_t* text = module_ ? GetClassNamesRaw() : nullptr;
  if (!text) return names;
  std::u16string all(text), current;
  if (all.empty()) return names;
  for (char16_t c : all) {
    if (c == u'|') {
      names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  names.push_back(current);
  return names;
}

long Host::GetClassObject(const std::u16string& name, IComponentBase** object) {
  const TInsideAddIn inside;
  auto fn = reinterpret_cast<GetClassObjectFn>(dlsym(module_, "GetClassObject"));
  return fn ? fn(name.c_str(), object) : 0;
}

long Host::DestroyObject(IComponentBase** object) {
  const TInsideAddIn inside;
  auto fn = reinterpret_cast<DestroyObjectFn>(dlsym(module_, "DestroyObject"));
  return fn ? fn(object) : 0;
}

Connection& Host::NewConnection() {
  connections_.push_back(std::make_unique<Connection>());
  Connection& c = *connections_.back();
  c.onEvent = [this](const ExternalEvent& e) {
    {
      std::lock_guard<std::mutex> hold(eventsLock_);
      events_.push_back(e);
    }
    if (onEvent) onEvent(e);
  };
  return c;
}

Connection* Host::ConnectionOf(const Component& c) {
  auto it = connectionOf_.find(&c);
  return it == connectionOf_.end() ? nullptr : it->second;
}

Component* Host::Attach(const std::u16string& className, MemoryManager* manager) {
  if (!module_) return nullptr;
  IComponentBase* object = nullptr;
  if (GetClassObject(className, &object) != 1 || !object) return nullptr;
  MemoryManager& m = manager ? *manager : memory;
  managers_.insert(&m);
  components_.push_back(std::make_unique<Component>(object, m));
  Component* c = components_.back().get();
  Connection& connection = NewConnection();
  connectionOf_[c] = &connection;
  c->SetMemManager(static_cast<IMemoryManager*>(&m));
  c->Init(connection.Interface());
  c->SetLocale(options_.language.locale);
  if (options_.language.interfaceCode) {
    c->SetUserInterfaceLanguageCode(*options_.language.interfaceCode);
  }
  c->ExtensionName();
  return c;
}

void Host::Detach(Component* component) {
  for (auto it = components_.begin(); it != components_.end(); ++it) {
    if (it->get() != component) continue;
    component->Done();
    DestroyObject(component->ObjectSlot());
    connectionOf_.erase(component);
    components_.erase(it);
    return;
  }
}

void Host::SetScriptBusy(bool busy) { host::SetScriptBusy(busy); }

void Host::SetSynchronousEvents(bool on) {
  EventMode m = CurrentEventMode();
  m.synchronous = on;
  SetEventMode(m);
}

bool Host::DeliverEvents(double timeoutMs) {
  return PumpUntil([] { return QueuedEvents() == 0; }, timeoutMs);
}

bool Host::WaitForEvent(const std::u16string& message, double timeoutMs) {
  std::size_t from;
  {
    std::lock_guard<std::mutex> hold(eventsLock_);
    from = events_.size();
  }
  return PumpUntil(
      [&] {
        std::lock_guard<std::mutex> hold(eventsLock_);
        for (std::size_t i = from; i < events_.size(); ++i) {
          if (events_[i].message == message) return true;
        }
        return false;
      },
      timeoutMs);
}

std::size_t Host::LostEvents() const {
  std::size_t n = 0;
  for (const auto& c : connections_) n += c->LostEvents();
  return n;
}

std::vector<AddErrorCall> Host::Errors() const {
  std::vector<AddErrorCall> all;
  for (const auto& c : connections_) {
    auto e = c->Errors();
    all.insert(all.end(), e.begin(), e.end());
  }
  return all;
}

std::vector<ExternalEvent> Host::Events() const {
  std::lock_guard<std::mutex> hold(eventsLock_);
  return events_;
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
      const std::size_t bytes = (a.text.size() + 1) * sizeof(char16_t);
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
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = count * kValueSize;
    const std::size_t dataPages = (bytes + page - 1) / page;
    total_ = (dataPages + 1) * page;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<unsigned char*>(p);
    mprotect(base_ + dataPages * page, page, PROT_NONE);
    records_ = reinterpret_cast<Value*>(base_ + dataPages * page - bytes);
  }
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;
  ~ParamBlock() { munmap(base_, total_); }
  Value* Records() const { return records_; }

 private:
  unsigned char* base_ = nullptr;
  std::size_t total_ = 0;
  Value* records_ = nullptr;
};
}  // namespace

CallResult Host::Call(Component& c, const std::u16string& method, const std::vector<Arg>& args) {
  return CallWith(c, method, args, std::nullopt);
}

CallResult Host::CallShort(Component& c, const std::u16string& method,
                           const std::vector<Arg>& args, long count) {
  const long number = c.FindMethod(method);
  const long wanted = number < 0 ? 0 : c.GetNParams(number);
  return CallWith(c, method, args, count < wanted ? count : wanted);
}

CallResult Host::CallWithCount(Component& c, const std::u16string& method,
                               const std::vector<Arg>& args, long count) {
  return CallWith(c, method, args, count);
}

CallResult Host::CallWith(Component& c, const std::u16string& method,
                          const std::vector<Arg>& args, std::optional<long> passCount) {
  CallResult r;
  const long number = c.FindMethod(method);
  if (number < 0) return r;
  r.found = true;
  r.paramCount = c.GetNParams(number);
  long count = r.paramCount < 0 ? 0 : r.paramCount;
  if (passCount) count = *passCount < 0 ? 0 : *passCount;
  ParamBlock block(static_cast<std::size_t>(count));
  Value* params = block.Records();
  std::vector<void*> owned;
  std::vector<Value> defaults;  // as GetParamDefValue gave them: the host frees their texts
  for (long k = 0; k < count; ++k) {
    Value& v = params[k];
    std::memset(v.bytes, 0, kValueSize);
    if (static_cast<std::size_t>(k) < args.size()) {
      FillArg(args[static_cast<std::size_t>(k)], &v, owned);
    } else if (k < r.paramCount && c.GetParamDefValue(number, k, &v)) {
      defaults.push_back(v);
    }
  }
  Value* array = count ? params : nullptr;
  if (c.HasRetVal(number)) {
    r.ok = c.CallAsFunc(number, &r.result, array, count);
  } else {
    r.ok = c.CallAsProc(number, array, count);
  }
  r.passed.assign(params, params + count);
  for (void* p : owned) memory.Free(p);
  for (Value& v : defaults) ReleaseHostValue(c.Memory(), v);
  r.resultText = r.result.Text();
  Value released = r.result;
  ReleaseHostValue(c.Memory(), released);
  return r;
}

std::optional<Value> Host::GetProp(Component& c, const std::u16string& name) {
  const long number = c.FindProp(name);
  if (number < 0) return std::nullopt;
  Value v{};
  if (!c.GetPropVal(number, &v)) return std::nullopt;
  Value copy = v;
  if ((v.TagWord() & 0x0FFF) == TagPwstr && v.Pointer()) {
    propText_ = static_cast<const char16_t*>(v.Pointer());
    copy.SetPointer(propText_.c_str());
  }
  ReleaseHostValue(c.Memory(), v);
  return copy;
}

bool Host::SetProp(Component& c, const std::u16string& name, const Arg& value) {
  const long number = c.FindProp(name);
  if (number < 0) return false;
  Value v{};
  std::vector<void*> owned;
  FillArg(value, &v, owned);
  const bool ok = c.SetPropVal(number, &v);
  for (void* p : owned) memory.Free(p);
  return ok;
}

void Host::RunOnce(Host* host, int waitMs) {
  auto& q = EventQueue::Instance();
  pollfd fds[2];
  nfds_t n = 0;
  fds[n++] = {q.WakeFd(), POLLIN, 0};
  const int xfd = host && host->window_ ? host->window_->window.Fd() : -1;
  if (xfd >= 0) fds[n++] = {xfd, POLLIN, 0};
  // Waits unless a handler can run now (a busy script's events wait).
  const bool deliverable = QueuedEvents() != 0 && !CurrentEventMode().scriptBusy;
  if (waitMs > 0 && !deliverable) poll(fds, n, waitMs);
  q.Drain();
  if (host && host->window_) host->window_->window.DrainEvents();
  // Every handler waiting runs now, one after another, on this thread; one
  // that raises further events sees them run after it.
  while (auto next = q.Pop()) next->first->Deliver(std::move(next->second));
}

void Host::Pump(double ms) {
  PumpUntil([] { return false; }, ms);
}

bool Host::PumpUntil(const std::function<bool()>& pred, double timeoutMs) {
  Host* host = LiveHosts().empty() ? nullptr : LiveHosts().back();
  if (host && std::this_thread::get_id() != host->thread_) {
    ReportBreach("the host's loop was run on a thread other than its own");
  }
  const double end = NowMs() + timeoutMs;
  RunOnce(host, 0);
  for (;;) {
    if (pred()) return true;
    const double left = end - NowMs();
    if (left <= 0) return false;
    RunOnce(host, left < 10 ? static_cast<int>(left) + 1 : 10);
  }
}

std::string Host::ExeDir() {
  char path[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<std::size_t>(n));
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace notilka::host
