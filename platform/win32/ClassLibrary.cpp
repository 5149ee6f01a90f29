// The class library's system parts on Windows: the timers on message-only
// windows, the popup menu's tracking, the windowed control and the icons.
#include "platform/win32/ClassLibrary.h"

#include <map>

#include "platform/Guard.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

// ---- TTimer ---------------------------------------------------------------------

struct TTimer::TImpl {
  UINT_PTR id = 0;  // the timer's number on the shared window; never reused while it lives
  UniqueTimer timer;
};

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

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<TImpl>()) {
  impl_->id = TimerWindow().Add(this);
}

TTimer::~TTimer() {
  impl_->timer.Kill();
  if (TTimerWindow* window = TimerWindowSlot()) window->Remove(impl_->id);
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
  impl_->timer.Kill();
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  TTimerWindow* window = TimerWindowSlot();
  if (!window || !impl_->timer.Set(window->Window(), impl_->id, interval_)) {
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

struct TCallbackTimer::TImpl : private TWindowObject {
  explicit TImpl(UINT_PTR timerId) : id(timerId) {
    CreateHandle(L"NotilkaCallbackTimer", 0, 0, HWND_MESSAGE, 0, 0, 0, 0);
    Carriers()[Handle()] = this;
  }
  ~TImpl() override {
    timer.Kill();
    Carriers().erase(Handle());
  }

  static std::map<HWND, TImpl*>& Carriers() {
    static std::map<HWND, TImpl*> carriers;
    return carriers;
  }

  static void CALLBACK Fired(HWND window, UINT, UINT_PTR timerId, DWORD) {
    GuardedVoid("callback timer", [&] {
      // One shot: the timer ends before its callback runs.
      KillTimer(window, timerId);
      auto it = Carriers().find(window);
      if (it == Carriers().end() || it->second->id != timerId) return;
      TImpl* self = it->second;
      self->timer.Forget();
      // The callback may start the timer again or destroy it.
      const std::function<void()> call = self->callback;
      if (call) call();
    });
  }

  bool Start(UINT elapse) { return timer.Set(Handle(), id, elapse, &TImpl::Fired); }

  UINT_PTR id;
  UniqueTimer timer;
  std::function<void()> callback;
};

TCallbackTimer::TCallbackTimer(std::uint32_t id) : id_(id), impl_(std::make_unique<TImpl>(id)) {}

TCallbackTimer::~TCallbackTimer() = default;

bool TCallbackTimer::Running() const { return impl_->timer.Running(); }

bool TCallbackTimer::Start(std::uint32_t elapse, std::function<void()> callback) {
  impl_->callback = std::move(callback);
  return impl_->Start(elapse);
}

void TCallbackTimer::Kill() { impl_->timer.Kill(); }

// ---- TPopupMenu ------------------------------------------------------------------------

void TPopupMenu::Popup(int x, int y, TWindowRef owner) {
  const std::vector<TMenuItem*> shown = ShownItems();
  // A menu with no entry is not tracked at all.
  if (shown.empty()) return;
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  for (TMenuItem* item : shown) {
    UINT flags = MF_STRING | (item->Enabled ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(menu.get(), flags, item->Command(), WidePointer(item->Caption.c_str()));
    if (item->Default) SetMenuDefaultItem(menu.get(), item->Command(), FALSE);
  }
  open_ = menu.get();
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, x, y,
      WindowOf(owner), nullptr));
  open_ = nullptr;
  Pick(chosen);  // may change this menu: nothing is touched afterwards
}

// ---- TWinControl ------------------------------------------------------------------------

struct TWinControl::TImpl : private TWindowObject {
  TImpl(HWND parent, int left, int top, int width, int height) {
    if (parent && IsWindow(parent)) {
      CreateHandle(L"NotilkaControl", WS_CHILD | WS_CLIPSIBLINGS, 0, parent, left, top, width,
                   height);
    } else {
      CreateHandle(L"NotilkaControl", WS_POPUP, WS_EX_TOOLWINDOW, nullptr, left, top, width,
                   height);
    }
  }
  HWND Window() const { return Handle(); }
};

TWinControl::TWinControl(TComponent* owner, TWindowRef parent, int left, int top, int width,
                         int height)
    : TComponent(owner),
      impl_(std::make_unique<TImpl>(WindowOf(parent), left, top, width, height)) {}

TWinControl::~TWinControl() {
  // The owned components go while the window still exists.
  DestroyComponents();
  impl_.reset();
}

TWindowRef TWinControl::Window() const { return WindowRefOf(impl_->Window()); }

// ---- Icons --------------------------------------------------------------------------------

TIcon::TIcon() : impl_(std::make_unique<TImpl>()) {}
TIcon::~TIcon() = default;

const TIcon::TImpl& IconImpl(const TIcon& icon) { return *icon.impl_; }

bool TIcon::Empty() const { return !impl_->icon; }

bool TIcon::LoadFromResource(const std::u16string& name, int size) {
  const UINT flags = size > 0 ? 0 : LR_DEFAULTSIZE;
  if (size < 0) size = 0;
  HICON icon = static_cast<HICON>(
      LoadImageW(CodeModule(), WidePointer(name.c_str()), IMAGE_ICON, size, size, flags));
  if (!icon) return false;
  impl_->icon.reset(icon);
  return true;
}

bool TIcon::LoadFromFile(const std::u16string& path, int size) {
  const UINT flags = LR_LOADFROMFILE | (size > 0 ? 0 : LR_DEFAULTSIZE);
  if (size < 0) size = 0;
  HICON icon = static_cast<HICON>(
      LoadImageW(nullptr, WidePointer(path.c_str()), IMAGE_ICON, size, size, flags));
  if (!icon) return false;
  impl_->icon.reset(icon);
  return true;
}

void TIcon::Assign(const TIcon& other) {
  if (&other == this) return;
  impl_->icon.reset(other.impl_->icon ? CopyIcon(other.impl_->icon.get()) : nullptr);
}

bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(WidePointer(path.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace notilka::platform
