// The desktop alert window on Win32 and GDI: the form and its buttons of
// AlertWindow.h, with what the Windows tests look at besides (the window
// handles, the private messages, the paint buffers).
//
// Texts are drawn with the W functions. The form keeps its shown header and
// message as its window text, one line each, so that what it draws can be
// read back.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AlertWindow.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/Pictures.h"
#include "platform/win32/WindowObject.h"

namespace notilka::platform {

// Private messages and timers of the form.
constexpr UINT WM_ALERT_RELEASE = WM_USER + 1001;  // 2025; WParam the form, LParam the alert
constexpr UINT WM_ALERT_DESTROY = WM_USER + 1002;  // the form's own deferred destruction
constexpr UINT_PTR kCursorTrackTimerId = 1;
constexpr UINT kCursorTrackInterval = 200;

inline RECT WinRect(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }
inline TRect PortableRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A memory DC with a bitmap selected into it, kept from paint to paint and
// made again only when a paint needs more room: no DC or bitmap is made per
// paint.
class TPaintBuffer {
 public:
  // The DC, its bitmap compatible with `like` and at least this large; null
  // when the system refuses.
  HDC Get(HDC like, int width, int height);

 private:
  UniqueMemoryDc dc_;
  UniqueBitmap bitmap_;
  std::optional<SelectionScope> selection_;  // undone before the bitmap goes
  int width_ = 0;
  int height_ = 0;
};

// Double-buffered painting of a window that paints all of its client area:
// `paint(dc, width, height, target)` draws into the buffer, a DC of at least
// the client's size, which goes to the target in one blit, so that nothing
// flickers. Nothing is painted when the client area is empty or the system
// refuses the buffer.
template <class Paint>
void PaintBuffered(HWND window, HDC target, TPaintBuffer& buffer, Paint&& paint) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  if (width <= 0 || height <= 0 || !target) return;
  HDC dc = buffer.Get(target, width, height);
  if (!dc) return;
  paint(dc, width, height, target);
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
}

// The painting messages of such a window: WM_ERASEBKGND erases nothing,
// WM_PAINT and WM_PRINTCLIENT paint through PaintBuffered. Other messages:
// nullopt.
template <class Paint>
std::optional<LRESULT> PaintMessage(HWND window, UINT message, WPARAM wp, TPaintBuffer& buffer,
                                    Paint&& paint) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintDc dc(window);
      if (dc.get()) PaintBuffered(window, dc.get(), buffer, paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBuffered(window, reinterpret_cast<HDC>(wp), buffer, paint);
      return 0;
    default:
      return std::nullopt;
  }
}

class TWindowsAlertForm;

// The close button has no window: the form draws it, tests the cursor
// against it and hands it the mouse (hot and pressed states, capture, click
// on a release inside after a press inside). Every alert has one, and a child
// window costs a good part of an alert's making. The other buttons are child
// windows; one made hidden has no window until it first shows (most alerts
// never show their drop-down button) and keeps its bounds itself until then.
class TWindowsAlertButton final : public TDesktopAlertButton, private TWindowObject {
 public:
  TWindowsAlertButton(TWindowsAlertForm* form, TAlertButtonType type, int left, int top,
                      int width, int height, bool visible = true);
  ~TWindowsAlertButton() override;

  TAlertButtonType ToolType() const override { return type_; }
  // Null for the close button, and while another button has never shown.
  HWND WindowHandle() const { return Handle(); }
  void SetVisible(bool visible) override;
  bool Visible() const override;
  void SetLeft(std::int32_t left) override;
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override;
  TRect Bounds() const override;
  RECT WinBounds() const { return WinRect(Bounds()); }

 private:
  friend class TWindowsAlertForm;

  bool Windowless() const { return type_ == abtClose; }
  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override;
  // The button's face into a buffer of its client size; the close button's
  // into the form's, its origin moved to the button.
  void Paint(HDC dc, int width, int height, HDC target);
  void Click();
  void Invalidate();
  // The mouse of a windowless button, in the form's client coordinates; the
  // form calls these while the cursor is over the button or it has the
  // capture.
  void SetHot(bool hot);
  void MouseDown();
  void MouseUp(POINT client);  // may destroy the form and this button
  void CaptureLost();

  TAlertButtonType type_;
  TWindowsAlertForm* form_;
  RECT bounds_;          // without a window
  bool visible_ = false;  // without a window
  bool hot_ = false;
  bool pressed_ = false;
};

// The form. Its release goes through the queue: WM_ALERT_RELEASE calls
// OnRelease (which destroys the alert), then WM_ALERT_DESTROY the window and
// with it the form.
class TWindowsAlertForm : public TDesktopAlertForm, private TWindowObject {
 public:
  // Creates the window (hidden, 329 x 76) and its controls.
  TWindowsAlertForm(TComponent* alert, const TAlertLayout& layout);
  ~TWindowsAlertForm() override;

  HWND WindowHandle() const { return Handle(); }

  TWindowsAlertButton* CloseButton() const override { return close_; }
  TWindowsAlertButton* DropDownButton() const override { return dropDown_; }

  const std::u16string& HeaderText() const override { return headerText_; }
  void SetHeaderText(const std::u16string& text) override;
  const std::u16string& MessageText() const override { return messageText_; }
  void SetMessageText(const std::u16string& text) override;
  const TAlertFont& HeaderFont() const override { return headerFont_; }
  void SetHeaderFont(const TAlertFont& font) override;
  const TAlertFont& MessageFont() const override { return messageFont_; }
  void SetMessageFont(const TAlertFont& font) override;

  void SetPicture(const TPicture* picture) override;
  TSize PictureSize() const override { return pictureSize_; }

  TWindowsAlertButton* AddImageButton(std::int32_t left, std::int32_t top, std::int32_t width,
                                      std::int32_t height) override;
  void ClearImageButtons() override;
  std::size_t ImageButtonCount() const override { return imageButtons_.size(); }

  std::int32_t Dpi() const override { return dpi_; }
  const TAlertLayout& Layout() const { return layout_; }
  void SetDpi(std::int32_t dpi) override;
  // With more than one monitor a hidden form is moved there first to ask.
  std::int32_t DpiAt(std::int32_t left, std::int32_t top) override;

  TRect BoundsRect() const override;
  RECT WinBoundsRect() const { return WinRect(BoundsRect()); }
  std::int32_t Width() const override;
  std::int32_t Height() const override;
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override;
  TRect PictureRect() const override { return pictureRect_; }
  TRect HeaderRect() const override { return headerRect_; }
  TRect MessageRect() const override { return messageRect_; }
  const std::vector<std::u16string>& MessageLines() override;

  bool IsVisible() const override;
  void ShowWithoutActivation() override;
  void ShowWithoutActivation(std::int32_t left, std::int32_t top, std::int32_t width,
                             std::int32_t height) override;
  void Close() override;
  void StackMoveTo(std::int32_t left, std::int32_t top) override;
  void ShowNoActivate() override;
  // As a layered window. Each change is a request to the window manager
  // that costs about as much as a move, and a hidden window shows nothing
  // of it.
  void SetOpacity(std::uint8_t alpha) override;
  void SetVisibleRect(std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom) override;
  void RepaintNow() override;
  void OwnByDesktop() override;
  // Posts WM_ALERT_RELEASE.
  void ReleaseWithAlert(TComponent* alert) override;
  // Posts WM_ALERT_DESTROY.
  void Release() override;
  void FinishRelease() override;
  std::weak_ptr<const void> Lifetime() const override { return AliveToken(); }

  void ImageButtonClicked(TDesktopAlertButton* button) override;
  void DropDownClicked(TDesktopAlertButton* button) override;

 private:
  friend class TWindowsAlertButton;

  LRESULT HandleMessage(UINT message, WPARAM wp, LPARAM lp) override;
  void OnFinalMessage() override;

  // Fires a notice with the form as sender; false when it destroyed the form.
  bool Notify(const TNotifyEvent& notice) { return Fire(notice, this); }
  bool Report(const TAlertFactReport& fact) { return Fire(OnFact, fact); }
  // Reports a user action's beginning, runs it, and reports its end when
  // the form survived it; false when it did not.
  template <class Action>
  bool RunAction(TAlertAction action, Action&& body);
  // The whole client area into a buffer of its size.
  void Render(HDC dc, int width, int height, HDC target);
  // The caption strip, body gradient, border and grip, in client coordinates.
  void PaintBackground(HDC dc, int width, int height);
  void ShowStep();
  // The controls' bounds as they are now, for the layout.
  TAlertFormBounds CurrentBounds() const;
  // The header measured in its font, and its buttons shown; none when the
  // window has no DC to measure in.
  std::optional<TAlertHeaderFacts> HeaderFacts() const;
  void AutoSizeHeader();
  void TrackCursor();
  void UpdateFonts();
  // Breaks the message into the lines its area shows, measured in `dc`,
  // when the text, the font or the area changed since the last time.
  void LayOutMessage(HDC dc);
  // The top of the image buttons' row; none without image buttons shown.
  std::optional<std::int32_t> ImageButtonRowTop() const;
  void Anchor(int width, int height);
  LRESULT HitTest(LPARAM lp);
  void MouseMoved(POINT client);
  bool OverCloseButton(POINT client) const;
  // The cursor is over the form or one of its buttons; false when the
  // report destroyed the form.
  bool CursorOver();
  // The form or a button got a mouse-leave report; false when the report
  // destroyed the form.
  bool CursorMaybeLeft();
  void SetMessageHot(bool hot);
  bool CoveredByControl(POINT client) const;
  bool InMessage(POINT client) const;
  void InvalidateMessage();
  void ArmLeaveTracking(DWORD flags);
  void ForgetButton(TWindowsAlertButton* button);
  // The window text: the shown header and message, the empty ones left out,
  // joined by a line break.
  void UpdateWindowText();
  // Gives the window the opacity asked for, when it does not have it yet.
  void ApplyOpacity();

  const TAlertLayout& layout_;
  TWindowsAlertButton* close_ = nullptr;
  TWindowsAlertButton* dropDown_ = nullptr;
  std::vector<TWindowsAlertButton*> imageButtons_;
  std::u16string headerText_;
  std::u16string messageText_;
  std::wstring shownHeader_;   // what is drawn
  std::u16string shownMessage_;
  TAlertFont headerFont_;
  TAlertFont messageFont_;
  UniqueFont headerGdiFont_;
  UniqueFont messageGdiFont_;
  UniqueFont messageHotFont_;
  UniqueBitmap picture_;
  UniqueMemoryDc pictureDc_;                     // holds picture_ selected
  std::optional<SelectionScope> pictureSelection_;  // undone before the picture goes
  COLORREF pictureKey_ = 0;                      // its transparent colour
  // White where the picture has its transparent colour, whose pixels in the
  // picture are made black: two blits then draw it on any background.
  UniqueBitmap pictureMask_;
  UniqueMemoryDc maskDc_;
  std::optional<SelectionScope> maskSelection_;  // undone before the mask goes
  // The background (caption strip, body, border, grip) as last painted,
  // and what it was painted for; the buttons take theirs from it.
  struct TBackdropKey {
    int width = 0;
    int height = 0;
    COLORREF colors[4] = {};
    bool grip = false;
    int dpi = 0;  // the lengths the background is drawn in
    bool operator==(const TBackdropKey&) const = default;
  };
  TPaintBuffer backdrop_;
  std::optional<TBackdropKey> backdropKey_;
  // The background for the current size, colours and options.
  HDC Backdrop(HDC like);
  TPaintBuffer paintBuffer_;                     // the form's paints
  TPaintBuffer buttonBuffer_;                    // the buttons' paints, one at a time
  TSize pictureSize_{0, 0};
  TRect pictureRect_;
  TRect headerRect_;
  TRect messageRect_;
  bool headerEllipsis_ = false;
  // The message's lines and what they were laid out for.
  std::vector<std::u16string> messageLines_;
  int messageLineHeight_ = 0;
  SIZE messageLinesArea_{-1, -1};
  bool messageLinesStale_ = true;  // the text or the font changed since
  int dpi_ = kDefaultDpi;
  std::uint8_t opacity_ = 255;                   // the opacity asked for
  std::optional<std::uint8_t> appliedOpacity_;   // the window's; none before the first show
  int width_ = kFormDefaultWidth;    // client size the anchors were last applied for
  int height_ = kFormDefaultHeight;
  POINT lastPosition_{0, 0};         // screen position at the last WM_WINDOWPOSCHANGED
  DWORD leaveTracking_ = 0;          // TrackMouseEvent flags armed on the form; 0: none
  bool hotTrack_ = false;            // the message is a link (CanClick at the show step)
  bool messageHot_ = false;
  bool messagePressed_ = false;
  bool suppressMoveNotice_ = false;
  bool selfOwned_ = false;
  UniqueTimer tracking_;
};

// The windows of a form and of a button made by CreateDesktopAlertForm; null
// for the close button and a button that never showed.
inline HWND WindowOf(const TDesktopAlertForm* form) {
  return form ? static_cast<const TWindowsAlertForm*>(form)->WindowHandle() : nullptr;
}
inline HWND WindowOf(const TDesktopAlertButton* button) {
  return button ? static_cast<const TWindowsAlertButton*>(button)->WindowHandle() : nullptr;
}

}  // namespace notilka::platform
