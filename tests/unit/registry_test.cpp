// The class registry as a data structure: ClassNames, positions, defaults and
// lookups, without a host.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;

namespace {

class Dummy : public TV8UserObject {};

bool Handler(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return true; }

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { ClassNames.clear(); }
  void TearDown() override { ClassNames.clear(); }
  TClassRegList list;
};

TEST_F(RegistryTest, ClassNamesListsObjectNamesInOrder) {
  EXPECT_EQ(ClassNames, L"");
  list.AddClass(UserClassOf<Dummy>(), L"Ext1", L"First");
  EXPECT_EQ(ClassNames, L"First");
  list.AddClass(UserClassOf<Dummy>(), L"Ext2", L"Second");
  EXPECT_EQ(ClassNames, L"First|Second");
  list.AddClass(UserClassOf<Dummy>(), L"Ext3", L"First");
  EXPECT_EQ(ClassNames, L"First|Second|First");
  EXPECT_EQ(list.Count, 3);
}

TEST_F(RegistryTest, FindClassIsExactAndFirstWins) {
  TClassReg* first = list.AddClass(UserClassOf<Dummy>(), L"Ext", L"TName");
  list.AddClass(UserClassOf<Dummy>(), L"Other", L"TName");
  struct Case {
    const wchar_t* name;
    TClassReg* expected;
  } cases[] = {{L"TName", first}, {L"tname", nullptr}, {L"TNam", nullptr},
               {L"TName ", nullptr}, {L"Ext", nullptr}, {L"", nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.FindClass(c.name), c.expected) << (c.name ? c.name : L"(null)");
  }
}

TEST_F(RegistryTest, MethodsAndPropertiesAreNumberedSeparately) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  cls->AddFunction(L"A", L"А", &Handler, 0);
  cls->AddProperty(L"P", L"П", true, false, nullptr);
  cls->AddFunction(L"B", L"Б", &Handler, 2);
  EXPECT_EQ(cls->MethCount, 2);
  EXPECT_EQ(cls->PropCount, 1);
  EXPECT_EQ(cls->FindMethod(L"B"), 1);
  EXPECT_EQ(cls->FindMethod(L"Б"), 1);
  EXPECT_EQ(cls->FindProp(L"P"), 0);
  EXPECT_EQ(cls->FindMethod(L"P"), -1);
  EXPECT_TRUE(cls->Method(1)->ReturnsValue);
  EXPECT_EQ(cls->Method(1)->ParamCount, 2);
  EXPECT_EQ(cls->Method(2), nullptr);
  EXPECT_EQ(cls->Method(-1), nullptr);
  EXPECT_FALSE(cls->Prop(0)->Writable);
}

TEST_F(RegistryTest, LookupTriesRussianFirstInAnyLetterCase) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  cls->AddFunction(L"Alpha", L"Beta", &Handler, 0);    // 0
  cls->AddFunction(L"Beta", L"Gamma", &Handler, 0);    // 1: its English name is 0's Russian
  cls->AddFunction(L"Same", L"Одинаково", &Handler, 0);  // 2
  cls->AddFunction(L"Same", L"Одинаково", &Handler, 0);  // 3: never found by name
  cls->AddFunction(L"Stop", L"Стоп", &Handler, 0);     // 4
  cls->AddFunction(L"STOP", L"СТОП", &Handler, 0);     // 5: differs from 4 in case only
  struct Case {
    const wchar_t* name;
    std::int32_t expected;
  } cases[] = {
      {L"Alpha", 0},     {L"Beta", 0},      {L"Gamma", 1},     {L"Same", 2},
      {L"Одинаково", 2}, {L"ALPHA", 0},     {L"alpha", 0},     {L"BETA", 0},
      {L"gAMMA", 1},     {L"одинаково", 2}, {L"ОДИНАКОВО", 2}, {L"SAME", 2},
      // A name written exactly as registered finds that entry; any other
      // case finds the first entry that matches.
      {L"Stop", 4},      {L"STOP", 5},      {L"stop", 4},      {L"Стоп", 4},
      {L"СТОП", 5},      {L"стоп", 4},      {L"sToP", 4},
      {L"Alph", -1},     {L"Alpha ", -1},   {L"", -1},         {nullptr, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cls->FindMethod(c.name), c.expected) << (c.name ? c.name : L"(null)");
  }
}

// The lookup finds a registered name exactly when CompareStringW, with the
// user's default locale and NORM_IGNORECASE, calls the two texts equal.
TEST_F(RegistryTest, LookupAgreesWithTheSystemComparison) {
  struct Pair {
    const wchar_t* registered;
    const wchar_t* asked;
  } pairs[] = {
      {L"SleepTime", L"sleeptime"},      {L"SleepTime", L"SLEEPTIME"},
      {L"SleepTime", L"SleepTim"},       {L"SleepTime", L"SleepTime "},
      {L"Задержка", L"ЗАДЕРЖКА"},        {L"Хинт", L"хинт"},
      {L"Убить1\u0421", L"убить1\u0441"},  // Cyrillic Es in both
      {L"Убить1\u0421", L"Убить1C"},        // Cyrillic against Latin
      {L"Ёлка", L"ЕЛКА"},                {L"Ёлка", L"ёЛКА"},
      {L"Straße", L"STRASSE"},           {L"Sleep\u00ADTime", L"SleepTime"},
      {L"ＳｌｅｅｐＴｉｍｅ", L"SleepTime"},   {L"a\u0301", L"\u00E1"},
      {L"\u00C6", L"ae"},                {L"co-op", L"coop"},
      {L"", L"\u00AD"},                  {L"\u01C4", L"\u01C6"},
      {L"\uFB01", L"fi"},                {L"\u0130", L"i"},
      {L"\u2126", L"\u03A9"},            {L"Sleep", L"SleepTime"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << "registered " << p.registered << ", asked " << p.asked);
    TClassRegList own;
    TClassReg* cls = own.AddClass(UserClassOf<Dummy>(), L"E", L"O");
    cls->AddFunction(p.registered, L"Другое", &Handler, 0);
    cls->AddProperty(L"Other", p.registered, true, true, nullptr);
    const int equal = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, p.registered,
                                     static_cast<int>(std::wcslen(p.registered)), p.asked,
                                     static_cast<int>(std::wcslen(p.asked)));
    ASSERT_NE(equal, 0);
    const std::int32_t expected = equal == CSTR_EQUAL ? 0 : -1;
    EXPECT_EQ(cls->FindMethod(p.asked), expected);
    EXPECT_EQ(cls->FindProp(p.asked), expected);
  }
  ClassNames.clear();
}

TEST_F(RegistryTest, EmptyNameIsFoundOnlyWhenRegistered) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  cls->AddProperty(L"X", L"Икс", true, true, nullptr);
  EXPECT_EQ(cls->FindProp(L""), -1);
  cls->AddProperty(L"", L"", true, true, nullptr);
  EXPECT_EQ(cls->FindProp(L""), 1);
  EXPECT_EQ(cls->FindProp(nullptr), 1);
}

TEST_F(RegistryTest, DefaultsOfEveryKind) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  TMethReg* m = cls->AddFunction(L"M", L"М", &Handler, 5);
  static const wchar_t kText[] = L"текст";
  static const wchar_t kEmpty[] = L"";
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
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  TMethReg* m = cls->AddFunction(L"M", L"М", &Handler, 0);
  EXPECT_EQ(m->DefParams->Count, 0);
  EXPECT_TRUE(m->DefParams->Items.empty());
}

TEST_F(RegistryTest, ProcedureAndFunctionFormsAreExclusive) {
  TClassReg* cls = list.AddClass(UserClassOf<Dummy>(), L"E", L"O");
  TMethReg* f = cls->AddFunction(L"F", L"Ф", &Handler, 0);
  TMethReg* p = cls->AddProcedure(L"P", L"П",
                                  [](TV8UserObject*, tVariant*, std::int32_t) { return true; }, 0);
  EXPECT_TRUE(f->ReturnsValue);
  EXPECT_NE(f->Function, nullptr);
  EXPECT_EQ(f->Procedure, nullptr);
  EXPECT_FALSE(p->ReturnsValue);
  EXPECT_EQ(p->Function, nullptr);
  EXPECT_NE(p->Procedure, nullptr);
}

}  // namespace
