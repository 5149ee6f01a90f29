// "CreateDesktopAlert", "RepaintDesktopAlert" and the click on an alert.
#include <algorithm>
#include <cctype>

#include "Notilka.h"
#include "alerts/AlertScale.h"
#include "platform/Pictures.h"

namespace notilka::component {

namespace {

constexpr platform::TColor kWhite = 0xFFFFFF;
constexpr platform::TColor kNavy = 0x800000;
constexpr platform::TColor kRed = 0x0000FF;

}  // namespace

void DesktopAlertClick(platform::TComponent* sender) {
  BringMainWindowForward();
  auto* alert = dynamic_cast<TNotilkaAlert*>(sender);
  if (!alert) throw std::bad_cast();
  const std::u16string data = ClickData(alert->Hint(), alert->MessageText());
  // The alert closes before the event: a handler that runs inside the event
  // may destroy the object, and with it the alert, or show a new alert,
  // which must stay. Nothing touches the alert after the event.
  alert->CloseAlert(true);
  RaiseHostEvent(u"DESKTOP_ALERT_CLICK", data);
}

bool CreateDesktopAlert(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"CreateDesktopAlert", u"Оповещение", params,
                  {ParamKind::Text, ParamKind::Text, ParamKind::Text, ParamKind::Number,
                   ParamKind::Boolean, ParamKind::Text});
  if (!SystemCarriesOut(object, platform::TSystemPart::DesktopAlerts, u"CreateDesktopAlert",
                        u"Оповещение")) {
    return false;
  }
  if (!platform::DesktopForAlerts()) {
    ReportFailure(object, ReasonText(ReasonLanguageOf(object), TReasonText::NoDesktopForAlert), 0);
    return false;
  }
  TModuleState& s = State();
  const std::u16string header = ParamText(params);
  const std::u16string message = ParamText(params + 1);
  const std::u16string givenPath = ParamText(params + 2);
  const std::u16string picturePath = IsBitmapPath(givenPath) ? givenPath : std::u16string();
  const std::uint32_t displayMs = DisplayMilliseconds(bridge::GetValueInt(params + 3));
  const bool centre = bridge::GetValueBool(params + 4);

  s.CurrentAlert.reset();
  s.CurrentAlert = std::make_unique<TNotilkaAlert>(nullptr);
  TNotilkaAlert& alert = *s.CurrentAlert;
  alerts::TDesktopAlertColors& colors = alert.Colors();
  colors.SetWindowFrom(kWhite);
  colors.SetWindowTo(kWhite);
  colors.SetCaptionFrom(kWhite);
  colors.SetCaptionTo(kWhite);
  colors.SetFrame(kWhite);
  alert.SetAlertStyle(alerts::asFade);
  alert.SetHint(ParamText(params + 5));
  alert.SetShowHint(false);
  alert.Location().SetPosition(centre ? alerts::dapDesktopCenter : alerts::dapBottomRight);
  alert.SetOptions(alerts::OptionBit(alerts::daoCanClick) | alerts::OptionBit(alerts::daoCanClose));
  alert.SetMessageText(message);
  platform::TAlertFont font = alert.Font();
  font.Color = kNavy;
  alert.SetFont(font);
  alert.SetHeaderText(header);
  platform::TAlertFont headerFont = alert.HeaderFont();
  headerFont.Bold = true;
  headerFont.Italic = headerFont.Underline = false;
  headerFont.Color = kRed;
  alert.SetHeaderFont(headerFont);

  // The DPI of the monitor the alert goes to: the built-in picture and the
  // lengths of the size rule follow it; a user's picture keeps its pixels.
  const int dpi = alert.DisplayDpi();
  std::unique_ptr<platform::TPicture> picture;
  // A picture given but not used leaves the built-in one, as it always did;
  // the script is told why.
  const bool pictureExists = !picturePath.empty() && platform::FileExists(picturePath);
  if (!givenPath.empty() && !pictureExists) {
    ReportNotice(object, ReasonText(ReasonLanguageOf(object),
                                    picturePath.empty() ? TReasonText::PictureNotBitmap
                                                        : TReasonText::PictureFileMissing,
                                    {givenPath}));
  }
  if (pictureExists) {
    picture = platform::PictureFromFile(picturePath);
    // A file that is no readable bitmap ends the call; the alert stays hidden.
    if (!picture) {
      ReportUnreadablePicture(object, picturePath, PictureKind::Bitmap);
      return false;
    }
  } else {
    const int drawn = BuiltInPictureDrawnDpi(dpi);
    picture = platform::PictureFromResource(BuiltInPictureResource(drawn));
    if (!picture) return false;
    if (drawn != dpi) {
      std::unique_ptr<platform::TPicture> resized =
          platform::ResizedPicture(*picture, BuiltInPictureSize(dpi));
      if (resized) picture = std::move(resized);
    }
  }
  // A picture whose alert would not fit into the work area is shown smaller:
  // an alert larger than the desktop would cover the task bar, hide its own
  // close button and, with the cursor always inside, never fade.
  const alerts::TRect work = alerts::WorkArea();
  const platform::TSize original = picture->Size();
  const alerts::TPictureFit fit = alerts::FitPictureToWorkArea(
      original, {work.Right - work.Left, work.Bottom - work.Top}, alerts::PictureAlertRuleAt(dpi));
  if (fit.Picture != original) {
    std::unique_ptr<platform::TPicture> scaled = platform::ResizedPicture(*picture, fit.Picture);
    if (!scaled) return false;
    picture = std::move(scaled);
  }
  alert.SetImage(picture.get());
  picture.reset();

  alert.Location().SetWidth(fit.Alert.Width);
  alert.Location().SetHeight(fit.Alert.Height);
  alert.StyleOptions()->SetDisplayDuration(displayMs);
  alert.OnMessageClick = &DesktopAlertClick;

  alert.AlertWindow()->OwnByDesktop();
  alert.Execute();
  return true;
}

bool RepaintDesktopAlert(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  if (!SystemCarriesOut(object, platform::TSystemPart::DesktopAlerts, u"RepaintDesktopAlert",
                        u"ОбновитьОповещение")) {
    return false;
  }
  TModuleState& s = State();
  if (!s.CurrentAlert) return true;
  CheckParamKinds(object, u"RepaintDesktopAlert", u"ОбновитьОповещение", params,
                  {ParamKind::Text, ParamKind::Text});
  const std::u16string header = ParamText(params);
  const std::u16string message = ParamText(params + 1);
  s.CurrentAlert->SetMessageText(message);
  s.CurrentAlert->SetHeaderText(header);
  if (auto* form = s.CurrentAlert->AlertWindow()) form->RepaintNow();
  return true;
}

}  // namespace notilka::component
