#include "alerts/AlertComponent.h"
#include "alerts/AlertLayout.h"
#include "alerts/AlertScale.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace notilka::alerts {

using platform::TDesktopAlertForm;

// ---- Persistent objects -------------------------------------------------------

void TPersistent::Assign(const TPersistent* source) { AssignError(source); }

namespace {
[[noreturn]] void ThrowAssignError(const TPersistent* source, const char* target) {
  char text[160];
  std::snprintf(text, sizeof text, "Cannot assign a %s to a %s",
                source ? source->ClassName() : "nil", target);
  throw EConvertError(text);
}
}  // namespace

void TPersistent::AssignError(const TPersistent* source) const {
  ThrowAssignError(source, ClassName());
}

void TDesktopAlertChangePersistent::Changed() {
  auto callback = ChangeCallback;
  if (callback) callback(this);
}

void TDesktopAlertColors::Set(platform::TColor& field, platform::TColor value) {
  if (field == value) return;
  field = value;
  Changed();
}

void TDesktopAlertColors::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TDesktopAlertColors*>(source);
  if (!other) AssignError(source);
  if (other == this) return;
  c_ = other->c_;
  Changed();
}

void TDesktopAlertLocation::SetPosition(TDesktopAlertPosition v) {
  position_ = v;
  Changed();
}

void TDesktopAlertLocation::Set(std::int32_t& field, std::int32_t value) {
  if (field == value) return;
  field = value;
  Changed();
}

void TDesktopAlertButtonItem::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TDesktopAlertButtonItem*>(source);
  if (!other) AssignError(source);
  if (other == this) return;
  ImageIndex = other->ImageIndex;
  Tag = other->Tag;
  OnClick = other->OnClick;
}

TDesktopAlertButtonItem* TDesktopAlertButtons::Add() {
  items_.push_back(std::make_unique<TDesktopAlertButtonItem>());
  return items_.back().get();
}

void TDesktopAlertButtons::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TDesktopAlertButtons*>(source);
  if (!other) AssignError(source);
  if (other == this) return;
  std::vector<std::unique_ptr<TDesktopAlertButtonItem>> copy;
  for (const auto& item : other->items_) {
    auto mine = std::make_unique<TDesktopAlertButtonItem>();
    mine->Assign(item.get());
    copy.push_back(std::move(mine));
  }
  items_ = std::move(copy);
}

// ---- The screen and the stacks' windows ------------------------------------------

TRect WorkArea() { return platform::DesktopWorkArea(); }

namespace {

class TFormWindows final : public TStackWindows {
 public:
  TStackWindowState StackState(TAlertWindowId id) const override;
  void StackMoveTo(TAlertWindowId id, std::int32_t left, std::int32_t top) override;
};

// The subsystem's library-wide lists, made on first use and destroyed only
// by ReleaseSharedAlertState.
struct TSharedAlertState {
  // Forms that exist and may be laid out, with their alerts; a stack may
  // still name a form that is gone, which then counts as hidden.
  std::map<TDesktopAlertForm*, const TDesktopAlert*> liveForms;
  // Forms handed over for destruction through the queue, each with its
  // lifetime: a form the queue has destroyed is gone, whatever a later form
  // at its address may be.
  std::vector<std::pair<TDesktopAlertForm*, std::weak_ptr<const void>>> pendingReleases;
  TFormWindows formWindows;
};

TSharedAlertState* sharedState = nullptr;

TSharedAlertState& Shared() {
  if (!sharedState) sharedState = new TSharedAlertState();
  return *sharedState;
}

std::map<TDesktopAlertForm*, const TDesktopAlert*>& LiveForms() { return Shared().liveForms; }
auto& PendingReleases() { return Shared().pendingReleases; }
TFormWindows& FormWindows() { return Shared().formWindows; }

TStackWindowState TFormWindows::StackState(TAlertWindowId id) const {
  auto* form = reinterpret_cast<TDesktopAlertForm*>(id);
  const auto live = LiveForms().find(form);
  if (live == LiveForms().end()) return {};
  return {form->IsVisible(), form->Width(), form->Height(), live->second->CursorInside()};
}

void TFormWindows::StackMoveTo(TAlertWindowId id, std::int32_t left, std::int32_t top) {
  auto* form = reinterpret_cast<TDesktopAlertForm*>(id);
  const auto live = LiveForms().find(form);
  // A window under the cursor stays where the user has it.
  if (live != LiveForms().end() && !live->second->CursorInside()) form->StackMoveTo(left, top);
}

TAlertWindowId IdOf(TDesktopAlertForm* form) { return reinterpret_cast<TAlertWindowId>(form); }

}  // namespace

void ReleaseSharedAlertState() {
  delete sharedState;
  sharedState = nullptr;
  ReleaseSharedStack();
}

void FlushReleasedAlertWindows() {
  // Each release may end forms and change the list: take a copy first.
  const auto pending = PendingReleases();
  for (const auto& [form, lifetime] : pending) {
    if (!lifetime.expired()) form->FinishRelease();
  }
  PendingReleases().clear();
}

// ---- TDesktopAlert ------------------------------------------------------------------

TDesktopAlert::TDesktopAlert(platform::TComponent* owner) : TComponent(owner) {
  location_.ChangeCallback = [this](TDesktopAlertChangePersistent*) { LocationChanged(); };
  stepTimer_ = std::make_unique<platform::TTimer>(nullptr);
  stepTimer_->SetEnabled(false);
  stepTimer_->SetOnTimer([this](platform::TComponent*) {
    if (handler_) Apply(handler_->Tick());
  });
  form_ = platform::CreateDesktopAlertForm(nullptr, DesktopAlertLayout());
  LiveForms().emplace(form_.get(), this);
  platform::TAlertFont bold = platform::IconFont();
  bold.Bold = true;
  form_->SetHeaderFont(bold);
  form_->SetMessageFont(platform::IconFont());
  handler_ = CreateStyleHandler(asFade);
  if (!handler_) throw std::bad_alloc();
  style_ = asFade;
}

TDesktopAlert::~TDesktopAlert() {
  if (stepTimer_) stepTimer_->SetOnTimer(nullptr);
  if (form_) {
    form_->OnFormClose = nullptr;  // the alert's close handling is over
    if (form_->IsVisible()) form_->Close();
    RemoveFromStack();
    ReleaseForm(false);
  }
}

void TDesktopAlert::ReleaseForm(bool withAlert) {
  TDesktopAlertForm* form = form_.release();
  LiveForms().erase(form);
  SharedStack().Forget(IdOf(form));
  if (TDesktopAlertStack* assigned = link_.AlertStack()) assigned->Forget(IdOf(form));
  form->OnFact = nullptr;
  form->OnShowing = form->OnShown = nullptr;
  form->OnUserMove = form->OnFormShow = form->OnMessageClick = nullptr;
  // Forms whose release the queue has delivered are gone: forget them, so
  // that the list holds only what unload may still have to flush.
  auto& pending = PendingReleases();
  pending.erase(std::remove_if(pending.begin(), pending.end(),
                               [](const auto& entry) { return entry.second.expired(); }),
                pending.end());
  pending.emplace_back(form, form->Lifetime());
  if (withAlert) {
    form->OnRelease = [](platform::TComponent* alert) { delete alert; };
    form->ReleaseWithAlert(this);
  } else {
    form->Release();
  }
}

bool TDesktopAlert::Execute() {
  if (!form_) throw EAssertionFailed("Assertion failure (alerts\\DesktopAlert, line 746)");
  if (form_->IsVisible()) {
    form_->Close();
    // With AutoFree the close handed the window over for release.
    if (!form_) throw EAssertionFailed("Assertion failure (alerts\\DesktopAlert, line 746)");
  }
  const TRect work = WorkArea();
  // Everything below is laid out for the DPI of the monitor the window goes
  // to; Location's width and height, when given, are pixels.
  const int dpi = DisplayDpi();
  form_->SetDpi(dpi);
  const TSize size = ScaledAlertWindowSize(location_.Width(), location_.Height(), dpi);
  // The form takes these bounds when it is shown, in the same step as its
  // topmost place.
  const TPoint at = PlaceAlert(location_.Position(), work, TPlacementForms{}, size,
                               TPoint{location_.Left(), location_.Top()});

  form_->OnShowing = [this](platform::TComponent*) {
    auto handler = OnShowing;
    if (handler) handler(this);
  };
  form_->OnFormShow = [this](platform::TComponent*) {
    auto handler = OnShow;
    if (handler) handler(this);
  };
  form_->OnShown = [this](platform::TComponent*) {
    auto handler = OnShown;
    if (handler) handler(this);
  };
  form_->OnFormClose = [this](platform::TComponent*) { HandleClose(); };
  form_->OnFact = [this](const platform::TAlertFactReport& fact) { HandleFact(fact); };
  form_->OnUserMove = [this](platform::TComponent*) { HandleUserMove(); };
  form_->OnMessageClick = [this](platform::TComponent*) { HandleMessageClick(); };

  form_->CanClick = HasOption(options_, daoCanClick);
  form_->CanMove = HasOption(options_, daoCanMove);
  form_->CanMoveAnywhere = HasOption(options_, daoCanMoveAnywhere);
  form_->CanClose = HasOption(options_, daoCanClose);

  if (OnCloseButtonClick) {
    form_->CloseButton()->OnClick = OnCloseButtonClick;
  } else {
    TDesktopAlertForm* form = form_.get();
    form_->CloseButton()->OnClick = [form](platform::TComponent*) {
      if (form->CanClose) form->Close();
    };
  }
  form_->Colors = colors_.Values();

  form_->ClearImageButtons();
  buttonControls_.clear();
  for (std::size_t i = 0; i < buttons_.Count(); ++i) {
    const TDesktopAlertButtonItem* item = buttons_.Item(i);
    const TRect r = ImageButtonBounds(i, size.Height, form_->Dpi());
    platform::TDesktopAlertButton* button =
        form_->AddImageButton(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    button->Images = Images;
    button->ImageIndex = item->ImageIndex;
    button->Tag = item->Tag;
    button->ItemAction = item->OnClick;
    TDesktopAlertForm* form = form_.get();
    button->OnClick = [form](platform::TComponent* sender) {
      form->ImageButtonClicked(static_cast<platform::TDesktopAlertButton*>(sender));
    };
    buttonControls_.push_back(button);
  }

  location_.SetPosition(link_.EffectiveStack().Position());

  form_->AutoFocus = AutoFocus;
  form_->ShowWithoutActivation(at.Left, at.Top, size.Width, size.Height);
  if (form_) link_.EffectiveStack().AddWindow(IdOf(form_.get()), WorkArea(), FormWindows());
  return true;
}

void TDesktopAlert::CloseAlert(bool atOnce) {
  if (!IsShowing()) return;
  if (atOnce) {
    form_->Close();
  } else if (handler_) {
    Apply(handler_->RunEndPhase());
  }
}

bool TDesktopAlert::IsShowing() const { return form_ && form_->IsVisible(); }

int TDesktopAlert::DisplayDpi() {
  if (!form_) return platform::DesktopSystemDpi();
  const TPoint probe =
      DpiProbePoint(location_.Position(), WorkArea(), TPoint{location_.Left(), location_.Top()});
  return form_->DpiAt(probe.Left, probe.Top);
}

void TDesktopAlert::SetAlertStyle(TAlertStyle style) {
  if (style == style_ && handler_) return;
  auto handler = CreateStyleHandler(style);
  if (!handler) throw std::runtime_error("");
  if (stepTimer_) stepTimer_->SetEnabled(false);
  style_ = style;
  handler_ = std::move(handler);
}

void TDesktopAlert::SetStyleOptions(const TPersistent* value) {
  // The handlers define no copying.
  ThrowAssignError(value,
                   style_ == asFade ? "TFadeAlertStyleHandler" : "TCenterGrowAlertStyleHandler");
}

void TDesktopAlert::SetOptions(TDesktopAlertOptions value) {
  if (value == options_) return;
  options_ = StoredAlertOptions(value);
}

std::u16string TDesktopAlert::HeaderText() const {
  return form_ ? form_->HeaderText() : std::u16string();
}
void TDesktopAlert::SetHeaderText(const std::u16string& text) {
  if (form_) form_->SetHeaderText(text);
}
std::u16string TDesktopAlert::MessageText() const {
  return form_ ? form_->MessageText() : std::u16string();
}
void TDesktopAlert::SetMessageText(const std::u16string& text) {
  if (form_) form_->SetMessageText(text);
}
platform::TAlertFont TDesktopAlert::HeaderFont() const {
  return form_ ? form_->HeaderFont() : platform::TAlertFont{};
}
void TDesktopAlert::SetHeaderFont(const platform::TAlertFont& font) {
  if (form_) form_->SetHeaderFont(font);
}
platform::TAlertFont TDesktopAlert::Font() const {
  return form_ ? form_->MessageFont() : platform::TAlertFont{};
}
void TDesktopAlert::SetFont(const platform::TAlertFont& font) {
  if (form_) form_->SetMessageFont(font);
}
std::u16string TDesktopAlert::Hint() const { return form_ ? form_->Hint : std::u16string(); }
void TDesktopAlert::SetHint(const std::u16string& hint) {
  if (form_) form_->Hint = hint;
}
bool TDesktopAlert::ShowHint() const { return form_ && form_->ShowHint; }
void TDesktopAlert::SetShowHint(bool show) {
  if (form_) form_->ShowHint = show;
}
void TDesktopAlert::SetImage(const platform::TPicture* picture) {
  if (form_) form_->SetPicture(picture);
}
void TDesktopAlert::SetDropDownMenu(platform::TPopupMenu* menu) {
  if (form_) form_->DropDownMenu = menu;
}
void TDesktopAlert::SetPopupMenu(platform::TPopupMenu* menu) {
  if (form_) form_->PopupMenu = menu;
}

void TDesktopAlert::SetAlertStack(TDesktopAlertStack* stack) {
  if (link_.SetAlertStack(stack) && stack) location_.SetPosition(stack->Position());
}

// ---- Rules --------------------------------------------------------------------------

void TDesktopAlert::LocationChanged() {
  if (auto position = link_.LocationRule(location_.Position())) location_.SetPosition(*position);
}

void TDesktopAlert::RemoveFromStack() {
  if (form_) link_.EffectiveStack().RemoveWindow(IdOf(form_.get()), WorkArea(), FormWindows());
}

void TDesktopAlert::HandleClose() {
  if (!form_) return;
  rules_.Closed();
  if (location_.Position() == dapCustom) {
    const TRect r = form_->BoundsRect();
    location_.SetTop(r.Top);
    location_.SetLeft(r.Left);
  }
  auto handler = OnClose;
  if (handler) handler(this);
  if (!form_) return;
  RemoveFromStack();
  if (AutoFree && form_) {
    form_->OnFormClose = nullptr;
    ReleaseForm(true);
  }
}

void TDesktopAlert::HandleMessageClick() {
  // The window reports the click as a user action around this call: the
  // end-phase hold is the rules' (HandleFact).
  auto handler = OnMessageClick;
  if (handler && HasOption(options_, daoCanClick)) handler(this);
}

void TDesktopAlert::HandleUserMove() {
  if (!UserMoveLeavesStack(location_.AlwaysResetPosition, location_.Position())) return;
  RemoveFromStack();
  location_.SetPosition(dapCustom);
}

// ---- The window's facts and the display style ---------------------------------------

void TDesktopAlert::HandleFact(const platform::TAlertFactReport& fact) {
  using platform::TAlertFact;
  if (!handler_ || !form_) return;
  if (fact.Action == platform::TAlertAction::MessageClick) {
    // Only a click that reaches a handler is a user action.
    if (fact.Fact == TAlertFact::ActionBegun) {
      if (!OnMessageClick || !HasOption(options_, daoCanClick)) return;
      ++messageClickHolds_;
    } else if (fact.Fact == TAlertFact::ActionEnded) {
      if (messageClickHolds_ == 0) return;
      --messageClickHolds_;
    }
  }
  const TAlertAnswer answer = rules_.Report(fact, *handler_, form_->IsVisible());
  Apply(answer.Effects);
  const platform::TNotifyEvent notice = answer.NotifyEntered ? OnMouseEnter
                                        : answer.NotifyLeft  ? OnMouseLeave
                                                             : nullptr;
  if (notice) notice(this);
}

void TDesktopAlert::Apply(const TStyleEffects& effects) {
  for (const TStyleEffect& e : effects) {
    switch (e.Kind) {
      case sekStopTimer:
        stepTimer_->SetEnabled(false);
        break;
      case sekStartTimer:
        stepTimer_->SetEnabled(false);
        // An interval of 0 stands still: the system would make it 10 ms.
        if (e.Interval != 0) {
          stepTimer_->SetInterval(e.Interval);
          stepTimer_->SetEnabled(true);
        }
        break;
      case sekShowWindow:
        if (form_) form_->ShowNoActivate();
        break;
      case sekCloseWindow:
        if (form_) form_->Close();
        break;
      case sekApplyAlpha:
        if (form_) form_->SetOpacity(e.Alpha);
        break;
      case sekApplyGrowth:
        if (form_) {
          const TRect r = CenterGrowRegion(form_->Width(), form_->Height(), e.Percentage);
          form_->SetVisibleRect(r.Left, r.Top, r.Right, r.Bottom);
        }
        break;
    }
  }
}

}  // namespace notilka::alerts
