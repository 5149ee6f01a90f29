// The class registry as a data structure: ClassNames, positions, defaults and
// lookups, without a host.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "bridge/BridgeInternals.h"
#include "platform/win32/WideText.h"

using namespace notilka::bridge;
using notilka::platform::WidePointer;

namespace {

class Dummy : public TV8UserObject {};

bool Handler(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return true; }

// A name as a failure message shows it.
std::wstring Shown(const char16_t* name) {
  return name ? notilka::platform::WideText(name) : std::wstring(L"(null)");
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { ClassNames.clear(); }
  void TearDown() override { ClassNames.clear(); }
  TClassRegList list;
};

TEST_F(RegistryTest, ClassNamesListsObjectNamesInOrder) {
  EXPECT_EQ(ClassNames, u"");
  list.AddClass(UserClassOf<Dummy>(), u"Ext1", u"First");
  EXPECT_EQ(ClassNames, u"First");
  list.AddClass(UserClassOf<Dummy>(), u"Ext2", u"Second");
  EXPECT_EQ(ClassNames, u"First|Second");
  list.AddClass(UserClassOf<Dummy>(), u"Ext3", u"First");
  EXPECT_EQ(ClassNames, u"First|Second|First");
  EXPECT_EQ(list.Count, 3);
}

TEST_F(RegistryTest, FindClassIsExactAndFirstWins) {
  TClassReg* first = list.AddClass(UserClassOf<Dummy>(), u"Ext", u"TName");
  list.AddClass(UserClassOf<Dummy>(), u"Other", u"TName");
  struct Case {
    const char16_t* name;
    TClassReg* expected;
  } cases[] = {{u"TName", first}, {u"tname", nullptr}, {u"TNam", nullptr},
               {u"TName ", nullptr}, {u"Ext", nullptr}, {u"", nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.FindClass(c.name), c.expected) << Shown(c.name);
  }
}

TEST_F(RegistryTest, MethodsAndPropertiesAreNumberedSeparately) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  cls->AddFunction(u"A", u"А", &Handler, 0);
  cls->AddProperty(u"P", u"П", true, false, nullptr);
  cls->AddFunction(u"B", u"Б", &Handler, 2);
  EXPECT_EQ(cls->MethCount, 2);
  EXPECT_EQ(cls->PropCount, 1);
  EXPECT_EQ(cls->FindMethod(u"B"), 1);
  EXPECT_EQ(cls->FindMethod(u"Б"), 1);
  EXPECT_EQ(cls->FindProp(u"P"), 0);
  EXPECT_EQ(cls->FindMethod(u"P"), -1);
  EXPECT_TRUE(cls->Method(1)->ReturnsValue);
  EXPECT_EQ(cls->Method(1)->ParamCount, 2);
  EXPECT_EQ(cls->Method(2), nullptr);
  EXPECT_EQ(cls->Method(-1), nullptr);
  EXPECT_FALSE(cls->Prop(0)->Writable);
}

TEST_F(RegistryTest, LookupTriesRussianFirstInAnyLetterCase) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  cls->AddFunction(u"Alpha", u"Beta", &Handler, 0);    // 0
  cls->AddFunction(u"Beta", u"Gamma", &Handler, 0);    // 1: its English name is 0's Russian
  cls->AddFunction(u"Same", u"Одинаково", &Handler, 0);  // 2
  cls->AddFunction(u"Same", u"Одинаково", &Handler, 0);  // 3: never found by name
  cls->AddFunction(u"Stop", u"Стоп", &Handler, 0);     // 4
  cls->AddFunction(u"STOP", u"СТОП", &Handler, 0);     // 5: differs from 4 in case only
  struct Case {
    const char16_t* name;
    std::int32_t expected;
  } cases[] = {
      {u"Alpha", 0},     {u"Beta", 0},      {u"Gamma", 1},     {u"Same", 2},
      {u"Одинаково", 2}, {u"ALPHA", 0},     {u"alpha", 0},     {u"BETA", 0},
      {u"gAMMA", 1},     {u"одинаково", 2}, {u"ОДИНАКОВО", 2}, {u"SAME", 2},
      // A name written exactly as registered finds that entry; any other
      // case finds the first entry that matches.
      {u"Stop", 4},      {u"STOP", 5},      {u"stop", 4},      {u"Стоп", 4},
      {u"СТОП", 5},      {u"стоп", 4},      {u"sToP", 4},
      {u"Alph", -1},     {u"Alpha ", -1},   {u"", -1},         {nullptr, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cls->FindMethod(c.name), c.expected) << Shown(c.name);
  }
}

// The lookup finds a registered name exactly when CompareStringW, with the
// user's default locale and NORM_IGNORECASE, calls the two texts equal.
TEST_F(RegistryTest, LookupAgreesWithTheSystemComparison) {
  struct Pair {
    const char16_t* registered;
    const char16_t* asked;
  } pairs[] = {
      {u"SleepTime", u"sleeptime"},      {u"SleepTime", u"SLEEPTIME"},
      {u"SleepTime", u"SleepTim"},       {u"SleepTime", u"SleepTime "},
      {u"Задержка", u"ЗАДЕРЖКА"},        {u"Хинт", u"хинт"},
      {u"Убить1\u0421", u"убить1\u0441"},  // Cyrillic Es in both
      {u"Убить1\u0421", u"Убить1C"},        // Cyrillic against Latin
      {u"Ёлка", u"ЕЛКА"},                {u"Ёлка", u"ёЛКА"},
      {u"Straße", u"STRASSE"},           {u"Sleep\u00ADTime", u"SleepTime"},
      {u"ＳｌｅｅｐＴｉｍｅ", u"SleepTime"},   {u"a\u0301", u"\u00E1"},
      {u"\u00C6", u"ae"},                {u"co-op", u"coop"},
      {u"", u"\u00AD"},                  {u"\u01C4", u"\u01C6"},
      {u"\uFB01", u"fi"},                {u"\u0130", u"i"},
      {u"\u2126", u"\u03A9"},            {u"Sleep", u"SleepTime"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << "registered " << Shown(p.registered) << ", asked "
                                    << Shown(p.asked));
    TClassRegList own;
    TClassReg* cls = own.AddClass(UserClassOf<Dummy>(), u"E", u"O");
    cls->AddFunction(p.registered, u"Другое", &Handler, 0);
    cls->AddProperty(u"Other", p.registered, true, true, nullptr);
    const std::u16string_view registered = p.registered, asked = p.asked;
    const int equal = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                                     WidePointer(registered.data()),
                                     static_cast<int>(registered.size()),
                                     WidePointer(asked.data()), static_cast<int>(asked.size()));
    ASSERT_NE(equal, 0);
    const std::int32_t expected = equal == CSTR_EQUAL ? 0 : -1;
    EXPECT_EQ(cls->FindMethod(p.asked), expected);
    EXPECT_EQ(cls->FindProp(p.asked), expected);
  }
  ClassNames.clear();
}

TEST_F(RegistryTest, EmptyNameIsFoundOnlyWhenRegistered) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  cls->AddProperty(u"X", u"Икс", true, true, nullptr);
  EXPECT_EQ(cls->FindProp(u""), -1);
  cls->AddProperty(u"", u"", true, true, nullptr);
  EXPECT_EQ(cls->FindProp(u""), 1);
  EXPECT_EQ(cls->FindProp(nullptr), 1);
}

TEST_F(RegistryTest, DefaultsOfEveryKind) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  TMethReg* m = cls->AddFunction(u"M", u"М", &Handler, 5);
  static const char16_t kText[] = u"текст";
  static const char16_t kEmpty[] = u"";
  m->DefParams->SetDefInt(-5, 1);
  m->DefParams->SetDefBool(true, 2);
  m->DefParams->SetDefString(kText, 3);
  m->DefParams->SetDefString(nullptr, 4);
  m->DefParams->SetDefString(kEmpty, 5);
  ASSERT_EQ(m->DefParams->Count, 5);
  const auto& items = m->DefParams->Items;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(items[k].ParamIndex, k);

  EXPECT_EQ(VariantType(&items[0].Value), VTYPE_I4);
  EXPECT_EQ(VariantInt32(&items[0].Value), -5);
  EXPECT_EQ(VariantType(&items[1].Value), VTYPE_BOOL);
  EXPECT_EQ(items[1].Value.bytes[0], 1);
  // The text is referenced, not copied.
  EXPECT_EQ(VariantType(&items[2].Value), VTYPE_PWSTR);
  EXPECT_EQ(VariantPointer(&items[2].Value), kText);
  EXPECT_EQ(VariantLength(&items[2].Value), 5u);
  EXPECT_EQ(VariantPointer(&items[3].Value), nullptr);
  EXPECT_EQ(VariantLength(&items[3].Value), 0u);
  EXPECT_EQ(VariantType(&items[3].Value), VTYPE_PWSTR);
  EXPECT_EQ(VariantPointer(&items[4].Value), kEmpty);
  EXPECT_EQ(VariantLength(&items[4].Value), 0u);

  // Everything but the written fields is zero.
  for (const auto& item : items) {
    for (std::size_t i = sizeof(void*) + 4; i < kVariantTagOffset; ++i) {
      EXPECT_EQ(item.Value.bytes[i], 0) << i;
    }
    EXPECT_EQ(item.Value.bytes[46], 0);
    EXPECT_EQ(item.Value.bytes[47], 0);
  }
}

TEST_F(RegistryTest, MethodWithoutParametersHasNoDefaults) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  TMethReg* m = cls->AddFunction(u"M", u"М", &Handler, 0);
  EXPECT_EQ(m->DefParams->Count, 0);
  EXPECT_TRUE(m->DefParams->Items.empty());
}

TEST_F(RegistryTest, ProcedureAndFunctionFormsAreExclusive) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), u"E", u"O");
  TMethReg* f = cls->AddFunction(u"F", u"Ф", &Handler, 0);
  TMethReg* p = cls->AddProcedure(u"P", u"П",
                                  [](TV8UserObject*, tVariant*, std::int32_t) { return true; }, 0);
  EXPECT_TRUE(f->ReturnsValue);
  EXPECT_NE(f->Function, nullptr);
  EXPECT_EQ(f->Procedure, nullptr);
  EXPECT_FALSE(p->ReturnsValue);
  EXPECT_EQ(p->Function, nullptr);
  EXPECT_NE(p->Procedure, nullptr);
}

}  // namespace
