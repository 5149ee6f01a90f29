// Balloon hints that come back after each timeout until their period ends.
#include <algorithm>

#include "Notilka.h"

namespace notilka::component {

namespace {
constexpr UINT_PTR kBalloonStopTimerId = 500;
constexpr std::uint32_t kBalloonTimeoutSeconds = 60;

void ShowCurrentBalloon() {
  TModuleState& s = State();
  if (!s.TrayIcon) return;
  s.TrayIcon->ShowBalloonHint(s.BalloonTitle, s.BalloonText, s.BalloonIconKind,
                              kBalloonTimeoutSeconds);
}
std::vector<platform::UniqueTimer>::iterator FindStopTimer(HWND window, UINT_PTR id) {
  auto& timers = State().BalloonStopTimers;
  return std::find_if(timers.begin(), timers.end(), [&](const platform::UniqueTimer& t) {
    return t.Window() == window && t.Id() == id;
  });
}
}  // namespace

bool ShowBalloon(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, L"ShowBalloon", L"Баллун", params, {ParamKind::Text, ParamKind::Text, ParamKind::Number, ParamKind::Number});
  TModuleState& s = State();
  s.BalloonEnded = false;
  s.BalloonText = ParamText(params);
  s.BalloonTitle = ParamText(params + 1);
  const std::int32_t kind = bridge::GetValueInt(params + 2);
  const std::int32_t period = bridge::GetValueInt(params + 3);
  if (period > 0) {
    HWND window = GetActiveWindow();
    const UINT elapse = static_cast<UINT>(static_cast<std::uint32_t>(period) * 1000u);
    platform::UniqueTimer timer;
    if (timer.Set(window, kBalloonStopTimerId, elapse, &BalloonStopProc)) {
      auto& timers = s.BalloonStopTimers;
      auto same = FindStopTimer(timer.Window(), timer.Id());
      if (same == timers.end()) {
        timers.push_back(std::move(timer));
      } else {
        timer.Forget();  // the system restarted the one already kept
      }
    }
  }
  s.BalloonIconKind = (kind >= 0 && kind <= 3) ? static_cast<std::uint8_t>(kind) : 1;
  ShowCurrentBalloon();
  return true;
}

void TTI::BalloonHintTimeout(platform::TComponent*) {
  if (!State().BalloonEnded) ShowCurrentBalloon();
}

void TTI::BalloonHintClick(platform::TComponent*) {
  TModuleState& s = State();
  // Copies: the host's handler may call "ShowBalloon" and replace them.
  const std::wstring title = s.BalloonTitle;
  const std::wstring text = s.BalloonText;
  bridge::CallExternalEvent(bridge::EventConnection(), L"NOTILKA", title.c_str(), text.c_str());
}

void CALLBACK BalloonStopProc(HWND window, UINT, UINT_PTR id, DWORD) {
  bridge::GuardedVoid("balloon stop timer", [&] {
    KillTimer(window, id);
    TModuleState& s = State();
    auto kept = FindStopTimer(window, id);
    if (kept != s.BalloonStopTimers.end()) {
      kept->Forget();  // killed above
      s.BalloonStopTimers.erase(kept);
    }
    s.BalloonEnded = true;
    if (s.TrayIcon) s.TrayIcon->HideBalloonHint();
  });
}

}  // namespace notilka::component
