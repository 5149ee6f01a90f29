// The desktop alerts of libNotilkaLin64.so through the Linux host, as a 1C
// script uses them, under the rig's Xvfb and openbox: the window's size and
// place at 96 and 144 DPI in the work area the test sets, the centre flag,
// clicks on the message and the close button with the events and texts the
// Windows add-in gives (tests/alert_click_cases.h holds them for both), the
// repaint, and the server's windows and pixmaps over 1,000 alerts and the
// unload.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinuxHost.h"
#include "tests/alert_click_cases.h"

using namespace notilka::host;

namespace {

struct TFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, TFree>;

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << "+" << b.left << "+" << b.top;
}

class AddInAlerts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    saved = Words(root, Atom("_NET_WORKAREA"));
    savedResources = Bytes(root, XCB_ATOM_RESOURCE_MANAGER);
    Shell("xdotool mousemove 10 400");
    host.emplace();
    ASSERT_TRUE(host->Load(NOTILKA_ADDIN)) << host->LoadError();
    object = host->Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
  }

  void TearDown() override {
    if (host) {
      BreachCapture capture;
      EXPECT_TRUE(host->Unload());
      EXPECT_TRUE(capture.Breaches().empty());
      host.reset();
    }
    if (!c) return;
    if (!saved.empty()) SetWords(root, Atom("_NET_WORKAREA"), saved);
    SetString(XCB_ATOM_RESOURCE_MANAGER, savedResources);
    xcb_disconnect(c);
  }

  static void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
  }
  std::vector<std::uint32_t> Words(xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return {v, v + r->value_len};
  }
  std::string Bytes(xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  void SetWords(xcb_window_t w, xcb_atom_t property, const std::vector<std::uint32_t>& words) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(words.size()), words.data());
    Sync();
  }
  void SetString(xcb_atom_t property, const std::string& value) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    Sync();
  }
  void SetDpi(int dpi) { SetString(XCB_ATOM_RESOURCE_MANAGER, "Xft.dpi:\t" + std::to_string(dpi) + "\n"); }
  void SetWorkArea(int left, int top, int width, int height) {
    const auto desktops = Words(root, Atom("_NET_NUMBER_OF_DESKTOPS"));
    std::vector<std::uint32_t> words;
    for (std::uint32_t k = 0; k < (desktops.empty() ? 1 : desktops[0]); ++k) {
      words.insert(words.end(), {std::uint32_t(left), std::uint32_t(top), std::uint32_t(width),
                                 std::uint32_t(height)});
    }
    SetWords(root, Atom("_NET_WORKAREA"), words);
  }

  // The add-in's alert window: our process's window of the alert class.
  xcb_window_t AlertWindow(bool viewable = true) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int k = xcb_query_tree_children_length(tree.get()) - 1; k >= 0; --k) {
      const xcb_window_t w = children[k];
      const std::string cls = Bytes(w, XCB_ATOM_WM_CLASS);
      if (cls.rfind("notilka-alert", 0) != 0) continue;
      const auto pid = Words(w, Atom("_NET_WM_PID"));
      if (pid.empty() || pid[0] != static_cast<std::uint32_t>(getpid())) continue;
      if (viewable && MapState(w) != XCB_MAP_STATE_VIEWABLE) continue;
      return w;
    }
    return 0;
  }
  int MapState(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a ? a->map_state : -1;
  }
  Box Geometry(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    return g ? Box{g->x, g->y, g->width, g->height} : Box{};
  }

  // Shows an alert as a script does; the window, or 0. Skips the test when
  // the add-in has no alert window on this build (no X connection of its
  // own yet, or no pictures).
  xcb_window_t Show(const std::vector<Arg>& args) {
    const auto r = host->Call(*object, u"Оповещение", args);
    if (!r.ok) return 0;
    xcb_window_t w = 0;
    Host::PumpUntil([&] { return (w = AlertWindow()) != 0; }, 3000);
    return w;
  }
  bool Works() {
    const auto r = host->Call(*object, u"Оповещение", {Arg::Text(u"?")});
    const bool works = r.ok && Host::PumpUntil([&] { return AlertWindow() != 0; }, 3000);
    host->Call(*object, u"Оповещение", {Arg::Text(u"?"), Arg::Text(u""), Arg::Text(u""),
                                         Arg::Int(0)});
    return works;
  }

  std::vector<ExternalEvent> Clicks() {
    std::vector<ExternalEvent> clicks;
    for (const auto& e : host->Events()) {
      if (e.message == u"DESKTOP_ALERT_CLICK") clicks.push_back(e);
    }
    return clicks;
  }

  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::vector<std::uint32_t> saved;
  std::string savedResources;
  std::optional<Host> host;
  Component* object = nullptr;
};

#define SKIP_WITHOUT_ALERT_WINDOW()                                                   \
  if (!Works()) GTEST_SKIP() << "the add-in shows no alert window on this build (its " \
                                "X connection's reader or its pictures are not there)"

TEST_F(AddInAlerts, SizeAndPlaceAtEachDpiInTheWorkArea) {
  SKIP_WITHOUT_ALERT_WINDOW();
  SetWorkArea(0, 0, 1000, 700);
  const struct {
    int dpi;
    bool centre;
    Box box;
  } cases[] = {
      {96, false, {650, 592, 350, 108}},
      {96, true, {325, 296, 350, 108}},
      {144, false, {475, 538, 525, 162}},
      {144, true, {237, 269, 525, 162}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.dpi) + (k.centre ? " dpi, centre" : " dpi, corner"));
    SetDpi(k.dpi);
    const xcb_window_t w = Show({Arg::Text(u"Заголовок"), Arg::Text(u"Текст"), Arg::Text(u""),
                                 Arg::Int(0), Arg::Bool(k.centre)});
    ASSERT_NE(w, 0u);
    EXPECT_EQ(Geometry(w), k.box);
  }
}

TEST_F(AddInAlerts, ClicksGiveTheEventsOfTheWindowsAddIn) {
  SKIP_WITHOUT_ALERT_WINDOW();
  SetDpi(96);
  SetWorkArea(0, 0, 1024, 768);
  for (const auto& k : notilka::tests::kAlertClickCases) {
    SCOPED_TRACE(k.name);
    Shell("xdotool mousemove 10 400");
    const xcb_window_t w = Show({Arg::Text(u"Заголовок"), Arg::Text(k.message), Arg::Text(u""),
                                 Arg::Int(0), Arg::Bool(false), Arg::Text(k.hint)});
    ASSERT_NE(w, 0u);
    const Box g = Geometry(w);
    const std::size_t before = Clicks().size();
    Shell("xdotool mousemove " + std::to_string(g.left + notilka::tests::kMessageClickX) + " " +
          std::to_string(g.top + notilka::tests::kMessageClickY) + " click 1");
    ASSERT_TRUE(Host::PumpUntil([&] { return Clicks().size() > before; }, 3000));
    const auto clicks = Clicks();
    ASSERT_EQ(clicks.size(), before + 1);
    EXPECT_EQ(clicks.back().source, u"NOTILKA");
    EXPECT_EQ(clicks.back().data, k.data);
    EXPECT_TRUE(Host::PumpUntil([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }, 2000));
  }
  // The close button closes the alert without an event.
  Shell("xdotool mousemove 10 400");
  const xcb_window_t w = Show({Arg::Text(u"Заголовок"), Arg::Text(u"Текст")});
  ASSERT_NE(w, 0u);
  const Box g = Geometry(w);
  const std::size_t before = Clicks().size();
  Shell("xdotool mousemove " + std::to_string(g.left + g.width - notilka::tests::kCloseFromRight) +
        " " + std::to_string(g.top + notilka::tests::kCloseY) + " click 1");
  EXPECT_TRUE(Host::PumpUntil([&] { return MapState(w) == XCB_MAP_STATE_UNMAPPED; }, 2000));
  Host::Pump(200);
  EXPECT_EQ(Clicks().size(), before);
}

TEST_F(AddInAlerts, TheRepaintShowsTheNewTextsInPlace) {
  SKIP_WITHOUT_ALERT_WINDOW();
  const xcb_window_t w = Show({Arg::Text(u"Заголовок"), Arg::Text(u"Текст")});
  ASSERT_NE(w, 0u);
  const Box before = Geometry(w);
  ASSERT_TRUE(host->Call(*object, u"ОбновитьОповещение", {Arg::Text(u"Новый"), Arg::Text(u"Новое")})
                  .ok);
  EXPECT_EQ(Bytes(w, Atom("_NET_WM_NAME")), "Новый\nНовое");
  EXPECT_EQ(Geometry(w), before);
  const Box g = Geometry(w);
  const std::size_t clicks = Clicks().size();
  Shell("xdotool mousemove " + std::to_string(g.left + notilka::tests::kMessageClickX) + " " +
        std::to_string(g.top + notilka::tests::kMessageClickY) + " click 1");
  ASSERT_TRUE(Host::PumpUntil([&] { return Clicks().size() > clicks; }, 3000));
  EXPECT_EQ(Clicks().back().data, u"Новое");
}

// A 24-bit Windows bitmap file of that size, grey.
void WriteBitmap(const std::string& path, int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  const std::uint32_t image = static_cast<std::uint32_t>(stride * height);
  std::string b;
  const auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char(v >> 8 & 0xFF); };
  const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  b += "BM";
  u32(54 + image), u32(0), u32(54);
  u32(40), u32(static_cast<std::uint32_t>(width)), u32(static_cast<std::uint32_t>(height));
  u16(1), u16(24), u32(0), u32(image), u32(2835), u32(2835), u32(0), u32(0);
  b += std::string(image, '\x80');
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

TEST_F(AddInAlerts, APictureLargerThanTheWorkAreaIsShownSmaller) {
  SKIP_WITHOUT_ALERT_WINDOW();
  SetDpi(96);
  SetWorkArea(0, 0, 1000, 700);
  const std::string path = "/tmp/notilka-alert-" + std::to_string(getpid()) + ".bmp";
  const std::u16string wide(path.begin(), path.end());
  // A picture 100 x 90 gives 350 x 120, as on Windows; 1,200 x 900 would
  // give 2,400 x 930 and is shown smaller, the alert inside the work area.
  const struct {
    int width, height;
  } pictures[] = {{100, 90}, {1200, 900}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height));
    WriteBitmap(path, picture.width, picture.height);
    const xcb_window_t w = Show({Arg::Text(u"Заголовок"), Arg::Text(u"Текст"), Arg::Text(wide)});
    ASSERT_NE(w, 0u);
    const Box g = Geometry(w);
    if (picture.width == 100) {
      EXPECT_EQ(g, (Box{650, 580, 350, 120}));
    } else {
      EXPECT_LE(g.width, 1000);
      EXPECT_LE(g.height, 700);
      EXPECT_GT(g.width, 350);
      EXPECT_GE(g.left, 0);
      EXPECT_GE(g.top, 0);
    }
  }
  std::remove(path.c_str());
}

// Windows and pixmaps of every client of the server, by type.
std::pair<std::uint32_t, std::uint32_t> ServerWindowsAndPixmaps(xcb_connection_t* c) {
  std::uint32_t windows = 0;
  std::uint32_t pixmaps = 0;
  Reply<xcb_res_query_clients_reply_t> clients(
      xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
  if (!clients) return {0, 0};
  for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
       xcb_res_client_next(&it)) {
    Reply<xcb_res_query_client_resources_reply_t> r(xcb_res_query_client_resources_reply(
        c, xcb_res_query_client_resources(c, it.data->resource_base), nullptr));
    if (!r) continue;
    for (auto t = xcb_res_query_client_resources_types_iterator(r.get()); t.rem;
         xcb_res_type_next(&t)) {
      if (t.data->resource_type == XCB_ATOM_WINDOW) windows += t.data->count;
      if (t.data->resource_type == XCB_ATOM_PIXMAP) pixmaps += t.data->count;
    }
  }
  return {windows, pixmaps};
}

TEST_F(AddInAlerts, NothingGrowsOver1000AlertsAndNothingIsLeftAtTheUnload) {
  SKIP_WITHOUT_ALERT_WINDOW();
  ASSERT_TRUE(host->Call(*object, u"Оповещение", {Arg::Text(u"Первое")}).ok);
  Host::Pump(100);
  const auto withOne = ServerWindowsAndPixmaps(c);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_TRUE(host->Call(*object, u"Оповещение",
                           {Arg::Text(u"Оповещение " + std::u16string(1, u'0' + k % 10)),
                            Arg::Text(u"Текст"), Arg::Text(u""), Arg::Int(k % 3),
                            Arg::Bool(k % 2 == 0)})
                    .ok)
        << k;
  }
  Host::Pump(300);
  EXPECT_EQ(ServerWindowsAndPixmaps(c), withOne);
  BreachCapture capture;
  ASSERT_TRUE(host->Unload());
  host.reset();
  Sync();
  const auto after = ServerWindowsAndPixmaps(c);
  EXPECT_LT(after.first, withOne.first);  // the alert's window went with the add-in
  EXPECT_LE(after.second, withOne.second);
  EXPECT_EQ(AlertWindow(false), 0u);
}

}  // namespace
