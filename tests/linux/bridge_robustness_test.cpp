// Hostile calls through the Linux host against the built add-ins: numbers
// outside the registered ranges, null pointers, a refusing memory manager,
// random 64-byte records of every tag, hostile texts and handlers that fail
// from inside. Every case has a defined result, the host sees no breach of
// its rules (bridge_main.cpp makes one a failure), and the process lives on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LinuxHost.h"
#include "bridge_support.h"

using namespace notilka::host;
using notilka::test::CallWithNullSelf;
using notilka::test::Filled;
using notilka::test::GuardReasonsSince;
using notilka::test::ProbeTest;
using notilka::test::Same;
using notilka::test::SystemLogMark;
using notilka::test::WithMainWindow;

namespace {

constexpr long kWide = 1L << 32;
// Numbers no registry has; the count of each table is added per use.
std::vector<long> ForeignNumbers(long count) {
  return {-1L, count, LONG_MIN, LONG_MAX, kWide, kWide + 1, -kWide, 0xFFFFFFFFL};
}

std::string Joined(const std::vector<std::string>& list) {
  std::string all;
  for (const auto& s : list) all += s + "\n";
  return all;
}

class NotilkaRobustness : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
    c = host.Attach(u"TV8Notilka");
    ASSERT_NE(c, nullptr);
    killMe = c->FindMethod(u"KillMe");
    sleepTime = c->FindMethod(u"SleepTime");
    ASSERT_GE(killMe, 0);
    ASSERT_GE(sleepTime, 0);
    mark = SystemLogMark();
  }
  void TearDown() override {
    if (c) {
      host.Call(*c, u"KillMainTimer");
      host.Call(*c, u"SetBackTimer", {Arg::Int(0)});
    }
    // Nothing of all this made the add-in's guard catch a failure.
    EXPECT_TRUE(GuardReasonsSince(mark).empty()) << Joined(GuardReasonsSince(mark));
  }
  // The component still answers a script as before.
  void ExpectAlive() {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNMethods(), 11);
    EXPECT_TRUE(host.Call(*c, u"KillMainTimer").ok);
    EXPECT_TRUE(host.Call(*c, u"SleepTime", {Arg::Int(0)}).ok);
    const auto v = host.GetProp(*c, u"ПоказыватьМеню");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->TagWord(), TagBool);
  }
  Host host{WithMainWindow()};
  Component* c = nullptr;
  long killMe = -1, sleepTime = -1;
  std::size_t mark = 0;
};

// ---- Numbers outside the registered range ----------------------------------------------

TEST_F(NotilkaRobustness, EveryOperationAnswersNumbersOutsideTheRange) {
  const long methods = c->GetNMethods(), props = c->GetNProps();
  ASSERT_EQ(methods, 11);
  ASSERT_EQ(props, 3);
  IComponentBase* object = c->Object();
  for (long n : ForeignNumbers(methods)) {
    SCOPED_TRACE(n);
    for (long alias : {0L, 1L, -1L, kWide}) EXPECT_EQ(object->GetMethodName(n, alias), nullptr);
    EXPECT_EQ(c->GetNParams(n), -1);
    EXPECT_FALSE(c->HasRetVal(n));
    Value v = Filled(0xA5);
    for (long p : {0L, -1L, LONG_MIN, LONG_MAX, kWide}) {
      EXPECT_FALSE(c->GetParamDefValue(n, p, &v));
    }
    Value params[6] = {};
    EXPECT_FALSE(c->CallAsProc(n, params, 6));
    EXPECT_FALSE(c->CallAsFunc(n, &v, params, 6));
    EXPECT_TRUE(Same(v, Filled(0xA5)));
  }
  for (long n : ForeignNumbers(props)) {
    SCOPED_TRACE(n);
    for (long alias : {0L, 1L, -1L}) EXPECT_EQ(object->GetPropName(n, alias), nullptr);
    Value v = Filled(0x5A);
    EXPECT_FALSE(c->GetPropVal(n, &v));
    EXPECT_FALSE(c->SetPropVal(n, &v));
    EXPECT_TRUE(Same(v, Filled(0x5A)));
    EXPECT_FALSE(c->IsPropReadable(n));
    EXPECT_FALSE(c->IsPropWritable(n));
  }
  // Parameter numbers outside each method's defaults.
  for (long m = 0; m < methods; ++m) {
    for (long p : {-1L, c->GetNParams(m), LONG_MIN, LONG_MAX, kWide}) {
      Value v = Filled(0x33);
      EXPECT_FALSE(c->GetParamDefValue(m, p, &v)) << m << " " << p;
      EXPECT_TRUE(Same(v, Filled(0x33)));
    }
  }
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  ExpectAlive();
}

// ---- Null pointers ----------------------------------------------------------------------

TEST_F(NotilkaRobustness, NullPointersWhereTheHostPassesPointers) {
  IComponentBase* object = c->Object();
  EXPECT_EQ(object->FindMethod(nullptr), -1);
  EXPECT_EQ(object->FindProp(nullptr), -1);
  EXPECT_FALSE(object->RegisterExtensionAs(nullptr));
  object->SetLocale(nullptr);
  for (long m = 0; m < c->GetNMethods(); ++m) {
    EXPECT_FALSE(object->GetParamDefValue(m, 0, nullptr)) << m;
  }
  for (long p = 0; p < c->GetNProps(); ++p) {
    EXPECT_FALSE(object->GetPropVal(p, nullptr)) << p;
    EXPECT_FALSE(object->SetPropVal(p, nullptr)) << p;
  }
  // A null parameter array: a method with parameters refuses it before its
  // handler runs (no reason is told); a null result record is never written.
  for (long m = 0; m < c->GetNMethods(); ++m) {
    const long params = c->GetNParams(m);
    if (m == killMe || params == 0) continue;
    for (long count : {0L, params}) {
      SCOPED_TRACE(testing::Message() << "method " << m << " count " << count);
      const std::size_t errors = host.Errors().size();
      Value result = Filled(0x77);
      EXPECT_FALSE(c->CallAsFunc(m, &result, nullptr, count));
      EXPECT_TRUE(Same(result, Filled(0x77)));
      EXPECT_FALSE(c->CallAsProc(m, nullptr, count));
      EXPECT_EQ(host.Errors().size(), errors);
    }
  }
  Value result = Filled(0x77);
  EXPECT_TRUE(c->CallAsFunc(c->FindMethod(u"KillMainTimer"), &result, nullptr, 0));
  EXPECT_TRUE(Same(result, Filled(0x77)));
  // The exports.
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(host.Module(), "GetClassObject"));
  auto destroyObject = reinterpret_cast<DestroyObjectFn>(dlsym(host.Module(), "DestroyObject"));
  ASSERT_TRUE(getClassObject && destroyObject);
  IComponentBase* iface = reinterpret_cast<IComponentBase*>(1);
  EXPECT_EQ(getClassObject(nullptr, &iface), 0);
  EXPECT_EQ(iface, reinterpret_cast<IComponentBase*>(1));
  EXPECT_EQ(getClassObject(u"TV8Notilka", nullptr), 0);
  EXPECT_EQ(getClassObject(u"", &iface), 0);
  EXPECT_EQ(destroyObject(nullptr), 0);
  IComponentBase* none = nullptr;
  EXPECT_EQ(destroyObject(&none), 0);

  // Every slot of every table with a null interface.
  ILanguageExtenderBase* language = object;
  using L = ILanguageExtenderBase;
  Value v = Filled(0x11);
  char16_t* name = reinterpret_cast<char16_t*>(2);
  EXPECT_FALSE(CallWithNullSelf(language, &L::RegisterExtensionAs, &name));
  EXPECT_EQ(name, reinterpret_cast<char16_t*>(2));
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNProps), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::FindProp, u"PropertyShowPopup"), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetPropName, 0L, 0L), nullptr);
  EXPECT_FALSE(CallWithNullSelf(language, &L::GetPropVal, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::SetPropVal, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::IsPropReadable, 0L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::IsPropWritable, 0L));
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNMethods), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::FindMethod, u"SetHint"), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetMethodName, 0L, 1L), nullptr);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNParams, 1L), -1);
  EXPECT_FALSE(CallWithNullSelf(language, &L::GetParamDefValue, 1L, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::HasRetVal, 1L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::CallAsProc, 1L, v.Record(), 1L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::CallAsFunc, 1L, v.Record(), v.Record(), 1L));
  EXPECT_TRUE(Same(v, Filled(0x11)));
  IInitDoneBase* initDone = object;
  EXPECT_FALSE(CallWithNullSelf(initDone, &IInitDoneBase::Init, nullptr));
  EXPECT_FALSE(CallWithNullSelf(initDone, &IInitDoneBase::setMemManager, nullptr));
  EXPECT_EQ(CallWithNullSelf(initDone, &IInitDoneBase::GetInfo), -1);
  CallWithNullSelf(initDone, &IInitDoneBase::Done);
  LocaleBase* locale = object;
  CallWithNullSelf(locale, &LocaleBase::SetLocale, u"en_US");
  UserLanguageBase* fourth = object;
  CallWithNullSelf(fourth, &UserLanguageBase::SetUserInterfaceLanguageCode, u"en");
  ExpectAlive();
}

TEST_F(NotilkaRobustness, ANullConnectionAndANullMemoryManager) {
  // Without a connection nothing reaches the host: not the reason of a
  // method that fails, not an event.
  const std::size_t errors = host.Errors().size();
  ASSERT_TRUE(c->Init(nullptr));
  host.Call(*c, u"SetHint", {Arg::Text(u"nobody hears")});
  host.Call(*c, u"SetBackTimer", {Arg::Int(1)});
  Host::Pump(100);
  EXPECT_EQ(host.Errors().size(), errors);
  EXPECT_TRUE(host.Events().empty());
  // Without a memory manager names are null, the extension name is written
  // as null, and a text property cannot be read; a boolean one can.
  ASSERT_TRUE(c->SetMemManager(nullptr));
  IComponentBase* object = c->Object();
  EXPECT_EQ(object->GetMethodName(0, 0), nullptr);
  EXPECT_EQ(object->GetPropName(0, 0), nullptr);
  char16_t* name = reinterpret_cast<char16_t*>(2);
  EXPECT_TRUE(object->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_TRUE(host.GetProp(*c, u"ПоказыватьМеню").has_value());
  Value v = Filled(0x44);
  EXPECT_FALSE(c->GetPropVal(c->FindProp(u"Version"), &v));
  EXPECT_TRUE(Same(v, Filled(0x44)));
  ASSERT_TRUE(c->SetMemManager(static_cast<IMemoryManager*>(&host.memory)));
  ASSERT_TRUE(c->Init(host.ConnectionOf(*c)->Interface()));
  ExpectAlive();
}

TEST_F(NotilkaRobustness, AMemoryManagerThatRefuses) {
  const std::size_t allocs = host.memory.AllocCalls();
  host.memory.refuse = true;
  IComponentBase* object = c->Object();
  for (long m = 0; m < c->GetNMethods(); ++m) {
    EXPECT_EQ(object->GetMethodName(m, 0), nullptr);
    EXPECT_EQ(object->GetMethodName(m, 1), nullptr);
    Value v = Filled(0x21);
    // A text default cannot be made; the others need no host memory.
    Value probe{};
    const bool text = c->GetParamDefValue(m, 0, &probe) && probe.TagWord() == TagPwstr;
    if (text) {
      EXPECT_FALSE(c->GetParamDefValue(m, 0, &v)) << m;
      EXPECT_TRUE(Same(v, Filled(0x21))) << m;
    }
  }
  for (long p = 0; p < c->GetNProps(); ++p) EXPECT_EQ(object->GetPropName(p, 0), nullptr);
  char16_t* name = reinterpret_cast<char16_t*>(2);
  EXPECT_TRUE(object->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_GT(host.memory.AllocCalls(), allocs);
  // The text property: false, and what the record held stays the host's.
  Value held{};
  void* text = host.memory.Allocate(16);
  held.SetPointer(text);
  held.SetTag(TagPwstr);
  EXPECT_FALSE(c->GetPropVal(c->FindProp(u"Version"), &held));
  EXPECT_TRUE(host.memory.IsLive(text));
  EXPECT_EQ(held.Pointer(), text);
  host.memory.Free(text);
  // What needs no host memory works.
  EXPECT_TRUE(host.Call(*c, u"SleepTime", {Arg::Int(1)}).ok);
  EXPECT_TRUE(host.Call(*c, u"KillMainTimer").ok);
  EXPECT_TRUE(host.GetProp(*c, u"PropertyShowPopup").has_value());
  EXPECT_TRUE(host.SetProp(*c, u"PropertyShowExtraItems", Arg::Bool(false)));
  host.memory.refuse = false;
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  EXPECT_EQ(c->MethodName(1, 0).value_or(u"?"), u"SetHint");
  ExpectAlive();
}

TEST_F(NotilkaRobustness, SleepTimeWithTheValuesThatWouldBlock) {
  // Negative and text values: no endless wait, no wait of weeks.
  const double start = NowMs();
  for (const Arg& a : {Arg::Int(-1), Arg::Int(INT32_MIN), Arg::Int(0), Arg::Text(u"-1"),
                       Arg::Text(u"$FFFFFFFF"), Arg::Double(-1e300), Arg::Double(NAN),
                       Arg::Double(-INFINITY), Arg::Text(u"not a number"), Arg::Bool(true)}) {
    EXPECT_TRUE(host.Call(*c, u"SleepTime", {a}).ok);
  }
  EXPECT_LT(NowMs() - start, 2000);
  ExpectAlive();
}

// ---- Random value records ----------------------------------------------------------------

// An interface value of the client's layout whose release slot counts calls.
struct FakeInterface {
  const void* const* table;
  int released = 0;
  static unsigned long AddRef(FakeInterface*) { return 1; }
  static unsigned long Release(FakeInterface* self) {
    ++self->released;
    return 0;
  }
};
const void* const kFakeTable[] = {nullptr, reinterpret_cast<const void*>(&FakeInterface::AddRef),
                                  reinterpret_cast<const void*>(&FakeInterface::Release)};

std::uint32_t Seed() {
  if (const char* s = std::getenv("NOTILKA_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
  }
  return 0x1C0FFEE;
}

// Random 64-byte records: random bytes everywhere, a random tag word at 60
// (the kind in its low 12 bits, sometimes flags and the padding above); records
// of a kind that refers to memory get host memory or a null reference.
class RecordMaker {
 public:
  RecordMaker(MemoryManager& memory, std::uint32_t seed) : memory_(memory), rng_(seed) {}
  ~RecordMaker() { Release(); }

  // What the readers must make of a record, where that is modelled.
  struct Expect {
    bool known = false;
    std::int32_t i = 0;
    bool b = false;
    std::size_t textLength = 0;
    bool textRef = false;
  };

  Value Make(Expect* e = nullptr) {
    Value v;
    for (auto& byte : v.bytes) byte = static_cast<unsigned char>(rng_());
    // Half the records of a kind the readers handle, half of any kind.
    static constexpr std::uint16_t kKinds[] = {TagEmpty, TagI2,   TagI4,    TagR4,   TagR8,
                                               TagDate,  TagTm,   TagPstr,  TagInterface,
                                               TagError, TagBool, TagUI1,   TagPwstr, TagBlob};
    std::uint32_t word = rng_() % 2 ? kKinds[rng_() % std::size(kKinds)]
                                    : static_cast<std::uint32_t>(rng_() % 0x1000);
    if (rng_() % 4 == 0) word |= static_cast<std::uint32_t>(rng_()) & 0xFFFFF000u;
    std::memcpy(v.bytes + kTagOffset, &word, 4);
    const std::uint32_t tag = word & 0xFFF;
    Expect x;
    x.known = true;
    switch (tag) {
      case TagI2: {
        std::int16_t s;
        std::memcpy(&s, v.bytes, 2);
        x.i = s;
        break;
      }
      case TagI4:
      case TagError:
        std::memcpy(&x.i, v.bytes, 4);
        break;
      case TagR4: {
        float f;
        std::memcpy(&f, v.bytes, 4);
        x.i = Truncate(f);
        break;
      }
      case TagR8:
      case TagDate: {
        double d;
        if (rng_() % 2) {  // ordinary numbers too, not only bit patterns
          d = static_cast<double>(static_cast<std::int64_t>(rng_() % 2000000) - 1000000) / 7.0;
          std::memcpy(v.bytes, &d, 8);
        }
        std::memcpy(&d, v.bytes, 8);
        x.i = Truncate(d);
        break;
      }
      case TagUI1:
        x.i = v.bytes[0];
        break;
      case TagPstr:
      case TagBlob: {
        const std::size_t n = rng_() % 64;
        auto* p = static_cast<unsigned char*>(Allocate(n + 1));
        for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(rng_() | 1);
        v.SetPointer(rng_() % 8 ? p : nullptr);
        v.SetLength(static_cast<std::uint32_t>(n));
        break;
      }
      case TagInterface:
        fakes_.push_back(std::make_unique<FakeInterface>());
        fakes_.back()->table = kFakeTable;
        v.SetPointer(rng_() % 8 ? fakes_.back().get() : nullptr);
        break;
      case TagPwstr: {
        std::u16string text;
        const int kind = static_cast<int>(rng_() % 4);
        if (kind == 0) {
          const std::int32_t n = static_cast<std::int32_t>(rng_());
          text = FromUtf8(std::to_string(n));
          x.i = n;
        } else {
          const std::size_t n = rng_() % 80;
          for (std::size_t k = 0; k < n; ++k) {
            char16_t ch = static_cast<char16_t>(rng_() % 0xFFFF + 1);
            if (kind == 1) ch = static_cast<char16_t>(u'а' + rng_() % 32);
            text += ch;
          }
          x.known = false;  // a text's own reading is the parser's tests' concern
        }
        const std::size_t bytes = (text.size() + 1) * 2;
        auto* p = static_cast<char16_t*>(Allocate(bytes));
        std::memcpy(p, text.c_str(), bytes);
        const bool null = rng_() % 8 == 0;
        v.SetPointer(null ? nullptr : p);
        v.SetLength(static_cast<std::uint32_t>(rng_() % 3 ? text.size() : rng_()));
        x.textRef = !null;
        x.textLength = null ? 0 : text.size();
        if (null) {
          x.known = true;
          x.i = 0;
        }
        break;
      }
      default:
        x.i = 0;
        break;
    }
    x.b = tag == TagBool ? v.bytes[0] != 0 : x.i != 0;
    if (tag == TagBool) x.i = 0;
    if (e) *e = x;
    return v;
  }

  // Host memory the add-in did not take back is freed by the host.
  void Release() {
    for (void* p : owned_) {
      if (memory_.IsLive(p)) memory_.Free(p);
    }
    owned_.clear();
    fakes_.clear();
  }
  std::uint32_t Next() { return static_cast<std::uint32_t>(rng_()); }
  // Releases counted on the interface values made since the last Release().
  int InterfaceReleases() const {
    int n = 0;
    for (const auto& f : fakes_) n += f->released;
    return n;
  }

 private:
  template <class F>
  static std::int32_t Truncate(F value) {
    const double d = static_cast<double>(value);
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t))));
  }
  void* Allocate(std::size_t bytes) {
    void* p = memory_.Allocate(bytes);
    owned_.push_back(p);
    return p;
  }
  MemoryManager& memory_;
  std::mt19937 rng_;
  std::vector<void*> owned_;
  std::vector<std::unique_ptr<FakeInterface>> fakes_;
};

class ProbeRobustness : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(NOTILKA_HARDENING_PROBE)) << host.LoadError();
    probe = host.Attach(u"THardeningProbe");
    ASSERT_NE(probe, nullptr);
  }
  Host host{WithMainWindow()};
  Component* probe = nullptr;
};

// "int|bool|text length|text reference null" per record, as the probe's
// Read reports them.
struct Reading {
  long i = 0;
  int b = 0;
  unsigned length = 0;
  int ref = 0;
};
bool Parse(const std::string& part, Reading* r) {
  return std::sscanf(part.c_str(), "%ld|%d|%u|%d", &r->i, &r->b, &r->length, &r->ref) == 4;
}

TEST_F(ProbeRobustness, TheReadersOverRandomRecordsOfEveryTag) {
  const std::uint32_t seed = Seed();
  std::printf("random records: seed 0x%X (replay with NOTILKA_SEED)\n", seed);
  RecordMaker maker(host.memory, seed);
  const long read = probe->FindMethod(u"Read");
  ASSERT_GE(read, 0);
  constexpr int kCalls = 16000;  // five records each
  int mismatches = 0;
  std::size_t seen = 0;
  std::u16string last;
  host.onEvent = [&](const ExternalEvent& e) {
    ++seen;
    last = e.data;
  };
  for (int call = 0; call < kCalls && mismatches < 10; ++call) {
    Value params[5];
    RecordMaker::Expect expect[5];
    for (int k = 0; k < 5; ++k) params[k] = maker.Make(&expect[k]);
    // Every tag at least once, in order, in the first records.
    if (call < 0x1000 / 5 + 1) {
      for (int k = 0; k < 5; ++k) {
        const std::uint32_t tag = static_cast<std::uint32_t>(call * 5 + k) & 0xFFF;
        if (tag == TagPstr || tag == TagInterface || tag == TagPwstr || tag == TagBlob) continue;
        std::uint32_t word;
        std::memcpy(&word, params[k].bytes + kTagOffset, 4);
        word = (word & 0xFFFFF000u) | tag;
        std::memcpy(params[k].bytes + kTagOffset, &word, 4);
        expect[k] = {};
      }
    }
    Value result = Filled(0x42);
    ASSERT_TRUE(probe->CallAsFunc(read, &result, params, 5)) << "call " << call;
    ASSERT_TRUE(Same(result, Filled(0x42)));
    ASSERT_TRUE(host.DeliverEvents());
    ASSERT_EQ(seen, static_cast<std::size_t>(call + 1)) << "an event was lost";
    const std::string data = ToUtf8(last);
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k) {
      const std::size_t end = data.find(';', at);
      const std::string part = data.substr(at, end == std::string::npos ? end : end - at);
      at = end + 1;
      Reading r;
      ASSERT_TRUE(Parse(part, &r)) << part;
      const RecordMaker::Expect& e = expect[k];
      std::uint32_t word;
      std::memcpy(&word, params[k].bytes + kTagOffset, 4);
      if (e.known && (r.i != e.i || (r.b != 0) != e.b || r.length != e.textLength ||
                      (r.ref != 0) != e.textRef)) {
        ++mismatches;
        ADD_FAILURE() << "seed 0x" << std::hex << seed << std::dec << " call " << call
                      << " record " << k << " tag word 0x" << std::hex << word << std::dec
                      << ": read " << r.i << "|" << r.b << "|" << r.length << "|" << r.ref
                      << ", expected " << e.i << "|" << e.b << "|" << e.textLength << "|"
                      << e.textRef;
      }
    }
    if (call % 256 == 255) maker.Release();
  }
  // The property's setter is a reader too; its failing handler stays false.
  const std::size_t mark = SystemLogMark();
  for (int k = 0; k < 2000; ++k) {
    Value v = maker.Make();
    EXPECT_FALSE(probe->SetPropVal(0, &v));
  }
  EXPECT_EQ(GuardReasonsSince(mark).size(), 2000u);
  // Readers never release what a record holds.
  EXPECT_EQ(maker.InterfaceReleases(), 0);
  EXPECT_EQ(host.memory.FreeCalls(), 0u);
  maker.Release();
  std::printf("random records through the readers: %d\n", kCalls * 5 + 2000);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

// Every method and property of the bridge's probe, in both call forms:
// defined results, the handlers' failures only as false, the record of a
// property read holding a boolean and nothing of what it held.
TEST_F(ProbeTest, RandomRecordsIntoEveryMethodAndProperty) {
  RecordMaker maker(host.memory, Seed() ^ 0xB41D);
  const long methods = probe->GetNMethods();
  ASSERT_EQ(methods, 10);
  const long makeText = probe->FindMethod(u"MakeText");
  const long fail = probe->FindMethod(u"Fail");
  const long thrower = probe->FindMethod(u"Throw");
  for (long m = 0; m < methods; ++m) {
    SCOPED_TRACE(ToUtf8(probe->MethodName(m, 0).value_or(u"?")));
    const long count = probe->GetNParams(m);
    for (int call = 0; call < 400; ++call) {
      std::vector<Value> params(static_cast<std::size_t>(count ? count : 1));
      for (long k = 0; k < count; ++k) params[static_cast<std::size_t>(k)] = maker.Make();
      Value result = Filled(0x24);
      const bool asFunc = call % 2 == 0;
      const bool ok = asFunc ? probe->CallAsFunc(m, &result, params.data(), count)
                             : probe->CallAsProc(m, params.data(), count);
      ASSERT_EQ(ok, m != fail && m != thrower) << call;
      if (asFunc && m == makeText) {
        ASSERT_EQ(result.TagWord(), TagPwstr);
        host.memory.Free(result.Pointer());
      } else {
        ASSERT_TRUE(Same(result, Filled(0x24))) << call;
      }
      if (call % 16 == 15) host.DeliverEvents();
    }
    maker.Release();
  }
  // Reads write a boolean over whatever the record held, releasing it: a
  // host text through FreeMemory, an interface through its own Release.
  int interfaces = 0, released = 0;
  for (int k = 0; k < 20000; ++k) {
    const long p = static_cast<long>(maker.Next() % 4);  // 2: no handler, 3: a failing one
    Value v = maker.Make();
    const bool heldInterface = (v.TagWord() & 0xFFF) == TagInterface && v.Pointer();
    const bool reading = maker.Next() % 2 == 0;
    const bool ok = reading ? probe->GetPropVal(p, &v) : probe->SetPropVal(p, &v);
    ASSERT_EQ(ok, p < 2) << k;
    if (reading && ok) {
      Value expected{};
      expected.bytes[0] = v.bytes[0];
      expected.SetTag(TagBool);
      ASSERT_TRUE(Same(v, expected)) << k;
      if (heldInterface) ++interfaces;
    }
    if (k % 256 == 255) {
      released += maker.InterfaceReleases();
      maker.Release();
    }
  }
  released += maker.InterfaceReleases();
  maker.Release();
  // Each interface a read wrote over was released once, and no other.
  EXPECT_GT(interfaces, 0);
  EXPECT_EQ(released, interfaces);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

// Every method of the add-in but the two that end the process or block it,
// and every property, with random records.
TEST_F(NotilkaRobustness, TheMethodsOverRandomRecords) {
  const std::uint32_t seed = Seed() ^ 0x5EED;
  RecordMaker maker(host.memory, seed);
  struct Target {
    const char16_t* name;
    int calls;
  };
  const Target targets[] = {
      {u"SetHint", 1500},           {u"KillMainTimer", 2000},       {u"SetMainTimer", 2000},
      {u"SetBackTimer", 2000},      {u"HideFromTaskPanel", 2000},   {u"RepaintDesktopAlert", 2000},
      {u"ShowBalloon", 1000},       {u"SetTrayIcon", 1000},         {u"CreateDesktopAlert", 1000},
  };
  ASSERT_EQ(std::size(targets) + 2, static_cast<std::size_t>(c->GetNMethods()));
  std::size_t records = 0;
  for (const Target& t : targets) {
    SCOPED_TRACE(ToUtf8(t.name));
    const long m = c->FindMethod(t.name);
    ASSERT_GE(m, 0);
    ASSERT_NE(m, killMe);
    ASSERT_NE(m, sleepTime);
    const long count = c->GetNParams(m);
    for (int call = 0; call < t.calls; ++call) {
      std::vector<Value> params(static_cast<std::size_t>(count ? count : 1));
      for (long k = 0; k < count; ++k) params[static_cast<std::size_t>(k)] = maker.Make();
      records += static_cast<std::size_t>(count);
      Value result = Filled(0x24);
      if (call % 2) {
        c->CallAsFunc(m, &result, params.data(), count);
      } else {
        c->CallAsProc(m, params.data(), count);
      }
      ASSERT_TRUE(Same(result, Filled(0x24))) << "call " << call;
      if (call % 64 == 63) {
        Host::Pump(0);
        maker.Release();
      }
    }
    host.Call(*c, u"KillMainTimer");
    host.Call(*c, u"SetBackTimer", {Arg::Int(0)});
    Host::Pump(5);
  }
  // The properties: reads write a boolean (or the version's text) over
  // whatever the record held; writes of the version fail.
  const long version = c->FindProp(u"Version");
  for (int k = 0; k < 30000; ++k) {
    const long p = static_cast<long>(maker.Next() % 3);
    Value v = maker.Make();
    ++records;
    if (maker.Next() % 2) {
      ASSERT_TRUE(c->GetPropVal(p, &v)) << k;
      ASSERT_EQ(v.TagWord(), p == version ? TagPwstr : TagBool) << k;
      if (p == version) host.memory.Free(v.Pointer());
    } else {
      ASSERT_EQ(c->SetPropVal(p, &v), p != version) << k;
    }
    if (k % 256 == 255) maker.Release();
  }
  maker.Release();
  std::printf("random records through the component: %zu (seed 0x%X)\n", records, Seed());
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  ExpectAlive();
}

// ---- Hostile texts ------------------------------------------------------------------------

struct HostileText {
  const char* label;
  std::u16string text;
};

std::vector<HostileText> HostileTexts() {
  const std::u16string mega(1 << 20, u'Ж');
  std::u16string megaMixed;
  for (int i = 0; i < (1 << 20) / 8; ++i) megaMixed += u"abc де ";
  megaMixed += u"\n";
  return {
      {"a megabyte of one letter", mega},
      {"a megabyte of words", megaMixed},
      {"a lone high surrogate", std::u16string(u"a\xD800" u"b")},
      {"a lone low surrogate", std::u16string(u"a\xDC00" u"b")},
      {"surrogates reversed", std::u16string(u"\xDE00\xD83D")},
      {"a pair", std::u16string(u"\xD83D\xDE00")},
      {"letters of other scripts", u"中文 ελληνικά ☃"},
      {"an embedded zero", std::u16string(u"abc\0def", 7)},
      {"only zeros", std::u16string(16, u'\0')},
      {"the empty text", u""},
      {"control characters", std::u16string(u"\x01\x02\x1B[31m\r\n\t")},
      {"a number with a tail", u"12\xD800"},
  };
}

// The length up to the first zero unit: what a reader of the text sees.
std::size_t ZeroLength(const std::u16string& text) { return std::u16string(text.c_str()).size(); }

TEST_F(NotilkaRobustness, HostileTextsThroughEveryTextParameter) {
  const std::vector<HostileText> texts = HostileTexts();
  for (long m = 0; m < c->GetNMethods(); ++m) {
    if (m == killMe || m == sleepTime) continue;
    const long count = c->GetNParams(m);
    for (const HostileText& h : texts) {
      SCOPED_TRACE(ToUtf8(c->MethodName(m, 0).value_or(u"?")) + ": " + h.label);
      std::vector<Arg> args;
      for (long k = 0; k < count; ++k) args.push_back(Arg::Text(h.text));
      const auto r = host.Call(*c, c->MethodName(m, 0).value_or(u"?"), args);
      ASSERT_TRUE(r.found);
      EXPECT_TRUE(Same(r.result, Value{}));
    }
  }
  // A text into SleepTime is read as a number: none of these blocks.
  const double start = NowMs();
  for (const HostileText& h : texts) {
    EXPECT_TRUE(host.Call(*c, u"SleepTime", {Arg::Text(h.text)}).ok) << h.label;
  }
  EXPECT_LT(NowMs() - start, 2000);
  for (const HostileText& h : texts) {
    EXPECT_TRUE(host.SetProp(*c, u"ПоказыватьМеню", Arg::Text(h.text))) << h.label;
    EXPECT_FALSE(host.SetProp(*c, u"Version", Arg::Text(h.text))) << h.label;
  }
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  ExpectAlive();
}

TEST_F(ProbeRobustness, TextsAreReadUpToTheirZero) {
  for (const HostileText& h : HostileTexts()) {
    SCOPED_TRACE(h.label);
    const auto r = host.Call(*probe, u"Read", {Arg::Text(h.text)});
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(host.DeliverEvents());
    const auto events = host.Events();
    ASSERT_FALSE(events.empty());
    const std::string data = ToUtf8(events.back().data);
    Reading reading;
    ASSERT_TRUE(Parse(data.substr(0, data.find(';')), &reading)) << data;
    EXPECT_EQ(reading.length, ZeroLength(h.text));
    EXPECT_EQ(reading.ref, 1);
    EXPECT_EQ(reading.i, 0);
  }
  EXPECT_EQ(host.memory.LiveCount(), 0u);
}

// ---- Handler failures ------------------------------------------------------------------

TEST_F(ProbeRobustness, AFailureInsideAHandlerReachesTheHostOnlyAsFalse) {
  for (const char16_t* name : {u"ThrowRuntime", u"ThrowInt", u"ThrowAlloc", u"ThrowProcedure",
                               u"TextThenThrow"}) {
    SCOPED_TRACE(ToUtf8(name));
    const long m = probe->FindMethod(name);
    ASSERT_GE(m, 0);
    Value result{};
    EXPECT_FALSE(probe->CallAsProc(m, nullptr, 0));
    // Called as a procedure, a result of the bridge's own is released.
    EXPECT_EQ(host.memory.AddInLive(), 0u);
    EXPECT_FALSE(probe->CallAsFunc(m, &result, nullptr, 0));
    // A text left in the result before the failure is the host's, as any result.
    if ((result.TagWord() & 0xFFF) == TagPwstr && host.memory.IsLive(result.Pointer())) {
      host.memory.Free(result.Pointer());
    }
    EXPECT_EQ(host.memory.AddInLive(), 0u);
  }
  Value v = Filled(0x66);
  EXPECT_FALSE(probe->GetPropVal(0, &v));
  EXPECT_FALSE(probe->SetPropVal(0, &v));
  EXPECT_TRUE(Same(v, Filled(0x66)));
  EXPECT_TRUE(host.Call(*probe, u"Read", {Arg::Int(7)}).ok);
}

TEST_F(ProbeRobustness, EveryKindOfFailureIsNamedInTheSink) {
  struct Case {
    const char16_t* method;
    const char* reason;  // of the call as a function
  } cases[] = {
      {u"ThrowRuntime", "CallAsFunc: handler fails"},
      {u"ThrowInt", "CallAsFunc: unknown failure"},
      {u"ThrowAlloc", "CallAsFunc: std::bad_alloc"},
      {u"ThrowProcedure", "CallAsFunc: procedure fails"},
      {u"TextThenThrow", "CallAsFunc: after the result"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(ToUtf8(k.method));
    const long m = probe->FindMethod(k.method);
    ASSERT_GE(m, 0);
    Value result{};
    const std::size_t mark = SystemLogMark();
    EXPECT_FALSE(probe->CallAsFunc(m, &result, nullptr, 0));
    if ((result.TagWord() & 0xFFF) == TagPwstr && host.memory.IsLive(result.Pointer())) {
      host.memory.Free(result.Pointer());
    }
    EXPECT_EQ(GuardReasonsSince(mark), std::vector<std::string>{k.reason});
  }
  Value v{};
  const struct {
    bool reading;
    const char* reason;
  } properties[] = {{true, "GetPropVal: read fails"}, {false, "SetPropVal: std::bad_alloc"}};
  for (const auto& p : properties) {
    const std::size_t mark = SystemLogMark();
    EXPECT_FALSE(p.reading ? probe->GetPropVal(0, &v) : probe->SetPropVal(0, &v));
    EXPECT_EQ(GuardReasonsSince(mark), std::vector<std::string>{p.reason});
  }
  // The line goes to the system log at LOG_ERR, marked as the add-in's.
  const auto lines = SystemLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().priority & 7, 3);
  EXPECT_EQ(lines.back().text.rfind("notilka: ", 0), 0u) << lines.back().text;
}

}  // namespace
