// Balloon hints that come back after each timeout until their period ends.
#include "Notilka.h"

namespace notilka::component {

namespace {
constexpr std::uint32_t kBalloonStopTimerId = 500;
constexpr std::uint32_t kBalloonTimeoutSeconds = 60;

// False when the system has nothing that shows balloons.
bool ShowCurrentBalloon() {
  TModuleState& s = State();
  if (!s.TrayIcon) return true;
  return s.TrayIcon->ShowBalloonHint(s.BalloonTitle, s.BalloonText,
                                     static_cast<platform::TBalloonKind>(s.BalloonIconKind),
                                     kBalloonTimeoutSeconds);
}
}  // namespace

bool ShowBalloon(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"ShowBalloon", u"Баллун", params, {ParamKind::Text, ParamKind::Text, ParamKind::Number, ParamKind::Number});
  if (!SystemCarriesOut(object, platform::TSystemPart::Balloons, u"ShowBalloon",
                        u"Баллун")) {
    return false;
  }
  TModuleState& s = State();
  s.BalloonEnded = false;
  s.BalloonText = ParamText(params);
  s.BalloonTitle = ParamText(params + 1);
  const std::int32_t kind = bridge::GetValueInt(params + 2);
  const std::int32_t period = bridge::GetValueInt(params + 3);
  if (period > 0) {
    const std::uint32_t elapse = static_cast<std::uint32_t>(period) * 1000u;
    try {
      if (!s.BalloonStopTimer) {
        s.BalloonStopTimer = std::make_unique<platform::TCallbackTimer>(kBalloonStopTimerId);
      }
      // The same carrier and identifier: a running stop timer restarts.
      s.BalloonStopTimer->Start(elapse, &BalloonStopped);
    } catch (const platform::EOutOfResources&) {
      // No stop timer: the balloon keeps coming back, as when the system
      // refuses the timer itself.
    }
  }
  s.BalloonIconKind = (kind >= 0 && kind <= 3) ? static_cast<std::uint8_t>(kind) : 1;
  // As with no shell on Windows, the call succeeds; the script is told why
  // nothing shows.
  if (!ShowCurrentBalloon()) {
    ReportNotice(object, ReasonText(ReasonLanguageOf(object), TReasonText::NoBalloonServer));
  }
  return true;
}

void TTI::BalloonHintTimeout(platform::TComponent*) {
  if (!State().BalloonEnded) ShowCurrentBalloon();
}

void TTI::BalloonHintClick(platform::TComponent*) {
  TModuleState& s = State();
  // Copies: the host's handler may call "ShowBalloon" and replace them.
  const std::u16string title = s.BalloonTitle;
  const std::u16string text = s.BalloonText;
  bridge::CallExternalEvent(bridge::EventConnection(), u"NOTILKA", title.c_str(), text.c_str());
}

void BalloonStopped() {
  bridge::GuardedVoid("balloon stop timer", [] {
    TModuleState& s = State();
    s.BalloonEnded = true;
    if (s.TrayIcon) s.TrayIcon->HideBalloonHint();
  });
}

}  // namespace notilka::component
