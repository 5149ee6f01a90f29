// The operation tables as the host calls them, against the probe add-in.
#include <cstring>

#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Value;
using notilka::test::AddinPath;
using notilka::test::ProbeTest;

namespace {

Value Filled(unsigned char pattern) {
  Value v;
  std::memset(v.bytes, pattern, sizeof v.bytes);
  return v;
}

TEST_F(ProbeTest, InfoExtensionAndCounts) {
  EXPECT_EQ(probe->GetInfo(), 2000);
  const std::size_t before = host.memory.allocSizes.size();
  EXPECT_EQ(probe->ExtensionName().value_or(L"?"), L"BridgeProbe");
  ASSERT_EQ(host.memory.allocSizes.size(), before + 1);
  EXPECT_EQ(host.memory.allocSizes.back(), (11u + 1u) * 2u);
  EXPECT_EQ(probe->GetNMethods(), 10);
  EXPECT_EQ(probe->GetNProps(), 4);
}

TEST_F(ProbeTest, FindMethodAndFindProp) {
  struct Case {
    const wchar_t* name;
    long method;
    long prop;
  } cases[] = {
      {L"Echo", 0, -1},        {L"Эхо", 0, -1},           {L"echo", 0, -1},
      {L"ЭХО", 0, -1},         {L"Dup", 2, -1},           {L"Дубль", 2, -1},
      {L"dup", 2, -1},         {L"флаг", -1, 0},          {L"второеимя", -1, 1},
      {L"Proc", 4, -1},        {L"MainWindowClass", 9, -1}, {L"Пинг", -1, -1},
      {L"Flag", -1, 0},        {L"Флаг", -1, 0},          {L"ВтороеИмя", -1, 1},
      {L"NoHandler", -1, 2},   {L"", -1, -1},             {nullptr, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : L"(null)");
    EXPECT_EQ(probe->FindMethod(c.name), c.method);
    EXPECT_EQ(probe->FindProp(c.name), c.prop);
  }
}

TEST_F(ProbeTest, NamesByNumberAndAlias) {
  struct Case {
    long number;
    long alias;
    const wchar_t* method;  // null: no text
    const wchar_t* prop;
  } cases[] = {
      {0, 0, L"Echo", L"Flag"},        {0, 1, L"Эхо", L"Флаг"},
      {0, 7, L"Эхо", L"Флаг"},         {0, -1, L"Эхо", L"Флаг"},
      {1, 0, L"NoParams", L"Flag"},    {1, 1, L"БезПараметров", L"ВтороеИмя"},
      {9, 1, L"КлассГлавногоОкна", nullptr}, {10, 0, nullptr, nullptr},
      {-1, 0, nullptr, nullptr},       {0x7FFFFFFF, 0, nullptr, nullptr},
      {static_cast<long>(0x80000000u), 1, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << "/" << c.alias);
    auto m = probe->MethodName(c.number, c.alias);
    auto p = probe->PropName(c.number, c.alias);
    EXPECT_EQ(m.has_value(), c.method != nullptr);
    if (m && c.method) {
      EXPECT_EQ(*m, c.method);
    }
    EXPECT_EQ(p.has_value(), c.prop != nullptr);
    if (p && c.prop) {
      EXPECT_EQ(*p, c.prop);
    }
  }
  EXPECT_EQ(host.memory.LiveCount(), 0u);
}

TEST_F(ProbeTest, HostTextsNeedAMemoryManagerThatAgrees) {
  void* iface = nullptr;
  ASSERT_EQ(host.GetClassObject(L"TBridgeProbe", &iface), 1);
  host::Component bare(iface, host.memory);
  EXPECT_EQ(bare.GetMethodNameRaw(0, 0), nullptr);
  EXPECT_EQ(bare.GetPropNameRaw(0, 0), nullptr);
  wchar_t* name = reinterpret_cast<wchar_t*>(0x1);
  EXPECT_TRUE(bare.RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);

  ASSERT_TRUE(bare.SetMemManager(host.memory.Interface()));
  host.memory.refuse = true;
  EXPECT_EQ(bare.GetMethodNameRaw(0, 0), nullptr);
  EXPECT_EQ(bare.GetPropNameRaw(0, 1), nullptr);
  name = reinterpret_cast<wchar_t*>(0x1);
  EXPECT_TRUE(bare.RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_FALSE(bare.RegisterExtensionAs(nullptr));
  host.memory.refuse = false;

  // Host texts are host allocations of (length + 1) * 2 bytes.
  const wchar_t* text = bare.GetMethodNameRaw(1, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(host.memory.IsLive(text));
  EXPECT_EQ(host.memory.SizeOf(text), (8u + 1u) * 2u);
  host.memory.Free(const_cast<wchar_t*>(text));
  host.DestroyObject(&iface);
}

TEST_F(ProbeTest, ParameterCountsAndReturnForms) {
  struct Case {
    long number;
    long params;
    bool returns;
  } cases[] = {{0, 5, true},  {1, 0, true},  {4, 1, false},         {8, 3, true},
               {9, 0, true},  {10, -1, false}, {-1, -1, false},
               {static_cast<long>(0x80000000u), -1, false}, {0x7FFFFFFF, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(probe->GetNParams(c.number), c.params);
    EXPECT_EQ(probe->HasRetVal(c.number), c.returns);
  }
}

TEST_F(ProbeTest, DefaultValuesOfEveryKind) {
  struct Case {
    long method, param;
    bool found;
    std::uint16_t tag;
    std::int32_t intValue;
    const wchar_t* text;  // for tag 22: expected text, or null for a null reference
  } cases[] = {
      {0, 0, true, 3, 42, nullptr},       {0, 1, true, 11, 1, nullptr},
      {0, 2, true, 22, 0, L"текст"},      {0, 3, true, 22, 0, nullptr},
      {0, 4, true, 22, 0, L""},           {0, 5, false, 0, 0, nullptr},
      {4, 0, true, 3, -7, nullptr},       {8, 1, true, 3, 2, nullptr},
      {8, 2, false, 0, 0, nullptr},       {1, 0, false, 0, 0, nullptr},
      {0, -1, false, 0, 0, nullptr},      {-1, 0, false, 0, 0, nullptr},
      {10, 0, false, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << "/" << c.param);
    Value v = Filled(0xCC);
    EXPECT_EQ(probe->GetParamDefValue(c.method, c.param, &v), c.found);
    if (!c.found) {
      EXPECT_EQ(std::memcmp(v.bytes, Filled(0xCC).bytes, 48), 0) << "record was touched";
      continue;
    }
    EXPECT_EQ(v.TagDword(), c.tag);
    if (c.tag == 3) {
      EXPECT_EQ(v.Int(), c.intValue);
    }
    if (c.tag == 11) {
      EXPECT_EQ(v.bytes[0], c.intValue);
    }
    if (c.tag == 22) {
      if (c.text) {
        ASSERT_NE(v.Pointer(), nullptr);
        EXPECT_EQ(v.Text(), c.text);
        EXPECT_EQ(v.Length(), std::wcslen(c.text));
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
}

TEST_F(ProbeTest, ScriptCallsFillDefaultsAndPassRecordsUnchanged) {
  auto r = host.Call(*probe, L"Echo");
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(L"ECHO"),
            L"tag=3 int=42 bool=1 text=;tag=11 int=0 bool=1 text=;"
            L"tag=22 int=0 bool=0 text=текст;tag=22 int=0 bool=0 text=;"
            L"tag=22 int=0 bool=0 text=");

  r = host.Call(*probe, L"Эхо",
                {Arg::Text(L"$1F"), Arg::Double(-2.9), Arg::Int(0), Arg::Bool(false),
                 Arg::Text(L"Ёлка")});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(LastEvent(L"ECHO"),
            L"tag=22 int=31 bool=1 text=$1F;tag=5 int=-2 bool=1 text=;"
            L"tag=3 int=0 bool=0 text=;tag=11 int=0 bool=0 text=;"
            L"tag=22 int=0 bool=0 text=Ёлка");
  // The host's own texts went back to it.
  EXPECT_EQ(host.memory.LiveCount(), 0u);

  r = host.Call(*probe, L"NoParams");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.paramCount, 0);
  EXPECT_EQ(LastEvent(L"NOPARAMS"), L"0");
  // The first of two equal names.
  host.Call(*probe, L"Дубль");
  ASSERT_TRUE(host.DeliverEvents());
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().message, L"DUP1");
}

TEST_F(ProbeTest, TheBridgeDoesNotJudgeResultsAndRefusesShortArrays) {
  const long echo = probe->FindMethod(L"Echo");  // five parameters
  Value params[6]{};
  params[0].SetInt(5);
  params[0].SetTag(3);
  Value result = Filled(0x5A);
  // Fewer records than the method takes would be read past their end: the
  // call is refused and the handler never runs.
  for (long count : {0L, 1L, 4L}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(probe->CallAsFunc(echo, &result, params, count));
    EXPECT_FALSE(probe->CallAsProc(echo, params, count));
  }
  EXPECT_EQ(LastEvent(L"ECHO"), L"(none)");
  // A longer array goes through with the count as the host gave it.
  EXPECT_TRUE(probe->CallAsFunc(echo, &result, params, 6));
  EXPECT_EQ(LastEvent(L"ECHO"),
            L"tag=3 int=5 bool=1 text=;tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=;"
            L"tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=;tag=0 int=0 bool=0 text=");
  // The result record is left as the host passed it.
  EXPECT_EQ(std::memcmp(result.bytes, Filled(0x5A).bytes, 48), 0);
  EXPECT_TRUE(probe->CallAsFunc(1, &result, nullptr, 0));
  EXPECT_EQ(LastEvent(L"NOPARAMS"), L"0");
}

TEST_F(ProbeTest, CallFormsAndFailures) {
  const long proc = probe->FindMethod(L"Proc");
  const long fail = probe->FindMethod(L"Fail");
  const long thrower = probe->FindMethod(L"Throw");
  Value param{};
  param.SetInt(9);
  param.SetTag(3);
  Value result{};
  // A procedure reached either way.
  EXPECT_TRUE(probe->CallAsProc(proc, &param, 1));
  EXPECT_EQ(LastEvent(L"PROC"), L"tag=3 int=9 bool=1 text=");
  EXPECT_TRUE(probe->CallAsFunc(proc, &result, &param, 1));
  // A handler's false goes through; a failing handler becomes false.
  EXPECT_FALSE(probe->CallAsFunc(fail, &result, nullptr, 0));
  EXPECT_FALSE(probe->CallAsProc(fail, nullptr, 0));
  EXPECT_FALSE(probe->CallAsFunc(thrower, &result, nullptr, 0));
  EXPECT_FALSE(probe->CallAsProc(thrower, nullptr, 0));
  // Numbers outside the range.
  for (long n : {-1L, 10L, 0x7FFFFFFFL, static_cast<long>(0x80000000u)}) {
    EXPECT_FALSE(probe->CallAsFunc(n, &result, nullptr, 0));
    EXPECT_FALSE(probe->CallAsProc(n, nullptr, 0));
  }
  // The object is still usable.
  EXPECT_TRUE(host.Call(*probe, L"NoParams").ok);
}

TEST_F(ProbeTest, AFunctionCalledAsAProcedureHasItsResultReleased) {
  const long makeText = probe->FindMethod(L"MakeText");
  const std::size_t allocs = host.memory.allocCalls, frees = host.memory.freeCalls;
  EXPECT_TRUE(probe->CallAsProc(makeText, nullptr, 0));
  EXPECT_EQ(host.memory.allocCalls, allocs + 1);
  EXPECT_EQ(host.memory.freeCalls, frees + 1);
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  // Called as a function, the text is the host's to release: it frees it
  // with its own FreeMemory once it has read it, and the reading stays.
  const std::size_t hostFrees = host.memory.hostFrees;
  auto r = host.Call(*probe, L"MakeText");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.result.TagDword(), 22u);
  EXPECT_EQ(r.result.Length(), 6u);
  EXPECT_EQ(host.memory.hostFrees, hostFrees + 1);
  EXPECT_EQ(host.memory.LiveCount(), 0u);
  const auto copy = r;  // the reading lives with every copy of the result
  r = {};
  EXPECT_EQ(copy.result.Text(), L"result");
}

TEST_F(ProbeTest, Properties) {
  ASSERT_TRUE(host.SetProp(*probe, L"Flag", Arg::Bool(true)));
  auto v = host.GetProp(*probe, L"Флаг");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->TagDword(), 11u);
  EXPECT_EQ(v->bytes[0], 1);
  for (std::size_t i = 1; i < 44; ++i) EXPECT_EQ(v->bytes[i], 0) << i;
  // Property 1 shares the handler; written through its Russian name.
  ASSERT_TRUE(host.SetProp(*probe, L"ВтороеИмя", Arg::Text(L"0")));
  v = host.GetProp(*probe, L"Flag");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->bytes[0], 0);

  // Reading into a record that holds a host text releases it first.
  Value held{};
  void* p = host.memory.Allocate(8);
  held.SetPointer(p);
  held.SetTag(22);
  EXPECT_TRUE(probe->GetPropVal(0, &held));
  EXPECT_FALSE(host.memory.IsLive(p));

  Value any{};
  EXPECT_FALSE(probe->GetPropVal(2, &any));  // no handler
  EXPECT_FALSE(probe->SetPropVal(2, &any));
  EXPECT_FALSE(probe->GetPropVal(3, &any));  // a failing handler
  EXPECT_FALSE(probe->SetPropVal(3, &any));
  EXPECT_FALSE(probe->GetPropVal(0, nullptr));
  for (long n : {-1L, 4L, static_cast<long>(0x80000000u)}) {
    EXPECT_FALSE(probe->GetPropVal(n, &any));
    EXPECT_FALSE(probe->SetPropVal(n, &any));
    EXPECT_FALSE(probe->IsPropReadable(n));
    EXPECT_FALSE(probe->IsPropWritable(n));
  }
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
  const long echo = probe->FindMethod(L"Echo");
  for (std::uint32_t tag = 0; tag <= 0xFFF; ++tag) {
    Value v{};
    v.SetTag(static_cast<std::uint16_t>(tag));
    ASSERT_TRUE(probe->SetPropVal(0, &v)) << tag;
    Value params[5]{};
    params[0] = v;
    Value result{};
    ASSERT_TRUE(probe->CallAsFunc(echo, &result, params, 5)) << tag;
  }
  EXPECT_EQ(host.memory.freeCalls, 0u);
}

TEST_F(ProbeTest, NullArgumentsAndANullInterface) {
  EXPECT_EQ(probe->FindMethod(nullptr), -1);
  EXPECT_EQ(probe->FindProp(nullptr), -1);
  probe->SetLocale(nullptr);
  probe->SetLocale(L"en_US");

  // Every slot called with a null interface answers its defined result.
  auto table = *static_cast<void* const* const*>(probe->LanguageIface());
  using Count = long(__stdcall*)(void*);
  using Find = long(__stdcall*)(void*, const wchar_t*);
  using Name = const wchar_t*(__stdcall*)(void*, long, long);
  using Flag = bool(__stdcall*)(void*, long);
  EXPECT_EQ(reinterpret_cast<Count>(table[2])(nullptr), -1);
  EXPECT_EQ(reinterpret_cast<Find>(table[3])(nullptr, L"Flag"), -1);
  EXPECT_EQ(reinterpret_cast<Name>(table[4])(nullptr, 0, 0), nullptr);
  EXPECT_FALSE(reinterpret_cast<Flag>(table[7])(nullptr, 0));
  EXPECT_EQ(reinterpret_cast<Count>(table[9])(nullptr), -1);
  EXPECT_EQ(reinterpret_cast<Find>(table[10])(nullptr, L"Echo"), -1);
  EXPECT_EQ(reinterpret_cast<Name>(table[11])(nullptr, 0, 0), nullptr);
  EXPECT_FALSE(reinterpret_cast<Flag>(table[14])(nullptr, 0));
  auto init = *static_cast<void* const* const*>(probe->Iface());
  EXPECT_FALSE(reinterpret_cast<bool(__stdcall*)(void*, void*)>(init[1])(nullptr, nullptr));
  EXPECT_EQ(reinterpret_cast<Count>(init[3])(nullptr), -1);
  reinterpret_cast<void(__stdcall*)(void*)>(init[4])(nullptr);
  auto locale = *static_cast<void* const* const*>(probe->LocaleIface());
  reinterpret_cast<void(__stdcall*)(void*, const wchar_t*)>(locale[1])(nullptr, L"x");
  auto language = *static_cast<void* const* const*>(probe->UserLanguageIface());
  reinterpret_cast<void(__stdcall*)(void*, const wchar_t*)>(language[1])(nullptr, L"en");
  reinterpret_cast<void(__stdcall*)(void*, const wchar_t*)>(language[1])(nullptr, nullptr);
  EXPECT_TRUE(host.Call(*probe, L"NoParams").ok);
}

// The fourth interface, as a newer client calls it after SetLocale: the
// object keeps the last code it was given, its own apart from any other's.
TEST_F(ProbeTest, TheFourthInterfaceKeepsTheLanguageCode) {
  const auto told = [&](host::Component& c) {
    const std::size_t from = host.events.size();
    EXPECT_TRUE(host.Call(c, L"Language").ok);
    host.DeliverEvents();
    for (std::size_t i = from; i < host.events.size(); ++i) {
      if (host.events[i].message == L"LANGUAGE") return host.events[i].data;
    }
    return std::wstring(L"(none)");
  };
  host::Component* c = host.Attach(L"TSecond");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(told(*c), L"ru_RU|ru");  // what the host's Attach gives
  struct Case {
    const wchar_t* code;
    const wchar_t* kept;
  } cases[] = {
      {L"en", L"ru_RU|en"}, {L"ru", L"ru_RU|ru"}, {L"", L"ru_RU|"},
      {L"en", L"ru_RU|en"}, {nullptr, L"ru_RU|"}, {L"pt-BR", L"ru_RU|pt-BR"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code ? host::ToUtf8(k.code) : "(null)");
    c->SetUserInterfaceLanguageCode(k.code);
    EXPECT_EQ(told(*c), k.kept);
  }
  // A client without the fourth interface gives only the locale; another
  // object's code is its own.
  host.SetClientLanguage({L"en_US", std::nullopt});
  host::Component* older = host.Attach(L"TSecond");
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(told(*older), L"en_US|");
  EXPECT_EQ(told(*c), L"ru_RU|pt-BR");
}

TEST_F(ProbeTest, ASecondClassHasItsOwnTable) {
  host::Component* second = host.Attach(L"TSecond");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ExtensionName().value_or(L"?"), L"Second");
  EXPECT_EQ(second->GetNMethods(), 2);
  EXPECT_EQ(second->GetNProps(), 0);
  EXPECT_EQ(second->FindMethod(L"Echo"), -1);
  EXPECT_TRUE(host.Call(*second, L"Пинг").ok);
  ASSERT_TRUE(host.DeliverEvents());
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().message, L"PONG");
}

}  // namespace
