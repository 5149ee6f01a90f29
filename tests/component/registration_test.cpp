// What the host sees of TV8Notilka: classes, names, counts, defaults, and
// the results of the methods that merely report success.
#include <cstring>
#include <fstream>
#include <iterator>

#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Value;
using notilka::test::NotilkaTest;

namespace {

TEST_F(NotilkaTest, ClassNamesAndCreation) {
  EXPECT_STREQ(host.GetClassNamesRaw(), L"TV8Notilka");
  EXPECT_EQ(notilka->GetInfo(), 2000);
  EXPECT_EQ(notilka->ExtensionName().value_or(L"?"), L"V8Notilka");
  for (const wchar_t* name : {L"V8Notilka", L"tv8notilka", L"", static_cast<const wchar_t*>(nullptr)}) {
    void* iface = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(host.GetClassObject(name, &iface), 0);
    EXPECT_EQ(iface, reinterpret_cast<void*>(0x77));
  }
}

struct MethodRow {
  const wchar_t* en;
  const wchar_t* ru;
  long params;
};

// \u0421 is the Cyrillic capital Es.
const MethodRow kMethods[] = {
    {L"SleepTime", L"Задержка", 1},
    {L"SetHint", L"Хинт", 1},
    {L"ShowBalloon", L"Баллун", 4},
    {L"SetTrayIcon", L"Иконка", 1},
    {L"CreateDesktopAlert", L"Оповещение", 6},
    {L"RepaintDesktopAlert", L"ОбновитьОповещение", 2},
    {L"SetMainTimer", L"УстановитьГлавныйТаймер", 1},
    {L"SetBackTimer", L"УстановитьОбратныйТаймер", 1},
    {L"KillMainTimer", L"ОтключитьГлавныйТаймер", 0},
    {L"HideFromTaskPanel", L"УбратьИзПанелиЗадач", 0},
    {L"KillMe", L"Убить1\u0421", 0},
};

TEST_F(NotilkaTest, MethodTable) {
  ASSERT_EQ(notilka->GetNMethods(), 11);
  for (long m = 0; m < 11; ++m) {
    SCOPED_TRACE(kMethods[m].en);
    EXPECT_EQ(notilka->MethodName(m, 0).value_or(L"?"), kMethods[m].en);
    EXPECT_EQ(notilka->MethodName(m, 1).value_or(L"?"), kMethods[m].ru);
    EXPECT_EQ(notilka->MethodName(m, 7).value_or(L"?"), kMethods[m].ru);
    EXPECT_EQ(notilka->GetNParams(m), kMethods[m].params);
    EXPECT_TRUE(notilka->HasRetVal(m));
    EXPECT_EQ(notilka->FindMethod(kMethods[m].en), m);
    EXPECT_EQ(notilka->FindMethod(kMethods[m].ru), m);
  }
}

TEST_F(NotilkaTest, LookupsIgnoreLetterCaseOnly) {
  struct Case {
    const wchar_t* name;
    long method;
    long prop;
  } cases[] = {
      {L"Убить1\u0421", 10, -1},  // Cyrillic С
      {L"Убить1C", -1, -1},       // Latin C
      {L"УБИТЬ1\u0421", 10, -1},
      {L"убить1\u0441", 10, -1},
      {L"убить1c", -1, -1},
      {L"SLEEPTIME", 0, -1},
      {L"sleeptime", 0, -1},
      {L"хинт", 1, -1},
      {L"БАЛЛУН", 2, -1},
      {L"createdesktopalert", 4, -1},
      {L"SleepTime2", -1, -1},
      {L"PropertyShowPopup", -1, 0},
      {L"propertyshowpopup", -1, 0},
      {L"ПоказыватьМеню", -1, 0},
      {L"ПоказыватьДополнительныеПунктыМеню", -1, 1},
      {L"показыватьменю", -1, 0},
      {L"ПОКАЗЫВАТЬДОПОЛНИТЕЛЬНЫЕПУНКТЫМЕНЮ", -1, 1},
      {L"PropertyShowExtraItems", -1, 1},
      {L"propertyshowextraitems", -1, 1},
      {L"PropertyShowExtra", -1, -1},
      {L"Version", -1, 2},
      {L"VERSION", -1, 2},
      {L"Версия", -1, 2},
      {L"версия", -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notilka->FindMethod(c.name), c.method);
    EXPECT_EQ(notilka->FindProp(c.name), c.prop);
  }
}

TEST_F(NotilkaTest, PropertyTable) {
  struct Row {
    const wchar_t* en;
    const wchar_t* ru;
    bool writable;
  } rows[] = {
      {L"PropertyShowPopup", L"ПоказыватьМеню", true},
      {L"PropertyShowExtraItems", L"ПоказыватьДополнительныеПунктыМеню", true},
      {L"Version", L"Версия", false},
  };
  ASSERT_EQ(notilka->GetNProps(), 3);
  for (long p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(notilka->PropName(p, 0).value_or(L"?"), rows[p].en);
    EXPECT_EQ(notilka->PropName(p, 1).value_or(L"?"), rows[p].ru);
    EXPECT_EQ(notilka->FindProp(rows[p].en), p);
    EXPECT_EQ(notilka->FindProp(rows[p].ru), p);
    EXPECT_TRUE(notilka->IsPropReadable(p));
    EXPECT_EQ(notilka->IsPropWritable(p), rows[p].writable);
  }
}

// The text of the file VERSION, without its line end.
std::wstring VersionFileText() {
  std::ifstream in(NOTILKA_VERSION_FILE, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return std::wstring(text.begin(), text.end());
}

TEST_F(NotilkaTest, VersionIsTheTextOfTheVersionFileAndReadOnly) {
  const std::wstring expected = VersionFileText();
  ASSERT_FALSE(expected.empty()) << NOTILKA_VERSION_FILE;
  for (const wchar_t* name : {L"Version", L"Версия"}) {
    SCOPED_TRACE(host::ToUtf8(name));
    const std::size_t allocs = host.memory.allocCalls;
    const std::size_t freed = host.memory.hostFrees;
    auto value = host.GetProp(*notilka, name);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->TagDword(), 22u);
    EXPECT_EQ(value->Length(), expected.size());
    EXPECT_EQ(value->Text(), expected);
    // A host text, which the host has read and freed.
    EXPECT_EQ(host.memory.allocCalls - allocs, 1u);
    EXPECT_EQ(host.memory.allocSizes.back(), (expected.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(host.memory.hostFrees - freed, 1u);
    EXPECT_EQ(host.memory.LiveCount(), 0u);
  }
  // Read straight into a record, the text is whole and zero-terminated.
  Value v{};
  ASSERT_TRUE(notilka->GetPropVal(2, &v));
  ASSERT_NE(v.Pointer(), nullptr);
  EXPECT_EQ(v.Text(), expected);
  EXPECT_EQ(static_cast<const wchar_t*>(v.Pointer())[expected.size()], L'\0');
  host.memory.Free(v.Pointer());
  // Writing fails and changes nothing, whatever is written.
  EXPECT_FALSE(host.SetProp(*notilka, L"Version", Arg::Text(L"9.9.9")));
  EXPECT_FALSE(host.SetProp(*notilka, L"Версия", Arg::Bool(true)));
  EXPECT_EQ(host.GetProp(*notilka, L"Version")->Length(), expected.size());
  // Without the host's memory the text cannot be handed over: the read fails.
  host.memory.refuse = true;
  EXPECT_FALSE(host.GetProp(*notilka, L"Version").has_value());
  host.memory.refuse = false;
  EXPECT_EQ(host.memory.LiveCount(), 0u);
}

TEST_F(NotilkaTest, Defaults) {
  enum Kind { Int, Bool, Text, NullText, None };
  struct Case {
    long method, param;
    Kind kind;
    std::int32_t number;
    const wchar_t* text;
  } cases[] = {
      {0, 0, Int, 50, nullptr},
      {1, 0, Text, 0, L"1\u0421:Предприятие"},
      {2, 0, Text, 0, L""},
      {2, 1, Text, 0, L"Информация:"},
      {2, 2, Int, 1, nullptr},
      {2, 3, Int, 900, nullptr},
      {3, 0, Text, 0, L""},
      {4, 0, Text, 0, L"Оповещение:"},
      {4, 1, NullText, 0, nullptr},
      {4, 2, NullText, 0, nullptr},
      {4, 3, Int, 0, nullptr},
      {4, 4, Bool, 0, nullptr},
      {4, 5, NullText, 0, nullptr},
      {5, 0, Text, 0, L"Оповещение:"},
      {5, 1, NullText, 0, nullptr},
      {6, 0, Int, 60000, nullptr},
      {7, 0, Int, 60000, nullptr},
      {8, 0, None, 0, nullptr},
      {9, 0, None, 0, nullptr},
      {10, 0, None, 0, nullptr},
      {2, 4, None, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << "/" << c.param);
    Value v;
    std::memset(v.bytes, 0xEE, sizeof v.bytes);
    const bool found = notilka->GetParamDefValue(c.method, c.param, &v);
    ASSERT_EQ(found, c.kind != None);
    switch (c.kind) {
      case Int:
        EXPECT_EQ(v.TagDword(), 3u);
        EXPECT_EQ(v.Int(), c.number);
        break;
      case Bool:
        EXPECT_EQ(v.TagDword(), 11u);
        EXPECT_EQ(v.bytes[0], 0);
        break;
      case Text:
        EXPECT_EQ(v.TagDword(), 22u);
        ASSERT_NE(v.Pointer(), nullptr);
        EXPECT_EQ(v.Text(), c.text);
        EXPECT_EQ(v.Length(), std::wcslen(c.text));
        break;
      case NullText:
        EXPECT_EQ(v.TagDword(), 22u);
        EXPECT_EQ(v.Pointer(), nullptr);
        EXPECT_EQ(v.Length(), 0u);
        break;
      case None:
        EXPECT_EQ(v.bytes[0], 0xEE);
        break;
    }
  }
}

TEST_F(NotilkaTest, MethodsReportSuccessAndLeaveTheResult) {
  const long methods[] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (long m : methods) {
    SCOPED_TRACE(m);
    std::vector<Value> params(static_cast<std::size_t>(notilka->GetNParams(m)) + 1);
    for (long p = 0; p < notilka->GetNParams(m); ++p) {
      notilka->GetParamDefValue(m, p, &params[static_cast<std::size_t>(p)]);
    }
    if (m == 0) params[0].SetInt(1);  // no need to sleep 50 ms
    Value result;
    std::memset(result.bytes, 0x5A, sizeof result.bytes);
    EXPECT_TRUE(notilka->CallAsFunc(m, &result, params.data(), notilka->GetNParams(m)));
    for (unsigned char b : result.bytes) ASSERT_EQ(b, 0x5A);
  }
}

}  // namespace
