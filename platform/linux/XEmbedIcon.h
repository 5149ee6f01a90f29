// The tray icon in the older XEmbed system tray: an icon window of our own,
// docked at the owner of _NET_SYSTEM_TRAY_S<screen>, on the worker's X
// connection. Loop thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/ClassLibrary.h"

namespace notilka::platform {

class TXEmbedIcon {
 public:
  struct THandlers {
    std::function<void()> Appeared;               // a tray owner appeared, or came back
    std::function<void(int x, int y)> LeftPress;  // root coordinates
    std::function<void(int x, int y)> LeftRelease;
    std::function<void(int x, int y)> RightPress;
  };
  explicit TXEmbedIcon(THandlers handlers);
  ~TXEmbedIcon();  // undocks and destroys its window
  TXEmbedIcon(const TXEmbedIcon&) = delete;
  TXEmbedIcon& operator=(const TXEmbedIcon&) = delete;

  // Whether a tray owns the selection now.
  static bool TrayPresent();
  // Docks the icon with the picture, or redraws it when docked. False when
  // there is no tray.
  bool Dock(const TIcon& icon);
  void Undock();
  bool Docked() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

}  // namespace notilka::platform
