// The user's pointer and eyes on the X screen, for the runner's alert lines:
// the add-in's desktop alerts found among the root's children, pointer moves
// (a warp of the core pointer, which the server turns into the motion and
// crossing events a real move gives), clicks through the X test extension
// (xdotool) with the keys the same way, the add-in's icon docked in an
// XEmbed system tray, the cursor a window shows (XFIXES GetCursorImage) and a PNG of
// the screen (GetImage of the root, written with cairo). One connection of
// its own, used on the runner's thread only.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace notilka::host {

struct TScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};

class TScreen {
 public:
  TScreen();
  ~TScreen();
  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  bool Connected() const { return connection_ != nullptr; }

  // The add-in's viewable alert windows (WM_CLASS "notilka-alert") in the
  // order they were made, the newest last.
  std::vector<TScreenRect> Alerts();
  // The add-in's open popup menus (WM_CLASS "notilka-menu").
  std::vector<TScreenRect> Menus();
  // Xft.dpi of the root, else 96.
  int Dpi();

  // The add-in's icon window docked in the XEmbed system tray: the one
  // viewable window of the process `pid` (_NET_WM_PID) with _XEMBED_INFO
  // whose parent the owner of _NET_SYSTEM_TRAY_S<screen> made; in root
  // coordinates. None while no tray holds it.
  std::optional<TScreenRect> DockedIcon(std::uint32_t pid);

  bool MoveCursor(int x, int y);
  // A press and release of the first button at the point.
  bool Click(int x, int y);
  // `count` presses and releases of `button` at the point, `gapMs` apart.
  bool Click(int x, int y, int button, int count, int gapMs);
  // A key pressed and released (an X keysym name: "Escape", "Down").
  void Key(const char* name);

  // The rectangle inside `window` (screen coordinates) where the hand
  // cursor shows, probed on a grid of `step` pixels nearest the middle
  // first and widened to its edges; none when it shows nowhere or the
  // server has no XFIXES.
  std::optional<TScreenRect> HandArea(const TScreenRect& window, int step);

  // The part of the screen inside area (the whole screen without one) as a
  // PNG file; false when it lies off the screen or cannot be written.
  bool SavePng(const std::string& path, std::optional<TScreenRect> area);

 private:
  std::vector<TScreenRect> WindowsOfClass(const char* instance);
  std::optional<std::uint32_t> CursorSerial();

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  bool xfixes_ = false;
};

}  // namespace notilka::host
