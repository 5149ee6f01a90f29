// The desktop alert window as the alert component (alerts/) sees it: the
// form TDesktopAlertForm and its button control TDesktopAlertButton. Each
// system makes its own (CreateDesktopAlertForm). The alert owns one form and
// drives it. The form has its window, painting and hit testing only: it
// reports what happened as facts (AlertFacts.h), its alert decides, and the
// form carries out the effects through its operations (ShowNoActivate,
// SetOpacity, ...). Where its controls lie the form is handed by its layout
// (AlertLayout.h), from what it measures of its texts in its fonts.
//
// Every call comes on the thread that owns the alert, and every notice and
// fact goes back on it. Texts are UTF-16. The form draws the shown form of
// its texts (lone surrogates as U+FFFD); HeaderText() and MessageText() give
// the texts as they were set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AlertFacts.h"
#include "platform/AlertLayout.h"
#include "platform/ClassLibrary.h"
#include "platform/DisplayScale.h"
#include "platform/Geometry.h"
#include "platform/Pictures.h"

namespace notilka::platform {

// Layout numbers of the form at 96 DPI; the form turns them into pixels for
// its DPI (ScaleToDpi).
constexpr std::int32_t kFormDefaultWidth = 329;
constexpr std::int32_t kFormDefaultHeight = 76;
constexpr std::int32_t kCaptionStripHeight = 8;  // client y 0..7; drag zone with daoCanMove
constexpr TColor kBorderColor = 0x808080;
constexpr TColor kHotTrackColor = 0x800000;  // navy

enum TAlertButtonType { abtClose, abtDropDown, abtImage };

// Colours may name a system colour: 0x80000000 with the colour's index in
// the low byte.
struct TAlertColors {
  TColor WindowFrom = 0xFFE7CE;
  TColor WindowTo = 0xE7A67B;
  TColor CaptionFrom = 0xD68652;
  TColor CaptionTo = 0x944110;
  TColor Frame = 0x943000;  // kept, never drawn: the border is always grey
};

// A font as the alert describes it; the form makes the system's font from it
// once per change of font or DPI, never per paint.
struct TAlertFont {
  std::string Name;         // empty: the system's icon font
  std::int32_t Height = 0;  // the font's height at 96 DPI, negative for the
                            // character height; 0: the icon font's
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor Color = 0x000000;
};

class TDesktopAlertForm;

// A small flat button of the form: close cross, drop-down arrow, or an image
// from an image list. Its bounds are in the form's client coordinates.
class TDesktopAlertButton : public TComponent {
 public:
  explicit TDesktopAlertButton(TComponent* form) : TComponent(form) {}

  virtual TAlertButtonType ToolType() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  virtual void SetLeft(std::int32_t left) = 0;
  virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height) = 0;
  virtual TRect Bounds() const = 0;

  const TImageList* Images = nullptr;  // not owned
  std::int32_t ImageIndex = -1;
  std::int32_t Tag = 0;
  TNotifyEvent OnClick;     // the click handler (sender: this button)
  TNotifyEvent ItemAction;  // for image buttons: the item's own action
};

// The alert window: borderless, topmost, shown without activation.
//
// Lifetime: the alert owns the form (Owner()). After an AutoFree hand-over
// the form owns itself: its queued release calls OnRelease (which destroys
// the alert), then the form destroys itself, also through the queue.
class TDesktopAlertForm : public TComponent {
 public:
  explicit TDesktopAlertForm(TComponent* alert) : TComponent(alert) {}

  // ---- State the alert sets before showing ----
  bool CanClick = true;
  bool CanMove = true;
  bool CanMoveAnywhere = true;
  bool CanClose = true;
  // Without it, showing the form leaves the keyboard focus where it was.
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
  TNotifyEvent OnMessageClick;  // the message was clicked (any options)
  // The queued release of ReleaseWithAlert, with the alert it was given.
  std::function<void(TComponent* alert)> OnRelease;

  // ---- Controls ----
  virtual TDesktopAlertButton* CloseButton() const = 0;
  virtual TDesktopAlertButton* DropDownButton() const = 0;
  TPopupMenu* DropDownMenu = nullptr;  // not owned; the button shows only with a menu
  TPopupMenu* PopupMenu = nullptr;     // not owned; the context menu

  virtual const std::u16string& HeaderText() const = 0;
  virtual void SetHeaderText(const std::u16string& text) = 0;
  virtual const std::u16string& MessageText() const = 0;
  // Also repaints the message at once.
  virtual void SetMessageText(const std::u16string& text) = 0;
  virtual const TAlertFont& HeaderFont() const = 0;
  virtual void SetHeaderFont(const TAlertFont& font) = 0;
  virtual const TAlertFont& MessageFont() const = 0;
  virtual void SetMessageFont(const TAlertFont& font) = 0;
  std::u16string Hint;
  bool ShowHint = false;

  // Copies the picture; the picture box sizes itself to it. Null clears.
  virtual void SetPicture(const TPicture* picture) = 0;
  virtual TSize PictureSize() const = 0;

  // Image buttons, owned by the form; replaced by each Execute.
  virtual TDesktopAlertButton* AddImageButton(std::int32_t left, std::int32_t top,
                                              std::int32_t width, std::int32_t height) = 0;
  virtual void ClearImageButtons() = 0;
  virtual std::size_t ImageButtonCount() const = 0;

  // ---- Display scale ----
  // The DPI the form lays itself out for; 96 until SetDpi.
  virtual std::int32_t Dpi() const = 0;
  // Lays the controls out again for `dpi` at the form's current size and
  // makes the fonts for it. The same DPI again changes nothing. The picture
  // keeps its pixel size.
  virtual void SetDpi(std::int32_t dpi) = 0;
  // The DPI of the monitor at the screen point (left, top) as the alert's
  // windows get it. A hidden form may be moved there first to ask; a
  // visible one answers for where it is.
  virtual std::int32_t DpiAt(std::int32_t left, std::int32_t top) = 0;
  // A length at 96 DPI in the form's pixels.
  std::int32_t Scaled(std::int32_t length) const { return ScaleToDpi(length, Dpi()); }

  // ---- Geometry ----
  virtual TRect BoundsRect() const = 0;  // screen coordinates
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;
  virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height) = 0;
  // Client rectangles of the painted controls, after the show step's layout.
  virtual TRect PictureRect() const = 0;
  virtual TRect HeaderRect() const = 0;
  virtual TRect MessageRect() const = 0;
  // The message's lines as the form draws them, for the message area as it
  // is now: whole lines only, a word wider than the area broken inside, and
  // the last line ending with "…" when the text does not all fit.
  virtual const std::vector<std::u16string>& MessageLines() = 0;

  // ---- Operations ----
  virtual bool IsVisible() const = 0;
  // Topmost without activating, moving, sizing or redrawing; then the show
  // step, whose ShowStep fact makes the window visible (without a listener
  // for facts, the form shows itself).
  virtual void ShowWithoutActivation() = 0;
  // The same, placing the window at these bounds (screen coordinates) in
  // the same step; without AutoFocus the keyboard focus stays where it was.
  virtual void ShowWithoutActivation(std::int32_t left, std::int32_t top, std::int32_t width,
                                     std::int32_t height) = 0;
  // Stops cursor tracking, runs OnFormClose, hides the window.
  virtual void Close() = 0;
  // Moves without the user-move notice; not when already there.
  virtual void StackMoveTo(std::int32_t left, std::int32_t top) = 0;
  // Shows the window without activating it.
  virtual void ShowNoActivate() = 0;
  // The window's opacity. A hidden window takes it when it is shown.
  virtual void SetOpacity(std::uint8_t alpha) = 0;
  // Clips the window to a rectangle in window coordinates.
  virtual void SetVisibleRect(std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom) = 0;
  // Invalidates and paints before returning.
  virtual void RepaintNow() = 0;
  // Gives the window the desktop as its owner, which keeps it off the
  // taskbar and out of the client's own windows.
  virtual void OwnByDesktop() = 0;
  // Hands the form over to itself (AutoFree): queues its release with the
  // alert, for OnRelease.
  virtual void ReleaseWithAlert(TComponent* alert) = 0;
  // Queues the form's destruction; the form owns itself from here on.
  virtual void Release() = 0;
  // Carries out at once what the queue still holds of a release, and then
  // the form's destruction; for unload, when the queue will not run again.
  virtual void FinishRelease() = 0;
  // Expires when the form starts to be destroyed.
  virtual std::weak_ptr<const void> Lifetime() const = 0;

  // Used by the buttons.
  virtual void ImageButtonClicked(TDesktopAlertButton* button) = 0;
  virtual void DropDownClicked(TDesktopAlertButton* button) = 0;
};

// A new form, hidden, 329 x 76 at 96 DPI, owned by `alert`, laid out by
// `layout` (which outlives it).
std::unique_ptr<TDesktopAlertForm> CreateDesktopAlertForm(TComponent* alert,
                                                          const TAlertLayout& layout);

// The system's icon font, as a description at 96 DPI.
TAlertFont IconFont();

// Whether there is a desktop for an alert's window to go to: false where
// the client's process can reach none (on X11, no display to connect to).
bool DesktopForAlerts();

// The work area of the primary display, or the whole screen.
TRect DesktopWorkArea();

// The DPI at which the alert's thread sees the desktop's own metrics: 96 in
// a client that is not aware of the display scale.
std::int32_t DesktopSystemDpi();

}  // namespace notilka::platform
