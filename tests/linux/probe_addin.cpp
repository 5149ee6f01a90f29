// A probe add-in for the Linux host, written as a 1C developer's add-in
// built with g++ is: one C++ class deriving from the platform's four
// interfaces, the three exports, texts through the host's memory manager.
// Besides what a sound add-in does, some of its methods break one rule of the
// client each, on purpose, so that the host's tests can see the host catch it.
#include <syslog.h>

#include <cstring>
#include <string>
#include <thread>

#include "Interfaces.h"

using namespace notilka::host;

namespace {

constexpr std::size_t kRecord = 64;
constexpr std::size_t kTag = 60;

std::uint16_t TagOf(const tVariant* v) {
  std::uint16_t t;
  std::memcpy(&t, reinterpret_cast<const unsigned char*>(v) + kTag, sizeof t);
  return t;
}
tVariant* At(tVariant* params, long k) {
  return reinterpret_cast<tVariant*>(reinterpret_cast<unsigned char*>(params) + k * kRecord);
}
void SetTag(tVariant* v, std::uint16_t tag) {
  std::memcpy(reinterpret_cast<unsigned char*>(v) + kTag, &tag, sizeof tag);
}
std::int32_t IntOf(const tVariant* v) {
  std::int32_t n;
  std::memcpy(&n, v, sizeof n);
  return n;
}
void SetInt(tVariant* v, std::int32_t n) {
  std::memset(v, 0, kRecord);
  std::memcpy(v, &n, sizeof n);
  SetTag(v, 3);
}
void SetBool(tVariant* v, bool b) {
  std::memset(v, 0, kRecord);
  reinterpret_cast<unsigned char*>(v)[0] = b ? 1 : 0;
  SetTag(v, 11);
}
void SetText(tVariant* v, const char16_t* p, std::size_t length) {
  std::memset(v, 0, kRecord);
  std::memcpy(v, &p, sizeof p);
  const auto n = static_cast<std::uint32_t>(length);
  std::memcpy(reinterpret_cast<unsigned char*>(v) + 8, &n, sizeof n);
  SetTag(v, 22);
}
std::u16string TextOf(const tVariant* v) {
  if (TagOf(v) != 22) return std::u16string();
  const char16_t* p;
  std::memcpy(&p, v, sizeof p);
  return p ? std::u16string(p) : std::u16string();
}

#if defined(PROBE_UNIQUE)
// An inline function's static, visible: g++ gives it a unique binding, and
// the loader then never unmaps the object.
__attribute__((visibility("default"))) inline int& Calls() {
  static int calls = 0;
  return calls;
}
#endif

// The first memory manager and connection this library was ever given: an
// add-in that keeps them in globals uses them for later objects too.
IMemoryManager* firstManager = nullptr;
IAddInDefBase* firstConnection = nullptr;

struct MethodInfo {
  const char16_t* en;
  const char16_t* ru;
  long params;
  bool returns;
};

enum Method : long {
  kEcho,
  kStaticText,
  kFreedText,
  kFreeTwice,
  kLeak,
  kUseFirstManager,
  kRaise,
  kRaiseFromThread,
  kSetDepth,
  kCallOldConnection,
  kReadPast,
  kThree,
  kLogFailure,
  kMethods
};

const MethodInfo kMethodInfo[kMethods] = {
    {u"Echo", u"Эхо", 1, true},
    {u"StaticText", u"СтатическийТекст", 0, true},
    {u"FreedText", u"ОсвобожденныйТекст", 0, true},
    {u"FreeTwice", u"ОсвободитьДважды", 0, false},
    {u"Leak", u"Утечка", 0, false},
    {u"UseFirstManager", u"ПервыйМенеджер", 0, false},
    {u"Raise", u"Событие", 1, true},
    {u"RaiseFromThread", u"СобытиеИзПотока", 1, true},
    {u"SetDepth", u"Глубина", 1, true},
    {u"CallOldConnection", u"СтароеПодключение", 0, false},
    {u"ReadPast", u"ЧитатьЗаКонцом", 1, true},
    {u"Three", u"Три", 3, true},
    {u"LogFailure", u"ЗаписатьСбой", 0, false},
};

enum Prop : long { kName, kDepth, kProps };
const MethodInfo kPropInfo[kProps] = {{u"Name", u"Имя", 0, false},
                                      {u"Depth", u"Глубина", 0, false}};

bool SameName(const char16_t* a, const char16_t* b) {
  // ASCII letters in any case; other letters as written.
  for (;; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

class Probe : public IComponentBase {
 public:
  ~Probe() override {}

  // IInitDoneBase
  bool Init(void* connection) override {
    connection_ = static_cast<IAddInDefBase*>(connection);
    if (!firstConnection) firstConnection = connection_;
    return connection_ != nullptr;
  }
  bool setMemManager(void* memory) override {
    memory_ = static_cast<IMemoryManager*>(memory);
    if (!firstManager) firstManager = memory_;
    return memory_ != nullptr;
  }
  long GetInfo() override { return 2000; }
  void Done() override {
#if defined(PROBE_UNIQUE)
    ++Calls();
#endif
  }

  // ILanguageExtenderBase
  bool RegisterExtensionAs(char16_t** name) override {
    *name = Copy(u"Probe");
    return true;
  }
  long GetNProps() override { return kProps; }
  long FindProp(const char16_t* name) override {
    for (long i = 0; i < kProps; ++i) {
      if (SameName(name, kPropInfo[i].en) || SameName(name, kPropInfo[i].ru)) return i;
    }
    return -1;
  }
  const char16_t* GetPropName(long number, long alias) override {
    if (number < 0 || number >= kProps) return nullptr;
    return Copy(alias ? kPropInfo[number].ru : kPropInfo[number].en);
  }
  bool GetPropVal(long number, tVariant* value) override {
    if (number == kName) {
      char16_t* text = Copy(name_.c_str());
      if (!text) return false;
      SetText(value, text, name_.size());
      return true;
    }
    if (number == kDepth) {
      SetInt(value, static_cast<std::int32_t>(connection_->GetEventBufferDepth()));
      return true;
    }
    return false;
  }
  bool SetPropVal(long number, tVariant* value) override {
    if (number != kName || TagOf(value) != 22) return false;
    name_ = TextOf(value);
    return true;
  }
  bool IsPropReadable(long number) override { return number >= 0 && number < kProps; }
  bool IsPropWritable(long number) override { return number == kName; }
  long GetNMethods() override { return kMethods; }
  long FindMethod(const char16_t* name) override {
    for (long i = 0; i < kMethods; ++i) {
      if (SameName(name, kMethodInfo[i].en) || SameName(name, kMethodInfo[i].ru)) return i;
    }
    return -1;
  }
  const char16_t* GetMethodName(long number, long alias) override {
    if (number < 0 || number >= kMethods) return nullptr;
    return Copy(alias ? kMethodInfo[number].ru : kMethodInfo[number].en);
  }
  long GetNParams(long number) override {
    return number >= 0 && number < kMethods ? kMethodInfo[number].params : 0;
  }
  bool GetParamDefValue(long, long, tVariant*) override { return false; }
  bool HasRetVal(long number) override {
    return number >= 0 && number < kMethods && kMethodInfo[number].returns;
  }
  bool CallAsProc(long number, tVariant* params, long count) override {
    // A procedure has no result: its record is the probe's own.
    alignas(8) unsigned char scratch[kRecord] = {};
    return Call(number, reinterpret_cast<tVariant*>(scratch), params, count);
  }
  bool CallAsFunc(long number, tVariant* result, tVariant* params, long count) override {
    return Call(number, result, params, count);
  }

  // LocaleBase
  void SetLocale(const char16_t* locale) override { locale_ = locale ? locale : u""; }
  // UserLanguageBase
  void SetUserInterfaceLanguageCode(const char16_t* code) override {
    language_ = code ? code : u"";
  }

 private:
  char16_t* Copy(const char16_t* text) {
    IMemoryManager* m = useFirst_ ? firstManager : memory_;
    std::size_t n = 0;
    while (text[n]) ++n;
    void* p = nullptr;
    if (!m || !m->AllocMemory(&p, static_cast<unsigned long>((n + 1) * sizeof(char16_t)))) {
      return nullptr;
    }
    std::memcpy(p, text, (n + 1) * sizeof(char16_t));
    return static_cast<char16_t*>(p);
  }

  long RaiseEvents(long n) {
    long accepted = 0;
    for (long i = 0; i < n; ++i) {
      std::u16string source = u"PROBE", message = u"Raise", data;
      for (char c : std::to_string(i)) data += static_cast<char16_t>(c);
      if (connection_->ExternalEvent(source.data(), message.data(), data.data())) ++accepted;
    }
    return accepted;
  }

  bool Call(long number, tVariant* result, tVariant* params, long count) {
    if (number < 0 || number >= kMethods) return false;
    // The array holds exactly the method's parameters.
    if (count != kMethodInfo[number].params) return false;
    switch (number) {
      case kEcho: {
        const std::u16string text = TextOf(At(params, 0));
        char16_t* copy = Copy(text.c_str());
        if (!copy) return false;
        SetText(result, copy, text.size());
        return true;
      }
      case kStaticText: {
        static const char16_t text[] = u"static";
        SetText(result, text, 6);
        return true;
      }
      case kFreedText: {
        char16_t* copy = Copy(u"freed");
        void* p = copy;
        memory_->FreeMemory(&p);
        SetText(result, copy, 5);
        return true;
      }
      case kFreeTwice: {
        void* p = Copy(u"twice");
        void* again = p;
        memory_->FreeMemory(&p);
        memory_->FreeMemory(&again);
        return true;
      }
      case kLeak:
        return Copy(u"leaked") != nullptr;
      case kUseFirstManager:
        useFirst_ = true;
        return true;
      case kRaise:
        SetInt(result, static_cast<std::int32_t>(RaiseEvents(IntOf(At(params, 0)))));
        return true;
      case kRaiseFromThread: {
        long accepted = 0;
        const long n = IntOf(At(params, 0));
        std::thread worker([&] { accepted = RaiseEvents(n); });
        worker.join();
        SetInt(result, static_cast<std::int32_t>(accepted));
        return true;
      }
      case kSetDepth:
        SetBool(result, connection_->SetEventBufferDepth(IntOf(At(params, 0))));
        return true;
      case kCallOldConnection:
        return firstConnection &&
               firstConnection->AddError(1002, u"PROBE", u"through the first connection", 0);
      case kReadPast:
        // One record past the array: a fault of the add-in.
        SetInt(result, TagOf(At(params, count)));
        return true;
      case kLogFailure:
        // As the add-in's failure sink writes; the ident's text lives in the
        // library, so the log is closed before the call returns.
        openlog("notilka", LOG_PID, LOG_USER);
        syslog(LOG_ERR, "failure %u: %s: %s", 3u, "CallAsProc", "probe failure");
        closelog();
        return true;
      case kThree:
        SetInt(result, IntOf(At(params, 0)) + IntOf(At(params, 1)) + IntOf(At(params, 2)));
        return true;
    }
    return false;
  }

  IMemoryManager* memory_ = nullptr;
  IAddInDefBase* connection_ = nullptr;
  bool useFirst_ = false;
  std::u16string name_ = u"probe";
  std::u16string locale_, language_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char16_t* GetClassNames() { return u"Probe|Old"; }

__attribute__((visibility("default"))) long GetClassObject(const char16_t* name,
                                                           IComponentBase** object) {
  if (!object || *object) return 0;
  const std::u16string n = name ? name : u"";
  if (n != u"Probe" && n != u"Old") return 0;
  auto* probe = new Probe;
  if (n == u"Old") {
    // The object of an add-in built before UserLanguageBase: a zero word
    // where the fourth table pointer would be.
    void* fourth = static_cast<UserLanguageBase*>(probe);
    std::memset(fourth, 0, sizeof(void*));
  }
  *object = probe;
  return 1;
}

__attribute__((visibility("default"))) long DestroyObject(IComponentBase** object) {
  if (!object || !*object) return -1;
  // The old object's fourth word is gone: its table is put back before the
  // destructor runs through it.
  Probe model;
  void* fourth = static_cast<UserLanguageBase*>(*object);
  const void* table = static_cast<UserLanguageBase*>(static_cast<IComponentBase*>(&model));
  std::memcpy(fourth, table, sizeof(void*));
  delete *object;
  *object = nullptr;
  return 0;
}

}  // extern "C"
