// Construction and destruction, events, the tray icon, its menu and the
// window commands.
#include "Notilka.h"
#include "platform/MainWindow.h"

namespace notilka::component {

using bridge::HostMainWindow;

namespace {
// The one owner of the library's module-level state. Whatever order first
// use gave, its teardown goes in this order: the component's state (the
// current alert, the timers, the icons with their menus), then the alert
// subsystem's shared lists, which the alert's destruction still uses. It
// runs when the library's static objects end, also at the end of a process
// whose host never destroyed its object.
class TLibraryState {
 public:
  // The menu command identifiers are made first, so that they outlive the
  // state: its menu items give theirs back when it ends. Inside a process's
  // exit the state may end before any unload step has destroyed the menus.
  TLibraryState() { platform::MenuCommandIds(); }
  TLibraryState(const TLibraryState&) = delete;
  TLibraryState& operator=(const TLibraryState&) = delete;
  ~TLibraryState() {
    bridge::GuardedVoid("teardown: component state", [&] { component_.reset(); });
    bridge::GuardedVoid("teardown: alert lists", [] { alerts::ReleaseSharedAlertState(); });
  }

  TModuleState& Component() {
    if (!component_) component_ = std::make_unique<TModuleState>();
    return *component_;
  }

 private:
  std::unique_ptr<TModuleState> component_;
};

TLibraryState libraryState;
}  // namespace

TModuleState& State() { return libraryState.Component(); }

// ---- Texts and events -------------------------------------------------------------

std::u16string ParamText(const tVariant* param) { return bridge::GetValueText(param); }

void RaiseHostEvent(const char16_t* message, const std::u16string& data) {
  bridge::CallExternalEvent(bridge::EventConnection(), u"NOTILKA", message, data.c_str());
}

// ---- Construction ---------------------------------------------------------------------

namespace {
// Construction's settings of the icon, the same for an icon put up now and
// for one taken over: on an icon already in the notification area each is a
// modification in place, so that it neither moves nor flickers. Timers, the
// balloon and its texts stay as they are.
void GiveIconConstructionState(TModuleState& s) {
  TTI* icon = s.TrayIcon;
  icon->Enabled = true;
  icon->WantEnterExitEvents = true;
  icon->SetShowHint(true);
  icon->SetHint(u"1C: Предприятие");  // Latin C and a space

  platform::TIcon picture;
  // The standard icon size for the display scale. The icon group holds, for
  // each usual scale, the small-size drawing doubled pixel for pixel at that
  // size, so that the notification area's halving shows the drawing exactly.
  picture.LoadFromResource(u"C1", platform::TTrayIconComponent::IconSize());
  icon->SetIcon(picture);
  icon->SetIconVisible(true);

  icon->OnClick = [icon](platform::TComponent* sender) { icon->TrayIconClick(sender); };
  icon->OnDblClick = [icon](platform::TComponent* sender) { icon->TrayIconDblClick(sender); };
  icon->OnBalloonHintTimeout = [icon](platform::TComponent* sender) {
    icon->BalloonHintTimeout(sender);
  };
  icon->OnBalloonHintClick = [icon](platform::TComponent* sender) {
    icon->BalloonHintClick(sender);
  };

  s.BalloonEnded = false;

  if (!s.TrayMenu) {
    s.TrayMenu = new platform::TPopupMenu(icon);  // owned by the icon
    BuildTrayMenu();
  } else {
    // The standard menu again. Its entries stay: a menu that is open now
    // (the object made from an event handler run inside the menu's loop)
    // still clicks the entry it shows.
    s.TrayMenu->SetRootVisible(true);
    for (platform::TMenuItem* item : {s.CloseItem, s.HideItem, s.ShowItem, s.ExtItem1, s.ExtItem2}) {
      if (item) item->Visible = true;
    }
  }
  icon->PopupMenu = s.TrayMenu;
  s.HiddenFromTaskPanel = false;
  PublishMenuFlags();
}
}  // namespace

TV8Notilka::TV8Notilka() {
  TModuleState& s = State();
  if (!s.TrayIcon) {
    auto owner = std::make_unique<platform::TWinControl>(nullptr, HostMainWindow(), 0, 0, 20, 20);
    s.TrayIcon = new TTI(owner.get());  // owned by the control
    s.OwnerControl = std::move(owner);
  }
  GiveIconConstructionState(s);
}

TV8Notilka::~TV8Notilka() { State().CurrentAlert.reset(); }

bool TV8Notilka::DoInit() {
  const bool ok = TV8UserObject::DoInit();
  // A host that refuses keeps its own depth; the object works all the same.
  bridge::CallSetEventBufferDepth(Connection, kEventBufferDepth);
  return ok;
}

// ---- Unload ---------------------------------------------------------------------------------

void UnloadComponent() {
  TModuleState& s = State();
  s.BalloonStopTimer.reset();
  s.MainTimer.reset();
  s.BackTimer.reset();
  s.CurrentAlert.reset();
  alerts::FlushReleasedAlertWindows();
  // The control takes the tray icon (and the icon its menu) with it.
  s.OwnerControl.reset();
  s.TrayIcon = nullptr;
  s.TrayMenu = nullptr;
  s.CloseItem = s.HideItem = s.ShowItem = s.ExtItem1 = s.ExtItem2 = nullptr;
  PublishMenuFlags();
  s.BalloonText.clear();
  s.BalloonTitle.clear();
  platform::UnregisterWindowClasses();
}

// ---- Clicks and window commands --------------------------------------------------------------

void TTI::TrayIconClick(platform::TComponent*) {
  RaiseHostEvent(u"TRAY_ICON_CLICK", Hint());
}

void TTI::TrayIconDblClick(platform::TComponent* sender) {
  TrayIconShowMain(sender);
  RaiseHostEvent(u"TRAY_ICON_DBLCLICK", Hint());
}

void BringMainWindowForward() { platform::ShowWindowForward(HostMainWindow()); }

void TTI::TrayIconShowMain(platform::TComponent*) {
  BringMainWindowForward();
  if (State().HiddenFromTaskPanel) {
    // Shown again, the window is taken off the task panel afresh, so that
    // it stays off it.
    platform::PutBackOnTaskPanel(HostMainWindow());
    platform::TakeOffTaskPanel(HostMainWindow());
  }
}

void TTI::TrayIconHideMain(platform::TComponent*) { platform::HideWindow(HostMainWindow()); }

void TTI::TrayIconClose(platform::TComponent*) { platform::CloseWindow(HostMainWindow()); }

void TTI::TrayIconExtMessage1(platform::TComponent*) {
  RaiseHostEvent(u"EXT_MESSAGE1_CLICK", std::u16string());
}

void TTI::TrayIconExtMessage2(platform::TComponent*) {
  RaiseHostEvent(u"EXT_MESSAGE2_CLICK", std::u16string());
}

// ---- The menu ----------------------------------------------------------------------------------

namespace {

using Handler = void (TTI::*)(platform::TComponent*);

platform::TMenuItem* AppendItem(const char16_t* caption, Handler handler) {
  TModuleState& s = State();
  auto* item = new platform::TMenuItem(s.TrayMenu);
  item->Caption = caption;
  item->Enabled = true;
  item->Default = false;
  TTI* icon = s.TrayIcon;
  item->OnClick = [icon, handler](platform::TComponent*) { (icon->*handler)(icon); };
  s.TrayMenu->Add(item);
  item->Visible = true;
  return item;
}

}  // namespace

void BuildTrayMenu() {
  TModuleState& s = State();
  s.CloseItem = AppendItem(u"Закрыть 1C", &TTI::TrayIconClose);  // Latin C
  s.HideItem = AppendItem(u"Спрятать окно 1\u0421", &TTI::TrayIconHideMain);
  s.ShowItem = AppendItem(u"Показать окно 1\u0421", &TTI::TrayIconShowMain);
  s.ExtItem1 = AppendItem(u"Внешнее событие 1", &TTI::TrayIconExtMessage1);
  s.ExtItem2 = AppendItem(u"Внешнее событие 2", &TTI::TrayIconExtMessage2);
}

// The two menu properties are two flags: the menu's root ("ПоказыватьМеню")
// and the extra entries ("ПоказыватьДополнительныеПунктыМеню"). Each reads
// back what was written last, a write of the value it has changes nothing,
// and the menu shows the extra entries only while both are set.
bool ShowMenuProperty(TV8UserObject* object, tVariant* value, bool reading) {
  TModuleState& s = State();
  if (reading) return ReadShowMenu(object, value);
  if (!s.TrayMenu || !s.TrayIcon) return false;
  CheckPropertyKind(object, u"ПоказыватьМеню", value, ParamKind::Boolean);
  const bool show = bridge::GetValueBool(value);
  if (show == s.TrayMenu->RootVisible()) return true;
  s.TrayMenu->SetRootVisible(show);
  PublishMenuFlags();
  s.TrayIcon->Refresh();
  return true;
}

bool ShowExtraItemsProperty(TV8UserObject* object, tVariant* value, bool reading) {
  TModuleState& s = State();
  if (reading) return ReadShowExtraItems(object, value);
  if (!s.TrayMenu || !s.TrayIcon || !s.ExtItem1 || !s.ExtItem2) return false;
  CheckPropertyKind(object, u"ПоказыватьДополнительныеПунктыМеню", value, ParamKind::Boolean);
  const bool show = bridge::GetValueBool(value);
  if (show == s.ExtItem1->Visible) return true;
  s.ExtItem1->Visible = show;
  s.ExtItem2->Visible = show;
  PublishMenuFlags();
  s.TrayIcon->Refresh();
  return true;
}

void PublishMenuFlags() {
  TModuleState& s = State();
  const bool menu = s.TrayMenu && s.TrayIcon;
  const auto flag = [](bool shown) { return static_cast<std::int8_t>(shown ? 1 : 0); };
  s.ShownMenuFlag.store(menu ? flag(s.TrayMenu->RootVisible()) : TModuleState::kNoMenu,
                        std::memory_order_release);
  s.ShownExtraFlag.store(menu && s.ExtItem1 && s.ExtItem2 ? flag(s.ExtItem1->Visible)
                                                          : TModuleState::kNoMenu,
                         std::memory_order_release);
}

namespace {
bool ReadFlag(TV8UserObject* object, tVariant* value, const std::atomic<std::int8_t>& flag) {
  const std::int8_t shown = flag.load(std::memory_order_acquire);
  if (shown == TModuleState::kNoMenu) return false;
  bridge::SetValueBool(object, value, shown == 1);
  return true;
}
}  // namespace

bool ReadShowMenu(TV8UserObject* object, tVariant* value) {
  return ReadFlag(object, value, State().ShownMenuFlag);
}

bool ReadShowExtraItems(TV8UserObject* object, tVariant* value) {
  return ReadFlag(object, value, State().ShownExtraFlag);
}

// ---- Methods ------------------------------------------------------------------------------------

bool SetHint(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"SetHint", u"Хинт", params, {ParamKind::Text});
  if (!SystemCarriesOut(object, platform::TSystemPart::TrayIcon, u"SetHint",
                        u"Хинт")) {
    return false;
  }
  TModuleState& s = State();
  const std::u16string hint = ParamText(params);
  if (!s.TrayIcon) return false;
  s.TrayIcon->SetHint(hint);
  s.TrayIcon->Refresh();
  return true;
}

bool SetTrayIcon(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"SetTrayIcon", u"Иконка", params, {ParamKind::Text});
  if (!SystemCarriesOut(object, platform::TSystemPart::TrayIcon, u"SetTrayIcon",
                        u"Иконка")) {
    return false;
  }
  TModuleState& s = State();
  const std::u16string path = ParamText(params);
  if (!s.TrayIcon) return false;
  bool ok = true;
  // A file that exists but is no icon leaves the picture as it was and is
  // reported as a failure, with its reason; a path with no file leaves it
  // too, and is told as a notice.
  const bool exists = platform::FileExists(path);
  if (exists) ok = s.TrayIcon->LoadIconFromFile(path);
  s.TrayIcon->Refresh();
  if (!ok) {
    ReportUnreadablePicture(object, path, PictureKind::Icon);
  } else if (!exists && !path.empty()) {
    ReportNotice(object,
                 ReasonText(ReasonLanguageOf(object), TReasonText::IconFileMissing, {path}));
  }
  return ok;
}

bool HideFromTaskPanel(TV8UserObject* object, tVariant*, tVariant*, std::int32_t) {
  if (!SystemCarriesOut(object, platform::TSystemPart::MainWindow, u"HideFromTaskPanel",
                        u"УбратьИзПанелиЗадач")) {
    return false;
  }
  platform::TakeOffTaskPanel(HostMainWindow());
  State().HiddenFromTaskPanel = true;
  return true;
}

bool KillMe(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  bridge::KillHostProcess();
  return false;  // not reached
}


}  // namespace notilka::component
