// The class library on Linux, first version. Its timers, windows and icons
// need the add-in's worker thread with its X connection and poll loop, which
// is not there yet: a timer keeps its settings and never ticks, a callback
// timer is refused, a control has no window, an icon loads nothing, and a
// menu does not open. SystemParts.h tells the component that these parts
// are not carried out here.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/ClassLibrary.h"
#include "platform/linux/Utf8.h"

namespace notilka::platform {

void UnregisterWindowClasses() {}

// ---- TTimer -------------------------------------------------------------------------------

struct TTimer::TImpl {};

TTimer::TTimer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<TImpl>()) {}
TTimer::~TTimer() = default;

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

void TTimer::Update() {}

void TTimer::Tick() {
  if (onTimer_) onTimer_(this);
}

// ---- TCallbackTimer -----------------------------------------------------------------------

struct TCallbackTimer::TImpl {};

TCallbackTimer::TCallbackTimer(std::uint32_t id) : id_(id), impl_(std::make_unique<TImpl>()) {}
TCallbackTimer::~TCallbackTimer() = default;
bool TCallbackTimer::Running() const { return false; }
bool TCallbackTimer::Start(std::uint32_t, std::function<void()>) { return false; }
void TCallbackTimer::Kill() {}

// ---- TPopupMenu ---------------------------------------------------------------------------

void TPopupMenu::Popup(int, int, TWindowRef) {}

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

struct TIcon::TImpl {};

TIcon::TIcon() : impl_(std::make_unique<TImpl>()) {}
TIcon::~TIcon() = default;
const TIcon::TImpl& IconImpl(const TIcon& icon) { return *icon.impl_; }
bool TIcon::Empty() const { return true; }
bool TIcon::LoadFromResource(const std::u16string&, int) { return false; }
bool TIcon::LoadFromFile(const std::u16string&, int) { return false; }
void TIcon::Assign(const TIcon&) {}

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
