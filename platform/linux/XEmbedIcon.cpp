// The icon window of the XEmbed system tray. The tray owner's window is
// watched for its end (DestroyNotify), the root window for a new owner's
// MANAGER message. An embedder puts the icon window into its save-set, so
// that at its end the window comes back to the root, mapped: the icon then
// destroys it, and makes a new one at the next Dock.
#include "platform/linux/XEmbedIcon.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Guard.h"
#include "platform/linux/Display.h"
#include "platform/linux/Pixels.h"
#include "platform/linux/XEvents.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XRequests.h"

namespace notilka::platform {

namespace {

// The system tray's opcode of the dock request.
constexpr std::uint32_t kSystemTrayRequestDock = 0;
// _XEMBED_INFO: the protocol's version, and the flag that asks the
// embedder to map the window.
constexpr std::uint32_t kXEmbedVersion = 0;
constexpr std::uint32_t kXEmbedMapped = 1;
// The size of the window until the tray gives one, and the least it may
// give (WM_NORMAL_HINTS' PMinSize): without one a tray gives a pixel.
constexpr int kInitialSize = 22;
constexpr int kMinimumSize = 16;
constexpr std::uint32_t kHintsMinSize = 1u << 4;
constexpr std::uint32_t kHintsBaseSize = 1u << 8;

struct TAtoms {
  xcb_atom_t selection = 0;  // _NET_SYSTEM_TRAY_S<screen>
  xcb_atom_t manager = 0;
  xcb_atom_t opcode = 0;
  xcb_atom_t visual = 0;
  xcb_atom_t xembedInfo = 0;
  xcb_atom_t pid = 0;  // _NET_WM_PID
};

TAtoms AtomsOf(xcb_connection_t* connection, int screen) {
  TAtoms atoms;
  atoms.selection = InternAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  atoms.manager = InternAtom(connection, "MANAGER");
  atoms.opcode = InternAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
  atoms.visual = InternAtom(connection, "_NET_SYSTEM_TRAY_VISUAL");
  atoms.xembedInfo = InternAtom(connection, "_XEMBED_INFO");
  atoms.pid = InternAtom(connection, "_NET_WM_PID");
  return atoms;
}

xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
  if (!connection || !selection) return 0;
  TXReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr));
  return reply ? reply->owner : 0;
}

}  // namespace

struct TXEmbedIcon::TImpl {
  THandlers handlers;
  xcb_connection_t* connection = nullptr;
  int screenNumber = 0;
  xcb_screen_t* screen = nullptr;
  TAtoms atoms;
  TXEventRoute rootRoute;

  TIcon icon;
  xcb_window_t owner = 0;
  TXEventRoute ownerRoute;
  xcb_window_t window = 0;
  xcb_colormap_t colormap = 0;
  xcb_visualtype_t* visual = nullptr;
  TXEventRoute windowRoute;
  int width = kInitialSize;
  int height = kInitialSize;
  bool docked = false;

  // The connection as it was when the icon was made; null when it has
  // closed or changed since (the window ids then mean nothing).
  xcb_connection_t* Live() const {
    return connection && WorkerDisplay() == connection ? connection : nullptr;
  }

  void Watch() {
    connection = WorkerDisplay();
    if (!connection) return;
    screenNumber = DefaultScreenNumber();
    screen = ScreenOf(connection, screenNumber);
    if (!screen) {
      connection = nullptr;
      return;
    }
    atoms = AtomsOf(connection, screenNumber);
    rootRoute = TXEventRoute(connection, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                             [this](const xcb_generic_event_t& event) { OnRoot(event); });
  }

  void OnRoot(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    if (message.type != atoms.manager || message.format != 32 ||
        message.data.data32[1] != atoms.selection) {
      return;
    }
    // The owner's announcement may come after we docked with it already.
    if (docked && message.data.data32[2] == owner) return;
    // A new owner: the old one, if any, has our window no more.
    Release();
    if (handlers.Appeared) handlers.Appeared();
  }

  void OnOwner(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) != XCB_DESTROY_NOTIFY) return;
    const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
    if (destroyed.window != owner) return;
    ownerRoute.Reset(false);
    owner = 0;
    Release();
  }

  void OnWindow(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
      case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) Draw();
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.window != window) break;
        if (configure.width != width || configure.height != height) {
          width = configure.width;
          height = configure.height;
          Draw();
        }
        break;
      }
      case XCB_BUTTON_PRESS: {
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (press.detail == 1 && handlers.LeftPress) handlers.LeftPress(press.root_x, press.root_y);
        if (press.detail == 3 && handlers.RightPress) {
          handlers.RightPress(press.root_x, press.root_y);
        }
        break;
      }
      case XCB_BUTTON_RELEASE: {
        const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
        if (release.detail == 1 && handlers.LeftRelease) {
          handlers.LeftRelease(release.root_x, release.root_y);
        }
        break;
      }
      default:
        break;
    }
  }

  void Draw() {
    xcb_connection_t* c = Live();
    if (!c || !window) return;
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    const int size = std::min(width, height);
    if (size > 0) {
      const TArgbImage image = IconImageAt(icon, size);
      if (!image.Empty()) {
        PaintArgbImage(c, window, visual, width, height, image, (width - image.Width) / 2,
                       (height - image.Height) / 2);
      }
    }
    xcb_flush(c);
  }

  // The window the tray asks for: its visual when it names one (a 32-bit
  // one gives the icon its alpha), else the root's; a background of the
  // parent's only where the depths allow it.
  bool MakeWindow() {
    xcb_connection_t* c = Live();
    std::uint8_t depth = screen->root_depth;
    xcb_visualid_t visualId = screen->root_visual;
    const std::vector<std::uint32_t> asked =
        ReadCardinals(c, owner, atoms.visual, XCB_ATOM_VISUALID);
    if (!asked.empty()) {
      std::uint8_t askedDepth = 0;
      if (FindVisual(screen, asked[0], &askedDepth)) {
        visualId = asked[0];
        depth = askedDepth;
      }
    }
    visual = FindVisual(screen, visualId, nullptr);
    if (!visual) return false;
    window = xcb_generate_id(c);
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL;
    std::uint32_t values[4] = {0, 0, 0, 0};
    int n = 2;
    if (depth == screen->root_depth && visualId == screen->root_visual) {
      mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL;
      values[0] = XCB_BACK_PIXMAP_PARENT_RELATIVE;
      values[1] = 0;
      n = 2;
    } else {
      colormap = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visualId);
      mask |= XCB_CW_COLORMAP;
      values[n++] = colormap;
    }
    xcb_create_window(c, depth, window, screen->root, 0, 0, kInitialSize, kInitialSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visualId, mask, values);
    width = height = kInitialSize;
    windowRoute = TXEventRoute(
        c, window,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
        [this](const xcb_generic_event_t& event) { OnWindow(event); });

    const std::uint32_t info[2] = {kXEmbedVersion, kXEmbedMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.xembedInfo, atoms.xembedInfo, 32,
                        2, info);
    std::uint32_t hints[18] = {};
    hints[0] = kHintsMinSize | kHintsBaseSize;
    hints[5] = hints[6] = kMinimumSize;     // min width, min height
    hints[15] = hints[16] = kInitialSize;   // base width, base height
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    static const char kClass[] = "notilka\0Notilka";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    // The process the icon belongs to, as on the alerts: a tray's icons
    // are otherwise told apart only by their client.
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.pid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    return true;
  }

  bool Dock(const TIcon& picture) {
    icon.Assign(picture);
    if (!Live()) {
      // A connection of before (closed, or opened again since): its ids
      // mean nothing now.
      rootRoute.Reset(false);
      ownerRoute.Reset(false);
      windowRoute.Reset(false);
      docked = false;
      owner = window = colormap = 0;
      Watch();
    }
    xcb_connection_t* c = Live();
    if (!c) return false;
    if (docked && window) {
      Draw();
      return true;
    }
    const xcb_window_t current = SelectionOwner(c, atoms.selection);
    if (!current) return false;
    if (current != owner) {
      owner = current;
      ownerRoute = TXEventRoute(c, owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                [this](const xcb_generic_event_t& event) { OnOwner(event); });
    }
    if (!window && !MakeWindow()) return false;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = owner;
    message.type = atoms.opcode;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = kSystemTrayRequestDock;
    message.data.data32[2] = window;
    xcb_send_event(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    docked = true;
    // The replies waited for above may have queued events.
    ReadXEventsLater();
    return true;
  }

  // The window goes; the owner's watch stays while the owner lives.
  void Release() {
    docked = false;
    windowRoute.Reset(false);
    if (xcb_connection_t* c = Live()) {
      if (window) xcb_destroy_window(c, window);
      if (colormap) xcb_free_colormap(c, colormap);
      xcb_flush(c);
    }
    window = 0;
    colormap = 0;
    visual = nullptr;
  }

  void Undock() {
    Release();
    ownerRoute.Reset(Live() != nullptr);
    owner = 0;
  }
};

TXEmbedIcon::TXEmbedIcon(THandlers handlers) : impl_(std::make_unique<TImpl>()) {
  impl_->handlers = std::move(handlers);
  impl_->Watch();
}

TXEmbedIcon::~TXEmbedIcon() {
  GuardedVoid("xembed icon: end", [this] {
    impl_->Undock();
    impl_->rootRoute.Reset(impl_->Live() != nullptr);
  });
}

bool TXEmbedIcon::TrayPresent() {
  return Guarded("xembed icon: tray", false, [] {
    xcb_connection_t* c = WorkerDisplay();
    if (!c) return false;
    const xcb_atom_t selection =
        InternAtom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreenNumber()));
    return SelectionOwner(c, selection) != 0;
  });
}

bool TXEmbedIcon::Dock(const TIcon& icon) { return impl_->Dock(icon); }

void TXEmbedIcon::Undock() { impl_->Undock(); }

bool TXEmbedIcon::Docked() const { return impl_->docked && impl_->Live() != nullptr; }

}  // namespace notilka::platform
