#include "platform/win32/TrayIcon.h"

#include "platform/Texts.h"
#include "platform/win32/ClassLibrary.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

namespace {
constexpr UINT kIconId = 1;

template <std::size_t N>
void CopyCut(wchar_t (&field)[N], const std::u16string& text, std::size_t limit) {
  CopyShownText(Utf16Pointer(field), N, text, limit);
}

// What the shell was told when the library's icon was put up last; kept for
// the end of the library (RemoveLastTrayIcon), past the icon's own life.
NOTIFYICONDATAW& LastAddedRecord() {
  static NOTIFYICONDATAW record{};
  return record;
}

void AddToShell(const NOTIFYICONDATAW& record) {
  Shell_NotifyIconW(NIM_ADD, const_cast<NOTIFYICONDATAW*>(&record));
  LastAddedRecord() = record;
}
}  // namespace

DWORD BalloonInfoFlags(TBalloonKind kind) {
  switch (kind) {
    case TBalloonKind::None:
      return NIIF_NONE;
    case TBalloonKind::Info:
      return NIIF_INFO;
    case TBalloonKind::Warning:
      return NIIF_WARNING;
    case TBalloonKind::Error:
      return NIIF_ERROR;
  }
  return NIIF_INFO;
}

// The icon's hidden window and the shell's record.
struct TTrayIconComponent::TImpl : private TWindowObject {
  explicit TImpl(TTrayIconComponent* icon)
      : owner(icon), taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")) {
    // A hidden top-level window: only those receive the shell's broadcasts.
    CreateHandle(L"NotilkaTrayIcon", WS_POPUP, WS_EX_TOOLWINDOW, nullptr, 0, 0, 0, 0);
    record.cbSize = static_cast<DWORD>(kTrayRecordSize);
    record.hWnd = Handle();
    record.uID = kIconId;
    record.uCallbackMessage = WM_TRAY_NOTIFY;
    ResetFlags();
  }

  void ResetFlags() { record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP; }

  void Send(DWORD command) {
    if (owner->visible_) Shell_NotifyIconW(command, &record);
  }

  void UpdateTip() {
    CopyCut(record.szTip, owner->showHint_ ? owner->hint_ : std::u16string(), kTipLength);
  }

  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override;
  void OnNotify(LPARAM event);

  TTrayIconComponent* owner;
  NOTIFYICONDATAW record{};
  UniqueTimer clickDelay;
  UINT taskbarCreated;
};

const TTrayIconComponent::TImpl& TrayIconImpl(const TTrayIconComponent& icon) {
  return *icon.impl_;
}

const NOTIFYICONDATAW& TrayIconRecord(const TTrayIconComponent& icon) {
  return TrayIconImpl(icon).record;
}

TTrayIconComponent::TTrayIconComponent(TWinControl* owner)
    : TComponent(owner), ownerControl_(owner), impl_(std::make_unique<TImpl>(this)) {}

TTrayIconComponent::~TTrayIconComponent() {
  impl_->clickDelay.Kill();
  if (visible_) Shell_NotifyIconW(NIM_DELETE, &impl_->record);
  visible_ = false;
}

void TTrayIconComponent::SetHint(const std::u16string& hint) {
  hint_ = hint;
  impl_->UpdateTip();
  impl_->Send(NIM_MODIFY);
}

void TTrayIconComponent::SetShowHint(bool show) {
  showHint_ = show;
  impl_->UpdateTip();
  impl_->Send(NIM_MODIFY);
}

void TTrayIconComponent::SetIcon(const TIcon& icon) {
  icon_.Assign(icon);
  impl_->record.hIcon = IconHandle(icon_);
  impl_->Send(NIM_MODIFY);
}

// The standard icon size, 32 pixels at 96 DPI, scaled to the DPI at which
// this thread sees the taskbar (96 in a client that is not aware of the
// display scale). The notification area shows it halved, at the small icon
// size of that DPI.
int TTrayIconComponent::IconSize() { return ScaleToDpi(32, ThreadSystemDpi()); }

bool TTrayIconComponent::LoadIconFromFile(const std::u16string& path) {
  if (!icon_.LoadFromFile(path, IconSize())) return false;
  impl_->record.hIcon = IconHandle(icon_);
  impl_->Send(NIM_MODIFY);
  return true;
}

void TTrayIconComponent::SetIconVisible(bool visible) {
  if (visible == visible_) return;
  if (visible) {
    // A shell that is not there yet gets the icon when it announces itself.
    AddToShell(impl_->record);
    visible_ = true;
  } else {
    Shell_NotifyIconW(NIM_DELETE, &impl_->record);
    visible_ = false;
  }
}

void TTrayIconComponent::Refresh() { impl_->Send(NIM_MODIFY); }

// The shell shows balloons; without a shell the icon waits for one, and so
// does its balloon.
bool TTrayIconComponent::ShowBalloonHint(const std::u16string& title, const std::u16string& text,
                                         TBalloonKind kind, std::uint32_t timeoutSeconds) {
  HideBalloonHint();
  NOTIFYICONDATAW& record = impl_->record;
  record.uFlags |= NIF_INFO;
  CopyCut(record.szInfo, text, kBalloonTextLength);
  CopyCut(record.szInfoTitle, title, kBalloonTitleLength);
  record.uTimeout = timeoutSeconds * 1000u;
  record.dwInfoFlags = BalloonInfoFlags(kind);
  impl_->Send(NIM_MODIFY);
  impl_->ResetFlags();
  return true;
}

void TTrayIconComponent::HideBalloonHint() {
  impl_->record.uFlags |= NIF_INFO;
  impl_->record.szInfo[0] = L'\0';
  impl_->Send(NIM_MODIFY);
  impl_->ResetFlags();
}

LRESULT TTrayIconComponent::TImpl::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_TRAY_NOTIFY) {
    if (wp == kIconId) OnNotify(lp);
    return 0;
  }
  if (message == WM_TIMER && wp == kClickDelayTimerId) {
    clickDelay.Kill();
    TNotifyEvent handler = owner->OnClick;
    if (handler && owner->Enabled) handler(owner);
    return 0;
  }
  if (message == taskbarCreated && taskbarCreated != 0) {
    // The shell restarted and forgot every icon.
    if (owner->visible_) AddToShell(record);
    return 0;
  }
  return TWindowObject::HandleMessage(message, wp, lp);
}

void TTrayIconComponent::TImpl::OnNotify(LPARAM event) {
  if (!owner->Enabled) return;
  switch (LOWORD(event)) {
    case WM_LBUTTONDOWN:
      if (owner->OnDblClick) {
        clickDelay.Set(Handle(), kClickDelayTimerId, GetDoubleClickTime());
      }
      break;
    case WM_LBUTTONUP:
      if (!owner->OnDblClick) {
        TNotifyEvent handler = owner->OnClick;
        if (handler) handler(owner);
      }
      break;
    case WM_LBUTTONDBLCLK: {
      clickDelay.Kill();
      TNotifyEvent handler = owner->OnDblClick;
      if (handler) handler(owner);
      break;
    }
    case WM_RBUTTONDOWN: {
      TPopupMenu* menu = owner->PopupMenu;
      // Nothing to show: no menu, and the foreground stays where it is.
      if (!menu || menu->ShownItems().empty()) break;
      const HWND ownerWindow =
          owner->ownerControl_ ? ControlWindow(*owner->ownerControl_) : nullptr;
      POINT at{};
      GetCursorPos(&at);
      // Without the foreground the menu would not close on a click elsewhere.
      SetForegroundWindow(Handle());
      PopupMenuAt(*menu, at.x, at.y, Handle());
      // The null message makes the menu's modal loop let go properly.
      PostMessageW(ownerWindow, WM_NULL, 0, 0);
      break;
    }
    case NIN_BALLOONTIMEOUT: {
      TNotifyEvent handler = owner->OnBalloonHintTimeout;
      if (handler) handler(owner);
      break;
    }
    case NIN_BALLOONUSERCLICK: {
      TNotifyEvent handler = owner->OnBalloonHintClick;
      if (handler) handler(owner);
      break;
    }
    default:
      break;
  }
}

void RemoveLastTrayIcon() {
  NOTIFYICONDATAW& last = LastAddedRecord();
  if (last.cbSize) Shell_NotifyIconW(NIM_DELETE, &last);
}

}  // namespace notilka::platform
