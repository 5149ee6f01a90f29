// The main window through EWMH: the choice among the process's windows as a
// table, then the lookup and every command against the Linux host's own
// windows under a real window manager, each observed in the properties the
// window manager sets.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LinuxHost.h"
#include "platform/linux/EwmhMainWindow.h"

using namespace notilka::host;
using notilka::platform::x11::ChooseMainWindow;
using notilka::platform::x11::TEwmhMainWindow;
using notilka::platform::x11::TWindowFacts;
using notilka::platform::x11::TWindowType;

namespace {

// ---- The choice ---------------------------------------------------------------------------

constexpr std::uint32_t kUs = 4242;
// Any value other than kUs will do: the table never reaches an X server, so neither number has to
// be a real process id.
constexpr std::uint32_t kThem = 777;
constexpr auto N = TWindowType::Normal;
constexpr auto U = TWindowType::None;
constexpr auto O = TWindowType::Other;
constexpr auto S = TWindowType::Splash;

// The arguments fill TWindowFacts by position, so a change to the order of its fields has to be
// followed here.
TWindowFacts W(std::uint32_t id, std::uint32_t pid, bool mapped, TWindowType type,
               bool transient = false) {
  return TWindowFacts{id, pid, mapped, type, transient};
}

// Two rules show in the table. A process with exactly one listed window gets that window, even
// unmapped, transient or a dialog, unless it is a splash. With several, the first in list order
// that is mapped, not transient and either Normal or None wins, and 0 means that none does.
TEST(MainWindowChoice, TheFirstMappedNormalWindowOfOursThatIsTransientForNone) {
  struct Case {
    const char* name;
    std::vector<TWindowFacts> listed;
    std::uint32_t expected;
  };
  // Some rows differ in one detail that decides. A splash still counts as a window, so the dialog
  // beside it is not our only one and the answer is 0. A null window does not count, so the dialog
  // after it is alone and gives 2. Windows 5 and 4 both qualify and 5 wins, because list order
  // decides and not the smaller id.
  const Case cases[] = {
      {"nothing listed", {}, 0},
      {"only another process's windows", {W(1, kThem, true, N), W(2, 0, true, N)}, 0},
      {"our only window, whatever it is", {W(1, kThem, true, N), W(2, kUs, false, O, true)}, 2},
      {"our only window, but a splash", {W(1, kThem, true, N), W(2, kUs, true, S)}, 0},
      {"a splash and the main window", {W(1, kUs, true, S), W(2, kUs, true, N)}, 2},
      {"a splash and a dialog", {W(1, kUs, true, S), W(2, kUs, true, O)}, 0},
      {"another process's normal window first", {W(1, kThem, true, N), W(2, kUs, true, O),
                                                 W(3, kUs, true, N)}, 3},
      {"an unmapped normal window first", {W(1, kUs, false, N), W(2, kUs, true, N)}, 2},
      {"a transient normal window first", {W(1, kUs, true, N, true), W(2, kUs, true, N)}, 2},
      {"a dialog and a splash first", {W(1, kUs, true, O), W(2, kUs, true, O),
                                       W(3, kUs, true, N)}, 3},
      {"an untyped window is normal", {W(1, kUs, true, O), W(2, kUs, true, U),
                                       W(3, kUs, true, N)}, 2},
      {"an untyped transient window is not", {W(1, kUs, true, U, true), W(2, kUs, true, N)}, 2},
      {"two that qualify: the first", {W(5, kUs, true, N), W(4, kUs, true, N)}, 5},
      {"several, none qualifies", {W(1, kUs, false, N), W(2, kUs, true, O),
                                   W(3, kUs, true, N, true)}, 0},
      {"a null window is no window", {W(0, kUs, true, N), W(2, kUs, true, O)}, 2},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
  // which row it was.
  for (const Case& c : cases) EXPECT_EQ(ChooseMainWindow(c.listed, kUs), c.expected) << c.name;
}

// ---- Through the X server -----------------------------------------------------------------

// A connection of the test's own, as the add-in has one beside the client's.
struct Connection {
  // xcb_connect reports failure through the connection's error state, so that state is what ok
  // records. It also fills in the screen number that the display name selects, which Root() relies
  // on.
  Connection() {
    c = xcb_connect(nullptr, &screen);
    ok = c && !xcb_connection_has_error(c);
  }
  // Closing the connection makes the server destroy the windows created through it, so a window
  // from MakeWindow lasts no longer than its Connection. Even a connection in error has to be
  // released this way.
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
  // Creates the atom if the server does not have it yet, since only_if_exists is 0. Each call is a
  // round trip, and a failed one gives XCB_ATOM_NONE.
  xcb_atom_t Atom(const char* name) {
    auto r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  // XCB has no lookup of a screen by number, so the iterator is stepped forward: for screen 0 not
  // at all, for screen 1 once.
  xcb_window_t Root() {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    return it.data->root;
  }
  // Reads the first 32-bit item of a property. A missing window, a missing property, another type
  // or another format all give 0, so a caller cannot tell these from a stored 0.
  std::uint32_t First(xcb_window_t w, const char* property, xcb_atom_t type) {
    // The length is counted in 32-bit units, so 1 asks for four bytes. On a type mismatch the
    // server sends the real format but no data, which is why the value's length is checked as well
    // as its format.
    auto r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, Atom(property), type, 0, 1), nullptr);
    std::uint32_t v = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      v = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return v;
  }
  // A normal top-level window of this process, mapped; WM_DELETE_WINDOW
  // among its protocols when asked.
  xcb_window_t MakeWindow(bool takesDelete) {
    const xcb_window_t w = xcb_generate_id(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Root(), 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, it.data->root_visual, XCB_CW_EVENT_MASK,
                      mask);
    // X does not know which process owns a window. The property is the client's own statement, and
    // without it the window could not be matched to this process.
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    if (takesDelete) {
      const xcb_atom_t del = Atom("WM_DELETE_WINDOW");
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32,
                          1, &del);
    }
    // Mapped last, so that the process id and the protocols are already in place when the window
    // manager takes the window over.
    xcb_map_window(c, w);
    // XCB buffers requests, and nothing after this waits for a reply that would push the map
    // request out.
    xcb_flush(c);
    return w;
  }
  xcb_connection_t* c = nullptr;
  int screen = 0;
  bool ok = false;
};

// The server and the window manager act in their own time, so a result is polled for while the
// host's loop runs, instead of being read once after a command.
bool Eventually(const std::function<bool()>& pred) { return Host::PumpUntil(pred, 5000); }

class MainWindowX : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. The display variable is checked first, so that a
  // missing rig is named as such and not as a failed connection.
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
    ASSERT_TRUE(x.ok);
  }
  // Made anew for each test and destroyed after its body, so it outlives the TEwmhMainWindow
  // objects there that use its connection.
  Connection x;
};

TEST_F(MainWindowX, TheLookupFindsTheHostsMainWindowAmongTheOtherWindowsOfTheProcess) {
  HostOptions options;
  // The order matters: the checks below index OtherWindows() by position in this list, from 0 for
  // the unmapped window to 4 for the foreign one.
  options.windowsBeforeMain = {OtherWindow::Unmapped, OtherWindow::Transient, OtherWindow::Dialog,
                               OtherWindow::Splash, OtherWindow::Foreign};
  Host host(options);
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged());
  TEwmhMainWindow main(x.c, x.screen);
  EXPECT_EQ(main.Find(), host.MainWindow());
  // What the lookup read of the others, as the host made them.
  const auto& others = host.OtherWindows();
  const auto listed = main.ListedWindows();
  // Searches the one snapshot taken above. A window that is not in it yields empty facts, whose
  // window is 0.
  auto facts = [&](std::uint32_t w) {
    for (const auto& f : listed)
      if (f.window == w) return f;
    return TWindowFacts{};
  };
  const auto pid = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(facts(others[0]).window, 0u) << "an unmapped window is not listed";
  // This window is of the Normal type as well, so being transient is what keeps it from being
  // chosen.
  EXPECT_TRUE(facts(others[1]).transient);
  EXPECT_EQ(facts(others[1]).type, TWindowType::Normal);
  EXPECT_EQ(facts(others[2]).type, TWindowType::Other);
  EXPECT_EQ(facts(others[3]).type, TWindowType::Splash);
  EXPECT_NE(facts(others[4]).pid, pid);
  const TWindowFacts m = facts(host.MainWindow());
  EXPECT_EQ(m.pid, pid);
  EXPECT_TRUE(m.mapped);
  EXPECT_FALSE(m.transient);
  EXPECT_EQ(m.type, TWindowType::Normal);
}

// A transient for the root (or None) is a transient for its group: it is not
// the main window even when it is the first normal one listed.
TEST_F(MainWindowX, AGroupTransientIsNoMainWindow) {
  Connection own;
  const xcb_window_t group = own.MakeWindow(false);
  const xcb_window_t root = own.Root();
  xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, group, XCB_ATOM_WM_TRANSIENT_FOR,
                      XCB_ATOM_WINDOW, 32, 1, &root);
  xcb_flush(own.c);
  // Made before the host because the wait below reads the client list through it: up to 500 rounds
  // of 10 ms, about five seconds. The wait itself does not fail; the assertions on the list do.
  TEwmhMainWindow main(x.c, x.screen);
  // Listed before the host's main window.
  for (int i = 0; i < 500 && main.ListedWindows().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Started only after that wait, since the client list keeps the order in which windows were
  // first mapped and the group window has to come first.
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged());
  const auto listed = main.ListedWindows();
  // Two windows are needed for the test to mean something: a process's only window is chosen even
  // when it is transient.
  ASSERT_GE(listed.size(), 2u);
  ASSERT_EQ(listed.front().window, group);
  // Reads the list afresh on each call, unlike a search in the snapshot above.
  auto facts = [&] {
    for (const auto& f : main.ListedWindows())
      if (f.window == group) return f;
    return TWindowFacts{};
  };
  EXPECT_EQ(main.Find(), host.MainWindow());
  EXPECT_TRUE(facts().transient);
  EXPECT_TRUE(facts().mapped);
}

// A client that shows only its splash screen yet: the splash is no main
// window, the next normal one is.
TEST_F(MainWindowX, ALoneSplashIsNoMainWindow) {
  HostOptions options;
  options.windowsBeforeMain = {OtherWindow::Splash};
  Host host(options);
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged());
  TEwmhMainWindow main(x.c, x.screen);
  EXPECT_EQ(main.Find(), host.MainWindow());
  host.DestroyMainWindow();
  // The window manager drops the window from its list some time after the destruction, and until
  // then the splash would not be alone.
  ASSERT_TRUE(Eventually([&] { return !host.MainWindowNow().listed; }));
  const auto pid = static_cast<std::uint32_t>(getpid());
  std::vector<std::uint32_t> ours;
  for (const auto& f : main.ListedWindows())
    if (f.pid == pid) ours.push_back(f.window);
  // Settles that the splash is listed and is our only window, so the 0 below comes from its type
  // and not from an empty list.
  ASSERT_EQ(ours, std::vector<std::uint32_t>{host.OtherWindows()[0]}) << "the splash alone";
  EXPECT_EQ(main.Find(), 0u);
}

TEST_F(MainWindowX, AProcessWithoutWindowsHasNoMainWindow) {
  Host host;  // managed, then gone
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  host.DestroyMainWindow();
  TEwmhMainWindow main(x.c, x.screen);
  // The list may still name the destroyed window for a moment, so the lookup is repeated until it
  // finds nothing.
  EXPECT_TRUE(Eventually([&] { return main.Find() == 0; }));
}

// Show, hide and the task panel, each seen in what openbox sets: the map
// state, _NET_CLIENT_LIST, _NET_WM_STATE and _NET_ACTIVE_WINDOW.
TEST_F(MainWindowX, ShowHideAndTheTaskPanelAsTheWindowManagerSeesThem) {
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged());
  const std::uint32_t w = host.MainWindow();
  TEwmhMainWindow main(x.c, x.screen);
  // Another window of ours takes the focus, so that a show must bring the
  // main one forward.
  Connection other;
  const xcb_window_t front = other.MakeWindow(true);
  auto active = [&] { return x.First(x.Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW); };
  auto state = [&] { return host.MainWindowNow(); };
  // Has to hold before the commands start: if the main window were active already, the later check
  // that a show brings it forward would prove nothing.
  ASSERT_TRUE(Eventually([&] { return active() == front; }));

  // Both conditions count: the window leaves the panel but must stay on the screen.
  main.TakeOffTaskPanel(w);
  EXPECT_TRUE(Eventually([&] { return state().skipTaskbar && state().viewable; }));

  main.Hide(w);
  EXPECT_TRUE(Eventually([&] { return !state().viewable && !state().listed; }))
      << "withdrawn: unmapped and off the client list";

  main.ShowForward(w);
  EXPECT_TRUE(Eventually([&] { return state().viewable && state().listed; }));
  // Under EWMH the window manager removes _NET_WM_STATE when a window is withdrawn, so the skip
  // state does not survive the hide by itself and has to be set again with the show.
  EXPECT_TRUE(Eventually([&] { return state().skipTaskbar; }))
      << "off the task panel again after a show";
  EXPECT_TRUE(Eventually([&] { return active() == w; })) << "brought forward";

  // Iconic (as its own minimise box makes it): a show makes it normal, and
  // iconifying kept its states.
  xcb_client_message_event_t iconify;
  // The whole event goes over the wire as raw bytes, so the unused data items must not hold
  // leftovers from the stack.
  std::memset(&iconify, 0, sizeof iconify);
  iconify.response_type = XCB_CLIENT_MESSAGE;
  iconify.format = 32;
  iconify.window = w;
  iconify.type = x.Atom("WM_CHANGE_STATE");
  iconify.data.data32[0] = 3;  // IconicState
  // ICCCM has this request sent to the root window with these two masks, which is how it reaches
  // the window manager and not the window's own client.
  xcb_send_event(x.c, 0, x.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&iconify));
  xcb_flush(x.c);
  // Iconic differs from withdrawn in the list: the window is not viewable in either case, but an
  // iconic one stays listed.
  ASSERT_TRUE(Eventually([&] { return !state().viewable && state().listed; }));
  main.ShowForward(w);
  EXPECT_TRUE(Eventually([&] { return state().viewable && state().skipTaskbar; }));
  EXPECT_TRUE(Eventually([&] { return active() == w; }));

  main.PutBackOnTaskPanel(w);
  EXPECT_TRUE(Eventually([&] { return !state().skipTaskbar && state().viewable; }));
  main.Hide(w);
  ASSERT_TRUE(Eventually([&] { return !state().viewable; }));
  main.ShowForward(w);
  EXPECT_TRUE(Eventually([&] { return state().viewable && state().listed; }));
  // The check that follows expects something not to happen. Polling would succeed at the first
  // look, so time is given for a late change of state to arrive.
  Host::Pump(200);
  EXPECT_FALSE(state().skipTaskbar) << "put back stays back across a hide and a show";

  // Taken off while hidden: it comes back off the panel.
  main.Hide(w);
  ASSERT_TRUE(Eventually([&] { return !state().viewable; }));
  // The window is withdrawn at this point, so the wish has to last until the next show to have an
  // effect.
  main.TakeOffTaskPanel(w);
  main.ShowForward(w);
  EXPECT_TRUE(Eventually([&] { return state().viewable && state().skipTaskbar; }));
  EXPECT_EQ(xcb_connection_has_error(x.c), 0);
}

TEST_F(MainWindowX, CloseAsksAWindowThatTakesTheRequestAndHasTheWindowManagerCloseAnother) {
  TEwmhMainWindow main(x.c, x.screen);
  Host host;  // the loop that waits; its main window is not used here
  // Each window gets a connection of its own, because ending a client takes down its whole
  // connection. The polite window and the fixture's connection must survive the end of the other.
  Connection asks;
  const xcb_window_t polite = asks.MakeWindow(true);
  Connection killed;
  const xcb_window_t plain = killed.MakeWindow(false);
  // The first item of WM_STATE is the state, where 1 is NormalState. A window not yet managed has
  // no such property and reads as 0.
  auto managed = [&](xcb_window_t w) { return x.First(w, "WM_STATE", x.Atom("WM_STATE")) == 1; };
  ASSERT_TRUE(Eventually([&] { return managed(polite) && managed(plain); }));

  main.Close(polite);
  bool asked = false;
  ASSERT_TRUE(Eventually([&] {
    // Empties the queue on every poll, since the structure events selected in MakeWindow arrive
    // here too. Each event is ours to free.
    while (xcb_generic_event_t* e = xcb_poll_for_event(asks.c)) {
      // The top bit marks an event that came through SendEvent. A client message is 33 and arrives
      // as 161 when sent that way; the mask brings it back to 33.
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        // Once true, asked stays true, so other events read later cannot undo it.
        asked = asked || (m->window == polite && m->type == asks.Atom("WM_PROTOCOLS") &&
                          m->data.data32[0] == asks.Atom("WM_DELETE_WINDOW"));
      }
      std::free(e);
    }
    return asked;
  })) << "no WM_DELETE_WINDOW reached the window's client";
  // The test reads the message but does not act on it, so the window has to be there still.
  EXPECT_TRUE(main.Exists(polite)) << "a request, which the client may refuse";

  // Without WM_DELETE_WINDOW the window manager ends the window's client.
  main.Close(plain);
  EXPECT_TRUE(Eventually([&] { return !main.Exists(plain); }));
  EXPECT_TRUE(main.Exists(polite));
  EXPECT_EQ(xcb_connection_has_error(x.c), 0);
}

TEST_F(MainWindowX, AWindowGoneIsNoWindowAndEveryCommandOnItDoesNothing) {
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  const std::uint32_t w = host.MainWindow();
  TEwmhMainWindow main(x.c, x.screen);
  EXPECT_TRUE(main.Exists(w));
  host.DestroyMainWindow();
  ASSERT_TRUE(Eventually([&] { return !main.Exists(w); }));
  // Two kinds of missing window: an id that was valid until the destruction, and the null window
  // that a lookup without a result returns.
  for (std::uint32_t gone : {w, 0u}) {
    main.TakeOffTaskPanel(gone);
    main.ShowForward(gone);
    main.Hide(gone);
    main.PutBackOnTaskPanel(gone);
    main.Close(gone);
    EXPECT_FALSE(main.Exists(gone));
  }
  // An ordinary X error, such as one for a bad window, does not show here. This tells that the
  // connection itself is still usable after the commands.
  EXPECT_EQ(xcb_connection_has_error(x.c), 0);
  EXPECT_EQ(main.Find(), 0u);
}

}  // namespace
