/*
 * Shows a desktop alert in a layered popup window and turns mouse and window messages into reports
 * and user actions. The layout object computes the places of the controls; the form stores them,
 * paints through buffers and moves the buttons. The form paints the close button itself and hands
 * it the mouse, while buttons with a window of their own handle their messages. Handlers called on
 * the way may destroy the form, so the code after them checks a result or the alive token, or uses
 * only locals. A released form ends through posted messages, and OnFinalMessage then deletes it.
 */
#include "platform/win32/AlertForm.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Guard.h"
#include "platform/Texts.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WindowOwner.h"

namespace notilka::platform {

namespace {

constexpr wchar_t kFormClass[] = L"NotilkaDesktopAlert";
constexpr wchar_t kButtonClass[] = L"NotilkaAlertButton";
// Colours may be system colour codes (0x80000000 | COLOR_xxx).
COLORREF Resolve(COLORREF color) {
  // The low byte is the index of the system colour: 0x80000005 asks for colour 5. Other values
  // lose their top byte, which is no part of the colour.
  if (color & 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFF));
  return color & 0x00FFFFFFu;
}

// Fills without a brush object: an opaque empty text run paints its
// rectangle in the background colour.
void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void FillSolid(HDC dc, int left, int top, int width, int height, COLORREF color) {
  const RECT rect{left, top, left + width, top + height};
  FillSolid(dc, rect, color);
}

void FillSolid(HDC dc, const TRect& r, COLORREF color) {
  FillSolid(dc, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, color);
}

// The description's height is at 96 DPI; the font is made for `dpi`.
HFONT MakeFont(const TAlertFont& description, bool underline, int dpi) {
  // Starting from the system's icon title font means that an empty name keeps its face and a
  // height of 0 keeps its size.
  LOGFONTA font = IconTitleFontForDpi(dpi);
  if (!description.Name.empty()) {
    // Cleared first, with at most LF_FACESIZE - 1 bytes copied after, so the name ends with a zero
    // even when it is cut.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, description.Name.data(),
                std::min<std::size_t>(description.Name.size(), LF_FACESIZE - 1));
  }
  if (description.Height != 0) font.lfHeight = ScaleToDpi(description.Height, dpi);
  font.lfWeight = description.Bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = description.Italic ? TRUE : FALSE;
  font.lfUnderline = (description.Underline || underline) ? TRUE : FALSE;
  return CreateFontIndirectA(&font);
}

bool CursorPosition(POINT& point) { return GetCursorPos(&point) != FALSE; }

}  // namespace

std::unique_ptr<TDesktopAlertForm> CreateDesktopAlertForm(TComponent* alert,
                                                          const TAlertLayout& layout) {
  return std::make_unique<TWindowsAlertForm>(alert, layout);
}

// A Windows client always has its desktop.
bool DesktopForAlerts() { return true; }

TRect DesktopWorkArea() {
  RECT r{};
  // The primary monitor without its taskbar; if the system does not tell, the whole primary
  // screen.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return PortableRect(r);
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::int32_t DesktopSystemDpi() { return ThreadSystemDpi(); }

TAlertFont IconFont() {
  // Asked for at the default DPI because MakeFont scales a description's height to the form's DPI;
  // a height already scaled would be scaled twice.
  const LOGFONTA font = IconTitleFontForDpi(kDefaultDpi);
  TAlertFont result;
  result.Name = font.lfFaceName;
  result.Height = font.lfHeight;
  result.Bold = font.lfWeight >= FW_BOLD;
  result.Italic = font.lfItalic != 0;
  result.Underline = font.lfUnderline != 0;
  return result;
}

// ---- TPaintBuffer ----------------------------------------------------------------

HDC TPaintBuffer::Get(HDC like, int width, int height) {
  if (dc_ && width <= width_ && height <= height_) return dc_.get();
  // The old bitmap must leave the DC before it is deleted, because GDI does not delete a bitmap
  // that is still selected.
  selection_.reset();
  bitmap_.reset();
  if (!dc_) dc_.reset(CreateCompatibleDC(like));
  if (!dc_) return nullptr;
  // The buffer only grows: one of 300 x 100 asked for 200 x 150 becomes 300 x 150, so windows of
  // different sizes can take turns without a new bitmap each time.
  const int w = std::max(width, width_);
  const int h = std::max(height, height_);
  // Made to match the target and not dc_: a new memory DC holds a monochrome bitmap, and one made
  // compatible with it would be monochrome too.
  bitmap_.reset(CreateCompatibleBitmap(like, w, h));
  if (!bitmap_) {
    // With the old size left in place, the next call would return a DC that has no bitmap of that
    // size.
    width_ = height_ = 0;
    return nullptr;
  }
  selection_.emplace(dc_.get(), bitmap_.get());
  width_ = w;
  height_ = h;
  return dc_.get();
}

// ---- TWindowsAlertButton --------------------------------------------------------

TWindowsAlertButton::TWindowsAlertButton(TWindowsAlertForm* form, TAlertButtonType type,
                                         int left, int top, int width, int height, bool visible)
    : TDesktopAlertButton(form), type_(type), form_(form),
      bounds_{left, top, left + width, top + height} {
  // A button with a window of its own gets that window at its first show; one made hidden has none
  // until then.
  if (visible) SetVisible(true);
  if (type_ == abtImage) {
    // The list holds bare pointers. The button enters it here and leaves it in its destructor
    // through ForgetButton.
    form_->imageButtons_.push_back(this);
    OnClick = [form](TComponent* sender) {
      form->ImageButtonClicked(static_cast<TDesktopAlertButton*>(sender));
    };
  }
}

TWindowsAlertButton::~TWindowsAlertButton() {
  if (Windowless() && pressed_ && GetCapture() == form_->WindowHandle()) {
    // Cleared before the capture goes, since ReleaseCapture sends WM_CAPTURECHANGED to the form at
    // once and CaptureLost would otherwise act on a button being destroyed.
    pressed_ = false;
    ReleaseCapture();
  }
  form_->ForgetButton(this);
}

void TWindowsAlertButton::Invalidate() {
  if (Handle()) {
    InvalidateRect(Handle(), nullptr, FALSE);
  } else if (Windowless()) {
    InvalidateRect(form_->WindowHandle(), &bounds_, FALSE);
  }
}

void TWindowsAlertButton::SetVisible(bool visible) {
  if (Windowless()) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (!visible) {
      // A button hidden while hot or pressed would otherwise look so when it is shown again, and
      // the form would go on holding the mouse for it.
      hot_ = false;
      if (pressed_) {
        pressed_ = false;
        if (GetCapture() == form_->WindowHandle()) ReleaseCapture();
      }
    }
    InvalidateRect(form_->WindowHandle(), &bounds_, FALSE);
    return;
  }
  if (!Handle()) {
    if (!visible) return;
    // Until the window exists, bounds_ alone holds the place, including changes SetBounds made
    // since the constructor.
    CreateHandle(kButtonClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, form_->WindowHandle(),
                 bounds_.left, bounds_.top, bounds_.right - bounds_.left,
                 bounds_.bottom - bounds_.top);
    return;
  }
  if (Visible() != visible) ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE);
}

bool TWindowsAlertButton::Visible() const {
  if (Windowless()) return visible_;
  // The control's own flag: a hidden form does not make its buttons invisible.
  return Handle() && (GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TWindowsAlertButton::SetLeft(std::int32_t left) {
  const RECT bounds = WinBounds();
  SetBounds(left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
}

void TWindowsAlertButton::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height) {
  const RECT bounds{left, top, left + width, top + height};
  if (Handle()) {
    bounds_ = bounds;
    SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (EqualRect(&bounds, &bounds_)) return;
  // Both the old and the new place need painting: the first to bring the background back, the
  // second to show the button.
  if (Windowless() && visible_) InvalidateRect(form_->WindowHandle(), &bounds_, FALSE);
  bounds_ = bounds;
  if (Windowless() && visible_) InvalidateRect(form_->WindowHandle(), &bounds_, FALSE);
}

TRect TWindowsAlertButton::Bounds() const {
  if (!Handle()) return PortableRect(bounds_);
  RECT bounds{};
  GetWindowRect(Handle(), &bounds);
  // The system gives the window's place in screen coordinates; this turns both corners into the
  // form's client coordinates, which bounds_ uses too.
  MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&bounds), 2);
  return PortableRect(bounds);
}

void TWindowsAlertButton::Click() {
  // A copy is called, because the handler may destroy this button, and OnClick with it, while it
  // is still running.
  TNotifyEvent handler = OnClick;
  if (!handler) return;
  // A failing click handler ends here: nothing unwinds through the system.
  GuardedVoid("alert button click", [&] { handler(this); });
}

void TWindowsAlertButton::SetHot(bool hot) {
  if (hot_ == hot) return;
  hot_ = hot;
  Invalidate();
}

void TWindowsAlertButton::MouseDown() {
  pressed_ = true;
  // The button has no window to capture with, so the form's window does; moves and the release
  // then arrive even from outside the form.
  SetCapture(form_->WindowHandle());
  Invalidate();
}

// Ends the press before giving up the capture, so that the CaptureLost this causes finds nothing
// to do. Only a release inside the button counts as a click. The click comes last because its
// handler may destroy the button and the form.
void TWindowsAlertButton::MouseUp(POINT client) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (wasPressed && GetCapture() == form_->WindowHandle()) ReleaseCapture();
  Invalidate();
  if (wasPressed && PtInRect(&bounds_, client)) Click();
}

// Ends a press without a click when the capture goes elsewhere before the button is released.
void TWindowsAlertButton::CaptureLost() {
  if (!pressed_) return;
  pressed_ = false;
  Invalidate();
}

void TWindowsAlertButton::Paint(HDC dc, int width, int height, HDC target) {
  // The form's background shows through the flat button.
  const RECT bounds = WinBounds();
  // The backdrop is in the form's coordinates, so the button copies the part that lies at its own
  // place: a button at (280, 8) copies from (280, 8).
  if (HDC back = form_->Backdrop(target)) {
    BitBlt(dc, 0, 0, width, height, back, bounds.left, bounds.top, SRCCOPY);
  }

  // Glyphs and frame are drawn in lengths at 96 DPI, scaled like the form.
  const TAlertLayout& layout = form_->Layout();
  const TSize size{width, height};
  const std::int32_t dpi = form_->Dpi();
  if (hot_ || pressed_) {
    const RECT face{0, 0, width, height};
    // Drawn only while hot or pressed; at rest the glyph stands directly on the form's background.
    FillSolid(dc, face, pressed_ ? Resolve(form_->Colors.CaptionFrom) : 0xFFFFFF);
    for (const TRect& side : layout.FrameSides(size, dpi)) FillSolid(dc, side, kBorderColor);
  }
  constexpr COLORREF glyph = 0x000000;
  switch (type_) {
    case abtClose:
    case abtDropDown:
      for (const TRect& row : layout.Glyph(
               type_ == abtClose ? TAlertGlyph::Close : TAlertGlyph::DropDown, size, dpi, pressed_)) {
        FillSolid(dc, row, glyph);
      }
      break;
    case abtImage:
      // Without an image list, or with a negative index, the button shows no picture.
      if (Images && Images->Handle && ImageIndex >= 0) {
        int cx = 0;
        int cy = 0;
        ImageList_GetIconSize(Images->Handle, &cx, &cy);
        const TPoint at = layout.ImageButtonPictureAt(size, {cx, cy}, dpi, pressed_);
        ImageList_Draw(Images->Handle, ImageIndex, dc, at.Left, at.Top, ILD_TRANSPARENT);
      }
      break;
  }
}

LRESULT TWindowsAlertButton::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
  // Buttons with windows share one buffer of the form; each paint ends before the next begins on
  // this thread.
  const auto painted = PaintMessage(Handle(), message, wp, form_->buttonBuffer_,
                                    [this](HDC dc, int width, int height, HDC target) {
                                      Paint(dc, width, height, target);
                                    });
  if (painted) return *painted;
  switch (message) {
    case WM_MOUSEMOVE: {
      if (!hot_) {
        // A request for leave tracking ends with its one WM_MOUSELEAVE, so each entry asks again;
        // hot_ tells whether one is still pending.
        hot_ = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
        TrackMouseEvent(&track);
        InvalidateRect(Handle(), nullptr, FALSE);
      }
      // While the cursor is over this child window the form gets no moves that would end the
      // message's hot look.
      form_->SetMessageHot(false);
      form_->CursorOver();  // the report may destroy this button
      return 0;
    }
    case WM_MOUSELEAVE:
      hot_ = false;
      InvalidateRect(Handle(), nullptr, FALSE);
      form_->CursorMaybeLeft();  // the report may destroy this button
      return 0;
    case WM_LBUTTONDOWN:
      pressed_ = true;
      SetCapture(Handle());
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const bool wasPressed = pressed_;
      pressed_ = false;
      RECT client{};
      GetClientRect(Handle(), &client);
      // These macros keep the sign: with the mouse captured, a release to the left of or above the
      // button has negative coordinates.
      const POINT point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (GetCapture() == Handle()) ReleaseCapture();
      InvalidateRect(Handle(), nullptr, FALSE);
      // The last step, as the handler may destroy this button; pressed_ was cleared earlier so
      // that losing the capture does not count as a second end of the press.
      if (wasPressed && PtInRect(&client, point)) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (pressed_) {
        pressed_ = false;
        InvalidateRect(Handle(), nullptr, FALSE);
      }
      return 0;
    default:
      break;
  }
  return TWindowObject::HandleMessage(message, wp, lp);
}

// ---- TWindowsAlertForm --------------------------------------------------------------

TWindowsAlertForm::TWindowsAlertForm(TComponent* alert, const TAlertLayout& layout)
    : TDesktopAlertForm(alert), layout_(layout) {
  headerFont_ = IconFont();
  headerFont_.Bold = true;
  messageFont_ = IconFont();
  // Layered and topmost from the start: either made later costs as much
  // again as making the window (the show step still puts it on top of the
  // topmost windows). It is opaque unless told otherwise, from its first
  // show on.
  CreateHandle(kFormClass, WS_POPUP | WS_CLIPCHILDREN,
               WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TOPMOST, nullptr, 0, 0, kFormDefaultWidth,
               kFormDefaultHeight);
  UpdateFonts();
  const TAlertFormBounds first = layout_.AtDpi({width_, height_}, dpi_, std::nullopt);
  pictureRect_ = first.Picture;
  headerRect_ = first.Header;
  messageRect_ = first.Message;
  const auto make = [this](TAlertButtonType type, const TRect& r, bool visible) {
    return new TWindowsAlertButton(this, type, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top,
                                   visible);
  };
  close_ = make(abtClose, first.Close, true);
  // Stays without a window until ShowStep finds a menu for it.
  dropDown_ = make(abtDropDown, first.DropDown, /*visible=*/false);
  dropDown_->OnClick = [this](TComponent* sender) {
    DropDownClicked(static_cast<TDesktopAlertButton*>(sender));
  };
}

TWindowsAlertForm::~TWindowsAlertForm() {
  // With this off, OnFinalMessage cannot delete a form that is already being destroyed.
  selfOwned_ = false;
  tracking_.Kill();
  Detach();  // the window itself goes with the TWindowObject base
  while (!imageButtons_.empty()) delete imageButtons_.back();
  // Each button's destructor clears the form's pointer to it, and deleting a null pointer does
  // nothing.
  delete dropDown_;
  delete close_;
}

// Called from the button's destructor, so no pointer in the form outlives its button. The loops
// that delete the last image button until none is left rely on this: without it the list would not
// shrink.
void TWindowsAlertForm::ForgetButton(TWindowsAlertButton* button) {
  imageButtons_.erase(std::remove(imageButtons_.begin(), imageButtons_.end(), button),
                      imageButtons_.end());
  if (close_ == button) close_ = nullptr;
  if (dropDown_ == button) dropDown_ = nullptr;
}

template <class Action>
bool TWindowsAlertForm::RunAction(TAlertAction action, Action&& body) {
  // Wraps a user action in two reports, begun and ended. A false report stops it before the body
  // runs. The body may destroy the form, so the token taken beforehand decides whether members may
  // still be used; false tells the caller to leave them alone.
  if (!Report({TAlertFact::ActionBegun, false, action})) return false;
  const std::weak_ptr<const void> alive = AliveToken();
  try {
    body();
  } catch (...) {
    // An action that threw is still reported as ended, with false in the last field, as long as
    // the form lives; the exception then goes on to the caller.
    if (!alive.expired()) Report({TAlertFact::ActionEnded, false, action, false});
    throw;
  }
  if (alive.expired()) return false;
  return Report({TAlertFact::ActionEnded, false, action});
}

// ---- Texts, fonts, picture ----------------------------------------------------------

void TWindowsAlertForm::UpdateWindowText() {
  // The header "Mail" and the message "New" give two lines; if either is empty there is no line
  // break.
  std::wstring text = shownHeader_;
  if (!text.empty() && !shownMessage_.empty()) text += L"\r\n";
  text += WideText(shownMessage_);
  SetWindowTextW(Handle(), text.c_str());
}

void TWindowsAlertForm::SetHeaderText(const std::u16string& text) {
  // The text as given is kept beside the one ShownText makes of it; measuring and painting use the
  // second.
  headerText_ = text;
  shownHeader_ = WideText(ShownText(text));
  UpdateWindowText();
  AutoSizeHeader();
  InvalidateRect(Handle(), nullptr, FALSE);
}

void TWindowsAlertForm::InvalidateMessage() {
  const RECT message = WinRect(messageRect_);
  InvalidateRect(Handle(), &message, FALSE);
}

void TWindowsAlertForm::SetMessageText(const std::u16string& text) {
  messageText_ = text;
  shownMessage_ = ShownText(text);
  // The lines are broken anew at the next paint or call of MessageLines, whichever comes first.
  messageLinesStale_ = true;
  UpdateWindowText();
  // A hidden window is painted when it is shown.
  if (IsWindowVisible(Handle())) {
    const RECT message = WinRect(messageRect_);
    // Paints before it returns, so a visible alert has the new text even if this thread stays busy
    // afterwards.
    RedrawWindow(Handle(), &message, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  } else {
    InvalidateMessage();
  }
}

namespace {
// Whether two descriptions give the same GDI font; the colour is drawn, not
// part of the font.
bool SameFace(const TAlertFont& a, const TAlertFont& b) {
  return a.Name == b.Name && a.Height == b.Height && a.Bold == b.Bold && a.Italic == b.Italic &&
         a.Underline == b.Underline;
}
}  // namespace

void TWindowsAlertForm::SetHeaderFont(const TAlertFont& font) {
  // A missing GDI font also counts as a change, so a font the system refused is tried again at the
  // next call.
  const bool rebuild = !SameFace(font, headerFont_) || !headerGdiFont_;
  headerFont_ = font;
  // Making a font is slow; a change of colour alone needs none.
  if (rebuild) {
    if (HFONT made = MakeFont(headerFont_, false, dpi_)) headerGdiFont_.reset(made);
  }
  AutoSizeHeader();
  InvalidateRect(Handle(), nullptr, FALSE);
}

void TWindowsAlertForm::SetMessageFont(const TAlertFont& font) {
  const bool rebuild = !SameFace(font, messageFont_) || !messageGdiFont_ || !messageHotFont_;
  messageFont_ = font;
  if (rebuild) {
    if (HFONT made = MakeFont(messageFont_, false, dpi_)) messageGdiFont_.reset(made);
    if (HFONT made = MakeFont(messageFont_, true, dpi_)) messageHotFont_.reset(made);
    messageLinesStale_ = true;
  }
  InvalidateRect(Handle(), nullptr, FALSE);
}

void TWindowsAlertForm::UpdateFonts() {
  // A font the system refuses keeps the previous one.
  if (HFONT font = MakeFont(headerFont_, false, dpi_)) headerGdiFont_.reset(font);
  if (HFONT font = MakeFont(messageFont_, false, dpi_)) messageGdiFont_.reset(font);
  if (HFONT font = MakeFont(messageFont_, true, dpi_)) messageHotFont_.reset(font);
  messageLinesStale_ = true;
}

void TWindowsAlertForm::LayOutMessage(HDC dc) {
  const SIZE area{messageRect_.Right - messageRect_.Left, messageRect_.Bottom - messageRect_.Top};
  // The lines stay valid until text, font or size changes. The setters mark the first two as
  // stale; the size is compared here, so code that changes messageRect_ needs no mark of its own.
  if (!messageLinesStale_ && area.cx == messageLinesArea_.cx && area.cy == messageLinesArea_.cy) {
    return;
  }
  SelectionScope fontScope(dc, messageGdiFont_.get());
  TEXTMETRICW metrics{};
  // The lines and the marks stay as they were, so the next call tries again.
  if (!GetTextMetricsW(dc, &metrics)) return;
  // Underlined, the hot font has the same advances: one layout serves both.
  const auto measure = [dc](std::u16string_view run) -> std::int32_t {
    SIZE size{};
    const int length = static_cast<int>(std::min<std::size_t>(run.size(), INT_MAX));
    // A run that cannot be measured counts as wide as the type allows; a width of 0 would pass as
    // fitting.
    if (!GetTextExtentPoint32W(dc, WidePointer(run.data()), length, &size)) return INT32_MAX;
    return size.cx;
  };
  messageLines_ = layout_.MessageLines(shownMessage_, {area.cx, area.cy}, metrics.tmHeight,
                                       measure)
                      .Lines;
  messageLineHeight_ = metrics.tmHeight;
  messageLinesArea_ = area;
  messageLinesStale_ = false;
}

const std::vector<std::u16string>& TWindowsAlertForm::MessageLines() {
  // A window DC is enough to lay the text out, so a form that was never painted gives its lines
  // too. Without a DC the last ones are returned.
  WindowDc dc(Handle());
  if (dc.get()) LayOutMessage(dc.get());
  return messageLines_;
}

std::optional<std::int32_t> TWindowsAlertForm::ImageButtonRowTop() const {
  // The highest row of the image buttons that are shown: tops at 90 and 70 give 70, and no shown
  // button gives no value.
  std::optional<std::int32_t> top;
  for (const TWindowsAlertButton* button : imageButtons_) {
    if (!button->Visible()) continue;
    const std::int32_t buttonTop = button->Bounds().Top;
    top = top ? std::min(*top, buttonTop) : buttonTop;
  }
  return top;
}

TAlertFormBounds TWindowsAlertForm::CurrentBounds() const {
  // The starting point for the layout's methods, taken from where things are now. A button that is
  // gone leaves its rectangle at the default, so callers test the pointer before they use the
  // result.
  TAlertFormBounds bounds;
  if (close_) bounds.Close = close_->Bounds();
  if (dropDown_) bounds.DropDown = dropDown_->Bounds();
  bounds.Picture = pictureRect_;
  bounds.Header = headerRect_;
  bounds.Message = messageRect_;
  bounds.HeaderEllipsis = headerEllipsis_;
  return bounds;
}

std::optional<TAlertHeaderFacts> TWindowsAlertForm::HeaderFacts() const {
  WindowDc dc(Handle());
  // Without a DC nothing can be measured: AutoSizeHeader then changes nothing, and ShowStep moves
  // only the header's left and top.
  if (!dc.get()) return std::nullopt;
  SelectionScope fontScope(dc.get(), headerGdiFont_.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  RECT extent{0, 0, 0, 0};
  // DT_CALCRECT draws nothing and widens the rectangle to the text; an empty header keeps the
  // width of 0.
  if (!shownHeader_.empty()) {
    DrawTextW(dc.get(), shownHeader_.c_str(), static_cast<int>(shownHeader_.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  }
  TAlertHeaderFacts facts;
  facts.TextWidth = extent.right;
  facts.LineHeight = metrics.tmHeight;
  facts.CloseShown = close_ && close_->Visible();
  facts.DropDownShown = dropDown_ && dropDown_->Visible();
  return facts;
}

void TWindowsAlertForm::AutoSizeHeader() {
  const std::optional<TAlertHeaderFacts> facts = HeaderFacts();
  if (!facts) return;
  const TAlertFormBounds sized =
      layout_.HeaderSized(CurrentBounds(), {width_, height_}, dpi_, *facts);
  headerRect_ = sized.Header;
  headerEllipsis_ = sized.HeaderEllipsis;
}

void TWindowsAlertForm::SetPicture(const TPicture* source) {
  if (!source) {
    pictureSelection_.reset();
    maskSelection_.reset();
    pictureMask_.reset();
    picture_.reset();
    pictureSize_ = {0, 0};
  } else {
    HBITMAP copy = static_cast<HBITMAP>(
        CopyImage(PictureBitmap(*source), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // The copy is made before anything is dropped, so a failure leaves the old picture in place.
    if (!copy) return;
    // Deselected before the next line deletes the old bitmap, as in TPaintBuffer::Get.
    pictureSelection_.reset();
    picture_.reset(copy);
    BITMAP info{};
    GetObjectW(copy, sizeof info, &info);
    pictureSize_ = {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
    pictureRect_ = layout_.PictureSized(CurrentBounds(), pictureSize_).Picture;
    // The picture stays selected in a DC of its own for every paint. The
    // bottom-left pixel is the transparent colour, as for a transparent
    // bitmap of the class library.
    if (!pictureDc_) pictureDc_.reset(CreateCompatibleDC(nullptr));
    if (!maskDc_) maskDc_.reset(CreateCompatibleDC(nullptr));
    maskSelection_.reset();
    pictureMask_.reset(CreateBitmap(pictureSize_.Width, pictureSize_.Height, 1, 1, nullptr));
    if (pictureDc_ && maskDc_ && pictureMask_) {
      pictureSelection_.emplace(pictureDc_.get(), picture_.get());
      maskSelection_.emplace(maskDc_.get(), pictureMask_.get());
      HDC picture = pictureDc_.get();
      // Must be read before the steps below, which turn the pixels of this colour black.
      pictureKey_ = GetPixel(picture, 0, pictureSize_.Height - 1);
      // Colour to monochrome: the background colour gives white.
      SetBkColor(picture, pictureKey_);
      BitBlt(maskDc_.get(), 0, 0, pictureSize_.Width, pictureSize_.Height, picture, 0, 0,
             SRCCOPY);
      // Monochrome to colour: white gives the background colour, black the
      // text colour. Picture AND NOT mask blackens the transparent pixels.
      SetBkColor(picture, 0xFFFFFF);
      SetTextColor(picture, 0x000000);
      constexpr DWORD kDestAndNotSource = 0x00220326;
      // With a white key, a white pixel has a white mask, and white AND NOT white is black; a red
      // pixel has a black mask and stays red. Render needs the black, because it combines the
      // picture with OR.
      BitBlt(picture, 0, 0, pictureSize_.Width, pictureSize_.Height, maskDc_.get(), 0, 0,
             kDestAndNotSource);
    } else {
      // Render draws the picture only with both selections present, so without a DC or a mask the
      // form shows none.
      pictureSelection_.reset();
    }
  }
  InvalidateRect(Handle(), nullptr, FALSE);
}

// ---- Image buttons ----------------------------------------------------------------

TWindowsAlertButton* TWindowsAlertForm::AddImageButton(std::int32_t left, std::int32_t top,
                                                       std::int32_t width, std::int32_t height) {
  // The constructor puts the button in imageButtons_, and the form deletes it; the pointer is good
  // until ClearImageButtons or the end of the form.
  return new TWindowsAlertButton(this, abtImage, left, top, width, height);
}

void TWindowsAlertForm::ClearImageButtons() {
  while (!imageButtons_.empty()) delete imageButtons_.back();
}

// ---- Geometry -----------------------------------------------------------------------

TRect TWindowsAlertForm::BoundsRect() const {
  RECT bounds{};
  GetWindowRect(Handle(), &bounds);
  return PortableRect(bounds);
}

std::int32_t TWindowsAlertForm::Width() const {
  const TRect bounds = BoundsRect();
  return bounds.Right - bounds.Left;
}

std::int32_t TWindowsAlertForm::Height() const {
  const TRect bounds = BoundsRect();
  return bounds.Bottom - bounds.Top;
}

void TWindowsAlertForm::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                                  std::int32_t height) {
  // Only the window is moved here. The controls follow within this call, when WM_SIZE reaches
  // Anchor.
  SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindowsAlertForm::SetDpi(std::int32_t dpi) {
  // A DPI of 0 or less means the default.
  if (dpi <= 0) dpi = kDefaultDpi;
  if (dpi == dpi_) return;
  dpi_ = dpi;
  // Before the layout, because AutoSizeHeader measures the header with the new font.
  UpdateFonts();
  // The controls' first bounds at this DPI, for the size the form has now;
  // the anchors go on from here.
  const TAlertFormBounds first = layout_.AtDpi(
      {width_, height_}, dpi_, picture_ ? std::optional<TSize>(pictureSize_) : std::nullopt);
  const auto place = [](TWindowsAlertButton* button, const TRect& r) {
    if (button) button->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  };
  place(close_, first.Close);
  place(dropDown_, first.DropDown);
  pictureRect_ = first.Picture;
  headerRect_ = first.Header;
  // Comes after the buttons and the header have their new places, as CurrentBounds hands those to
  // the layout.
  AutoSizeHeader();
  messageRect_ = first.Message;
  InvalidateRect(Handle(), nullptr, FALSE);
}

std::int32_t TWindowsAlertForm::DpiAt(std::int32_t left, std::int32_t top) {
  // With one monitor every point has its DPI: the move, which costs as much
  // as a good part of showing the window, would tell nothing.
  if (!IsVisible() && GetSystemMetrics(SM_CMONITORS) > 1) {
    // The hidden window goes to the point itself, so that its DPI is that of the monitor there. A
    // visible form is not moved and gives the DPI it has.
    SetWindowPos(Handle(), nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  return WindowDpi(Handle());
}

void TWindowsAlertForm::Anchor(int width, int height) {
  // The layout gets both the old and the new size, so the old one must be taken before the members
  // are overwritten.
  const TSize from{width_, height_};
  width_ = width;
  height_ = height;
  if (from == TSize{width, height}) return;
  const TAlertFormBounds anchored = layout_.Resized(CurrentBounds(), from, {width, height});
  // On a resize only the buttons' left edges and the message follow; picture and header keep their
  // places.
  if (close_) close_->SetLeft(anchored.Close.Left);
  if (dropDown_) dropDown_->SetLeft(anchored.DropDown.Left);
  messageRect_ = anchored.Message;
  InvalidateRect(Handle(), nullptr, FALSE);
}

// ---- Operations ---------------------------------------------------------------------

bool TWindowsAlertForm::IsVisible() const { return IsWindowVisible(Handle()) != FALSE; }

void TWindowsAlertForm::ShowWithoutActivation() {
  // Only raises the window above the others; bringing it into view is left to ShowStep.
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  ShowStep();
}

void TWindowsAlertForm::ShowWithoutActivation(std::int32_t left, std::int32_t top,
                                              std::int32_t width, std::int32_t height) {
  // The show step's notices may end the form: what comes after it uses
  // only these.
  const bool keepFocus = !AutoFocus;
  HWND focus = nullptr;
  HWND active = nullptr;
  if (keepFocus) {
    focus = GetFocus();
    active = GetActiveWindow();
  }
  // One step of the window manager instead of two: each costs as much as
  // showing the window.
  SetWindowPos(Handle(), HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_NOREDRAW);
  ShowStep();
  // Put back only if showing really moved it. GetFocus and GetActiveWindow know this thread's
  // windows only, so with the focus in another program both are null and nothing is restored.
  if (keepFocus && GetFocus() != focus) {
    if (focus) {
      SetFocus(focus);
    } else if (active) {
      SetActiveWindow(active);
    }
  }
}

void TWindowsAlertForm::ShowStep() {
  // The notices come first: what their handlers set on the form, such as CanClose or DropDownMenu,
  // is read below and counts for this show. A false result ends the step before a member is
  // touched.
  if (!Notify(OnShowing)) return;
  if (!Notify(OnFormShow)) return;
  hotTrack_ = CanClick;
  messageHot_ = false;
  // The buttons are shown or hidden before HeaderFacts runs, because it tells the layout which of
  // them are visible.
  if (dropDown_) dropDown_->SetVisible(DropDownMenu != nullptr);
  if (close_) close_->SetVisible(CanClose);
  TAlertShowFacts facts;
  facts.Client = {width_, height_};
  facts.Dpi = dpi_;
  facts.CanClose = CanClose;
  facts.Header = HeaderFacts();
  facts.ImageButtonRowTop = ImageButtonRowTop();
  const std::int32_t messageRight = messageRect_.Right;
  const TAlertFormBounds shown = layout_.Shown(CurrentBounds(), facts);
  if (close_ && dropDown_) dropDown_->SetLeft(shown.DropDown.Left);
  pictureRect_ = shown.Picture;
  if (facts.Header) {
    headerRect_ = shown.Header;
    headerEllipsis_ = shown.HeaderEllipsis;
  } else {
    headerRect_.Left = shown.Header.Left;
    headerRect_.Top = shown.Header.Top;
  }
  messageRect_ = shown.Message;
  // Without a drop-down button the message keeps the right edge it had before the layout.
  if (!dropDown_) messageRect_.Right = messageRight;
  InvalidateRect(Handle(), nullptr, FALSE);
  if (OnFact) {
    if (!Report({TAlertFact::ShowStep})) return;
  } else {
    // Nothing else would bring the window into view.
    ShowNoActivate();
  }
  // Runs until Close or the window's end; each tick reaches TrackCursor through WM_TIMER.
  tracking_.Set(Handle(), kCursorTrackTimerId, kCursorTrackInterval);
  Notify(OnShown);
}

void TWindowsAlertForm::Close() {
  // Stopped first, so no tick is reported for a form that is closing. The members below are
  // touched only if the notice left the form in place.
  tracking_.Kill();
  if (!Notify(OnFormClose)) return;
  ShowWindow(Handle(), SW_HIDE);
  // The form may be shown again, and the hover and press of this showing must not carry over.
  if (close_) close_->SetHot(false);
  messageHot_ = false;
  messagePressed_ = false;
}

void TWindowsAlertForm::StackMoveTo(std::int32_t left, std::int32_t top) {
  const TRect bounds = BoundsRect();
  if (bounds.Left == left && bounds.Top == top) return;
  // SetWindowPos delivers WM_WINDOWPOSCHANGED before it returns, so a flag around the call is
  // enough to keep OnUserMove quiet. The handler still records the new position.
  suppressMoveNotice_ = true;
  SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  suppressMoveNotice_ = false;
}

void TWindowsAlertForm::ShowNoActivate() {
  // A layered window whose opacity was never set is not drawn at all.
  ApplyOpacity();
  ShowWindow(Handle(), SW_SHOWNA);
}

void TWindowsAlertForm::SetOpacity(std::uint8_t alpha) {
  opacity_ = alpha;
  // While the form is hidden only the value is kept; ShowNoActivate applies it just before the
  // window appears.
  if (IsWindowVisible(Handle())) ApplyOpacity();
}

void TWindowsAlertForm::ApplyOpacity() {
  // Looked up once: the function is not there on every system of the range.
  using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
  static const SetLayered set = [] {
    HMODULE user = GetModuleHandleW(L"User32.dll");
    return user ? reinterpret_cast<SetLayered>(GetProcAddress(user, "SetLayeredWindowAttributes"))
                : nullptr;
  }();
  HWND window = Handle();
  // The form is layered from its creation on.
  if (!window || !set || appliedOpacity_ == opacity_) return;
  // Recorded only on success, so a refused change is tried again the next time.
  if (set(window, 0, opacity_, LWA_ALPHA)) appliedOpacity_ = opacity_;
}

void TWindowsAlertForm::SetVisibleRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                       std::int32_t bottom) {
  // The coordinates count from the window's own top left corner, and the right and bottom edges
  // are not included. What lies outside the region is not drawn and gets no mouse.
  UniqueRegion region(CreateRectRgn(left, top, right, bottom));
  if (!region) return;
  // The system owns the region once it is the window's.
  if (SetWindowRgn(Handle(), region.get(), TRUE)) region.release();
}

void TWindowsAlertForm::RepaintNow() {
  // The child buttons are named explicitly, because WS_CLIPCHILDREN keeps their area out of the
  // form's own painting.
  RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TWindowsAlertForm::OwnByDesktop() { AddDesktopOwner(Handle()); }

void TWindowsAlertForm::ReleaseWithAlert(TComponent* alert) {
  // Posted and not sent, so the release runs from the message queue after the caller has returned.
  // The handler compares the window in wParam with its own and ignores the message if they differ.
  PostMessageW(Handle(), WM_ALERT_RELEASE, reinterpret_cast<WPARAM>(Handle()),
               reinterpret_cast<LPARAM>(alert));
}

void TWindowsAlertForm::Release() {
  // The flag is what makes WM_ALERT_DESTROY act and OnFinalMessage delete the form; without it the
  // posted message does nothing.
  selfOwned_ = true;
  PostMessageW(Handle(), WM_ALERT_DESTROY, 0, 0);
}

void TWindowsAlertForm::FinishRelease() {
  // Each dispatch may end the form: from here on only the window's handle.
  HWND window = Handle();
  MSG msg;
  // Runs the form's pending release messages now instead of waiting for the message loop. The
  // filter is a range, so a message numbered between these two would be dispatched as well.
  while (IsWindow(window) &&
         PeekMessageW(&msg, window, WM_ALERT_RELEASE, WM_ALERT_DESTROY, PM_REMOVE)) {
    DispatchMessageW(&msg);
  }
  // Covers a form whose destroy message was not in the queue; the handler ignores it unless
  // selfOwned_ is set.
  if (IsWindow(window)) SendMessageW(window, WM_ALERT_DESTROY, 0, 0);
}

void TWindowsAlertForm::OnFinalMessage() {
  // Only a form on the release path deletes itself here, and nothing may use its members
  // afterwards; other forms are deleted by their owner.
  if (selfOwned_) delete this;
}

// ---- User actions ------------------------------------------------------------------

void TWindowsAlertForm::ImageButtonClicked(TDesktopAlertButton* button) {
  if (!button) return;
  // Copied, since the action may destroy the button that holds it. Without an action the click is
  // still reported as begun and ended.
  const TNotifyEvent action = button->ItemAction;
  RunAction(TAlertAction::ImageButton, [&] {
    if (action) action(button);
  });
}

void TWindowsAlertForm::DropDownClicked(TDesktopAlertButton* button) {
  TPopupMenu* menu = DropDownMenu;
  if (!menu) return;
  // Without a sender the menu opens under the form's drop-down button, and without that one at the
  // top left corner of the client area.
  if (!button) button = dropDown_;
  POINT below{0, 0};
  if (button) {
    const TRect bounds = button->Bounds();
    below = {bounds.Left, bounds.Bottom};
  }
  ClientToScreen(Handle(), &below);
  RunAction(TAlertAction::DropDown, [&] { menu->Popup(below.x, below.y, Handle()); });
}

// ---- Cursor facts ----------------------------------------------------------------------

void TWindowsAlertForm::ArmLeaveTracking(DWORD flags) {
  // leaveTracking_ remembers which kind of leave message is on order, so a row of moves asks the
  // system once. Passing from the client area to a drag zone changes the flags and asks anew. The
  // leave handlers set it back to 0, because the order ends with its message.
  if (leaveTracking_ == flags) return;
  TRACKMOUSEEVENT track{sizeof track, flags, Handle(), 0};
  if (TrackMouseEvent(&track)) leaveTracking_ = flags;
}

bool TWindowsAlertForm::CursorOver() { return Report({TAlertFact::CursorEntered}); }

bool TWindowsAlertForm::CursorMaybeLeft() {
  POINT cursor{};
  const RECT bounds = WinBoundsRect();
  // Moving onto one of the form's own buttons is no leaving.
  const bool inBounds = CursorPosition(cursor) && PtInRect(&bounds, cursor);
  if (!inBounds) SetMessageHot(false);
  return Report({TAlertFact::CursorLeft, inBounds});
}

bool TWindowsAlertForm::OverCloseButton(POINT client) const {
  if (!close_ || !close_->Visible()) return false;
  const RECT bounds = close_->WinBounds();
  return PtInRect(&bounds, client) != FALSE;
}

void TWindowsAlertForm::MouseMoved(POINT client) {
  ArmLeaveTracking(TME_LEAVE);
  const bool overClose = OverCloseButton(client);
  if (close_) {
    // A pressed button has the mouse to itself until the release.
    if (close_->pressed_) {
      // The form holds the capture, so this also runs for moves beyond its edges, where the button
      // stops being hot but stays pressed.
      close_->SetHot(overClose);
      return;
    }
    close_->SetHot(overClose);
  }
  // The report may end the form, so its members are used only after a true result.
  if (!CursorOver()) return;
  // The close button is painted over the texts; a cursor on it does not light up the message
  // beneath.
  SetMessageHot(!overClose && hotTrack_ && InMessage(client));
}

void TWindowsAlertForm::SetMessageHot(bool hot) {
  // This is called at each move, and without the test each would repaint the message.
  if (hot == messageHot_) return;
  messageHot_ = hot;
  InvalidateMessage();
}

void TWindowsAlertForm::TrackCursor() {
  POINT cursor{};
  // Unlike CursorMaybeLeft, a tick without a cursor position reports nothing; the next tick tries
  // again.
  if (!CursorPosition(cursor)) return;
  const RECT bounds = WinBoundsRect();
  const bool inside = PtInRect(&bounds, cursor) != FALSE;
  if (!inside) SetMessageHot(false);
  Report({TAlertFact::TrackingTick, inside});
}

// ---- Hit testing --------------------------------------------------------------------------

bool TWindowsAlertForm::InMessage(POINT client) const {
  const RECT message = WinRect(messageRect_);
  return PtInRect(&message, client) != FALSE;
}

bool TWindowsAlertForm::CoveredByControl(POINT client) const {
  // Hidden buttons do not cover anything, so the form can be dragged by the spot where one would
  // be.
  for (const TWindowsAlertButton* button : {close_, dropDown_}) {
    if (!button || !button->Visible()) continue;
    const RECT bounds = button->WinBounds();
    if (PtInRect(&bounds, client)) return true;
  }
  for (const TWindowsAlertButton* button : imageButtons_) {
    if (!button->Visible()) continue;
    const RECT bounds = button->WinBounds();
    if (PtInRect(&bounds, client)) return true;
  }
  // A clickable message keeps its clicks; otherwise the painted controls
  // (picture, header, plain message) are part of the drag surface.
  return CanClick && InMessage(client);
}

LRESULT TWindowsAlertForm::HitTest(LPARAM lp) {
  // The message carries screen coordinates, which are negative on a monitor to the left of or
  // above the primary one.
  POINT point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ScreenToClient(Handle(), &point);
  RECT client{};
  GetClientRect(Handle(), &client);
  if (!PtInRect(&client, point)) return HTNOWHERE;
  // There are two ways to drag: by the strip at the top with CanMove, and with CanMoveAnywhere by
  // the client area that no control covers.
  const bool drag = (CanMove && point.y < Scaled(kCaptionStripHeight)) ||
                    (CanMoveAnywhere && !CoveredByControl(point));
  if (!drag) return HTCLIENT;
  Report({TAlertFact::DragStarted});
  // The system then treats the spot as a title bar: it moves the window itself and sends
  // WM_NCMOUSEMOVE in place of WM_MOUSEMOVE.
  return HTCAPTION;
}

// ---- Painting -------------------------------------------------------------------------------

void TWindowsAlertForm::PaintBackground(HDC dc, int width, int height) {
  const TAlertGradient colors{Resolve(Colors.CaptionFrom), Resolve(Colors.CaptionTo),
                              Resolve(Colors.WindowFrom), Resolve(Colors.WindowTo)};
  // One colour per row; rows of one colour in a run go out as one fill.
  const std::vector<std::uint32_t> rows = layout_.BackgroundRows(colors, height, dpi_);
  int runTop = 0;
  // Runs one step past the last row so that the final run is filled too, and the test of y keeps
  // it from reading that row. Rows A A B fill rows 0 and 1 at y = 2, then row 2 at y = 3.
  for (int y = 1; y <= height; ++y) {
    if (y < height && rows[static_cast<std::size_t>(y)] == rows[static_cast<std::size_t>(runTop)]) {
      continue;
    }
    FillSolid(dc, 0, runTop, width, y - runTop, rows[static_cast<std::size_t>(runTop)]);
    runTop = y;
  }
  for (const TRect& side : layout_.FrameSides({width, height}, dpi_)) {
    FillSolid(dc, side, kBorderColor);
  }
  if (CanMove || CanMoveAnywhere) {
    const TGripDots dots = layout_.GripDots(width, dpi_);
    for (std::size_t i = 0; i < dots.Dark.size() && i < dots.Light.size(); ++i) {
      FillSolid(dc, dots.Dark[i], kBorderColor);
      FillSolid(dc, dots.Light[i], 0xFFFFFF);
    }
  }
}

HDC TWindowsAlertForm::Backdrop(HDC like) {
  TBackdropKey key;
  key.width = width_;
  key.height = height_;
  // The key holds the settings PaintBackground reads; a new one must be added here too, or a
  // change of it would leave the old background. Colours are resolved first, so a changed system
  // colour is noticed as well.
  key.colors[0] = Resolve(Colors.CaptionFrom);
  key.colors[1] = Resolve(Colors.CaptionTo);
  key.colors[2] = Resolve(Colors.WindowFrom);
  key.colors[3] = Resolve(Colors.WindowTo);
  key.grip = CanMove || CanMoveAnywhere;
  key.dpi = dpi_;
  if (key.width <= 0 || key.height <= 0) return nullptr;
  HDC dc = backdrop_.Get(like, key.width, key.height);
  if (!dc) return nullptr;
  if (backdropKey_ != key) {
    PaintBackground(dc, key.width, key.height);
    backdropKey_ = key;
  }
  return dc;
}

void TWindowsAlertForm::Render(HDC dc, int width, int height, HDC target) {
  if (HDC back = Backdrop(target)) {
    BitBlt(dc, 0, 0, width, height, back, 0, 0, SRCCOPY);
  } else {
    // Without a bitmap for the backdrop, the background is painted into the buffer afresh at each
    // paint.
    PaintBackground(dc, width, height);
  }

  if (picture_ && pictureSelection_ && maskSelection_) {
    // The mask cuts the picture's shape out of the background, then the
    // picture (black where it is transparent) fills it.
    SetBkColor(dc, 0xFFFFFF);
    SetTextColor(dc, 0x000000);
    // Where the mask is white, the AND keeps the background and the OR adds black, which changes
    // nothing. Where it is black, the AND gives black and the OR puts in the picture's pixel.
    BitBlt(dc, pictureRect_.Left, pictureRect_.Top, pictureSize_.Width, pictureSize_.Height,
           maskDc_.get(), 0, 0, SRCAND);
    BitBlt(dc, pictureRect_.Left, pictureRect_.Top, pictureSize_.Width, pictureSize_.Height,
           pictureDc_.get(), 0, 0, SRCPAINT);
  }

  SetBkMode(dc, TRANSPARENT);
  if (!shownHeader_.empty()) {
    SelectionScope fontScope(dc, headerGdiFont_.get());
    SetTextColor(dc, Resolve(headerFont_.Color));
    RECT rect = WinRect(headerRect_);
    DrawTextW(dc, shownHeader_.c_str(), static_cast<int>(shownHeader_.size()), &rect,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
  }
  if (!shownMessage_.empty()) {
    // The setters only mark the lines as stale, so they may have to be laid out here before they
    // are drawn.
    LayOutMessage(dc);
    const bool hot = hotTrack_ && messageHot_;
    SelectionScope fontScope(dc, (hot ? messageHotFont_ : messageGdiFont_).get());
    SetTextColor(dc, hot ? kHotTrackColor : Resolve(messageFont_.Color));
    RECT line = WinRect(messageRect_);
    for (const std::u16string& text : messageLines_) {
      // Each line gets a strip one line high, and the next begins where it ends: from 40 with a
      // height of 15, the lines take 40 to 55 and 55 to 70.
      line.bottom = line.top + messageLineHeight_;
      DrawTextW(dc, WidePointer(text.c_str()), static_cast<int>(text.size()), &line,
                DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
      line.top = line.bottom;
    }
  }
  // The close button over the texts, as a child window would be.
  if (close_ && close_->Visible()) {
    const RECT bounds = close_->WinBounds();
    POINT origin{};
    // Moves the origin to the button's corner, because Paint draws from (0, 0) as if in a window
    // of its own; the old origin is put back afterwards.
    SetViewportOrgEx(dc, bounds.left, bounds.top, &origin);
    close_->Paint(dc, bounds.right - bounds.left, bounds.bottom - bounds.top, target);
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  }
}

// ---- Messages -------------------------------------------------------------------------------

LRESULT TWindowsAlertForm::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
  const auto painted = PaintMessage(Handle(), message, wp, paintBuffer_,
                                    [this](HDC dc, int width, int height, HDC target) {
                                      Render(dc, width, height, target);
                                    });
  // A value means the message was one of painting and has been dealt with.
  if (painted) return *painted;
  switch (message) {
    case WM_SIZE:
      Anchor(LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS position = *reinterpret_cast<const WINDOWPOS*>(lp);
      // Must run even though the move is handled below: it is what sends WM_SIZE, and without that
      // Anchor would not be called.
      const LRESULT result = TWindowObject::HandleMessage(message, wp, lp);  // WM_SIZE, WM_MOVE
      // A call may repeat the old position, so only a real change counts, and only on a visible
      // form that StackMoveTo is not moving. The result is held in a local because the notice may
      // end the form.
      if (!(position.flags & SWP_NOMOVE) &&
          (position.x != lastPosition_.x || position.y != lastPosition_.y)) {
        lastPosition_ = {position.x, position.y};
        if (!suppressMoveNotice_ && IsWindowVisible(Handle())) Notify(OnUserMove);
      }
      return result;
    }
    case WM_NCHITTEST:
      return HitTest(lp);
    case WM_MOUSEACTIVATE:
      // The click itself still arrives; only the activation is refused.
      if (!AutoFocus) return MA_NOACTIVATE;
      break;
    case WM_SETCURSOR:
      // wParam names the window under the cursor. Over a child button the message can come up to
      // the form as its parent, and the hand must not appear there.
      if (reinterpret_cast<HWND>(wp) == Handle() && LOWORD(lp) == HTCLIENT && hotTrack_) {
        POINT cursor{};
        if (CursorPosition(cursor) && ScreenToClient(Handle(), &cursor) &&
            InMessage(cursor)) {
          SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
          return TRUE;
        }
      }
      break;
    case WM_MOUSEMOVE:
      MouseMoved({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_CAPTURECHANGED:
      if (close_) close_->CaptureLost();
      break;
    case WM_NCMOUSEMOVE:
      // Drag zones report the caption: the cursor moves over the
      // non-client area there.
      ArmLeaveTracking(TME_LEAVE | TME_NONCLIENT);
      // A pressed close button keeps its look here, since its press lasts until the release or the
      // loss of the capture.
      if (close_ && !close_->pressed_) close_->SetHot(false);
      if (!CursorOver()) return 0;
      SetMessageHot(false);
      break;
    case WM_MOUSELEAVE:
      // Cleared only if this kind is still on order: a move into a drag zone may have ordered the
      // other kind already, and that must stay on record.
      if (leaveTracking_ == TME_LEAVE) leaveTracking_ = 0;
      if (close_) close_->SetHot(false);
      CursorMaybeLeft();
      return 0;
    case WM_NCMOUSELEAVE:
      if (leaveTracking_ == (TME_LEAVE | TME_NONCLIENT)) leaveTracking_ = 0;
      if (close_) close_->SetHot(false);
      CursorMaybeLeft();
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (OverCloseButton(point)) {
        close_->MouseDown();
        return 0;
      }
      messagePressed_ = InMessage(point) != FALSE;
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (close_ && close_->pressed_) {
        close_->MouseUp(point);  // the click may destroy the form
        return 0;
      }
      if (OverCloseButton(point)) return 0;  // a release without a press
      // A click needs both the press and the release in the message. The flag is cleared before
      // the action, which may destroy the form.
      const bool click = messagePressed_ && InMessage(point);
      messagePressed_ = false;
      if (click) {
        RunAction(TAlertAction::MessageClick, [&] { Notify(OnMessageClick); });
      }
      return 0;
    }
    case WM_CONTEXTMENU:
      if (TPopupMenu* menu = PopupMenu) {
        POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // An lParam of -1 means the menu was asked for from the keyboard and has no position, so
        // it opens at the cursor.
        if (lp == -1) CursorPosition(at);
        menu->Popup(at.x, at.y, Handle());
        return 0;
      }
      break;
    case WM_TIMER:
      if (wp == kCursorTrackTimerId) {
        TrackCursor();
        return 0;
      }
      break;
    case WM_ALERT_RELEASE:
      if (reinterpret_cast<HWND>(wp) == Handle()) {
        // Set before OnRelease fires, so a WM_ALERT_DESTROY handled while it runs, as
        // FinishRelease can cause, already ends the form.
        selfOwned_ = true;
        // The form is released whatever its alert's destruction did.
        const std::weak_ptr<const void> alive = AliveToken();
        GuardedVoid("alert release",
                    [&] { Fire(OnRelease, reinterpret_cast<TComponent*>(lp)); });
        // The handler may have ended the form; the token is a local and can still be asked.
        if (!alive.expired()) Release();
      }
      return 0;
    case WM_ALERT_DESTROY:
      if (selfOwned_) DestroyWindow(Handle());  // OnFinalMessage deletes the form
      return 0;
    case WM_DESTROY:
      // The timer belongs to the window and is stopped while the handle is still valid.
      tracking_.Kill();
      break;
    default:
      break;
  }
  return TWindowObject::HandleMessage(message, wp, lp);
}

}  // namespace notilka::platform
