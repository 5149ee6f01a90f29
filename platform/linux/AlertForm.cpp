// The desktop alert window on X11 (see AlertForm.h).
//
// Platform quirks this file answers:
// - An override-redirect window lands where it is placed and never takes the
//   focus (no window manager hands it one, and the form asks for none). It
//   stays above the managed windows: when one of them is mapped or restacked
//   (the root's substructure), the shown forms are raised again, once per
//   round of the loop. Override-redirect windows of others (menus, our own
//   popup menu) are left above.
// - With a 32-bit visual the window needs its own colormap and a border and
//   background pixel. Without a compositor its alpha is ignored: the form
//   draws everything opaque, and takes an opacity only while an owner of
//   _NET_WM_CM_S<screen> is there (asked at each show).
// - pango and cairo register their types with GObject, which stays loaded:
//   unloaded with the add-in and loaded again, they would register them
//   twice. They are pinned in the process at first use.
// - A reply waited for makes xcb queue the events read meanwhile, and no
//   readiness of the descriptor announces those: the form has them read on
//   the loop's next round.
#include "platform/linux/AlertForm.h"

#include <cairo.h>
#include <dlfcn.h>
#include <pango/pangocairo.h>
#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "platform/Guard.h"
#include "platform/Texts.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Utf8.h"
#include "platform/linux/Worker.h"
#include "platform/linux/X11Desktop.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XEvents.h"
#include "platform/linux/XRequests.h"

extern "C" {
// dlopen by its first version, which every glibc has (in libdl up to 2.33).
void* notilka_dlopen(const char* file, int mode);
__asm__(".symver notilka_dlopen, dlopen@GLIBC_2.2.5");
}

namespace notilka::platform {

__attribute__((weak)) const TArgbImage& PictureImage(const TPicture&) {
  static const TArgbImage none;
  return none;
}

namespace {

constexpr std::uint32_t kCursorTrackInterval = 200;
constexpr std::uint16_t kHandGlyph = 60;  // XC_hand2 of the cursor font

std::size_t liveForms = 0;
std::size_t liveWindows = 0;

void PinGraphicsLibraries() {
  static bool pinned = false;
  if (pinned) return;
  pinned = true;
  notilka_dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Events xcb queued while a reply was awaited are read on the next round.
void ReadEventsLater() {
  static bool pending = false;
  if (pending) return;
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  if (loop->Defer([] {
        pending = false;
        if (xcb_connection_t* connection = WorkerDisplay()) ReadXEvents(connection);
      })) {
    pending = true;
  }
}

// What the desktop says (its DPI, work area and compositor), asked once per
// round of the loop: the steps of one host call (an alert replaced, sized,
// placed and shown) see one moment of the desktop, in one round trip. While
// an alert display watches the root's property changes, the answer is kept
// past its round: a later round first reads what the server has sent since
// (held for the loop, not handled inside the call), and asks again only
// after a change of the DPI, the work area or the desktop. The compositor
// sends no such change: the show asks for it after the map.
struct TDesktopMemo {
  xcb_connection_t* Connection = nullptr;
  x11::TDesktopFacts Facts;
  bool Valid = false;
  bool Watched = false;  // asked while the root's property changes were watched
  bool Fresh = false;    // asked, or checked, in this round
};
TDesktopMemo desktopMemo;
// The connection whose root's property changes an alert display watches.
xcb_connection_t* watchedRoot = nullptr;

// Till the end of this round; false when the loop takes no more work.
bool FreshThisRound() {
  TEventLoop* loop = WorkerLoop();
  if (!loop || !loop->Defer([] {
        desktopMemo.Fresh = false;
        if (!desktopMemo.Watched) desktopMemo.Valid = false;
      })) {
    return false;
  }
  desktopMemo.Fresh = true;
  return true;
}

const x11::TDesktopFacts& DesktopFacts(xcb_connection_t* connection) {
  if (desktopMemo.Valid && desktopMemo.Connection == connection) {
    if (desktopMemo.Fresh) return desktopMemo.Facts;
    const bool watched = desktopMemo.Watched && watchedRoot == connection;
    const bool changed = watched && HoldXEvents(connection, [connection](const xcb_generic_event_t& e) {
                           return x11::ChangesDesktopFacts(connection, e);
                         });
    ReadEventsLater();
    if (watched && !changed && FreshThisRound()) return desktopMemo.Facts;
  }
  desktopMemo.Valid = false;
  desktopMemo.Fresh = false;
  desktopMemo.Watched = watchedRoot == connection;
  desktopMemo.Facts = x11::QueryDesktopFacts(connection);
  ReadEventsLater();
  if (FreshThisRound()) {
    desktopMemo.Connection = connection;
    desktopMemo.Valid = true;
  }
  return desktopMemo.Facts;
}

// What the show learnt of the compositor, for the memo's next reader.
void NoteCompositor(xcb_connection_t* connection, bool running) {
  if (desktopMemo.Valid && desktopMemo.Connection == connection) {
    desktopMemo.Facts.Compositor = running;
  }
}

// Colours may be system colour codes (0x80000000 | index): the Windows
// defaults of the classic scheme.
std::uint32_t Resolve(TColor color) {
  if (!(color & 0x80000000u)) return color & 0x00FFFFFFu;
  switch (color & 0xFF) {
    case 5: return 0xFFFFFF;   // window
    case 8: return 0x000000;   // window text
    case 13: return 0xD77800;  // highlight
    case 14: return 0xFFFFFF;  // highlight text
    case 15: return 0xF0F0F0;  // button face
    case 16: return 0xA0A0A0;  // button shadow
    case 18: return 0x000000;  // button text
    case 20: return 0xFFFFFF;  // button highlight
    default: return 0x808080;
  }
}

// 0x00BBGGRR as on Windows.
void SetColor(cairo_t* cr, std::uint32_t bgr) {
  cairo_set_source_rgb(cr, (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0,
                       ((bgr >> 16) & 0xFF) / 255.0);
}

void FillSolid(cairo_t* cr, int left, int top, int width, int height, std::uint32_t bgr) {
  if (width <= 0 || height <= 0) return;
  SetColor(cr, bgr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
}

// The rectangles in one fill: where they overlap, the same pixels as one
// fill each.
void FillRects(cairo_t* cr, const std::vector<TRect>& rects, std::uint32_t bgr) {
  for (const TRect& r : rects) {
    if (r.Right > r.Left && r.Bottom > r.Top) {
      cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
  }
  SetColor(cr, bgr);
  cairo_fill(cr);
}

// pango lays a text out again at each pango_layout_set_text, also of the
// text it holds; its other setters keep what is laid out when nothing
// changes. A text measured and then drawn the same way is laid out once.
void SetLayoutText(PangoLayout* layout, std::string_view text) {
  const char* held = pango_layout_get_text(layout);
  if (held && std::string_view(held) == text) return;
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
}

bool InRect(const TRect& r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

struct TFree {
  void operator()(void* p) const noexcept { std::free(p); }
};

// The picture as cairo draws it: premultiplied, and the colour of its
// bottom-left pixel transparent, as for a transparent bitmap of the class
// library. Null for an empty picture or one cairo cannot hold.
cairo_surface_t* TransparentPicture(const TArgbImage& pixels) {
  if (pixels.Empty() || pixels.Pixels.size() < static_cast<std::size_t>(pixels.Width) *
                                                   static_cast<std::size_t>(pixels.Height)) {
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.Width, pixels.Height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint32_t key =
      pixels.Pixels[static_cast<std::size_t>(pixels.Height - 1) * pixels.Width] & 0xFFFFFF;
  for (int y = 0; y < pixels.Height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < pixels.Width; ++x) {
      const std::uint32_t p = pixels.Pixels[static_cast<std::size_t>(y) * pixels.Width + x];
      std::uint32_t a = p >> 24;
      if ((p & 0xFFFFFF) == key) a = 0;
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | pre((p >> 16) & 0xFF) << 16 | pre((p >> 8) & 0xFF) << 8 | pre(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// ---- The display's shared part -------------------------------------------------------

class TX11AlertForm;

// What every form on the worker's connection shares: the visual and its
// colormap, the atoms, the hand cursor, the GC of the copies to the
// windows, pango's font map and context, and the watch of the root's
// stacking. Made with the first form and gone with the last one.
class TAlertDisplay {
 public:
  explicit TAlertDisplay(xcb_connection_t* connection);
  ~TAlertDisplay();
  TAlertDisplay(const TAlertDisplay&) = delete;
  TAlertDisplay& operator=(const TAlertDisplay&) = delete;

  static std::shared_ptr<TAlertDisplay> Get();

  // The connection while it is still the worker's; null after it closed.
  xcb_connection_t* Connection() const {
    return WorkerDisplay() == connection_ ? connection_ : nullptr;
  }
  xcb_window_t Root() const { return root_; }
  xcb_visualid_t Visual() const { return visual_; }
  std::uint8_t Depth() const { return depth_; }
  xcb_colormap_t Colormap() const { return colormap_; }
  bool HasShape() const { return shape_; }
  xcb_visualtype_t* VisualType() const { return visualType_; }
  PangoContext* Context() const { return context_; }
  // The picture as cairo draws it, a reference of the caller's; the last
  // one made is kept for the next form that shows the same pixels.
  cairo_surface_t* PictureSurface(const TArgbImage& pixels);
  // What to draw `picture` from onto `target`: for the kept picture, a copy
  // of it the server holds, uploaded once; else the picture itself.
  cairo_surface_t* PictureSource(cairo_surface_t* picture, cairo_surface_t* target);
  // A font's line height as measured while the context stayed as it is
  // now (its serial); none when not measured since it changed.
  std::optional<int> KnownLineHeight(const PangoFontDescription* font);
  // The context takes the font options of the forms' surfaces once: they
  // are all alike, drawn without a transformation, and each update would
  // change the context and so lay out every text again.
  void TakeTargetsOptions(cairo_t* cr) {
    if (optionsTaken_) return;
    pango_cairo_update_context(cr, context_);
    optionsTaken_ = true;
  }
  void NoteLineHeight(const PangoFontDescription* font, int height);
  xcb_atom_t Atom(const char* name);
  xcb_cursor_t HandCursor();
  xcb_gcontext_t Gc(xcb_window_t like);

  void Add(TX11AlertForm* form) { forms_.push_back(form); }
  void Remove(TX11AlertForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  }
  bool Ours(xcb_window_t window) const;
  void RaiseLater();

 private:
  void RootEvent(const xcb_generic_event_t& event);
  void RaiseShown();

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  std::uint8_t depth_ = 0;
  xcb_colormap_t colormap_ = 0;  // ours only with the 32-bit visual
  bool ownColormap_ = false;
  bool shape_ = false;
  xcb_visualtype_t* visualType_ = nullptr;
  xcb_cursor_t hand_ = 0;
  xcb_gcontext_t gc_ = 0;
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  TArgbImage lastPicturePixels_;
  cairo_surface_t* lastPicture_ = nullptr;
  cairo_surface_t* lastPictureOnServer_ = nullptr;
  struct TLineHeight {
    PangoFontDescription* Font;  // ours
    int Height;
  };
  std::vector<TLineHeight> lineHeights_;
  guint lineHeightsSerial_ = 0;
  bool optionsTaken_ = false;
  std::map<std::string, xcb_atom_t> atoms_;
  std::vector<TX11AlertForm*> forms_;
  TXEventRoute rootRoute_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool raisePending_ = false;
};

std::weak_ptr<TAlertDisplay> currentDisplay;

// ---- The form and its buttons ----------------------------------------------------------

class TX11AlertButton final : public TDesktopAlertButton {
 public:
  TX11AlertButton(TX11AlertForm* form, TAlertButtonType type, const TRect& bounds, bool visible);
  ~TX11AlertButton() override;

  TAlertButtonType ToolType() const override { return type_; }
  void SetVisible(bool visible) override;
  bool Visible() const override { return visible_; }
  void SetLeft(std::int32_t left) override {
    SetBounds(left, bounds_.Top, bounds_.Right - bounds_.Left, bounds_.Bottom - bounds_.Top);
  }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override;
  TRect Bounds() const override { return bounds_; }

  void Click() {
    TNotifyEvent handler = OnClick;
    if (!handler) return;
    // A failing click handler ends here: nothing unwinds through the loop.
    GuardedVoid("alert button click", [&] { handler(this); });
  }
  void Paint(cairo_t* cr);

  TAlertButtonType type_;
  TX11AlertForm* form_;
  TRect bounds_;
  bool visible_ = false;
  bool hot_ = false;
  bool pressed_ = false;
};

class TX11AlertForm final : public TDesktopAlertForm {
 public:
  TX11AlertForm(TComponent* alert, const TAlertLayout& layout,
                std::shared_ptr<TAlertDisplay> display);
  ~TX11AlertForm() override;

  xcb_window_t Window() const { return window_; }

  TDesktopAlertButton* CloseButton() const override { return close_; }
  TDesktopAlertButton* DropDownButton() const override { return dropDown_; }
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
  TDesktopAlertButton* AddImageButton(std::int32_t left, std::int32_t top, std::int32_t width,
                                      std::int32_t height) override;
  void ClearImageButtons() override;
  std::size_t ImageButtonCount() const override { return imageButtons_.size(); }
  std::int32_t Dpi() const override { return dpi_; }
  void SetDpi(std::int32_t dpi) override;
  std::int32_t DpiAt(std::int32_t, std::int32_t) override { return DesktopSystemDpi(); }
  TRect BoundsRect() const override { return {left_, top_, left_ + width_, top_ + height_}; }
  std::int32_t Width() const override { return width_; }
  std::int32_t Height() const override { return height_; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override;
  TRect PictureRect() const override { return pictureRect_; }
  TRect HeaderRect() const override { return headerRect_; }
  TRect MessageRect() const override { return messageRect_; }
  const std::vector<std::u16string>& MessageLines() override;
  bool IsVisible() const override { return mapped_; }
  void ShowWithoutActivation() override;
  void ShowWithoutActivation(std::int32_t left, std::int32_t top, std::int32_t width,
                             std::int32_t height) override;
  void Close() override;
  void StackMoveTo(std::int32_t left, std::int32_t top) override;
  void ShowNoActivate() override;
  void SetOpacity(std::uint8_t alpha) override;
  void SetVisibleRect(std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom) override;
  void RepaintNow() override;
  void OwnByDesktop() override {}  // an override-redirect window is on no task bar
  void ReleaseWithAlert(TComponent* alert) override;
  void Release() override;
  void FinishRelease() override;
  std::weak_ptr<const void> Lifetime() const override { return alive_; }
  void ImageButtonClicked(TDesktopAlertButton* button) override;
  void DropDownClicked(TDesktopAlertButton* button) override;

  void ForgetButton(TX11AlertButton* button);
  void Invalidate();
  void Raise();
  const TAlertLayout& Layout() const { return layout_; }
  std::uint32_t CaptionFromColor() const { return Resolve(Colors.CaptionFrom); }

 private:
  bool Notify(const TNotifyEvent& notice) {
    const std::weak_ptr<const void> alive = alive_;
    if (notice) {
      const TNotifyEvent copy = notice;
      copy(this);
    }
    return !alive.expired();
  }
  bool Report(const TAlertFactReport& fact) {
    const std::weak_ptr<const void> alive = alive_;
    if (OnFact) {
      const auto copy = OnFact;
      copy(fact);
    }
    return !alive.expired();
  }
  template <class Action>
  bool RunAction(TAlertAction action, Action&& body);

  void Event(const xcb_generic_event_t& event);
  void ShowStep();
  void MoveResize(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  void Anchor(int width, int height);
  TAlertFormBounds CurrentBounds() const;
  std::optional<TAlertHeaderFacts> HeaderFacts();
  void AutoSizeHeader();
  void UpdateFonts();
  void LayOutMessage();
  std::optional<std::int32_t> ImageButtonRowTop() const;
  void UpdateWindowText();
  void ApplyOpacity();
  void TrackCursor();
  std::optional<std::pair<int, int>> CursorPosition();
  bool CursorOver();
  bool CursorMaybeLeft();
  void MouseMoved(int x, int y);
  void LeftDown(int x, int y, int rootX, int rootY);
  void LeftUp(int x, int y);
  void DragTo(int rootX, int rootY);
  void EndDrag();
  void SetMessageHot(bool hot);
  bool OverCloseButton(int x, int y) const;
  bool CoveredByControl(int x, int y) const;
  bool InMessage(int x, int y) const { return InRect(messageRect_, x, y); }
  bool InDragZone(int x, int y) const;
  std::int32_t Measure(PangoFontDescription* font, std::u16string_view text);
  int LineHeight(PangoFontDescription* font);
  void Render();
  void PaintBackground(cairo_t* cr);
  void DrawText(cairo_t* cr, PangoFontDescription* font, const std::string& text,
                const TRect& rect, std::uint32_t color, bool underline, bool ellipsis);
  void Present();
  bool EnsurePixmap(xcb_connection_t* connection);
  void DropPixmap(xcb_connection_t* connection);
  void Flush() {
    if (xcb_connection_t* c = display_->Connection()) xcb_flush(c);
  }

  const TAlertLayout& layout_;
  std::shared_ptr<TAlertDisplay> display_;
  xcb_window_t window_ = 0;
  TXEventRoute route_;
  TX11AlertButton* close_ = nullptr;
  TX11AlertButton* dropDown_ = nullptr;
  std::vector<TX11AlertButton*> imageButtons_;
  std::u16string headerText_;
  std::u16string messageText_;
  std::u16string shownHeader_;
  std::u16string shownMessage_;
  TAlertFont headerFont_;
  TAlertFont messageFont_;
  PangoFontDescription* headerPango_ = nullptr;
  std::optional<std::pair<std::int32_t, int>> headerMeasure_;  // width, line height
  PangoFontDescription* messagePango_ = nullptr;
  PangoLayout* measureLayout_ = nullptr;
  cairo_surface_t* picture_ = nullptr;
  TSize pictureSize_{0, 0};
  TRect pictureRect_;
  TRect headerRect_;
  TRect messageRect_;
  bool headerEllipsis_ = false;
  std::vector<std::u16string> messageLines_;
  int messageLineHeight_ = 0;
  TSize messageLinesArea_{-1, -1};
  bool messageLinesStale_ = true;
  int dpi_ = kDefaultDpi;
  std::uint8_t opacity_ = 255;
  std::optional<std::uint8_t> appliedOpacity_;
  bool compositor_ = false;
  std::int32_t left_ = 0;
  std::int32_t top_ = 0;
  int width_ = kFormDefaultWidth;
  int height_ = kFormDefaultHeight;
  // The window's contents, drawn by the server into a pixmap of the
  // window's size and copied to the window at each exposure.
  xcb_pixmap_t pixmap_ = 0;
  cairo_surface_t* surface_ = nullptr;  // on pixmap_
  TSize pixmapSize_{0, 0};
  bool dirty_ = true;
  bool paintPending_ = false;
  // The request that began the last whole image sent to the window.
  bool presented_ = false;
  std::uint32_t presentedSequence_ = 0;
  bool mapped_ = false;
  bool hotTrack_ = false;
  bool messageHot_ = false;
  bool messagePressed_ = false;
  bool handShown_ = false;
  bool dragging_ = false;
  int dragRootX_ = 0;
  int dragRootY_ = 0;
  int dragLeft_ = 0;
  int dragTop_ = 0;
  bool suppressMoveNotice_ = false;
  bool selfOwned_ = false;
  std::optional<TComponent*> releaseAlert_;  // a queued ReleaseWithAlert
  bool destroyQueued_ = false;
  std::unique_ptr<TTimer> tracking_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// ---- TAlertDisplay ---------------------------------------------------------------------

TAlertDisplay::TAlertDisplay(xcb_connection_t* connection) : connection_(connection) {
  PinGraphicsLibraries();
  xcb_screen_t* screen = ScreenOf(connection, DefaultScreenNumber());
  if (!screen) screen = ScreenOf(connection, 0);
  if (!screen) throw EOutOfResources("the X display has no screen");
  root_ = screen->root;
  visual_ = screen->root_visual;
  depth_ = screen->root_depth;
  colormap_ = screen->default_colormap;
  visualType_ = FindVisual(screen, visual_, nullptr);
  if (xcb_visualtype_t* argb = FindArgbVisual(screen)) {
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, root_, argb->visual_id);
    visual_ = argb->visual_id;
    visualType_ = argb;
    depth_ = 32;
    colormap_ = colormap;
    ownColormap_ = true;
  }
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
  shape_ = shape && shape->present;
  if (!visualType_) throw EOutOfResources("the X screen has no visual of its root");
  fontMap_ = pango_cairo_font_map_new();
  if (!fontMap_) throw EOutOfResources("no font map");
  context_ = pango_font_map_create_context(fontMap_);
  pango_cairo_context_set_resolution(context_, kDefaultDpi);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  rootRoute_ = TXEventRoute(connection, root_,
                            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE,
                            [this](const xcb_generic_event_t& event) { RootEvent(event); });
  watchedRoot = connection;
  ReadEventsLater();
}

TAlertDisplay::~TAlertDisplay() {
  alive_.reset();
  // What was kept while watched is not known to hold once nobody watches.
  if (watchedRoot == connection_) watchedRoot = nullptr;
  if (desktopMemo.Connection == connection_ && desktopMemo.Watched) {
    desktopMemo.Valid = false;
    desktopMemo.Fresh = false;
  }
  xcb_connection_t* connection = Connection();
  rootRoute_.Reset(connection != nullptr);
  if (lastPictureOnServer_) cairo_surface_destroy(lastPictureOnServer_);
  if (lastPicture_) cairo_surface_destroy(lastPicture_);
  for (const TLineHeight& known : lineHeights_) pango_font_description_free(known.Font);
  if (context_) g_object_unref(context_);
  if (fontMap_) g_object_unref(fontMap_);
  if (!connection) return;
  if (hand_) xcb_free_cursor(connection, hand_);
  if (gc_) xcb_free_gc(connection, gc_);
  if (ownColormap_) xcb_free_colormap(connection, colormap_);
  xcb_flush(connection);
}

std::shared_ptr<TAlertDisplay> TAlertDisplay::Get() {
  xcb_connection_t* connection = WorkerDisplay();
  if (!connection) return nullptr;
  std::shared_ptr<TAlertDisplay> display = currentDisplay.lock();
  if (display && display->Connection() == connection) return display;
  display = std::make_shared<TAlertDisplay>(connection);
  currentDisplay = display;
  return display;
}

xcb_atom_t TAlertDisplay::Atom(const char* name) {
  const auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  const xcb_atom_t atom = InternAtom(connection_, name);
  ReadEventsLater();
  if (atom != XCB_ATOM_NONE) atoms_.emplace(name, atom);
  return atom;
}

cairo_surface_t* TAlertDisplay::PictureSurface(const TArgbImage& pixels) {
  if (!lastPicture_ || pixels.Width != lastPicturePixels_.Width ||
      pixels.Height != lastPicturePixels_.Height ||
      pixels.Pixels != lastPicturePixels_.Pixels) {
    TArgbImage copy = pixels;
    cairo_surface_t* made = TransparentPicture(pixels);
    if (!made) return nullptr;
    if (lastPictureOnServer_) cairo_surface_destroy(lastPictureOnServer_);
    lastPictureOnServer_ = nullptr;
    if (lastPicture_) cairo_surface_destroy(lastPicture_);
    lastPicturePixels_ = std::move(copy);
    lastPicture_ = made;
  }
  return cairo_surface_reference(lastPicture_);
}

cairo_surface_t* TAlertDisplay::PictureSource(cairo_surface_t* picture,
                                             cairo_surface_t* target) {
  if (!picture || picture != lastPicture_) return picture;
  if (!lastPictureOnServer_) {
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    cairo_surface_t* copy =
        cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                       cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn) {
      cairo_surface_destroy(copy);
      return picture;
    }
    lastPictureOnServer_ = copy;
  }
  return lastPictureOnServer_;
}

std::optional<int> TAlertDisplay::KnownLineHeight(const PangoFontDescription* font) {
  if (pango_context_get_serial(context_) != lineHeightsSerial_) return std::nullopt;
  for (const TLineHeight& known : lineHeights_) {
    if (pango_font_description_equal(known.Font, font)) return known.Height;
  }
  return std::nullopt;
}

void TAlertDisplay::NoteLineHeight(const PangoFontDescription* font, int height) {
  // Fonts are few (a header's and a message's, at a DPI or two): the list
  // starts again when full, and when the context changed.
  constexpr std::size_t kKept = 16;
  const guint serial = pango_context_get_serial(context_);
  if (serial != lineHeightsSerial_ || lineHeights_.size() >= kKept) {
    for (const TLineHeight& known : lineHeights_) pango_font_description_free(known.Font);
    lineHeights_.clear();
    lineHeightsSerial_ = serial;
  }
  lineHeights_.reserve(kKept);
  lineHeights_.push_back({pango_font_description_copy(font), height});
}

xcb_cursor_t TAlertDisplay::HandCursor() {
  xcb_connection_t* connection = Connection();
  if (hand_ || !connection) return hand_;
  const xcb_font_t font = xcb_generate_id(connection);
  xcb_open_font(connection, font, 6, "cursor");
  hand_ = xcb_generate_id(connection);
  xcb_create_glyph_cursor(connection, hand_, font, font, kHandGlyph, kHandGlyph + 1, 0, 0, 0,
                          0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(connection, font);
  return hand_;
}

xcb_gcontext_t TAlertDisplay::Gc(xcb_window_t like) {
  xcb_connection_t* connection = Connection();
  if (gc_ || !connection) return gc_;
  gc_ = xcb_generate_id(connection);
  const std::uint32_t noExposures = 0;
  xcb_create_gc(connection, gc_, like, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  return gc_;
}

void TAlertDisplay::RaiseLater() {
  if (raisePending_) return;
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  const std::weak_ptr<int> alive = alive_;
  if (loop->Defer([this, alive] {
        if (alive.expired()) return;
        raisePending_ = false;
        RaiseShown();
      })) {
    raisePending_ = true;
  }
}

void TAlertDisplay::RaiseShown() {
  for (TX11AlertForm* form : forms_) {
    if (form->IsVisible()) form->Raise();
  }
  if (xcb_connection_t* connection = Connection()) xcb_flush(connection);
}

void TAlertDisplay::RootEvent(const xcb_generic_event_t& event) {
  if (x11::ChangesDesktopFacts(connection_, event) && desktopMemo.Connection == connection_) {
    desktopMemo.Valid = false;
    desktopMemo.Fresh = false;
    return;
  }
  xcb_window_t window = 0;
  bool overrideRedirect = false;
  switch (event.response_type & 0x7F) {
    case XCB_MAP_NOTIFY: {
      const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
      window = map.window;
      overrideRedirect = map.override_redirect;
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      window = configure.window;
      overrideRedirect = configure.override_redirect;
      break;
    }
    default:
      return;
  }
  if (overrideRedirect || Ours(window)) return;
  for (TX11AlertForm* form : forms_) {
    if (form->IsVisible()) {
      RaiseLater();
      return;
    }
  }
}

bool TAlertDisplay::Ours(xcb_window_t window) const {
  for (const TX11AlertForm* form : forms_) {
    if (form->Window() == window) return true;
  }
  return false;
}

// ---- TX11AlertButton ------------------------------------------------------------------

TX11AlertButton::TX11AlertButton(TX11AlertForm* form, TAlertButtonType type, const TRect& bounds,
                                 bool visible)
    : TDesktopAlertButton(form), type_(type), form_(form), bounds_(bounds), visible_(visible) {}

TX11AlertButton::~TX11AlertButton() { form_->ForgetButton(this); }

void TX11AlertButton::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (!visible) hot_ = pressed_ = false;
  form_->Invalidate();
}

void TX11AlertButton::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                                std::int32_t height) {
  const TRect bounds{left, top, left + width, top + height};
  if (bounds == bounds_) return;
  bounds_ = bounds;
  if (visible_) form_->Invalidate();
}

void TX11AlertButton::Paint(cairo_t* cr) {
  const int width = bounds_.Right - bounds_.Left;
  const int height = bounds_.Bottom - bounds_.Top;
  cairo_save(cr);
  cairo_translate(cr, bounds_.Left, bounds_.Top);
  const TAlertLayout& layout = form_->Layout();
  const TSize size{width, height};
  const std::int32_t dpi = form_->Dpi();
  if (hot_ || pressed_) {
    FillSolid(cr, 0, 0, width, height, pressed_ ? form_->CaptionFromColor() : 0xFFFFFF);
    FillRects(cr, layout.FrameSides(size, dpi), kBorderColor);
  }
  switch (type_) {
    case abtClose:
    case abtDropDown:
      FillRects(cr,
                layout.Glyph(type_ == abtClose ? TAlertGlyph::Close : TAlertGlyph::DropDown,
                             size, dpi, pressed_),
                0x000000);
      break;
    case abtImage:
      // The list's picture of that index, in the list's size, centred and
      // shifted while pressed, as Windows draws it.
      if (Images && ImageIndex >= 0 &&
          static_cast<std::size_t>(ImageIndex) < Images->Pictures.size()) {
        const TArgbImage& picture = Images->Pictures[static_cast<std::size_t>(ImageIndex)];
        std::vector<std::uint32_t> words = Premultiplied(picture);
        if (!words.empty()) {
          cairo_surface_t* surface = cairo_image_surface_create_for_data(
              reinterpret_cast<unsigned char*>(words.data()), CAIRO_FORMAT_ARGB32, picture.Width,
              picture.Height, picture.Width * 4);
          const TPoint at =
              layout.ImageButtonPictureAt(size, {Images->Width, Images->Height}, dpi, pressed_);
          const int x = at.Left;
          const int y = at.Top;
          cairo_save(cr);
          cairo_rectangle(cr, x, y, Images->Width, Images->Height);
          cairo_clip(cr);
          cairo_set_source_surface(cr, surface, x, y);
          cairo_paint(cr);
          cairo_restore(cr);
          cairo_surface_destroy(surface);
        }
      }
      break;
  }
  cairo_restore(cr);
}

// ---- TX11AlertForm: making and ending -----------------------------------------------------

TX11AlertForm::TX11AlertForm(TComponent* alert, const TAlertLayout& layout,
                             std::shared_ptr<TAlertDisplay> display)
    : TDesktopAlertForm(alert), layout_(layout), display_(std::move(display)) {
  ++liveForms;
  xcb_connection_t* connection = display_->Connection();
  headerFont_ = IconFont();
  headerFont_.Bold = true;
  messageFont_ = IconFont();
  measureLayout_ = pango_layout_new(display_->Context());
  pango_layout_set_single_paragraph_mode(measureLayout_, TRUE);
  window_ = xcb_generate_id(connection);
  const std::uint32_t values[] = {0, 0, 1, display_->Colormap()};
  xcb_create_window(connection, display_->Depth(), window_, display_->Root(), 0, 0,
                    static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, display_->Visual(),
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_COLORMAP,
                    values);
  ++liveWindows;
  static const char kClass[] = "notilka-alert\0Notilka";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  const xcb_atom_t type = display_->Atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_,
                      display_->Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, display_->Atom("_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  route_ = TXEventRoute(connection, window_,
                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW,
                        [this](const xcb_generic_event_t& event) { Event(event); });
  display_->Add(this);
  tracking_ = std::make_unique<TTimer>(nullptr);
  tracking_->SetEnabled(false);
  tracking_->SetInterval(kCursorTrackInterval);
  tracking_->SetOnTimer([this](TComponent*) { TrackCursor(); });
  UpdateFonts();
  const TAlertFormBounds first = layout_.AtDpi({width_, height_}, dpi_, std::nullopt);
  pictureRect_ = first.Picture;
  headerRect_ = first.Header;
  messageRect_ = first.Message;
  close_ = new TX11AlertButton(this, abtClose, first.Close, true);
  dropDown_ = new TX11AlertButton(this, abtDropDown, first.DropDown, false);
  dropDown_->OnClick = [this](TComponent* sender) {
    DropDownClicked(static_cast<TDesktopAlertButton*>(sender));
  };
  UpdateWindowText();
  Flush();
}

TX11AlertForm::~TX11AlertForm() {
  alive_.reset();
  selfOwned_ = false;
  tracking_.reset();
  while (!imageButtons_.empty()) delete imageButtons_.back();
  delete dropDown_;
  delete close_;
  display_->Remove(this);
  xcb_connection_t* connection = display_->Connection();
  route_.Reset(false);
  if (connection) {
    if (dragging_) xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_destroy_window(connection, window_);
  }
  DropPixmap(connection);
  if (connection) xcb_flush(connection);
  --liveWindows;
  if (picture_) cairo_surface_destroy(picture_);
  if (headerPango_) pango_font_description_free(headerPango_);
  if (messagePango_) pango_font_description_free(messagePango_);
  if (measureLayout_) g_object_unref(measureLayout_);
  --liveForms;
}

void TX11AlertForm::ForgetButton(TX11AlertButton* button) {
  imageButtons_.erase(std::remove(imageButtons_.begin(), imageButtons_.end(), button),
                      imageButtons_.end());
  if (close_ == button) close_ = nullptr;
  if (dropDown_ == button) dropDown_ = nullptr;
  Invalidate();
}

template <class Action>
bool TX11AlertForm::RunAction(TAlertAction action, Action&& body) {
  if (!Report({TAlertFact::ActionBegun, false, action})) return false;
  const std::weak_ptr<const void> alive = alive_;
  try {
    body();
  } catch (...) {
    if (!alive.expired()) Report({TAlertFact::ActionEnded, false, action, false});
    throw;
  }
  if (alive.expired()) return false;
  return Report({TAlertFact::ActionEnded, false, action});
}

// ---- Texts, fonts, picture ------------------------------------------------------------------

void TX11AlertForm::UpdateWindowText() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  std::u16string text = shownHeader_;
  if (!text.empty() && !shownMessage_.empty()) text += u'\n';
  text += shownMessage_;
  const std::string utf8 = Utf8ForScreen(text);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_, display_->Atom("_NET_WM_NAME"),
                      display_->Atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(utf8.size()),
                      utf8.data());
}

void TX11AlertForm::SetHeaderText(const std::u16string& text) {
  headerText_ = text;
  shownHeader_ = ShownText(text);
  headerMeasure_.reset();
  UpdateWindowText();
  AutoSizeHeader();
  Invalidate();
}

void TX11AlertForm::SetMessageText(const std::u16string& text) {
  messageText_ = text;
  shownMessage_ = ShownText(text);
  messageLinesStale_ = true;
  UpdateWindowText();
  if (mapped_) {
    RepaintNow();
  } else {
    Invalidate();
  }
}

namespace {
bool SameFace(const TAlertFont& a, const TAlertFont& b) {
  return a.Name == b.Name && a.Height == b.Height && a.Bold == b.Bold && a.Italic == b.Italic &&
         a.Underline == b.Underline;
}

// The description's height is at 96 DPI; the font is made for `dpi`.
PangoFontDescription* MakeFont(const TAlertFont& description, int dpi) {
  const TAlertFont icon = IconFont();
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(
      font, (description.Name.empty() ? icon.Name : description.Name).c_str());
  const std::int32_t height = description.Height != 0 ? description.Height : icon.Height;
  const int pixels = std::max(1, ScaleToDpi(height < 0 ? -height : height, dpi));
  pango_font_description_set_absolute_size(font, static_cast<double>(pixels) * PANGO_SCALE);
  pango_font_description_set_weight(font,
                                    description.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font,
                                   description.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return font;
}
}  // namespace

void TX11AlertForm::SetHeaderFont(const TAlertFont& font) {
  const bool rebuild = !SameFace(font, headerFont_) || !headerPango_;
  headerFont_ = font;
  if (rebuild) {
    if (headerPango_) pango_font_description_free(headerPango_);
    headerPango_ = MakeFont(headerFont_, dpi_);
    headerMeasure_.reset();
  }
  AutoSizeHeader();
  Invalidate();
}

void TX11AlertForm::SetMessageFont(const TAlertFont& font) {
  const bool rebuild = !SameFace(font, messageFont_) || !messagePango_;
  messageFont_ = font;
  if (rebuild) {
    if (messagePango_) pango_font_description_free(messagePango_);
    messagePango_ = MakeFont(messageFont_, dpi_);
    messageLinesStale_ = true;
  }
  Invalidate();
}

void TX11AlertForm::UpdateFonts() {
  if (headerPango_) pango_font_description_free(headerPango_);
  headerPango_ = MakeFont(headerFont_, dpi_);
  headerMeasure_.reset();
  if (messagePango_) pango_font_description_free(messagePango_);
  messagePango_ = MakeFont(messageFont_, dpi_);
  messageLinesStale_ = true;
}

std::int32_t TX11AlertForm::Measure(PangoFontDescription* font, std::u16string_view text) {
  if (text.empty()) return 0;
  const std::string utf8 = Utf8ForScreen(text);
  pango_layout_set_attributes(measureLayout_, nullptr);
  pango_layout_set_font_description(measureLayout_, font);
  pango_layout_set_width(measureLayout_, -1);
  pango_layout_set_ellipsize(measureLayout_, PANGO_ELLIPSIZE_NONE);
  SetLayoutText(measureLayout_, utf8);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(measureLayout_, nullptr, &logical);
  return logical.width;
}

int TX11AlertForm::LineHeight(PangoFontDescription* font) {
  if (const std::optional<int> known = display_->KnownLineHeight(font)) return *known;
  pango_layout_set_attributes(measureLayout_, nullptr);
  pango_layout_set_font_description(measureLayout_, font);
  pango_layout_set_width(measureLayout_, -1);
  pango_layout_set_ellipsize(measureLayout_, PANGO_ELLIPSIZE_NONE);
  SetLayoutText(measureLayout_, "Ag");
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(measureLayout_, nullptr, &logical);
  const int height = std::max(1, logical.height);
  display_->NoteLineHeight(font, height);
  return height;
}

void TX11AlertForm::LayOutMessage() {
  const TSize area{messageRect_.Right - messageRect_.Left, messageRect_.Bottom - messageRect_.Top};
  if (!messageLinesStale_ && area == messageLinesArea_) return;
  const int lineHeight = LineHeight(messagePango_);
  const auto measure = [this](std::u16string_view run) -> std::int32_t {
    return Measure(messagePango_, run);
  };
  messageLines_ = layout_.MessageLines(shownMessage_, area, lineHeight, measure).Lines;
  messageLineHeight_ = lineHeight;
  messageLinesArea_ = area;
  messageLinesStale_ = false;
}

const std::vector<std::u16string>& TX11AlertForm::MessageLines() {
  LayOutMessage();
  return messageLines_;
}

std::optional<std::int32_t> TX11AlertForm::ImageButtonRowTop() const {
  std::optional<std::int32_t> top;
  for (const TX11AlertButton* button : imageButtons_) {
    if (!button->Visible()) continue;
    const std::int32_t buttonTop = button->Bounds().Top;
    top = top ? std::min(*top, buttonTop) : buttonTop;
  }
  return top;
}

TAlertFormBounds TX11AlertForm::CurrentBounds() const {
  TAlertFormBounds bounds;
  if (close_) bounds.Close = close_->Bounds();
  if (dropDown_) bounds.DropDown = dropDown_->Bounds();
  bounds.Picture = pictureRect_;
  bounds.Header = headerRect_;
  bounds.Message = messageRect_;
  bounds.HeaderEllipsis = headerEllipsis_;
  return bounds;
}

std::optional<TAlertHeaderFacts> TX11AlertForm::HeaderFacts() {
  // The header is measured once per change of its text or font.
  if (!headerMeasure_) {
    headerMeasure_ = std::make_pair(Measure(headerPango_, shownHeader_), LineHeight(headerPango_));
  }
  TAlertHeaderFacts facts;
  facts.TextWidth = headerMeasure_->first;
  facts.LineHeight = headerMeasure_->second;
  facts.CloseShown = close_ && close_->Visible();
  facts.DropDownShown = dropDown_ && dropDown_->Visible();
  return facts;
}

void TX11AlertForm::AutoSizeHeader() {
  if (!headerPango_) return;
  const std::optional<TAlertHeaderFacts> facts = HeaderFacts();
  const TAlertFormBounds sized =
      layout_.HeaderSized(CurrentBounds(), {width_, height_}, dpi_, *facts);
  headerRect_ = sized.Header;
  headerEllipsis_ = sized.HeaderEllipsis;
}

void TX11AlertForm::SetPicture(const TPicture* source) {
  if (picture_) cairo_surface_destroy(picture_);
  picture_ = nullptr;
  if (!source) {
    pictureSize_ = {0, 0};
    Invalidate();
    return;
  }
  pictureSize_ = source->Size();
  pictureRect_ = layout_.PictureSized(CurrentBounds(), pictureSize_).Picture;
  picture_ = display_->PictureSurface(PictureImage(*source));
  Invalidate();
}

// ---- Image buttons ---------------------------------------------------------------------------

TDesktopAlertButton* TX11AlertForm::AddImageButton(std::int32_t left, std::int32_t top,
                                                   std::int32_t width, std::int32_t height) {
  auto* button =
      new TX11AlertButton(this, abtImage, TRect{left, top, left + width, top + height}, true);
  imageButtons_.push_back(button);
  button->OnClick = [this](TComponent* sender) {
    ImageButtonClicked(static_cast<TDesktopAlertButton*>(sender));
  };
  Invalidate();
  return button;
}

void TX11AlertForm::ClearImageButtons() {
  while (!imageButtons_.empty()) delete imageButtons_.back();
}

// ---- Geometry ----------------------------------------------------------------------------------

void TX11AlertForm::MoveResize(std::int32_t left, std::int32_t top, std::int32_t width,
                               std::int32_t height) {
  width = std::clamp(width, 1, 32767);
  height = std::clamp(height, 1, 32767);
  const bool moved = left != left_ || top != top_;
  const bool sized = width != width_ || height != height_;
  if (!moved && !sized) return;
  if (xcb_connection_t* connection = display_->Connection()) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(left),
                                    static_cast<std::uint32_t>(top),
                                    static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height)};
    xcb_configure_window(connection, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }
  left_ = left;
  top_ = top;
  if (sized) Anchor(width, height);
  if (moved && !suppressMoveNotice_ && mapped_) Notify(OnUserMove);
}

void TX11AlertForm::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                              std::int32_t height) {
  MoveResize(left, top, width, height);
  Flush();
}

void TX11AlertForm::Anchor(int width, int height) {
  const TSize from{width_, height_};
  width_ = width;
  height_ = height;
  if (from == TSize{width, height}) return;
  const TAlertFormBounds anchored = layout_.Resized(CurrentBounds(), from, {width, height});
  if (close_) close_->SetLeft(anchored.Close.Left);
  if (dropDown_) dropDown_->SetLeft(anchored.DropDown.Left);
  messageRect_ = anchored.Message;
  Invalidate();
}

void TX11AlertForm::SetDpi(std::int32_t dpi) {
  if (dpi <= 0) dpi = kDefaultDpi;
  if (dpi == dpi_) return;
  dpi_ = dpi;
  UpdateFonts();
  const TAlertFormBounds first =
      layout_.AtDpi({width_, height_}, dpi_,
                    pictureSize_.Width > 0 ? std::optional<TSize>(pictureSize_) : std::nullopt);
  const auto place = [](TX11AlertButton* button, const TRect& r) {
    if (button) button->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  };
  place(close_, first.Close);
  place(dropDown_, first.DropDown);
  pictureRect_ = first.Picture;
  headerRect_ = first.Header;
  AutoSizeHeader();
  messageRect_ = first.Message;
  Invalidate();
}

// ---- Operations ---------------------------------------------------------------------------------

void TX11AlertForm::Raise() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void TX11AlertForm::ShowWithoutActivation() {
  Raise();
  ShowStep();
}

void TX11AlertForm::ShowWithoutActivation(std::int32_t left, std::int32_t top, std::int32_t width,
                                          std::int32_t height) {
  // An override-redirect window takes no focus: the keyboard stays where it
  // was, with or without AutoFocus.
  MoveResize(left, top, width, height);
  Raise();
  ShowStep();
}

void TX11AlertForm::ShowStep() {
  if (!Notify(OnShowing)) return;
  if (!Notify(OnFormShow)) return;
  hotTrack_ = CanClick;
  messageHot_ = false;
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
  headerRect_ = shown.Header;
  headerEllipsis_ = shown.HeaderEllipsis;
  messageRect_ = shown.Message;
  if (!dropDown_) messageRect_.Right = messageRight;
  Invalidate();
  if (OnFact) {
    if (!Report({TAlertFact::ShowStep})) return;
  } else {
    ShowNoActivate();
  }
  tracking_->SetEnabled(true);
  Notify(OnShown);
}

void TX11AlertForm::Close() {
  tracking_->SetEnabled(false);
  if (!Notify(OnFormClose)) return;
  EndDrag();
  if (mapped_) {
    if (xcb_connection_t* connection = display_->Connection()) {
      xcb_unmap_window(connection, window_);
      xcb_flush(connection);
    }
    mapped_ = false;
    presented_ = false;
  }
  if (close_) close_->hot_ = close_->pressed_ = false;
  messageHot_ = false;
  messagePressed_ = false;
}

void TX11AlertForm::StackMoveTo(std::int32_t left, std::int32_t top) {
  if (left == left_ && top == top_) return;
  suppressMoveNotice_ = true;
  MoveResize(left, top, width_, height_);
  suppressMoveNotice_ = false;
  Flush();
}

void TX11AlertForm::ShowNoActivate() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  if (!mapped_) {
    // The opacity goes before the map, as the compositor last known asks.
    compositor_ = DesktopFacts(connection).Compositor;
    appliedOpacity_.reset();
    ApplyOpacity();
    Raise();
    xcb_map_window(connection, window_);
    mapped_ = true;
    // The compositor asked after the map: its answer also says the map is
    // done, so that the window is viewable when the show returns. When it
    // came or went since it was last asked, the opacity is put right, and
    // in place before the show returns too.
    const bool running = x11::CompositorRunning(connection);
    NoteCompositor(connection, running);
    if (running != compositor_) {
      compositor_ = running;
      if (running) {
        ApplyOpacity();
      } else if (appliedOpacity_) {
        xcb_delete_property(connection, window_, display_->Atom("_NET_WM_WINDOW_OPACITY"));
        appliedOpacity_.reset();
      }
      std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ReadEventsLater();
    Present();
  }
  xcb_flush(connection);
}

void TX11AlertForm::SetOpacity(std::uint8_t alpha) {
  opacity_ = alpha;
  if (mapped_) {
    ApplyOpacity();
    Flush();
  }
}

void TX11AlertForm::ApplyOpacity() {
  // Without a compositor the window is drawn opaque whatever it is told;
  // without the property it is opaque too.
  if (!compositor_ || appliedOpacity_ == opacity_) return;
  if (!appliedOpacity_ && opacity_ == 255) return;
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  const std::uint32_t value = x11::OpacityProperty(opacity_);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_,
                      display_->Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &value);
  appliedOpacity_ = opacity_;
}

void TX11AlertForm::SetVisibleRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                   std::int32_t bottom) {
  xcb_connection_t* connection = display_->Connection();
  if (!connection || !display_->HasShape()) return;
  const int width = std::max(0, right - left);
  const int height = std::max(0, bottom - top);
  const xcb_rectangle_t rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  const std::uint32_t count = width > 0 && height > 0 ? 1 : 0;
  for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window_,
                         0, 0, count, &rect);
  }
  xcb_flush(connection);
}

void TX11AlertForm::Invalidate() {
  dirty_ = true;
  if (!mapped_ || paintPending_) return;
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  const std::weak_ptr<const void> alive = alive_;
  if (loop->Defer([this, alive] {
        if (alive.expired()) return;
        paintPending_ = false;
        if (mapped_ && dirty_) Present();
        Flush();
      })) {
    paintPending_ = true;
  }
}

void TX11AlertForm::RepaintNow() {
  dirty_ = true;
  if (mapped_) Present();
  Flush();
}

// ---- Release -----------------------------------------------------------------------------------

void TX11AlertForm::ReleaseWithAlert(TComponent* alert) {
  releaseAlert_ = alert;
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  const std::weak_ptr<const void> alive = alive_;
  loop->Defer([this, alive] {
    if (alive.expired() || !releaseAlert_) return;
    TComponent* given = *releaseAlert_;
    releaseAlert_.reset();
    selfOwned_ = true;
    GuardedVoid("alert release", [&] {
      if (OnRelease) {
        const auto copy = OnRelease;
        copy(given);
      }
    });
    if (!alive.expired()) Release();
  });
}

void TX11AlertForm::Release() {
  selfOwned_ = true;
  destroyQueued_ = true;
  if (mapped_) {
    if (xcb_connection_t* connection = display_->Connection()) {
      xcb_unmap_window(connection, window_);
      xcb_flush(connection);
    }
    mapped_ = false;
  }
  TEventLoop* loop = WorkerLoop();
  if (!loop) return;
  const std::weak_ptr<const void> alive = alive_;
  loop->Defer([this, alive] {
    if (!alive.expired() && selfOwned_ && destroyQueued_) delete this;
  });
}

void TX11AlertForm::FinishRelease() {
  const std::weak_ptr<const void> alive = alive_;
  if (releaseAlert_) {
    TComponent* given = *releaseAlert_;
    releaseAlert_.reset();
    selfOwned_ = true;
    GuardedVoid("alert release", [&] {
      if (OnRelease) {
        const auto copy = OnRelease;
        copy(given);
      }
    });
  }
  if (!alive.expired()) delete this;
}

// ---- User actions ----------------------------------------------------------------------------

void TX11AlertForm::ImageButtonClicked(TDesktopAlertButton* button) {
  if (!button) return;
  const TNotifyEvent action = button->ItemAction;
  RunAction(TAlertAction::ImageButton, [&] {
    if (action) action(button);
  });
}

void TX11AlertForm::DropDownClicked(TDesktopAlertButton* button) {
  TPopupMenu* menu = DropDownMenu;
  if (!menu) return;
  if (!button) button = dropDown_;
  int x = left_;
  int y = top_;
  if (button) {
    const TRect bounds = button->Bounds();
    x += bounds.Left;
    y += bounds.Bottom;
  }
  RunAction(TAlertAction::DropDown,
            [&] { menu->Popup(x, y, TWindowRef::FromValue(window_)); });
}

// ---- Cursor facts ---------------------------------------------------------------------------

std::optional<std::pair<int, int>> TX11AlertForm::CursorPosition() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return std::nullopt;
  std::unique_ptr<xcb_query_pointer_reply_t, TFree> reply(xcb_query_pointer_reply(
      connection, xcb_query_pointer(connection, display_->Root()), nullptr));
  ReadEventsLater();
  if (!reply || !reply->same_screen) return std::nullopt;
  return std::make_pair(int{reply->root_x}, int{reply->root_y});
}

bool TX11AlertForm::CursorOver() { return Report({TAlertFact::CursorEntered}); }

bool TX11AlertForm::CursorMaybeLeft() {
  const auto cursor = CursorPosition();
  const bool inBounds = cursor && InRect(BoundsRect(), cursor->first, cursor->second);
  if (!inBounds) SetMessageHot(false);
  return Report({TAlertFact::CursorLeft, inBounds});
}

void TX11AlertForm::TrackCursor() {
  if (!mapped_) return;
  const auto cursor = CursorPosition();
  if (!cursor) return;
  const bool inside = InRect(BoundsRect(), cursor->first, cursor->second);
  if (!inside) SetMessageHot(false);
  Report({TAlertFact::TrackingTick, inside});
}

bool TX11AlertForm::OverCloseButton(int x, int y) const {
  return close_ && close_->Visible() && InRect(close_->Bounds(), x, y);
}

bool TX11AlertForm::CoveredByControl(int x, int y) const {
  for (const TX11AlertButton* button : {close_, dropDown_}) {
    if (button && button->Visible() && InRect(button->Bounds(), x, y)) return true;
  }
  for (const TX11AlertButton* button : imageButtons_) {
    if (button->Visible() && InRect(button->Bounds(), x, y)) return true;
  }
  return CanClick && InMessage(x, y);
}

bool TX11AlertForm::InDragZone(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return (CanMove && y < Scaled(kCaptionStripHeight)) ||
         (CanMoveAnywhere && !CoveredByControl(x, y));
}

void TX11AlertForm::SetMessageHot(bool hot) {
  if (hot != messageHot_) {
    messageHot_ = hot;
    Invalidate();
  }
  const bool hand = hot && hotTrack_;
  if (hand == handShown_) return;
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  const std::uint32_t cursor = hand ? display_->HandCursor() : std::uint32_t{XCB_CURSOR_NONE};
  xcb_change_window_attributes(connection, window_, XCB_CW_CURSOR, &cursor);
  handShown_ = hand;
  Flush();
}

void TX11AlertForm::MouseMoved(int x, int y) {
  const bool overClose = OverCloseButton(x, y);
  TX11AlertButton* hotButton = nullptr;
  for (TX11AlertButton* button : imageButtons_) {
    if (button->Visible() && InRect(button->Bounds(), x, y)) hotButton = button;
  }
  if (dropDown_ && dropDown_->Visible() && InRect(dropDown_->Bounds(), x, y)) {
    hotButton = dropDown_;
  }
  for (TX11AlertButton* button : imageButtons_) {
    const bool hot = button == hotButton;
    if (button->hot_ != hot) {
      button->hot_ = hot;
      Invalidate();
    }
  }
  if (dropDown_ && dropDown_->hot_ != (hotButton == dropDown_)) {
    dropDown_->hot_ = hotButton == dropDown_;
    Invalidate();
  }
  if (close_ && close_->hot_ != overClose) {
    close_->hot_ = overClose;
    Invalidate();
  }
  // A pressed button has the mouse to itself until the release.
  if (close_ && close_->pressed_) return;
  if (!CursorOver()) return;
  // Where the window can be dragged, it is hit-tested as its caption.
  if (InDragZone(x, y) && !Report({TAlertFact::DragStarted})) return;
  SetMessageHot(!overClose && hotTrack_ && InMessage(x, y));
}

void TX11AlertForm::LeftDown(int x, int y, int rootX, int rootY) {
  if (OverCloseButton(x, y)) {
    close_->pressed_ = true;
    Invalidate();
    return;
  }
  for (TX11AlertButton* button : imageButtons_) {
    if (button->Visible() && InRect(button->Bounds(), x, y)) {
      button->pressed_ = true;
      Invalidate();
      return;
    }
  }
  if (dropDown_ && dropDown_->Visible() && InRect(dropDown_->Bounds(), x, y)) {
    dropDown_->pressed_ = true;
    Invalidate();
    return;
  }
  if (InDragZone(x, y)) {
    if (!Report({TAlertFact::DragStarted})) return;
    xcb_connection_t* connection = display_->Connection();
    if (!connection) return;
    dragging_ = true;
    dragRootX_ = rootX;
    dragRootY_ = rootY;
    dragLeft_ = left_;
    dragTop_ = top_;
    xcb_grab_pointer(connection, 0, window_,
                     XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE,
                     XCB_CURRENT_TIME);
    Flush();
    return;
  }
  messagePressed_ = InMessage(x, y);
}

void TX11AlertForm::DragTo(int rootX, int rootY) {
  MoveResize(dragLeft_ + rootX - dragRootX_, dragTop_ + rootY - dragRootY_, width_, height_);
  Flush();
}

void TX11AlertForm::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  if (xcb_connection_t* connection = display_->Connection()) {
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_flush(connection);
  }
}

void TX11AlertForm::LeftUp(int x, int y) {
  if (dragging_) {
    EndDrag();
    return;
  }
  std::vector<TX11AlertButton*> buttons = imageButtons_;
  buttons.push_back(dropDown_);
  buttons.push_back(close_);
  for (TX11AlertButton* button : buttons) {
    if (!button || !button->pressed_) continue;
    button->pressed_ = false;
    Invalidate();
    // The click may destroy the form.
    if (InRect(button->Bounds(), x, y)) button->Click();
    return;
  }
  if (OverCloseButton(x, y)) return;  // a release without a press
  const bool click = messagePressed_ && InMessage(x, y);
  messagePressed_ = false;
  if (click) RunAction(TAlertAction::MessageClick, [&] { Notify(OnMessageClick); });
}

void TX11AlertForm::Event(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case XCB_EXPOSE: {
      // An exposure the server made before it took the last whole image
      // (the map's, for the image drawn at the show) is covered by it.
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
      const bool covered =
          presented_ && static_cast<std::int32_t>(event.full_sequence - presentedSequence_) < 0;
      if (expose.count == 0 && mapped_ && !covered) {
        Present();
        Flush();
      }
      return;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      if (dragging_) {
        DragTo(motion.root_x, motion.root_y);
      } else {
        MouseMoved(motion.event_x, motion.event_y);
      }
      return;
    }
    case XCB_ENTER_NOTIFY: {
      const auto& enter = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
      if (enter.mode != XCB_NOTIFY_MODE_NORMAL || dragging_) return;
      MouseMoved(enter.event_x, enter.event_y);
      return;
    }
    case XCB_LEAVE_NOTIFY: {
      const auto& leave = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
      if (leave.mode != XCB_NOTIFY_MODE_NORMAL || dragging_) return;
      if (close_ && close_->hot_) {
        close_->hot_ = false;
        Invalidate();
      }
      CursorMaybeLeft();
      return;
    }
    case XCB_BUTTON_PRESS: {
      const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
      if (press.detail == XCB_BUTTON_INDEX_1) {
        LeftDown(press.event_x, press.event_y, press.root_x, press.root_y);
      } else if (press.detail == XCB_BUTTON_INDEX_3 && PopupMenu) {
        PopupMenu->Popup(press.root_x, press.root_y, TWindowRef::FromValue(window_));
      }
      return;
    }
    case XCB_BUTTON_RELEASE: {
      const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
      if (release.detail == XCB_BUTTON_INDEX_1) LeftUp(release.event_x, release.event_y);
      return;
    }
    default:
      return;
  }
}

// ---- Painting ----------------------------------------------------------------------------------

// The rows' colours go to the server as one column of pixels repeated
// across the form, and the frame and each colour of the grip as one fill
// (a dot's light square covers its own dark one only): the same pixels as
// a fill per row and per rectangle, at a fraction of the requests.
void TX11AlertForm::PaintBackground(cairo_t* cr) {
  const TAlertGradient colors{Resolve(Colors.CaptionFrom), Resolve(Colors.CaptionTo),
                              Resolve(Colors.WindowFrom), Resolve(Colors.WindowTo)};
  std::vector<std::uint32_t> column = layout_.BackgroundRows(colors, height_, dpi_);
  if (column.size() != static_cast<std::size_t>(height_)) return;
  for (std::uint32_t& pixel : column) {
    pixel = 0xFF000000u | (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF);
  }
  cairo_surface_t* rows = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(column.data()), CAIRO_FORMAT_ARGB32, 1, height_, 4);
  cairo_pattern_t* across = cairo_pattern_create_for_surface(rows);
  cairo_pattern_set_extend(across, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(across, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, across);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_pattern_destroy(across);
  cairo_surface_finish(rows);
  cairo_surface_destroy(rows);
  FillRects(cr, layout_.FrameSides({width_, height_}, dpi_), kBorderColor);
  if (CanMove || CanMoveAnywhere) {
    const TGripDots dots = layout_.GripDots(width_, dpi_);
    FillRects(cr, dots.Dark, kBorderColor);
    FillRects(cr, dots.Light, 0xFFFFFF);
  }
}

void TX11AlertForm::DrawText(cairo_t* cr, PangoFontDescription* font, const std::string& text,
                             const TRect& rect, std::uint32_t color, bool underline,
                             bool ellipsis) {
  if (text.empty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  PangoLayout* layout = measureLayout_;
  display_->TakeTargetsOptions(cr);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_attributes(layout, nullptr);
  if (underline) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_width(layout, ellipsis ? (rect.Right - rect.Left) * PANGO_SCALE : -1);
  pango_layout_set_ellipsize(layout, ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  SetLayoutText(layout, text);
  cairo_save(cr);
  cairo_rectangle(cr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, rect.Left, rect.Top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  pango_layout_set_attributes(layout, nullptr);
}

bool TX11AlertForm::EnsurePixmap(xcb_connection_t* connection) {
  if (surface_ && pixmapSize_ == TSize{width_, height_}) return true;
  DropPixmap(connection);
  pixmap_ = xcb_generate_id(connection);
  xcb_create_pixmap(connection, display_->Depth(), pixmap_, window_,
                    static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_));
  surface_ = CreateXcbSurface(connection, pixmap_, display_->VisualType(), width_, height_);
  pixmapSize_ = {width_, height_};
  if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) return true;
  DropPixmap(connection);
  return false;
}

// After the connection closed, the surface's device is finished and the
// pixmap went with the connection: only cairo's memory is left to free.
void TX11AlertForm::DropPixmap(xcb_connection_t* connection) {
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (pixmap_ && connection) xcb_free_pixmap(connection, pixmap_);
  pixmap_ = 0;
  pixmapSize_ = {0, 0};
}

void TX11AlertForm::Render() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection || !EnsurePixmap(connection)) return;
  cairo_t* cr = cairo_create(surface_);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  PaintBackground(cr);
  if (picture_) {
    cairo_set_source_surface(cr, display_->PictureSource(picture_, surface_), pictureRect_.Left,
                             pictureRect_.Top);
    cairo_paint(cr);
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  if (!shownHeader_.empty()) {
    DrawText(cr, headerPango_, Utf8ForScreen(shownHeader_), headerRect_,
             Resolve(headerFont_.Color), headerFont_.Underline, headerEllipsis_);
  }
  if (!shownMessage_.empty()) {
    LayOutMessage();
    const bool hot = hotTrack_ && messageHot_;
    TRect line = messageRect_;
    for (const std::u16string& text : messageLines_) {
      line.Bottom = line.Top + messageLineHeight_;
      DrawText(cr, messagePango_, Utf8ForScreen(text), line,
               hot ? kHotTrackColor : Resolve(messageFont_.Color), hot || messageFont_.Underline,
               false);
      line.Top = line.Bottom;
    }
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (TX11AlertButton* button : imageButtons_) {
    if (button->Visible()) button->Paint(cr);
  }
  if (dropDown_ && dropDown_->Visible()) dropDown_->Paint(cr);
  if (close_ && close_->Visible()) close_->Paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  dirty_ = false;
}

void TX11AlertForm::Present() {
  xcb_connection_t* connection = display_->Connection();
  if (!connection) return;
  if (dirty_ || !surface_) Render();
  if (!surface_) return;
  const xcb_void_cookie_t sent =
      xcb_copy_area(connection, pixmap_, window_, display_->Gc(window_), 0, 0, 0, 0,
                    static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_));
  presented_ = true;
  presentedSequence_ = sent.sequence;
}

}  // namespace

// ---- The seam -----------------------------------------------------------------------------------

std::unique_ptr<TDesktopAlertForm> CreateDesktopAlertForm(TComponent* alert,
                                                          const TAlertLayout& layout) {
  std::shared_ptr<TAlertDisplay> display = TAlertDisplay::Get();
  if (!display) throw EOutOfResources("no X display for the desktop alert window");
  return std::make_unique<TX11AlertForm>(alert, layout, std::move(display));
}

namespace {
struct TFontCache {
  xcb_connection_t* Connection = nullptr;
  TAlertFont Font;
};
TFontCache fontCache;
}  // namespace

TAlertFont IconFont() {
  xcb_connection_t* connection = WorkerDisplay();
  if (!connection) return x11::AlertFontOfName("Sans");
  if (fontCache.Connection != connection) {
    const std::optional<std::string> name = x11::QueryInterfaceFontName(connection);
    ReadEventsLater();
    fontCache.Font = x11::AlertFontOfName(name.value_or("Sans"));
    fontCache.Connection = connection;
  }
  return fontCache.Font;
}

bool DesktopForAlerts() { return WorkerDisplay() != nullptr; }

TRect DesktopWorkArea() {
  xcb_connection_t* connection = WorkerDisplay();
  if (!connection) return TRect{0, 0, 1024, 768};
  return DesktopFacts(connection).WorkArea;
}

std::int32_t DesktopSystemDpi() {
  xcb_connection_t* connection = WorkerDisplay();
  if (!connection) return kDefaultDpi;
  return DesktopFacts(connection).Dpi;
}

xcb_window_t AlertWindowOf(const TDesktopAlertForm* form) {
  return form ? static_cast<const TX11AlertForm*>(form)->Window() : 0;
}

std::size_t LiveAlertForms() { return liveForms; }
std::size_t LiveAlertWindows() { return liveWindows; }

}  // namespace notilka::platform
