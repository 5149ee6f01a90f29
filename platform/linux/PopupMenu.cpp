// Our own popup menu window: override-redirect on the worker's connection,
// drawn with cairo and pango in the desktop's interface font, with the
// pointer and the keyboard grabbed while it is open. The menu is asked for
// the entries it shows at the opening and never again while open: the
// picked command goes to TPopupMenu::Pick, which finds its entry or none
// (an entry taken out meanwhile has given its command back). A component of
// our own owned by the menu tells the window when the menu goes first.
#include "platform/linux/PopupMenu.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Guard.h"
#include "platform/linux/Display.h"
#include "platform/linux/PopupLayout.h"
#include "platform/linux/Utf8.h"
#include "platform/linux/X11Desktop.h"
#include "platform/linux/XEvents.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XRequests.h"

namespace notilka::platform {

namespace {

// The interface font when the desktop names none through XSETTINGS.
constexpr char kDefaultFont[] = "Sans 10";
// Another client (a panel that asked for the menu) may hold the pointer for
// a moment after its click: the grab is tried again this often, this long.
constexpr int kGrabTries = 20;
// The first try does not sleep, so 20 tries wait at most 19 times, about 190 ms, and the calling
// thread is blocked meanwhile.
constexpr useconds_t kGrabRetryMicroseconds = 10000;

// Keysyms of the keys the menu answers.
constexpr std::uint32_t kKeyUp = 0xFF52, kKeyDown = 0xFF54, kKeyKpUp = 0xFF97,
                        kKeyKpDown = 0xFF99, kKeyReturn = 0xFF0D, kKeyKpEnter = 0xFF8D,
                        kKeyEscape = 0xFF1B;
// What a key does in the menu. ReadKeys works this out once for each keycode at the opening, so a
// key press is a plain table lookup.
enum class TKeyAction : std::uint8_t { None, Up, Down, Pick, Close };

TKeyAction ActionOf(std::uint32_t keysym) {
  switch (keysym) {
    case kKeyUp:
    case kKeyKpUp:
      return TKeyAction::Up;
    case kKeyDown:
    case kKeyKpDown:
      return TKeyAction::Down;
    case kKeyReturn:
    case kKeyKpEnter:
      return TKeyAction::Pick;
    case kKeyEscape:
      return TKeyAction::Close;
    default:
      return TKeyAction::None;
  }
}

// Colours of a light Windows menu, as cairo's fractions.
struct TRgb {
  double r, g, b;
};
// Cairo takes components from 0 to 1, so 0xF2 becomes 242 / 255, about 0.95. The divisor must stay
// a double: integer division would give 0.
constexpr TRgb kFace{0xF2 / 255.0, 0xF2 / 255.0, 0xF2 / 255.0};
constexpr TRgb kFrame{0x97 / 255.0, 0x97 / 255.0, 0x97 / 255.0};
constexpr TRgb kHot{0x91 / 255.0, 0xC9 / 255.0, 0xF7 / 255.0};
constexpr TRgb kHotDisabled{0xE6 / 255.0, 0xE6 / 255.0, 0xE6 / 255.0};
constexpr TRgb kText{0, 0, 0};
constexpr TRgb kTextDisabled{0x6D / 255.0, 0x6D / 255.0, 0x6D / 255.0};

void SetColor(cairo_t* cr, const TRgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A PangoLayout is a GObject and is released by dropping a reference, while a font description is
// a plain structure with a free function of its own; hence two deleters.
struct TUnrefLayout {
  void operator()(PangoLayout* layout) const noexcept { g_object_unref(layout); }
};
struct TFreeFont {
  void operator()(PangoFontDescription* font) const noexcept {
    pango_font_description_free(font);
  }
};

// One shown entry, copied from its menu item at the opening. It keeps no pointer to the item, so
// later changes to the menu do not reach the window; only the command leads back to it.
struct TEntry {
  std::uint32_t command = 0;
  bool enabled = true;
  std::string text;        // UTF-8, without the mnemonic's '&'
  int mnemonicStart = -1;  // the mnemonic's bytes in `text`
  int mnemonicEnd = -1;
  std::unique_ptr<PangoLayout, TUnrefLayout> layout;
};

class TPopup;
// The open popup, null when there is none. It is the sole owner, and FinishPopup empties it before
// the popup is destroyed.
std::unique_ptr<TPopup> current;
// Declared ahead because TPopup calls it, while its body needs the complete TPopup.
void FinishPopup(std::uint32_t command);

// Owned by the menu while the window is open: its destruction with the
// menu closes the window, and nothing is picked.
class TMenuWatch : public TComponent {
 public:
  explicit TMenuWatch(TPopupMenu* menu) : TComponent(menu) {}
  ~TMenuWatch() override {
    // The callback destroys the popup it captured while it is still running. That works because
    // the function object lives in this watch, whose members outlast the destructor's body.
    if (onGone) GuardedVoid("popup menu: menu gone", onGone);
  }
  std::function<void()> onGone;
};

class TPopup {
 public:
  TPopup(xcb_connection_t* connection, TPopupMenu& menu) : connection_(connection), menu_(&menu) {
    // A plain pointer, since the menu owns the watch. DetachMenu deletes it early when the popup
    // goes first.
    watch_ = new TMenuWatch(&menu);
    watch_->onGone = [this] {
      // The watch is already being destroyed here. Without clearing the pointer first, FinishPopup
      // would reach DetachMenu and delete the watch a second time.
      watch_ = nullptr;
      menu_ = nullptr;
      FinishPopup(0);
    };
  }
  TPopup(const TPopup&) = delete;
  TPopup& operator=(const TPopup&) = delete;
  ~TPopup() {
    // Detaching comes first, so that the watch can no longer call back into a popup that is going
    // away. After FinishPopup this finds nothing left to do.
    DetachMenu();
    route_.Reset(false);
    // Also runs after an Open that failed half way: ungrabbing what was not grabbed has no effect
    // in X, and window_ is 0 until an id has been made.
    if (xcb_connection_t* c = Live()) {
      xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
      xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
      if (window_) xcb_destroy_window(c, window_);
      xcb_flush(c);
    }
  }

  // The menu, while it lives; the watch leaves it.
  TPopupMenu* DetachMenu() {
    // Hands the menu out once: a second call returns null. The callback is cleared before the
    // delete because the watch's destructor would otherwise run it and finish the popup from
    // inside this call.
    TPopupMenu* menu = menu_;
    menu_ = nullptr;
    if (TMenuWatch* watch = watch_) {
      watch_ = nullptr;
      watch->onGone = nullptr;
      delete watch;
    }
    return menu;
  }

  // Measures the entries, lays them out, then creates, maps and grabs the window. On false it
  // leaves what it has made so far to the destructor, so the caller must finish the popup. The
  // items are used only during this call.
  bool Open(const std::vector<TMenuItem*>& items, int x, int y) {
    xcb_connection_t* c = connection_;
    xcb_screen_t* screen = ScreenOf(c, DefaultScreenNumber());
    if (!screen) return false;
    visual_ = FindVisual(screen, screen->root_visual, nullptr);
    if (!visual_) return false;

    // Its DPI and work area at one moment, in one round trip.
    const x11::TDesktopFacts desktop = x11::QueryDesktopFacts(c);
    std::unique_ptr<PangoFontDescription, TFreeFont> font(
        pango_font_description_from_string(
            x11::QueryInterfaceFontName(c).value_or(kDefaultFont).c_str()));
    // The name's size is what it shows at 96 DPI (pango's own resolution
    // here), in points or in pixels.
    const int named = pango_font_description_get_size(font.get());
    // Pango counts sizes in 1/1024 of a unit, so "Sans 10" reads as 10240. A font name without a
    // size reads as 0 and is taken as 10 points.
    const int size = PopupFontSize(named > 0 ? named : 10 * PANGO_SCALE, desktop.Dpi);
    if (named > 0 && pango_font_description_get_size_is_absolute(font.get())) {
      pango_font_description_set_absolute_size(font.get(), size);
    } else {
      pango_font_description_set_size(font.get(), size);
    }
    std::vector<TSize> sizes;
    // A layout needs a cairo context to be measured before the window exists. This one-pixel
    // surface serves only for that, and Draw later fits the layouts to the real surface.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    for (TMenuItem* item : items) {
      TEntry entry;
      entry.command = item->Command();
      entry.enabled = item->Enabled;
      const TMenuCaption caption = MenuCaption(item->Caption);
      entry.text = Utf8ForScreen(caption.Text);
      if (caption.Mnemonic >= 0) {
        const std::u16string_view text(caption.Text);
        // Mnemonic counts UTF-16 units, but pango underlines a range of bytes in UTF-8. Converting
        // the text before the mark, and the text up to and including it, gives both ends: for
        // "é&x" the mark is at index 1, and its bytes run from 2 to 3.
        entry.mnemonicStart = static_cast<int>(
            Utf8ForScreen(text.substr(0, static_cast<std::size_t>(caption.Mnemonic))).size());
        entry.mnemonicEnd = static_cast<int>(
            Utf8ForScreen(text.substr(0, static_cast<std::size_t>(caption.Mnemonic) + 1)).size());
      }
      entry.layout.reset(pango_cairo_create_layout(measure));
      // Each entry gets its own copy of the font, so that the bold weight of a default entry does
      // not spread to those after it.
      std::unique_ptr<PangoFontDescription, TFreeFont> own(pango_font_description_copy(font.get()));
      if (item->Default) pango_font_description_set_weight(own.get(), PANGO_WEIGHT_BOLD);
      pango_layout_set_font_description(entry.layout.get(), own.get());
      pango_layout_set_text(entry.layout.get(), entry.text.c_str(),
                            static_cast<int>(entry.text.size()));
      int w = 0, h = 0;
      pango_layout_get_pixel_size(entry.layout.get(), &w, &h);
      sizes.push_back(TSize{w, h});
      entries_.push_back(std::move(entry));
    }
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);

    layout_ = LayoutPopup(sizes, PopupMetrics(desktop.Dpi));
    const TPoint place = PlacePopup(TPoint{x, y}, layout_.Size, desktop.WorkArea);

    window_ = xcb_generate_id(c);
    // X reads the values in the order of the mask's bits, the background pixel before
    // override-redirect. The 1 keeps the window manager from placing or framing the window.
    const std::uint32_t values[2] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root,
                      static_cast<std::int16_t>(place.Left), static_cast<std::int16_t>(place.Top),
                      static_cast<std::uint16_t>(layout_.Size.Width),
                      static_cast<std::uint16_t>(layout_.Size.Height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The route is set up before the window is mapped, so that the first Expose finds its handler.
    route_ = TXEventRoute(c, window_,
                          XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                              XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                              XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                          [this](const xcb_generic_event_t& event) { OnEvent(event); });
    const xcb_atom_t type = InternAtom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t popupType = InternAtom(c, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    if (type && popupType) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, type, XCB_ATOM_ATOM, 32, 1,
                          &popupType);
    }
    // WM_CLASS holds two strings, the instance and the class, each ended by a zero byte. sizeof
    // counts both zeros, 21 bytes in all, where strlen would stop at the first.
    static const char kClass[] = "notilka-menu\0Notilka";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    ReadKeys(c);
    xcb_map_window(c, window_);
    // The grab must follow the mapping, because X refuses to grab for a window that is not
    // viewable. Without both grabs the menu would miss a click outside or the Escape key, so it
    // does not stay open.
    if (!Grab(c)) return false;
    Draw();
    // The replies waited for above may have queued events.
    ReadXEventsLater();
    return true;
  }

  // Destroys this popup when it is the current one, so no member may be touched after the call.
  void Close() { FinishPopup(0); }

 private:
  // Null once the worker's display is no longer the connection the window was made on; its ids
  // mean nothing on another one.
  xcb_connection_t* Live() const {
    return connection_ && WorkerDisplay() == connection_ ? connection_ : nullptr;
  }

  void ReadKeys(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    TXReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    // A keycode is one byte, so 256 places cover any key event's detail. When the mapping cannot
    // be read they all stay None, and the menu still answers the mouse.
    keys_.assign(256, TKeyAction::None);
    if (!map) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int code = 0; code < count; ++code) {
      // The first two columns: the key alone and with Shift (the keypad's
      // arrows share their keys with its digits).
      for (int column = 0; column < per && column < 2; ++column) {
        // The keysyms lie row after row, `per` to a keycode: with 7 to a row, the Shift column of
        // the fourth keycode is at 3 * 7 + 1 = 22.
        const int at = code * per + column;
        if (at >= length) break;
        const TKeyAction action = ActionOf(syms[at]);
        if (action != TKeyAction::None) {
          keys_[static_cast<std::size_t>(setup->min_keycode + code)] = action;
          break;
        }
      }
    }
  }

  // Each grab is kept once it is gained, and only the missing one is asked for again. If one is
  // still missing at the end, the destructor releases the other.
  bool Grab(xcb_connection_t* c) {
    bool pointer = false, keyboard = false;
    for (int attempt = 0; attempt < kGrabTries && !(pointer && keyboard); ++attempt) {
      if (attempt) ::usleep(kGrabRetryMicroseconds);
      if (!pointer) {
        // With owner_events 0, pointer events are reported relative to window_ wherever the
        // pointer is. A click outside therefore arrives with coordinates beyond the window's size,
        // which is how OnEvent knows it.
        TXReply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, window_,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr));
        pointer = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
      }
      if (!keyboard) {
        TXReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            c,
            xcb_grab_keyboard(c, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr));
        keyboard = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
      }
    }
    return pointer && keyboard;
  }

  void Draw() {
    xcb_connection_t* c = Live();
    if (!c || !window_) return;
    cairo_surface_t* surface =
        CreateXcbSurface(c, window_, visual_, layout_.Size.Width, layout_.Size.Height);
    cairo_t* cr = cairo_create(surface);
    // Everything is drawn into a group and put on the window in one paint, so a redraw does not
    // flicker through the bare background.
    cairo_push_group(cr);
    SetColor(cr, kFace);
    cairo_paint(cr);
    SetColor(cr, kFrame);
    const double line = layout_.Border;
    cairo_set_line_width(cr, line);
    // Cairo centres a stroke on its path. Moving the path in by half the line keeps the frame
    // inside the window: a line of 1 runs along 0.5 and fills exactly the outermost pixels.
    cairo_rectangle(cr, line / 2, line / 2, layout_.Size.Width - line,
                    layout_.Size.Height - line);
    cairo_stroke(cr);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      TEntry& entry = entries_[i];
      const TRect& box = layout_.Entries[i];
      if (static_cast<int>(i) == hot_) {
        SetColor(cr, entry.enabled ? kHot : kHotDisabled);
        cairo_rectangle(cr, box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top);
        cairo_fill(cr);
      }
      // A new list at each drawing replaces the layout's old one, so the underline appears as soon
      // as cues_ is set. The layout holds its own reference, and the list owns the underline
      // inserted into it.
      PangoAttrList* attributes = pango_attr_list_new();
      if (cues_ && entry.mnemonicStart >= 0) {
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        underline->start_index = static_cast<guint>(entry.mnemonicStart);
        underline->end_index = static_cast<guint>(entry.mnemonicEnd);
        pango_attr_list_insert(attributes, underline);
      }
      pango_layout_set_attributes(entry.layout.get(), attributes);
      pango_attr_list_unref(attributes);
      pango_cairo_update_layout(cr, entry.layout.get());
      SetColor(cr, entry.enabled ? kText : kTextDisabled);
      cairo_move_to(cr, layout_.TextOrigins[i].Left, layout_.TextOrigins[i].Top);
      pango_cairo_show_layout(cr, entry.layout.get());
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo must hand its drawing to the connection before xcb_flush sends it to the server.
    cairo_surface_flush(surface);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    xcb_flush(c);
  }

  void SetHot(int hot) {
    // Pointer moves within one entry stop here; only a change of entry redraws the window.
    if (hot == hot_) return;
    hot_ = hot;
    Draw();
  }

  // Takes any index, also the -1 that EntryAt and hot_ use for no entry.
  bool Enabled(int index) const {
    return index >= 0 && index < static_cast<int>(entries_.size()) &&
           entries_[static_cast<std::size_t>(index)].enabled;
  }

  // Each branch that closes the window returns at once: `this` is gone.
  void OnEvent(const xcb_generic_event_t& event) {
    // The top bit marks events another client sent with SendEvent; they are handled like the
    // server's own.
    switch (event.response_type & 0x7F) {
      case XCB_EXPOSE:
        // Exposes come in series that count down to 0. Draw paints the whole window, so the last
        // one is enough.
        if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) Draw();
        return;
      case XCB_MOTION_NOTIFY: {
        const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
        const int at = EntryAt(layout_, TPoint{motion.event_x, motion.event_y});
        if (at >= 0) armed_ = true;
        SetHot(at);
        return;
      }
      case XCB_BUTTON_PRESS: {
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (press.detail > 3) return;  // the wheel
        const bool inside = press.event == window_ && press.event_x >= 0 && press.event_y >= 0 &&
                            press.event_x < layout_.Size.Width &&
                            press.event_y < layout_.Size.Height;
        if (!inside) {
          Close();
          return;
        }
        // A press on the frame or the padding arms the menu too, but its release there picks
        // nothing, since EntryAt gives -1.
        armed_ = true;
        SetHot(EntryAt(layout_, TPoint{press.event_x, press.event_y}));
        return;
      }
      case XCB_BUTTON_RELEASE: {
        const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
        // Until the pointer has moved over an entry or pressed inside, a release is ignored. The
        // button that opened the menu can thus be let go without picking the entry under it.
        if (release.detail > 3 || !armed_ || release.event != window_) return;
        const int at = EntryAt(layout_, TPoint{release.event_x, release.event_y});
        // A release on a disabled entry or beside the entries leaves the menu open.
        if (Enabled(at)) {
          // The command is passed by value, so it outlives the entry, which is destroyed with the
          // popup.
          FinishPopup(entries_[static_cast<std::size_t>(at)].command);
          return;
        }
        return;
      }
      case XCB_KEY_PRESS: {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const TKeyAction action = keys_.empty() ? TKeyAction::None : keys_[key.detail];
        if (!cues_) {
          // The keyboard shows the mnemonics from now on, as Windows does.
          cues_ = true;
          Draw();
        }
        std::vector<bool> enabled;
        for (const TEntry& entry : entries_) enabled.push_back(entry.enabled);
        switch (action) {
          case TKeyAction::Up:
            SetHot(NextEntry(enabled, hot_, -1));
            return;
          case TKeyAction::Down:
            SetHot(NextEntry(enabled, hot_, +1));
            return;
          case TKeyAction::Pick:
            if (Enabled(hot_)) {
              FinishPopup(entries_[static_cast<std::size_t>(hot_)].command);
              return;
            }
            return;
          case TKeyAction::Close:
            Close();
            return;
          case TKeyAction::None:
            return;
        }
        return;
      }
      case XCB_DESTROY_NOTIFY:
        // Someone else destroyed the window.
        window_ = 0;
        // window_ is 0 by now, so the destructor ungrabs but does not destroy an id that is gone.
        Close();
        return;
      default:
        return;
    }
  }

  xcb_connection_t* connection_;
  TPopupMenu* menu_;
  TMenuWatch* watch_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_visualtype_t* visual_ = nullptr;
  TXEventRoute route_;
  // Parallel to layout_.Entries and layout_.TextOrigins; hot_ and the results of EntryAt index all
  // three.
  std::vector<TEntry> entries_;
  TPopupLayout layout_;
  std::vector<TKeyAction> keys_;
  int hot_ = -1;
  bool armed_ = false;  // a press or a move over an entry since the opening
  bool cues_ = false;   // the mnemonics underlined
};

// Ends the open popup and then picks `command`; 0 only closes. `current` is emptied first, so a
// nested call finds nothing to finish. The menu is taken out before the popup is destroyed, as its
// destructor would drop it. Pick comes last because its handler may destroy the menu or open
// another popup.
void FinishPopup(std::uint32_t command) {
  std::unique_ptr<TPopup> closing = std::move(current);
  if (!closing) return;
  TPopupMenu* menu = closing->DetachMenu();
  closing.reset();
  // The window is gone; the click may destroy the menu.
  if (command && menu) menu->Pick(command);
}

}  // namespace

bool ShowPopupMenu(TPopupMenu& menu, int x, int y) {
  const bool shown = Guarded("popup menu: show", false, [&] {
    // One menu at a time, as the system's menus are.
    FinishPopup(0);
    xcb_connection_t* connection = WorkerDisplay();
    if (!connection) return false;
    const std::vector<TMenuItem*> items = menu.ShownItems();
    if (items.empty()) return false;
    auto popup = std::make_unique<TPopup>(connection, menu);
    TPopup* opening = popup.get();
    // The popup becomes current before it opens, so that FinishPopup can find and destroy it if
    // Open fails or throws.
    current = std::move(popup);
    if (!opening->Open(items, x, y)) {
      FinishPopup(0);
      return false;
    }
    // True only while the popup made here is still the current one; the pointer is compared, not
    // followed.
    return current.get() == opening;
  });
  // A failure half way leaves no window open.
  if (!shown) ClosePopupMenu();
  return shown;
}

bool PopupMenuOpen() { return current != nullptr; }

void ClosePopupMenu() {
  GuardedVoid("popup menu: close", [] { FinishPopup(0); });
}

}  // namespace notilka::platform
