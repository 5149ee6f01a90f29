// Hostile calls through the host emulator against the built add-ins: numbers
// outside the registered ranges, null pointers, a refusing memory manager,
// randomized value records, hostile texts, crafted picture files and
// handlers that fail from inside. Every case has a defined result, and the
// process lives on (a fault here ends the test program).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"

using notilka::host::Arg;
using notilka::host::CallResult;
using notilka::host::Component;
using notilka::host::Host;
using notilka::host::ShellSpy;
using notilka::host::Value;

namespace {

const wchar_t* const kNotilka = notilka::host::kAddinFileName;
std::wstring Built(const wchar_t* name) { return Host::ExeDir() + L"\\" + name; }

Value Filled(unsigned char byte) {
  Value v;
  std::memset(v.bytes, byte, sizeof v.bytes);
  return v;
}
bool Same(const Value& a, const Value& b) { return std::memcmp(a.bytes, b.bytes, 48) == 0; }

const long kOutOfRange[] = {-1, 0 /* the count, set per use */, LONG_MIN, LONG_MAX};

class NotilkaRobustness : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(Built(kNotilka)));
    c = host.Attach(L"TV8Notilka");
    ASSERT_NE(c, nullptr);
    killMe = c->FindMethod(L"KillMe");
    sleepTime = c->FindMethod(L"SleepTime");
    ASSERT_GE(killMe, 0);
    ASSERT_GE(sleepTime, 0);
  }
  void TearDown() override {
    if (c) {
      host.Call(*c, L"KillMainTimer");
      host.Call(*c, L"SetBackTimer", {Arg::Int(0)});
    }
  }
  // The component still answers a script as before.
  void ExpectAlive() {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNMethods(), 11);
    EXPECT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"alive")}).ok);
  }
  std::vector<long> Numbers(long count) {
    std::vector<long> out(std::begin(kOutOfRange), std::end(kOutOfRange));
    out[1] = count;
    return out;
  }
  Host host;
  Component* c = nullptr;
  long killMe = -1, sleepTime = -1;
};

// ---- Numbers outside the registered range ------------------------------------------

TEST_F(NotilkaRobustness, EveryOperationAnswersNumbersOutsideTheRange) {
  const long methods = c->GetNMethods(), props = c->GetNProps();
  ASSERT_EQ(methods, 11);
  ASSERT_EQ(props, 3);
  for (long n : Numbers(methods)) {
    SCOPED_TRACE(n);
    for (long alias : {0L, 1L, -1L}) EXPECT_EQ(c->GetMethodNameRaw(n, alias), nullptr);
    EXPECT_EQ(c->GetNParams(n), -1);
    EXPECT_FALSE(c->HasRetVal(n));
    Value v = Filled(0xA5);
    for (long p : {0L, -1L, LONG_MIN, LONG_MAX}) {
      EXPECT_FALSE(c->GetParamDefValue(n, p, &v));
    }
    Value params[6] = {};
    EXPECT_FALSE(c->CallAsProc(n, params, 6));
    EXPECT_FALSE(c->CallAsFunc(n, &v, params, 6));
    EXPECT_TRUE(Same(v, Filled(0xA5)));
  }
  for (long n : Numbers(props)) {
    SCOPED_TRACE(n);
    for (long alias : {0L, 1L, -1L}) EXPECT_EQ(c->GetPropNameRaw(n, alias), nullptr);
    Value v = Filled(0x5A);
    EXPECT_FALSE(c->GetPropVal(n, &v));
    EXPECT_FALSE(c->SetPropVal(n, &v));
    EXPECT_TRUE(Same(v, Filled(0x5A)));
    EXPECT_FALSE(c->IsPropReadable(n));
    EXPECT_FALSE(c->IsPropWritable(n));
  }
  // Parameter numbers outside each method's defaults.
  for (long m = 0; m < methods; ++m) {
    for (long p : {-1L, c->GetNParams(m), LONG_MIN, LONG_MAX}) {
      Value v = Filled(0x33);
      EXPECT_FALSE(c->GetParamDefValue(m, p, &v)) << m << " " << p;
      EXPECT_TRUE(Same(v, Filled(0x33)));
    }
  }
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  ExpectAlive();
}

// ---- Null pointers ---------------------------------------------------------------------

TEST_F(NotilkaRobustness, NullPointersWhereTheHostPassesPointers) {
  EXPECT_EQ(c->FindMethod(nullptr), -1);
  EXPECT_EQ(c->FindProp(nullptr), -1);
  EXPECT_FALSE(c->RegisterExtensionAs(nullptr));
  c->SetLocale(nullptr);
  for (long m = 0; m < c->GetNMethods(); ++m) {
    EXPECT_FALSE(c->GetParamDefValue(m, 0, nullptr)) << m;
  }
  for (long p = 0; p < c->GetNProps(); ++p) {
    EXPECT_FALSE(c->GetPropVal(p, nullptr)) << p;
    EXPECT_FALSE(c->SetPropVal(p, nullptr)) << p;
  }
  // A null parameter array: methods with parameters refuse it, a method
  // without parameters runs; a null result record is never written.
  for (long m = 0; m < c->GetNMethods(); ++m) {
    if (m == killMe) continue;
    const long params = c->GetNParams(m);
    for (long count : {0L, params}) {
      SCOPED_TRACE(testing::Message() << "method " << m << " count " << count);
      Value result = Filled(0x77);
      EXPECT_EQ(c->CallAsFunc(m, &result, nullptr, count), params == 0);
      EXPECT_TRUE(Same(result, Filled(0x77)));
      EXPECT_EQ(c->CallAsProc(m, nullptr, count), params == 0);
    }
  }
  // The exports.
  void* iface = reinterpret_cast<void*>(1);
  EXPECT_EQ(host.GetClassObject(nullptr, &iface), 0);
  EXPECT_EQ(iface, reinterpret_cast<void*>(1));
  EXPECT_EQ(host.GetClassObject(L"TV8Notilka", nullptr), 0);
  EXPECT_EQ(host.GetClassObject(L"", &iface), 0);
  EXPECT_EQ(host.DestroyObject(nullptr), 0);
  void* none = nullptr;
  EXPECT_EQ(host.DestroyObject(&none), 0);

  // Every slot of every table with a null interface.
  auto lang = *static_cast<void* const* const*>(c->LanguageIface());
  using Count = long(__stdcall*)(void*);
  using Find = long(__stdcall*)(void*, const wchar_t*);
  using Name = const wchar_t*(__stdcall*)(void*, long, long);
  using Flag = bool(__stdcall*)(void*, long);
  using PropVal = bool(__stdcall*)(void*, long, Value*);
  using Params = long(__stdcall*)(void*, long);
  using DefValue = bool(__stdcall*)(void*, long, long, Value*);
  using Proc = bool(__stdcall*)(void*, long, Value*, long);
  using Func = bool(__stdcall*)(void*, long, Value*, Value*, long);
  using RegisterAs = bool(__stdcall*)(void*, wchar_t**);
  Value v = Filled(0x11);
  wchar_t* name = reinterpret_cast<wchar_t*>(2);
  EXPECT_FALSE(reinterpret_cast<RegisterAs>(lang[1])(nullptr, &name));
  EXPECT_EQ(name, reinterpret_cast<wchar_t*>(2));
  EXPECT_EQ(reinterpret_cast<Count>(lang[2])(nullptr), -1);
  EXPECT_EQ(reinterpret_cast<Find>(lang[3])(nullptr, L"PropertyShowPopup"), -1);
  EXPECT_EQ(reinterpret_cast<Name>(lang[4])(nullptr, 0, 0), nullptr);
  EXPECT_FALSE(reinterpret_cast<PropVal>(lang[5])(nullptr, 0, &v));
  EXPECT_FALSE(reinterpret_cast<PropVal>(lang[6])(nullptr, 0, &v));
  EXPECT_FALSE(reinterpret_cast<Flag>(lang[7])(nullptr, 0));
  EXPECT_FALSE(reinterpret_cast<Flag>(lang[8])(nullptr, 0));
  EXPECT_EQ(reinterpret_cast<Count>(lang[9])(nullptr), -1);
  EXPECT_EQ(reinterpret_cast<Find>(lang[10])(nullptr, L"SetHint"), -1);
  EXPECT_EQ(reinterpret_cast<Name>(lang[11])(nullptr, 0, 1), nullptr);
  EXPECT_EQ(reinterpret_cast<Params>(lang[12])(nullptr, 1), -1);
  EXPECT_FALSE(reinterpret_cast<DefValue>(lang[13])(nullptr, 1, 0, &v));
  EXPECT_FALSE(reinterpret_cast<Flag>(lang[14])(nullptr, 1));
  EXPECT_FALSE(reinterpret_cast<Proc>(lang[15])(nullptr, 1, &v, 1));
  EXPECT_FALSE(reinterpret_cast<Func>(lang[16])(nullptr, 1, &v, &v, 1));
  EXPECT_TRUE(Same(v, Filled(0x11)));
  auto init = *static_cast<void* const* const*>(c->Iface());
  EXPECT_FALSE(reinterpret_cast<bool(__stdcall*)(void*, void*)>(init[2])(nullptr, nullptr));
  ExpectAlive();
}

TEST_F(NotilkaRobustness, ANullConnectionAndANullMemoryManager) {
  // Without a connection events go nowhere; without a memory manager names
  // are null and the extension name is written as null.
  ASSERT_TRUE(c->Init(nullptr));
  EXPECT_TRUE(host.Call(*c, L"SetBackTimer", {Arg::Int(1)}).ok);
  Host::Pump(100);
  EXPECT_TRUE(host.events.empty());
  ASSERT_TRUE(c->SetMemManager(nullptr));
  EXPECT_EQ(c->GetMethodNameRaw(0, 0), nullptr);
  EXPECT_EQ(c->GetPropNameRaw(0, 0), nullptr);
  wchar_t* name = reinterpret_cast<wchar_t*>(2);
  EXPECT_TRUE(c->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  // A property read into a record holding a host text cannot give the text
  // back without a memory manager; the record is still written.
  EXPECT_TRUE(host.GetProp(*c, L"ПоказыватьМеню").has_value());
  ASSERT_TRUE(c->SetMemManager(host.memory.Interface()));
  ASSERT_TRUE(c->Init(host.ConnectionOf(*c)->Interface()));
  ExpectAlive();
}

TEST_F(NotilkaRobustness, AMemoryManagerThatRefuses) {
  host.memory.refuse = true;
  for (long m = 0; m < c->GetNMethods(); ++m) {
    EXPECT_EQ(c->GetMethodNameRaw(m, 0), nullptr);
    EXPECT_EQ(c->GetMethodNameRaw(m, 1), nullptr);
  }
  for (long p = 0; p < c->GetNProps(); ++p) EXPECT_EQ(c->GetPropNameRaw(p, 0), nullptr);
  wchar_t* name = reinterpret_cast<wchar_t*>(2);
  EXPECT_TRUE(c->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_GT(host.memory.refusedCalls, 0u);
  // The methods do not need the host's memory.
  EXPECT_TRUE(host.Call(*c, L"SetHint", {Arg::Text(L"refused")}).ok);
  EXPECT_TRUE(host.Call(*c, L"ShowBalloon", {Arg::Text(L"t"), Arg::Text(L"h"), Arg::Int(1),
                                             Arg::Int(0)}).ok);
  EXPECT_TRUE(host.Call(*c, L"CreateDesktopAlert").ok);
  EXPECT_TRUE(host.GetProp(*c, L"PropertyShowPopup").has_value());
  host.memory.refuse = false;
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  EXPECT_EQ(c->MethodName(1, 0).value_or(L"?"), L"SetHint");
  ExpectAlive();
}

TEST_F(NotilkaRobustness, SleepTimeWithTheValuesThatWouldBlock) {
  // Negative and text values: no endless wait, no wait of weeks.
  const double start = notilka::host::NowMs();
  for (const Arg& a : {Arg::Int(-1), Arg::Int(INT32_MIN), Arg::Int(0), Arg::Text(L"-1"),
                       Arg::Text(L"$FFFFFFFF"), Arg::Double(-1e300), Arg::Double(NAN),
                       Arg::Text(L"not a number")}) {
    EXPECT_TRUE(host.Call(*c, L"SleepTime", {a}).ok);
  }
  EXPECT_LT(notilka::host::NowMs() - start, 2000);
}

// ---- Randomized value records -------------------------------------------------------

// A host interface of the client's layout whose release slot counts calls.
struct FakeInterface {
  const void* const* table;
  int released = 0;
  static unsigned long __stdcall AddRef(FakeInterface*) { return 1; }
  static unsigned long __stdcall Release(FakeInterface* self) {
    ++self->released;
    return 0;
  }
};
const void* const kFakeTable[] = {nullptr, reinterpret_cast<const void*>(&FakeInterface::AddRef),
                                  reinterpret_cast<const void*>(&FakeInterface::Release)};

std::uint32_t Seed() {
  if (const char* s = std::getenv("NOTILKA_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
  return 0x1C0FFEE;
}

// Builds random records; text and reference tags get valid host memory.
class RecordMaker {
 public:
  RecordMaker(Host& host, std::uint32_t seed) : host_(host), rng_(seed) {}
  ~RecordMaker() { Release(); }

  struct Expect {
    bool known = false;  // the integer reading is modelled
    std::int32_t i = 0;
    bool b = false;
    std::size_t textLength = 0;
    bool textRef = false;
  };

  Value Make(Expect* e = nullptr) {
    Value v;
    for (auto& byte : v.bytes) byte = static_cast<unsigned char>(rng_());
    std::uint32_t word = static_cast<std::uint32_t>(rng_() % 0x1000);
    if (rng_() % 4 == 0) word |= static_cast<std::uint32_t>(rng_()) & 0xFFFFF000u;
    std::memcpy(v.bytes + 44, &word, 4);
    const std::uint32_t tag = word & 0xFFF;
    Expect x;
    x.known = true;
    switch (tag) {
      case 2: {
        std::int16_t s;
        std::memcpy(&s, v.bytes, 2);
        x.i = s;
        break;
      }
      case 3:
      case 10:
        std::memcpy(&x.i, v.bytes, 4);
        break;
      case 4: {
        float f;
        std::memcpy(&f, v.bytes, 4);
        x.i = Truncate(f);
        break;
      }
      case 5:
      case 6: {
        double d;
        if (rng_() % 2) {  // also ordinary numbers, not only bit patterns
          d = static_cast<double>(static_cast<std::int64_t>(rng_() % 2000000) - 1000000) / 7.0;
          std::memcpy(v.bytes, &d, 8);
        }
        std::memcpy(&d, v.bytes, 8);
        x.i = Truncate(d);
        break;
      }
      case 14:
        x.i = v.bytes[0];
        break;
      case 8:
      case 23: {
        const std::size_t n = rng_() % 64;
        auto* p = static_cast<unsigned char*>(Allocate(n + 1));
        for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(rng_() | 1);
        v.SetPointer(rng_() % 8 ? p : nullptr);
        v.SetLength(static_cast<std::uint32_t>(n));
        break;
      }
      case 9:
        fakes_.push_back(std::make_unique<FakeInterface>());
        fakes_.back()->table = kFakeTable;
        v.SetPointer(rng_() % 8 ? fakes_.back().get() : nullptr);
        break;
      case 22: {
        std::wstring text;
        const int kind = static_cast<int>(rng_() % 4);
        if (kind == 0) {
          const std::int32_t n = static_cast<std::int32_t>(rng_());
          text = std::to_wstring(n);
          x.i = n;
        } else {
          const std::size_t n = rng_() % 80;
          for (std::size_t k = 0; k < n; ++k) {
            wchar_t ch = static_cast<wchar_t>(rng_() % 0xFFFF + 1);
            if (kind == 1) ch = static_cast<wchar_t>(L'а' + rng_() % 32);
            text += ch;
          }
          x.known = false;  // the text's own reading is the parser's tests' concern
        }
        const std::size_t bytes = (text.size() + 1) * 2;
        auto* p = static_cast<wchar_t*>(Allocate(bytes));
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
    x.b = tag == 11 ? v.bytes[0] != 0 : x.i != 0;
    if (tag == 11) x.i = 0;
    if (e) *e = x;
    return v;
  }

  // Host memory not taken back by the add-in is freed by the host.
  void Release() {
    for (void* p : owned_) {
      if (host_.memory.IsLive(p)) host_.memory.Free(p);
    }
    owned_.clear();
    fakes_.clear();
  }
  std::uint32_t Next() { return static_cast<std::uint32_t>(rng_()); }

 private:
  template <class F>
  static std::int32_t Truncate(F value) {
    const double d = static_cast<double>(value);
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(t))));
  }
  void* Allocate(std::size_t bytes) {
    void* p = host_.memory.Allocate(bytes);
    owned_.push_back(p);
    return p;
  }
  Host& host_;
  std::mt19937 rng_;
  std::vector<void*> owned_;
  std::vector<std::unique_ptr<FakeInterface>> fakes_;
};

class ProbeRobustness : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(Built(L"HardeningProbe.dll")));
    probe = host.Attach(L"THardeningProbe");
    ASSERT_NE(probe, nullptr);
  }
  Host host;
  Component* probe = nullptr;
};

TEST_F(ProbeRobustness, TheReadersOverRandomRecordsOfEveryTag) {
  const std::uint32_t seed = Seed();
  std::printf("random records: seed 0x%X (replay with NOTILKA_SEED)\n", seed);
  RecordMaker maker(host, seed);
  const long read = probe->FindMethod(L"Read");
  ASSERT_GE(read, 0);
  constexpr int kCalls = 16000;  // five records each
  int mismatches = 0;
  for (int call = 0; call < kCalls && mismatches < 10; ++call) {
    Value params[5];
    RecordMaker::Expect expect[5];
    for (int k = 0; k < 5; ++k) params[k] = maker.Make(&expect[k]);
    // Every tag at least once, in order, in the first records.
    if (call < 0x1000 / 5 + 1) {
      for (int k = 0; k < 5; ++k) {
        const std::uint32_t tag = static_cast<std::uint32_t>(call * 5 + k) & 0xFFF;
        if (tag == 8 || tag == 9 || tag == 22 || tag == 23) continue;
        std::uint32_t word;
        std::memcpy(&word, params[k].bytes + 44, 4);
        word = (word & 0xFFFFF000u) | tag;
        std::memcpy(params[k].bytes + 44, &word, 4);
        expect[k] = {};
        expect[k].known = false;
      }
    }
    Value result = Filled(0x42);
    ASSERT_TRUE(probe->CallAsFunc(read, &result, params, 5)) << "call " << call;
    ASSERT_TRUE(Same(result, Filled(0x42)));
    ASSERT_TRUE(host.DeliverEvents());
    ASSERT_FALSE(host.events.empty());
    const std::wstring data = host.events.back().data;
    host.events.clear();
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k) {
      long i = 0;
      int b = 0, ref = 0;
      unsigned len = 0;
      const std::size_t end = data.find(L';', at);
      const std::wstring part = data.substr(at, end == std::wstring::npos ? end : end - at);
      at = end + 1;
      ASSERT_EQ(std::swscanf(part.c_str(), L"%ld|%d|%u|%d", &i, &b, &len, &ref), 4) << part;
      const RecordMaker::Expect& e = expect[k];
      std::uint32_t word;
      std::memcpy(&word, params[k].bytes + 44, 4);
      if (e.known && (i != e.i || (b != 0) != e.b || len != e.textLength ||
                      (ref != 0) != e.textRef)) {
        ++mismatches;
        ADD_FAILURE() << "seed 0x" << std::hex << seed << std::dec << " call " << call
                      << " record " << k << " tag word 0x" << std::hex << word << std::dec
                      << ": read " << i << "|" << b << "|" << len << "|" << ref << ", expected "
                      << e.i << "|" << e.b << "|" << e.textLength << "|" << e.textRef;
      }
    }
    if (call % 256 == 255) maker.Release();
  }
  // The property's setter is a reader too; its failing handler stays false.
  for (int k = 0; k < 2000; ++k) {
    Value v = maker.Make();
    EXPECT_FALSE(probe->SetPropVal(0, &v));
  }
  maker.Release();
  std::printf("random records through the readers: %d\n", kCalls * 5 + 2000);
  EXPECT_EQ(host.memory.LiveCount(), 0u);
}

TEST_F(NotilkaRobustness, TheMethodsOverRandomRecords) {
  const std::uint32_t seed = Seed() ^ 0x5EED;
  std::printf("random records: seed 0x%X (replay with NOTILKA_SEED)\n", Seed());
  RecordMaker maker(host, seed);
  notilka::host::MoveCursorTo(5, 5);
  // Cheap methods and the properties take most records; the heavy ones a few
  // hundred. "KillMe" ends the process and "SleepTime" blocks: neither here.
  struct Target {
    const wchar_t* name;
    int calls;
  };
  const Target targets[] = {
      {L"SetHint", 1500},         {L"KillMainTimer", 2000},     {L"SetMainTimer", 2000},
      {L"SetBackTimer", 2000},    {L"HideFromTaskPanel", 2000}, {L"RepaintDesktopAlert", 2000},
      {L"ShowBalloon", 300},      {L"SetTrayIcon", 500},        {L"CreateDesktopAlert", 300},
  };
  std::size_t records = 0;
  for (const Target& t : targets) {
    const double started = notilka::host::NowMs();
    const long m = c->FindMethod(t.name);
    ASSERT_GE(m, 0) << t.name;
    const long count = c->GetNParams(m);
    for (int call = 0; call < t.calls; ++call) {
      std::vector<Value> params(static_cast<std::size_t>(count ? count : 1));
      for (long k = 0; k < count; ++k) params[static_cast<std::size_t>(k)] = maker.Make();
      records += static_cast<std::size_t>(count);
      Value result = Filled(0x24);
      const bool ok = c->CallAsFunc(m, &result, params.data(), count);
      ASSERT_TRUE(Same(result, Filled(0x24))) << t.name << " call " << call;
      // Only a picture that exists and cannot be read answers false.
      if (std::wstring(t.name) != L"CreateDesktopAlert" && std::wstring(t.name) != L"SetTrayIcon") {
        ASSERT_TRUE(ok) << t.name << " call " << call;
      }
      if (call % 64 == 63) {
        Host::Pump(0);
        maker.Release();
      }
    }
    host.Call(*c, L"KillMainTimer");
    Host::Pump(5);
    std::printf("  %-20ls %5d calls %7.0f ms\n", t.name, t.calls, notilka::host::NowMs() - started);
  }
  const double started = notilka::host::NowMs();
  // The properties: reads write a boolean over whatever the record held.
  for (int k = 0; k < 60000; ++k) {
    const long p = static_cast<long>(maker.Next() % 2);
    Value v = maker.Make();
    // Writes show or hide menu entries and refresh the icon: one in sixteen.
    const bool reading = maker.Next() % 16 != 0;
    ++records;
    if (reading) {
      ASSERT_TRUE(c->GetPropVal(p, &v)) << k;
      ASSERT_EQ(v.TagDword(), 11u);
    } else {
      ASSERT_TRUE(c->SetPropVal(p, &v)) << k;
    }
    if (k % 256 == 255) maker.Release();
  }
  maker.Release();
  std::printf("  properties           60000 calls %7.0f ms\n", notilka::host::NowMs() - started);
  std::printf("random records through the component: %zu\n", records);
  host.events.clear();
  host.Call(*c, L"SetBackTimer", {Arg::Int(0)});
  host.Call(*c, L"KillMainTimer");
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  ExpectAlive();
}

// ---- Hostile texts ---------------------------------------------------------------------

struct HostileText {
  const char* label;
  std::wstring text;
  std::wstring tip;  // the tip the shell gets: cut to 127 units, lone surrogates as U+FFFD
};

std::vector<HostileText> HostileTexts() {
  const std::wstring mega(1 << 20, L'Ж');
  std::wstring megaMixed;
  for (int i = 0; i < (1 << 20) / 8; ++i) megaMixed += L"abc де ";
  megaMixed += L"\n";
  return {
      {"a megabyte of one letter", mega, std::wstring(127, L'Ж')},
      {"a megabyte of words", megaMixed, megaMixed.substr(0, 127)},
      {"a lone high surrogate", std::wstring(L"a\xD800" L"b"), std::wstring(L"a\xFFFD" L"b")},
      {"a lone low surrogate", std::wstring(L"a\xDC00" L"b"), std::wstring(L"a\xFFFD" L"b")},
      {"surrogates reversed", std::wstring(L"\xDE00\xD83D"), std::wstring(L"\xFFFD\xFFFD")},
      {"a pair outside the code page", std::wstring(L"\xD83D\xDE00"),
       std::wstring(L"\xD83D\xDE00")},
      {"letters outside the code page", L"中文 ελληνικά ☃", L"中文 ελληνικά ☃"},
      {"an embedded zero", std::wstring(L"abc\0def", 7), L"abc"},
      {"only zeros", std::wstring(16, L'\0'), L""},
      {"the empty text", L"", L""},
      {"control characters", std::wstring(L"\x01\x02\x1B[31m\r\n\t"),
       std::wstring(L"\x01\x02\x1B[31m\r\n\t")},
  };
}

TEST_F(NotilkaRobustness, HostileTextsThroughEveryTextParameter) {
  ShellSpy spy(host.Module());
  ASSERT_TRUE(spy.Installed());
  notilka::host::MoveCursorTo(5, 5);
  for (const HostileText& h : HostileTexts()) {
    SCOPED_TRACE(h.label);
    // The host's length word says the whole text; the add-in reads to the zero.
    const Arg t = Arg::Text(h.text);
    spy.Clear();
    EXPECT_TRUE(host.Call(*c, L"SetHint", {t}).ok);
    auto modify = spy.Last(NIM_MODIFY);
    ASSERT_TRUE(modify.has_value());
    EXPECT_TRUE(modify->wide);
    EXPECT_LE(modify->szTipW.size(), 127u);
    EXPECT_TRUE(modify->szTipW == h.tip);
    spy.Clear();
    EXPECT_TRUE(host.Call(*c, L"ShowBalloon", {t, t, Arg::Int(2), Arg::Int(0)}).ok);
    auto balloon = spy.Last(NIM_MODIFY);
    ASSERT_TRUE(balloon.has_value());
    EXPECT_LE(balloon->szInfoW.size(), 255u);
    EXPECT_LE(balloon->szInfoTitleW.size(), 63u);
    EXPECT_TRUE(host.Call(*c, L"SetTrayIcon", {t}).ok);
    EXPECT_TRUE(host.Call(*c, L"CreateDesktopAlert", {t, t, t, Arg::Int(1), Arg::Bool(false), t}).ok);
    Host::Pump(20);
    EXPECT_TRUE(host.Call(*c, L"RepaintDesktopAlert", {t, t}).ok);
    EXPECT_TRUE(host.Call(*c, L"SetMainTimer", {t}).ok);
    EXPECT_TRUE(host.Call(*c, L"KillMainTimer").ok);
    EXPECT_TRUE(host.SetProp(*c, L"ПоказыватьМеню", t));
  }
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  ExpectAlive();
}

TEST_F(ProbeRobustness, TextsAreReadUpToTheirZero) {
  for (const HostileText& h : HostileTexts()) {
    SCOPED_TRACE(h.label);
    auto r = host.Call(*probe, L"Read", {Arg::Text(h.text)});
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(host.DeliverEvents());
    ASSERT_FALSE(host.events.empty());
    const std::wstring data = host.events.back().data;
    long i = 0;
    int b = 0, ref = 0;
    unsigned len = 0;
    ASSERT_EQ(std::swscanf(data.c_str(), L"%ld|%d|%u|%d", &i, &b, &len, &ref), 4);
    EXPECT_EQ(len, std::wcslen(h.text.c_str()));
    EXPECT_EQ(ref, 1);
    EXPECT_EQ(i, 0);
  }
}

// ---- Crafted picture files ------------------------------------------------------------

std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A bitmap file: file header, info header, then the given pixel bytes.
std::string Bitmap(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t offset,
                   std::uint32_t compression, std::size_t pixelBytes, std::uint32_t colours = 0,
                   std::uint32_t infoSize = 40) {
  std::string info = Le32(infoSize) + Le32(static_cast<std::uint32_t>(width)) +
                     Le32(static_cast<std::uint32_t>(height)) + Le16(1) + Le16(bits) +
                     Le32(compression) + Le32(static_cast<std::uint32_t>(pixelBytes)) + Le32(2835) +
                     Le32(2835) + Le32(colours) + Le32(0);
  std::string file = "BM" + Le32(static_cast<std::uint32_t>(14 + info.size() + pixelBytes)) +
                     Le32(0) + Le32(offset);
  return file + info + std::string(pixelBytes, '\x7F');
}

std::string ValidBitmap() { return Bitmap(4, 4, 24, 54, 0, 48); }

// An icon file with one entry of the given fields, followed by the image bytes.
std::string Icon(unsigned count, unsigned width, unsigned height, std::uint32_t size,
                 std::uint32_t offset, const std::string& image) {
  std::string dir = Le16(0) + Le16(1) + Le16(count);
  std::string entry = std::string{static_cast<char>(width), static_cast<char>(height), 0, 0} +
                      Le16(1) + Le16(32) + Le32(size) + Le32(offset);
  return dir + entry + image;
}

std::string IconImage(std::int32_t width, std::int32_t height, unsigned bits, std::size_t bytes) {
  std::string info = Le32(40) + Le32(static_cast<std::uint32_t>(width)) +
                     Le32(static_cast<std::uint32_t>(height * 2)) + Le16(1) + Le16(bits) +
                     Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  return info + std::string(bytes, '\x10');
}

std::string FileBytes(const std::wstring& path) {
  std::ifstream in(notilka::host::ToUtf8(path).c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct CraftedFile {
  const char* label;
  const wchar_t* name;
  std::string bytes;
  bool directory;
};

std::vector<CraftedFile> CraftedBitmaps() {
  const std::string valid = ValidBitmap();
  return {
      {"a valid 4 x 4 bitmap", L"ok.bmp", valid, false},
      {"zero bytes", L"zero.bmp", "", false},
      {"the signature only", L"sig.bmp", "BM", false},
      {"the file header only", L"filehead.bmp", valid.substr(0, 14), false},
      {"truncated in the info header", L"infohalf.bmp", valid.substr(0, 30), false},
      {"truncated in the pixels", L"pixhalf.bmp", valid.substr(0, 60), false},
      {"pixels offset past the end", L"offset.bmp", Bitmap(4, 4, 24, 0x7FFFFFF0, 0, 48), false},
      {"huge dimensions", L"huge.bmp", Bitmap(0x7FFFFFFF, 0x7FFFFFFF, 24, 54, 0, 48), false},
      {"large dimensions without pixels", L"large.bmp", Bitmap(30000, 30000, 32, 54, 0, 16), false},
      {"negative width", L"negwidth.bmp", Bitmap(-4, 4, 24, 54, 0, 48), false},
      {"zero width and height", L"zerodim.bmp", Bitmap(0, 0, 24, 54, 0, 0), false},
      {"top-down with INT_MIN height", L"intmin.bmp", Bitmap(4, INT32_MIN, 24, 54, 0, 48), false},
      {"seven bits per pixel", L"bits7.bmp", Bitmap(4, 4, 7, 54, 0, 48), false},
      {"zero bits per pixel", L"bits0.bmp", Bitmap(4, 4, 0, 54, 0, 48), false},
      {"a palette of 2^31 colours", L"palette.bmp", Bitmap(4, 4, 8, 54, 0, 16, 0x80000000u), false},
      {"RLE8 that runs past the picture", L"rle.bmp", Bitmap(4, 4, 8, 54 + 1024, 1, 1200), false},
      {"an unknown compression", L"comp.bmp", Bitmap(4, 4, 24, 54, 99, 48), false},
      {"an info header of size 0", L"info0.bmp", Bitmap(4, 4, 24, 54, 0, 48, 0, 0), false},
      {"an info header larger than the file", L"infobig.bmp", Bitmap(4, 4, 24, 54, 0, 48, 0, 0xFFFFFF), false},
      {"text with the extension", L"text.bmp", "this is not a picture at all", false},
      {"a directory", L"folder.bmp", "", true},
      {"an upper-case extension, valid", L"UPPER.BMP", valid, false},
  };
}

std::vector<CraftedFile> CraftedIcons() {
  const std::string valid = FileBytes(Built(L"C1.ico"));
  return {
      {"the valid C1 icon", L"ok.ico", valid, false},
      {"zero bytes", L"zero.ico", "", false},
      {"the directory header only", L"head.ico", valid.substr(0, 6), false},
      {"truncated in the entry", L"entry.ico", valid.substr(0, 12), false},
      {"truncated in the image", L"image.ico", valid.substr(0, valid.size() / 2), false},
      {"no entries", L"none.ico", Icon(0, 16, 16, 0, 22, ""), false},
      {"65535 entries announced", L"many.ico", Icon(65535, 16, 16, 40, 22, IconImage(16, 16, 32, 8)), false},
      {"image offset past the end", L"offset.ico", Icon(1, 16, 16, 1064, 0x7FFFFFF0, ""), false},
      {"image size past the end", L"size.ico", Icon(1, 16, 16, 0xFFFFFFF0u, 22, IconImage(16, 16, 32, 8)), false},
      {"an image size of 0", L"size0.ico", Icon(1, 16, 16, 0, 22, IconImage(16, 16, 32, 1024)), false},
      {"huge dimensions inside", L"huge.ico", Icon(1, 0, 0, 48, 22, IconImage(0x7FFFFFFF, 0x3FFFFFFF, 32, 8)), false},
      {"zero dimensions inside", L"zerodim.ico", Icon(1, 0, 0, 48, 22, IconImage(0, 0, 32, 8)), false},
      {"a PNG signature with garbage", L"png.ico", Icon(1, 0, 0, 24, 22, std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, 'x')), false},
      {"a bitmap renamed", L"bitmap.ico", ValidBitmap(), false},
      {"a cursor type field", L"cursor.ico", Le16(0) + Le16(2) + valid.substr(4), false},
      {"a directory", L"folder.ico", "", true},
  };
}

void Materialize(const std::wstring& path, const CraftedFile& f) {
  if (f.directory) {
    CreateDirectoryW(path.c_str(), nullptr);
    return;
  }
  std::ofstream out(notilka::host::ToUtf8(path).c_str(), std::ios::binary | std::ios::trunc);
  out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
}

bool FileThere(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring CraftDir() {
  const std::wstring dir = Host::ExeDir() + L"\\crafted";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::vector<HWND> VisibleAlerts() {
  std::vector<HWND> out;
  for (HWND w : notilka::host::ProcessWindowsOfClass(L"NotilkaDesktopAlert")) {
    if (IsWindowVisible(w)) out.push_back(w);
  }
  return out;
}

TEST_F(NotilkaRobustness, CraftedBitmapsThroughCreateDesktopAlert) {
  const std::wstring dir = CraftDir();
  notilka::host::MoveCursorTo(5, 5);
  int shown = 0, refused = 0, readable = 0;
  for (const CraftedFile& f : CraftedBitmaps()) {
    SCOPED_TRACE(f.label);
    const std::wstring path = dir + L"\\" + f.name;
    Materialize(path, f);
    // The system decides what it can read; the add-in answers false exactly
    // for a file that exists and is no readable bitmap, and shows no alert then.
    HANDLE read = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (read) DeleteObject(read);
    const bool expected = !FileThere(path) || read != nullptr;
    auto r = host.Call(*c, L"CreateDesktopAlert",
                       {Arg::Text(L"Crafted"), Arg::Text(L"picture"), Arg::Text(path)});
    EXPECT_EQ(r.ok, expected);
    Host::Pump(30);
    EXPECT_EQ(VisibleAlerts().size(), expected ? 1u : 0u);
    ++(r.ok ? shown : refused);
    if (read) ++readable;
  }
  // The table reaches both answers, and the system's loader both ways: a
  // table of files that all fail (or all load) would check nothing of the
  // other path.
  EXPECT_GE(shown, 3);
  EXPECT_GE(refused, 3);
  EXPECT_GE(readable, 2);
  ExpectAlive();
}

TEST_F(NotilkaRobustness, CraftedIconsThroughSetTrayIcon) {
  const std::wstring dir = CraftDir();
  ShellSpy spy(host.Module());
  for (const CraftedFile& f : CraftedIcons()) {
    SCOPED_TRACE(f.label);
    const std::wstring path = dir + L"\\" + f.name;
    Materialize(path, f);
    HANDLE read = LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0,
                             LR_LOADFROMFILE | LR_DEFAULTSIZE);
    if (read) DestroyIcon(static_cast<HICON>(read));
    const bool expected = !FileThere(path) || read != nullptr;
    spy.Clear();
    auto r = host.Call(*c, L"SetTrayIcon", {Arg::Text(path)});
    EXPECT_EQ(r.ok, expected);
    // The icon the shell shows is always a live icon.
    auto last = spy.Last(NIM_MODIFY);
    ASSERT_TRUE(last.has_value());
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(last->hIcon, &info));
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  // Bitmaps given as icons and icons given as bitmaps.
  for (const CraftedFile& f : CraftedBitmaps()) {
    const std::wstring path = dir + L"\\" + f.name;
    Materialize(path, f);
    HANDLE read = LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0,
                             LR_LOADFROMFILE | LR_DEFAULTSIZE);
    if (read) DestroyIcon(static_cast<HICON>(read));
    EXPECT_EQ(host.Call(*c, L"SetTrayIcon", {Arg::Text(path)}).ok, !FileThere(path) || read)
        << f.label;
  }
  ExpectAlive();
}

// ---- Handler failures ------------------------------------------------------------------

TEST_F(ProbeRobustness, AFailureInsideAHandlerReachesTheHostOnlyAsFalse) {
  for (const wchar_t* name : {L"ThrowRuntime", L"ThrowInt", L"ThrowAlloc", L"ThrowProcedure",
                              L"TextThenThrow"}) {
    SCOPED_TRACE(testing::Message() << notilka::host::ToUtf8(name));
    const long m = probe->FindMethod(name);
    ASSERT_GE(m, 0);
    Value result{};
    EXPECT_FALSE(probe->CallAsProc(m, nullptr, 0));
    EXPECT_FALSE(probe->CallAsFunc(m, &result, nullptr, 0));
    // A text left in the result before the failure is the host's, as any result.
    if (result.TagWord() == 22 && host.memory.IsLive(result.Pointer())) host.memory.Free(result.Pointer());
    // Called as a procedure, a result of the bridge's own is released.
    EXPECT_EQ(host.memory.LiveCount(), 0u);
  }
  Value v = Filled(0x66);
  EXPECT_FALSE(probe->GetPropVal(0, &v));
  EXPECT_FALSE(probe->SetPropVal(0, &v));
  EXPECT_TRUE(Same(v, Filled(0x66)));
  EXPECT_TRUE(host.Call(*probe, L"Read", {Arg::Int(7)}).ok);
}

TEST_F(ProbeRobustness, EveryKindOfFailureIsNamedInTheSink) {
  struct Case {
    const wchar_t* method;
    const char* reason;  // of the call as a function
  } cases[] = {
      {L"ThrowRuntime", "CallAsFunc: handler fails"},
      {L"ThrowInt", "CallAsFunc: unknown failure"},
      {L"ThrowAlloc", "CallAsFunc: std::bad_alloc"},
      {L"ThrowProcedure", "CallAsFunc: procedure fails"},
      {L"TextThenThrow", "CallAsFunc: after the result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << notilka::host::ToUtf8(c.method));
    const long m = probe->FindMethod(c.method);
    ASSERT_GE(m, 0);
    Value result{};
    const std::size_t before = notilka::host::CaughtFailures().count;
    EXPECT_FALSE(probe->CallAsFunc(m, &result, nullptr, 0));
    if (result.TagWord() == 22 && host.memory.IsLive(result.Pointer())) host.memory.Free(result.Pointer());
    EXPECT_EQ(notilka::host::CaughtFailures().count, before + 1);
    EXPECT_EQ(notilka::host::CaughtFailures().last, c.reason);
  }
  Value v{};
  const struct {
    bool reading;
    const char* reason;
  } properties[] = {{true, "GetPropVal: read fails"}, {false, "SetPropVal: std::bad_alloc"}};
  for (const auto& p : properties) {
    EXPECT_FALSE(p.reading ? probe->GetPropVal(0, &v) : probe->SetPropVal(0, &v));
    EXPECT_EQ(notilka::host::CaughtFailures().last, p.reason);
  }
}

}  // namespace
