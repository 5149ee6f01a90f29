// Our stand-in for the tray icon component: one icon in the system's
// notification area, its tooltip, its popup menu, click and balloon events.
// platform/win32 carries it out on Windows.
//
// Texts are UTF-16 throughout. The system may cut the tooltip, the balloon
// text and its title to its own limits (never inside a surrogate pair), and
// shows lone surrogates as U+FFFD; Hint() keeps the text as it was given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ClassLibrary.h"

namespace notilka::platform {

// The picture a balloon shows beside its text.
enum class TBalloonKind : std::uint8_t { None = 0, Info = 1, Warning = 2, Error = 3 };

class TTrayIconComponent : public TComponent {
 public:
  // The owner must be a windowed control; it is told when the popup menu
  // has closed.
  explicit TTrayIconComponent(TWinControl* owner);
  ~TTrayIconComponent() override;  // takes the icon out of the notification area

  bool Enabled = true;
  bool WantEnterExitEvents = false;

  const std::u16string& Hint() const { return hint_; }
  void SetHint(const std::u16string& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show);

  TIcon& Icon() { return icon_; }
  // Copies the picture and updates the icon in the notification area.
  void SetIcon(const TIcon& icon);
  // Loads the picture from an icon file at IconSize(); false (picture
  // unchanged) when the file cannot be read as an icon.
  bool LoadIconFromFile(const std::u16string& path);
  // The size in pixels of the picture handed to the system, for the display
  // scale this thread sees.
  static int IconSize();

  bool IconVisible() const { return visible_; }
  void SetIconVisible(bool visible);

  // Opened at the cursor on a right-button press over the icon, unless it
  // has no entry to show.
  TPopupMenu* PopupMenu = nullptr;
  // Events arrive on the thread that made the icon.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnBalloonHintTimeout;
  TNotifyEvent OnBalloonHintClick;

  // Sends the current picture and tooltip to the system.
  void Refresh();
  // Hides any balloon, then shows one for at most timeoutSeconds. False when
  // the system has nothing that shows balloons (a desktop without a
  // notification server); the balloon's events then never come.
  bool ShowBalloonHint(const std::u16string& title, const std::u16string& text, TBalloonKind kind,
                       std::uint32_t timeoutSeconds);
  void HideBalloonHint();

  struct TImpl;  // the system's icon

 private:
  friend struct TImpl;
  friend const TImpl& TrayIconImpl(const TTrayIconComponent& icon);
  TWinControl* ownerControl_;
  std::u16string hint_;
  bool showHint_ = true;
  bool visible_ = false;
  TIcon icon_;
  std::unique_ptr<TImpl> impl_;
};

// Takes the library's icon out of the notification area by what the system
// was told when it was put up last, also when its component is gone or was
// never destroyed (a process that ends without destroying its windows would
// leave a ghost icon behind). Nothing when no icon was ever put up.
void RemoveLastTrayIcon();

}  // namespace notilka::platform
