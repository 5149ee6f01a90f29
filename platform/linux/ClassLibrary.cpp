// The class library on Linux. Its timers run on the add-in's worker loop
// (Worker.h), where the component's state lives: every timer is made,
// changed and destroyed there, and ticks there. Its icons are read as on
// Windows (PictureReader.h). Its windows and menus come with the tray and the
// alerts: until then a control has no window, and a menu does not open
// (SystemParts.h tells the component which parts are not carried out here).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/ClassLibrary.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/PictureReader.h"
#include "platform/linux/PopupMenu.h"
#include "platform/linux/Utf8.h"
#include "platform/linux/Worker.h"

namespace notilka::platform {

void UnregisterWindowClasses() {}

namespace {

// The loop's timers are keyed by number: the callback timers keep the
// numbers they are made with, which are small; the interval timers take
// theirs from here, above every such number.
constexpr std::uint32_t kFirstIntervalTimerId = 0x10000;

std::uint32_t NextIntervalTimerId() {
  static std::uint32_t next = kFirstIntervalTimerId;
  const std::uint32_t id = next++;
  if (next == 0) next = kFirstIntervalTimerId;
  return id;
}

// The refusal of a timer, with the system's error code when it left one.
[[noreturn]] void RefuseTimer(int error) {
  throw EOutOfResources("the system refused the timer",
                        static_cast<std::uint32_t>(error != 0 ? error : EAGAIN));
}

}  // namespace

// ---- TTimer -------------------------------------------------------------------------------

struct TTimer::TImpl {
  std::uint32_t id = NextIntervalTimerId();
  bool running = false;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<TImpl>()) {}

TTimer::~TTimer() {
  if (impl_->running) {
    if (TEventLoop* loop = WorkerLoop()) loop->StopTimer(impl_->id);
  }
}

void TTimer::SetInterval(std::uint32_t interval) {
  interval_ = interval;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

void TTimer::Update() {
  TEventLoop* loop = WorkerLoop();
  if (impl_->running && loop) loop->StopTimer(impl_->id);
  impl_->running = false;
  if (!enabled_ || !onTimer_ || interval_ == 0) return;
  if (!loop) RefuseTimer(0);
  errno = 0;
  if (!loop->StartTimer(impl_->id, interval_, true, [this] { Tick(); })) RefuseTimer(errno);
  impl_->running = true;
}

void TTimer::Tick() {
  // The handler may destroy this timer: it runs from a copy, and nothing of
  // the timer is touched after it.
  if (!onTimer_) return;
  const TNotifyEvent handler = onTimer_;
  handler(this);
}

// ---- TCallbackTimer -----------------------------------------------------------------------

struct TCallbackTimer::TImpl {};

TCallbackTimer::TCallbackTimer(std::uint32_t id) : id_(id), impl_(std::make_unique<TImpl>()) {}

TCallbackTimer::~TCallbackTimer() { Kill(); }

bool TCallbackTimer::Running() const {
  TEventLoop* loop = WorkerLoop();
  return loop && loop->HasTimer(id_);
}

bool TCallbackTimer::Start(std::uint32_t elapse, std::function<void()> callback) {
  TEventLoop* loop = WorkerLoop();
  if (!loop || !callback) return false;
  // The loop drops a one-shot timer before its tick: the callback sees the
  // timer stopped, and may start it again.
  return loop->StartTimer(id_, elapse, false, std::move(callback));
}

void TCallbackTimer::Kill() {
  if (TEventLoop* loop = WorkerLoop()) loop->StopTimer(id_);
}

// ---- TPopupMenu ---------------------------------------------------------------------------

// Our own popup window (PopupMenu.h); the owner window has no part in it.
void TPopupMenu::Popup(int x, int y, TWindowRef) {
  if (ShownItems().empty()) return;
  ShowPopupMenu(*this, x, y);
}

// ---- TWinControl --------------------------------------------------------------------------

struct TWinControl::TImpl {};

TWinControl::TWinControl(TComponent* owner, TWindowRef, int, int, int, int)
    : TComponent(owner), impl_(std::make_unique<TImpl>()) {}

TWinControl::~TWinControl() {
  DestroyComponents();
  impl_.reset();
}

TWindowRef TWinControl::Window() const { return TWindowRef(); }

// ---- Icons --------------------------------------------------------------------------------

// The images of the icon's file, read by Windows' rules (PictureReader.h);
// the size given picks the image that must read, as on Windows.

TIcon::TIcon() : impl_(std::make_unique<TImpl>()) {}
TIcon::~TIcon() = default;
const TIcon::TImpl& IconImpl(const TIcon& icon) { return *icon.impl_; }
bool TIcon::Empty() const { return impl_->Images.empty(); }

bool TIcon::LoadFromResource(const std::u16string& name, int size) {
  std::vector<TArgbImage> images =
      IconImagesOf(BuiltInPictureBytes(TBuiltInKind::Icon, name), size);
  if (images.empty()) return false;
  impl_->Images = std::move(images);
  return true;
}

bool TIcon::LoadFromFile(const std::u16string& path, int size) {
  std::vector<std::uint8_t> bytes;
  if (!ReadPictureFile(path, bytes)) return false;
  std::vector<TArgbImage> images = IconImagesOf(bytes, size);
  if (images.empty()) return false;
  impl_->Images = std::move(images);
  return true;
}

void TIcon::Assign(const TIcon& other) {
  if (&other == this) return;
  std::vector<TArgbImage> images = other.impl_->Images;
  impl_->Images = std::move(images);
}

// statx, not stat: glibc 2.33 made stat a symbol of its own, which older
// systems lack; statx is there from 2.28.
bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  const std::string name = Utf8Of(path, 0);
  if (name.empty()) return false;
  struct statx info {};
  if (statx(AT_FDCWD, name.c_str(), 0, STATX_TYPE, &info) != 0) return false;
  return !S_ISDIR(info.stx_mode);
}

}  // namespace notilka::platform
