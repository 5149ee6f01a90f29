// The main and back timers, and the blocking delay.
#include "Notilka.h"
#include "platform/Process.h"

namespace notilka::component {

namespace {

// False, with the reason told to the host, when the system refuses the timer.
bool StartTimer(TV8UserObject* object, std::unique_ptr<TMainTimer>& slot, std::int32_t interval,
                const char* name) {
  const auto ms = static_cast<std::uint32_t>(interval);
  try {
    slot.reset();
    slot = std::make_unique<TMainTimer>(nullptr);
    slot->SetInterval(ms);
    slot->SetOnTimer(&TimerTick);
    slot->Name = name;
    slot->SetEnabled(true);
  } catch (const platform::EOutOfResources& refused) {
    ReportRefusedTimer(object, ms, refused.Error());
    return false;
  }
  return true;
}

}  // namespace

void TimerTick(platform::TComponent* sender) {
  auto* timer = dynamic_cast<platform::TTimer*>(sender);
  if (!timer) return;
  const std::string digits = std::to_string(static_cast<std::int32_t>(timer->Interval()));
  const std::u16string data(digits.begin(), digits.end());
  if (timer->Name == "MT") {
    RaiseHostEvent(u"MAIN_TIMER_EVENT", data);
  } else {
    // The one-shot timer leaves its slot before the event: a handler that
    // runs inside the event may set a new back timer, which must stay. The
    // timer is destroyed here, inside its own tick, which sees it gone.
    std::unique_ptr<TMainTimer> self = std::move(State().BackTimer);
    if (self) self->SetEnabled(false);
    RaiseHostEvent(u"BACK_TIMER_EVENT", data);
  }
}

bool SetMainTimer(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"SetMainTimer", u"УстановитьГлавныйТаймер", params, {ParamKind::Number});
  if (!SystemCarriesOut(object, platform::TSystemPart::Timers, u"SetMainTimer",
                        u"УстановитьГлавныйТаймер")) {
    return false;
  }
  return StartTimer(object, State().MainTimer, bridge::GetValueInt(params), "MT");
}

bool SetBackTimer(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"SetBackTimer", u"УстановитьОбратныйТаймер", params, {ParamKind::Number});
  if (!SystemCarriesOut(object, platform::TSystemPart::Timers, u"SetBackTimer",
                        u"УстановитьОбратныйТаймер")) {
    return false;
  }
  return StartTimer(object, State().BackTimer, bridge::GetValueInt(params), "BT");
}

bool KillMainTimer(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  State().MainTimer.reset();
  return true;
}

bool SleepTime(TV8UserObject* object, tVariant*, tVariant* params, std::int32_t) {
  CheckParamKinds(object, u"SleepTime", u"Задержка", params, {ParamKind::Number});
  const std::int32_t ms = bridge::GetValueInt(params);
  // A negative time would be an endless wait or one of weeks, freezing the
  // host: it waits not at all.
  if (ms > 0) platform::SleepMilliseconds(static_cast<std::uint32_t>(ms));
  return true;
}

}  // namespace notilka::component
