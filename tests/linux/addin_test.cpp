// libNotilkaLin64.so through the Linux host, as the client uses it: the
// class, its names in both languages and any letter case, the parameters
// and their defaults, the properties, the client's language, the reasons it
// tells through AddError, and its load and unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BreachesFail.h"
#include "LinuxHost.h"
#include "ProcessCounts.h"
#include "platform/FailureSink.h"
#include "platform/Guard.h"

using namespace notilka::host;

namespace {

constexpr unsigned short kAttention = 1002;  // ADDIN_E_ATTENTION: a notice
constexpr unsigned short kFail = 1006;       // ADDIN_E_FAIL: the call failed

// A client in the given language with its main window, which the add-in
// finds at load: without it, the unload would end the test program.
HostOptions Client(ClientLanguage language = {}) {
  HostOptions options;
  options.language = std::move(language);
  return options;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string all;
  for (const auto& s : list) all += s + "\n";
  return all;
}

class AddIn : public ::testing::Test {
 protected:
  void SetUp() override { Open(Client()); }

  void Open(HostOptions options) {
    host.emplace(std::move(options));
    ASSERT_TRUE(host->Load(NOTILKA_ADDIN)) << host->LoadError();
    object = host->Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
  }

  void TearDown() override {
    if (!host) return;
    BreachCapture capture;
    EXPECT_TRUE(host->Unload());
    EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  }

  std::vector<AddErrorCall> ErrorsSince(std::size_t before) const {
    const auto all = host->Errors();
    return std::vector<AddErrorCall>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }

  std::optional<Host> host;
  Component* object = nullptr;
};

// ---- The class and its object ---------------------------------------------------------

TEST_F(AddIn, OneClassWhoseObjectIsMadeAndDestroyed) {
  EXPECT_EQ(host->ClassNames(), std::vector<std::u16string>{u"TV8Notilka"});
  EXPECT_EQ(object->GetInfo(), 2000);
  EXPECT_EQ(object->ExtensionName().value_or(u"?"), u"V8Notilka");
  // Only the class's own name, exactly, makes an object.
  for (const char16_t* name : {u"V8Notilka", u"tv8notilka", u"TV8NOTILKA", u""}) {
    IComponentBase* none = reinterpret_cast<IComponentBase*>(0x77);
    EXPECT_EQ(host->GetClassObject(name, &none), 0) << ToUtf8(name);
    EXPECT_EQ(none, reinterpret_cast<IComponentBase*>(0x77)) << ToUtf8(name);
  }
  // A second object beside the first, destroyed on its own.
  Component* second = host->Attach(u"TV8Notilka");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetNMethods(), 11);
  host->Detach(second);
  EXPECT_EQ(object->GetNMethods(), 11);
  EXPECT_EQ(host->memory.AddInLive(), 0u);
}

// ---- Names --------------------------------------------------------------------------------

struct MethodRow {
  const char16_t* en;
  const char16_t* ru;
  long params;
};

// \u0421 is the Cyrillic capital Es.
const MethodRow kMethods[] = {
    {u"SleepTime", u"Задержка", 1},
    {u"SetHint", u"Хинт", 1},
    {u"ShowBalloon", u"Баллун", 4},
    {u"SetTrayIcon", u"Иконка", 1},
    {u"CreateDesktopAlert", u"Оповещение", 6},
    {u"RepaintDesktopAlert", u"ОбновитьОповещение", 2},
    {u"SetMainTimer", u"УстановитьГлавныйТаймер", 1},
    {u"SetBackTimer", u"УстановитьОбратныйТаймер", 1},
    {u"KillMainTimer", u"ОтключитьГлавныйТаймер", 0},
    {u"HideFromTaskPanel", u"УбратьИзПанелиЗадач", 0},
    {u"KillMe", u"Убить1\u0421", 0},
};

const MethodRow kProps[] = {
    {u"PropertyShowPopup", u"ПоказыватьМеню", 0},
    {u"PropertyShowExtraItems", u"ПоказыватьДополнительныеПунктыМеню", 0},
    {u"Version", u"Версия", 0},
};

TEST_F(AddIn, EveryNameInBothLanguages) {
  ASSERT_EQ(object->GetNMethods(), 11);
  for (long m = 0; m < 11; ++m) {
    SCOPED_TRACE(ToUtf8(kMethods[m].en));
    EXPECT_EQ(object->MethodName(m, 0).value_or(u"?"), kMethods[m].en);
    EXPECT_EQ(object->MethodName(m, 1).value_or(u"?"), kMethods[m].ru);
    EXPECT_EQ(object->GetNParams(m), kMethods[m].params);
    EXPECT_TRUE(object->HasRetVal(m));
    EXPECT_EQ(object->FindMethod(kMethods[m].en), m);
    EXPECT_EQ(object->FindMethod(kMethods[m].ru), m);
  }
  EXPECT_FALSE(object->MethodName(11, 0).has_value());
  ASSERT_EQ(object->GetNProps(), 3);
  for (long p = 0; p < 3; ++p) {
    SCOPED_TRACE(ToUtf8(kProps[p].en));
    EXPECT_EQ(object->PropName(p, 0).value_or(u"?"), kProps[p].en);
    EXPECT_EQ(object->PropName(p, 1).value_or(u"?"), kProps[p].ru);
    EXPECT_EQ(object->FindProp(kProps[p].en), p);
    EXPECT_EQ(object->FindProp(kProps[p].ru), p);
    EXPECT_TRUE(object->IsPropReadable(p));
    EXPECT_EQ(object->IsPropWritable(p), p != 2);
  }
  EXPECT_EQ(host->memory.AddInLive(), 0u);
}

// The names' collation on Linux is the portable case folding: letter case
// never counts, every other difference does.
TEST_F(AddIn, NamesAreFoundInAnyLetterCaseOnly) {
  struct Case {
    const char16_t* name;
    long method;
    long prop;
  } cases[] = {
      {u"Убить1\u0421", 10, -1},  // Cyrillic С
      {u"Убить1C", -1, -1},       // Latin C
      {u"УБИТЬ1\u0421", 10, -1},
      {u"убить1\u0441", 10, -1},
      {u"убить1c", -1, -1},
      {u"SLEEPTIME", 0, -1},
      {u"sleeptime", 0, -1},
      {u"sLEEPtIME", 0, -1},
      {u"хинт", 1, -1},
      {u"ХИНТ", 1, -1},
      {u"БАЛЛУН", 2, -1},
      {u"createdesktopalert", 4, -1},
      {u"обновитьоповещение", 5, -1},
      {u"УСТАНОВИТЬГЛАВНЫЙТАЙМЕР", 6, -1},
      {u"SleepTime2", -1, -1},
      {u"SleepTim", -1, -1},
      {u" SleepTime", -1, -1},
      {u"", -1, -1},
      {u"PropertyShowPopup", -1, 0},
      {u"propertyshowpopup", -1, 0},
      {u"показыватьменю", -1, 0},
      {u"ПОКАЗЫВАТЬДОПОЛНИТЕЛЬНЫЕПУНКТЫМЕНЮ", -1, 1},
      {u"VERSION", -1, 2},
      {u"версия", -1, 2},
      {u"Вeрсия", -1, -1},  // a Latin e inside
      {u"Версиё", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(object->FindMethod(c.name), c.method);
    EXPECT_EQ(object->FindProp(c.name), c.prop);
  }
}

// ---- Parameters and their defaults ----------------------------------------------------

TEST_F(AddIn, EveryParametersDefault) {
  struct Row {
    const char16_t* method;
    long param;
    std::uint16_t tag;  // TagEmpty: no default
    std::int32_t number;
    const char16_t* text;
  } rows[] = {
      {u"SleepTime", 0, TagI4, 50, nullptr},
      {u"SetHint", 0, TagPwstr, 0, u"1\u0421:Предприятие"},
      {u"ShowBalloon", 0, TagPwstr, 0, u""},
      {u"ShowBalloon", 1, TagPwstr, 0, u"Информация:"},
      {u"ShowBalloon", 2, TagI4, 1, nullptr},
      {u"ShowBalloon", 3, TagI4, 900, nullptr},
      {u"SetTrayIcon", 0, TagPwstr, 0, u""},
      {u"CreateDesktopAlert", 0, TagPwstr, 0, u"Оповещение:"},
      {u"CreateDesktopAlert", 3, TagI4, 0, nullptr},
      {u"CreateDesktopAlert", 4, TagBool, 0, nullptr},
      {u"RepaintDesktopAlert", 0, TagPwstr, 0, u"Оповещение:"},
      {u"SetMainTimer", 0, TagI4, 60000, nullptr},
      {u"SetBackTimer", 0, TagI4, 60000, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(ToUtf8(r.method) + " " + std::to_string(r.param));
    const long m = object->FindMethod(r.method);
    ASSERT_GE(m, 0);
    Value v;
    ASSERT_TRUE(object->GetParamDefValue(m, r.param, &v));
    ASSERT_EQ(v.TagWord(), r.tag);
    if (r.tag == TagI4) {
      EXPECT_EQ(v.Int(), r.number);
    }
    if (r.tag == TagBool) {
      EXPECT_FALSE(v.BoolByte());
    }
    if (r.tag == TagPwstr) {
      EXPECT_EQ(v.Text(), r.text);
      host->memory.Free(v.Pointer());
    }
  }
  // Past the method's parameters there is no default.
  for (const auto& m : kMethods) {
    Value v;
    EXPECT_FALSE(object->GetParamDefValue(object->FindMethod(m.en), m.params, &v))
        << ToUtf8(m.en);
  }
  EXPECT_EQ(host->memory.AddInLive(), 0u);
}

// ---- Properties ---------------------------------------------------------------------------

TEST_F(AddIn, PropertiesKeepWhatIsWrittenAndVersionIsReadOnly) {
  for (const char16_t* name : {u"PropertyShowPopup", u"PropertyShowExtraItems"}) {
    SCOPED_TRACE(ToUtf8(name));
    auto initial = host->GetProp(*object, name);
    ASSERT_TRUE(initial);
    ASSERT_EQ(initial->TagWord(), TagBool);
    EXPECT_TRUE(initial->BoolByte());
    for (bool value : {false, false, true, false}) {
      EXPECT_TRUE(host->SetProp(*object, name, Arg::Bool(value)));
      auto read = host->GetProp(*object, name);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->BoolByte(), value);
    }
  }
  auto version = host->GetProp(*object, u"Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->TagWord(), TagPwstr);
  EXPECT_EQ(ToUtf8(version->Text()), NOTILKA_VERSION_TEXT);
  EXPECT_FALSE(host->SetProp(*object, u"Версия", Arg::Text(u"9.9.9")));
  EXPECT_EQ(ToUtf8(host->GetProp(*object, u"Version")->Text()), NOTILKA_VERSION_TEXT);
}

// The menu flags' reads are answered on the host's thread from copies the
// add-in's thread keeps: every path that changes the menu must renew them.
// A second object takes the icon over with the standard menu, so both flags
// read set again on either object.
TEST_F(AddIn, MenuFlagsReadWhatEachChangeOfTheMenuLeft) {
  const char16_t* names[] = {u"PropertyShowPopup", u"PropertyShowExtraItems"};
  const auto reads = [&](Component& c, const char16_t* name) {
    auto v = host->GetProp(c, name);
    return v ? std::optional<bool>(v->BoolByte() != 0) : std::nullopt;
  };
  for (const char16_t* name : names) EXPECT_TRUE(host->SetProp(*object, name, Arg::Bool(false)));
  for (const char16_t* name : names) EXPECT_EQ(reads(*object, name), false) << ToUtf8(name);
  Component* second = host->Attach(u"TV8Notilka");
  ASSERT_NE(second, nullptr);
  for (Component* c : {object, second}) {
    for (const char16_t* name : names) EXPECT_EQ(reads(*c, name), true) << ToUtf8(name);
  }
  EXPECT_TRUE(host->SetProp(*second, u"PropertyShowExtraItems", Arg::Bool(false)));
  EXPECT_EQ(reads(*object, u"PropertyShowExtraItems"), false);
  EXPECT_EQ(reads(*object, u"PropertyShowPopup"), true);
  host->Detach(second);
}

// ---- Reasons and the client's language ------------------------------------------------

// A notice in the client's language: the delay's parameter of the wrong
// kind.
std::u16string WrongKindNotice(bool english) {
  return english ? u"Method SleepTime (Задержка), parameter 1: expected a number, passed: the "
                   u"string \"abc\"; 0 is used"
                 : u"Метод SleepTime (Задержка), параметр 1: ожидается число, передано: строка "
                   u"\"abc\"; взято 0";
}

// Every part is carried out on Linux: no method says that it does not work
// on this system yet, in either language.
TEST_F(AddIn, NoMethodSaysItIsNotThereYet) {
  const char16_t* methods[] = {u"Хинт", u"Баллун", u"Иконка", u"Оповещение",
                               u"ОбновитьОповещение", u"УстановитьГлавныйТаймер",
                               u"УстановитьОбратныйТаймер", u"ОтключитьГлавныйТаймер",
                               u"УбратьИзПанелиЗадач"};
  for (const bool english : {false, true}) {
    if (english) Open(Client({u"en_US", std::u16string(u"en")}));
    for (const char16_t* m : methods) {
      SCOPED_TRACE(ToUtf8(m) + (english ? " en" : " ru"));
      const std::size_t before = host->Errors().size();
      EXPECT_TRUE(host->Call(*object, m).found);
      for (const auto& e : ErrorsSince(before)) {
        EXPECT_EQ(e.description.find(u"пока не работает в этой системе"), std::u16string::npos);
        EXPECT_EQ(e.description.find(u"does not work on this system yet"), std::u16string::npos);
      }
    }
    host->Call(*object, u"ОтключитьГлавныйТаймер");
  }
}

// With the balloons carried out: on a bus without a notification server
// (the rig's starts none on demand) the balloon succeeds, as on Windows
// without a shell, and the script is told why nothing shows.
TEST_F(AddIn, ABalloonWithoutANotificationServerSucceedsWithANotice) {
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "en" : "ru");
    if (english) Open(Client({u"en_US", std::u16string(u"en")}));
    const std::size_t before = host->Errors().size();
    const auto r = host->Call(*object, u"ShowBalloon",
                              {Arg::Text(u"t"), Arg::Text(u"h"), Arg::Int(1), Arg::Int(5)});
    const auto errors = ErrorsSince(before);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kAttention);
    EXPECT_EQ(errors[0].source, u"NOTILKA");
    EXPECT_EQ(errors[0].description,
              english ? u"No notification server on this desktop: the balloon is not shown"
                      : u"На рабочем столе нет сервера уведомлений: баллон не показан");
    EXPECT_EQ(errors[0].scode, 0);
  }
}

// The tray and the balloons work on Linux, with or without a panel: the
// hint and a picture that is no file succeed (the latter with its notice, as
// on Windows), and a balloon reports success also with no notification
// server on the bus, telling at most a notice (ADDIN_E_ATTENTION) so.
TEST_F(AddIn, TheTrayAndTheBalloonsWork) {
  for (const bool english : {false, true}) {
    if (english) Open(Client({u"en_US", std::u16string(u"en")}));
    SCOPED_TRACE(english ? "en" : "ru");
    std::size_t before = host->Errors().size();
    EXPECT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(u"Учёт: 3 новых документа")}).ok);
    EXPECT_TRUE(host->Call(*object, u"Хинт").ok);  // its default
    EXPECT_TRUE(host->Call(*object, u"Иконка").ok);
    EXPECT_EQ(ErrorsSince(before).size(), 0u);

    before = host->Errors().size();
    EXPECT_TRUE(host->Call(*object, u"Иконка", {Arg::Text(u"/nonexistent/икона.ico")}).ok);
    auto errors = ErrorsSince(before);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kAttention);

    before = host->Errors().size();
    EXPECT_TRUE(host->Call(*object, u"Баллун",
                           {Arg::Text(u"Текст"), Arg::Text(u"Заголовок"), Arg::Int(1),
                            Arg::Int(5)})
                    .ok);
    errors = ErrorsSince(before);
    EXPECT_LE(errors.size(), 1u);
    for (const auto& e : errors) EXPECT_EQ(e.code, kAttention) << ToUtf8(e.description);
  }
}

// The language of the reasons: the interface code where the client gives
// one, else the locale's language; Russian without either.
TEST(AddInLanguage, ReasonsComeInTheClientsLanguage) {
  struct Case {
    const char16_t* locale;
    std::optional<std::u16string> code;  // nullopt: the client never calls
    bool english;
  } cases[] = {
      {u"ru_RU", u"ru", false},
      {u"ru_RU", u"en", true},
      {u"en_US", u"ru", false},
      {u"en_US", u"en", true},
      {u"en_US", u"", true},   // empty code: the locale decides
      {u"ru_RU", u"", false},
      {u"", u"", false},       // neither: Russian
      {u"de_DE", std::nullopt, true},
      {u"ru_RU", std::nullopt, false},
      {u"", u"EN", true},
      {u"en_US", u"RU-ru", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.locale) + " / " + (c.code ? ToUtf8(*c.code) : "none"));
    Host host(Client({c.locale, c.code}));
    ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
    Component* object = host.Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(host.Call(*object, u"SleepTime", {Arg::Text(u"abc")}).ok);
    const auto errors = host.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].description, WrongKindNotice(c.english));
    // A later call of either kind changes the language of what follows.
    object->SetUserInterfaceLanguageCode(c.english ? u"ru" : u"en");
    host.Call(*object, u"SleepTime", {Arg::Text(u"abc")});
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_EQ(host.Errors()[1].description, WrongKindNotice(!c.english));
  }
}

// The interface code given as a null text is no code: the locale decides.
TEST(AddInLanguage, ANullInterfaceCodeIsNoCode) {
  Host host(Client({u"en_US", std::u16string(u"ru")}));
  ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
  Component* object = host.Attach(u"TV8Notilka");
  ASSERT_NE(object, nullptr);
  auto* fourth = reinterpret_cast<UserLanguageBase*>(
      reinterpret_cast<void**>(object->Object()) + 3);
  fourth->SetUserInterfaceLanguageCode(nullptr);
  host.Call(*object, u"SleepTime", {Arg::Text(u"abc")});
  ASSERT_EQ(host.Errors().size(), 1u);
  EXPECT_EQ(host.Errors()[0].description, WrongKindNotice(true));
  object->SetLocale(u"ru_RU");
  host.Call(*object, u"SleepTime", {Arg::Text(u"abc")});
  ASSERT_EQ(host.Errors().size(), 2u);
  EXPECT_EQ(host.Errors()[1].description, WrongKindNotice(false));
}

// A parameter of the wrong kind: a notice with the reason, and the call goes
// on with the kind's zero.
TEST_F(AddIn, AParameterOfTheWrongKindIsNoticed) {
  struct Case {
    Arg arg;
    const char16_t* ru;
    const char16_t* en;
  } cases[] = {
      {Arg::Text(u"abc"),
       u"Метод SleepTime (Задержка), параметр 1: ожидается число, передано: строка \"abc\"; "
       u"взято 0",
       u"Method SleepTime (Задержка), parameter 1: expected a number, passed: the string "
       u"\"abc\"; 0 is used"},
      {Arg::Double(1.5), nullptr, nullptr},  // a number: nothing to tell
      {Arg::Text(u"20"), nullptr, nullptr},  // a text that is a number
      {Arg::Int(5), nullptr, nullptr},
  };
  for (const bool english : {false, true}) {
    object->SetUserInterfaceLanguageCode(english ? u"en" : u"ru");
    for (const auto& c : cases) {
      const std::size_t before = host->Errors().size();
      auto r = host->Call(*object, u"SleepTime", {c.arg});
      EXPECT_TRUE(r.ok);
      const auto errors = ErrorsSince(before);
      if (!c.ru) {
        EXPECT_TRUE(errors.empty());
        continue;
      }
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, kAttention);
      EXPECT_EQ(errors[0].scode, 0);
      EXPECT_EQ(errors[0].description, english ? c.en : c.ru);
    }
  }
}

// Random records of every tag, 64 bytes with the tag at 60, into every
// method that neither blocks nor ends the process and into the properties:
// nothing crashes, the host sees no breach, and the result record is
// touched only by what answers one.
TEST_F(AddIn, RandomRecordsOfEveryTag) {
  std::mt19937 rng(0x1C0FFEE);
  std::vector<void*> owned;
  const auto make = [&] {
    Value v;
    for (auto& byte : v.bytes) byte = static_cast<unsigned char>(rng());
    std::uint16_t tag = static_cast<std::uint16_t>(rng() % 26);
    if (rng() % 8 == 0) tag = static_cast<std::uint16_t>(rng());
    // The kind is the tag's low 12 bits; the bits above are flags.
    const std::uint16_t kind = tag & 0xFFF;
    if (kind == TagInterface) tag = TagEmpty;  // a pointer to an object the host made
    v.SetTag(tag);
    if (kind == TagPstr || kind == TagBlob || kind == TagPwstr) {
      const std::size_t n = rng() % 40;
      const std::size_t unit = kind == TagPwstr ? 2 : 1;
      auto* p = static_cast<unsigned char*>(host->memory.Allocate((n + 1) * unit));
      owned.push_back(p);
      for (std::size_t k = 0; k < n * unit; ++k) p[k] = static_cast<unsigned char>(rng() | 1);
      p[n * unit] = 0;
      if (unit == 2) p[n * unit + 1] = 0;
      v.SetPointer(rng() % 8 ? p : nullptr);
      v.SetLength(static_cast<std::uint32_t>(n));
    }
    return v;
  };
  const char16_t* methods[] = {u"SetHint", u"ShowBalloon", u"SetTrayIcon",
                               u"CreateDesktopAlert", u"RepaintDesktopAlert", u"SetMainTimer",
                               u"SetBackTimer", u"KillMainTimer", u"HideFromTaskPanel"};
  BreachCapture capture;
  const std::size_t failuresBefore = CaughtFailures().count;
  for (const char16_t* name : methods) {
    const long m = object->FindMethod(name);
    ASSERT_GE(m, 0);
    const long count = object->GetNParams(m);
    for (int call = 0; call < 1000; ++call) {
      std::vector<Value> params(static_cast<std::size_t>(count ? count : 1));
      for (long k = 0; k < count; ++k) params[static_cast<std::size_t>(k)] = make();
      Value result;
      result.SetTag(0x24);
      object->CallAsFunc(m, &result, params.data(), count);
      ASSERT_EQ(result.TagWord(), 0x24) << ToUtf8(name) << " call " << call;
    }
  }
  for (int k = 0; k < 20000; ++k) {
    const long p = static_cast<long>(rng() % 3);
    Value v = make();
    if (rng() % 2) {
      ASSERT_TRUE(object->GetPropVal(p, &v)) << k;
      if (v.TagWord() == TagPwstr) host->memory.Free(v.Pointer());
    } else {
      object->SetPropVal(p, &v);
    }
  }
  for (void* p : owned) {
    if (host->memory.IsLive(p)) host->memory.Free(p);
  }
  EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  EXPECT_EQ(host->memory.AddInLive(), 0u);
  EXPECT_EQ(CaughtFailures().count, failuresBefore) << CaughtFailures().last;
}

// ---- The process ----------------------------------------------------------------------

TEST_F(AddIn, SleepTimeBlocksTheCaller) {
  struct Case {
    std::int32_t ms;
    double least;
    double most;
  } cases[] = {{300, 290, 3000}, {0, 0, 200}, {-5, 0, 200}};
  for (const auto& c : cases) {
    const double start = NowMs();
    EXPECT_TRUE(host->Call(*object, u"SleepTime", {Arg::Int(c.ms)}).ok);
    const double took = NowMs() - start;
    EXPECT_GE(took, c.least) << c.ms;
    EXPECT_LE(took, c.most) << c.ms;
  }
}

// dlclose unmaps the add-in, and loading it again gives a fresh one.
TEST(AddInLoad, TheUnloadUnmapsTheObjectEveryTime) {
  for (int round = 0; round < 3; ++round) {
    Host host(Client());
    ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
    Component* object = host.Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(host.SetProp(*object, u"PropertyShowPopup", Arg::Bool(false)));
    BreachCapture capture;
    EXPECT_TRUE(host.Unload());
    EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
    void* still = dlopen(NOTILKA_ADDIN, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "round " << round;
    if (still) dlclose(still);
  }
}

// A load, a session and an unload leave nothing behind: no mapping of the
// add-in, no thread, no descriptor. (The heap's count is not compared: the
// allocator's per-thread caches count as in use, and a dlopen and dlclose of
// the probe alone moves it by a few hundred bytes. Traced with the C
// library's malloc tracing, a session frees every allocation.)
TEST(AddInLoad, ASessionLeavesNothingBehind) {
  const auto session = [] {
    Host host(Client({u"en_US", std::u16string(u"en")}));
    ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
    Component* object = host.Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
    host.Call(*object, u"SetHint", {Arg::Text(u"x")});
    host.Call(*object, u"SleepTime", {Arg::Text(u"abc")});
    host.SetProp(*object, u"PropertyShowExtraItems", Arg::Bool(false));
    host.GetProp(*object, u"Version");
    ASSERT_TRUE(host.Unload());
  };
  session();  // the host's own first-use allocations
  QueuedEvents();
  const std::size_t threads = ThreadCount();
  const std::size_t descriptors = OpenDescriptors().size();
  for (int round = 0; round < 3; ++round) session();
  EXPECT_EQ(MappingsOf(NOTILKA_ADDIN), 0u);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(OpenDescriptors().size(), descriptors);
}

// The guard's failure through the Linux sink: one line in the system log,
// marked "notilka" once, which the host reads back as the add-in's failure.
TEST(AddInFailureSink, AGuardsLineReachesTheSystemLogMarkedAsOurs) {
  const AddInFailures before = CaughtFailures();
  notilka::platform::NoteFailure("GetPropVal", "bad value");
  const AddInFailures after = CaughtFailures();
  EXPECT_EQ(after.count, before.count + 1);
  EXPECT_EQ(after.reported, notilka::platform::FailureCount());
  EXPECT_EQ(after.last, "GetPropVal: bad value");
  const auto log = SystemLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().priority & 7, 3);  // LOG_ERR
  EXPECT_EQ(log.back().text, "notilka: failure " +
                                 std::to_string(notilka::platform::FailureCount()) +
                                 ": GetPropVal: bad value\n");
}

}  // namespace
