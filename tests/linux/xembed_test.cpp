// Our own X windows on the worker's loop: the XEmbed tray icon in a real
// tray (trayer) and our own popup menu, driven with real input through
// xdotool (XTEST), and checked from a connection of the test's own. Then
// the arithmetic beneath them as tables: the captions' mnemonics, the
// entries' boxes, the place on the screen, the keyboard's moves, the
// desktop's settings, the pictures' alpha and the events' windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ClassLibrary.h"
#include "platform/Guard.h"
#include "platform/OwnerThread.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/PopupLayout.h"
#include "platform/linux/PopupMenu.h"
#include "platform/linux/Worker.h"
#include "platform/linux/XEmbedIcon.h"
#include "platform/linux/XEvents.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XRequests.h"
#include "platform/linux/XSettings.h"

using namespace notilka::platform;
using namespace std::chrono_literals;

namespace {

template <class P>
bool WaitFor(P done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs `work` on the worker's loop and waits for it.
void OnLoop(const std::function<void()>& work) {
  ASSERT_TRUE(WorkerLoop() && WorkerLoop()->RunOnLoop(work));
}

void Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A program of the rig's, started and ended by its process id.
class TProgram {
 public:
  explicit TProgram(std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  ~TProgram() { End(); }
  pid_t Pid() const { return pid_; }
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::unique_ptr<TProgram> StartTrayer() {
  return std::make_unique<TProgram>(std::vector<std::string>{
      "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
      "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--expand", "false"});
}

// The test's own view of the display.
class TObserver {
 public:
  TObserver() : c_(xcb_connect(nullptr, nullptr)) {
    screen_ = ScreenOf(c_, DefaultScreenNumber());
    trayAtom_ = InternAtom(c_, "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreenNumber()));
  }
  ~TObserver() {
    ForgetCairoConnection(c_);  // a picture may have been painted on it
    ForgetAtoms(c_);
    xcb_disconnect(c_);
  }
  xcb_connection_t* C() const { return c_; }
  xcb_window_t Root() const { return screen_->root; }

  xcb_window_t TrayOwner() const {
    TXReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, trayAtom_), nullptr));
    return reply ? reply->owner : 0;
  }
  xcb_window_t Parent(xcb_window_t window) const {
    TXReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    return tree ? tree->parent : 0;
  }
  bool Exists(xcb_window_t window) const {
    TXReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, window), nullptr));
    return reply != nullptr;
  }
  bool Viewable(xcb_window_t window) const {
    TXReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // The window's box in root coordinates.
  TRect Box(xcb_window_t window) const {
    TXReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    TXReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, Root(), 0, 0), nullptr));
    if (!geometry || !at) return {};
    return TRect{at->dst_x, at->dst_y, at->dst_x + geometry->width,
                 at->dst_y + geometry->height};
  }
  // Every window in the tree made by the client of that resource base.
  std::vector<xcb_window_t> WindowsOf(std::uint32_t base, std::uint32_t mask) const {
    std::vector<xcb_window_t> out;
    std::vector<xcb_window_t> pending{Root()};
    while (!pending.empty()) {
      const xcb_window_t at = pending.back();
      pending.pop_back();
      TXReply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(c_, xcb_query_tree(c_, at), nullptr));
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if ((children[i] & ~mask) == base) out.push_back(children[i]);
        pending.push_back(children[i]);
      }
    }
    return out;
  }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_atom_t trayAtom_;
};

// What the worker's connection makes: its resource base and mask.
struct TClientIds {
  std::uint32_t base = 0;
  std::uint32_t mask = 0;
};
TClientIds WorkerIds() {
  TClientIds ids;
  OnLoop([&] {
    const xcb_setup_t* setup = xcb_get_setup(WorkerDisplay());
    ids.base = setup->resource_id_base;
    ids.mask = setup->resource_id_mask;
  });
  return ids;
}

class XWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartOwnerThread(nullptr)); }
  static void TearDownTestSuite() { StopOwnerThread(); }
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
    bool display = false;
    OnLoop([&] { display = WorkerDisplay() != nullptr; });
    ASSERT_TRUE(display);
    failures_ = FailureCount();
  }
  // No handler of ours failed under the guard.
  void TearDown() override {
    EXPECT_EQ(FailureCount(), failures_) << LastFailureReason();
  }
  TObserver observer_;
  std::uint32_t failures_ = 0;
};

// ---- The XEmbed icon ------------------------------------------------------------------------

struct TIconEvents {
  std::mutex lock;
  std::vector<std::string> seen;  // "appeared", "left-press x y", ...
  void Add(std::string what) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(std::move(what));
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  // What the pointer gave: the tray's announcement at its start ("appeared")
  // may come at any moment until the icon has docked with it.
  std::vector<std::string> Pointer() {
    std::vector<std::string> out;
    for (std::string& s : Seen()) {
      if (s != "appeared") out.push_back(std::move(s));
    }
    return out;
  }
  std::size_t Count(const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& s : Seen()) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    seen.clear();
  }
};

class XEmbedIconTest : public XWindowsTest {
 protected:
  void SetUp() override {
    XWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    trayer_ = StartTrayer();
    ASSERT_TRUE(WaitFor([&] { return observer_.TrayOwner() != 0; })) << "trayer did not start";
    OnLoop([&] {
      TXEmbedIcon::THandlers handlers;
      handlers.Appeared = [this] {
        events_.Add("appeared");
        if (redockOnAppear_) icon_->Dock(picture_);
      };
      handlers.LeftPress = [this](int x, int y) {
        events_.Add("left-press " + std::to_string(x) + " " + std::to_string(y));
      };
      handlers.LeftRelease = [this](int x, int y) {
        events_.Add("left-release " + std::to_string(x) + " " + std::to_string(y));
      };
      handlers.RightPress = [this](int x, int y) {
        events_.Add("right-press " + std::to_string(x) + " " + std::to_string(y));
        if (onRightPress_) onRightPress_(x, y);
      };
      icon_ = std::make_unique<TXEmbedIcon>(std::move(handlers));
    });
  }
  void TearDown() override {
    OnLoop([&] { icon_.reset(); });
    trayer_.reset();
    XWindowsTest::TearDown();
  }

  bool Docked() {
    bool docked = false;
    OnLoop([&] { docked = icon_->Docked(); });
    return docked;
  }
  // Our one icon window, once it sits in the tray.
  xcb_window_t DockedWindow() {
    const TClientIds ids = WorkerIds();
    xcb_window_t found = 0;
    WaitFor([&] {
      const xcb_window_t owner = observer_.TrayOwner();
      for (xcb_window_t w : observer_.WindowsOf(ids.base, ids.mask)) {
        const xcb_window_t parent = observer_.Parent(w);
        if (owner && parent != observer_.Root() && (parent & ~ids.mask) == (owner & ~ids.mask) &&
            observer_.Viewable(w)) {
          found = w;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::unique_ptr<TProgram> trayer_;
  std::unique_ptr<TXEmbedIcon> icon_;
  TIcon picture_;
  TIconEvents events_;
  bool redockOnAppear_ = false;
  std::function<void(int x, int y)> onRightPress_;
};

TEST_F(XEmbedIconTest, DocksInTheTrayWithItsSizeHintsAndTheSizeTheTrayGives) {
  bool present = false, docked = false;
  OnLoop([&] {
    present = TXEmbedIcon::TrayPresent();
    docked = icon_->Dock(picture_);
  });
  EXPECT_TRUE(present);
  EXPECT_TRUE(docked);
  const xcb_window_t window = DockedWindow();
  ASSERT_NE(window, 0u) << "the icon window did not get a parent of trayer's";

  // WM_NORMAL_HINTS: a minimum size of 16 at least (flag PMinSize).
  const std::vector<std::uint32_t> hints =
      ReadCardinals(observer_.C(), window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
  ASSERT_GE(hints.size(), 18u);
  EXPECT_TRUE(hints[0] & (1u << 4));
  EXPECT_GE(hints[5], 16u);
  EXPECT_GE(hints[6], 16u);
  const xcb_atom_t info = InternAtom(observer_.C(), "_XEMBED_INFO");
  EXPECT_EQ(ReadCardinals(observer_.C(), window, info, info),
            (std::vector<std::uint32_t>{0, 1}));
  // The process it belongs to: a tray's icons are otherwise told apart only
  // by their client.
  EXPECT_EQ(ReadCardinals(observer_.C(), window, InternAtom(observer_.C(), "_NET_WM_PID"),
                          XCB_ATOM_CARDINAL),
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(::getpid())}));
  // The tray gave more than a pixel.
  const TRect box = observer_.Box(window);
  EXPECT_GE(box.Right - box.Left, 16);
  EXPECT_GE(box.Bottom - box.Top, 16);

  // Docking again redraws: no second window.
  OnLoop([&] { EXPECT_TRUE(icon_->Dock(picture_)); });
  const TClientIds ids = WorkerIds();
  EXPECT_EQ(observer_.WindowsOf(ids.base, ids.mask).size(), 1u);

  OnLoop([&] { icon_->Undock(); });
  EXPECT_FALSE(Docked());
  EXPECT_TRUE(WaitFor([&] { return observer_.WindowsOf(ids.base, ids.mask).empty(); }));
}

TEST_F(XEmbedIconTest, AClickAndADoubleClickArriveAsPressesAndReleasesInRootCoordinates) {
  OnLoop([&] { icon_->Dock(picture_); });
  const xcb_window_t window = DockedWindow();
  ASSERT_NE(window, 0u);
  // The tray may still move and size the icon after it shows: the box once
  // it has kept still for a while.
  TRect box = observer_.Box(window);
  int still = 0;
  ASSERT_TRUE(WaitFor([&] {
    const TRect now = observer_.Box(window);
    still = now == box ? still + 1 : 0;
    box = now;
    return still >= 10 && box.Right - box.Left >= 16;
  }));
  const int x = (box.Left + box.Right) / 2, y = (box.Top + box.Bottom) / 2;
  Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
  Xdotool("click 1");
  std::string at(" ");
  at.append(std::to_string(x)).append(" ").append(std::to_string(y));
  ASSERT_TRUE(WaitFor([&] { return events_.Count("left-release") == 1; }));
  EXPECT_EQ(events_.Pointer(), (std::vector<std::string>{"left-press" + at, "left-release" + at}));

  events_.Clear();
  Xdotool("click --repeat 2 --delay 80 1");
  ASSERT_TRUE(WaitFor([&] { return events_.Count("left-release") == 2; }));
  EXPECT_EQ(events_.Pointer(), (std::vector<std::string>{"left-press" + at, "left-release" + at,
                                                         "left-press" + at, "left-release" + at}));

  events_.Clear();
  Xdotool("click 3");
  ASSERT_TRUE(WaitFor([&] { return events_.Count("right-press") == 1; }));
  EXPECT_EQ(events_.Pointer(), (std::vector<std::string>{"right-press" + at}));
}

TEST_F(XEmbedIconTest, TheTrayGoingAndComingBackUndocksThenAppearsAndDocksAgain) {
  redockOnAppear_ = true;
  OnLoop([&] { icon_->Dock(picture_); });
  const xcb_window_t first = DockedWindow();
  ASSERT_NE(first, 0u);
  const TClientIds ids = WorkerIds();
  // The tray's own announcement at its start may have come before the dock.
  events_.Clear();

  trayer_->End();
  ASSERT_TRUE(WaitFor([&] { return !Docked(); })) << "still docked after the tray went";
  bool present = true;
  OnLoop([&] { present = TXEmbedIcon::TrayPresent(); });
  EXPECT_FALSE(present);
  // Nothing of ours is left on the root (the save-set brings the window back there).
  EXPECT_TRUE(WaitFor([&] { return observer_.WindowsOf(ids.base, ids.mask).empty(); }));
  EXPECT_EQ(events_.Count("appeared"), 0u);

  trayer_ = StartTrayer();
  ASSERT_TRUE(WaitFor([&] { return events_.Count("appeared") == 1; }));
  const xcb_window_t second = DockedWindow();
  ASSERT_NE(second, 0u) << "no new dock in the tray that came back";
  EXPECT_TRUE(Docked());
  EXPECT_EQ(observer_.WindowsOf(ids.base, ids.mask).size(), 1u);
}

TEST_F(XWindowsTest, WithoutATrayTheIconDoesNotDockAndAppearsWhenOneComes) {
  TIconEvents events;
  std::unique_ptr<TXEmbedIcon> icon;
  TIcon picture;
  bool docked = true, present = true;
  OnLoop([&] {
    TXEmbedIcon::THandlers handlers;
    handlers.Appeared = [&] { events.Add("appeared"); };
    icon = std::make_unique<TXEmbedIcon>(std::move(handlers));
    present = TXEmbedIcon::TrayPresent();
    docked = icon->Dock(picture);
  });
  EXPECT_FALSE(present);
  EXPECT_FALSE(docked);
  auto trayer = StartTrayer();
  EXPECT_TRUE(WaitFor([&] { return events.Count("appeared") == 1; }));
  OnLoop([&] { icon.reset(); });
}

// ---- Events held inside a call ---------------------------------------------------------------

// What a call holds goes to its routes at the loop's next reading, in the
// order the server sent it, after what was held before and before what
// came later; the routes get nothing while the call runs, and the call
// sees each event once.
TEST_F(XWindowsTest, EventsHeldInACallReachTheirRoutesLaterInTheirOrder) {
  xcb_connection_t* t = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(t));
  xcb_window_t window = 0;
  std::vector<xcb_atom_t> routed;  // loop thread; read after an OnLoop
  std::unique_ptr<TXEventRoute> route;
  OnLoop([&] {
    xcb_connection_t* c = WorkerDisplay();
    window = xcb_generate_id(c);
    xcb_create_window(c, 0, window, ScreenOf(c, 0)->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    route = std::make_unique<TXEventRoute>(
        c, window, XCB_EVENT_MASK_PROPERTY_CHANGE, [&](const xcb_generic_event_t& e) {
          if ((e.response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            routed.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(e).atom);
          }
        });
    xcb_flush(c);
  });
  const auto change = [&](xcb_atom_t property) {
    const char value = 'x';
    xcb_change_property(t, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8, 1,
                        &value);
    std::free(xcb_get_input_focus_reply(t, xcb_get_input_focus(t), nullptr));
  };
  std::vector<xcb_atom_t> seen;  // by the calls' `wanted`
  const auto holdUntil = [&](std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    bool wanted = false;
    while (seen.size() < count && std::chrono::steady_clock::now() < end) {
      wanted = HoldXEvents(WorkerDisplay(), [&](const xcb_generic_event_t& e) {
                 if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
                 const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                 if (p.window != window) return false;
                 seen.push_back(p.atom);
                 return p.atom == XCB_ATOM_CUT_BUFFER1;
               }) || wanted;
      std::this_thread::sleep_for(5ms);
    }
    return wanted;
  };
  bool firstWanted = false, laterWanted = true;
  std::size_t routedInside = 1;
  OnLoop([&] {
    change(XCB_ATOM_CUT_BUFFER0);
    change(XCB_ATOM_CUT_BUFFER1);
    firstWanted = holdUntil(2);
    change(XCB_ATOM_CUT_BUFFER2);
    laterWanted = holdUntil(3);  // the one wanted was held by the call before
    routedInside = routed.size();
    ReadXEventsLater();
  });
  OnLoop([&] { change(XCB_ATOM_CUT_BUFFER3); });  // read straight from the connection
  EXPECT_TRUE(WaitFor([&] {
    std::size_t n = 0;
    OnLoop([&] { n = routed.size(); });
    return n >= 4;
  }));
  OnLoop([&] {
    EXPECT_EQ(routedInside, 0u);
    EXPECT_TRUE(firstWanted);
    EXPECT_FALSE(laterWanted);
    EXPECT_EQ(seen, (std::vector<xcb_atom_t>{XCB_ATOM_CUT_BUFFER0, XCB_ATOM_CUT_BUFFER1,
                                             XCB_ATOM_CUT_BUFFER2}));
    EXPECT_EQ(routed, (std::vector<xcb_atom_t>{XCB_ATOM_CUT_BUFFER0, XCB_ATOM_CUT_BUFFER1,
                                               XCB_ATOM_CUT_BUFFER2, XCB_ATOM_CUT_BUFFER3}));
    route.reset();
    xcb_destroy_window(WorkerDisplay(), window);
    xcb_flush(WorkerDisplay());
  });
  xcb_disconnect(t);
}

// ---- Pictures onto a drawable -----------------------------------------------------------------

TEST_F(XWindowsTest, APictureIsPaintedWithItsAlphaOverTheDrawable) {
  xcb_connection_t* c = observer_.C();
  xcb_screen_t* screen = ScreenOf(c, DefaultScreenNumber());
  xcb_visualtype_t* visual = FindVisual(screen, screen->root_visual, nullptr);
  ASSERT_NE(visual, nullptr);
  ASSERT_EQ(screen->root_depth, 24);
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, screen->root, 4, 2);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t black = 0;
  xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &black);
  const xcb_rectangle_t all{0, 0, 4, 2};
  xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);

  TArgbImage image;
  image.Width = 2;
  image.Height = 1;
  image.Pixels = {0xFFFF0000, 0x8000FF00};  // opaque red, half-transparent green
  ASSERT_TRUE(PaintArgbImage(c, pixmap, visual, 4, 2, image, 1, 1));
  TXReply<xcb_get_image_reply_t> got(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, 4, 2, ~0u), nullptr));
  ASSERT_NE(got, nullptr);
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(got.get()));
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);         // untouched
  EXPECT_EQ(pixels[5] & 0xFFFFFF, 0xFF0000u);  // (1, 1)
  const std::uint32_t green = pixels[6] & 0xFFFFFF;
  EXPECT_EQ(green & 0xFF00FF, 0u);
  EXPECT_NEAR(static_cast<int>(green >> 8), 0x80, 2);
  EXPECT_EQ(pixels[7] & 0xFFFFFF, 0u);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
  xcb_flush(c);
}

TEST(XPaint, PremultipliedTakesEachChannelByItsAlpha) {
  struct TCase {
    std::uint32_t in, out;
  } cases[] = {
      {0xFF123456, 0xFF123456}, {0x00FFFFFF, 0x00000000}, {0x80FF0080, 0x80800040},
      {0x01FFFFFF, 0x01010101}, {0xFE000000, 0xFE000000},
  };
  for (const TCase& c : cases) {
    TArgbImage image;
    image.Width = image.Height = 1;
    image.Pixels = {c.in};
    EXPECT_EQ(Premultiplied(image), std::vector<std::uint32_t>{c.out}) << std::hex << c.in;
  }
  TArgbImage torn;
  torn.Width = 2;
  torn.Height = 2;
  torn.Pixels = {0xFF000000};
  EXPECT_TRUE(Premultiplied(torn).empty());
  EXPECT_TRUE(Premultiplied(TArgbImage{}).empty());
}

// ---- The popup menu -----------------------------------------------------------------------------

// A menu as the component builds one, with what each click saw.
class TTestMenu {
 public:
  explicit TTestMenu(std::vector<std::u16string> captions, std::vector<bool> enabled = {}) {
    menu = new TPopupMenu(&owner);
    for (std::size_t i = 0; i < captions.size(); ++i) {
      auto* item = new TMenuItem(menu);
      item->Caption = captions[i];
      if (i < enabled.size()) item->Enabled = enabled[i];
      item->OnClick = [this, i](TComponent*) {
        clicks.push_back(static_cast<int>(i));
        // The window is gone before the click: asked on the worker's own
        // connection, whose requests the server serves in order.
        bool alive = PopupMenuOpen();
        if (window) {
          xcb_connection_t* c = WorkerDisplay();
          TXReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
              c, xcb_get_window_attributes(c, window), nullptr));
          alive = alive || reply != nullptr;
        }
        openAtClick.push_back(alive);
        if (onClick) onClick();
      };
      menu->Add(item);
    }
  }
  TComponent owner{nullptr};
  TPopupMenu* menu;
  std::vector<int> clicks;  // loop thread; read after an OnLoop
  std::vector<bool> openAtClick;
  xcb_window_t window = 0;  // the popup's, when the test knows it
  std::function<void()> onClick;
};

const std::vector<std::u16string> kStandardCaptions = {
    u"Закрыть 1C", u"Спрятать окно 1С", u"Показать окно 1С", u"Внешнее событие 1",
    u"Внешнее событие 2"};

class PopupMenuTest : public XWindowsTest {
 protected:
  void TearDown() override {
    OnLoop([] { ClosePopupMenu(); });
    XWindowsTest::TearDown();
  }
  bool Open() {
    bool open = false;
    OnLoop([&] { open = PopupMenuOpen(); });
    return open;
  }
  std::vector<int> Clicks(TTestMenu& menu) {
    std::vector<int> clicks;
    OnLoop([&] { clicks = menu.clicks; });
    return clicks;
  }
  // The popup window: ours, on the root, viewable.
  xcb_window_t PopupWindow() {
    const TClientIds ids = WorkerIds();
    for (xcb_window_t w : observer_.WindowsOf(ids.base, ids.mask)) {
      if (observer_.Parent(w) == observer_.Root() && observer_.Viewable(w)) return w;
    }
    return 0;
  }
  bool Show(TTestMenu& menu, int x, int y) {
    bool shown = false;
    OnLoop([&] { shown = ShowPopupMenu(*menu.menu, x, y); });
    return shown;
  }
};

TEST_F(PopupMenuTest, OpensAtThePointAndIsKeptInsideTheScreenNearItsEdges) {
  TTestMenu menu(kStandardCaptions);
  const TRect screen{0, 0, 1024, 768};  // the rig's, with no panel
  struct TCase {
    int x, y;
    const char* where;
  } cases[] = {{100, 100, "inside"}, {1020, 100, "right edge"}, {100, 760, "bottom edge"},
               {1023, 767, "corner"}, {-50, -50, "off the top left"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(Show(menu, c.x, c.y));
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = PopupWindow()) != 0; }));
    const TRect box = observer_.Box(window);
    const int width = box.Right - box.Left, height = box.Bottom - box.Top;
    EXPECT_GE(height, 5 * kPopupEntryMinHeight);
    EXPECT_EQ((TPoint{box.Left, box.Top}),
              PlacePopup(TPoint{c.x, c.y}, TSize{width, height}, screen));
    EXPECT_GE(box.Left, screen.Left);
    EXPECT_GE(box.Top, screen.Top);
    EXPECT_LE(box.Right, screen.Right);
    EXPECT_LE(box.Bottom, screen.Bottom);
    OnLoop([] { ClosePopupMenu(); });
    EXPECT_FALSE(Open());
  }
  EXPECT_TRUE(Clicks(menu).empty());
}

TEST_F(PopupMenuTest, TakesTheKeyboardAndPicksWithEnterAfterTheWindowHasGone) {
  struct TCase {
    std::vector<bool> enabled;
    const char* keys;
    std::vector<int> clicks;
  } cases[] = {
      {{true, true, true, true, true}, "Down Down Return", {1}},
      {{true, true, true, true, true}, "Up Return", {4}},  // from none, up is the last
      {{true, true, true, true, true}, "Up Down Return", {0}},  // round the end
      {{true, false, true, true, true}, "Down Down Return", {2}},  // a disabled one skipped
      {{true, true, true, true, true}, "Down Escape", {}},
      {{true, true, true, true, true}, "Return", {}},  // nothing chosen yet
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.keys);
    TTestMenu menu(kStandardCaptions, c.enabled);
    ASSERT_TRUE(Show(menu, 200, 200));
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = PopupWindow()) != 0; }));
    OnLoop([&] { menu.window = window; });
    Xdotool(std::string("key --delay 30 ") + c.keys);
    const bool closes = std::string(c.keys).find("Return") == std::string::npos ||
                        !c.clicks.empty();
    if (closes) {
      EXPECT_TRUE(WaitFor([&] { return !Open(); }));
    } else {
      std::this_thread::sleep_for(200ms);
      EXPECT_TRUE(Open());
    }
    EXPECT_EQ(Clicks(menu), c.clicks);
    OnLoop([&] {
      EXPECT_EQ(menu.openAtClick.size(), c.clicks.size());
      for (bool open : menu.openAtClick) EXPECT_FALSE(open);
      ClosePopupMenu();
    });
    EXPECT_TRUE(WaitFor([&] { return PopupWindow() == 0; }));
  }
}

TEST_F(PopupMenuTest, AClickOnAnEntryPicksItAndAClickOutsideClosesIt) {
  TTestMenu menu(kStandardCaptions, {true, true, false, true, true});
  const TPopupLayout layout = LayoutPopup(std::vector<TSize>(5, TSize{60, 14}));
  auto clickAt = [&](int entry, int dx = 0) {
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = PopupWindow()) != 0; }));
    const TRect box = observer_.Box(window);
    const TRect& e = layout.Entries[static_cast<std::size_t>(entry)];
    Xdotool("mousemove " + std::to_string(box.Left + e.Left + 10 + dx) + " " +
            std::to_string(box.Top + (e.Top + e.Bottom) / 2));
    Xdotool("click 1");
  };

  ASSERT_TRUE(Show(menu, 300, 300));
  clickAt(3);
  EXPECT_TRUE(WaitFor([&] { return !Open(); }));
  EXPECT_EQ(Clicks(menu), std::vector<int>{3});

  // A disabled entry takes the click and stays open.
  ASSERT_TRUE(Show(menu, 300, 300));
  clickAt(2);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Open());
  EXPECT_EQ(Clicks(menu), std::vector<int>{3});

  // Outside: closed, nothing picked.
  Xdotool("mousemove 50 700");
  Xdotool("click 1");
  EXPECT_TRUE(WaitFor([&] { return !Open(); }));
  EXPECT_TRUE(WaitFor([&] { return PopupWindow() == 0; }));
  EXPECT_EQ(Clicks(menu), std::vector<int>{3});
}

TEST_F(PopupMenuTest, TheMenuMayGoInsideItsClickAndWhileItIsOpen) {
  // The click destroys the menu it came from.
  auto menu = std::make_unique<TTestMenu>(kStandardCaptions);
  TTestMenu* raw = menu.get();
  bool clicked = false;
  raw->onClick = [&] {
    clicked = true;
    delete raw->menu;
  };
  ASSERT_TRUE(Show(*raw, 200, 200));
  ASSERT_TRUE(WaitFor([&] { return PopupWindow() != 0; }));
  Xdotool("key --delay 30 Down Return");
  EXPECT_TRUE(WaitFor([&] { return !Open(); }));
  OnLoop([&] { EXPECT_TRUE(clicked); });

  // The menu destroyed while its window is open: the window goes, nothing is picked.
  TTestMenu other(kStandardCaptions);
  ASSERT_TRUE(Show(other, 200, 200));
  ASSERT_TRUE(WaitFor([&] { return PopupWindow() != 0; }));
  OnLoop([&] {
    delete other.menu;
    EXPECT_FALSE(PopupMenuOpen());
  });
  EXPECT_TRUE(WaitFor([&] { return PopupWindow() == 0; }));
  Xdotool("key Return");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Clicks(other).empty());
}

TEST_F(PopupMenuTest, AHundredOpeningsLeaveNoWindowBehind) {
  TTestMenu menu(kStandardCaptions);
  const TClientIds ids = WorkerIds();
  const std::size_t before = observer_.WindowsOf(ids.base, ids.mask).size();
  for (int i = 0; i < 100; ++i) {
    OnLoop([&] {
      ASSERT_TRUE(ShowPopupMenu(*menu.menu, 100 + i, 100));
      // Opening again closes the one open.
      if (i % 2) {
        ASSERT_TRUE(ShowPopupMenu(*menu.menu, 100, 100 + i));
      }
      ClosePopupMenu();
    });
  }
  // The server has done every request of the worker's once a round trip of its own returns.
  OnLoop([] {
    TXReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
        WorkerDisplay(), xcb_get_input_focus(WorkerDisplay()), nullptr));
  });
  EXPECT_EQ(observer_.WindowsOf(ids.base, ids.mask).size(), before);
  EXPECT_TRUE(Clicks(menu).empty());
}

// The tray's path: a right press on the icon opens the menu there, while
// the press's own grab is ours; the release that follows picks nothing.
TEST_F(XEmbedIconTest, ARightPressOnTheIconOpensTheMenuAndItsReleasePicksNothing) {
  TTestMenu menu(kStandardCaptions);
  onRightPress_ = [&](int x, int y) { EXPECT_TRUE(ShowPopupMenu(*menu.menu, x, y)); };
  OnLoop([&] { icon_->Dock(picture_); });
  const xcb_window_t window = DockedWindow();
  ASSERT_NE(window, 0u);
  const TRect box = observer_.Box(window);
  Xdotool("mousemove " + std::to_string((box.Left + box.Right) / 2) + " " +
          std::to_string((box.Top + box.Bottom) / 2));
  Xdotool("click 3");
  bool open = false;
  ASSERT_TRUE(WaitFor([&] {
    OnLoop([&] { open = PopupMenuOpen(); });
    return open;
  }));
  std::this_thread::sleep_for(150ms);
  OnLoop([&] { open = PopupMenuOpen(); });
  EXPECT_TRUE(open) << "the release closed the menu";
  // The keyboard is the menu's.
  Xdotool("key --delay 30 Down Down Down Return");
  ASSERT_TRUE(WaitFor([&] {
    OnLoop([&] { open = PopupMenuOpen(); });
    return !open;
  }));
  std::vector<int> clicks;
  OnLoop([&] { clicks = menu.clicks; });
  EXPECT_EQ(clicks, std::vector<int>{2});
}

TEST_F(PopupMenuTest, AMenuWithNothingShownDoesNotOpen) {
  TTestMenu menu({u"a"});
  menu.menu->Item(0)->Visible = false;
  EXPECT_FALSE(Show(menu, 10, 10));
  EXPECT_FALSE(Open());
}

// ---- The arithmetic -----------------------------------------------------------------------------

TEST(PopupLayout, CaptionsShowTheirMnemonicsAsWindowsDoes) {
  struct TCase {
    std::u16string caption;
    std::u16string text;
    int mnemonic;
  } cases[] = {
      {u"Закрыть 1C", u"Закрыть 1C", -1},
      {u"&Open", u"Open", 0},
      {u"Save &As", u"Save As", 5},
      {u"a&&b", u"a&b", -1},
      {u"end&", u"end", -1},
      {u"&&&x", u"&x", 1},
      {u"&a&b", u"ab", 1},  // the last one marked
      {u"&", u"", -1},
      {u"", u"", -1},
      {u"&Спрятать", u"Спрятать", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MenuCaption(c.caption), (TMenuCaption{c.text, c.mnemonic}));
  }
}

TEST(PopupLayout, EntriesStackUnderTheFrameWithTheirTextCentred) {
  const TPopupLayout layout = LayoutPopup({{100, 14}, {140, 30}, {20, 13}});
  const int top = kPopupBorder + kPopupPadding;
  const int width = kPopupTextLeft + 140 + kPopupTextRight;
  ASSERT_EQ(layout.Entries.size(), 3u);
  // Short text: the least height; tall text: its own with the padding.
  EXPECT_EQ(layout.Entries[0], (TRect{kPopupBorder, top, kPopupBorder + width, top + 22}));
  EXPECT_EQ(layout.Entries[1],
            (TRect{kPopupBorder, top + 22, kPopupBorder + width, top + 22 + 38}));
  EXPECT_EQ(layout.Entries[2],
            (TRect{kPopupBorder, top + 60, kPopupBorder + width, top + 82}));
  EXPECT_EQ(layout.TextOrigins[0], (TPoint{kPopupBorder + kPopupTextLeft, top + 4}));
  EXPECT_EQ(layout.TextOrigins[1], (TPoint{kPopupBorder + kPopupTextLeft, top + 22 + 4}));
  EXPECT_EQ(layout.TextOrigins[2], (TPoint{kPopupBorder + kPopupTextLeft, top + 60 + 4}));
  EXPECT_EQ(layout.Size, (TSize{width + 2 * kPopupBorder, top + 82 + kPopupPadding + kPopupBorder}));
  // Narrow captions: the least width.
  EXPECT_EQ(LayoutPopup({{1, 10}}).Size.Width, kPopupMinWidth);
}

// Every length at a DPI as the alerts scale theirs (halves away from zero),
// the font's size with them; 96 DPI, and a DPI that is no DPI, as drawn at 96.
TEST(PopupLayout, LengthsAndTheFontFollowTheDpi) {
  struct TCase {
    int dpi;
    TPopupMetrics metrics;  // border, padding, entry, text padding, left, right, width
    int font;               // "Sans 10" in pango's units
  } cases[] = {
      {96, {1, 2, 22, 4, 28, 24, 80}, 10 * 1024},
      {120, {1, 3, 28, 5, 35, 30, 100}, 12800},
      {144, {2, 3, 33, 6, 42, 36, 120}, 15 * 1024},
      {192, {2, 4, 44, 8, 56, 48, 160}, 20 * 1024},
      {0, {1, 2, 22, 4, 28, 24, 80}, 10 * 1024},
      {-144, {1, 2, 22, 4, 28, 24, 80}, 10 * 1024},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dpi);
    const TPopupMetrics m = PopupMetrics(c.dpi);
    EXPECT_EQ(m, c.metrics) << m.Border << " " << m.Padding << " " << m.EntryMinHeight << " "
                            << m.EntryTextPadding << " " << m.TextLeft << " " << m.TextRight
                            << " " << m.MinWidth;
    EXPECT_EQ(PopupFontSize(10 * 1024, c.dpi), c.font);
  }
  EXPECT_EQ(PopupMetrics(96), TPopupMetrics{});
  EXPECT_EQ(PopupFontSize(1, 40), 1) << "never none";

  // At 144 DPI, text of 1.5 times the size: a window of about 1.5 times the
  // size, its frame two pixels.
  const TPopupLayout at96 = LayoutPopup({{100, 14}, {140, 16}});
  const TPopupLayout at144 = LayoutPopup({{150, 21}, {210, 24}}, PopupMetrics(144));
  EXPECT_EQ(at96.Size, (TSize{194, 52}));
  EXPECT_EQ(at96.Border, 1);
  EXPECT_EQ(at144.Size, (TSize{292, 79}));
  EXPECT_EQ(at144.Border, 2);
  EXPECT_EQ(at144.Entries[0], (TRect{2, 5, 290, 38}));
  EXPECT_EQ(at144.Entries[1], (TRect{2, 38, 290, 74}));
  EXPECT_EQ(at144.TextOrigins[0], (TPoint{44, 5 + 6}));
  EXPECT_EQ(at144.TextOrigins[1], (TPoint{44, 38 + 6}));
  EXPECT_EQ(LayoutPopup({{1, 10}}, PopupMetrics(192)).Size.Width, 160);
}

TEST(PopupLayout, ThePlaceKeepsTheMenuInsideTheWorkArea) {
  const TSize size{150, 120};
  struct TCase {
    TPoint at;
    TRect area;
    TPoint place;
    const char* what;
  } cases[] = {
      {{100, 100}, {0, 0, 1024, 768}, {100, 100}, "fits: its corner at the point"},
      {{1000, 100}, {0, 0, 1024, 768}, {850, 100}, "right edge: left of the point"},
      {{100, 700}, {0, 0, 1024, 768}, {100, 580}, "bottom edge: above the point"},
      {{1023, 767}, {0, 0, 1024, 768}, {873, 647}, "the tray's corner: up and left"},
      {{874, 648}, {0, 0, 1024, 768}, {874, 648}, "just fits"},
      {{875, 649}, {0, 0, 1024, 768}, {725, 529}, "one pixel too far"},
      {{100, 740}, {0, 0, 1024, 740}, {100, 620}, "a panel below: above it"},
      {{100, 5}, {0, 30, 1024, 768}, {100, 30}, "a panel above: below it"},
      {{100, 50}, {0, 0, 1024, 100}, {100, 0}, "too low an area: its top wins"},
      {{100, 100}, {0, 0, 100, 768}, {0, 100}, "too narrow an area: its left wins"},
      {{-40, -40}, {0, 0, 1024, 768}, {0, 0}, "off the screen: moved in"},
      {{1100, 100}, {1024, 0, 2048, 768}, {1100, 100}, "a second screen"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PlacePopup(c.at, size, c.area), c.place) << c.what;
}

TEST(PopupLayout, ThePointerFindsTheEntryUnderIt) {
  const TPopupLayout layout = LayoutPopup({{50, 14}, {50, 14}});
  const TRect& first = layout.Entries[0];
  struct TCase {
    TPoint at;
    int entry;
  } cases[] = {
      {{0, 0}, -1},                                   // the frame
      {{first.Left, first.Top}, 0},
      {{first.Right - 1, first.Bottom - 1}, 0},
      {{first.Left, first.Bottom}, 1},                // the next one starts there
      {{first.Right, first.Top}, -1},                 // the right frame
      {{first.Left, layout.Entries[1].Bottom}, -1},   // the padding below
      {{-5, 10}, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EntryAt(layout, c.at), c.entry) << c.at.Left << "," << c.at.Top;
  }
}

TEST(PopupLayout, TheArrowsMoveRoundTheEndsOverTheEnabledEntries) {
  const std::vector<bool> some{false, true, false, true, false};
  struct TCase {
    std::vector<bool> enabled;
    int current, step, next;
  } cases[] = {
      {some, -1, +1, 1}, {some, -1, -1, 3}, {some, 1, +1, 3}, {some, 3, +1, 1},
      {some, 1, -1, 3},  {some, 3, -1, 1},  {some, 0, +1, 1}, {some, 9, +1, 1},
      {{true}, 0, +1, 0}, {{false, false}, -1, +1, -1}, {{}, -1, +1, -1},
      {{true, true}, 1, 0, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(NextEntry(c.enabled, c.current, c.step), c.next)
        << "from " << c.current << " by " << c.step;
  }
}

// XSETTINGS' bytes as a manager writes them, in either byte order.
class TSettingsBlob {
 public:
  explicit TSettingsBlob(bool msbFirst) : msb_(msbFirst) {
    bytes.push_back(msbFirst ? 1 : 0);
    bytes.insert(bytes.end(), 3, 0);
    Card32(7);  // serial
    Card32(0);  // the count, set as settings come
  }
  TSettingsBlob& Integer(const std::string& name, std::int32_t value) {
    Head(0, name);
    Card32(static_cast<std::uint32_t>(value));
    return Counted();
  }
  TSettingsBlob& Text(const std::string& name, const std::string& value) {
    Head(1, name);
    Card32(static_cast<std::uint32_t>(value.size()));
    Padded(value);
    return Counted();
  }
  TSettingsBlob& Color(const std::string& name) {
    Head(2, name);
    bytes.insert(bytes.end(), 8, 0x11);
    return Counted();
  }
  std::vector<std::uint8_t> bytes;

 private:
  void Card16(std::uint32_t v) {
    for (int i = 0; i < 2; ++i) bytes.push_back((v >> (8 * (msb_ ? 1 - i : i))) & 0xFF);
  }
  void Card32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * (msb_ ? 3 - i : i))) & 0xFF);
  }
  void Padded(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.insert(bytes.end(), (4 - s.size() % 4) % 4, 0);
  }
  void Head(std::uint8_t type, const std::string& name) {
    bytes.push_back(type);
    bytes.push_back(0);
    Card16(static_cast<std::uint32_t>(name.size()));
    Padded(name);
    Card32(1);  // last change
  }
  TSettingsBlob& Counted() {
    ++count_;
    for (int i = 0; i < 4; ++i) {
      bytes[8 + static_cast<std::size_t>(i)] = (count_ >> (8 * (msb_ ? 3 - i : i))) & 0xFF;
    }
    return *this;
  }
  bool msb_;
  std::uint32_t count_ = 0;
};

TEST(XSettings, SettingsAreFoundByNameInEitherByteOrderAndTornBytesGiveNone) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    TSettingsBlob blob(msb);
    blob.Color("Gtk/Color").Integer("Net/DoubleClickTime", 250).Text("Gtk/FontName", "Cantarell 11")
        .Text("Net/ThemeName", "Adwaita");
    auto font = FindXSetting(blob.bytes, "Gtk/FontName");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->Kind, TXSetting::TKind::Text);
    EXPECT_EQ(font->Text, "Cantarell 11");
    auto click = FindXSetting(blob.bytes, "Net/DoubleClickTime");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->Kind, TXSetting::TKind::Integer);
    EXPECT_EQ(click->Integer, 250);
    EXPECT_EQ(FindXSetting(blob.bytes, "Net/ThemeName")->Text, "Adwaita");
    EXPECT_FALSE(FindXSetting(blob.bytes, "Gtk/Missing"));
    EXPECT_FALSE(FindXSetting(blob.bytes, "Gtk/Font"));  // a prefix is no name

    // Cut anywhere inside the font's value or before: none, and no read past the end.
    for (std::size_t cut = 0; cut < blob.bytes.size() - 8; ++cut) {
      std::vector<std::uint8_t> torn(blob.bytes.begin(),
                                     blob.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const auto found = FindXSetting(torn, "Net/ThemeName");
      EXPECT_FALSE(found) << cut;
    }
  }
  // A count larger than what follows, an unknown type, a bad byte order.
  TSettingsBlob big(false);
  big.Text("a", "b");
  big.bytes[8] = 0xFF;
  EXPECT_TRUE(FindXSetting(big.bytes, "a"));
  EXPECT_FALSE(FindXSetting(big.bytes, "z"));
  TSettingsBlob odd(false);
  odd.Integer("x", 1);
  odd.bytes[12] = 9;
  EXPECT_FALSE(FindXSetting(odd.bytes, "x"));
  TSettingsBlob order(false);
  order.Integer("x", 1);
  order.bytes[0] = 2;
  EXPECT_FALSE(FindXSetting(order.bytes, "x"));
}

// The desktop as the popup reads it: the root's _NET_WORKAREA (put back
// afterwards), and a settings manager of the test's own for the default
// screen, gone with its connection.
class PopupDesktopTest : public PopupMenuTest {
 protected:
  void SetUp() override {
    PopupMenuTest::SetUp();
    if (HasFatalFailure()) return;
    c_ = observer_.C();
    workArea_ = InternAtom(c_, "_NET_WORKAREA");
    saved_ = ReadCardinals(c_, observer_.Root(), workArea_, XCB_ATOM_CARDINAL);
    const std::vector<std::uint8_t> resources =
        ReadBytes(c_, observer_.Root(), XCB_ATOM_RESOURCE_MANAGER);
    savedResources_.assign(resources.begin(), resources.end());
  }
  void TearDown() override {
    if (c_) {
      if (saved_.empty()) {
        xcb_delete_property(c_, observer_.Root(), workArea_);
      } else {
        SetWorkArea(saved_);
      }
      SetResources(savedResources_);
      Sync(c_);
    }
    manager_.reset();
    PopupMenuTest::TearDown();
  }
  // Every desktop's work area the same.
  void SetWorkArea(const TRect& r) {
    const std::vector<std::uint32_t> desktops = ReadCardinals(
        c_, observer_.Root(), InternAtom(c_, "_NET_NUMBER_OF_DESKTOPS"), XCB_ATOM_CARDINAL);
    std::vector<std::uint32_t> words;
    for (std::uint32_t k = 0; k < (desktops.empty() ? 1 : desktops[0]); ++k) {
      words.insert(words.end(), {static_cast<std::uint32_t>(r.Left),
                                 static_cast<std::uint32_t>(r.Top),
                                 static_cast<std::uint32_t>(r.Right - r.Left),
                                 static_cast<std::uint32_t>(r.Bottom - r.Top)});
    }
    SetWorkArea(words);
  }
  void SetWorkArea(const std::vector<std::uint32_t>& words) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, observer_.Root(), workArea_,
                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(words.size()),
                        words.data());
    Sync(c_);
  }
  // The root's X resources, as xrdb writes them; none for an empty text.
  void SetResources(const std::string& text) {
    if (text.empty()) {
      xcb_delete_property(c_, observer_.Root(), XCB_ATOM_RESOURCE_MANAGER);
    } else {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, observer_.Root(), XCB_ATOM_RESOURCE_MANAGER,
                          XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()),
                          text.data());
    }
    Sync(c_);
  }
  // A settings manager publishing `settings`; none for empty bytes.
  void PublishSettings(const std::vector<std::uint8_t>& settings) {
    manager_.reset();
    if (settings.empty()) return;
    manager_ = std::make_unique<TObserver>();
    xcb_connection_t* m = manager_->C();
    const xcb_window_t window = xcb_generate_id(m);
    xcb_create_window(m, XCB_COPY_FROM_PARENT, window, manager_->Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = InternAtom(m, "_XSETTINGS_SETTINGS");
    xcb_change_property(m, XCB_PROP_MODE_REPLACE, window, property, property, 8,
                        static_cast<std::uint32_t>(settings.size()), settings.data());
    xcb_set_selection_owner(
        m, window, InternAtom(m, "_XSETTINGS_S" + std::to_string(DefaultScreenNumber())),
        XCB_CURRENT_TIME);
    Sync(m);
  }
  static void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  // The popup's box shown at (x, y), closed again.
  TRect ShownBox(TTestMenu& menu, int x, int y) {
    if (!Show(menu, x, y)) return {};
    xcb_window_t window = 0;
    if (!WaitFor([&] { return (window = PopupWindow()) != 0; })) return {};
    const TRect box = observer_.Box(window);
    OnLoop([] { ClosePopupMenu(); });
    return box;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_atom_t workArea_ = 0;
  std::vector<std::uint32_t> saved_;
  std::string savedResources_;
  std::unique_ptr<TObserver> manager_;
};

TEST_F(PopupDesktopTest, IsKeptInsideTheWorkAreaOfTheDesktop) {
  TTestMenu menu(kStandardCaptions);
  const TRect area{0, 40, 924, 708};  // panels above, on the right and below
  SetWorkArea(area);
  struct TCase {
    int x, y;
    const char* where;
  } cases[] = {{100, 100, "inside"},         {1020, 100, "over the right panel"},
               {100, 760, "over the bottom panel"}, {100, 10, "over the top panel"},
               {1023, 767, "the screen's corner"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.where);
    const TRect box = ShownBox(menu, c.x, c.y);
    ASSERT_GT(box.Bottom, box.Top);
    EXPECT_EQ((TPoint{box.Left, box.Top}),
              PlacePopup(TPoint{c.x, c.y}, TSize{box.Right - box.Left, box.Bottom - box.Top},
                         area));
    EXPECT_GE(box.Left, area.Left);
    EXPECT_GE(box.Top, area.Top);
    EXPECT_LE(box.Right, area.Right);
    EXPECT_LE(box.Bottom, area.Bottom);
  }
  EXPECT_TRUE(Clicks(menu).empty());
}

TEST_F(PopupDesktopTest, DrawsInTheInterfaceFontTheSettingsManagerNames) {
  TTestMenu menu(kStandardCaptions);
  const TRect plain = ShownBox(menu, 100, 100);  // no manager: "Sans 10"
  ASSERT_GT(plain.Bottom, plain.Top);
  const int plainHeight = plain.Bottom - plain.Top;
  struct TCase {
    std::vector<std::uint8_t> settings;
    bool larger;
    const char* what;
  } cases[] = {
      {TSettingsBlob(false).Text("Gtk/FontName", "Sans 30").bytes, true, "a large font"},
      {TSettingsBlob(true).Text("Gtk/FontName", "Sans Bold 30").bytes, true, "big-endian"},
      {TSettingsBlob(false).Text("Gtk/FontName", "").bytes, false, "an empty name"},
      {TSettingsBlob(false).Integer("Gtk/FontName", 30).bytes, false, "not a text"},
      {TSettingsBlob(false).Text("Net/ThemeName", "Sans 30").bytes, false, "no font named"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    PublishSettings(c.settings);
    const TRect box = ShownBox(menu, 100, 100);
    ASSERT_GT(box.Bottom, box.Top);
    if (c.larger) {
      // Five entries of text three times the height.
      EXPECT_GT(box.Bottom - box.Top, plainHeight + 5 * 20);
    } else {
      EXPECT_EQ(box.Bottom - box.Top, plainHeight);
    }
  }
  EXPECT_TRUE(Clicks(menu).empty());
}

// The desktop's scale as the alerts follow it: Xft.dpi in the root's X
// resources, read at each opening; the font and every length grow with it.
TEST_F(PopupDesktopTest, GrowsWithTheDesktopsXftDpi) {
  TTestMenu menu(kStandardCaptions);
  SetResources("");
  const TRect plain = ShownBox(menu, 100, 100);
  ASSERT_GT(plain.Bottom, plain.Top);
  const double width = plain.Right - plain.Left, height = plain.Bottom - plain.Top;
  struct TCase {
    const char* resources;
    double scale;
  } cases[] = {
      {"Xft.dpi:\t96\n", 1.0},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi:\t120\n", 1.25},
      {"Xft.dpi:\t192\n", 2.0},
      {"Xft.dpi:\tmany\n", 1.0},  // no number: 96
      {"", 1.0},                    // no resources: 96
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.resources);
    SetResources(c.resources);
    const TRect box = ShownBox(menu, 100, 100);
    ASSERT_GT(box.Bottom, box.Top);
    // The text's own pixels round by the font's hinting.
    EXPECT_NEAR((box.Right - box.Left) / width, c.scale, 0.08 * c.scale);
    EXPECT_NEAR((box.Bottom - box.Top) / height, c.scale, 0.08 * c.scale);
    if (c.scale == 1.0) {
      EXPECT_EQ(box, (TRect{100, 100, plain.Right, plain.Bottom})) << "pixel for pixel";
    }
  }
  EXPECT_TRUE(Clicks(menu).empty());
}

// The one atom helper: a name asked again costs no request; one the server
// lacks is asked again, and found once another client made it; another
// connection gets its own.
TEST(XRequests, AnAtomIsAskedOnceAndOneTheServerLacksIsAskedAgain) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  ASSERT_FALSE(xcb_connection_has_error(other));
  // Requests sent between two no-ops of the connection.
  const auto requests = [c](const std::function<void()>& body) {
    const unsigned before = xcb_no_operation(c).sequence;
    body();
    return xcb_no_operation(c).sequence - before - 1;
  };
  const std::string name = "NOTILKA_TEST_ATOM_" + std::to_string(::getpid());
  xcb_atom_t atom = 1;
  EXPECT_EQ(requests([&] { atom = InternAtom(c, name, true); }), 1u);
  EXPECT_EQ(atom, 0u);
  EXPECT_EQ(requests([&] { atom = InternAtom(c, name, true); }), 1u) << "none is asked again";
  EXPECT_EQ(atom, 0u);
  TXReply<xcb_intern_atom_reply_t> made(xcb_intern_atom_reply(
      other, xcb_intern_atom(other, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  ASSERT_TRUE(made);
  EXPECT_EQ(requests([&] { atom = InternAtom(c, name, true); }), 1u);
  EXPECT_EQ(atom, made->atom);
  EXPECT_EQ(requests([&] { atom = InternAtom(c, name, true); }), 0u) << "kept";
  EXPECT_EQ(requests([&] { atom = InternAtom(c, name); }), 0u);
  EXPECT_EQ(atom, made->atom);
  EXPECT_EQ(InternAtom(c, "WM_STATE"), InternAtom(other, "WM_STATE"));
  EXPECT_EQ(InternAtom(other, name, true), made->atom);
  EXPECT_EQ(InternAtom(nullptr, name), 0u);
  xcb_disconnect(other);
  xcb_disconnect(c);
}

// What is kept for a connection goes with it: forgetting another
// connection, or none, keeps it; forgetting it asks the server again.
TEST(XRequests, AConnectionsAtomsAreForgottenWithItAndOnlyWithIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  ASSERT_FALSE(xcb_connection_has_error(other));
  const auto requests = [c](const std::function<void()>& body) {
    const unsigned before = xcb_no_operation(c).sequence;
    body();
    return xcb_no_operation(c).sequence - before - 1;
  };
  const std::string name = "NOTILKA_TEST_FORGOTTEN_" + std::to_string(::getpid());
  struct TCase {
    xcb_connection_t* forgotten;
    unsigned asked;
    const char* what;
  } cases[] = {
      {nullptr, 0, "none forgotten"},
      {other, 0, "another connection forgotten"},
      {c, 1, "its own connection forgotten"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    const xcb_atom_t atom = InternAtom(c, name);
    ASSERT_NE(atom, 0u);
    EXPECT_EQ(requests([&] { InternAtom(c, name); }), 0u) << "kept";
    ForgetAtoms(k.forgotten);
    xcb_atom_t again = 0;
    EXPECT_EQ(requests([&] { again = InternAtom(c, name); }), k.asked);
    EXPECT_EQ(again, atom);
  }
  ForgetAtoms(other);
  ForgetAtoms(c);
  xcb_disconnect(other);
  xcb_disconnect(c);
}

TEST(XEvents, EachEventNamesTheWindowItIsAbout) {
  xcb_button_press_event_t press{};
  press.response_type = XCB_BUTTON_PRESS;
  press.root = 1;
  press.event = 0x400001;
  press.child = 3;
  xcb_configure_notify_event_t configure{};
  configure.response_type = XCB_CONFIGURE_NOTIFY | 0x80;  // sent by a client
  configure.event = 0x400002;
  configure.window = 5;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.window = 0x400003;
  xcb_destroy_notify_event_t destroyed{};
  destroyed.response_type = XCB_DESTROY_NOTIFY;
  destroyed.event = 0x400004;
  destroyed.window = 6;
  xcb_expose_event_t expose{};
  expose.response_type = XCB_EXPOSE;
  expose.window = 0x400005;
  xcb_generic_event_t mapping{};
  mapping.response_type = XCB_MAPPING_NOTIFY;
  struct TCase {
    const void* event;
    xcb_window_t window;
  } cases[] = {{&press, 0x400001}, {&configure, 0x400002}, {&message, 0x400003},
               {&destroyed, 0x400004}, {&expose, 0x400005}, {&mapping, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(XEventWindow(*static_cast<const xcb_generic_event_t*>(c.event)), c.window);
  }
}

TEST(XEvents, RoutesGetTheirWindowsEventsAndNoneAfterTheyGo) {
  // The table is the loop thread's: no worker runs now. No connection is
  // asked for anything: no masks.
  ASSERT_EQ(WorkerLoop(), nullptr);
  xcb_connection_t* fake = reinterpret_cast<xcb_connection_t*>(0x1);
  std::vector<std::string> got;
  TXEventRoute a;
  auto b = std::make_unique<TXEventRoute>(fake, 10, 0, [&](const xcb_generic_event_t&) {
    got.push_back("b");
    a.Reset();  // from inside: a, next in line, sees this event no more
  });
  a = TXEventRoute(fake, 10, 0, [&](const xcb_generic_event_t&) { got.push_back("a"); });
  TXEventRoute other(fake, 11, 0, [&](const xcb_generic_event_t&) { got.push_back("other"); });
  xcb_expose_event_t expose{};
  expose.response_type = XCB_EXPOSE;
  expose.window = 10;
  DispatchXEvent(fake, reinterpret_cast<const xcb_generic_event_t&>(expose));
  EXPECT_EQ(got, (std::vector<std::string>{"b"}));
  got.clear();
  DispatchXEvent(fake, reinterpret_cast<const xcb_generic_event_t&>(expose));
  EXPECT_EQ(got, (std::vector<std::string>{"b"}));
  got.clear();
  b.reset();
  DispatchXEvent(fake, reinterpret_cast<const xcb_generic_event_t&>(expose));
  EXPECT_TRUE(got.empty());
  // Another connection's window of the same number is another window.
  expose.window = 11;
  DispatchXEvent(reinterpret_cast<xcb_connection_t*>(0x2),
                 reinterpret_cast<const xcb_generic_event_t&>(expose));
  EXPECT_TRUE(got.empty());
  DispatchXEvent(fake, reinterpret_cast<const xcb_generic_event_t&>(expose));
  EXPECT_EQ(got, std::vector<std::string>{"other"});
}

}  // namespace
