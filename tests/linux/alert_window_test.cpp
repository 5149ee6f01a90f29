// The desktop alert window on X11: the readers of the desktop's properties
// as case tables, then the alert component driving its window on the
// worker's loop under the rig's Xvfb and openbox, watched from a connection
// of the test's own: size and place at 96 and 144 DPI in the work area, the
// opacity sequence under xcompmgr, the opaque path without a compositor, the
// centre grow's shape, clicks, the stacking over a new window, the end while
// fading or dragged, and the server's resources over 1,000 alerts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alerts/AlertComponent.h"
#include "alerts/AlertLayout.h"
#include "alerts/AlertScale.h"
#include "platform/OwnerThread.h"
#include "platform/linux/AlertForm.h"
#include "platform/linux/Display.h"
#include "platform/linux/X11Desktop.h"
#include "platform/linux/XRequests.h"
#include "platform/linux/XSettings.h"

using namespace notilka;
using namespace std::chrono_literals;
namespace x11 = notilka::platform::x11;

namespace {

// ---- The desktop's properties ---------------------------------------------------------

TEST(DesktopProperties, XftDpiFromTheResourceDatabase) {
  const struct {
    const char* resources;
    std::optional<int> dpi;
  } cases[] = {
      {"", std::nullopt},
      {"Xft.dpi:\t96\n", 96},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi: 120.4", 120},
      {"Xft.dpi:\t143.5\n", 144},
      {"  Xft.dpi  :  192  \n", 192},
      {"Xft.dpi:\t96\nXft.dpi:\t144\n", 144},  // the later entry wins
      {"Xft.dpi:\tbig\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpix:\t144\n*dpi:\t144\n", std::nullopt},
      {"Xft.dpi\t144\n", std::nullopt},  // no colon
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x11::XftDpiOf(c.resources), c.dpi) << c.resources;
  }
}

// An XSETTINGS blob in the manager's byte order.
std::string Settings(bool big, const std::vector<std::pair<std::string, std::string>>& strings,
                     bool withInteger = true) {
  std::string blob;
  const auto card16 = [&](std::uint32_t v) {
    if (big) {
      blob += static_cast<char>(v >> 8), blob += static_cast<char>(v);
    } else {
      blob += static_cast<char>(v), blob += static_cast<char>(v >> 8);
    }
  };
  const auto card32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      blob += static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
    }
  };
  const auto pad = [&] {
    while (blob.size() % 4) blob += '\0';
  };
  blob += static_cast<char>(big ? 1 : 0);
  blob += std::string(3, '\0');
  card32(7);
  card32(static_cast<std::uint32_t>(strings.size() + (withInteger ? 1 : 0)));
  if (withInteger) {
    blob += '\0', blob += '\0';
    card16(16);
    blob += "Net/DoubleClickT";
    card32(0);
    card32(400);
  }
  for (const auto& [name, value] : strings) {
    blob += '\1', blob += '\0';
    card16(static_cast<std::uint32_t>(name.size()));
    blob += name;
    pad();
    card32(0);
    card32(static_cast<std::uint32_t>(value.size()));
    blob += value;
    pad();
  }
  return blob;
}

// The interface font's setting as the settings reader finds it in a
// manager's blob of either byte order, beside settings of other kinds.
std::optional<std::string> FontSetting(const std::string& blob, const char* name) {
  const std::vector<std::uint8_t> bytes(blob.begin(), blob.end());
  const auto setting = platform::FindXSetting(bytes, name);
  if (!setting || setting->Kind != platform::TXSetting::TKind::Text) return std::nullopt;
  return setting->Text;
}

TEST(DesktopProperties, TheInterfaceFontFromXSettings) {
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"Net/ThemeName", "Adwaita"}, {"Gtk/FontName", "Cantarell 11"}};
  for (const bool big : {false, true}) {
    const std::string blob = Settings(big, settings);
    EXPECT_EQ(FontSetting(blob, "Gtk/FontName"), "Cantarell 11") << big;
    EXPECT_EQ(FontSetting(blob, "Net/ThemeName"), "Adwaita") << big;
    EXPECT_EQ(FontSetting(blob, "Gtk/Missing"), std::nullopt) << big;
    // An integer setting is no text.
    EXPECT_EQ(FontSetting(blob, "Net/DoubleClickT"), std::nullopt) << big;
    // Cut anywhere, the blob gives nothing it does not hold whole.
    for (std::size_t cut = 0; cut < blob.size(); ++cut) {
      const auto font = FontSetting(blob.substr(0, cut), "Gtk/FontName");
      EXPECT_TRUE(!font || *font == "Cantarell 11") << cut;
    }
  }
  EXPECT_EQ(FontSetting("", "Gtk/FontName"), std::nullopt);
}

TEST(DesktopProperties, FontNamesAsAlertFonts) {
  const struct {
    const char* name;
    const char* family;
    std::int32_t height;
    bool bold;
    bool italic;
  } cases[] = {
      {"Sans", "Sans", -12, false, false},  // 9 points without a size
      {"Cantarell 11", "Cantarell", -15, false, false},
      {"DejaVu Sans 10", "DejaVu Sans", -13, false, false},
      {"DejaVu Sans Bold Italic 9", "DejaVu Sans", -12, true, true},
      {"Noto Sans Regular 12", "Noto Sans", -16, false, false},
      {"Ubuntu, 10.5", "Ubuntu", -14, false, false},
      {"", "Sans", -12, false, false},
      {"Bold 9", "Sans", -12, true, false},
  };
  for (const auto& c : cases) {
    const platform::TAlertFont font = x11::AlertFontOfName(c.name);
    EXPECT_EQ(font.Name, c.family) << c.name;
    EXPECT_EQ(font.Height, c.height) << c.name;
    EXPECT_EQ(font.Bold, c.bold) << c.name;
    EXPECT_EQ(font.Italic, c.italic) << c.name;
  }
}

TEST(DesktopProperties, TheWorkAreaOfTheCurrentDesktop) {
  using V = std::vector<std::uint32_t>;
  const struct {
    V values;
    std::uint32_t desktop;
    std::optional<platform::TRect> area;
  } cases[] = {
      {V{}, 0, std::nullopt},
      {V{0, 0, 1024}, 0, std::nullopt},  // no whole quadruple
      {V{0, 0, 1024, 728}, 0, platform::TRect{0, 0, 1024, 728}},
      {V{0, 30, 1024, 738}, 0, platform::TRect{0, 30, 1024, 768}},
      {V{0, 0, 1024, 728, 100, 0, 924, 768}, 1, platform::TRect{100, 0, 1024, 768}},
      {V{0, 0, 1024, 728, 100, 0, 924, 768}, 5, platform::TRect{0, 0, 1024, 728}},
      {V{0, 0, 0, 728}, 0, std::nullopt},  // empty
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x11::WorkAreaOf(c.values, c.desktop), c.area) << c.values.size() << " " << c.desktop;
  }
}

TEST(DesktopProperties, OpacityAsTheFractionOfTheWholeWord) {
  EXPECT_EQ(x11::OpacityProperty(0), 0u);
  EXPECT_EQ(x11::OpacityProperty(255), 0xFFFFFFFFu);
  EXPECT_EQ(x11::OpacityProperty(128), 0x80808080u);
  EXPECT_EQ(x11::OpacityProperty(25), 0x19191919u);
}

// ---- The window under the rig ---------------------------------------------------------

struct TFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, TFree>;

// The alerts' side: lives on the worker thread only, but the counters.
struct TWorkerSide {
  std::unique_ptr<alerts::TDesktopAlert> alert;
  std::atomic<int> messageClicks{0};
  std::atomic<int> closes{0};
  std::atomic<std::uint32_t> window{0};
  std::atomic<std::uint32_t> resourceBase{0};
};
TWorkerSide side;

bool OnWorker(const std::function<void()>& work) {
  struct TCall {
    const std::function<void()>* work;
    bool ok = true;
  } call{&work};
  const bool ran = platform::RunOnOwnerThread(
      [](void* context) {
        auto* c = static_cast<TCall*>(context);
        try {
          (*c->work)();
        } catch (...) {
          c->ok = false;
        }
      },
      &call);
  return ran && call.ok;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A cursor position away from every corner and the centre of the screen.
constexpr platform::TPoint kAway{10, 400};

class AlertWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    platform::StartOwnerThread([] {});
    OnWorker([] {
      if (xcb_connection_t* c = platform::WorkerDisplay()) {
        side.resourceBase = xcb_get_setup(c)->resource_id_base;
      }
    });
  }
  static void TearDownTestSuite() {
    OnWorker([] {
      side.alert.reset();
      alerts::FlushReleasedAlertWindows();
      alerts::ReleaseSharedAlertState();
    });
    platform::StopOwnerThread();
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto resources = platform::ReadBytes(c, root, XCB_ATOM_RESOURCE_MANAGER);
    savedResources.assign(resources.begin(), resources.end());
    savedWorkArea = platform::ReadCardinals(c, root, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    Warp(kAway.Left, kAway.Top);
  }

  void TearDown() override {
    if (!c) return;
    OnWorker([] {
      side.alert.reset();
      alerts::FlushReleasedAlertWindows();
    });
    StopCompositor();
    SetRootString(XCB_ATOM_RESOURCE_MANAGER, savedResources);
    if (!savedWorkArea.empty()) SetRootWords(Atom("_NET_WORKAREA"), savedWorkArea);
    xcb_flush(c);
    xcb_disconnect(c);
  }

  xcb_atom_t Atom(const char* name) { return platform::InternAtom(c, name); }

  void SetRootString(xcb_atom_t property, const std::string& value) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    Sync();
  }
  void SetRootWords(xcb_atom_t property, const std::vector<std::uint32_t>& words) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(words.size()), words.data());
    Sync();
  }
  // Every desktop's work area the same.
  void SetWorkArea(const platform::TRect& r) {
    auto desktops =
        platform::ReadCardinals(c, root, Atom("_NET_NUMBER_OF_DESKTOPS"), XCB_ATOM_CARDINAL);
    const std::uint32_t n = desktops.empty() ? 1 : desktops[0];
    std::vector<std::uint32_t> words;
    for (std::uint32_t k = 0; k < n; ++k) {
      words.insert(words.end(),
                   {static_cast<std::uint32_t>(r.Left), static_cast<std::uint32_t>(r.Top),
                    static_cast<std::uint32_t>(r.Right - r.Left),
                    static_cast<std::uint32_t>(r.Bottom - r.Top)});
    }
    SetRootWords(Atom("_NET_WORKAREA"), words);
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  void Warp(int x, int y) {
    xcb_warp_pointer(c, XCB_WINDOW_NONE, root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    Sync();
  }

  platform::TRect Geometry(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!g) return {};
    return {g->x, g->y, g->x + g->width, g->y + g->height};
  }
  // XCB_MAP_STATE_*, or -1 when the window is gone.
  int MapState(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a ? a->map_state : -1;
  }
  bool OverrideRedirect(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a && a->override_redirect;
  }
  std::vector<std::uint32_t> Opacity(xcb_window_t w) {
    return platform::ReadCardinals(c, w, Atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL);
  }
  std::vector<xcb_window_t> RootChildren() {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
  }

  void StartCompositor() {
    compositor = fork();
    if (compositor == 0) {
      execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(compositor, 0);
    ASSERT_TRUE(WaitFor([&] {
      Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
          c, xcb_get_selection_owner(c, Atom("_NET_WM_CM_S0")), nullptr));
      return owner && owner->owner != XCB_WINDOW_NONE;
    })) << "xcompmgr did not take _NET_WM_CM_S0";
  }
  void StopCompositor() {
    if (compositor <= 0) return;
    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
    compositor = 0;
    WaitFor([&] {
      Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
          c, xcb_get_selection_owner(c, Atom("_NET_WM_CM_S0")), nullptr));
      return owner && owner->owner == XCB_WINDOW_NONE;
    });
  }

  // A new alert on the worker, set up by `setUp` before it is shown; its
  // window id is in side.window.
  void MakeAlert(const std::function<void(alerts::TDesktopAlert&)>& setUp, bool execute = true) {
    side.messageClicks = 0;
    side.closes = 0;
    ASSERT_TRUE(OnWorker([&] {
      side.alert.reset();
      side.alert = std::make_unique<alerts::TDesktopAlert>(nullptr);
      alerts::TDesktopAlert& a = *side.alert;
      a.SetHeaderText(u"Оповещение:");
      a.SetMessageText(u"Пришло письмо — שלום, e\u0301\u0301 and more text");
      a.OnMessageClick = [](platform::TComponent*) {
        ++side.messageClicks;
        side.alert->CloseAlert(true);
      };
      a.OnClose = [](platform::TComponent*) { ++side.closes; };
      // The shared stack follows the alert whose location changed last.
      a.Location().SetPosition(alerts::dapBottomRight);
      setUp(a);
      side.window = platform::AlertWindowOf(a.AlertWindow());
      if (execute) a.Execute();
    }));
  }
  void Execute() {
    ASSERT_TRUE(OnWorker([] { side.alert->Execute(); }));
  }
  bool Showing() {
    bool showing = false;
    OnWorker([&] { showing = side.alert && side.alert->IsShowing(); });
    return showing;
  }

  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::string savedResources;
  std::vector<std::uint32_t> savedWorkArea;
  pid_t compositor = 0;
};

TEST_F(AlertWindow, PlacedInTheWorkAreaAtEachDpi) {
  const platform::TRect work{0, 20, 1000, 728};
  SetWorkArea(work);
  const struct {
    int dpi;
    alerts::TDesktopAlertPosition position;
  } cases[] = {{96, alerts::dapBottomRight}, {144, alerts::dapBottomRight},
               {96, alerts::dapDesktopCenter}, {144, alerts::dapDesktopCenter},
               {96, alerts::dapTopLeft}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.dpi) + " dpi, position " + std::to_string(k.position));
    SetRootString(XCB_ATOM_RESOURCE_MANAGER,
                  "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(k.dpi) + "\n");
    MakeAlert([&](alerts::TDesktopAlert& a) {
      a.StyleOptions()->SetDisplayDuration(0);
      a.Location().SetPosition(k.position);
    });
    const platform::TSize size = alerts::ScaledAlertWindowSize(0, 0, k.dpi);
    EXPECT_EQ(size.Width, k.dpi == 96 ? 329 : 494);
    platform::TPoint at{work.Right - size.Width, work.Bottom - size.Height};
    if (k.position == alerts::dapDesktopCenter) {
      at = {work.Left + (work.Right - work.Left - size.Width) / 2,
            work.Top + (work.Bottom - work.Top - size.Height) / 2};
    } else if (k.position == alerts::dapTopLeft) {
      at = {work.Left, work.Top};
    }
    const xcb_window_t w = side.window;
    ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
    EXPECT_EQ(Geometry(w), (platform::TRect{at.Left, at.Top, at.Left + size.Width,
                                            at.Top + size.Height}));
    EXPECT_TRUE(OverrideRedirect(w));
    const auto bytes = platform::ReadBytes(c, w, Atom("_NET_WM_NAME"));
    const std::string name(bytes.begin(), bytes.end());
    EXPECT_EQ(name.substr(0, name.find('\n')), "Оповещение:");
    // The window's layout follows the DPI: the close button 15 pixels at
    // 96 DPI, 23 at 144.
    platform::TRect close;
    OnWorker([&] { close = side.alert->AlertWindow()->CloseButton()->Bounds(); });
    EXPECT_EQ(close.Right - close.Left, k.dpi == 96 ? 15 : 23);
    EXPECT_EQ(close.Right, size.Width - (k.dpi == 96 ? 2 : 3));
  }
  // Without _NET_WORKAREA the screen is the work area.
  xcb_delete_property(c, root, Atom("_NET_WORKAREA"));
  Sync();
  SetRootString(XCB_ATOM_RESOURCE_MANAGER, "");
  platform::TRect area;
  OnWorker([&] { area = platform::DesktopWorkArea(); });
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  EXPECT_EQ(area, (platform::TRect{0, 0, screen->width_in_pixels, screen->height_in_pixels}));
  int dpi = 0;
  OnWorker([&] { dpi = platform::DesktopSystemDpi(); });
  EXPECT_EQ(dpi, 96);
}

// While an alert's window exists, the desktop's facts are kept from one
// host call to the next: each change of the DPI or the work area reaches
// the next call, and none reaches the call that is running (it sees one
// moment of the desktop).
TEST_F(AlertWindow, TheDesktopsFactsFollowEachChangeWhileAnAlertIsUp) {
  MakeAlert([](alerts::TDesktopAlert&) {}, /*execute=*/false);
  const struct {
    const char* resources;  // RESOURCE_MANAGER
    platform::TRect work;   // every desktop's
    int dpi;
  } cases[] = {
      {"Xft.dpi:\t144\n", {0, 20, 1000, 728}, 144},
      {"Xft.dpi:\t96\n", {0, 20, 1000, 728}, 96},  // the DPI alone
      {"Xft.dpi:\t96\n", {10, 0, 900, 700}, 96},   // the work area alone
      {"Xft.antialias:\t1\n", {10, 0, 900, 700}, 96},
      {"Xft.dpi:\t120\n", {0, 0, 800, 600}, 120},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.resources) + " dpi " + std::to_string(k.dpi));
    SetRootString(XCB_ATOM_RESOURCE_MANAGER, k.resources);
    SetWorkArea(k.work);
    int dpi = 0;
    platform::TRect area;
    OnWorker([&] {
      dpi = platform::DesktopSystemDpi();
      area = platform::DesktopWorkArea();
    });
    EXPECT_EQ(dpi, k.dpi);
    EXPECT_EQ(area, k.work);
  }
  // A change made while a call runs, and already sent to the worker's
  // connection, waits for the next call.
  int during = 0, after = 0;
  OnWorker([&] {
    const int before = platform::DesktopSystemDpi();
    SetRootString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t192\n");
    std::this_thread::sleep_for(50ms);
    during = platform::DesktopSystemDpi();
    EXPECT_EQ(during, before);
  });
  OnWorker([&] { after = platform::DesktopSystemDpi(); });
  EXPECT_EQ(during, 120);
  EXPECT_EQ(after, 192);
  // A change made while no alert's window was there to watch reaches the
  // next alert.
  OnWorker([] {
    side.alert.reset();
    alerts::FlushReleasedAlertWindows();
  });
  SetRootString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t144\n");
  MakeAlert([](alerts::TDesktopAlert&) {}, /*execute=*/false);
  OnWorker([&] { after = platform::DesktopSystemDpi(); });
  EXPECT_EQ(after, 144);
}

// The compositor sends no change the worker watches: the show asks for it
// after the map, and an alert shown after it came or went gets the opacity
// of the compositor that is there, while another alert's window kept the
// facts of before.
TEST_F(AlertWindow, AnAlertShownAfterTheCompositorCameOrWentFollowsIt) {
  for (const bool comes : {true, false}) {
    SCOPED_TRACE(comes ? "the compositor comes" : "the compositor goes");
    if (comes) {
      StopCompositor();
    } else if (compositor <= 0) {
      StartCompositor();
    }
    // An alert shown with the compositor of before, then one kept (its
    // window keeps the display and what it knows of the desktop).
    MakeAlert([](alerts::TDesktopAlert& a) { a.StyleOptions()->SetDisplayDuration(0); });
    std::unique_ptr<alerts::TDesktopAlert> kept;
    OnWorker([&] { kept = std::make_unique<alerts::TDesktopAlert>(nullptr); });
    if (comes) StartCompositor(); else StopCompositor();
    MakeAlert(
        [](alerts::TDesktopAlert& a) {
          a.StyleOptions()->SetStartInterval(100);
          a.StyleOptions()->SetEndInterval(100);
          a.StyleOptions()->SetDisplayDuration(100);
        },
        /*execute=*/false);
    const xcb_window_t w = side.window;
    Execute();
    // Both hold when the show returns.
    EXPECT_EQ(MapState(w), XCB_MAP_STATE_VIEWABLE);
    if (comes) {
      EXPECT_EQ(Opacity(w), std::vector<std::uint32_t>{x11::OpacityProperty(0)});
    } else {
      EXPECT_TRUE(Opacity(w).empty());
    }
    OnWorker([&] {
      side.alert.reset();
      kept.reset();
      alerts::FlushReleasedAlertWindows();
    });
  }
}

// The window's pixels as the server holds them, 0x00RRGGBB.
std::vector<std::uint32_t> WindowPixels(xcb_connection_t* c, xcb_window_t w, int width,
                                        int height) {
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) return {};
  const auto* words = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
  std::vector<std::uint32_t> pixels(words, words + width * height);
  for (auto& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

TEST_F(AlertWindow, DrawsTheAddInsColoursFrameAndTexts) {
  SetRootString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t96\n");
  MakeAlert([](alerts::TDesktopAlert& a) {
    // The add-in's look: white everywhere, a red bold header, a navy message.
    for (auto set : {&alerts::TDesktopAlertColors::SetWindowFrom,
                     &alerts::TDesktopAlertColors::SetWindowTo,
                     &alerts::TDesktopAlertColors::SetCaptionFrom,
                     &alerts::TDesktopAlertColors::SetCaptionTo}) {
      (a.Colors().*set)(0xFFFFFF);
    }
    platform::TAlertFont header = a.HeaderFont();
    header.Color = 0x0000FF;
    a.SetHeaderFont(header);
    platform::TAlertFont message = a.Font();
    message.Color = 0x800000;
    a.SetFont(message);
    a.SetMessageText(u"Сообщение שלום");
    a.StyleOptions()->SetDisplayDuration(0);
  });
  const xcb_window_t w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  platform::TRect header;
  platform::TRect message;
  OnWorker([&] {
    header = side.alert->AlertWindow()->HeaderRect();
    message = side.alert->AlertWindow()->MessageRect();
  });
  std::vector<std::uint32_t> pixels;
  const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 329 + x]; };
  // Text is drawn smoothed: its pixels lie between its colour and white.
  const auto near = [](std::uint32_t p, std::uint32_t colour) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((p >> shift) & 0xFF);
      const int b = static_cast<int>((colour >> shift) & 0xFF);
      if (a - b > 0x30 || b - a > 0x30) return false;
    }
    return true;
  };
  const auto count = [&](const platform::TRect& r, std::uint32_t colour) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom && y < 76; ++y) {
      for (int x = r.Left; x < r.Right && x < 329; ++x) n += near(at(x, y), colour);
    }
    return n;
  };
  ASSERT_TRUE(WaitFor([&] {
    pixels = WindowPixels(c, w, 329, 76);
    return !pixels.empty() && count(header, 0xFF0000) > 20;
  })) << "no red header";
  EXPECT_GT(count(message, 0x000080), 20);
  // The grey frame, whatever Frame says, and white inside.
  for (const auto& [x, y] : {std::pair{0, 0}, {328, 0}, {0, 75}, {328, 75}, {160, 0}, {0, 40}}) {
    EXPECT_EQ(at(x, y), 0x808080u) << x << "," << y;
  }
  EXPECT_EQ(at(20, 60), 0xFFFFFFu);
  // The close button's cross is black.
  platform::TRect close;
  OnWorker([&] { close = side.alert->AlertWindow()->CloseButton()->Bounds(); });
  EXPECT_GT(count(close, 0x000000), 10);
}

// Image buttons draw their list's picture in the list's size, centred in
// the button, its transparent pixels showing the form; an index the list
// does not hold leaves the button its (flat) frame.
TEST_F(AlertWindow, ImageButtonsDrawTheirListsPictures) {
  SetRootString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t96\n");
  constexpr int kList = 16;
  const auto solid = [&](std::uint32_t argb) {
    platform::TArgbImage image;
    image.Width = image.Height = kList;
    image.Pixels.assign(kList * kList, argb);
    image.Pixels[0] = 0x00000000;  // the top left pixel transparent
    return image;
  };
  static platform::TImageList list;
  list.Width = list.Height = kList;
  list.Pictures = {solid(0xFFFF0000), solid(0xFF00FF00)};
  const struct {
    int index;
    std::uint32_t centre;  // 0x00RRGGBB
  } cases[] = {{0, 0xFF0000}, {1, 0x00FF00}, {-1, 0xFFFFFF}, {7, 0xFFFFFF}};
  MakeAlert([&](alerts::TDesktopAlert& a) {
    for (auto set : {&alerts::TDesktopAlertColors::SetWindowFrom,
                     &alerts::TDesktopAlertColors::SetWindowTo,
                     &alerts::TDesktopAlertColors::SetCaptionFrom,
                     &alerts::TDesktopAlertColors::SetCaptionTo}) {
      (a.Colors().*set)(0xFFFFFF);
    }
    a.SetMessageText(u"Текст");
    a.Images = &list;
    for (const auto& k : cases) a.Buttons().Add()->ImageIndex = k.index;
    a.StyleOptions()->SetDisplayDuration(0);
  });
  const xcb_window_t w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  std::vector<platform::TRect> bounds;
  OnWorker([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      bounds.push_back(alerts::ImageButtonBounds(i, 76, 96));
    }
  });
  std::vector<std::uint32_t> pixels;
  const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 329 + x]; };
  ASSERT_TRUE(WaitFor([&] {
    pixels = WindowPixels(c, w, 329, 76);
    return !pixels.empty() && at(bounds[0].Left + 10, bounds[0].Top + 10) == 0xFF0000u;
  })) << "no red picture on the first button";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("button " + std::to_string(i) + ", index " + std::to_string(cases[i].index));
    const platform::TRect& b = bounds[i];
    // The button 21 pixels square, the picture 16: from 2 pixels in.
    const int left = b.Left + (b.Right - b.Left - kList) / 2;
    const int top = b.Top + (b.Bottom - b.Top - kList) / 2;
    EXPECT_EQ(at(left + 8, top + 8), cases[i].centre);
    EXPECT_EQ(at(left + kList - 1, top + kList - 1), cases[i].centre);  // its last pixel
    EXPECT_EQ(at(left, top), 0xFFFFFFu);                 // the transparent one
    EXPECT_EQ(at(left - 1, top + 8), 0xFFFFFFu);         // left of the picture
    EXPECT_EQ(at(left + kList, top + 8), 0xFFFFFFu);     // right of it
    EXPECT_EQ(at(left + 8, top + kList), 0xFFFFFFu);     // below it
  }
}

// The opacity changes the window got, read back at each change.
std::vector<std::uint32_t> WatchOpacity(AlertWindow& t, xcb_connection_t* c, xcb_window_t w,
                                        xcb_atom_t opacity, std::chrono::milliseconds limit) {
  std::vector<std::uint32_t> seen;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->atom == opacity && p->state == XCB_PROPERTY_NEW_VALUE) {
          const auto value = platform::ReadCardinals(c, w, opacity, XCB_ATOM_CARDINAL);
          if (!value.empty()) seen.push_back(value[0]);
        }
      }
      std::free(e);
    }
    if (!seen.empty() && seen.back() == 0 && seen.size() > 12) break;
    std::this_thread::sleep_for(1ms);
  }
  (void)t;
  return seen;
}

TEST_F(AlertWindow, FadesThroughTheWindowsOpacityUnderACompositor) {
  StartCompositor();
  MakeAlert(
      [](alerts::TDesktopAlert& a) {
        // Steps long enough that each change is read before the next.
        a.StyleOptions()->SetStartInterval(100);
        a.StyleOptions()->SetEndInterval(100);
        a.StyleOptions()->SetDisplayDuration(100);
      },
      /*execute=*/false);
  const xcb_window_t w = side.window;
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
  Sync();
  Execute();
  auto seen = WatchOpacity(*this, c, w, Atom("_NET_WM_WINDOW_OPACITY"), 6000ms);
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // The Windows sequence, each value once: 0 at the show, the start ticks,
  // 255, the end ticks down to 0. The last start tick (229) and the last
  // frame (255) come in one step of the loop: what is read back is 255.
  std::vector<std::uint32_t> expected;
  for (int v : {0, 25, 51, 76, 102, 127, 153, 178, 204, 255, 230, 204, 179, 153, 128, 102, 77,
                51, 26, 0}) {
    expected.push_back(x11::OpacityProperty(static_cast<std::uint8_t>(v)));
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }));
  EXPECT_EQ(side.closes.load(), 1);
}

TEST_F(AlertWindow, WithoutACompositorTheFadeIsOpaqueAndKeepsItsTiming) {
  StopCompositor();
  MakeAlert(
      [](alerts::TDesktopAlert& a) {
        a.StyleOptions()->SetStartInterval(30);  // 300 ms in
        a.StyleOptions()->SetEndInterval(30);    // 300 ms out
        a.StyleOptions()->SetDisplayDuration(400);
      },
      /*execute=*/false);
  const xcb_window_t w = side.window;
  const auto start = std::chrono::steady_clock::now();
  Execute();
  // Shown at once, where the fade starts, and opaque throughout.
  EXPECT_EQ(MapState(w), XCB_MAP_STATE_VIEWABLE);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(MapState(w), XCB_MAP_STATE_VIEWABLE);
  EXPECT_TRUE(Opacity(w).empty());
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }, 5000ms));
  const auto shown = std::chrono::steady_clock::now() - start;
  // 300 + 400 + 300 ms, and at most one tracking tick more; loose.
  EXPECT_GE(shown, 950ms);
  EXPECT_LT(shown, 3000ms);
  EXPECT_TRUE(Opacity(w).empty());
  EXPECT_EQ(side.closes.load(), 1);
}

std::vector<xcb_rectangle_t> Shape(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_shape_get_rectangles_reply_t> r(xcb_shape_get_rectangles_reply(
      c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING), nullptr));
  if (!r) return {};
  const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
  return {rects, rects + xcb_shape_get_rectangles_rectangles_length(r.get())};
}

TEST_F(AlertWindow, CentreGrowClipsTheWindowWithTheShapeExtension) {
  for (const bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
    if (composited) StartCompositor();
    MakeAlert([](alerts::TDesktopAlert& a) {
      a.SetAlertStyle(alerts::asCenterGrow);
      a.StyleOptions()->SetStartInterval(150);
      a.StyleOptions()->SetDisplayDuration(0);
    });
    const xcb_window_t w = side.window;
    // The first frame: nothing of the window is visible.
    EXPECT_TRUE(Shape(c, w).empty());
    // Then the start phase grows it to the whole window.
    ASSERT_TRUE(WaitFor([&] {
      const auto shape = Shape(c, w);
      return shape.size() == 1 && shape[0].width > 0 && shape[0].width < 329;
    })) << "no step between empty and whole";
    ASSERT_TRUE(WaitFor([&] {
      const auto shape = Shape(c, w);
      return shape.size() == 1 && shape[0].x == 0 && shape[0].y == 0 && shape[0].width == 329 &&
             shape[0].height == 76;
    }, 6000ms));
    EXPECT_TRUE(Opacity(w).empty());
    StopCompositor();
  }
}

TEST_F(AlertWindow, ClicksOnTheMessageAndTheCloseButton) {
  SetRootString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t96\n");
  SetWorkArea({0, 0, 1024, 768});
  const alerts::TDesktopAlertOptions clickAndClose =
      alerts::OptionBit(alerts::daoCanClick) | alerts::OptionBit(alerts::daoCanClose);
  // The message: the click is reported once and the handler closes the alert.
  MakeAlert([&](alerts::TDesktopAlert& a) {
    a.SetOptions(clickAndClose);
    a.StyleOptions()->SetDisplayDuration(0);
  });
  xcb_window_t w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  platform::TRect message;
  platform::TRect close;
  OnWorker([&] {
    message = side.alert->AlertWindow()->MessageRect();
    close = side.alert->AlertWindow()->CloseButton()->Bounds();
  });
  platform::TRect g = Geometry(w);
  Shell("xdotool mousemove " + std::to_string(g.Left + message.Left + 5) + " " +
      std::to_string(g.Top + message.Top + 4) + " click 1");
  ASSERT_TRUE(WaitFor([] { return side.messageClicks.load() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }));
  EXPECT_EQ(side.closes.load(), 1);
  EXPECT_FALSE(Showing());

  // The close button: the alert closes without a message click.
  Warp(kAway.Left, kAway.Top);
  MakeAlert([&](alerts::TDesktopAlert& a) {
    a.SetOptions(clickAndClose);
    a.StyleOptions()->SetDisplayDuration(0);
  });
  w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  g = Geometry(w);
  Shell("xdotool mousemove " + std::to_string(g.Left + (close.Left + close.Right) / 2) + " " +
      std::to_string(g.Top + (close.Top + close.Bottom) / 2) + " click 1");
  EXPECT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }));
  EXPECT_EQ(side.closes.load(), 1);
  EXPECT_EQ(side.messageClicks.load(), 0);

  // Without daoCanClick a click on the message raises nothing.
  Warp(kAway.Left, kAway.Top);
  MakeAlert([&](alerts::TDesktopAlert& a) {
    a.SetOptions(alerts::OptionBit(alerts::daoCanClose));
    a.StyleOptions()->SetDisplayDuration(0);
  });
  w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  g = Geometry(w);
  Shell("xdotool mousemove " + std::to_string(g.Left + message.Left + 5) + " " +
      std::to_string(g.Top + message.Top + 4) + " click 1");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(side.messageClicks.load(), 0);
  EXPECT_EQ(MapState(w), XCB_MAP_STATE_VIEWABLE);
}

TEST_F(AlertWindow, StaysAboveAWindowMappedAfterIt) {
  MakeAlert([](alerts::TDesktopAlert& a) { a.StyleOptions()->SetDisplayDuration(0); });
  const xcb_window_t alert = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(alert) == XCB_MAP_STATE_VIEWABLE; }));
  // A managed window over the whole screen: the window manager maps its
  // frame on top.
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t other = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 0, 0, 1024, 768, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, other);
  Sync();
  const auto index = [&](xcb_window_t w) {
    const auto children = RootChildren();
    for (std::size_t k = 0; k < children.size(); ++k) {
      if (children[k] == w) return static_cast<int>(k);
    }
    return -1;
  };
  // The other window's top-level: itself or its frame.
  const auto topLevel = [&] {
    xcb_window_t w = other;
    for (;;) {
      Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
      if (!t || t->parent == root || t->parent == XCB_WINDOW_NONE) return w;
      w = t->parent;
    }
  };
  ASSERT_TRUE(WaitFor([&] { return MapState(other) == XCB_MAP_STATE_VIEWABLE; }));
  EXPECT_TRUE(WaitFor([&] { return index(alert) > index(topLevel()); }))
      << index(alert) << " " << index(topLevel());
  // Sent under every other window, as a window manager that raises its own
  // windows with a plain restack would leave it, the alert goes on top again
  // at the next restack of a managed window.
  const std::uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_configure_window(c, alert, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  Sync();
  ASSERT_LT(index(alert), index(topLevel()));
  const xcb_window_t second = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, second, root, 100, 100, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, second);
  Sync();
  EXPECT_TRUE(WaitFor([&] { return index(alert) > index(topLevel()); }))
      << index(alert) << " " << index(topLevel());
  xcb_destroy_window(c, second);
  xcb_destroy_window(c, other);
  Sync();
}

TEST_F(AlertWindow, EndsWholeWhileFadingOrDragged) {
  StartCompositor();
  // Fading in: the alert and its window end at once.
  MakeAlert([](alerts::TDesktopAlert& a) { a.StyleOptions()->SetStartInterval(200); });
  xcb_window_t w = side.window;
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(OnWorker([] {
    side.alert.reset();
    alerts::FlushReleasedAlertWindows();
  }));
  EXPECT_EQ(MapState(w), -1);
  std::size_t forms = 1;
  OnWorker([&] { forms = platform::LiveAlertForms() + platform::LiveAlertWindows(); });
  EXPECT_EQ(forms, 0u);
  StopCompositor();

  // Dragged by its caption strip: the pointer grab ends with the window.
  Warp(kAway.Left, kAway.Top);
  MakeAlert([](alerts::TDesktopAlert& a) {
    a.SetOptions(alerts::OptionBit(alerts::daoCanMove) | alerts::OptionBit(alerts::daoCanClose));
    a.StyleOptions()->SetDisplayDuration(0);
  });
  w = side.window;
  ASSERT_TRUE(WaitFor([&] { return MapState(w) == XCB_MAP_STATE_VIEWABLE; }));
  const platform::TRect g = Geometry(w);
  Shell("xdotool mousemove " + std::to_string(g.Left + 40) + " " + std::to_string(g.Top + 3) +
      " mousedown 1 mousemove " + std::to_string(g.Left + 10) + " " + std::to_string(g.Top - 20));
  EXPECT_TRUE(WaitFor([&] { return Geometry(w).Left == g.Left - 30; }))
      << Geometry(w).Left << " " << g.Left;
  const auto grabbed = [&] {
    Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                            XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    const bool other = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    Sync();
    return other;
  };
  EXPECT_TRUE(grabbed());
  ASSERT_TRUE(OnWorker([] {
    side.alert.reset();
    alerts::FlushReleasedAlertWindows();
  }));
  EXPECT_EQ(MapState(w), -1);
  EXPECT_FALSE(grabbed());
  Shell("xdotool mouseup 1");
}

// The worker's X resources by type, as the server counts them.
std::map<std::string, std::uint32_t> ClientResources(xcb_connection_t* c, std::uint32_t base) {
  std::map<std::string, std::uint32_t> counts;
  Reply<xcb_res_query_client_resources_reply_t> r(xcb_res_query_client_resources_reply(
      c, xcb_res_query_client_resources(c, base), nullptr));
  if (!r) return counts;
  for (auto it = xcb_res_query_client_resources_types_iterator(r.get()); it.rem;
       xcb_res_type_next(&it)) {
    Reply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->resource_type), nullptr));
    if (!name) continue;
    counts[std::string(xcb_get_atom_name_name(name.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())))] =
        it.data->count;
  }
  return counts;
}

TEST_F(AlertWindow, NoWindowOrPixmapGrowsOver1000Alerts) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
  ASSERT_TRUE(res && res->present) << "the server does not count resources (X-Resource)";
  const auto before = ClientResources(c, side.resourceBase);
  const std::size_t children = RootChildren().size();
  for (int batch = 0; batch < 20; ++batch) {
    ASSERT_TRUE(OnWorker([] {
      for (int k = 0; k < 50; ++k) {
        // As the add-in does: each alert replaces the one before.
        side.alert.reset();
        side.alert = std::make_unique<alerts::TDesktopAlert>(nullptr);
        side.alert->SetHeaderText(u"Оповещение:");
        side.alert->SetMessageText(u"Текст " + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)));
        side.alert->Execute();
      }
    }));
  }
  // The releases queued by the batches run when the loop next goes round.
  const auto count = [](const std::map<std::string, std::uint32_t>& m, const char* type) {
    const auto found = m.find(type);
    return found == m.end() ? 0u : found->second;
  };
  WaitFor([&] {
    return count(ClientResources(c, side.resourceBase), "WINDOW") <= count(before, "WINDOW") + 1;
  });
  const auto during = ClientResources(c, side.resourceBase);
  ASSERT_TRUE(OnWorker([] {
    side.alert.reset();
    alerts::FlushReleasedAlertWindows();
  }));
  const auto after = ClientResources(c, side.resourceBase);
  std::size_t forms = 1;
  OnWorker([&] { forms = platform::LiveAlertForms() + platform::LiveAlertWindows(); });
  EXPECT_EQ(forms, 0u);
  EXPECT_EQ(after, before);
  // While the last alert showed, one window more (and its colormap, GC and
  // cursor at most) than before: nothing of the 999 before it.
  EXPECT_LE(count(during, "WINDOW"), count(before, "WINDOW") + 1);
  EXPECT_LE(count(during, "PIXMAP"), count(before, "PIXMAP") + 1);
  EXPECT_EQ(RootChildren().size(), children);
}

}  // namespace
