#include "platform/ClassLibrary.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/Guard.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

// ---- TComponent ---------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  // Owned components are destroyed last first; each leaves this list itself.
  while (!owned_.empty()) delete owned_.back();
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// ---- TTimer ---------------------------------------------------------------------

// The message-only window that carries every interval timer, made with the
// first timer and kept until unload. A WM_TIMER whose timer is gone (one
// that was queued before the timer died) finds no timer and does nothing.
class TTimerWindow : private TWindowObject {
 public:
  TTimerWindow() {
    // Message-only: a timer needs no window on the desktop, and under Wine a
    // top-level one costs a window of the display server.
    CreateHandle(L"NotilkaIntervalTimer", 0, 0, HWND_MESSAGE, 0, 0, 0, 0);
  }
  HWND Window() const { return Handle(); }
  UINT_PTR Add(TTimer* timer) {
    // Numbers from 1 up, skipping those in use: a queued tick of a dead
    // timer must not reach a new one with its number.
    do {
      next_ = next_ % 0x7FFFFFF0u + 1;
    } while (timers_.count(next_));
    timers_[next_] = timer;
    return next_;
  }
  void Remove(UINT_PTR id) { timers_.erase(id); }

 private:
  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override {
    if (message == WM_TIMER) {
      auto it = timers_.find(wp);
      if (it != timers_.end()) it->second->Tick();  // may destroy that timer
      return 0;
    }
    return TWindowObject::HandleMessage(message, wp, lp);
  }

  std::map<UINT_PTR, TTimer*> timers_;
  UINT_PTR next_ = 0;
};

namespace {
// Released only by unload (UnregisterWindowClasses), never by the end of the
// library's static objects: timers of the module-level state end after
// those, at the end of a process whose host never destroyed its object, and
// each still takes its number off the window. At process end the window
// goes with the process.
TTimerWindow*& TimerWindowSlot() {
  static TTimerWindow* window = nullptr;
  return window;
}

TTimerWindow& TimerWindow() {
  TTimerWindow*& slot = TimerWindowSlot();
  if (!slot) slot = new TTimerWindow();
  return *slot;
}
}  // namespace

void UnregisterWindowClasses() {
  TTimerWindow*& slot = TimerWindowSlot();
  delete slot;
  slot = nullptr;
  UnregisterObjectClasses();
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), id_(TimerWindow().Add(this)) {}

TTimer::~TTimer() {
  timer_.Kill();
  if (TTimerWindow* window = TimerWindowSlot()) window->Remove(id_);
}

void TTimer::SetInterval(std::uint32_t interval) {
  if (interval == interval_) return;
  interval_ = interval;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

void TTimer::Update() {
  timer_.Kill();
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  TTimerWindow* window = TimerWindowSlot();
  if (!window || !timer_.Set(window->Window(), id_, interval_)) {
    const DWORD error = GetLastError();
    throw EOutOfResources("timer refused", error);
  }
}

void TTimer::Tick() {
  // The handler may destroy this timer: keep what the call needs first.
  TNotifyEvent handler = onTimer_;
  if (handler) handler(this);
}

// ---- TCallbackTimer -----------------------------------------------------------------

TCallbackTimer::TCallbackTimer(UINT_PTR id) : id_(id) {
  CreateHandle(L"NotilkaCallbackTimer", 0, 0, HWND_MESSAGE, 0, 0, 0, 0);
}

TCallbackTimer::~TCallbackTimer() { timer_.Kill(); }

bool TCallbackTimer::Start(UINT elapse, TIMERPROC proc) {
  return timer_.Set(Handle(), id_, elapse, proc);
}

// ---- Menus --------------------------------------------------------------------------

TCommandIds::TCommandIds(UINT first, UINT last)
    : first_(first), last_(last < first ? first : last), last_given_(last_) {}

UINT TCommandIds::Acquire() {
  const std::size_t range = static_cast<std::size_t>(last_ - first_) + 1;
  if (held_.size() >= range) return 0;
  UINT id = last_given_;
  for (std::size_t tried = 0; tried < range; ++tried) {
    id = id >= last_ ? first_ : id + 1;
    if (!held_.count(id)) {
      held_.insert(id);
      last_given_ = id;
      return id;
    }
  }
  return 0;
}

void TCommandIds::Release(UINT id) { held_.erase(id); }

TCommandIds& MenuCommandIds() {
  static TCommandIds ids(1, 0xE000);
  return ids;
}

// An item without an identifier (all of them held) is never clickable: the
// menu shows it, and a pick of it returns 0, which is no command.
TMenuItem::TMenuItem(TComponent* owner)
    : TComponent(owner), command_(MenuCommandIds().Acquire()) {}

TMenuItem::~TMenuItem() {
  if (command_) MenuCommandIds().Release(command_);
}

void TMenuItem::Click() {
  TNotifyEvent handler = OnClick;
  if (handler) handler(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {}

void TPopupMenu::Add(TMenuItem* item) { items_.push_back(item); }

void TPopupMenu::Delete(std::size_t index) {
  if (index >= items_.size()) return;
  TMenuItem* item = items_[index];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  delete item;
}

std::vector<TMenuItem*> TPopupMenu::ShownItems() const {
  std::vector<TMenuItem*> shown;
  if (!rootVisible_) return shown;
  for (TMenuItem* item : items_) {
    if (item->Visible) shown.push_back(item);
  }
  return shown;
}

void TPopupMenu::Popup(int x, int y, HWND owner) {
  const std::vector<TMenuItem*> shown = ShownItems();
  // A menu with no entry is not tracked at all.
  if (shown.empty()) return;
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  for (TMenuItem* item : shown) {
    UINT flags = MF_STRING | (item->Enabled ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(menu.get(), flags, item->Command(), item->Caption.c_str());
    if (item->Default) SetMenuDefaultItem(menu.get(), item->Command(), FALSE);
  }
  open_ = menu.get();
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, x, y, owner,
      nullptr));
  open_ = nullptr;
  if (!chosen) return;
  for (TMenuItem* item : items_) {
    if (item->Command() != 0 && item->Command() == chosen) {
      item->Click();  // may change this menu: nothing is touched afterwards
      return;
    }
  }
}

// ---- TWinControl ------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, HWND parent, int left, int top, int width,
                         int height)
    : TComponent(owner) {
  if (parent && IsWindow(parent)) {
    CreateHandle(L"NotilkaControl", WS_CHILD | WS_CLIPSIBLINGS, 0, parent, left, top, width,
                 height);
  } else {
    CreateHandle(L"NotilkaControl", WS_POPUP, WS_EX_TOOLWINDOW, nullptr, left, top, width,
                 height);
  }
}

TWinControl::~TWinControl() = default;

// ---- Icons --------------------------------------------------------------------------------

bool TIcon::LoadFromResource(HINSTANCE module, const wchar_t* name, int size) {
  const UINT flags = size > 0 ? 0 : LR_DEFAULTSIZE;
  if (size < 0) size = 0;
  HICON icon = static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, size, size, flags));
  if (!icon) return false;
  icon_.reset(icon);
  return true;
}

bool TIcon::LoadFromFile(const std::wstring& path, int size) {
  const UINT flags = LR_LOADFROMFILE | (size > 0 ? 0 : LR_DEFAULTSIZE);
  if (size < 0) size = 0;
  HICON icon = static_cast<HICON>(
      LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, flags));
  if (!icon) return false;
  icon_.reset(icon);
  return true;
}

void TIcon::Assign(const TIcon& other) {
  if (&other == this) return;
  icon_.reset(other.icon_ ? CopyIcon(other.icon_.get()) : nullptr);
}

bool FileExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace notilka::platform
