// Our stand-in for the component class library the add-in builds on:
// components with owners, interval timers, popup menus with menu items, a
// windowed control, and icons loaded from resources or files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

class TComponent;
using TNotifyEvent = std::function<void(TComponent* sender)>;

// Raised when the system refuses a resource (a timer, a window), with the
// system's error code of the refusal.
class EOutOfResources : public std::runtime_error {
 public:
  explicit EOutOfResources(const char* what, DWORD error = 0)
      : std::runtime_error(what), error_(error) {}
  DWORD Error() const { return error_; }

 private:
  DWORD error_;
};

// A component destroys the components it owns when it is destroyed; a
// component destroyed on its own first leaves its owner's list.
class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  TComponent* Owner() const { return owner_; }
  std::size_t ComponentCount() const { return owned_.size(); }
  TComponent* Component(std::size_t index) const { return owned_.at(index); }
  std::string Name;

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

// Destroys the library's shared timer window, then unregisters every window
// class the library registered; for unload.
void UnregisterWindowClasses();

// Interval timer. Enabled on creation; runs while enabled with a handler and
// an interval other than 0; a change of interval or handler restarts it.
// Every timer of the library runs on one message-only window, under a number
// of its own: a window per timer would cost the system a window for each
// alert and each script timer.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetOnTimer(TNotifyEvent handler);

 private:
  friend class TTimerWindow;
  void Update();
  void Tick();

  UINT_PTR id_;  // the timer's number on the shared window; never reused while it lives
  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  UniqueTimer timer_;
};

// Menu command identifiers in [first, last]. Each is handed out again only
// after it has been given back: the search for the next one goes on after the
// identifier handed out last, wraps at the end of the range and skips those
// still held. A menu that looked a picked command up among its entries would
// otherwise click a live entry that happens to hold the same number.
class TCommandIds {
 public:
  TCommandIds(UINT first, UINT last);
  // 0 when every identifier of the range is held.
  UINT Acquire();
  void Release(UINT id);
  std::size_t InUse() const { return held_.size(); }

 private:
  UINT first_;
  UINT last_;
  UINT last_given_;
  std::set<UINT> held_;
};

// The identifiers of every menu item of the library: 1 to 0xE000, below the
// system's own commands at 0xF000.
TCommandIds& MenuCommandIds();

// A system timer with a callback, on a message-only window of the library's
// own: the timer lives exactly as long as this object, no foreign window's
// closing takes it along, and no identifier of a foreign window is replaced.
// Setting it again while it runs restarts it with the new period.
class TCallbackTimer : private TWindowObject {
 public:
  explicit TCallbackTimer(UINT_PTR id);
  ~TCallbackTimer() override;

  HWND Window() const { return Handle(); }
  UINT_PTR Id() const { return id_; }
  bool Running() const { return timer_.Running(); }
  // False when the system refuses the timer.
  bool Start(UINT elapse, TIMERPROC proc);
  void Kill() { timer_.Kill(); }
  // The callback killed the timer itself (by the window and identifier it
  // was given): forget it without killing it again.
  void Forget() { timer_.Forget(); }

 private:
  UINT_PTR id_;
  UniqueTimer timer_;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;  // gives its command identifier back

  std::wstring Caption;
  bool Enabled = true;
  bool Default = false;
  bool Visible = true;
  TNotifyEvent OnClick;
  // Calls OnClick; the handler may destroy the item.
  void Click();
  UINT Command() const { return command_; }

 private:
  UINT command_;
};

// A popup menu: an ordered list of entries (its item root) that it shows at a
// point and whose picked entry it clicks after the menu has closed. The
// menu shows the entries that are visible, and none while its root is not.
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);

  std::size_t Count() const { return items_.size(); }
  TMenuItem* Item(std::size_t index) const { return items_.at(index); }
  bool RootVisible() const { return rootVisible_; }
  void SetRootVisible(bool visible) { rootVisible_ = visible; }
  // The entries the menu would show now, in menu order.
  std::vector<TMenuItem*> ShownItems() const;
  void Add(TMenuItem* item);
  // Takes the entry out of the menu and destroys it.
  void Delete(std::size_t index);
  // Shows the menu at a screen point, owned by a window of this thread, and
  // clicks the chosen entry once the menu has closed. A menu with nothing
  // to show is not opened at all.
  void Popup(int x, int y, HWND owner);
  // The menu handle while the menu is open, null otherwise.
  HMENU OpenHandle() const { return open_; }

 private:
  std::vector<TMenuItem*> items_;
  bool rootVisible_ = true;
  HMENU open_ = nullptr;
};

// A windowed control: a hidden child of a foreign window, or a hidden
// top-level window when there is no parent. Its owned components are
// destroyed while its window still exists (hence the base order).
class TWinControl : private TWindowObject, public TComponent {
 public:
  TWinControl(TComponent* owner, HWND parent, int left, int top, int width, int height);
  ~TWinControl() override;
  HWND WindowHandle() const { return Handle(); }
};

// An icon owned by its holder. Loading replaces the held picture only when
// the new one could be read.
class TIcon {
 public:
  TIcon() = default;
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  HICON Handle() const { return icon_.get(); }
  bool Empty() const { return !icon_; }
  // From a resource of a module, `size` pixels square (the image of the
  // icon group nearest to it); 0: the system's standard icon size.
  bool LoadFromResource(HINSTANCE module, const wchar_t* name, int size = 0);
  // From an icon file, sized likewise; false when the file is no icon.
  bool LoadFromFile(const std::wstring& path, int size = 0);
  // Copies another icon's picture.
  void Assign(const TIcon& other);

 private:
  UniqueIcon icon_;
};

// Whether a file (not a directory) exists at a path.
bool FileExists(const std::wstring& path);

}  // namespace notilka::platform
