// Start-up registration of TV8Notilka and the hooks the bridge runs.
//
// Letters that look alike are written as escapes: \u0421 is the Cyrillic
// capital Es, which differs from the Latin C in several of these texts.
#include "Notilka.h"

namespace notilka::component {

using bridge::TClassReg;
using bridge::TMethReg;
using bridge::UserClassOf;

#ifndef NOTILKA_VERSION_TEXT
#error "NOTILKA_VERSION_TEXT must be the text of the file VERSION"
#endif

bool VersionProperty(TV8UserObject* object, tVariant* value, bool reading) {
  if (!reading) return false;
  return bridge::SetValueText(object, value, u"" NOTILKA_VERSION_TEXT);
}

bool ReadVersion(TV8UserObject* object, tVariant* value) {
  return VersionProperty(object, value, true);
}

void RegisterComponent() {
  TClassReg* cls = bridge::AddComponentClass(UserClassOf<TV8Notilka>(), u"V8Notilka", u"TV8Notilka");
  TMethReg* m;

  m = cls->AddFunction(u"SleepTime", u"Задержка", &SleepTime, 1);
  m->DefParams->SetDefInt(50, 1);

  m = cls->AddFunction(u"SetHint", u"Хинт", &SetHint, 1);
  m->DefParams->SetDefString(u"1\u0421:Предприятие", 1);

  m = cls->AddFunction(u"ShowBalloon", u"Баллун", &ShowBalloon, 4);
  m->DefParams->SetDefString(u"", 1);
  m->DefParams->SetDefString(u"Информация:", 2);
  m->DefParams->SetDefInt(1, 3);
  m->DefParams->SetDefInt(900, 4);

  m = cls->AddFunction(u"SetTrayIcon", u"Иконка", &SetTrayIcon, 1);
  m->DefParams->SetDefString(u"", 1);

  m = cls->AddFunction(u"CreateDesktopAlert", u"Оповещение", &CreateDesktopAlert, 6);
  m->DefParams->SetDefString(u"Оповещение:", 1);
  m->DefParams->SetDefString(nullptr, 2);
  m->DefParams->SetDefString(nullptr, 3);
  m->DefParams->SetDefInt(0, 4);
  m->DefParams->SetDefBool(false, 5);
  m->DefParams->SetDefString(nullptr, 6);

  m = cls->AddFunction(u"RepaintDesktopAlert", u"ОбновитьОповещение", &RepaintDesktopAlert, 2);
  m->DefParams->SetDefString(u"Оповещение:", 1);
  m->DefParams->SetDefString(nullptr, 2);

  m = cls->AddFunction(u"SetMainTimer", u"УстановитьГлавныйТаймер", &SetMainTimer, 1);
  m->DefParams->SetDefInt(60000, 1);

  m = cls->AddFunction(u"SetBackTimer", u"УстановитьОбратныйТаймер", &SetBackTimer, 1);
  m->DefParams->SetDefInt(60000, 1);

  cls->AddFunction(u"KillMainTimer", u"ОтключитьГлавныйТаймер", &KillMainTimer, 0);
  cls->AddFunction(u"HideFromTaskPanel", u"УбратьИзПанелиЗадач", &HideFromTaskPanel, 0);
  cls->AddFunction(u"KillMe", u"Убить1\u0421", &KillMe, 0);

  cls->AddProperty(u"PropertyShowPopup", u"ПоказыватьМеню", true, true, &ShowMenuProperty,
                   &ReadShowMenu);
  cls->AddProperty(u"PropertyShowExtraItems", u"ПоказыватьДополнительныеПунктыМеню", true, true,
                   &ShowExtraItemsProperty, &ReadShowExtraItems);
  cls->AddProperty(u"Version", u"Версия", true, false, &VersionProperty, &ReadVersion);
}

}  // namespace notilka::component

namespace notilka::bridge {

namespace {
// The library's one icon goes, also when the process is ending and the
// icon's component is never destroyed: the notification area would keep it
// as a ghost.
void RemoveShellIcons() { platform::RemoveLastTrayIcon(); }

void DestroyMenus() {
  auto& state = component::State();
  delete state.TrayMenu;  // leaves its owner, the tray icon; takes its entries along
  state.TrayMenu = nullptr;
  state.CloseItem = state.HideItem = state.ShowItem = state.ExtItem1 = state.ExtItem2 = nullptr;
  component::PublishMenuFlags();
}
}  // namespace

const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{&component::RegisterComponent, &RemoveShellIcons,
                                     &DestroyMenus, &component::UnloadComponent};
  return hooks;
}

}  // namespace notilka::bridge
