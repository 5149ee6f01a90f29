// Our stand-in for the tray icon component: one icon in the notification
// area, its tooltip, its popup menu, click and balloon events, over
// Shell_NotifyIconW with the wide record of the V2 size.
//
// Texts are UTF-16 throughout. The tooltip, the balloon text and its title
// are cut at 127, 255 and 63 UTF-16 units (never inside a surrogate pair) and
// shown with lone surrogates as U+FFFD; Hint() keeps the text as it was given.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <string>

#include "platform/ClassLibrary.h"
#include "platform/win32/WindowObject.h"
#include "platform/win32/Dpi.h"

namespace notilka::platform {

// The record size the shell is told: the wide layout up to dwInfoFlags, the
// V2 size of the architecture (936 bytes on 32-bit Windows, 952 on 64-bit).
constexpr std::size_t kTrayRecordSize = offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD);
static_assert(kTrayRecordSize == NOTIFYICONDATAW_V2_SIZE);
static_assert(kTrayRecordSize == (sizeof(void*) == 8 ? 952 : 936));

// Private messages of the icon's window.
constexpr UINT WM_TRAY_NOTIFY = WM_APP + 0x101;  // the shell's callback message
// Timer of the icon's window that holds a click back for the double-click time.
constexpr UINT_PTR kClickDelayTimerId = 1;

// Limits in UTF-16 units.
constexpr std::size_t kTipLength = 127;
constexpr std::size_t kBalloonTextLength = 255;
constexpr std::size_t kBalloonTitleLength = 63;

class TTrayIconComponent : public TComponent, private TWindowObject {
 public:
  // The owner must be a windowed control; its window receives a null
  // message after the popup menu closes.
  explicit TTrayIconComponent(TWinControl* owner);
  ~TTrayIconComponent() override;  // takes the icon out of the notification area

  bool Enabled = true;
  bool WantEnterExitEvents = false;

  const std::wstring& Hint() const { return hint_; }
  void SetHint(const std::wstring& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show);

  TIcon& Icon() { return icon_; }
  // Copies the picture and updates the icon in the notification area.
  void SetIcon(const TIcon& icon);
  // Loads the picture from an icon file at IconSize(); false (picture
  // unchanged) when the file cannot be read as an icon.
  bool LoadIconFromFile(const std::wstring& path);
  // The size of the icon handed to the shell: the standard icon size, 32
  // pixels at 96 DPI, scaled to the DPI at which this thread sees the
  // taskbar (96 in a client that is not aware of the display scale). The
  // notification area shows it halved, at the small icon size of that DPI.
  static int IconSize();

  bool IconVisible() const { return visible_; }
  void SetIconVisible(bool visible);

  // Opened at the cursor on a right-button press over the icon, unless it
  // has no entry to show.
  TPopupMenu* PopupMenu = nullptr;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnBalloonHintTimeout;
  TNotifyEvent OnBalloonHintClick;

  // Sends the current picture and tooltip to the shell.
  void Refresh();
  // Hides any balloon, then shows one; kind is the shell's NIIF_ flag.
  void ShowBalloonHint(const std::wstring& title, const std::wstring& text, DWORD kind,
                       std::uint32_t timeoutSeconds);
  void HideBalloonHint();

  // The record as the shell last saw it (or would see it).
  const NOTIFYICONDATAW& Record() const { return record_; }

 private:
  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override;
  void OnNotify(LPARAM event);
  void UpdateTip();
  void Send(DWORD command);
  void ResetFlags();

  TWinControl* ownerControl_;
  std::wstring hint_;
  bool showHint_ = true;
  bool visible_ = false;
  TIcon icon_;
  NOTIFYICONDATAW record_{};
  UniqueTimer clickDelay_;
  UINT taskbarCreated_;
};

}  // namespace notilka::platform
