// The alert component TDesktopAlert: the data of one desktop notice, its
// placement, its window and display style, and its tie to an alert stack.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "alerts/AlertLogic.h"
#include "platform/AlertWindow.h"
#include "platform/ClassLibrary.h"
#include "platform/Geometry.h"
#include "platform/Pictures.h"

namespace notilka::alerts {

// The library's assignment error: "Cannot assign a %s to a %s".
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The library's assertion error, in its "%s (%s, line %d)" form.
class EAssertionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Objects that can be copied from others of their kind.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const = 0;
  // Copies from another object; refuses what it cannot copy.
  virtual void Assign(const TPersistent* source);

 protected:
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

class TDesktopAlertChangePersistent : public TPersistent {
 public:
  std::function<void(TDesktopAlertChangePersistent*)> ChangeCallback;

 protected:
  void Changed();
};

class TDesktopAlertColors : public TDesktopAlertChangePersistent {
 public:
  const char* ClassName() const override { return "TDesktopAlertColors"; }
  void Assign(const TPersistent* source) override;

  platform::TColor WindowFrom() const { return c_.WindowFrom; }
  platform::TColor WindowTo() const { return c_.WindowTo; }
  platform::TColor CaptionFrom() const { return c_.CaptionFrom; }
  platform::TColor CaptionTo() const { return c_.CaptionTo; }
  platform::TColor Frame() const { return c_.Frame; }
  void SetWindowFrom(platform::TColor v) { Set(c_.WindowFrom, v); }
  void SetWindowTo(platform::TColor v) { Set(c_.WindowTo, v); }
  void SetCaptionFrom(platform::TColor v) { Set(c_.CaptionFrom, v); }
  void SetCaptionTo(platform::TColor v) { Set(c_.CaptionTo, v); }
  void SetFrame(platform::TColor v) { Set(c_.Frame, v); }
  const platform::TAlertColors& Values() const { return c_; }

 private:
  void Set(platform::TColor& field, platform::TColor value);
  platform::TAlertColors c_;
};

class TDesktopAlertLocation : public TDesktopAlertChangePersistent {
 public:
  const char* ClassName() const override { return "TDesktopAlertLocation"; }

  TDesktopAlertPosition Position() const { return position_; }
  void SetPosition(TDesktopAlertPosition v);  // calls back every time
  std::int32_t Top() const { return top_; }
  std::int32_t Left() const { return left_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  void SetTop(std::int32_t v) { Set(top_, v); }
  void SetLeft(std::int32_t v) { Set(left_, v); }
  void SetWidth(std::int32_t v) { Set(width_, v); }
  void SetHeight(std::int32_t v) { Set(height_, v); }
  bool AlwaysResetPosition = true;

 private:
  void Set(std::int32_t& field, std::int32_t value);
  TDesktopAlertPosition position_ = dapBottomRight;
  std::int32_t top_ = 0, left_ = 0, width_ = 0, height_ = 0;
};

class TDesktopAlertButtonItem : public TPersistent {
 public:
  const char* ClassName() const override { return "TDesktopAlertButtonItem"; }
  void Assign(const TPersistent* source) override;
  int ImageIndex = -1;
  int Tag = 0;
  platform::TNotifyEvent OnClick;  // sender: the button control
};

class TDesktopAlertButtons : public TPersistent {
 public:
  const char* ClassName() const override { return "TDesktopAlertButtons"; }
  void Assign(const TPersistent* source) override;
  TDesktopAlertButtonItem* Add();
  std::size_t Count() const { return items_.size(); }
  TDesktopAlertButtonItem* Item(std::size_t i) const { return items_.at(i).get(); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TDesktopAlertButtonItem>> items_;
};

// The application's main form, its active form and a form owner do not exist
// in an add-in: positions relative to them take the work area's corner or
// centre, as with a missing form.
class TDesktopAlert : public platform::TComponent {
 public:
  explicit TDesktopAlert(platform::TComponent* owner);
  ~TDesktopAlert() override;

  // Places and shows the window; true. Throws EAssertionFailed when the
  // alert holds no window (after an AutoFree hand-over).
  bool Execute();
  void CloseAlert(bool atOnce);
  bool IsShowing() const;
  // The DPI of the monitor where Execute will place the window (see
  // Execute): 96 in a client that is not aware of the display scale. Execute
  // lays the window out for it; a caller sizing the window through Location
  // in pixels asks first.
  int DisplayDpi();

  TAlertStyle AlertStyle() const { return style_; }
  void SetAlertStyle(TAlertStyle style);
  TCustomDesktopAlertStyleHandler* StyleOptions() const { return handler_.get(); }
  // Always refused with the assignment error; the handler stays.
  void SetStyleOptions(const TPersistent* value);

  TDesktopAlertOptions Options() const { return options_; }
  void SetOptions(TDesktopAlertOptions value);
  bool AutoFocus = false;
  bool AutoFree = false;

  TDesktopAlertColors& Colors() { return colors_; }
  void SetColors(const TPersistent* value) { colors_.Assign(value); }
  TDesktopAlertLocation& Location() { return location_; }
  TDesktopAlertButtons& Buttons() { return buttons_; }
  void SetButtons(const TPersistent* value) { buttons_.Assign(value); }

  std::u16string HeaderText() const;
  void SetHeaderText(const std::u16string& text);
  std::u16string MessageText() const;
  void SetMessageText(const std::u16string& text);
  platform::TAlertFont HeaderFont() const;
  void SetHeaderFont(const platform::TAlertFont& font);
  platform::TAlertFont Font() const;
  void SetFont(const platform::TAlertFont& font);
  std::u16string Hint() const;
  void SetHint(const std::u16string& hint);
  bool ShowHint() const;
  void SetShowHint(bool show);
  // Copies the picture into the window's picture; null clears it.
  void SetImage(const platform::TPicture* picture);
  const platform::TImageList* Images = nullptr;  // not owned
  void SetDropDownMenu(platform::TPopupMenu* menu);
  void SetPopupMenu(platform::TPopupMenu* menu);
  platform::TNotifyEvent OnCloseButtonClick;

  platform::TNotifyEvent OnClose;
  platform::TNotifyEvent OnMouseEnter;
  platform::TNotifyEvent OnMessageClick;
  platform::TNotifyEvent OnShow;
  platform::TNotifyEvent OnMouseLeave;
  platform::TNotifyEvent OnShown;
  platform::TNotifyEvent OnShowing;

  TDesktopAlertStack* AlertStack() const { return link_.AlertStack(); }
  // The stack must outlive the alert, or be unassigned before it goes.
  void SetAlertStack(TDesktopAlertStack* stack);

  platform::TDesktopAlertForm* AlertWindow() const { return form_.get(); }
  // The cursor lies within the window, as its last cursor fact said; a
  // stack does not move the window meanwhile.
  bool CursorInside() const { return rules_.Cursor().CursorInside(); }
  const std::vector<platform::TDesktopAlertButton*>& AlertButtonControls() const {
    return buttonControls_;
  }

 private:
  // A fact of the window: the rules decide, the window carries out the
  // effects, and the notices due come last (they may destroy the alert).
  void HandleFact(const platform::TAlertFactReport& fact);
  void Apply(const TStyleEffects& effects);

  void LocationChanged();
  void HandleClose();
  void HandleMessageClick();
  void HandleUserMove();
  void RemoveFromStack();
  void ReleaseForm(bool withAlert);

  TAlertStackLink link_;
  TDesktopAlertButtons buttons_;
  TDesktopAlertColors colors_;
  TDesktopAlertLocation location_;
  TDesktopAlertOptions options_ = kDefaultAlertOptions;
  TAlertStyle style_ = asFade;
  std::unique_ptr<TCustomDesktopAlertStyleHandler> handler_;
  std::unique_ptr<platform::TTimer> stepTimer_;
  std::vector<platform::TDesktopAlertButton*> buttonControls_;
  std::unique_ptr<platform::TDesktopAlertForm> form_;
  TAlertRules rules_;
  std::uint32_t messageClickHolds_ = 0;  // message clicks whose hold is open
};

// The work area of the primary display, or the whole screen.
TRect WorkArea();

// Destroys at once every alert window whose release is still queued; for
// unload, when the queue will not run any more.
void FlushReleasedAlertWindows();

// Destroys the subsystem's library-wide lists and the shared stack. The
// library's teardown calls it once every alert is destroyed; the lists are
// no static objects, so no order of static destruction can take them away
// from an alert that still needs them.
void ReleaseSharedAlertState();

}  // namespace notilka::alerts
