// The desktop alert window on its own: geometry, show step, painting, hit
// testing, activation, moves, cursor tracking, clicks around the style's end
// phase, release through the message queue and GDI balance.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Desktop.h"
#include "alerts/AlertLayout.h"
#include "platform/win32/AlertForm.h"
#include "platform/win32/Pictures.h"
#include "platform/win32/WideText.h"

namespace notilka::platform {
namespace {

using Log = std::vector<std::string>;

// Drains the thread's queue again and again for at least the given time, so posted messages,
// timers and real mouse input reach the windows under test. The body runs before the first time
// check, so even Pump(0) empties the queue once. The unsigned subtraction stays right when
// GetTickCount wraps around.
void Pump(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Gives up the processor between two drains. Timers and input need time to pass, and a loop
    // without a pause would only burn it.
    Sleep(5);
  } while (GetTickCount() - start < milliseconds);
}

// Turns a fact into the text that the tests compare with literals, so each change of wording here
// has to be made in the expectations too. An ActionEnded fact for ImageButton with Completed false
// becomes "Ended(ImageButton, failed)"; with Completed true it becomes "Ended(ImageButton)".
std::string Describe(const TAlertFactReport& fact) {
  // The suffix tells whether the cursor was within the bounds when the fact was made. "Tick(in)"
  // and "Tick(out)" are therefore different entries, and Count adds up one of them at a time.
  const auto bounds = [&] { return std::string(fact.CursorInBounds ? "(in)" : "(out)"); };
  const auto action = [&] {
    switch (fact.Action) {
      case TAlertAction::ImageButton: return std::string("ImageButton");
      case TAlertAction::DropDown: return std::string("DropDown");
      case TAlertAction::MessageClick: return std::string("MessageClick");
      case TAlertAction::None: break;
    }
    return std::string("None");
  };
  switch (fact.Fact) {
    case TAlertFact::CursorEntered: return "CursorEntered";
    case TAlertFact::CursorLeft: return "CursorLeft" + bounds();
    case TAlertFact::TrackingTick: return "Tick" + bounds();
    case TAlertFact::DragStarted: return "DragStarted";
    case TAlertFact::ActionBegun: return "Begun(" + action() + ")";
    case TAlertFact::ActionEnded:
      return "Ended(" + action() + (fact.Completed ? ")" : ", failed)");
    case TAlertFact::ShowStep: return "ShowStep";
  }
  // Reached only by a value that none of the cases names. The question mark then makes a
  // comparison with an expected log fail visibly.
  return "?";
}

class AlertWindowTest : public testing::Test {
 protected:
  // Runs before each test and wires the form's notices and facts into one log, so a single
  // comparison checks their order against each other. A test that needs another handler replaces
  // the member afterwards.
  void SetUp() override {
    form = new TWindowsAlertForm(&alert, alerts::DesktopAlertLayout());
    // Records the facts and, as the alert's rules do, shows the window at
    // the show step.
    form->OnFact = [this](const TAlertFactReport& fact) {
      log.push_back(Describe(fact));
      // The window is shown from within the fact, while ShowWithoutActivation is still running.
      // That is why a test can find the form visible as soon as that call returns.
      if (fact.Fact == TAlertFact::ShowStep) form->ShowNoActivate();
    };
    // Builds a handler that logs its own name. The sender is compared with the form when the
    // notice arrives, and a wrong sender changes the text, so an equality check on the log also
    // checks the sender.
    auto record = [this](const char* name) {
      return [this, name](TComponent* sender) {
        log.push_back(std::string(name) + (sender == form ? "" : "(foreign sender)"));
      };
    };
    form->OnShowing = record("OnShowing");
    form->OnFormShow = record("OnFormShow");
    form->OnShown = record("OnShown");
    form->OnUserMove = record("OnUserMove");
    form->OnFormClose = record("OnFormClose");
    form->OnMessageClick = record("OnMessageClick");
    // The cursor starts far away from every window of the tests.
    SetCursorPos(1000, 10);
  }
  // The form goes first, while the alert that owns it is still there, since fixture members are
  // destroyed after TearDown. A test that has already destroyed the form sets the pointer to null,
  // and deleting null does nothing.
  void TearDown() override {
    delete form;
    for (HMENU menu : menus_) DestroyMenu(menu);
  }

  // Brings the form to a shown, settled state. The log is cleared after the pump, so the notices
  // of the show step and the first messages are gone and a test sees only what it causes itself.
  // Tests about the show step call ShowWithoutActivation directly instead.
  void Show(int left = 100, int top = 100, int width = kFormDefaultWidth,
            int height = kFormDefaultHeight) {
    form->SetBounds(left, top, width, height);
    form->ShowWithoutActivation();
    Pump(50);
    log.clear();
  }

  // Sends a screen point to the form's hit test.
  LRESULT HitTestAt(int clientX, int clientY) {
    // WM_NCHITTEST carries screen coordinates, while the callers think in client coordinates,
    // hence the conversion. The message is sent, not posted, so the answer and the facts it causes
    // are there on return.
    POINT point{clientX, clientY};
    ClientToScreen(form->WindowHandle(), &point);
    return SendMessageW(form->WindowHandle(), WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  }

  // For SetCursorPos, which needs screen coordinates. The result is valid for the form's present
  // position; after a move it has to be taken again.
  POINT ScreenPoint(int clientX, int clientY) {
    POINT point{clientX, clientY};
    ClientToScreen(form->WindowHandle(), &point);
    return point;
  }

  // Compares whole entries, not beginnings: Count("Ended(ImageButton)") does not include
  // "Ended(ImageButton, failed)".
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
  // The log without the tracking ticks, which come whenever 200 ms pass.
  Log WithoutTicks() const {
    Log out;
    for (const std::string& entry : log) {
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for the prefix. It drops "Tick(in)" and "Tick(out)" alike, which lets tests compare the
      // rest exactly although a timer may fire in between.
      if (entry.rfind("Tick(", 0) != 0) out.push_back(entry);
    }
    return out;
  }

  Log log;
  // Owner of the form in the fixture's tests; it stands in for the alert that would hold the
  // window.
  TComponent alert{nullptr};
  // A plain pointer, deleted by TearDown. The handlers set in SetUp read it through the fixture at
  // each call, so they follow a change of its value.
  TWindowsAlertForm* form = nullptr;
  std::vector<HMENU> menus_;
};

// A 32-bit copy of the form's client area, painted through WM_PRINTCLIENT.
class ClientCopy {
 public:
  // Takes the picture at construction. WM_PRINTCLIENT is sent and makes the window draw into the
  // memory DC, so the copy does not depend on other windows covering the form on the screen. Later
  // changes of the form do not show in it; a test makes a new copy after each change.
  explicit ClientCopy(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    width = client.right;
    height = client.bottom;
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, with row 0 at the top as in client
    // coordinates. With 32 bits per pixel the colours are not reduced to a palette or to the
    // screen's depth, so exact comparisons hold.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    dc_.reset(CreateCompatibleDC(nullptr));
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Made on the heap because it needs the DC and the bitmap, which exist only from the two lines
    // before.
    scope_ = std::make_unique<SelectionScope>(dc_.get(), bitmap_.get());
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_.get()), PRF_CLIENT);
  }
  // GetPixel gives CLR_INVALID for a point outside the bitmap. That equals no plain RGB colour, so
  // a search that runs past the edge finds nothing there.
  COLORREF At(int x, int y) const { return GetPixel(dc_.get(), x, y); }
  // The columns are half-open: x0 is looked at, x1 is not. An empty range gives false.
  bool RowHas(int y, int x0, int x1, COLORREF color) const {
    for (int x = x0; x < x1; ++x) {
      if (At(x, y) == color) return true;
    }
    return false;
  }
  // Follows the RECT convention, with right and bottom outside the area. The rectangles of the
  // form and its buttons can thus be passed as they are.
  bool AreaHas(const RECT& area, COLORREF color) const {
    for (int y = area.top; y < area.bottom; ++y) {
      if (RowHas(y, area.left, area.right, color)) return true;
    }
    return false;
  }
  int width = 0;
  int height = 0;

 private:
  UniqueMemoryDc dc_;
  UniqueBitmap bitmap_;
  // Declared last and therefore destroyed first, before the bitmap and the DC that it was given.
  std::unique_ptr<SelectionScope> scope_;
};

// Makes a bitmap in the screen's format, filled with one colour. The compatible bitmap is made
// from the screen DC because a fresh memory DC would give a monochrome one. Colours are COLORREF
// values with red in the low byte: 0x0000FF is red, 0x00FF00 green and 0xFF0000 blue.
UniqueBitmap SolidBitmap(int width, int height, COLORREF color) {
  WindowDc screen(nullptr);
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
  {
    // The inner block ends the selection before the bitmap is handed out. A bitmap can be selected
    // into one DC at a time, and callers select or copy it again.
    SelectionScope scope(dc.get(), bitmap.get());
    SetBkColor(dc.get(), color);
    const RECT all{0, 0, width, height};
    // With ETO_OPAQUE and no characters, the call just fills the rectangle with the background
    // colour, so no brush is needed.
    ExtTextOutW(dc.get(), 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  }
  return bitmap;
}

// A picture of a copy of the bitmap.
std::unique_ptr<TPicture> PictureOf(const UniqueBitmap& bitmap) {
  // PictureOfBitmap takes over the bitmap it gets, so it is given a copy and the caller keeps its
  // own. Sizes of 0 with no flags make CopyImage keep the original's width and height.
  return PictureOfBitmap(
      UniqueBitmap(static_cast<HBITMAP>(CopyImage(bitmap.get(), IMAGE_BITMAP, 0, 0, 0))));
}

// Takes a size where RECT takes edges: Rect(48, 11, 71, 13) is {48, 11, 119, 24}. Expectations
// written in plain braces give the edges themselves.
RECT Rect(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

// Checks each side on its own, so a failure names the side that is off and one wrong side does not
// hide another.
void ExpectRect(const RECT& actual, const RECT& expected, const char* what) {
  EXPECT_EQ(actual.left, expected.left) << what;
  EXPECT_EQ(actual.top, expected.top) << what;
  EXPECT_EQ(actual.right, expected.right) << what;
  EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

// ---- Construction, anchoring and layout -------------------------------------------------

TEST_F(AlertWindowTest, ConstructionGivesTheFirstBoundsAndAnchorsFollowResizes) {
  HWND window = form->WindowHandle();
  const LONG_PTR styleBits = GetWindowLongPtrW(window, GWL_STYLE);
  const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_TRUE(styleBits & WS_POPUP);
  // These styles would give the window a system frame or a title bar. The client area would then
  // be smaller than the window, and the sizes expected below would not hold.
  EXPECT_FALSE(styleBits & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_SYSMENU));
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(form->IsVisible());
  EXPECT_EQ(form->Owner(), &alert);
  EXPECT_EQ(form->Width(), 329);
  EXPECT_EQ(form->Height(), 76);

  ExpectRect(WinRect(form->PictureRect()), Rect(8, 11, 32, 32), "picture");
  ExpectRect(WinRect(form->HeaderRect()), Rect(48, 11, 71, 13), "header");
  ExpectRect(WinRect(form->MessageRect()), Rect(56, 24, 67, 13), "message");
  // The button spans 312 to 327, two pixels short of the right edge at 329. The drop-down button
  // spans 296 to 311, one pixel to the left of it.
  ExpectRect(form->CloseButton()->WinBounds(), Rect(329 - 17, 10, 15, 15), "close");
  ExpectRect(form->DropDownButton()->WinBounds(), Rect(329 - 17 - 16, 10, 15, 15), "drop-down");
  EXPECT_EQ(form->CloseButton()->ToolType(), abtClose);
  EXPECT_EQ(form->DropDownButton()->ToolType(), abtDropDown);
  // The form draws and hit-tests its close button: no window of its own.
  EXPECT_EQ(form->CloseButton()->WindowHandle(), nullptr);
  // The point is the middle of the close button, at 319 and 17. CWP_ALL counts hidden and disabled
  // children too, so getting the form itself back means that no child window of any kind lies
  // there.
  EXPECT_EQ(ChildWindowFromPointEx(window, POINT{329 - 17 + 7, 10 + 7}, CWP_ALL), window);

  // The expected font is read from the system's icon title setting at run time, not written down,
  // because it differs from one machine to another.
  const TAlertFont icon = IconFont();
  LOGFONTA system{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof system, &system, 0);
  EXPECT_EQ(icon.Name, system.lfFaceName);
  EXPECT_EQ(icon.Height, system.lfHeight);
  EXPECT_TRUE(form->HeaderFont().Bold);
  EXPECT_FALSE(form->MessageFont().Bold);

  // The alert's window of 350 x 108 with its 82 x 78 picture.
  form->SetBounds(10, 20, 350, 108);
  EXPECT_EQ(form->Width(), 350);
  EXPECT_EQ(form->Height(), 108);
  // The buttons keep their distance to the right edge: 350 - 17 = 333 for the close button and 350
  // - 33 = 317 for the drop-down button.
  ExpectRect(form->CloseButton()->WinBounds(), Rect(350 - 17, 10, 15, 15), "close after resize");
  ExpectRect(form->DropDownButton()->WinBounds(), Rect(350 - 33, 10, 15, 15), "drop-down after");
  // Left and top stay, while right and bottom move with the window. The width grows from 329 to
  // 350, which is 21, and the height from 76 to 108, which is 32, so the old edges 123 and 37
  // become 144 and 69.
  ExpectRect(WinRect(form->MessageRect()), {56, 24, 123 + 21, 37 + 32}, "message after resize");

  UniqueBitmap picture = SolidBitmap(82, 78, 0x00FF00);
  form->SetPicture(PictureOf(picture).get());
  EXPECT_EQ(form->PictureSize().Width, 82);
  EXPECT_EQ(form->PictureSize().Height, 78);
  form->SetHeaderText(u"Header");
  form->ShowWithoutActivation();
  // Setting the picture and the header alone is not what moves the parts to these places; the
  // positions are checked after the show step. The picture then starts at 13, the header at 8 + 82
  // + 5 = 95, and the message another 8 pixels in, at 103.
  ExpectRect(WinRect(form->PictureRect()), Rect(8, 13, 82, 78), "picture after show");
  EXPECT_EQ(WinRect(form->HeaderRect()).left, 95);
  EXPECT_EQ(WinRect(form->HeaderRect()).top, 13);
  EXPECT_GT(WinRect(form->HeaderRect()).bottom, 13);
  const RECT message = WinRect(form->MessageRect());
  EXPECT_EQ(message.left, 103);
  // The header's height depends on the system font, so the message's top is tied to the header's
  // bottom and not to a number.
  EXPECT_EQ(message.top, WinRect(form->HeaderRect()).bottom);
  EXPECT_EQ(message.right, form->DropDownButton()->WinBounds().left);
  EXPECT_GT(message.bottom, message.top);

  // The laid-out message keeps its new distances to the right and bottom.
  form->SetBounds(10, 20, 370, 118);
  ExpectRect(WinRect(form->MessageRect()), {103, message.top, message.right + 20, message.bottom + 10},
             "message after second resize");
  // The button follows the second resize as well: its left edge goes from 333 to 353.
  EXPECT_EQ(form->CloseButton()->WinBounds().left, 370 - 17);
}

// ---- Show step ----------------------------------------------------------------------

TEST_F(AlertWindowTest, ShowStepCallsNoticesAndStyleInOrderWithoutActivating) {
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500,
                               400, 200, 100, nullptr, nullptr, nullptr, nullptr);
  // A topmost window made after the form: the show step puts the form above it.
  HWND topmost = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC",
                                 L"topmost", WS_POPUP | WS_VISIBLE, 90, 90, 60, 60, nullptr,
                                 nullptr, nullptr, nullptr);
  // Another window is made foreground and active first. Without it, the later checks that the form
  // has not become active would say little.
  SetForegroundWindow(other);
  SetActiveWindow(other);
  Pump(50);
  form->SetBounds(100, 100, 329, 76);
  form->ShowWithoutActivation();
  // Read without a pump in between, so all four entries have come from within the call itself. The
  // exact comparison also rules out doubled and additional notices.
  EXPECT_EQ(log, (Log{"OnShowing", "OnFormShow", "ShowStep", "OnShown"}));
  EXPECT_TRUE(form->IsVisible());
  EXPECT_TRUE(GetWindowLongPtrW(form->WindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  bool above = false;
  // GW_HWNDNEXT steps downwards in the Z order. Meeting the topmost window on the way down from
  // the form proves that the form lies above it.
  for (HWND w = GetWindow(form->WindowHandle(), GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == topmost) above = true;
  }
  EXPECT_TRUE(above) << "the form is not above the later topmost window";
  DestroyWindow(topmost);
  Pump(50);
  EXPECT_NE(GetActiveWindow(), form->WindowHandle());
  EXPECT_NE(GetForegroundWindow(), form->WindowHandle());

  log.clear();
  form->Close();
  // Close gives its notice before it returns, and nothing else along with it.
  EXPECT_EQ(log, Log{"OnFormClose"});
  EXPECT_FALSE(form->IsVisible());
  DestroyWindow(other);
}

// A layout of its own: the standard one with every show step's message
// moved and every message broken into lines of its own.
class ShiftedLayout final : public TAlertLayout {
 public:
  TAlertFormBounds AtDpi(TSize client, std::int32_t dpi,
                         std::optional<TSize> picture) const override {
    return base.AtDpi(client, dpi, picture);
  }
  TAlertFormBounds HeaderSized(const TAlertFormBounds& bounds, TSize client, std::int32_t dpi,
                               const TAlertHeaderFacts& header) const override {
    // Records the facts before passing them on, so the test can see that the form asked the layout
    // to size the header.
    headerFacts.push_back(header);
    return base.HeaderSized(bounds, client, dpi, header);
  }
  TAlertFormBounds Resized(const TAlertFormBounds& bounds, TSize from, TSize to) const override {
    return base.Resized(bounds, from, to);
  }
  TAlertFormBounds PictureSized(const TAlertFormBounds& bounds, TSize picture) const override {
    return base.PictureSized(bounds, picture);
  }
  TAlertFormBounds Shown(const TAlertFormBounds& bounds,
                         const TAlertShowFacts& facts) const override {
    // Keeps the facts as the form gave them. The test feeds them to the standard layout later and
    // works out what the form should have.
    shown.push_back(facts);
    TAlertFormBounds b = base.Shown(bounds, facts);
    // Moves three sides by different amounts: left by 7, top by 3 and right by -5. A form that
    // worked out its own bounds, or mixed up two sides, could not arrive at the same rectangle by
    // chance.
    b.Message = {b.Message.Left + 7, b.Message.Top + 3, b.Message.Right - 5, b.Message.Bottom};
    return b;
  }
  TMessageLines MessageLines(std::u16string_view text, TSize area, std::int32_t lineHeight,
                             const TTextMeasure& measure) const override {
    areas.push_back(area);
    // Calls the measuring function that the form passes in. The fixed answer below does not need
    // it, so without this check a useless one would go unnoticed.
    EXPECT_GT(measure(text), 0);
    EXPECT_GT(lineHeight, 0);
    // The text is ignored on purpose. The words "first" and "second" do not occur in the message,
    // so finding them in the form shows that the lines came from here.
    return {{u"first", u"second"}, false};
  }
  std::vector<std::uint32_t> BackgroundRows(const TAlertGradient& colors, std::int32_t height,
                                            std::int32_t dpi) const override {
    return base.BackgroundRows(colors, height, dpi);
  }
  std::vector<TRect> FrameSides(TSize size, std::int32_t dpi) const override {
    return base.FrameSides(size, dpi);
  }
  TGripDots GripDots(std::int32_t width, std::int32_t dpi) const override {
    return base.GripDots(width, dpi);
  }
  std::vector<TRect> Glyph(TAlertGlyph glyph, TSize size, std::int32_t dpi,
                           bool pressed) const override {
    return base.Glyph(glyph, size, dpi, pressed);
  }
  TPoint ImageButtonPictureAt(TSize size, TSize picture, std::int32_t dpi,
                              bool pressed) const override {
    return base.ImageButtonPictureAt(size, picture, dpi, pressed);
  }
  // Everything that is not altered above goes to this layout, which keeps the form's other parts
  // at their standard places.
  const TAlertLayout& base = alerts::DesktopAlertLayout();
  // The layout's methods are const, so the three records have to be mutable to be filled from
  // within them.
  mutable std::vector<TAlertHeaderFacts> headerFacts;
  mutable std::vector<TAlertShowFacts> shown;
  mutable std::vector<TSize> areas;
};

TEST(AlertWindowLayout, TheFormTakesItsBoundsAndLinesFromTheLayoutItIsHanded) {
  ShiftedLayout layout;
  TComponent alert(nullptr);
  auto* form = new TWindowsAlertForm(&alert, layout);
  TPopupMenu menu(nullptr);
  form->DropDownMenu = &menu;
  form->CanClose = false;
  form->SetHeaderText(u"Header");
  form->SetMessageText(u"A message");
  // The button is placed for the coming height of 108, before the form is resized to it. Its top,
  // 108 - 23 = 85, is the row that the show facts must report.
  form->AddImageButton(2, 108 - 23, 21, 21);
  form->SetBounds(100, 100, 350, 108);
  form->ShowWithoutActivation();
  // The facts of the show step: the buttons' visibility already decided,
  // the header measured, the image buttons' row.
  ASSERT_EQ(layout.shown.size(), 1u);
  const TAlertShowFacts facts = layout.shown[0];
  EXPECT_EQ(facts.Client, (TSize{350, 108}));
  EXPECT_EQ(facts.Dpi, 96);
  EXPECT_FALSE(facts.CanClose);
  ASSERT_TRUE(facts.Header.has_value());
  EXPECT_GT(facts.Header->TextWidth, 0);
  EXPECT_GT(facts.Header->LineHeight, 0);
  EXPECT_FALSE(facts.Header->CloseShown);
  EXPECT_TRUE(facts.Header->DropDownShown);
  EXPECT_EQ(facts.ImageButtonRowTop, std::optional<std::int32_t>(108 - 23));
  ASSERT_FALSE(layout.headerFacts.empty());
  // What the layout gave is what the form has.
  const TAlertFormBounds standard = layout.base.Shown(
      layout.base.Resized(layout.base.AtDpi({329, 76}, 96, std::nullopt), {329, 76}, {350, 108}),
      facts);
  // The expected bounds repeat the form's way through the standard layout: made at 329 x 76,
  // resized to 350 x 108, then shown with the recorded facts. On top of that come the shifts of 7,
  // 3 and -5. The base layout is called directly, so this adds nothing to the records.
  EXPECT_EQ(form->MessageRect(), (TRect{standard.Message.Left + 7, standard.Message.Top + 3,
                                        standard.Message.Right - 5, standard.Message.Bottom}));
  EXPECT_EQ(form->HeaderRect(), standard.Header);
  EXPECT_EQ(form->DropDownButton()->Bounds(), standard.DropDown);
  // The lines drawn are the layout's, for the message area the form has.
  EXPECT_EQ(form->MessageLines(), (std::vector<std::u16string>{u"first", u"second"}));
  ASSERT_FALSE(layout.areas.empty());
  const TRect message = form->MessageRect();
  // Lines may have been asked for more than once, for areas that were replaced later. The last
  // request has to match the area that the form has now.
  EXPECT_EQ(layout.areas.back(),
            (TSize{message.Right - message.Left, message.Bottom - message.Top}));
  // The form was handed the layout and the address of the menu, both local to this test, so it is
  // deleted before they go out of scope.
  delete form;
}

TEST_F(AlertWindowTest, ShowStepArrangesCloseAndDropDownButtons) {
  struct Row {
    bool canClose;
    bool menu;
    bool closeVisible;
    bool dropDownVisible;
    int dropDownLeft;
  };
  // Without a close button the drop-down button takes its place, moving from 329 - 33 = 296 to 329
  // - 17 = 312. That holds even when there is no menu and the button is hidden.
  const Row rows[] = {
      {true, true, true, true, 329 - 33},
      {true, false, true, false, 329 - 33},
      {false, true, false, true, 329 - 17},
      {false, false, false, false, 329 - 17},
  };
  TPopupMenu menu(nullptr);
  for (const Row& row : rows) {
    form->CanClose = row.canClose;
    form->DropDownMenu = row.menu ? &menu : nullptr;
    form->ShowWithoutActivation();
    const std::string what = "CanClose " + std::to_string(row.canClose) + ", menu " +
                             std::to_string(row.menu);
    EXPECT_EQ(form->CloseButton()->Visible(), row.closeVisible) << what;
    EXPECT_EQ(form->DropDownButton()->Visible(), row.dropDownVisible) << what;
    EXPECT_EQ(form->DropDownButton()->WinBounds().left, row.dropDownLeft) << what;
    // The message ends where the drop-down button begins, whether or not that button is visible.
    EXPECT_EQ(WinRect(form->MessageRect()).right, row.dropDownLeft) << what;
    form->Close();
  }
}

// ---- Painting -----------------------------------------------------------------------------

TEST_F(AlertWindowTest, PaintsGradientsGreyBorderAndGrip) {
  struct Row {
    TAlertColors colors;
    bool canMove;
    bool canMoveAnywhere;
  };
  // The rows cover the default colours, five distinct ones, plain white and system colours, and
  // along with them the four combinations of the two move flags.
  const Row rows[] = {
      {TAlertColors{}, true, true},
      {{0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0x123456}, true, false},
      {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, false, false},
      {{0x80000000 | COLOR_HIGHLIGHT, 0x202020, 0x80000000 | COLOR_WINDOW, 0x303030, 0}, false,
       true},
  };
  // A value with the top bit set names a system colour by its low byte, so 0x80000000 |
  // COLOR_WINDOW becomes GetSysColor(COLOR_WINDOW). Other values are already RGB and pass
  // unchanged.
  auto resolve = [](COLORREF c) { return (c & 0x80000000) ? GetSysColor(c & 0xFF) : c; };
  for (const Row& row : rows) {
    form->Colors = row.colors;
    form->CanMove = row.canMove;
    form->CanMoveAnywhere = row.canMoveAnywhere;
    Show(100, 100, 350, 108);
    const ClientCopy copy(form->WindowHandle());
    ASSERT_EQ(copy.width, 350);
    const std::string what = "caption from " + std::to_string(row.colors.CaptionFrom);
    // Two opposite corners, the middle of the left and right sides, and a point each on the top
    // and bottom sides. All four sides of the border are thus sampled.
    for (const POINT p : {POINT{0, 0}, POINT{349, 107}, POINT{0, 50}, POINT{349, 50},
                          POINT{30, 0}, POINT{200, 107}}) {
      EXPECT_EQ(copy.At(p.x, p.y), kBorderColor) << what << " at " << p.x << "," << p.y;
    }
    // Samples the ends of the two gradients, where the colour is exact and not a blend: the
    // caption's last row, the window's first colour at row 9, and row 106, just above the bottom
    // border at row 107.
    EXPECT_EQ(copy.At(10, 7), resolve(row.colors.CaptionTo)) << what;
    EXPECT_EQ(copy.At(10, 9), resolve(row.colors.WindowFrom)) << what;
    EXPECT_EQ(copy.At(10, 106), resolve(row.colors.WindowTo)) << what;
    // Row 1 lies directly under the border and must not hold the frame colour. The second
    // condition leaves out colour sets whose caption starts with that same colour, such as the
    // all-white one, where finding it proves nothing.
    EXPECT_FALSE(copy.RowHas(1, 1, 349, resolve(row.colors.Frame)) &&
                 row.colors.Frame != row.colors.CaptionFrom)
        << what;
    // The grip lies in the middle of the strip, a few dots in the border grey.
    const RECT gripArea{175 - 30, 1, 175 + 30, 7};
    // The area runs from column 145 to 204 and from row 1 to 6. Row 0 is left out because the
    // border there has the same grey and would make the check pass without a grip. Either move
    // flag is enough for the grip to show.
    EXPECT_EQ(copy.AreaHas(gripArea, kBorderColor), row.canMove || row.canMoveAnywhere) << what;
    form->Close();
  }
}

TEST_F(AlertWindowTest, PaintsPictureTransparentlyAndTexts) {
  // With the whole background white, a pixel of another colour in the picture, header or message
  // area must come from what was drawn there.
  form->Colors = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  // A red picture with a blue bottom-left pixel: blue is transparent.
  UniqueBitmap picture = SolidBitmap(20, 20, 0x0000FF);
  {
    // Pixel (0, 19) is the bottom-left corner of the 20 x 20 picture and sets the transparent
    // colour. Pixel (10, 10) has the same blue in the middle, which shows that transparency
    // applies beyond the corner itself.
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    SelectionScope scope(dc.get(), picture.get());
    SetPixelV(dc.get(), 0, 19, 0xFF0000);
    SetPixelV(dc.get(), 10, 10, 0xFF0000);
  }
  form->SetPicture(PictureOf(picture).get());
  form->SetHeaderText(u"WWWWWW");
  form->SetHeaderFont({"", 0, true, false, false, 0x0000FF});
  form->SetMessageText(u"MMMMMM MMMMMM");
  form->SetMessageFont({"", 0, false, false, false, 0x00FF00});
  Show(100, 100, 350, 108);
  const ClientCopy copy(form->WindowHandle());
  const RECT picture_rect = WinRect(form->PictureRect());
  // Red stays red, while the two blue pixels show the white background behind the picture.
  EXPECT_EQ(copy.At(picture_rect.left + 5, picture_rect.top + 5), 0x0000FFu);
  EXPECT_EQ(copy.At(picture_rect.left + 10, picture_rect.top + 10), 0xFFFFFFu);
  EXPECT_EQ(copy.At(picture_rect.left, picture_rect.bottom - 1), 0xFFFFFFu);
  EXPECT_TRUE(copy.AreaHas(WinRect(form->HeaderRect()), 0x0000FF));
  EXPECT_TRUE(copy.AreaHas(WinRect(form->MessageRect()), 0x00FF00));
  // The cursor was parked away from the form in SetUp, so the message has to be drawn in its own
  // colour and not in the hot-track one.
  EXPECT_FALSE(copy.AreaHas(WinRect(form->MessageRect()), kHotTrackColor));
}

// GDI objects this program makes, counted through its imports.
std::atomic<int> objectsMade{0};
template <auto& Original, class R, class... A>
R WINAPI Counted(A... args) {
  // The function to call is a template argument, so each instance is a plain function with the
  // API's signature and calling convention. That is needed because its address goes into an import
  // table, which has no room for any state.
  ++objectsMade;
  return Original(args...);
}
// The functions themselves, not this program's import stubs: those jump
// through the very table entries that the test redirects.
template <class F>
F Gdi(const char* name) {
  // GetProcAddress gives the address inside gdi32, which a change to this program's import table
  // does not affect. The pointers below are filled once at program start, before a test patches
  // anything.
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"gdi32.dll"), name));
}
decltype(&CreateCompatibleDC) realCreateCompatibleDC =
    Gdi<decltype(&CreateCompatibleDC)>("CreateCompatibleDC");
decltype(&CreateCompatibleBitmap) realCreateCompatibleBitmap =
    Gdi<decltype(&CreateCompatibleBitmap)>("CreateCompatibleBitmap");
decltype(&CreateBitmap) realCreateBitmap = Gdi<decltype(&CreateBitmap)>("CreateBitmap");
decltype(&CreateDIBSection) realCreateDIBSection =
    Gdi<decltype(&CreateDIBSection)>("CreateDIBSection");
decltype(&CreateFontIndirectA) realCreateFontIndirectA =
    Gdi<decltype(&CreateFontIndirectA)>("CreateFontIndirectA");
decltype(&CreateFontIndirectW) realCreateFontIndirectW =
    Gdi<decltype(&CreateFontIndirectW)>("CreateFontIndirectW");
decltype(&CreateSolidBrush) realCreateSolidBrush =
    Gdi<decltype(&CreateSolidBrush)>("CreateSolidBrush");

TEST_F(AlertWindowTest, PaintsMakeNoDcBitmapOrFont) {
  UniqueBitmap picture = SolidBitmap(20, 20, 0x0000FF);
  form->SetPicture(PictureOf(picture).get());
  form->SetHeaderText(u"Header");
  form->SetMessageText(u"Message");
  form->DropDownMenu = nullptr;
  Show(100, 100, 350, 108);
  form->RepaintNow();  // the first paint may make what the paints keep
  // Only the import table of this program's own module is redirected. Calls that system libraries
  // make among themselves are not counted.
  const HMODULE self = GetModuleHandleW(nullptr);
  std::vector<std::unique_ptr<host::ImportPatch>> patches;
  // A failed assertion in here leaves just the lambda. The test is marked as failed, but the
  // remaining patches and repaints still run.
  const auto patch = [&](const char* dll, const char* name, void* counted) {
    patches.push_back(std::make_unique<host::ImportPatch>(self, dll, name, counted));
    ASSERT_TRUE(patches.back()->Installed()) << name;
  };
  patch("gdi32.dll", "CreateCompatibleDC",
        reinterpret_cast<void*>(&Counted<realCreateCompatibleDC, HDC, HDC>));
  patch("gdi32.dll", "CreateCompatibleBitmap",
        reinterpret_cast<void*>(&Counted<realCreateCompatibleBitmap, HBITMAP, HDC, int, int>));
  patch("gdi32.dll", "CreateBitmap",
        reinterpret_cast<void*>(
            &Counted<realCreateBitmap, HBITMAP, int, int, UINT, UINT, const void*>));
  patch("gdi32.dll", "CreateFontIndirectA",
        reinterpret_cast<void*>(&Counted<realCreateFontIndirectA, HFONT, const LOGFONTA*>));
  // The platform does not import these today; a paint that began to would
  // import them, so they are counted where present.
  for (auto [name, counted] :
       {std::pair{"CreateDIBSection",
                  reinterpret_cast<void*>(&Counted<realCreateDIBSection, HBITMAP, HDC,
                                                   const BITMAPINFO*, UINT, void**, HANDLE,
                                                   DWORD>)},
        std::pair{"CreateFontIndirectW",
                  reinterpret_cast<void*>(&Counted<realCreateFontIndirectW, HFONT,
                                                   const LOGFONTW*>)},
        std::pair{"CreateSolidBrush",
                  reinterpret_cast<void*>(&Counted<realCreateSolidBrush, HBRUSH, COLORREF>)}}) {
    // Kept without asking whether it was installed, unlike the patches above, since a function
    // that the program does not import has no entry to redirect.
    patches.push_back(std::make_unique<host::ImportPatch>(self, "gdi32.dll", name, counted));
  }
  // Reset after the patches are in place, so the count starts at the first repaint below.
  objectsMade = 0;
  struct Repaint {
    const char* what;
    std::function<void()> paint;
  } repaints[] = {
      {"the whole form", [&] { form->RepaintNow(); }},
      {"the message", [&] { form->SetMessageText(u"Another message"); }},
      {"a button",
       [&] {
         // The form draws this button itself, so repainting the button means invalidating its
         // rectangle on the form. RDW_UPDATENOW paints before the call returns, so the counter is
         // complete when it is read.
         const RECT close = form->CloseButton()->WinBounds();
         RedrawWindow(form->WindowHandle(), &close, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
       }},
      {"the form and its buttons",
       [&] {
         RedrawWindow(form->WindowHandle(), nullptr, nullptr,
                      RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
       }},
  };
  for (const Repaint& r : repaints) {
    // Repeats each paint and expects a count of zero over all five rounds. The counter is reset
    // after each kind, so one failure does not carry over into the next kind.
    for (int i = 0; i < 5; ++i) r.paint();
    EXPECT_EQ(objectsMade.load(), 0) << r.what;
    objectsMade = 0;
  }
  // The patches are dropped before the form closes, so that the repaints alone run under them.
  patches.clear();
  form->Close();
}

// The height of one line of the window font, as the form draws the message.
int IconFontLineHeight() {
  // Reads the same system setting that the first test compares IconFont with. The height is
  // measured and not assumed, because the line counts below have to hold with whatever font the
  // machine uses.
  LOGFONTA font{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0);
  UniqueFont made(CreateFontIndirectA(&font));
  WindowDc screen(nullptr);
  SelectionScope scope(screen.get(), made.get());
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen.get(), &metrics);
  return metrics.tmHeight;
}

// Rows [top, bottom) of the copy that hold the colour between x0 and x1.
std::vector<int> RowsWith(const ClientCopy& copy, int top, int bottom, int x0, int x1,
                          COLORREF color) {
  std::vector<int> rows;
  // Limits the rows to the copy, so callers may ask for a range that reaches past the window, as
  // the next test does with a whole line below the message area.
  for (int y = std::max(top, 0); y < std::min(bottom, copy.height); ++y) {
    if (copy.RowHas(y, x0, x1, color)) rows.push_back(y);
  }
  return rows;
}

TEST_F(AlertWindowTest, ALongMessageShowsOnlyWholeLines) {
  form->Colors = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  std::wstring text;
  // Far more text than any of the areas below can hold, so each of them has to cut it.
  for (int i = 0; i < 60; ++i) text += L"MMMM ";
  form->SetMessageText(Utf16Text(text));
  form->SetMessageFont({"", 0, false, false, false, 0x00FF00});
  const int line = IconFontLineHeight();
  ASSERT_GT(line, 4);
  Show(100, 100, 350, 108);
  const int height0 = 108;
  // The height that the message area has in a window 108 pixels high. The message grows and
  // shrinks with the window pixel for pixel, so this one measurement is enough to work out the
  // window height for any wanted area.
  const int area0 = WinRect(form->MessageRect()).bottom - WinRect(form->MessageRect()).top;
  form->Close();
  // Message areas of a whole number of lines and a half, and of a few pixels
  // more than whole lines: a line cut anywhere shows its upper part.
  for (const double lines : {1.5, 2.5, 3.6, 2.0}) {
    SCOPED_TRACE(testing::Message() << lines << " lines of " << line << " pixels");
    // With a line of 13 pixels, 1.5 lines give 19 after the cut to an integer. One whole line fits
    // into that, so the text must end within the first 13 rows and leave the other 6 empty.
    const int wanted = static_cast<int>(lines * line);
    Show(100, 100, 350, height0 + wanted - area0);
    const RECT message = WinRect(form->MessageRect());
    // Confirms that the window height was worked out correctly. If the area were of another size,
    // the checks below would test the wrong case.
    ASSERT_EQ(message.bottom - message.top, wanted);
    const int whole = wanted / line;
    const int textBottom = message.top + whole * line;
    const ClientCopy copy(form->WindowHandle());
    // Searches one line further than the area reaches, so text that runs out at the bottom is
    // caught as well.
    const auto rows = RowsWith(copy, message.top, message.bottom + line, message.left,
                               message.right, 0x00FF00);
    ASSERT_FALSE(rows.empty());
    // Nothing of the next line below the last whole one...
    EXPECT_LT(rows.back(), textBottom);
    // ...and the last whole line is there.
    EXPECT_GE(rows.back(), textBottom - line);
    form->Close();
  }
}

// The rightmost column of the colour in rows [top, bottom) between x0 and
// x1, or -1.
int RightmostWith(const ClientCopy& copy, int top, int bottom, int x0, int x1, COLORREF color) {
  // Goes from right to left one column at a time and stops at the first hit. The range x to x + 1
  // is a single column.
  for (int x = x1 - 1; x >= x0; --x) {
    if (!RowsWith(copy, top, bottom, x, x + 1, color).empty()) return x;
  }
  return -1;
}

// One character, not three full stops, so comparing the last character of a line is enough to find
// it.
constexpr wchar_t kEllipsis = L'\x2026';

TEST_F(AlertWindowTest, ALongMessageFillsTheAlertDownToTheBottomMarginAndEndsWithAnEllipsis) {
  form->Colors = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  form->SetMessageFont({"", 0, false, false, false, 0x00FF00});
  std::wstring text;
  // Each word carries its own number. A word that was dropped, doubled or moved therefore changes
  // the text and cannot pass for its neighbour.
  for (int i = 0; i < 80; ++i) text += L"слово" + std::to_wstring(i) + L" ";
  form->SetMessageText(Utf16Text(text));
  const int line = IconFontLineHeight();
  ASSERT_GT(line, 4);
  struct Row {
    const char* name;
    int imageButtons;
    int bottom;  // of the message area
  } rows[] = {
      // As far above the bottom as the picture and the header are below the top.
      {"without image buttons", 0, 108 - 13},
      // Above the row of image buttons at 108 - 23.
      {"with image buttons", 3, 108 - 23 - 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->ClearImageButtons();
    // Buttons 21 wide stand 22 apart, at 2, 24 and 46, which leaves one pixel between them. The
    // message must then end at 108 - 23 - 2 = 83 instead of 95.
    for (int i = 0; i < row.imageButtons; ++i) form->AddImageButton(2 + 22 * i, 108 - 23, 21, 21);
    Show(100, 100, 350, 108);
    const RECT message = WinRect(form->MessageRect());
    EXPECT_EQ(message.top, WinRect(form->HeaderRect()).bottom);
    EXPECT_EQ(message.bottom, row.bottom);
    const int count = (message.bottom - message.top) / line;
    ASSERT_GE(count, 3);

    // Whole lines down to the bottom, the words in their order, the last
    // line cut back before the ellipsis.
    const std::vector<std::u16string> lines = form->MessageLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    std::wstring shown;
    // Leaves out the last line, which is cut and is checked apart from the others. Writing i + 1 <
    // size, not i < size - 1, keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      ASSERT_FALSE(lines[i].empty());
      EXPECT_NE(lines[i].back(), kEllipsis) << i;
      shown += WideText(lines[i]) + L" ";
    }
    // Each line break has taken the place of exactly one space. Joining the full lines with spaces
    // must therefore give back the beginning of the original text.
    EXPECT_EQ(text.substr(0, shown.size()), shown);
    ASSERT_FALSE(lines.back().empty());
    EXPECT_EQ(lines.back().back(), kEllipsis);
    // Without its ellipsis, the last line has to go on in the text exactly where the full lines
    // stopped, so nothing is skipped at the cut.
    const std::wstring lastText = WideText(lines.back().substr(0, lines.back().size() - 1));
    EXPECT_EQ(text.substr(shown.size(), lastText.size()), lastText);

    // Drawn so: every line has letters, none below the last one, and the
    // last line ends in dots: low rows only, where letters fill many.
    const ClientCopy copy(form->WindowHandle());
    for (int i = 0; i < count; ++i) {
      EXPECT_FALSE(RowsWith(copy, message.top + i * line, message.top + (i + 1) * line,
                            message.left, message.right, 0x00FF00)
                       .empty())
          << "line " << i;
    }
    // Looks across the whole width and down to the window's bottom edge, not just within the
    // message area, so a stray line beside or below it is found too.
    EXPECT_TRUE(
        RowsWith(copy, message.top + count * line, 108, 0, 350, 0x00FF00).empty());
    const int lastTop = message.top + (count - 1) * line;
    const int end = RightmostWith(copy, lastTop, lastTop + line, message.left, message.right,
                                  0x00FF00);
    ASSERT_GT(end, message.left);
    const auto letterRows =
        RowsWith(copy, lastTop, lastTop + line, message.left, message.right, 0x00FF00);
    // Covers the last seven columns that hold text. The dots of an ellipsis fill one or two rows
    // there, while the letters of the whole line fill six or more, which tells the two apart
    // without knowing the font.
    const auto endRows = RowsWith(copy, lastTop, lastTop + line, end - 6, end + 1, 0x00FF00);
    EXPECT_GE(letterRows.size(), 6u);
    EXPECT_LE(endRows.size(), 2u);
    form->Close();
  }
  // Takes the buttons away again so that the short message below is tried in the plain layout.
  form->ClearImageButtons();

  // A message that fits has no ellipsis.
  form->SetMessageText(u"Короткое сообщение");
  Show(100, 100, 350, 108);
  EXPECT_EQ(form->MessageLines(), std::vector<std::u16string>{u"Короткое сообщение"});
  form->Close();
}

TEST_F(AlertWindowTest, AWordLongerThanTheLineBreaksAtTheLinesEnd) {
  form->Colors = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  form->SetMessageFont({"", 0, false, false, false, 0x00FF00});
  const int line = IconFontLineHeight();
  struct Row {
    const char* name;
    std::wstring text;
    int firstFull;  // the first line that the long word fills
  } rows[] = {
      {"a word alone", std::wstring(400, L'Ж'), 0},
      {"a word after a short one", L"см. " + std::wstring(400, L'W'), 1},
      {"a path", L"Файл: C:\\Обмен\\" + std::wstring(300, L'x') + L".xml", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->SetMessageText(Utf16Text(row.text));
    Show(100, 100, 350, 108);
    const RECT message = WinRect(form->MessageRect());
    const int count = (message.bottom - message.top) / line;
    ASSERT_GE(count, 3);
    const std::vector<std::u16string> lines = form->MessageLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(lines.back().back(), kEllipsis);
    const ClientCopy copy(form->WindowHandle());
    // Nothing right of the message area...
    EXPECT_TRUE(RowsWith(copy, message.top, message.bottom, message.right, 350, 0x00FF00).empty());
    // ...and each line the word fills reaches close to its right edge: the
    // word goes on in the next line instead of past the edge.
    for (int i = row.firstFull; i < count; ++i) {
      const int top = message.top + i * line;
      const int end =
          RightmostWith(copy, top, top + line, message.left, message.right, 0x00FF00);
      // The 16 pixels allow for one more letter that no longer fitted, and on the last line for
      // the ellipsis.
      EXPECT_GE(end, message.right - 16) << "line " << i;
    }
    form->Close();
  }
}

TEST_F(AlertWindowTest, ALongHeaderEndsWithAnEllipsisBeforeTheButtons) {
  form->Colors = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  form->SetHeaderFont({"", 0, true, false, false, 0x0000FF});
  TPopupMenu menu(nullptr);
  struct Row {
    const char* name;
    bool canClose;
    bool menu;
    std::wstring header;
    // Tells whether the header is expected to be cut. The last row has a header that fits and
    // guards against cutting one that need not be.
    bool cut;
  } rows[] = {
      {"close button only", true, false, std::wstring(80, L'W'), true},
      {"close and drop-down buttons", true, true, std::wstring(80, L'W'), true},
      {"drop-down button in the close button's place", false, true, std::wstring(80, L'W'), true},
      {"a header that fits", true, false, L"WWW", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->CanClose = row.canClose;
    form->DropDownMenu = row.menu ? &menu : nullptr;
    form->SetHeaderText(Utf16Text(row.header));
    Show(100, 100, 350, 108);
    // Starts at the window's right edge and moves to the leftmost visible button: 333 with the
    // close button alone or the drop-down button in its place, 317 with both. A hidden button does
    // not count.
    int firstButton = 350;
    for (const TWindowsAlertButton* button : {form->CloseButton(), form->DropDownButton()}) {
      if (button->Visible()) firstButton = std::min<int>(firstButton, button->WinBounds().left);
    }
    const RECT header = WinRect(form->HeaderRect());
    EXPECT_LT(header.right, firstButton);
    const ClientCopy copy(form->WindowHandle());
    // No letter of the header at or right of the first button.
    EXPECT_TRUE(RowsWith(copy, header.top, header.bottom, firstButton, 350, 0x0000FF).empty());
    // The text's right end, and what is drawn there.
    int rightmost = -1;
    // Searches up to the first button and not just to the header's own edge, so text that runs out
    // of the header area is still noticed.
    for (int x = header.left; x < firstButton; ++x) {
      if (!RowsWith(copy, header.top, header.bottom, x, x + 1, 0x0000FF).empty()) rightmost = x;
    }
    ASSERT_GE(rightmost, header.left);
    const auto letterRows = RowsWith(copy, header.top, header.bottom, header.left, firstButton,
                                     0x0000FF);
    const auto endRows = RowsWith(copy, header.top, header.bottom, rightmost - 6, rightmost + 1,
                                  0x0000FF);
    if (row.cut) {
      // Up to the buttons, ending in dots: low rows only, where letters fill many.
      EXPECT_GE(rightmost, firstButton - 16);
      EXPECT_GE(letterRows.size(), 6u);
      EXPECT_LE(endRows.size(), 3u);
    } else {
      // An uncut header ends in a full letter, so its last seven columns hold as many rows as the
      // whole text. Dots would hold far fewer.
      EXPECT_EQ(endRows.size(), letterRows.size());
      EXPECT_LT(rightmost, header.left + 60);
    }
    form->Close();
  }
}

// ---- Hit testing and activation -------------------------------------------------------------

TEST_F(AlertWindowTest, HitTestReportsCaptionInDragZonesAndTheDragAsAFact) {
  struct Row {
    bool canMove, canMoveAnywhere, canClick;
    int x, y;
    LRESULT expected;
  };
  form->SetMessageText(u"text");
  Show();
  const RECT close = form->CloseButton()->WinBounds();
  const RECT message = WinRect(form->MessageRect());
  // The middle of the message, away from its edges, so the rows that use it test the message zone
  // and nothing beside it.
  const int mx = (message.left + message.right) / 2;
  const int my = (message.top + message.bottom) / 2;
  // The strip at the top reaches down to row 7: a point there drags with CanMove, while row 8 is
  // plain client area. The body at (20, 60) drags only with CanMoveAnywhere, which is enough
  // without CanMove. The message drags only while it cannot be clicked, and the close button stays
  // a client area even when everything else can be dragged.
  const Row rows[] = {
      {true, false, true, 100, 3, HTCAPTION},     {false, false, true, 100, 3, HTCLIENT},
      {true, false, true, 20, 60, HTCLIENT},      {true, true, true, 20, 60, HTCAPTION},
      {false, true, true, 20, 60, HTCAPTION},     {true, true, true, close.left + 3, 15, HTCLIENT},
      {true, true, true, mx, my, HTCLIENT},       {true, true, false, mx, my, HTCAPTION},
      {false, false, false, mx, my, HTCLIENT},    {true, true, true, 150, 7, HTCAPTION},
      {true, false, true, 150, 8, HTCLIENT},
  };
  for (const Row& row : rows) {
    form->CanMove = row.canMove;
    form->CanMoveAnywhere = row.canMoveAnywhere;
    form->CanClick = row.canClick;
    log.clear();
    const std::string what = "move " + std::to_string(row.canMove) + " anywhere " +
                             std::to_string(row.canMoveAnywhere) + " click " +
                             std::to_string(row.canClick) + " at " + std::to_string(row.x) +
                             "," + std::to_string(row.y);
    EXPECT_EQ(HitTestAt(row.x, row.y), row.expected) << what;
    // A hit test answered with the caption brings exactly one drag fact and any other answer none.
    // The ticks are left out because the tracking timer may fire between the rows.
    EXPECT_EQ(WithoutTicks(), row.expected == HTCAPTION ? Log{"DragStarted"} : Log{}) << what;
  }
}

TEST_F(AlertWindowTest, MouseActivationIsRefusedUnlessAutoFocus) {
  Show();
  HWND window = form->WindowHandle();
  // The low word is the hit-test code and the high word the mouse message that is about to follow,
  // as the system itself would send them.
  const LPARAM click = MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN);
  EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window), click),
            MA_NOACTIVATE);
  // A click on the close button is a click on the form, which has no child there.
  const RECT closeBounds = form->CloseButton()->WinBounds();
  EXPECT_EQ(ChildWindowFromPointEx(window, POINT{closeBounds.left + 7, closeBounds.top + 7},
                                   CWP_ALL),
            window);
  form->AutoFocus = true;
  EXPECT_NE(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window), click),
            MA_NOACTIVATE);
  form->AutoFocus = false;

  // A real click on the body leaves the active window alone.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500,
                               400, 200, 100, nullptr, nullptr, nullptr, nullptr);
  // A known foreground window is needed, so that the click further down has something from which
  // it could take the activation.
  SetForegroundWindow(other);
  Pump(50);
  const POINT body = ScreenPoint(20, 60);
  SetCursorPos(body.x, body.y);
  Pump(50);
  // Zeroed, with no move flag set, so the press and the release happen wherever the cursor has
  // just been put.
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // Keeps the press on the body an ordinary client click. With this flag on, the same point would
  // count as a caption and start a window drag.
  form->CanMoveAnywhere = false;
  // Unlike a sent message, this goes through the system's input queue, so the system itself asks
  // whether the form wants to be activated. The pump after it gives the click time to arrive.
  SendInput(2, input, sizeof(INPUT));
  Pump(100);
  EXPECT_EQ(GetForegroundWindow(), other);
  DestroyWindow(other);
}

// ---- Moves ----------------------------------------------------------------------------------

TEST_F(AlertWindowTest, StackMovesGiveNoUserMoveNoticeButOtherMovesDo) {
  Show(100, 100);
  form->StackMoveTo(150, 120);
  EXPECT_EQ(WinRect(form->BoundsRect()).left, 150);
  EXPECT_EQ(WinRect(form->BoundsRect()).top, 120);
  // Asking for the position that the window already has must be as quiet as the first move.
  form->StackMoveTo(150, 120);
  EXPECT_EQ(Count("OnUserMove"), 0);

  // Moves the window from outside the form's own method, the way a user's drag would reach it. The
  // same call repeated below changes nothing and must not add a second notice.
  SetWindowPos(form->WindowHandle(), nullptr, 160, 130, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Count("OnUserMove"), 1);
  SetWindowPos(form->WindowHandle(), nullptr, 160, 130, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Count("OnUserMove"), 1);

  form->Close();
  log.clear();
  form->SetBounds(10, 10, 329, 76);
  EXPECT_EQ(Count("OnUserMove"), 0) << "a hidden window's move is no user move";
}

// ---- Cursor tracking --------------------------------------------------------------------------

TEST_F(AlertWindowTest, TrackingTicksReportWhereTheCursorIsUntilTheClose) {
  struct Row {
    const char* name;
    int cursorX, cursorY;  // client coordinates; far away when negative
    const char* tick;
  };
  const Row rows[] = {{"outside", -1, -1, "Tick(out)"}, {"over the body", 20, 50, "Tick(in)"}};
  for (const Row& row : rows) {
    Show();
    if (row.cursorX >= 0) {
      const POINT at = ScreenPoint(row.cursorX, row.cursorY);
      SetCursorPos(at.x, at.y);
    } else {
      SetCursorPos(1000, 10);
    }
    Pump(100);
    // The first ticks may still belong to the time before the cursor arrived, so they are dropped.
    // The 450 ms that follow have room for two ticks at 200 ms each.
    log.clear();
    Pump(450);
    EXPECT_GE(Count(row.tick), 2) << row.name;
    form->Close();
    log.clear();
    // After closing the tracking has stopped.
    Pump(450);
    EXPECT_EQ(Count("Tick(in)") + Count("Tick(out)"), 0) << row.name;
    SetCursorPos(1000, 10);
    Pump(50);
  }
}

TEST_F(AlertWindowTest, CursorMovesAndLeaveReportsBecomeFacts) {
  form->CanMoveAnywhere = false;
  form->CanClick = true;
  form->SetMessageText(u"Message text long enough");
  form->SetMessageFont({"", 0, false, false, false, 0x000000});
  Show(100, 100, 350, 108);
  const RECT message = WinRect(form->MessageRect());
  // Four pixels inside the left edge and halfway down, which is over the message area whatever the
  // height of the font.
  const POINT over = ScreenPoint(message.left + 4, (message.top + message.bottom) / 2);
  SetCursorPos(over.x, over.y);
  Pump(300);
  EXPECT_GE(Count("CursorEntered"), 1);
  EXPECT_EQ(Count("Tick(out)"), 0);
  // LoadCursorW returns the same shared handle each time for a system cursor, so the two handles
  // can be compared directly.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
  {
    const ClientCopy copy(form->WindowHandle());
    EXPECT_TRUE(copy.AreaHas(message, kHotTrackColor)) << "hot-tracked message is navy";
  }

  // Onto the close button, which the form draws: the form keeps the cursor,
  // no leave report, and its moves there as entering.
  log.clear();
  const RECT close = form->CloseButton()->WinBounds();
  const POINT onClose = ScreenPoint(close.left + 7, close.top + 7);
  SetCursorPos(onClose.x, onClose.y);
  Pump(300);
  EXPECT_EQ(Count("CursorLeft(in)"), 0);
  EXPECT_EQ(Count("CursorLeft(out)"), 0);
  EXPECT_GE(Count("CursorEntered"), 1);
  {
    const ClientCopy copy(form->WindowHandle());
    EXPECT_FALSE(copy.AreaHas(message, kHotTrackColor)) << "left the message";
  }

  // Out of the window: the form's leave report with the cursor outside,
  // or, should that be lost, the tick's.
  log.clear();
  SetCursorPos(1000, 10);
  Pump(300);
  EXPECT_GE(Count("CursorLeft(out)") + Count("Tick(out)"), 1);
  // A move report still queued may come first; the last word is a leaving.
  std::string last;
  for (const std::string& entry : log) {
    // Keeps the latest entry that says something about entering or leaving and passes over the
    // others. Just the final state counts, since the order of messages still in the queue is not
    // fixed.
    if (entry == "CursorEntered" || entry == "CursorLeft(out)" || entry == "Tick(out)") last = entry;
  }
  EXPECT_NE(last, "CursorEntered");
}

TEST_F(AlertWindowTest, StackMovesAreTheWindowsToDoEvenUnderTheCursor) {
  // Whether a window under the cursor moves is its alert's rule: the window
  // moves whenever it is asked to.
  Show(100, 100);
  const POINT body = ScreenPoint(20, 50);
  SetCursorPos(body.x, body.y);
  Pump(300);
  // Makes sure that the form has noticed the cursor. Otherwise the move below would be tested
  // without the condition that the test is about.
  ASSERT_GE(Count("CursorEntered"), 1);
  form->StackMoveTo(200, 200);
  EXPECT_EQ(WinRect(form->BoundsRect()).left, 200);
  EXPECT_EQ(Count("OnUserMove"), 0);
}

// ---- Clicks -------------------------------------------------------------------------------------

TEST_F(AlertWindowTest, MessageClickNeedsPressAndReleaseOverTheMessage) {
  form->SetMessageText(u"click me");
  Show();
  HWND window = form->WindowHandle();
  const RECT message = WinRect(form->MessageRect());
  // Button messages carry client coordinates, unlike the hit test, so the rectangle's values go in
  // without conversion.
  const LPARAM inside = MAKELPARAM(message.left + 2, message.top + 2);
  const LPARAM outside = MAKELPARAM(20, 60);
  struct Row {
    LPARAM down, up;
    int clicks;
  };
  // Both halves of a click have to be over the message. Pressing outside and releasing inside, or
  // the other way round, gives neither the notice nor the facts around it.
  for (const Row& row : {Row{inside, inside, 1}, Row{outside, inside, 0}, Row{inside, outside, 0}}) {
    log.clear();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, row.down);
    SendMessageW(window, WM_LBUTTONUP, 0, row.up);
    EXPECT_EQ(Count("OnMessageClick"), row.clicks);
    // A click is a user action around its notice.
    const Log expected = row.clicks ? Log{"Begun(MessageClick)", "OnMessageClick",
                                          "Ended(MessageClick)"}
                                    : Log{};
    EXPECT_EQ(WithoutTicks(), expected);
  }
}

TEST_F(AlertWindowTest, ButtonsClickOnReleaseInsideAndSurviveFailingHandlers) {
  Show();
  TWindowsAlertButton* close = form->CloseButton();
  int clicks = 0;
  close->OnClick = [&](TComponent* sender) {
    EXPECT_EQ(sender, close);
    ++clicks;
    // Thrown while the form handles the release. The exception must not come out of SendMessageW;
    // the checks after the first click show that the form goes on working.
    throw std::runtime_error("handler failure");
  };
  // The close button is drawn by the form: its mouse comes to the form.
  HWND window = form->WindowHandle();
  const RECT bounds = close->WinBounds();
  const LPARAM inside = MAKELPARAM(bounds.left + 5, bounds.top + 5);
  // Lies 35 pixels to the left of the button's edge, still over the form.
  const LPARAM outside = MAKELPARAM(bounds.left + 5 - 40, bounds.top + 5);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  // The press captures the mouse for the form, since the button has no window of its own. This is
  // how a release outside the button still gets to the form and can end the press.
  EXPECT_EQ(GetCapture(), window) << "pressed";
  SendMessageW(window, WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(clicks, 1);
  EXPECT_NE(GetCapture(), window) << "released";
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageW(window, WM_LBUTTONUP, 0, outside);
  EXPECT_EQ(clicks, 1) << "released outside";
  // The release outside has already ended the press. One more release over the button must not
  // count as the second half of a click.
  SendMessageW(window, WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(clicks, 1) << "release without press";
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, outside);
  SendMessageW(window, WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(clicks, 1) << "pressed outside";
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  // Taking the capture away ends the press, as happens when another window grabs the mouse. The
  // release that follows then finds no press to complete.
  ReleaseCapture();
  SendMessageW(window, WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(clicks, 1) << "capture lost before the release";
}

TEST_F(AlertWindowTest, ImageButtonActionRunsAsAUserAction) {
  Show();
  TWindowsAlertButton* button = form->AddImageButton(2, 76 - 23, 21, 21);
  EXPECT_EQ(button->ToolType(), abtImage);
  EXPECT_EQ(form->ImageButtonCount(), 1u);
  // The same button runs first with an action that succeeds and then with one that throws. The end
  // of the action has to be reported both times, with the failure marked.
  for (const bool fails : {false, true}) {
    log.clear();
    button->ItemAction = [&](TComponent* sender) {
      EXPECT_EQ(sender, button);
      log.push_back("action");
      if (fails) throw std::runtime_error("item failure");
    };
    // Through the button's own click: no failure leaves its window procedure.
    SendMessageW(button->WindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(button->WindowHandle(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    const std::string ended = fails ? "Ended(ImageButton, failed)" : "Ended(ImageButton)";
    EXPECT_EQ(WithoutTicks(), (Log{"Begun(ImageButton)", "action", ended})) << "fails " << fails;
    if (fails) {
      log.clear();
      // Called directly, the method reports the failed end and then lets the exception through to
      // its caller. The sent click above ran the same action without an exception coming out, so
      // it has to be stopped between the two.
      EXPECT_THROW(form->ImageButtonClicked(button), std::runtime_error);
      EXPECT_EQ(WithoutTicks(), (Log{"Begun(ImageButton)", "action", ended}));
    }
  }
  form->AddImageButton(24, 76 - 23, 21, 21);
  // The handle is read now because the button object goes away with ClearImageButtons, and asking
  // it afterwards would touch freed memory.
  HWND first = button->WindowHandle();
  // Two of the four components are the image buttons just added. Clearing them must leave the
  // other two in place.
  EXPECT_EQ(form->ComponentCount(), 4u);
  form->ClearImageButtons();
  EXPECT_EQ(form->ImageButtonCount(), 0u);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(form->ComponentCount(), 2u);
}

TEST_F(AlertWindowTest, AnActionThatDestroysTheFormReportsNoEnd) {
  Show();
  TWindowsAlertButton* button = form->AddImageButton(2, 76 - 23, 21, 21);
  button->ItemAction = [&](TComponent*) {
    log.push_back("action");
    delete form;
    // Tells the fixture that the form is gone, so TearDown deletes nothing a second time.
    form = nullptr;
  };
  // Called directly: the destroyed button's window could not take the release.
  Log seen;
  // Replaces the handler from SetUp with one that writes to a local list, apart from the "action"
  // entry in the fixture's log.
  form->OnFact = [&](const TAlertFactReport& fact) { seen.push_back(Describe(fact)); };
  form->ImageButtonClicked(button);
  // The beginning was reported before the action ran. Afterwards there is no form left to report
  // for, so the missing end is the expected result and shows that the destruction was noticed.
  EXPECT_EQ(seen, Log{"Begun(ImageButton)"});
  EXPECT_EQ(form, nullptr);
}

// Looks at the open drop-down menu from inside its modal loop, then closes it.
struct MenuProbe {
  // A timer procedure gets no pointer of the caller's choice, which is why the probe keeps its
  // data in static members. The timer is stopped first, so the probe looks just once.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    sawOpen = menu->OpenHandle() != nullptr;
    // Copies the log while the menu is still open. Looking at it after the click could not tell
    // whether the end was reported too early.
    seen = *log;
    // Ends the menu's modal loop. Without it the click that opened the menu would not return and
    // the test would hang.
    EndMenu();
  }
  static inline TPopupMenu* menu = nullptr;
  static inline const Log* log = nullptr;
  static inline bool sawOpen = false;
  static inline Log seen;
};

TEST_F(AlertWindowTest, TheOpenDropDownMenuIsAUserAction) {
  TPopupMenu menu(nullptr);
  auto* item = new TMenuItem(&menu);
  item->Caption = u"Item";
  menu.Add(item);
  form->DropDownMenu = &menu;
  Show();
  MenuProbe::menu = &menu;
  MenuProbe::log = &log;
  MenuProbe::sawOpen = false;
  MenuProbe::seen.clear();
  // Set before the click, because the test's own code does not run again until the menu has
  // closed. With no window given it is a timer of the thread, which the menu's message loop serves
  // as well.
  ASSERT_NE(SetTimer(nullptr, 0, 150, &MenuProbe::Tick), 0u);
  HWND button = form->DropDownButton()->WindowHandle();
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(MenuProbe::sawOpen);
  EXPECT_EQ(std::count(MenuProbe::seen.begin(), MenuProbe::seen.end(), "Begun(DropDown)"), 1);
  EXPECT_EQ(std::count(MenuProbe::seen.begin(), MenuProbe::seen.end(), "Ended(DropDown)"), 0)
      << "the menu is still open";
  EXPECT_EQ(Count("Ended(DropDown)"), 1);
}

// ---- Release ------------------------------------------------------------------------------------

struct Counted {
  // Shared by the two classes below, whose destructors take no arguments. It has to point to a
  // living log whenever one of their objects is destroyed, so the test sets it anew for each path.
  static Log* log;
};
Log* Counted::log = nullptr;

class CountedAlert : public TComponent {
 public:
  CountedAlert() : TComponent(nullptr) {}
  // Runs before the base destructor, which destroys the owned components. An alert that owns its
  // form therefore logs "alert" first and "form" after it.
  ~CountedAlert() override { Counted::log->push_back("alert"); }
};

class CountedForm : public TWindowsAlertForm {
 public:
  // The owner may be null; the test uses that for the path in which the alert does not own its
  // form.
  explicit CountedForm(TComponent* owner)
      : TWindowsAlertForm(owner, alerts::DesktopAlertLayout()) {}
  ~CountedForm() override { Counted::log->push_back("form"); }
};

TEST(AlertWindowRelease, ReleaseDestroysAlertThenFormThroughTheQueue) {
  enum Path { kReleaseOwnedByAlert, kReleaseWithoutOwner, kReleaseByAlertDestructor };
  for (const Path path : {kReleaseOwnedByAlert, kReleaseWithoutOwner, kReleaseByAlertDestructor}) {
    Log log;
    Counted::log = &log;
    auto* alert = new CountedAlert;
    auto* form = new CountedForm(path == kReleaseWithoutOwner ? nullptr : alert);
    HWND window = form->WindowHandle();
    // Deleting the alert is left to this handler. On the path where the alert owns the form, the
    // form goes with it.
    form->OnRelease = [](TComponent* a) { delete a; };
    form->OnFormClose = [](TComponent*) {};
    if (path == kReleaseByAlertDestructor) {
      form->Release();
      delete alert;  // its components go with it; the posted destruction finds nothing
    } else {
      form->ReleaseWithAlert(alert);
      // A release for another window is ignored.
      SendMessageW(window, WM_ALERT_RELEASE, 0, reinterpret_cast<LPARAM>(alert));
      // Still empty here, so ReleaseWithAlert has destroyed nothing by itself. The work waits for
      // the message loop, and the caller may go on using both objects until then.
      EXPECT_TRUE(log.empty()) << path;
    }
    Pump(50);
    // The exact comparison asks for each destructor once and for the same order on all three
    // paths. An object destroyed twice or left alive would change the list.
    EXPECT_EQ(log, (Log{"alert", "form"})) << "path " << path;
    EXPECT_FALSE(IsWindow(window)) << "path " << path;
  }
}

// ---- Resources ------------------------------------------------------------------------------------

// The highest GDI table slot among many fresh objects: it grows by the number
// of objects leaked since the previous measurement.
int GdiHighWater() {
  // The probes first fill the free slots that earlier objects have left, and only then push the
  // highest slot up. The number has to be large enough to get past those gaps, or a leak would
  // stay hidden.
  constexpr int kProbes = 2000;
  // Owns the brushes until the function returns, so all of them are alive at the same time and
  // take different slots. They are freed together, and the measurement leaves nothing behind.
  std::vector<UniqueBrush> probes;
  probes.reserve(kProbes);
  int highest = 0;
  for (int i = 0; i < kProbes; ++i) {
    probes.emplace_back(CreateSolidBrush(static_cast<COLORREF>(i)));
    highest = std::max(highest,
                       static_cast<int>(reinterpret_cast<std::uintptr_t>(probes.back().get()) &
                                        0xFFFF));
  }
  return highest;
}

TEST(AlertWindowResources, CyclesLeaveNoGdiObjectsBehind) {
  UniqueBitmap picture = SolidBitmap(82, 78, 0x00FF00);
  TPopupMenu menu(nullptr);
  Log log;
  // One full life of an alert window: made, filled, shown, repainted, copied and closed. The alert
  // is local and owns the form, so both are destroyed at the end of each round without an explicit
  // delete.
  auto cycle = [&] {
    TComponent alert(nullptr);
    auto* form = new TWindowsAlertForm(&alert, alerts::DesktopAlertLayout());
    // The form pointer is captured by value, because the handler is kept by the form and not by
    // the local variable. The log lives outside the rounds and is captured by reference.
    form->OnFact = [&log, form](const TAlertFactReport& fact) {
      log.push_back(Describe(fact));
      if (fact.Fact == TAlertFact::ShowStep) form->ShowNoActivate();
    };
    form->DropDownMenu = &menu;
    form->SetPicture(PictureOf(picture).get());
    form->SetHeaderText(u"Header");
    form->SetHeaderFont({"", 0, true, true, false, 0x0000FF});
    form->SetMessageFont({"Tahoma", -12, false, false, true, 0x800000});
    form->SetBounds(50, 50, 350, 108);
    form->AddImageButton(2, 85, 21, 21);
    form->ShowWithoutActivation();
    // Changes the text while the window is showing, so the lines are broken and drawn anew in each
    // round as well.
    form->SetMessageText(u"A message that wraps over more than one line of the alert.");
    form->RepaintNow();
    { const ClientCopy copy(form->WindowHandle()); }
    Pump(5);
    form->Close();
    log.clear();
  };
  // Rounds for warming up. What is made once and then kept for the whole run is in place before
  // the first measurement and does not count as a leak.
  for (int i = 0; i < 5; ++i) cycle();
  const int before = GdiHighWater();
  for (int i = 0; i < 200; ++i) cycle();
  const int after = GdiHighWater();
  // One object lost per round would raise the mark by about 200. The limit of 20 is far below
  // that, yet leaves room for objects that come and go elsewhere in the process.
  EXPECT_LT(after - before, 20) << "before " << before << ", after " << after;
}

}  // namespace
}  // namespace notilka::platform
