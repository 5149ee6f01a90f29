// The window-free part of the desktop alerts: the placement rules, the alert
// stack's slot list and layout, the stack binding of an alert, and the display
// styles as phase machines.
//
// Nothing here touches a window, a timer or the system. The window layer owns
// the real things and drives this code:
//  - a style handler is a state object; every operation returns the effects
//    (timer and window operations, in order) that the window layer carries out;
//  - a stack keeps opaque window ids and asks the window layer, through
//    TStackWindows, for the few facts it needs and to move windows;
//  - placement is a plain function of the work area, the forms' bounds and the
//    alert's size.
//
// Screen coordinates are 32-bit signed; intermediate sums are taken in 64 bits
// and wrapped back, so no input makes the arithmetic undefined.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AlertFacts.h"
#include "platform/AlertLayout.h"
#include "platform/Geometry.h"

namespace notilka::alerts {

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

using platform::TPoint;
using platform::TRect;
using platform::TSize;

// ---------------------------------------------------------------------------
// Enumerations shared by the alert, its stack and its styles
// ---------------------------------------------------------------------------

// `TAlertStyle`: which style handler an alert owns.
enum TAlertStyle : std::uint8_t { asFade = 0, asCenterGrow = 1 };

// `TAlertStylePhase`.
enum TAlertStylePhase : std::uint8_t {
  spIdle = 0,     // nothing running: a new handler, or the display period is over
  spStart = 1,    // the window comes into view
  spEnd = 2,      // the window vanishes (also after it has vanished)
  spDisplay = 3,  // the display period runs
};

// `TDesktopAlertPosition`: the 21 placement rules.
enum TDesktopAlertPosition : std::uint8_t {
  dapTopLeft = 0,
  dapTopRight = 1,
  dapBottomLeft = 2,
  dapBottomRight = 3,
  dapCustom = 4,
  dapDesktopCenter = 5,
  dapMainFormCenter = 6,
  dapOwnerFormCenter = 7,
  dapActiveFormCenter = 8,
  dapMainFormTopLeft = 9,
  dapMainFormTopRight = 10,
  dapMainFormBottomLeft = 11,
  dapMainFormBottomRight = 12,
  dapOwnerFormTopLeft = 13,
  dapOwnerFormTopRight = 14,
  dapOwnerFormBottomLeft = 15,
  dapOwnerFormBottomRight = 16,
  dapActiveFormTopLeft = 17,
  dapActiveFormTopRight = 18,
  dapActiveFormBottomLeft = 19,
  dapActiveFormBottomRight = 20,
};
inline constexpr int kDesktopAlertPositionCount = 21;

// `TDesktopAlertOption`; `TDesktopAlertOptions` is a set of them in one byte,
// bit n for ordinal n.
enum TDesktopAlertOption : std::uint8_t {
  daoCanClick = 0,
  daoCanMove = 1,
  daoCanMoveAnywhere = 2,
  daoCanClose = 3,
};
using TDesktopAlertOptions = std::uint8_t;

constexpr TDesktopAlertOptions OptionBit(TDesktopAlertOption option) {
  return static_cast<TDesktopAlertOptions>(1u << option);
}
constexpr bool HasOption(TDesktopAlertOptions options, TDesktopAlertOption option) {
  return (options & OptionBit(option)) != 0;
}
inline constexpr TDesktopAlertOptions kDefaultAlertOptions = 0x0F;  // all four

// The value the `Options` setter stores for `value`: bits outside the four
// options are dropped, and `daoCanMoveAnywhere` is kept only together with
// `daoCanMove`. (Writing a value equal to the stored one is the caller's no-op.)
TDesktopAlertOptions StoredAlertOptions(TDesktopAlertOptions value);

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

inline constexpr std::int32_t kDefaultAlertWidth = 329;
inline constexpr std::int32_t kDefaultAlertHeight = 76;

// The window size for a location's `Width` and `Height`: 0 stands for the
// default (329 x 76); any other value is used as it is, with no minimum.
TSize AlertWindowSize(std::int32_t locationWidth, std::int32_t locationHeight);

// The numbers of the add-in's alert sizing, in pixels (at 96 DPI by default;
// PictureAlertRuleAt gives them at another scale).
struct TPictureAlertRule {
  std::int32_t MinWidth = 350;
  std::int32_t MinHeight = 100;
  std::int32_t ExtraHeight = 30;  // added to the picture's height
};

// The add-in's alert for a picture of `picture` pixels: twice the picture's
// width, but at least MinWidth, by the picture's height plus ExtraHeight, but
// at least MinHeight. Negative sizes count as 0.
TSize AlertSizeForPicture(TSize picture, const TPictureAlertRule& rule = {});

// A picture and the alert made for it, both fitted into the work area.
struct TPictureFit {
  TSize Picture;  // the size the picture is shown at
  TSize Alert;    // the alert window's size
  bool operator==(const TPictureFit&) const = default;
};

// The picture kept as it is when its alert (AlertSizeForPicture) fits into
// `workArea`; otherwise scaled down, keeping its aspect ratio (rounded to the
// nearest pixel, at least 1 x 1), to the largest size whose alert fits. An
// alert is never larger than the work area, even when its minimum size is.
TPictureFit FitPictureToWorkArea(TSize picture, TSize workArea, const TPictureAlertRule& rule = {});

// The right edge of the header: its text's extent from `left`, but no
// further than `limit` (a gap left of the first button in the header row).
// A header cut there ends with an ellipsis.
struct THeaderSpan {
  std::int32_t Right = 0;
  bool Ellipsis = false;
  bool operator==(const THeaderSpan&) const = default;
};
THeaderSpan HeaderSpan(std::int32_t left, std::int32_t textWidth, std::int32_t limit);

// ---------------------------------------------------------------------------
// The message's lines
// ---------------------------------------------------------------------------

// The bottom edge of the message area, in the form's client coordinates: a
// `margin` above the bottom of a form `formHeight` high (the margin the
// picture and the header keep below the top), or, where the form has a row
// of image buttons whose top is `buttonRowTop`, a `gap` above that row when
// that is higher. Never above the message's `top`.
std::int32_t MessageAreaBottom(std::int32_t top, std::int32_t formHeight, std::int32_t margin,
                               std::optional<std::int32_t> buttonRowTop, std::int32_t gap);

// How many whole lines of `lineHeight` fit into `available` pixels; none for
// a line height of 0 or less.
std::int32_t WholeLineCount(std::int32_t available, std::int32_t lineHeight);

// The mark that ends the last line shown of a message that does not fit.
inline constexpr char16_t kEllipsis = u'\x2026';  // "…"

// The width of a run of text as one line, and a message's lines as drawn
// (platform/AlertLayout.h: the window measures, the alert lays out).
using TTextMeasure = platform::TTextMeasure;
using TMessageLines = platform::TMessageLines;

// The lines of `text` in an area `width` pixels wide that shows `maxLines`:
//  - "\r\n", "\n" and "\r" end a line; a text that ends with one ends with an
//    empty line; an empty text has no lines;
//  - a line that is too wide breaks after its last word that fits, and the
//    blanks (spaces, tabs) at the break belong to neither line; blanks that
//    begin a text or a line after a line end are kept;
//  - a word wider than the line breaks after its last unit that fits; a line
//    always takes at least one character, and a surrogate pair is never
//    parted;
//  - when anything but blanks and line ends is left after the last line
//    shown, that line ends with kEllipsis: its trailing blanks dropped, then
//    cut back until it fits together with the mark (the mark alone when
//    nothing of it does).
// Only the lines shown are measured, each in runs up to about twice its
// length: a text of a megabyte costs about as much as one of a few lines.
TMessageLines WrapMessage(std::u16string_view text, std::int32_t width, std::int32_t maxLines,
                          const TTextMeasure& measure);

// The platform's forms that the form positions refer to; a missing form is
// std::nullopt (no main form, no active form, an owner that is not a form).
struct TPlacementForms {
  std::optional<TRect> MainForm;
  std::optional<TRect> ActiveForm;
  std::optional<TRect> OwnerForm;
};

// The top-left corner of an alert window of `size` for `position`.
//  - `workArea`: the primary display's work area, or (0, 0, screen width,
//    screen height) when the system cannot report it.
//  - A form corner position uses the form's bounds, or the work area when the
//    form is missing. A form centre position is centred on the work area and
//    then again on the form when it exists. Halving truncates toward zero.
//  - `custom` (`Location.Left`, `Location.Top`) is used only by `dapCustom`;
//    a value outside the enumeration is placed like `dapCustom`.
TPoint PlaceAlert(TDesktopAlertPosition position, const TRect& workArea,
                  const TPlacementForms& forms, TSize size, TPoint custom);

// ---------------------------------------------------------------------------
// Alert stack
// ---------------------------------------------------------------------------

// An alert window as the stack knows it: an opaque, non-zero value chosen by
// the window layer (the window object's address, for instance). 0 is none.
using TAlertWindowId = std::uintptr_t;
inline constexpr TAlertWindowId kNoAlertWindow = 0;

// What the stack reads of a window when it lays out or compacts.
struct TStackWindowState {
  bool Visible = false;       // visible on the screen
  std::int32_t Width = 0;     // current size
  std::int32_t Height = 0;
  bool CursorInside = false;  // the window's `CursorInside` flag
};

// The window layer's side of a stack. Called only for ids that are in the
// stack's slot list; the window layer must keep them valid (see Forget).
class TStackWindows {
 public:
  virtual TStackWindowState StackState(TAlertWindowId window) const = 0;
  // `StackMoveTo`: leaves the window alone when it is already at (left, top)
  // or when its cursor flag is set; otherwise moves it without raising its
  // user-move notice.
  virtual void StackMoveTo(TAlertWindowId window, std::int32_t left, std::int32_t top) = 0;

 protected:
  ~TStackWindows() = default;
};

// `TDesktopAlertStack`: the slot list and the layout from one corner of the
// work area. The stack refers to windows and never owns them. Ownership,
// removal notices and the shared instance's lifetime are the component's; this
// class is the logic they build on.
class TDesktopAlertStack {
 public:
  TDesktopAlertPosition Position() const { return position_; }
  // Stores the value; nothing is laid out until the next Add/RemoveWindow.
  void SetPosition(TDesktopAlertPosition position) { position_ = position; }

  // Slots in the order of adding; an empty slot reads as kNoAlertWindow, as
  // does an index past the end.
  std::size_t SlotCount() const { return slots_.size(); }
  TAlertWindowId SlotWindow(std::size_t index) const;

  // Appends the window as a new last slot, even when it is already in the
  // list, then arranges. False only when memory runs out; then nothing
  // changed and nothing is laid out.
  bool AddWindow(TAlertWindowId window, const TRect& workArea, TStackWindows& windows);

  // Takes the window's first slot out and lets later windows that are not
  // under the cursor move down into the gaps, trims empty slots off the end,
  // then arranges. None, or a window not in the list: nothing happens.
  void RemoveWindow(TAlertWindowId window, const TRect& workArea, TStackWindows& windows);

  // Lays the visible windows out from the corner given by Position() (only the
  // four desktop corners lay anything out), one against the other, with no
  // gap, margin or limit. Empty slots and hidden windows take no room; a
  // window under the cursor is asked to move like the others (and declines),
  // its height still counting.
  void Arrange(const TRect& workArea, TStackWindows& windows) const;

  // Empties every slot of the window and trims empty slots off the end,
  // without laying out. For a window that is about to be destroyed while it
  // may still sit in a stack other than its alert's effective one (or twice in
  // one), so that the stack never asks about it again.
  void Forget(TAlertWindowId window);

 private:
  void TrimEmptyTail();

  std::vector<TAlertWindowId> slots_;
  TDesktopAlertPosition position_ = dapBottomRight;
};

// `SharedStack`: the library-wide stack, made on first use with Position
// `dapBottomRight`. It is not a static object with a destructor of its own:
// `ReleaseSharedStack` destroys it, at the point of the library's teardown
// that comes after every alert is gone (a later use makes a new one).
TDesktopAlertStack& SharedStack();
void ReleaseSharedStack();

// An alert's tie to its stacks: the assigned stack (`AlertStack`) and the
// stack in effect (`EffectiveStack`), with the location rule. Not owning.
class TAlertStackLink {
 public:
  // `AlertStack` read: the assigned stack; null when none is assigned and also
  // when the assigned stack is the shared one. Makes the shared stack.
  TDesktopAlertStack* AlertStack() const;

  // `AlertStack` write. Returns true when the alert must now set its
  // `Location.Position` to stack->Position() (raising the location rule) and
  // ask the stack for a removal notice: that is, when `stack` differs from the
  // assigned one and is not null. Writing null only forgets the assigned stack.
  bool SetAlertStack(TDesktopAlertStack* stack);

  // Removal notice of a component being destroyed: forgets it when it is the
  // assigned stack.
  void StackDestroyed(const TDesktopAlertStack* stack);

  // `EffectiveStack`: the assigned stack, or the shared one (made now).
  TDesktopAlertStack& EffectiveStack() const;

  // The location rule, run after every change of the location. When the
  // effective stack is the shared one and differs, the shared stack takes the
  // location's position and the result is empty. When it is an assigned stack
  // that differs, the result is the position the location must be given (by
  // its setter, which runs the rule again and then finds the two equal).
  std::optional<TDesktopAlertPosition> LocationRule(TDesktopAlertPosition locationPosition) const;

 private:
  TDesktopAlertStack* assigned_ = nullptr;
};

// The user-move rule: whether a window that the user moved leaves its
// effective stack (RemoveWindow) and its location becomes `dapCustom`.
bool UserMoveLeavesStack(bool alwaysResetPosition, TDesktopAlertPosition locationPosition);

// ---------------------------------------------------------------------------
// Display styles
// ---------------------------------------------------------------------------

// One timer or window operation requested by a style handler.
enum TStyleEffectKind : std::uint8_t {
  sekStopTimer,    // disable StepTimer
  sekStartTimer,   // give StepTimer `Interval` and enable it; it counts afresh.
                   // Interval 0: enabled but never firing (a system timer
                   // would turn 0 into its shortest period, so the window
                   // layer must not set one then)
  sekShowWindow,   // show the window without activating it, when the handler has one
  sekCloseWindow,  // the form's ordinary close, when the handler has a window
  sekApplyAlpha,   // `ApplyAlpha(Alpha)`: the window's opacity
  sekApplyGrowth,  // `ApplyGrowth(Percentage)`: the window clipped to CenterGrowRegion()
};

struct TStyleEffect {
  TStyleEffectKind Kind = sekStopTimer;
  std::uint32_t Interval = 0;  // sekStartTimer
  std::uint8_t Alpha = 0;      // sekApplyAlpha
  double Percentage = 0;       // sekApplyGrowth

  static TStyleEffect StopTimer() { return {sekStopTimer}; }
  static TStyleEffect StartTimer(std::uint32_t interval) { return {sekStartTimer, interval}; }
  static TStyleEffect ShowWindow() { return {sekShowWindow}; }
  static TStyleEffect CloseWindow() { return {sekCloseWindow}; }
  static TStyleEffect ApplyAlpha(std::uint8_t alpha) { return {sekApplyAlpha, 0, alpha}; }
  static TStyleEffect ApplyGrowth(double percentage) {
    return {sekApplyGrowth, 0, 0, percentage};
  }
  bool operator==(const TStyleEffect&) const = default;
};

// The effects of one handler operation, to be carried out in order. A value:
// the handler may be destroyed while they are carried out (closing the window
// can release the alert), and the remaining ones still concern the window.
class TStyleEffects {
 public:
  static constexpr std::size_t kCapacity = 8;  // an operation needs at most 5

  void Add(const TStyleEffect& effect) {
    if (count_ < kCapacity) items_[count_++] = effect;
  }
  void Append(const TStyleEffects& more) {
    for (const TStyleEffect& e : more) Add(e);
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const TStyleEffect& operator[](std::size_t i) const { return items_[i]; }
  const TStyleEffect* begin() const { return items_.data(); }
  const TStyleEffect* end() const { return items_.data() + count_; }

 private:
  std::array<TStyleEffect, kCapacity> items_{};
  std::size_t count_ = 0;
};

// Step arithmetic, exposed for the window layer and for checking.
// Opacity of start step k (before advancing, k = 0 ... steps - 1) and of end
// step k (after advancing, k = 1 ... steps), in 32-bit unsigned arithmetic
// taken modulo 256. For min > max the difference wraps and the values are no
// ramp, but they stay within a byte. `steps` 0 counts as 1.
std::uint8_t FadeStartAlpha(std::uint8_t min, std::uint8_t max, std::uint32_t k,
                            std::uint32_t steps);
std::uint8_t FadeEndAlpha(std::uint8_t min, std::uint8_t max, std::uint32_t k,
                          std::uint32_t steps);
// The same for the centre grow percentages, in extended floating point.
double GrowthStartPercentage(double min, double max, std::uint32_t k, std::uint32_t steps);
double GrowthEndPercentage(double min, double max, std::uint32_t k, std::uint32_t steps);

// The region of `ApplyGrowth` for a window of width x height at `percentage`,
// in window coordinates: w and h are the size times the percentage over 100 in
// extended precision, rounded to nearest with ties to even, centred by
// truncating halving. 0 gives an empty rectangle, 100 the whole window.
TRect CenterGrowRegion(std::int32_t width, std::int32_t height, double percentage);

// A percentage as the centre grow setters store it: not >= 0 (negative or NaN)
// gives 0, then above 100 gives 100.
double ClampGrowthPercentage(double value);

// `TCustomDesktopAlertStyleHandler`: the phases, the step counter and the
// state of StepTimer. The window layer carries out the returned effects,
// mirrors StepTimer with a real timer, and calls Tick() when it fires.
class TCustomDesktopAlertStyleHandler {
 public:
  virtual ~TCustomDesktopAlertStyleHandler() = default;
  TCustomDesktopAlertStyleHandler(const TCustomDesktopAlertStyleHandler&) = delete;
  TCustomDesktopAlertStyleHandler& operator=(const TCustomDesktopAlertStyleHandler&) = delete;

  virtual TAlertStyle Style() const = 0;

  // Timing properties. The step setters store 1 for 0. No setter touches the
  // timer: a new value takes effect when the next phase starts.
  std::uint32_t StartInterval() const { return startInterval_; }
  std::uint32_t StartSteps() const { return startSteps_; }
  std::uint32_t EndInterval() const { return endInterval_; }
  std::uint32_t EndSteps() const { return endSteps_; }
  std::uint32_t DisplayDuration() const { return displayDuration_; }  // 0: none
  void SetStartInterval(std::uint32_t value) { startInterval_ = value; }
  void SetStartSteps(std::uint32_t value) { startSteps_ = value == 0 ? 1 : value; }
  void SetEndInterval(std::uint32_t value) { endInterval_ = value; }
  void SetEndSteps(std::uint32_t value) { endSteps_ = value == 0 ? 1 : value; }
  void SetDisplayDuration(std::uint32_t value) { displayDuration_ = value; }

  std::uint32_t StepIndex() const { return stepIndex_; }
  TAlertStylePhase Phase() const { return phase_; }

  // `PhaseRunning`: StepTimer is enabled (also with interval 0, when it never
  // fires).
  bool PhaseRunning() const { return timerEnabled_; }
  std::uint32_t TimerInterval() const { return timerInterval_; }

  // Each start replaces whatever phase runs; the first tick comes one
  // interval later.
  TStyleEffects RunStartPhase();
  TStyleEffects RunEndPhase();
  TStyleEffects RunDisplayPhase();
  // Shows the window fully and stops the timer, except during the start phase
  // and the display period, when it does nothing. Never changes Phase().
  TStyleEffects StopAnimation();

  // StepTimer fired. Ignored while the timer is disabled or its interval is 0,
  // so a late timer message cannot advance a stopped phase.
  TStyleEffects Tick();

 protected:
  TCustomDesktopAlertStyleHandler();

  // The look of start step k and of end step k of `steps` (see the step
  // arithmetic): start step 0 of 1 is the Min look, end step 0 of 1 the Max.
  virtual TStyleEffect StartLook(std::uint32_t k, std::uint32_t steps) const = 0;
  virtual TStyleEffect EndLook(std::uint32_t k, std::uint32_t steps) const = 0;

 private:
  enum class TickHandler : std::uint8_t { None, Start, End, Display };

  void StartTimer(TStyleEffects& out);  // enables it with timerInterval_
  void StopTimer(TStyleEffects& out);
  void StartPhaseTick(TStyleEffects& out);
  void EndPhaseTick(TStyleEffects& out);
  void DisplayPhaseTick(TStyleEffects& out);
  void RunDisplayPhaseInto(TStyleEffects& out);
  void AddHiddenLook(TStyleEffects& out) const { out.Add(StartLook(0, 1)); }
  void AddFullLook(TStyleEffects& out) const { out.Add(EndLook(0, 1)); }

  std::uint32_t startSteps_ = 1;
  std::uint32_t endSteps_ = 1;
  std::uint32_t endInterval_ = 0;
  std::uint32_t startInterval_ = 0;
  std::uint32_t displayDuration_ = 0;
  std::uint32_t stepIndex_ = 0;
  TAlertStylePhase phase_ = spIdle;

  bool timerEnabled_ = false;
  std::uint32_t timerInterval_ = 0;
  TickHandler tick_ = TickHandler::None;
};

// Timing defaults of both styles.
inline constexpr std::uint32_t kDefaultStartInterval = 25;
inline constexpr std::uint32_t kDefaultStartSteps = 10;
inline constexpr std::uint32_t kDefaultEndInterval = 50;
inline constexpr std::uint32_t kDefaultEndSteps = 10;
inline constexpr std::uint32_t kDefaultDisplayDuration = 1400;

// `TFadeAlertStyleHandler`: changes the window's opacity.
class TFadeAlertStyleHandler final : public TCustomDesktopAlertStyleHandler {
 public:
  TFadeAlertStyleHandler();
  TAlertStyle Style() const override { return asFade; }

  std::uint8_t MinAlphaBlendValue() const { return minAlpha_; }
  std::uint8_t MaxAlphaBlendValue() const { return maxAlpha_; }
  void SetMinAlphaBlendValue(std::uint8_t value) { minAlpha_ = value; }
  void SetMaxAlphaBlendValue(std::uint8_t value) { maxAlpha_ = value; }

 protected:
  TStyleEffect StartLook(std::uint32_t k, std::uint32_t steps) const override;
  TStyleEffect EndLook(std::uint32_t k, std::uint32_t steps) const override;

 private:
  std::uint8_t minAlpha_ = 0;
  std::uint8_t maxAlpha_ = 255;
};

// `TCenterGrowAlertStyleHandler`: clips the window to a centred rectangle.
class TCenterGrowAlertStyleHandler final : public TCustomDesktopAlertStyleHandler {
 public:
  TCenterGrowAlertStyleHandler();
  TAlertStyle Style() const override { return asCenterGrow; }

  double MinGrowthPercentage() const { return minGrowth_; }
  double MaxGrowthPercentage() const { return maxGrowth_; }
  void SetMinGrowthPercentage(double value) { minGrowth_ = ClampGrowthPercentage(value); }
  void SetMaxGrowthPercentage(double value) { maxGrowth_ = ClampGrowthPercentage(value); }

 protected:
  TStyleEffect StartLook(std::uint32_t k, std::uint32_t steps) const override;
  TStyleEffect EndLook(std::uint32_t k, std::uint32_t steps) const override;

 private:
  double maxGrowth_ = 100;
  double minGrowth_ = 0;
};

// `CreateStyleHandler`: a new handler of `style` with that style's defaults;
// null for a value other than asFade and asCenterGrow, or when memory runs out.
std::unique_ptr<TCustomDesktopAlertStyleHandler> CreateStyleHandler(TAlertStyle style);

// The alert window's `CursorInside` flag and its cursor notices, driven by
// the window's cursor facts. Two states: between the entered and the left
// notice (Hovering), and the cursor within the window's bounds as the last
// fact said (CursorInside; a stack does not move a window while it is set).
class TAlertCursorTracking {
 public:
  bool CursorInside() const { return cursorInside_; }
  bool Hovering() const { return hovering_; }

  struct TAnswer {
    // Give the cursor notice, once the effects are carried out.
    bool Notify = false;
    TStyleEffects Effects;
  };

  // The cursor moved over the window or one of its controls. The first move
  // since the left notice sets both flags, stops the animation and gives the
  // entered notice; further moves do nothing.
  TAnswer Entered(TCustomDesktopAlertStyleHandler& style);

  // A mouse-leave report. `cursorInBounds`: the cursor position lies within
  // the window's bounds (moving onto the window's own controls does not
  // count as leaving). Only between the notices and with the cursor really
  // outside: the left notice is due, the end phase starts when no phase runs
  // and there is a display period, and both flags are cleared.
  TAnswer Left(TCustomDesktopAlertStyleHandler& style, bool cursorInBounds);

  // The 200 ms tracking tick. Between the notices with the cursor outside,
  // the leave report was lost (the window moved, or one of its controls had
  // the cursor last): the tick leaves in its place, as Left does. Otherwise
  // the flag follows `cursorInBounds`, and with the cursor outside the end
  // phase starts when no phase runs and there is a display period.
  TAnswer Track(TCustomDesktopAlertStyleHandler& style, bool cursorInBounds);

  // The window closed: both flags are cleared, with no notice.
  void Reset() { cursorInside_ = hovering_ = false; }

 private:
  bool cursorInside_ = false;
  bool hovering_ = false;
};

// The end interval is held at 0 while a user action runs (an image button's
// action, the drop-down menu, the message click's handler): an end phase
// that the tracking tick starts meanwhile stands still. Actions may nest;
// the outermost end gives the interval back, and an action that completed
// starts the end phase afresh when the window is showing and the cursor is
// outside it.
class TEndPhaseHold {
 public:
  void Begin(TCustomDesktopAlertStyleHandler& style);
  // Without a Begin still open, nothing happens.
  TStyleEffects End(TCustomDesktopAlertStyleHandler& style, bool completed, bool windowShowing,
                    bool cursorInside);

 private:
  std::uint32_t depth_ = 0;
  std::uint32_t saved_ = 0;
};

// An alert's answer to one fact of its window: the effects, then the cursor
// notice that is due (last: its handler may destroy the alert).
struct TAlertAnswer {
  bool NotifyEntered = false;
  bool NotifyLeft = false;
  TStyleEffects Effects;
};

// One alert's rules over the facts of its window (platform/AlertFacts.h):
// the cursor tracking, the display style's handler and the end-phase hold.
//  - CursorEntered, CursorLeft, TrackingTick: the cursor tracking.
//  - DragStarted: the animation stops.
//  - ActionBegun, ActionEnded: the end-phase hold.
//  - ShowStep: the animation stops, then the start phase runs.
class TAlertRules {
 public:
  const TAlertCursorTracking& Cursor() const { return cursor_; }
  // `windowShowing`: the window is visible now.
  TAlertAnswer Report(const platform::TAlertFactReport& fact,
                      TCustomDesktopAlertStyleHandler& style, bool windowShowing);
  // The window closed.
  void Closed() { cursor_.Reset(); }

 private:
  TAlertCursorTracking cursor_;
  TEndPhaseHold hold_;
};

}  // namespace notilka::alerts
