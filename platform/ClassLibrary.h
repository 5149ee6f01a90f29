// Our stand-in for the component class library the add-in builds on:
// components with owners, interval timers, popup menus with menu items, a
// windowed control, and icons loaded from resources or files.
//
// The classes hide what the system holds for them; platform/win32 carries
// them out on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/WindowRef.h"

namespace notilka::platform {

class TComponent;
using TNotifyEvent = std::function<void(TComponent* sender)>;

// Raised when the system refuses a resource (a timer, a window), with the
// system's error code of the refusal.
class EOutOfResources : public std::runtime_error {
 public:
  explicit EOutOfResources(const char* what, std::uint32_t error = 0)
      : std::runtime_error(what), error_(error) {}
  std::uint32_t Error() const { return error_; }

 private:
  std::uint32_t error_;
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

 protected:
  // Destroys the owned components now, last first; for a derived class whose
  // own parts must outlive them.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

// Releases what the library keeps for its windows and timers (the shared
// timer carrier, the registered window classes); for unload.
void UnregisterWindowClasses();

// Interval timer. Enabled on creation; runs while enabled with a handler and
// an interval other than 0; a change of interval or handler restarts it.
// Every timer of the library runs on one carrier, under a number of its own:
// a carrier per timer would cost the system one for each alert and each
// script timer. Ticks arrive on the thread that made the timer.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetOnTimer(TNotifyEvent handler);

  struct TImpl;  // the system's timer

 private:
  friend class TTimerWindow;
  void Update();
  void Tick();

  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  std::unique_ptr<TImpl> impl_;
};

// Menu command identifiers in [first, last]. Each is handed out again only
// after it has been given back: the search for the next one goes on after the
// identifier handed out last, wraps at the end of the range and skips those
// still held. A menu that looked a picked command up among its entries would
// otherwise click a live entry that happens to hold the same number.
class TCommandIds {
 public:
  TCommandIds(std::uint32_t first, std::uint32_t last);
  // 0 when every identifier of the range is held.
  std::uint32_t Acquire();
  void Release(std::uint32_t id);
  std::size_t InUse() const { return held_.size(); }

 private:
  std::uint32_t first_;
  std::uint32_t last_;
  std::uint32_t last_given_;
  std::set<std::uint32_t> held_;
};

// The identifiers of every menu item of the library: 1 to 0xE000, below the
// system's own commands at 0xF000.
TCommandIds& MenuCommandIds();

// A one-shot system timer with a callback, on a carrier of the library's own
// under the identifier it was made with: the timer lives at most as long as
// this object, no foreign window's closing takes it along, and no identifier
// of a foreign window is replaced. When it fires it stops, then calls its
// callback once, on the thread that started it. Starting it again while it
// runs restarts it with the new period and callback.
class TCallbackTimer {
 public:
  explicit TCallbackTimer(std::uint32_t id);
  TCallbackTimer(const TCallbackTimer&) = delete;
  TCallbackTimer& operator=(const TCallbackTimer&) = delete;
  ~TCallbackTimer();

  std::uint32_t Id() const { return id_; }
  bool Running() const;
  // False when the system refuses the timer.
  bool Start(std::uint32_t elapse, std::function<void()> callback);
  void Kill();

  struct TImpl;  // the system's timer and its carrier

 private:
  std::uint32_t id_;
  std::unique_ptr<TImpl> impl_;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;  // gives its command identifier back

  std::u16string Caption;
  bool Enabled = true;
  bool Default = false;
  bool Visible = true;
  TNotifyEvent OnClick;
  // Calls OnClick; the handler may destroy the item.
  void Click();
  std::uint32_t Command() const { return command_; }

 private:
  std::uint32_t command_;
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
  // The picked command: clicks the entry that holds it, if any (the click
  // may change this menu: nothing of it is touched afterwards).
  void Pick(std::uint32_t command);
  // Shows the menu at a screen point, owned by a window of this thread, and
  // clicks the chosen entry once the menu has closed. A menu with nothing
  // to show is not opened at all.
  void Popup(int x, int y, TWindowRef owner);
  bool IsOpen() const { return open_ != nullptr; }
  // The system's menu as an opaque value while the menu is open, null
  // otherwise.
  const void* OpenHandle() const { return open_; }

 private:
  std::vector<TMenuItem*> items_;
  bool rootVisible_ = true;
  const void* open_ = nullptr;
};

// A windowed control: a hidden child of a foreign window, or a hidden
// top-level window when there is no parent. Its owned components are
// destroyed while its window still exists.
class TWinControl : public TComponent {
 public:
  TWinControl(TComponent* owner, TWindowRef parent, int left, int top, int width, int height);
  ~TWinControl() override;
  TWindowRef Window() const;

  struct TImpl;  // the system's window

 private:
  std::unique_ptr<TImpl> impl_;
};

// An icon owned by its holder. Loading replaces the held picture only when
// the new one could be read.
class TIcon {
 public:
  TIcon();
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;
  ~TIcon();

  bool Empty() const;
  // From the library's own resources by name, `size` pixels square (the
  // image of the icon group nearest to it); 0: the system's standard icon
  // size.
  bool LoadFromResource(const std::u16string& name, int size = 0);
  // From an icon file, sized likewise; false when the file is no icon.
  bool LoadFromFile(const std::u16string& path, int size = 0);
  // Copies another icon's picture.
  void Assign(const TIcon& other);

  struct TImpl;  // the system's picture

 private:
  friend const TImpl& IconImpl(const TIcon& icon);
  std::unique_ptr<TImpl> impl_;
};

// Whether a file (not a directory) exists at a path.
bool FileExists(const std::u16string& path);

}  // namespace notilka::platform
