// Our stand-in for the alert window library: the desktop alert window
// TDesktopAlertForm and its button control TDesktopAlertButton, on Win32 and
// GDI. The alert component (alerts/) owns one form and drives it. The form
// has messages, painting and hit testing only: it reports what happened as
// facts (AlertFacts.h), its alert decides, and the form carries out the
// effects through its operations (ShowNoActivate, SetOpacity, ...).
//
// Texts are UTF-16 and drawn with the W functions. The form draws the shown
// form of its texts (lone surrogates as U+FFFD) and keeps that same shown
// header and message as its window text, one line each, so that what it
// draws can be read back; HeaderText() and MessageText() give the texts as
// they were set.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AlertFacts.h"
#include "platform/ClassLibrary.h"
#include "platform/win32/WindowObject.h"
#include "platform/win32/Dpi.h"

namespace notilka::platform {

// Private messages and timers of the form.
constexpr UINT WM_ALERT_RELEASE = WM_USER + 1001;  // 2025; WParam the form, LParam the alert
constexpr UINT WM_ALERT_DESTROY = WM_USER + 1002;  // the form's own deferred destruction
constexpr UINT_PTR kCursorTrackTimerId = 1;
constexpr UINT kCursorTrackInterval = 200;

// Layout numbers of the form, as lengths at 96 DPI; the form turns them into
// pixels for its DPI (ScaleToDpi).
constexpr int kFormDefaultWidth = 329;
constexpr int kFormDefaultHeight = 76;
constexpr int kCaptionStripHeight = 8;  // client y 0..7; drag zone with daoCanMove
constexpr COLORREF kBorderColor = 0x808080;
constexpr COLORREF kHotTrackColor = 0x800000;  // navy

enum TAlertButtonType { abtClose, abtDropDown, abtImage };

struct TAlertColors {
  COLORREF WindowFrom = 0xFFE7CE;
  COLORREF WindowTo = 0xE7A67B;
  COLORREF CaptionFrom = 0xD68652;
  COLORREF CaptionTo = 0x944110;
  COLORREF Frame = 0x943000;  // kept, never drawn: the border is always grey
};

// A font as the alert describes it; the form makes the GDI font from it
// once per change of font or DPI, never per paint.
struct TAlertFont {
  std::string Name;   // empty: the system's icon font
  int Height = 0;     // LOGFONT height at 96 DPI; 0: the icon font's
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  COLORREF Color = 0x000000;
};

class TDesktopAlertForm;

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

// A small flat button drawn by the form's library: close cross, drop-down
// arrow, or an image from an image list.
//
// The close button has no window: the form draws it, tests the cursor
// against it and hands it the mouse (hot and pressed states, capture, click
// on a release inside after a press inside). Every alert has one, and a child
// window costs a good part of an alert's making. The other buttons are child
// windows; one made hidden has no window until it first shows (most alerts
// never show their drop-down button) and keeps its bounds itself until then.
class TDesktopAlertButton : public TComponent, private TWindowObject {
 public:
  TDesktopAlertButton(TDesktopAlertForm* form, TAlertButtonType type, int left, int top,
                      int width, int height, bool visible = true);
  ~TDesktopAlertButton() override;

  TAlertButtonType ToolType() const { return type_; }
  // Null for the close button, and while another button has never shown.
  HWND WindowHandle() const { return Handle(); }
  void SetVisible(bool visible);
  bool Visible() const;
  void SetLeft(int left);
  void SetBounds(int left, int top, int width, int height);  // client coordinates
  RECT Bounds() const;  // in the form's client coordinates

  HIMAGELIST Images = nullptr;  // not owned
  int ImageIndex = -1;
  int Tag = 0;
  TNotifyEvent OnClick;     // the click handler (sender: this button)
  TNotifyEvent ItemAction;  // for image buttons: the item's own action

 private:
  friend class TDesktopAlertForm;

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
  TDesktopAlertForm* form_;
  RECT bounds_;          // without a window
  bool visible_ = false;  // without a window
  bool hot_ = false;
  bool pressed_ = false;
};

// The alert window: borderless, topmost, shown without activation.
//
// Lifetime: the alert owns the form (Owner()). After an AutoFree hand-over the
// form owns itself: on WM_ALERT_RELEASE it calls OnRelease (which destroys
// the alert), then destroys itself through the message queue.
class TDesktopAlertForm : public TComponent, private TWindowObject {
 public:
  // Creates the window (hidden, 329 x 76) and its controls.
  explicit TDesktopAlertForm(TComponent* alert);
  ~TDesktopAlertForm() override;

  HWND WindowHandle() const { return Handle(); }

  // ---- State the alert sets before showing ----
  bool CanClick = true;
  bool CanMove = true;
  bool CanMoveAnywhere = true;
  bool CanClose = true;
  bool AutoFocus = false;
  TAlertColors Colors;

  // What happened, for the alert to decide on (sender: none).
  std::function<void(const TAlertFactReport& fact)> OnFact;
  // Notices (sender: the form).
  TNotifyEvent OnShowing;
  TNotifyEvent OnShown;
  TNotifyEvent OnUserMove;
  TNotifyEvent OnFormShow;
  TNotifyEvent OnFormClose;
  TNotifyEvent OnMessageClick;  // the message label was clicked (any options)
  std::function<void(LPARAM alert)> OnRelease;

  // ---- Controls ----
  TDesktopAlertButton* CloseButton() const { return close_; }
  TDesktopAlertButton* DropDownButton() const { return dropDown_; }
  TPopupMenu* DropDownMenu = nullptr;  // not owned; the button shows only with a menu
  TPopupMenu* PopupMenu = nullptr;     // not owned; the context menu

  const std::wstring& HeaderText() const { return headerText_; }
  void SetHeaderText(const std::wstring& text);
  const std::wstring& MessageText() const { return messageText_; }
  // Also repaints the message at once.
  void SetMessageText(const std::wstring& text);
  const TAlertFont& HeaderFont() const { return headerFont_; }
  void SetHeaderFont(const TAlertFont& font);
  const TAlertFont& MessageFont() const { return messageFont_; }
  void SetMessageFont(const TAlertFont& font);
  std::wstring Hint;
  bool ShowHint = false;

  // Copies the bitmap; the picture control sizes itself to it. Null clears.
  void SetPicture(HBITMAP bitmap);
  SIZE PictureSize() const;

  // Image buttons, owned by the form; replaced by each Execute.
  TDesktopAlertButton* AddImageButton(int left, int top, int width, int height);
  void ClearImageButtons();
  std::size_t ImageButtonCount() const { return imageButtons_.size(); }

  // ---- Display scale ----
  // The DPI the form lays itself out for; 96 until SetDpi.
  int Dpi() const { return dpi_; }
  // Lays the controls out again for `dpi` from their lengths at 96 DPI, at
  // the form's current size, and makes the fonts for it. The same DPI again
  // changes nothing. The picture keeps its pixel size.
  void SetDpi(int dpi);
  // The DPI of the monitor at the screen point (left, top) as this thread's
  // windows get it. With more than one monitor a hidden form is moved there
  // first to ask; a visible one answers for where it is.
  int DpiAt(int left, int top);
  // A length at 96 DPI in the form's pixels.
  int Scaled(int length) const { return ScaleToDpi(length, dpi_); }

  // ---- Geometry ----
  RECT BoundsRect() const;  // screen coordinates
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);
  // Client rectangles of the painted controls, after the show step's layout.
  RECT PictureRect() const { return pictureRect_; }
  RECT HeaderRect() const { return headerRect_; }
  RECT MessageRect() const { return messageRect_; }
  // The message's lines as the form draws them, for the message area as it
  // is now: whole lines only, a word wider than the area broken inside, and
  // the last line ending with "…" when the text does not all fit.
  const std::vector<std::wstring>& MessageLines();

  // ---- Operations ----
  bool IsVisible() const;
  // Topmost without activating, moving, sizing or redrawing; then the show
  // step, whose ShowStep fact makes the window visible (without a listener
  // for facts, the form shows itself).
  void ShowWithoutActivation();
  // The same, placing the window at these bounds (screen coordinates) in
  // the same step.
  void ShowWithoutActivation(int left, int top, int width, int height);
  // Stops cursor tracking, runs OnFormClose, hides the window.
  void Close();
  // Moves without the user-move notice; not when already there.
  void StackMoveTo(int left, int top);
  // Shows the window without activating it.
  void ShowNoActivate();
  // The window's opacity, as a layered window. A hidden window takes it when
  // it is shown: each change is a request to the window manager that costs
  // about as much as a move, and a hidden window shows nothing of it.
  void SetOpacity(std::uint8_t alpha);
  // Clips the window to a rectangle in window coordinates.
  void SetVisibleRect(int left, int top, int right, int bottom);
  // Invalidates and paints before returning.
  void RepaintNow();
  // Hands the form over to itself (AutoFree): posts WM_ALERT_RELEASE.
  void ReleaseWithAlert(LPARAM alert);
  // Schedules the form's destruction through the message queue; the form
  // owns itself from here on.
  void Release();

  // Used by the buttons.
  void ImageButtonClicked(TDesktopAlertButton* button);
  void DropDownClicked(TDesktopAlertButton* button);

 private:
  friend class TDesktopAlertButton;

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
  void Layout();
  void AutoSizeHeader();
  // The right edge the header may reach: a gap left of its row's first shown button.
  int HeaderLimit() const;
  void TrackCursor();
  void UpdateFonts();
  // Breaks the message into the lines its area shows, measured in `dc`,
  // when the text, the font or the area changed since the last time.
  void LayOutMessage(HDC dc);
  // The top of the image buttons' row; none without image buttons shown.
  std::optional<int> ImageButtonRowTop() const;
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
  void ArmLeaveTracking(DWORD flags);
  void ForgetButton(TDesktopAlertButton* button);
  // The window text: the shown header and message, the empty ones left out,
  // joined by a line break.
  void UpdateWindowText();
  // Gives the window the opacity asked for, when it does not have it yet.
  void ApplyOpacity();

  TDesktopAlertButton* close_ = nullptr;
  TDesktopAlertButton* dropDown_ = nullptr;
  std::vector<TDesktopAlertButton*> imageButtons_;
  std::wstring headerText_;
  std::wstring messageText_;
  std::wstring shownHeader_;   // what is drawn
  std::wstring shownMessage_;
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
  SIZE pictureSize_{0, 0};
  RECT pictureRect_{8, 11, 8 + 32, 11 + 32};
  RECT headerRect_{48, 11, 48 + 71, 11 + 13};
  RECT messageRect_{56, 24, 56 + 67, 24 + 13};
  // The message's lines and what they were laid out for.
  std::vector<std::wstring> messageLines_;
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

// The system's icon font, as a description at 96 DPI.
TAlertFont IconFont();

}  // namespace notilka::platform
