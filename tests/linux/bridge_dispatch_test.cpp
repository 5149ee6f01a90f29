// The operation tables as the client on Linux calls them, against the
// bridge's probe add-in: names, counts and lookups, defaults, the call forms
// with the handlers' view of the parameters, properties, failures inside
// handlers, null interfaces and numbers outside the registered range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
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

namespace {

// Numbers no registry has: negative, past the counts, and the 8-byte
// numbers whose low 32 bits are a registered number (or negative).
constexpr long kWide = 1L << 32;
const long kForeignNumbers[] = {-1L, LONG_MIN, LONG_MAX, kWide, kWide + 1, -kWide,
                                static_cast<long>(0x80000000u), 0xFFFFFFFFL};

// A memory manager in the client's layout that notes the size of every
// allocation and leaves the allocation itself to the host's manager, whose
// rules still hold.
class SizeRecorder final : public IMemoryManager {
 public:
  explicit SizeRecorder(MemoryManager& inner) : inner_(inner) {}
  bool AllocMemory(void** memory, unsigned long bytes) override {
    sizes.push_back(bytes);
    return inner_.AllocMemory(memory, bytes);
  }
  void FreeMemory(void** memory) override { inner_.FreeMemory(memory); }
  std::vector<unsigned long> sizes;

 private:
  MemoryManager& inner_;
};

void* ManagerInterface(IMemoryManager* manager) { return manager; }

TEST_F(ProbeTest, InfoExtensionAndCounts) {
  EXPECT_EQ(probe->GetInfo(), 2000);
  EXPECT_EQ(probe->GetNMethods(), 10);
  EXPECT_EQ(probe->GetNProps(), 4);
  // Host texts are host allocations of (length + 1) * 2 bytes.
  SizeRecorder recorder(host.memory);
  ASSERT_TRUE(probe->SetMemManager(ManagerInterface(&recorder)));
  EXPECT_EQ(probe->ExtensionName().value_or(u"?"), u"BridgeProbe");
  EXPECT_EQ(probe->MethodName(1, 1).value_or(u"?"), u"БезПараметров");
  EXPECT_EQ(probe->PropName(0, 0).value_or(u"?"), u"Flag");
  EXPECT_EQ(recorder.sizes, (std::vector<unsigned long>{(11 + 1) * 2, (13 + 1) * 2, (4 + 1) * 2}));
  ASSERT_TRUE(probe->SetMemManager(ManagerInterface(&host.memory)));
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

// Both languages, any letter case (the portable folding); the first of two
// equal names; another class's names are not this one's.
TEST_F(ProbeTest, FindMethodAndFindProp) {
  struct Case {
    const char16_t* name;
    long method;
    long prop;
  } cases[] = {
      {u"Echo", 0, -1},         {u"Эхо", 0, -1},           {u"echo", 0, -1},
      {u"ЭХО", 0, -1},          {u"eCHO", 0, -1},          {u"Dup", 2, -1},
      {u"Дубль", 2, -1},        {u"dup", 2, -1},           {u"ДУБЛЬ", 2, -1},
      {u"флаг", -1, 0},         {u"второеимя", -1, 1},     {u"Proc", 4, -1},
      {u"процедура", 4, -1},    {u"MainWindowClass", 9, -1}, {u"Пинг", -1, -1},
      {u"Language", -1, -1},    {u"Flag", -1, 0},          {u"Флаг", -1, 0},
      {u"FLAG", -1, 0},         {u"ВтороеИмя", -1, 1},     {u"NoHandler", -1, 2},
      {u"бросающее", -1, 3},    {u"Эх", -1, -1},           {u"Эхо ", -1, -1},
      {u"Echo\u0301", -1, -1},  {u"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(probe->FindMethod(c.name), c.method);
    EXPECT_EQ(probe->FindProp(c.name), c.prop);
  }
}

TEST_F(ProbeTest, NamesByNumberAndAlias) {
  struct Case {
    long number;
    long alias;
    const char16_t* method;  // null: no text
    const char16_t* prop;
  } cases[] = {
      {0, 0, u"Echo", u"Flag"},
      {0, 1, u"Эхо", u"Флаг"},
      {0, 7, u"Эхо", u"Флаг"},
      {0, -1, u"Эхо", u"Флаг"},
      {0, kWide, u"Эхо", u"Флаг"},  // an alias whose low 32 bits are 0 is not 0
      {1, 0, u"NoParams", u"Flag"},
      {1, 1, u"БезПараметров", u"ВтороеИмя"},
      {3, 1, u"Дубль", u"Бросающее"},
      {9, 1, u"КлассГлавногоОкна", nullptr},
      {10, 0, nullptr, nullptr},
      {-1, 0, nullptr, nullptr},
      {0x7FFFFFFF, 0, nullptr, nullptr},
      {static_cast<long>(0x80000000u), 1, nullptr, nullptr},
      {kWide, 0, nullptr, nullptr},
      {kWide + 1, 1, nullptr, nullptr},
      {LONG_MIN, 0, nullptr, nullptr},
      {LONG_MAX, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << "/" << c.alias);
    const auto m = probe->MethodName(c.number, c.alias);
    const auto p = probe->PropName(c.number, c.alias);
    EXPECT_EQ(m.has_value(), c.method != nullptr);
    if (m && c.method) {
      EXPECT_EQ(*m, c.method);
    }
    EXPECT_EQ(p.has_value(), c.prop != nullptr);
    if (p && c.prop) {
      EXPECT_EQ(*p, c.prop);
    }
  }
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

TEST_F(ProbeTest, HostTextsNeedAMemoryManagerThatAgrees) {
  IComponentBase* object = nullptr;
  ASSERT_EQ(host.GetClassObject(u"TBridgeProbe", &object), 1);
  // No memory manager yet: no texts, and the extension name is written null.
  EXPECT_EQ(object->GetMethodName(0, 0), nullptr);
  EXPECT_EQ(object->GetPropName(0, 0), nullptr);
  char16_t* name = reinterpret_cast<char16_t*>(0x1);
  EXPECT_TRUE(object->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  Value v = Filled(0xCC);
  EXPECT_FALSE(object->GetParamDefValue(0, 2, v.Record()));  // a text default needs one too
  EXPECT_TRUE(Same(v, Filled(0xCC)));

  // A manager that refuses: the same.
  ASSERT_TRUE(object->setMemManager(ManagerInterface(&host.memory)));
  host.memory.refuse = true;
  EXPECT_EQ(object->GetMethodName(0, 0), nullptr);
  EXPECT_EQ(object->GetPropName(0, 1), nullptr);
  name = reinterpret_cast<char16_t*>(0x1);
  EXPECT_TRUE(object->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_FALSE(object->GetParamDefValue(0, 2, v.Record()));
  EXPECT_TRUE(Same(v, Filled(0xCC)));
  // A default that needs no host memory is given anyway.
  EXPECT_TRUE(object->GetParamDefValue(0, 0, v.Record()));
  EXPECT_EQ(v.Int(), 42);
  EXPECT_FALSE(object->RegisterExtensionAs(nullptr));
  host.memory.refuse = false;

  const char16_t* text = object->GetMethodName(1, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(host.memory.IsLive(text));
  EXPECT_EQ(std::u16string(text), u"NoParams");
  host.memory.Free(const_cast<char16_t*>(text));
  EXPECT_EQ(host.DestroyObject(&object), 0);
}

TEST_F(ProbeTest, ParameterCountsAndReturnForms) {
  struct Case {
    long number;
    long params;
    bool returns;
  } cases[] = {{0, 5, true}, {1, 0, true}, {2, 0, true}, {4, 1, false}, {8, 3, true},
               {9, 0, true}, {10, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(probe->GetNParams(c.number), c.params);
    EXPECT_EQ(probe->HasRetVal(c.number), c.returns);
  }
  for (long n : kForeignNumbers) {
    SCOPED_TRACE(n);
    EXPECT_EQ(probe->GetNParams(n), -1);
    EXPECT_FALSE(probe->HasRetVal(n));
  }
}

TEST_F(ProbeTest, DefaultValuesOfEveryKind) {
  struct Case {
    long method, param;
    bool found;
    std::uint16_t tag;
    std::int32_t intValue;
    const char16_t* text;  // for tag 22: the text, or null for a null reference
  } cases[] = {
      {0, 0, true, TagI4, 42, nullptr},     {0, 1, true, TagBool, 1, nullptr},
      {0, 2, true, TagPwstr, 0, u"текст"},  {0, 3, true, TagPwstr, 0, nullptr},
      {0, 4, true, TagPwstr, 0, u""},       {0, 5, false, 0, 0, nullptr},
      {4, 0, true, TagI4, -7, nullptr},     {8, 1, true, TagI4, 2, nullptr},
      {8, 2, false, 0, 0, nullptr},         {1, 0, false, 0, 0, nullptr},
      {0, -1, false, 0, 0, nullptr},        {0, kWide, false, 0, 0, nullptr},
      {0, LONG_MIN, false, 0, 0, nullptr},  {-1, 0, false, 0, 0, nullptr},
      {10, 0, false, 0, 0, nullptr},        {kWide, 0, false, 0, 0, nullptr},
      {kWide + 4, 0, false, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << "/" << c.param);
    Value v = Filled(0xCC);
    EXPECT_EQ(probe->GetParamDefValue(c.method, c.param, &v), c.found);
    if (!c.found) {
      EXPECT_TRUE(Same(v, Filled(0xCC))) << "record was touched";
      continue;
    }
    EXPECT_EQ(v.TagWord(), c.tag);
    if (c.tag == TagI4) {
      EXPECT_EQ(v.Int(), c.intValue);
    }
    if (c.tag == TagBool) {
      EXPECT_EQ(v.bytes[0], c.intValue);
    }
    if (c.tag == TagPwstr) {
      if (c.text) {
        ASSERT_NE(v.Pointer(), nullptr);
        EXPECT_EQ(v.Text(), c.text);
        EXPECT_EQ(v.Length(), std::u16string(c.text).size());
        // A fresh copy in host memory, which the host frees.
        EXPECT_TRUE(host.memory.IsLive(v.Pointer()));
        host.memory.Free(v.Pointer());
      } else {
        EXPECT_EQ(v.Pointer(), nullptr);
        EXPECT_EQ(v.Length(), 0u);
      }
    }
  }
  EXPECT_FALSE(probe->GetParamDefValue(0, 0, nullptr));
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

TEST_F(ProbeTest, ScriptCallsFillDefaultsAndPassRecordsUnchanged) {
  auto r = host.Call(*probe, u"Echo");
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(u"ECHO"),
            u"tag=3 int=42 bool=1 text=;tag=11 int=0 bool=1 text=;"
            u"tag=22 int=0 bool=0 text=текст;tag=22 int=0 bool=0 text=;"
            u"tag=22 int=0 bool=0 text=");

  r = host.Call(*probe, u"эхо",
                {Arg::Text(u"$1F"), Arg::Double(-2.9), Arg::Int(0), Arg::Bool(false),
                 Arg::Text(u"Ёлка")});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(u"ECHO"),
            u"tag=22 int=31 bool=1 text=$1F;tag=5 int=-2 bool=1 text=;"
            u"tag=3 int=0 bool=0 text=;tag=11 int=0 bool=0 text=;"
            u"tag=22 int=0 bool=0 text=Ёлка");
  // The texts the host passed went back to it; nothing of the add-in's is left.
  EXPECT_EQ(host.memory.LiveCount(), 0u);

  r = host.Call(*probe, u"Echo",
                {Arg::Text(u" -12"), Arg::Date(45000.75), Arg::Text(u"0x10"), Arg::Int(-1),
                 Arg::Text(u"12a")});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(u"ECHO"),
            u"tag=22 int=-12 bool=1 text= -12;tag=6 int=45000 bool=1 text=;"
            u"tag=22 int=16 bool=1 text=0x10;tag=3 int=-1 bool=1 text=;"
            u"tag=22 int=0 bool=0 text=12a");

  r = host.Call(*probe, u"NoParams");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.paramCount, 0);
  EXPECT_EQ(LastEvent(u"NOPARAMS"), u"0");
  // The first of two equal names.
  EXPECT_TRUE(host.Call(*probe, u"Дубль").ok);
  ASSERT_TRUE(host.DeliverEvents());
  ASSERT_FALSE(host.Events().empty());
  EXPECT_EQ(host.Events().back().message, u"DUP1");
  EXPECT_EQ(host.Events().back().source, u"PROBE");
}

TEST_F(ProbeTest, TheBridgeDoesNotJudgeResultsAndRefusesShortArrays) {
  const long echo = probe->FindMethod(u"Echo");  // five parameters
  Value params[6]{};
  params[0].SetInt(5);
  params[0].SetTag(TagI4);
  Value result = Filled(0x5A);
  // Fewer records than the method takes would be read past their end: the
  // call is refused and the handler never runs. So is a null array.
  for (long count : {0L, 1L, 4L, -1L, LONG_MIN}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(probe->CallAsFunc(echo, &result, params, count));
    EXPECT_FALSE(probe->CallAsProc(echo, params, count));
  }
  EXPECT_FALSE(probe->CallAsFunc(echo, &result, nullptr, 5));
  EXPECT_FALSE(probe->CallAsProc(echo, nullptr, 5));
  EXPECT_EQ(LastEvent(u"ECHO"), u"(none)");
  // A longer array goes through with the count as the host gave it.
  EXPECT_TRUE(probe->CallAsFunc(echo, &result, params, 6));
  EXPECT_EQ(LastEvent(u"ECHO"),
            u"tag=3 int=5 bool=1 text=;tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=;"
            u"tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=");
  // The result record is left as the host passed it.
  EXPECT_TRUE(Same(result, Filled(0x5A)));
  EXPECT_TRUE(probe->CallAsFunc(1, &result, nullptr, 0));
  EXPECT_EQ(LastEvent(u"NOPARAMS"), u"0");
  // The host's own call with exactly the records asked for, laid against an
  // unreadable page: each record is read where the 64-byte steps put it.
  auto r = host.CallWithCount(*probe, u"Partial", {Arg::Int(7), Arg::Text(u"b"), Arg::Bool(true)},
                              3);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(u"PARTIAL"),
            u"tag=3 int=7 bool=1 text=;tag=22 int=0 bool=0 text=b;tag=11 int=0 bool=1 text=");
}

TEST_F(ProbeTest, CallFormsAndFailures) {
  const long proc = probe->FindMethod(u"Proc");
  const long fail = probe->FindMethod(u"Fail");
  const long thrower = probe->FindMethod(u"Throw");
  Value param{};
  param.SetInt(9);
  param.SetTag(TagI4);
  Value result = Filled(0x3C);
  // A procedure reached either way; its handler sees the record unchanged.
  EXPECT_TRUE(probe->CallAsProc(proc, &param, 1));
  EXPECT_EQ(LastEvent(u"PROC"), u"tag=3 int=9 bool=1 text=");
  EXPECT_TRUE(probe->CallAsFunc(proc, &result, &param, 1));
  EXPECT_TRUE(Same(result, Filled(0x3C)));
  // A handler's false goes through; a failing handler becomes false.
  // The guard names each failure in the system log; a plain false is none.
  const std::size_t mark = SystemLogMark();
  EXPECT_FALSE(probe->CallAsFunc(fail, &result, nullptr, 0));
  EXPECT_FALSE(probe->CallAsProc(fail, nullptr, 0));
  EXPECT_FALSE(probe->CallAsFunc(thrower, &result, nullptr, 0));
  EXPECT_FALSE(probe->CallAsProc(thrower, nullptr, 0));
  EXPECT_EQ(GuardReasonsSince(mark),
            (std::vector<std::string>{"CallAsFunc: handler fails", "CallAsProc: handler fails"}));
  EXPECT_TRUE(Same(result, Filled(0x3C)));
  // Numbers outside the range.
  for (long n : kForeignNumbers) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(probe->CallAsFunc(n, &result, nullptr, 0));
    EXPECT_FALSE(probe->CallAsProc(n, nullptr, 0));
  }
  EXPECT_EQ(LastEvent(u"NOPARAMS"), u"(none)");
  // The object is still usable.
  EXPECT_TRUE(host.Call(*probe, u"NoParams").ok);
  EXPECT_EQ(LastEvent(u"NOPARAMS"), u"0");
}

TEST_F(ProbeTest, AFunctionCalledAsAProcedureHasItsResultReleased) {
  const long makeText = probe->FindMethod(u"MakeText");
  const std::size_t allocs = host.memory.AllocCalls(), frees = host.memory.FreeCalls();
  EXPECT_TRUE(probe->CallAsProc(makeText, nullptr, 0));
  EXPECT_EQ(host.memory.AllocCalls(), allocs + 1);
  EXPECT_EQ(host.memory.FreeCalls(), frees + 1);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  // Called as a function, the text is the host's to release: it frees it
  // itself once it has read it.
  const std::size_t hostFrees = host.memory.HostFrees();
  auto r = host.Call(*probe, u"MakeText");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.result.TagWord(), TagPwstr);
  EXPECT_EQ(r.result.Length(), 6u);
  EXPECT_EQ(r.resultText, u"result");
  EXPECT_EQ(host.memory.HostFrees(), hostFrees + 1);
  EXPECT_EQ(host.memory.FreeCalls(), frees + 1);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

TEST_F(ProbeTest, Properties) {
  ASSERT_TRUE(host.SetProp(*probe, u"Flag", Arg::Bool(true)));
  auto v = host.GetProp(*probe, u"Флаг");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->TagWord(), TagBool);
  EXPECT_EQ(v->bytes[0], 1);
  // The value byte and the tag, written as a whole 32-bit word: nothing of
  // what the record held before is left.
  Value marked = Filled(0xEE);
  ASSERT_TRUE(probe->GetPropVal(0, &marked));
  Value expected{};
  expected.bytes[0] = 1;
  expected.SetTag(TagBool);
  EXPECT_TRUE(Same(marked, expected));
  // Property 1 shares the handler; written through its Russian name, in
  // another letter case.
  ASSERT_TRUE(host.SetProp(*probe, u"второеимя", Arg::Text(u"0")));
  v = host.GetProp(*probe, u"Flag");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->bytes[0], 0);
  ASSERT_TRUE(host.SetProp(*probe, u"Flag", Arg::Double(0.5)));  // truncated: 0
  EXPECT_EQ(host.GetProp(*probe, u"Flag")->bytes[0], 0);
  ASSERT_TRUE(host.SetProp(*probe, u"Flag", Arg::Text(u"$FF")));
  EXPECT_EQ(host.GetProp(*probe, u"Flag")->bytes[0], 1);

  // Reading into a record that holds a host text releases it first, through
  // the object's FreeMemory.
  Value held{};
  void* p = host.memory.Allocate(8);
  held.SetPointer(p);
  held.SetTag(TagPwstr);
  const std::size_t frees = host.memory.FreeCalls();
  EXPECT_TRUE(probe->GetPropVal(0, &held));
  EXPECT_FALSE(host.memory.IsLive(p));
  EXPECT_EQ(host.memory.FreeCalls(), frees + 1);

  Value any{};
  EXPECT_FALSE(probe->GetPropVal(2, &any));  // no handler
  EXPECT_FALSE(probe->SetPropVal(2, &any));
  const std::size_t mark = SystemLogMark();
  EXPECT_FALSE(probe->GetPropVal(3, &any));  // a failing handler
  EXPECT_FALSE(probe->SetPropVal(3, &any));
  EXPECT_EQ(GuardReasonsSince(mark), (std::vector<std::string>{"GetPropVal: property fails",
                                                                "SetPropVal: property fails"}));
  EXPECT_FALSE(probe->GetPropVal(0, nullptr));
  EXPECT_FALSE(probe->SetPropVal(0, nullptr));
  for (long n : kForeignNumbers) {
    SCOPED_TRACE(n);
    Value untouched = Filled(0x5A);
    EXPECT_FALSE(probe->GetPropVal(n, &untouched));
    EXPECT_FALSE(probe->SetPropVal(n, &untouched));
    EXPECT_TRUE(Same(untouched, Filled(0x5A)));
    EXPECT_FALSE(probe->IsPropReadable(n));
    EXPECT_FALSE(probe->IsPropWritable(n));
  }
  EXPECT_FALSE(probe->IsPropReadable(4));
  struct Flags {
    long n;
    bool readable, writable;
  } flags[] = {{0, true, true}, {1, true, true}, {2, true, false}, {3, false, true}};
  for (const auto& f : flags) {
    EXPECT_EQ(probe->IsPropReadable(f.n), f.readable) << f.n;
    EXPECT_EQ(probe->IsPropWritable(f.n), f.writable) << f.n;
  }
}

TEST_F(ProbeTest, RecordsWithEveryTypeTag) {
  // Every tag, with an empty value area: the readers treat what they do not
  // know as nothing, and nothing is released.
  const long echo = probe->FindMethod(u"Echo");
  // The bits above the low 12 are flags (array, by reference), which no
  // reader takes for a kind of its own.
  for (std::uint32_t word = 0; word < 3 * 0x1000; ++word) {
    const std::uint32_t tag = (word & 0xFFF) | (word >> 12 == 1 ? 0x2000 : word >> 12 == 2 ? 0xF000 : 0);
    Value v{};
    v.SetTag(static_cast<std::uint16_t>(tag));
    ASSERT_TRUE(probe->SetPropVal(0, &v)) << tag;
    Value params[5]{};
    params[0] = v;
    Value result{};
    ASSERT_TRUE(probe->CallAsFunc(echo, &result, params, 5)) << tag;
    ASSERT_TRUE(Same(result, Value{})) << tag;
  }
  EXPECT_EQ(host.memory.FreeCalls(), 0u);
  EXPECT_EQ(host.GetProp(*probe, u"Flag")->bytes[0], 0);
}

TEST_F(ProbeTest, NullArgumentsAndANullInterface) {
  EXPECT_EQ(probe->Object()->FindMethod(nullptr), -1);
  EXPECT_EQ(probe->Object()->FindProp(nullptr), -1);
  probe->Object()->SetLocale(nullptr);
  probe->SetLocale(u"en_US");

  // Every slot called with a null interface answers its defined result.
  IComponentBase* object = probe->Object();
  ILanguageExtenderBase* language = object;
  IInitDoneBase* initDone = object;
  LocaleBase* locale = object;
  UserLanguageBase* userLanguage = object;
  using L = ILanguageExtenderBase;
  Value v = Filled(0x11);
  char16_t* name = reinterpret_cast<char16_t*>(0x2);
  EXPECT_FALSE(CallWithNullSelf(language, &L::RegisterExtensionAs, &name));
  EXPECT_EQ(name, reinterpret_cast<char16_t*>(0x2));
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNProps), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::FindProp, u"Flag"), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetPropName, 0L, 0L), nullptr);
  EXPECT_FALSE(CallWithNullSelf(language, &L::GetPropVal, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::SetPropVal, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::IsPropReadable, 0L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::IsPropWritable, 0L));
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNMethods), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::FindMethod, u"Echo"), -1);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetMethodName, 0L, 0L), nullptr);
  EXPECT_EQ(CallWithNullSelf(language, &L::GetNParams, 0L), -1);
  EXPECT_FALSE(CallWithNullSelf(language, &L::GetParamDefValue, 0L, 0L, v.Record()));
  EXPECT_FALSE(CallWithNullSelf(language, &L::HasRetVal, 0L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::CallAsProc, 1L, v.Record(), 0L));
  EXPECT_FALSE(CallWithNullSelf(language, &L::CallAsFunc, 1L, v.Record(), v.Record(), 0L));
  EXPECT_TRUE(Same(v, Filled(0x11)));
  EXPECT_FALSE(CallWithNullSelf(initDone, &IInitDoneBase::Init, nullptr));
  EXPECT_FALSE(CallWithNullSelf(initDone, &IInitDoneBase::setMemManager, nullptr));
  EXPECT_EQ(CallWithNullSelf(initDone, &IInitDoneBase::GetInfo), -1);
  CallWithNullSelf(initDone, &IInitDoneBase::Done);
  CallWithNullSelf(locale, &LocaleBase::SetLocale, u"x");
  CallWithNullSelf(userLanguage, &UserLanguageBase::SetUserInterfaceLanguageCode, u"en");
  CallWithNullSelf(userLanguage, &UserLanguageBase::SetUserInterfaceLanguageCode, nullptr);
  EXPECT_TRUE(host.Call(*probe, u"NoParams").ok);
  EXPECT_EQ(LastEvent(u"NOPARAMS"), u"0");
}

// The fourth interface, as a newer client calls it after SetLocale: the
// object keeps the last code it was given, its own apart from any other's.
TEST_F(ProbeTest, TheFourthInterfaceKeepsTheLanguageCode) {
  const auto told = [&](Component& c) {
    const std::size_t from = host.Events().size();
    EXPECT_TRUE(host.Call(c, u"Language").ok);
    host.DeliverEvents();
    const auto events = host.Events();
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].message == u"LANGUAGE") return events[i].data;
    }
    return std::u16string(u"(none)");
  };
  Component* c = host.Attach(u"TSecond");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(told(*c), u"ru_RU|ru");  // what the host's Attach gives
  struct Case {
    const char16_t* code;  // null: a null text
    const char16_t* kept;
  } cases[] = {
      {u"en", u"ru_RU|en"}, {u"ru", u"ru_RU|ru"}, {u"", u"ru_RU|"},
      {u"en", u"ru_RU|en"}, {nullptr, u"ru_RU|"}, {u"pt-BR", u"ru_RU|pt-BR"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code ? ToUtf8(k.code) : "(null)");
    UserLanguageBase* fourth = c->Object();
    fourth->SetUserInterfaceLanguageCode(k.code);
    EXPECT_EQ(told(*c), k.kept);
  }
  // A client without the fourth interface gives only the locale; another
  // object's code is its own.
  host.SetClientLanguage({u"en_US", std::nullopt});
  Component* older = host.Attach(u"TSecond");
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(told(*older), u"en_US|");
  EXPECT_EQ(told(*c), u"ru_RU|pt-BR");
}

TEST_F(ProbeTest, ASecondClassHasItsOwnTable) {
  Component* second = host.Attach(u"TSecond");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ExtensionName().value_or(u"?"), u"Second");
  EXPECT_EQ(second->GetNMethods(), 2);
  EXPECT_EQ(second->GetNProps(), 0);
  EXPECT_EQ(second->FindMethod(u"Echo"), -1);
  EXPECT_EQ(second->MethodName(0, 0).value_or(u"?"), u"Ping");
  EXPECT_EQ(probe->MethodName(0, 0).value_or(u"?"), u"Echo");
  EXPECT_TRUE(host.Call(*second, u"ПИНГ").ok);
  ASSERT_TRUE(host.DeliverEvents());
  ASSERT_FALSE(host.Events().empty());
  EXPECT_EQ(host.Events().back().message, u"PONG");
}

}  // namespace
