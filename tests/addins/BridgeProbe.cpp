// Test classes for the bridge: an add-in that registers several classes with
// methods, properties and defaults of every kind, and reports what its
// handlers receive as external events (source "PROBE").
#include <cstdio>
#include <stdexcept>
#include <string>

#include "ProbeSupport.h"
#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;
using notilka::probe::Widened;

namespace {

void Raise(const char16_t* message, const std::u16string& data) {
  CallExternalEvent(EventConnection(), u"PROBE", message, data.c_str());
}

class TBridgeProbe : public TV8UserObject {};
class TSecond : public TV8UserObject {};
class TBroken : public TV8UserObject {
 public:
  TBroken() { throw std::runtime_error("construction fails"); }
};

bool ProbeFlag = false;

std::u16string DescribeParams(tVariant* params, std::int32_t count) {
  std::u16string out;
  for (std::int32_t k = 0; k < count; ++k) {
    tVariant* v = params + k;
    char buf[96];
    std::snprintf(buf, sizeof buf, "tag=%u int=%ld bool=%d text=",
                  static_cast<unsigned>(VariantType(v)), static_cast<long>(GetValueInt(v)),
                  GetValueBool(v) ? 1 : 0);
    if (k) out += u';';
    out += Widened(buf);
    out += GetValueText(v);
  }
  return out;
}

bool Echo(TV8UserObject*, tVariant*, tVariant* params, std::int32_t count) {
  Raise(u"ECHO", DescribeParams(params, count));
  return true;
}
bool NoParams(TV8UserObject*, tVariant*, tVariant*, std::int32_t count) {
  Raise(u"NOPARAMS", Widened(std::to_string(count)));
  return true;
}
bool Dup1(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(u"DUP1", u"");
  return true;
}
bool Dup2(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(u"DUP2", u"");
  return true;
}
bool Proc(TV8UserObject*, tVariant* params, std::int32_t count) {
  Raise(u"PROC", DescribeParams(params, count));
  return true;
}
bool Fail(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return false; }
bool Throw(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  throw std::runtime_error("handler fails");
}
// Leaves a host text in the result record, as a function with a text result
// would; called as a procedure, the bridge must release it.
bool MakeText(TV8UserObject* object, tVariant* result, tVariant*, std::int32_t) {
  WCHAR_T* text = MakeHostText(object->MemManager, u"result");
  SetVariantPointer(result, text);
  SetVariantLength(result, 6);
  SetVariantTypeWord(result, VTYPE_PWSTR);
  return text != nullptr;
}
bool Partial(TV8UserObject*, tVariant*, tVariant* params, std::int32_t count) {
  Raise(u"PARTIAL", DescribeParams(params, count));
  return true;
}
bool MainWindowClass(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(u"MAINWINDOW", notilka::probe::DescribeMainWindow(HostMainWindow()));
  return true;
}
// What the object was told of its client's language: "locale|code".
bool Language(TV8UserObject* object, tVariant*, tVariant*, std::int32_t) {
  Raise(u"LANGUAGE", object->Locale + u"|" + object->UserInterfaceLanguage);
  return true;
}
bool Ping(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(u"PONG", u"");
  return true;
}

bool FlagProperty(TV8UserObject* object, tVariant* value, bool reading) {
  if (reading) {
    SetValueBool(object, value, ProbeFlag);
  } else {
    ProbeFlag = GetValueBool(value);
  }
  return true;
}
bool ThrowingProperty(TV8UserObject*, tVariant*, bool) {
  throw std::runtime_error("property fails");
}

void Register() {
  TClassReg* probe = AddComponentClass(UserClassOf<TBridgeProbe>(), u"BridgeProbe",
                                             u"TBridgeProbe");
  TMethReg* m = probe->AddFunction(u"Echo", u"Эхо", &Echo, 5);
  m->DefParams->SetDefInt(42, 1);
  m->DefParams->SetDefBool(true, 2);
  m->DefParams->SetDefString(u"текст", 3);
  m->DefParams->SetDefString(nullptr, 4);
  m->DefParams->SetDefString(u"", 5);
  probe->AddFunction(u"NoParams", u"БезПараметров", &NoParams, 0);
  probe->AddFunction(u"Dup", u"Дубль", &Dup1, 0);
  probe->AddFunction(u"Dup", u"Дубль", &Dup2, 0);
  m = probe->AddProcedure(u"Proc", u"Процедура", &Proc, 1);
  m->DefParams->SetDefInt(-7, 1);
  probe->AddFunction(u"Fail", u"Отказ", &Fail, 0);
  probe->AddFunction(u"Throw", u"Исключение", &Throw, 0);
  probe->AddFunction(u"MakeText", u"СделатьТекст", &MakeText, 0);
  m = probe->AddFunction(u"Partial", u"Частично", &Partial, 3);
  m->DefParams->SetDefInt(1, 1);
  m->DefParams->SetDefInt(2, 2);
  probe->AddFunction(u"MainWindowClass", u"КлассГлавногоОкна", &MainWindowClass, 0);

  probe->AddProperty(u"Flag", u"Флаг", true, true, &FlagProperty);
  probe->AddProperty(u"Flag", u"ВтороеИмя", true, true, &FlagProperty);
  probe->AddProperty(u"NoHandler", u"БезОбработчика", true, false, nullptr);
  probe->AddProperty(u"Throwing", u"Бросающее", false, true, &ThrowingProperty);

  TClassReg* second = AddComponentClass(UserClassOf<TSecond>(), u"Second", u"TSecond");
  second->AddFunction(u"Ping", u"Пинг", &Ping, 0);
  second->AddFunction(u"Language", u"Язык", &Language, 0);

  AddComponentClass(UserClassOf<TSecond>(), u"Shadow", u"TBridgeProbe");
  AddComponentClass(UserClassOf<TBroken>(), u"Broken", u"TBroken");
  static const TV8UserClass nullClass{[]() -> TV8UserObject* { return nullptr; }};
  AddComponentClass(&nullClass, u"Null", u"TNull");
}

void DestroyMenuThatFails() { throw std::runtime_error("menu destruction fails"); }

}  // namespace

namespace notilka::bridge {
const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{&Register, nullptr, &DestroyMenuThatFails};
  return hooks;
}
}  // namespace notilka::bridge
