#include "platform/TrayIcon.h"

#include "platform/Texts.h"
#include "platform/win32/WideText.h"

namespace notilka::platform {

namespace {
constexpr UINT kIconId = 1;

template <std::size_t N>
void CopyCut(wchar_t (&field)[N], const std::wstring& text, std::size_t limit) {
  CopyShownText(Utf16Pointer(field), N, Utf16View(text), limit);
}
}  // namespace

TTrayIconComponent::TTrayIconComponent(TWinControl* owner)
    : TComponent(owner),
      ownerControl_(owner),
      taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
  // A hidden top-level window: only those receive the shell's broadcasts.
  CreateHandle(L"NotilkaTrayIcon", WS_POPUP, WS_EX_TOOLWINDOW, nullptr, 0, 0, 0, 0);
  record_.cbSize = static_cast<DWORD>(kTrayRecordSize);
  record_.hWnd = Handle();
  record_.uID = kIconId;
  record_.uCallbackMessage = WM_TRAY_NOTIFY;
  ResetFlags();
}

TTrayIconComponent::~TTrayIconComponent() {
  clickDelay_.Kill();
  if (visible_) Shell_NotifyIconW(NIM_DELETE, &record_);
  visible_ = false;
}

void TTrayIconComponent::ResetFlags() { record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP; }

void TTrayIconComponent::Send(DWORD command) {
  if (visible_) Shell_NotifyIconW(command, &record_);
}

void TTrayIconComponent::UpdateTip() {
  CopyCut(record_.szTip, showHint_ ? hint_ : std::wstring(), kTipLength);
}

void TTrayIconComponent::SetHint(const std::wstring& hint) {
  hint_ = hint;
  UpdateTip();
  Send(NIM_MODIFY);
}

void TTrayIconComponent::SetShowHint(bool show) {
  showHint_ = show;
  UpdateTip();
  Send(NIM_MODIFY);
}

void TTrayIconComponent::SetIcon(const TIcon& icon) {
  icon_.Assign(icon);
  record_.hIcon = icon_.Handle();
  Send(NIM_MODIFY);
}

int TTrayIconComponent::IconSize() { return ScaleToDpi(32, ThreadSystemDpi()); }

bool TTrayIconComponent::LoadIconFromFile(const std::wstring& path) {
  if (!icon_.LoadFromFile(path, IconSize())) return false;
  record_.hIcon = icon_.Handle();
  Send(NIM_MODIFY);
  return true;
}

void TTrayIconComponent::SetIconVisible(bool visible) {
  if (visible == visible_) return;
  if (visible) {
    // A shell that is not there yet gets the icon when it announces itself.
    Shell_NotifyIconW(NIM_ADD, &record_);
    visible_ = true;
  } else {
    Shell_NotifyIconW(NIM_DELETE, &record_);
    visible_ = false;
  }
}

void TTrayIconComponent::Refresh() { Send(NIM_MODIFY); }

void TTrayIconComponent::ShowBalloonHint(const std::wstring& title, const std::wstring& text,
                                         DWORD kind, std::uint32_t timeoutSeconds) {
  HideBalloonHint();
  record_.uFlags |= NIF_INFO;
  CopyCut(record_.szInfo, text, kBalloonTextLength);
  CopyCut(record_.szInfoTitle, title, kBalloonTitleLength);
  record_.uTimeout = timeoutSeconds * 1000u;
  record_.dwInfoFlags = kind;
  Send(NIM_MODIFY);
  ResetFlags();
}

void TTrayIconComponent::HideBalloonHint() {
  record_.uFlags |= NIF_INFO;
  record_.szInfo[0] = L'\0';
  Send(NIM_MODIFY);
  ResetFlags();
}

LRESULT TTrayIconComponent::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_TRAY_NOTIFY) {
    if (wp == kIconId) OnNotify(lp);
    return 0;
  }
  if (message == WM_TIMER && wp == kClickDelayTimerId) {
    clickDelay_.Kill();
    TNotifyEvent handler = OnClick;
    if (handler && Enabled) handler(this);
    return 0;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // The shell restarted and forgot every icon.
    if (visible_) Shell_NotifyIconW(NIM_ADD, &record_);
    return 0;
  }
  return TWindowObject::HandleMessage(message, wp, lp);
}

void TTrayIconComponent::OnNotify(LPARAM event) {
  if (!Enabled) return;
  switch (LOWORD(event)) {
    case WM_LBUTTONDOWN:
      if (OnDblClick) {
        clickDelay_.Set(Handle(), kClickDelayTimerId, GetDoubleClickTime());
      }
      break;
    case WM_LBUTTONUP:
      if (!OnDblClick) {
        TNotifyEvent handler = OnClick;
        if (handler) handler(this);
      }
      break;
    case WM_LBUTTONDBLCLK: {
      clickDelay_.Kill();
      TNotifyEvent handler = OnDblClick;
      if (handler) handler(this);
      break;
    }
    case WM_RBUTTONDOWN: {
      TPopupMenu* menu = PopupMenu;
      // Nothing to show: no menu, and the foreground stays where it is.
      if (!menu || menu->ShownItems().empty()) break;
      const HWND ownerWindow = ownerControl_ ? ownerControl_->WindowHandle() : nullptr;
      POINT at{};
      GetCursorPos(&at);
      // Without the foreground the menu would not close on a click elsewhere.
      SetForegroundWindow(Handle());
      menu->Popup(at.x, at.y, Handle());
      // The null message makes the menu's modal loop let go properly.
      PostMessageW(ownerWindow, WM_NULL, 0, 0);
      break;
    }
    case NIN_BALLOONTIMEOUT: {
      TNotifyEvent handler = OnBalloonHintTimeout;
      if (handler) handler(this);
      break;
    }
    case NIN_BALLOONUSERCLICK: {
      TNotifyEvent handler = OnBalloonHintClick;
      if (handler) handler(this);
      break;
    }
    default:
      break;
  }
}

}  // namespace notilka::platform
