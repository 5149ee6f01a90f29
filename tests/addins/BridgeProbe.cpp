// Test classes for the bridge: an add-in that registers several classes with
// methods, properties and defaults of every kind, and reports what its
// handlers receive as external events (source "PROBE").
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;

namespace {

void Raise(const wchar_t* message, const std::wstring& data) {
  CallExternalEvent(EventConnection(), L"PROBE", message, data.c_str());
}

class TBridgeProbe : public TV8UserObject {};
class TSecond : public TV8UserObject {};
class TBroken : public TV8UserObject {
 public:
  TBroken() { throw std::runtime_error("construction fails"); }
};

bool ProbeFlag = false;

std::wstring DescribeParams(tVariant* params, std::int32_t count) {
  std::wstring out;
  for (std::int32_t k = 0; k < count; ++k) {
    tVariant* v = params + k;
    wchar_t buf[96];
    std::swprintf(buf, 96, L"tag=%u int=%ld bool=%d text=", VariantType(v),
                  static_cast<long>(GetValueInt(v)), GetValueBool(v) ? 1 : 0);
    if (k) out += L';';
    out += buf;
    out += GetValueText(v);
  }
  return out;
}

bool Echo(TV8UserObject*, tVariant*, tVariant* params, std::int32_t count) {
  Raise(L"ECHO", DescribeParams(params, count));
  return true;
}
bool NoParams(TV8UserObject*, tVariant*, tVariant*, std::int32_t count) {
  Raise(L"NOPARAMS", std::to_wstring(count));
  return true;
}
bool Dup1(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(L"DUP1", L"");
  return true;
}
bool Dup2(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(L"DUP2", L"");
  return true;
}
bool Proc(TV8UserObject*, tVariant* params, std::int32_t count) {
  Raise(L"PROC", DescribeParams(params, count));
  return true;
}
bool Fail(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return false; }
bool Throw(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  throw std::runtime_error("handler fails");
}
// Leaves a host text in the result record, as a function with a text result
// would; called as a procedure, the bridge must release it.
bool MakeText(TV8UserObject* object, tVariant* result, tVariant*, std::int32_t) {
  WCHAR_T* text = MakeHostText(object->MemManager, L"result");
  SetVariantPointer(result, text);
  SetVariantLength(result, 6);
  SetVariantTypeWord(result, VTYPE_PWSTR);
  return text != nullptr;
}
bool Partial(TV8UserObject*, tVariant*, tVariant* params, std::int32_t count) {
  Raise(L"PARTIAL", DescribeParams(params, count));
  return true;
}
bool MainWindowClass(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  char name[256] = {};
  if (HostMainWindow()) GetClassNameA(HostMainWindow(), name, sizeof name);
  Raise(L"MAINWINDOW", HostMainWindow() ? AnsiToWide(name) : std::wstring(L"none"));
  return true;
}
// What the object was told of its client's language: "locale|code".
bool Language(TV8UserObject* object, tVariant*, tVariant*, std::int32_t) {
  Raise(L"LANGUAGE", object->Locale + L"|" + object->UserInterfaceLanguage);
  return true;
}
bool Ping(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  Raise(L"PONG", L"");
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
  TClassReg* probe = AddComponentClass(UserClassOf<TBridgeProbe>(), L"BridgeProbe",
                                             L"TBridgeProbe");
  TMethReg* m = probe->AddFunction(L"Echo", L"Эхо", &Echo, 5);
  m->DefParams->SetDefInt(42, 1);
  m->DefParams->SetDefBool(true, 2);
  m->DefParams->SetDefString(L"текст", 3);
  m->DefParams->SetDefString(nullptr, 4);
  m->DefParams->SetDefString(L"", 5);
  probe->AddFunction(L"NoParams", L"БезПараметров", &NoParams, 0);
  probe->AddFunction(L"Dup", L"Дубль", &Dup1, 0);
  probe->AddFunction(L"Dup", L"Дубль", &Dup2, 0);
  m = probe->AddProcedure(L"Proc", L"Процедура", &Proc, 1);
  m->DefParams->SetDefInt(-7, 1);
  probe->AddFunction(L"Fail", L"Отказ", &Fail, 0);
  probe->AddFunction(L"Throw", L"Исключение", &Throw, 0);
  probe->AddFunction(L"MakeText", L"СделатьТекст", &MakeText, 0);
  m = probe->AddFunction(L"Partial", L"Частично", &Partial, 3);
  m->DefParams->SetDefInt(1, 1);
  m->DefParams->SetDefInt(2, 2);
  probe->AddFunction(L"MainWindowClass", L"КлассГлавногоОкна", &MainWindowClass, 0);

  probe->AddProperty(L"Flag", L"Флаг", true, true, &FlagProperty);
  probe->AddProperty(L"Flag", L"ВтороеИмя", true, true, &FlagProperty);
  probe->AddProperty(L"NoHandler", L"БезОбработчика", true, false, nullptr);
  probe->AddProperty(L"Throwing", L"Бросающее", false, true, &ThrowingProperty);

  TClassReg* second = AddComponentClass(UserClassOf<TSecond>(), L"Second", L"TSecond");
  second->AddFunction(L"Ping", L"Пинг", &Ping, 0);
  second->AddFunction(L"Language", L"Язык", &Language, 0);

  AddComponentClass(UserClassOf<TSecond>(), L"Shadow", L"TBridgeProbe");
  AddComponentClass(UserClassOf<TBroken>(), L"Broken", L"TBroken");
  static const TV8UserClass nullClass{[]() -> TV8UserObject* { return nullptr; }};
  AddComponentClass(&nullClass, L"Null", L"TNull");
}

void DestroyMenuThatFails() { throw std::runtime_error("menu destruction fails"); }

}  // namespace

namespace notilka::bridge {
const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{&Register, nullptr, &DestroyMenuThatFails};
  return hooks;
}
}  // namespace notilka::bridge
