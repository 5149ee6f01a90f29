// Display styles: phase machines of the fade and centre grow handlers.
#include <cmath>
#include <new>

#include "alerts/AlertLogic.h"

namespace notilka::alerts {

namespace {

std::uint32_t AtLeastOne(std::uint32_t steps) { return steps == 0 ? 1 : steps; }

// Nearest integer, ties to even, whatever the FPU's rounding mode is (the host
// process may have changed the x87 control word). x - floor(x) is exact.
std::int64_t RoundHalfEven(long double x) {
  const long double low = std::floor(x);
  const long double fraction = x - low;
  auto result = static_cast<std::int64_t>(low);
  if (fraction > 0.5L || (fraction == 0.5L && (result & 1) != 0)) ++result;
  return result;
}

}  // namespace

// ---- Step arithmetic ---------------------------------------------------------

std::uint8_t FadeStartAlpha(std::uint8_t min, std::uint8_t max, std::uint32_t k,
                            std::uint32_t steps) {
  const std::uint32_t lo = min;
  const std::uint32_t hi = max;
  return static_cast<std::uint8_t>((lo + (hi - lo) * k / AtLeastOne(steps)) & 0xFFu);
}

std::uint8_t FadeEndAlpha(std::uint8_t min, std::uint8_t max, std::uint32_t k,
                          std::uint32_t steps) {
  const std::uint32_t lo = min;
  const std::uint32_t hi = max;
  return static_cast<std::uint8_t>((hi - (hi - lo) * k / AtLeastOne(steps)) & 0xFFu);
}

double GrowthStartPercentage(double min, double max, std::uint32_t k, std::uint32_t steps) {
  const long double lo = min;
  const long double hi = max;
  return static_cast<double>(lo + (hi - lo) * static_cast<long double>(k) /
                                      static_cast<long double>(AtLeastOne(steps)));
}

double GrowthEndPercentage(double min, double max, std::uint32_t k, std::uint32_t steps) {
  const long double lo = min;
  const long double hi = max;
  return static_cast<double>(hi - (hi - lo) * static_cast<long double>(k) /
                                      static_cast<long double>(AtLeastOne(steps)));
}

double ClampGrowthPercentage(double value) {
  if (!(value >= 0)) value = 0;
  if (value > 100) value = 100;
  return value;
}

TRect CenterGrowRegion(std::int32_t width, std::int32_t height, double percentage) {
  // The handler only passes values within 0 ... 100; others are held there so
  // that the sizes stay within the window's.
  const long double p = ClampGrowthPercentage(percentage);
  const std::int64_t w = RoundHalfEven(static_cast<long double>(width) * p / 100);
  const std::int64_t h = RoundHalfEven(static_cast<long double>(height) * p / 100);
  const std::int64_t left = (std::int64_t{width} - w) / 2;
  const std::int64_t top = (std::int64_t{height} - h) / 2;
  return TRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
               static_cast<std::int32_t>(left + w), static_cast<std::int32_t>(top + h)};
}

// ---- Base handler ------------------------------------------------------------

TCustomDesktopAlertStyleHandler::TCustomDesktopAlertStyleHandler() = default;

void TCustomDesktopAlertStyleHandler::StopTimer(TStyleEffects& out) {
  timerEnabled_ = false;
  out.Add(TStyleEffect::StopTimer());
}

void TCustomDesktopAlertStyleHandler::StartTimer(TStyleEffects& out) {
  timerEnabled_ = true;
  out.Add(TStyleEffect::StartTimer(timerInterval_));
}

TStyleEffects TCustomDesktopAlertStyleHandler::RunStartPhase() {
  TStyleEffects out;
  if (startSteps_ == 0) return out;
  StopTimer(out);
  tick_ = TickHandler::Start;
  timerInterval_ = startInterval_;
  stepIndex_ = 0;
  AddHiddenLook(out);  // first frame: the hidden look, then the window appears
  out.Add(TStyleEffect::ShowWindow());
  phase_ = spStart;
  StartTimer(out);
  return out;
}

TStyleEffects TCustomDesktopAlertStyleHandler::RunEndPhase() {
  TStyleEffects out;
  if (endSteps_ == 0) return out;
  StopTimer(out);
  tick_ = TickHandler::End;
  timerInterval_ = endInterval_;
  stepIndex_ = 0;
  AddFullLook(out);
  phase_ = spEnd;
  StartTimer(out);
  return out;
}

void TCustomDesktopAlertStyleHandler::RunDisplayPhaseInto(TStyleEffects& out) {
  if (displayDuration_ == 0) return;
  StopTimer(out);
  tick_ = TickHandler::Display;
  timerInterval_ = displayDuration_;
  stepIndex_ = 0;
  phase_ = spDisplay;
  StartTimer(out);
}

TStyleEffects TCustomDesktopAlertStyleHandler::RunDisplayPhase() {
  TStyleEffects out;
  RunDisplayPhaseInto(out);
  return out;
}

TStyleEffects TCustomDesktopAlertStyleHandler::StopAnimation() {
  TStyleEffects out;
  if (phase_ == spStart || phase_ == spDisplay) return out;
  StopTimer(out);
  AddFullLook(out);
  return out;
}

TStyleEffects TCustomDesktopAlertStyleHandler::Tick() {
  TStyleEffects out;
  if (!timerEnabled_ || timerInterval_ == 0) return out;
  switch (tick_) {
    case TickHandler::Start:
      StartPhaseTick(out);
      break;
    case TickHandler::End:
      EndPhaseTick(out);
      break;
    case TickHandler::Display:
      DisplayPhaseTick(out);
      break;
    case TickHandler::None:
      break;
  }
  return out;
}

void TCustomDesktopAlertStyleHandler::StartPhaseTick(TStyleEffects& out) {
  out.Add(StartLook(stepIndex_, startSteps_));  // the look of the step before advancing
  ++stepIndex_;
  if (stepIndex_ >= startSteps_) {
    StopTimer(out);
    AddFullLook(out);
    RunDisplayPhaseInto(out);  // without a display period: stays spStart, stopped
  }
}

void TCustomDesktopAlertStyleHandler::EndPhaseTick(TStyleEffects& out) {
  ++stepIndex_;
  if (stepIndex_ >= endSteps_) {
    StopTimer(out);
    AddHiddenLook(out);
    out.Add(TStyleEffect::CloseWindow());  // Phase stays spEnd
  }
  out.Add(EndLook(stepIndex_, endSteps_));  // the look of the step after advancing
}

void TCustomDesktopAlertStyleHandler::DisplayPhaseTick(TStyleEffects& out) {
  // The end phase is the window's to start, once the cursor is outside.
  StopTimer(out);
  phase_ = spIdle;
}

// ---- Fade ----------------------------------------------------------------------

TFadeAlertStyleHandler::TFadeAlertStyleHandler() {
  SetStartInterval(kDefaultStartInterval);
  SetStartSteps(kDefaultStartSteps);
  SetEndInterval(kDefaultEndInterval);
  SetEndSteps(kDefaultEndSteps);
  SetDisplayDuration(kDefaultDisplayDuration);
}

TStyleEffect TFadeAlertStyleHandler::StartLook(std::uint32_t k, std::uint32_t steps) const {
  return TStyleEffect::ApplyAlpha(FadeStartAlpha(minAlpha_, maxAlpha_, k, steps));
}
TStyleEffect TFadeAlertStyleHandler::EndLook(std::uint32_t k, std::uint32_t steps) const {
  return TStyleEffect::ApplyAlpha(FadeEndAlpha(minAlpha_, maxAlpha_, k, steps));
}

// ---- Centre grow ---------------------------------------------------------------

TCenterGrowAlertStyleHandler::TCenterGrowAlertStyleHandler() {
  SetStartInterval(kDefaultStartInterval);
  SetStartSteps(kDefaultStartSteps);
  SetEndInterval(kDefaultEndInterval);
  SetEndSteps(kDefaultEndSteps);
  SetDisplayDuration(kDefaultDisplayDuration);
  SetMinGrowthPercentage(0);
  SetMaxGrowthPercentage(100);
}

TStyleEffect TCenterGrowAlertStyleHandler::StartLook(std::uint32_t k, std::uint32_t steps) const {
  return TStyleEffect::ApplyGrowth(GrowthStartPercentage(minGrowth_, maxGrowth_, k, steps));
}
TStyleEffect TCenterGrowAlertStyleHandler::EndLook(std::uint32_t k, std::uint32_t steps) const {
  return TStyleEffect::ApplyGrowth(GrowthEndPercentage(minGrowth_, maxGrowth_, k, steps));
}

// ---- Creation, cursor tracking, the end-phase hold and the facts ----------------------------------------------

std::unique_ptr<TCustomDesktopAlertStyleHandler> CreateStyleHandler(TAlertStyle style) {
  switch (style) {
    case asFade:
      return std::unique_ptr<TCustomDesktopAlertStyleHandler>(new (std::nothrow)
                                                                  TFadeAlertStyleHandler());
    case asCenterGrow:
      return std::unique_ptr<TCustomDesktopAlertStyleHandler>(
          new (std::nothrow) TCenterGrowAlertStyleHandler());
  }
  return nullptr;
}

TAlertCursorTracking::TAnswer TAlertCursorTracking::Entered(
    TCustomDesktopAlertStyleHandler& style) {
  TAnswer answer;
  if (hovering_) return answer;
  hovering_ = cursorInside_ = true;
  answer.Notify = true;
  answer.Effects = style.StopAnimation();
  return answer;
}

TAlertCursorTracking::TAnswer TAlertCursorTracking::Left(TCustomDesktopAlertStyleHandler& style,
                                                         bool cursorInBounds) {
  TAnswer answer;
  if (!hovering_ || cursorInBounds) return answer;
  answer.Notify = true;
  if (!style.PhaseRunning() && style.DisplayDuration() > 0) answer.Effects = style.RunEndPhase();
  hovering_ = cursorInside_ = false;
  return answer;
}

TAlertCursorTracking::TAnswer TAlertCursorTracking::Track(TCustomDesktopAlertStyleHandler& style,
                                                          bool cursorInBounds) {
  if (hovering_ && !cursorInBounds) return Left(style, false);
  TAnswer answer;
  cursorInside_ = cursorInBounds;
  if (!cursorInBounds && !style.PhaseRunning() && style.DisplayDuration() > 0) {
    answer.Effects = style.RunEndPhase();
  }
  return answer;
}

void TEndPhaseHold::Begin(TCustomDesktopAlertStyleHandler& style) {
  if (depth_++ == 0) {
    saved_ = style.EndInterval();
    style.SetEndInterval(0);
  }
}

TStyleEffects TEndPhaseHold::End(TCustomDesktopAlertStyleHandler& style, bool completed,
                                 bool windowShowing, bool cursorInside) {
  if (depth_ == 0) return {};
  if (--depth_ == 0) style.SetEndInterval(saved_);
  // An action that closed the window, or handed it over, must not have it
  // closed a second time by an end phase.
  if (!completed || !windowShowing || cursorInside) return {};
  return style.RunEndPhase();
}

TAlertAnswer TAlertRules::Report(const platform::TAlertFactReport& fact,
                                 TCustomDesktopAlertStyleHandler& style, bool windowShowing) {
  using platform::TAlertFact;
  TAlertAnswer answer;
  switch (fact.Fact) {
    case TAlertFact::CursorEntered: {
      TAlertCursorTracking::TAnswer cursor = cursor_.Entered(style);
      answer.NotifyEntered = cursor.Notify;
      answer.Effects = cursor.Effects;
      break;
    }
    case TAlertFact::CursorLeft:
    case TAlertFact::TrackingTick: {
      TAlertCursorTracking::TAnswer cursor = fact.Fact == TAlertFact::CursorLeft
                                                 ? cursor_.Left(style, fact.CursorInBounds)
                                                 : cursor_.Track(style, fact.CursorInBounds);
      answer.NotifyLeft = cursor.Notify;
      answer.Effects = cursor.Effects;
      break;
    }
    case TAlertFact::DragStarted:
      answer.Effects = style.StopAnimation();
      break;
    case TAlertFact::ActionBegun:
      hold_.Begin(style);
      break;
    case TAlertFact::ActionEnded:
      answer.Effects = hold_.End(style, fact.Completed, windowShowing, cursor_.CursorInside());
      break;
    case TAlertFact::ShowStep:
      answer.Effects = style.StopAnimation();
      answer.Effects.Append(style.RunStartPhase());
      break;
  }
  return answer;
}

}  // namespace notilka::alerts
