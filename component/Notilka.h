// The component TV8Notilka: its class, module-level state, handlers and the
// start-up registration.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "alerts/DesktopAlert.h"
#include "bridge/AddInBridge.h"
#include "platform/ClassLibrary.h"
#include "platform/SystemParts.h"
#include "platform/TrayIcon.h"

namespace notilka::component {

using bridge::tVariant;
using bridge::TV8UserObject;

// Events the host is asked to queue for one object. The host's own depth is
// 1, so a click that came while a timer event waited would be lost; this
// holds a burst of clicks, menu picks and ticks while a script is busy.
// Past it the host drops the newest events.
constexpr long kEventBufferDepth = 100;

class TV8Notilka : public TV8UserObject {
 public:
  TV8Notilka();   // puts up the tray icon with its menu
  ~TV8Notilka() override;  // destroys the current alert; the icon stays
  bool DoInit() override;  // also asks for kEventBufferDepth
};

// The tray icon with the component's nine event handlers.
class TTI : public platform::TTrayIconComponent {
 public:
  using TTrayIconComponent::TTrayIconComponent;
  void TrayIconClick(platform::TComponent* sender);
  void TrayIconDblClick(platform::TComponent* sender);
  void BalloonHintTimeout(platform::TComponent* sender);
  void BalloonHintClick(platform::TComponent* sender);
  void TrayIconShowMain(platform::TComponent* sender);
  void TrayIconHideMain(platform::TComponent* sender);
  void TrayIconClose(platform::TComponent* sender);
  void TrayIconExtMessage1(platform::TComponent* sender);
  void TrayIconExtMessage2(platform::TComponent* sender);
};

class TMainTimer : public platform::TTimer {
 public:
  using TTimer::TTimer;
};

class TNotilkaAlert : public alerts::TDesktopAlert {
 public:
  using TDesktopAlert::TDesktopAlert;
};

// Module-level state: one set for the whole library.
//
// There is one tray icon for the library's life: the first object puts it
// up, and each object constructed later takes it over in its place, with
// construction's hint, picture and standard menu.
struct TModuleState {
  TTI* TrayIcon = nullptr;
  platform::TPopupMenu* TrayMenu = nullptr;  // its entries are the menu's own
  // The five standard entries, in menu order; they stay in the menu, and
  // the two menu properties show and hide them.
  platform::TMenuItem* CloseItem = nullptr;
  platform::TMenuItem* HideItem = nullptr;
  platform::TMenuItem* ShowItem = nullptr;
  platform::TMenuItem* ExtItem1 = nullptr;
  platform::TMenuItem* ExtItem2 = nullptr;
  std::unique_ptr<TMainTimer> MainTimer;
  std::unique_ptr<TMainTimer> BackTimer;
  std::unique_ptr<TNotilkaAlert> CurrentAlert;
  std::u16string BalloonText;
  std::u16string BalloonTitle;
  std::uint8_t BalloonIconKind = 0;
  bool BalloonEnded = false;
  bool HiddenFromTaskPanel = false;
  // The two menu flags as their property reads answer them on the host's
  // thread: written by the owner wherever the menu or its entries change
  // (PublishMenuFlags), read anywhere. kNoMenu while there is no menu.
  static constexpr std::int8_t kNoMenu = -1;
  std::atomic<std::int8_t> ShownMenuFlag{kNoMenu};
  std::atomic<std::int8_t> ShownExtraFlag{kNoMenu};

  // The hidden owner control of the tray icon, owning the icon (and through
  // it the menu); kept so that unload can take them down.
  std::unique_ptr<platform::TWinControl> OwnerControl;
  // The balloon stop timer, on a carrier of the add-in's own: a foreign
  // active window may close before the period ends (and take its timers
  // along) or run a timer 500 of its own. Made on first use.
  std::unique_ptr<platform::TCallbackTimer> BalloonStopTimer;
};

TModuleState& State();

// Texts stay UTF-16 from the host's record to the system and back: what a
// script gives comes back in events unit for unit.
//
// Raises one external event with the source "NOTILKA".
void RaiseHostEvent(const char16_t* message, const std::u16string& data);
// A parameter read as text.
std::u16string ParamText(const tVariant* param);

// Appends the five standard entries to TrayMenu and keeps them in
// CloseItem to ExtItem2.
void BuildTrayMenu();
// Shows the host's main window normally and brings it to the foreground.
void BringMainWindowForward();
void RegisterComponent();
void UnloadComponent();  // stops timers and destroys every window of the component

// Method handlers.
bool SleepTime(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool SetHint(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool ShowBalloon(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool SetTrayIcon(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool CreateDesktopAlert(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool RepaintDesktopAlert(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool SetMainTimer(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool SetBackTimer(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool KillMainTimer(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool HideFromTaskPanel(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
bool KillMe(TV8UserObject*, tVariant*, tVariant*, std::int32_t);
// Property handlers.
bool ShowMenuProperty(TV8UserObject*, tVariant*, bool reading);
bool ShowExtraItemsProperty(TV8UserObject*, tVariant*, bool reading);
bool ReadShowMenu(TV8UserObject*, tVariant*);
bool ReadShowExtraItems(TV8UserObject*, tVariant*);
// Copies the menu's two flags to where ReadShowMenu and ReadShowExtraItems
// read them. The owner calls it after each change of the menu.
void PublishMenuFlags();
// Read-only: the add-in's version, the text of the file VERSION; a write
// reports failure.
bool VersionProperty(TV8UserObject*, tVariant*, bool reading);

// Rules of the alert command, as plain functions.
bool IsBitmapPath(const std::u16string& path);  // extension ".BMP" in any letter case
std::uint32_t DisplayMilliseconds(std::int32_t seconds);  // wraps; 0 gives one day
// The alert's size for its picture, drawn `picture` pixels large, at `dpi`:
// twice the picture's width but at least 350, its height plus 30 but at
// least 100, where 350, 30 and 100 are lengths at 96 DPI.
platform::TSize AlertSizeForPicture(platform::TSize picture, int dpi = platform::kDefaultDpi);
// The built-in picture at `dpi`: the DPI of the drawing to load (the one for
// `dpi`, else the next larger one, else the largest) and its resource name.
// A drawing for another DPI is resized to the built-in size at `dpi`.
int BuiltInPictureDrawnDpi(int dpi);
const char16_t* BuiltInPictureResource(int drawnDpi);
platform::TSize BuiltInPictureSize(int dpi);  // 82 x 78 at 96 DPI, scaled
std::u16string ClickData(const std::u16string& hint, const std::u16string& message);
void DesktopAlertClick(platform::TComponent* sender);

// The language of the reasons an object sends: the client's, as its object
// was told it. The code SetUserInterfaceLanguageCode gave decides where the
// client gave one; otherwise the language of the SetLocale locale. Russian
// for "ru" (also written "rus" or "Russian", as in "ru_RU", "rus_RUS",
// "Russian_Russia.1251") and when the client gives no language; English for
// every other language. The language is the part before the first "_", "-",
// "." or "@", in any letter case.
enum class TReasonLanguage { Russian, English };
TReasonLanguage ReasonLanguage(const std::u16string& interfaceCode, const std::u16string& locale);
TReasonLanguage ReasonLanguageOf(const TV8UserObject* object);  // Russian for null

// Every text of the reasons, one entry each (ReasonTexts.cpp).
enum class TReasonText {
  NoCauseGiven,
  ErrorNumber,
  NoBitmapInFile,
  NoIconInFile,
  DamagedBitmap,
  DamagedIcon,
  UnreadablePicture,
  UnreadableIcon,
  RefusedTimer,
  PictureFileMissing,
  PictureNotBitmap,
  IconFileMissing,
  MethodParamKind,
  PropertyKind,
  KindNumber,
  KindBoolean,
  KindText,
  GivenText,
  GivenBoolean,
  GivenNumber,
  GivenDate,
  GivenBinary,
  GivenObject,
  GivenEmpty,
  GivenOther,
  TakenZero,
  TakenFalse,
  TakenEmptyText,
  NotYetOnSystem,
  NoBalloonServer,
  NoDesktopForAlert,
  Count
};
struct TReasonTextEntry {
  TReasonText id;
  const char16_t* ru;
  const char16_t* en;
};
std::span<const TReasonTextEntry> ReasonTextTable();
// A wording with "%1" to "%9" replaced by the inserts, in one pass: an insert
// is never read as a pattern. A number without an insert stays as written.
std::u16string FormatReason(const char16_t* pattern, std::initializer_list<std::u16string> inserts);
std::u16string ReasonText(TReasonLanguage language, TReasonText text,
                        std::initializer_list<std::u16string> inserts = {});

// Reasons for failures, through the connection of the object that was
// called, in that object's language. A failure goes with ADDIN_E_FAIL and a
// failure code, so that the script's exception carries the description; a
// notice (the call goes on) with ADDIN_E_ATTENTION and no code.
void ReportFailure(TV8UserObject* object, const std::u16string& description, long scode);
void ReportNotice(TV8UserObject* object, const std::u16string& description);
// The system's text for an error code, without its final period: in the
// language asked for where the system has it, else in the system's own.
std::u16string SystemMessage(std::uint32_t error, TReasonLanguage language);
enum class PictureKind { Bitmap, Icon };
struct FileFailure {
  std::u16string cause;
  long scode;
};
// Why a picture file that exists could not be loaded: the system's reason
// when it cannot be read, otherwise what is wrong with its contents.
FileFailure DiagnosePictureFile(const std::u16string& path, PictureKind kind,
                                TReasonLanguage language);
void ReportUnreadablePicture(TV8UserObject* object, const std::u16string& path, PictureKind kind);
void ReportRefusedTimer(TV8UserObject* object, std::uint32_t interval, std::uint32_t error);

// False, after telling the host that the method (by its two names) does
// not work on this system yet, when the system's side does not carry out
// `part`; true when it does, and nothing is told.
bool SystemCarriesOut(TV8UserObject* object, platform::TSystemPart part, const char16_t* nameEn,
                      const char16_t* nameRu);

// The kind a parameter is read as.
enum class ParamKind { Number, Boolean, Text };
// Whether a value can be read as that kind: a number from a number, a date
// or a text that is a number; a boolean from a boolean or anything a number
// is read from; a text from a text. "No value" (empty, null) reads as the
// zero of every kind and passes.
bool ReadableAs(const tVariant* value, ParamKind kind);
// Tells the host, as a notice, of each parameter the method reads as
// another kind than the one given; the call goes on as it always did (a
// number reads as 0, a boolean as false, a text as empty). `kinds` lists the
// method's parameters from the first.
void CheckParamKinds(TV8UserObject* object, const char16_t* nameEn, const char16_t* nameRu,
                     const tVariant* params, std::initializer_list<ParamKind> kinds);
// The same for a value written to a property.
void CheckPropertyKind(TV8UserObject* object, const char16_t* nameRu, const tVariant* value,
                       ParamKind kind);

// End of the balloon repetition: its stop timer fired.
void BalloonStopped();
// Tick handler of both timers.
void TimerTick(platform::TComponent* sender);

}  // namespace notilka::component
