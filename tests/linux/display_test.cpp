// The add-in's own X connection on a worker loop of the test's own: opened
// and closed on the loop, nothing left after it, no connection without a
// display, what the server sends read and dropped, a connection that breaks
// neither spinning the loop nor crashing what uses it; and the main-window
// functions on it, against the Linux host's windows.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LinuxHost.h"
#include "platform/MainWindow.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/XPaint.h"
#include "platform/linux/XRequests.h"

using namespace notilka::platform;
using namespace std::chrono_literals;
using notilka::host::Host;
using notilka::host::HostOptions;
using notilka::host::OtherWindow;

namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // The directory's own.
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// DISPLAY as a case sets it, and back afterwards.
class TDisplayVariable {
 public:
  explicit TDisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value)
      ::setenv("DISPLAY", value, 1);
    else
      ::unsetenv("DISPLAY");
  }
  ~TDisplayVariable() {
    if (old_)
      ::setenv("DISPLAY", old_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> old_;
};

// A worker loop as the add-in has one; the connection closed before it stops.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop.Start()); }
  void TearDown() override {
    loop.RunOnLoop([] { CloseWorkerDisplay(); });
    loop.Stop();
  }
  template <class F>
  auto On(F body) {
    decltype(body()) result{};
    EXPECT_TRUE(loop.RunOnLoop([&] { result = body(); }));
    return result;
  }
  bool Open() {
    return On([this] { return OpenWorkerDisplay(loop); });
  }
  // What xcb holds that nobody took, and whether the descriptor has unread
  // bytes: both nothing when the watch reads and drops as things come.
  std::pair<int, bool> Leftovers() {
    return On([] {
      xcb_connection_t* c = WorkerDisplay();
      if (!c) return std::pair<int, bool>{-1, false};
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      const bool unread = ::poll(&fd, 1, 0) == 1;
      int queued = 0;
      while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) {
        ++queued;
        std::free(e);
      }
      return std::pair<int, bool>{queued, unread};
    });
  }
  // Closes the worker's connection, broken first when asked: the two ways a
  // connection ends.
  void EndConnection(bool brokenFirst) {
    if (brokenFirst) {
      On([] {
        ::shutdown(xcb_get_file_descriptor(WorkerDisplay()), SHUT_RDWR);
        DrainWorkerDisplay();
        return 0;
      });
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(On([] { return WorkerDisplay(); }), nullptr);
    }
    On([] {
      CloseWorkerDisplay();
      return 0;
    });
  }
  TEventLoop loop;
};

void RequireDisplay() {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
}

// Unchecked requests on a window that does not exist: each answers with an
// error, which xcb hands out as an event.
void ProvokeErrors(xcb_connection_t* c, int count) {
  for (int i = 0; i < count; ++i) xcb_map_window(c, 0x1fffff00u + static_cast<unsigned>(i));
  xcb_flush(c);
}

// ---- Open and close -------------------------------------------------------------------

TEST_F(DisplayTest, WithoutADisplayThereIsNoConnectionAndNothingIsFound) {
  const int before = OpenDescriptors();
  // A display number no server of the rig has.
  for (const char* value : {static_cast<const char*>(nullptr), "", ":64999", "no display"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    TDisplayVariable display(value);
    EXPECT_FALSE(Open());
    EXPECT_EQ(On([] { return WorkerDisplay(); }), nullptr);
    EXPECT_EQ(On([] { return WorkerMainWindow(); }), nullptr);
    EXPECT_FALSE(On([] { return FindHostMainWindow(); }));
    // Every command does nothing, on any window.
    On([] {
      for (auto w : {TWindowRef(), TWindowRef::FromValue(0x400001)}) {
        ShowWindowForward(w);
        HideWindow(w);
        CloseWindow(w);
        TakeOffTaskPanel(w);
        PutBackOnTaskPanel(w);
        DrainWorkerDisplay();
        if (WindowExists(w)) return false;
      }
      CloseStrayStartupBox();
      return true;
    });
    On([] {
      CloseWorkerDisplay();
      return 0;
    });
    EXPECT_EQ(OpenDescriptors(), before) << "a failed connection leaves no descriptor";
  }
}

TEST_F(DisplayTest, OpenedAndClosedOnTheLoopTwiceOverLeavingNoDescriptor) {
  RequireDisplay();
  const int before = OpenDescriptors();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Open());
    xcb_connection_t* c = On([] { return WorkerDisplay(); });
    ASSERT_NE(c, nullptr);
    EXPECT_NE(On([] { return WorkerMainWindow(); }), nullptr);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_TRUE(On([] {
      return (::fcntl(xcb_get_file_descriptor(WorkerDisplay()), F_GETFD) & FD_CLOEXEC) != 0;
    })) << "programs the client starts do not inherit it";
    // Open again while open: the same connection.
    EXPECT_TRUE(Open());
    EXPECT_EQ(On([] { return WorkerDisplay(); }), c);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    On([] {
      CloseWorkerDisplay();
      CloseWorkerDisplay();
      return 0;
    });
    EXPECT_EQ(On([] { return WorkerDisplay(); }), nullptr);
    EXPECT_EQ(On([] { return WorkerMainWindow(); }), nullptr);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// ---- What the server sends --------------------------------------------------------------

TEST_F(DisplayTest, ErrorsAreReadAndDroppedAsTheyCome) {
  RequireDisplay();
  ASSERT_TRUE(Open());
  // Errors of requests that wait for no reply reach the descriptor; the
  // watch takes them, more than one read's worth.
  On([] {
    ProvokeErrors(WorkerDisplay(), 2000);
    return 0;
  });
  std::this_thread::sleep_for(300ms);
  auto [queued, unread] = Leftovers();
  EXPECT_EQ(queued, 0);
  EXPECT_FALSE(unread);

  // Errors that come while a command waits for its replies are queued by
  // xcb, and the descriptor never tells of them again: the command drops
  // them itself.
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  const auto main = TWindowRef::FromValue(host.MainWindow());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(On([&] {
      ProvokeErrors(WorkerDisplay(), 50);
      return WindowExists(main);
    }));
    std::tie(queued, unread) = Leftovers();
    EXPECT_EQ(queued, 0);
  }
  // The lookup as well.
  EXPECT_EQ(On([&] {
              ProvokeErrors(WorkerDisplay(), 50);
              return FindHostMainWindow();
            }),
            main);
  std::tie(queued, unread) = Leftovers();
  EXPECT_EQ(queued, 0);
  EXPECT_NE(On([] { return WorkerDisplay(); }), nullptr) << "errors do not break it";
}

// ---- A connection that breaks -----------------------------------------------------------

struct TBreakCase {
  const char* name;
  // Breaks the worker's connection `c` from outside the loop; `resource`
  // is a window the worker's connection made.
  void (*breakIt)(xcb_connection_t* own, xcb_connection_t* c, xcb_window_t resource);
};

const TBreakCase kBreaks[] = {
    // The server ends the worker's client, as when the X server goes away:
    // the socket ends from the server's side.
    {"the server ends the client",
     [](xcb_connection_t* own, xcb_connection_t*, xcb_window_t resource) {
       xcb_kill_client(own, resource);
       std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
     }},
    // The socket dies under xcb.
    {"the socket shuts down",
     [](xcb_connection_t*, xcb_connection_t* c, xcb_window_t) {
       ::shutdown(xcb_get_file_descriptor(c), SHUT_RDWR);
     }},
};

TEST_F(DisplayTest, ABrokenConnectionNeitherSpinsTheLoopNorCrashesItsUsers) {
  RequireDisplay();
  int screen = 0;
  xcb_connection_t* own = xcb_connect(nullptr, &screen);
  ASSERT_FALSE(xcb_connection_has_error(own));
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  const auto main = TWindowRef::FromValue(host.MainWindow());
  const int before = OpenDescriptors();
  for (const TBreakCase& k : kBreaks) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(On([&] { return FindHostMainWindow() == main; }));
    xcb_connection_t* c = On([] { return WorkerDisplay(); });
    const xcb_window_t resource = On([] {
      xcb_connection_t* w = WorkerDisplay();
      const xcb_window_t id = xcb_generate_id(w);
      const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(w)).data;
      xcb_create_window(w, 0, id, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                        XCB_COPY_FROM_PARENT, 0, nullptr);
      // Made before another client names it.
      std::free(xcb_get_input_focus_reply(w, xcb_get_input_focus(w), nullptr));
      return id;
    });
    k.breakIt(own, c, resource);
    // The watch sees the end without anyone calling; the loop then sleeps.
    std::this_thread::sleep_for(200ms);
    const double start = CpuSeconds();
    std::this_thread::sleep_for(600ms);
    EXPECT_LT(CpuSeconds() - start, 0.3) << "the loop spins on the broken connection";
    // Kept, but counted as none: the lookup finds nothing and commands do
    // nothing.
    EXPECT_EQ(On([] { return WorkerDisplay(); }), nullptr);
    EXPECT_EQ(On([] { return WorkerMainWindow(); }), nullptr);
    EXPECT_TRUE(On([&] {
      ShowWindowForward(main);
      HideWindow(main);
      CloseWindow(main);
      TakeOffTaskPanel(main);
      PutBackOnTaskPanel(main);
      DrainWorkerDisplay();
      return !WindowExists(main) && !FindHostMainWindow();
    }));
    EXPECT_EQ(OpenDescriptors(), before + 1) << "kept until closed";
    EXPECT_TRUE(Open()) << "still the one connection, broken";
    On([] {
      CloseWorkerDisplay();
      return 0;
    });
    EXPECT_EQ(OpenDescriptors(), before);
    // The host's window saw none of the commands.
    EXPECT_TRUE(host.MainWindowNow().viewable);
    EXPECT_FALSE(host.MainWindowNow().skipTaskbar);
  }
  xcb_disconnect(own);
}

// ---- cairo on the connection ----------------------------------------------------------


// cairo knows a connection by its address, and malloc gives a closed
// connection's address to the next one more often than not: each round
// draws on the connection, closes it (broken first in every other round)
// and opens the next, which cairo must not take for the one gone.
TEST_F(DisplayTest, DrawingOnTheConnectionOpenedAgainAfterOneDrawnOnWasClosed) {
  RequireDisplay();
  xcb_connection_t* last = nullptr;
  int again = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Open());
    xcb_connection_t* c = On([] { return WorkerDisplay(); });
    again += c == last;
    last = c;
    EXPECT_TRUE(On([] {
      xcb_connection_t* w = WorkerDisplay();
      xcb_screen_t* screen = ScreenOf(w, DefaultScreenNumber());
      xcb_visualtype_t* visual = FindVisual(screen, screen->root_visual, nullptr);
      const xcb_pixmap_t pixmap = xcb_generate_id(w);
      xcb_create_pixmap(w, screen->root_depth, pixmap, screen->root, 2, 2);
      TArgbImage dot;
      dot.Width = 1;
      dot.Height = 1;
      dot.Pixels = {0xFFFF0000};
      const bool painted = PaintArgbImage(w, pixmap, visual, 2, 2, dot, 0, 0);
      xcb_free_pixmap(w, pixmap);
      xcb_flush(w);
      return painted;
    }));
    EndConnection(round % 2 == 1);
  }
  // Not asserted (malloc's choice), but without it the rounds show nothing.
  std::printf("a connection at the address of the one before: %d of 11 rounds\n", again);
}

// The atoms kept for a connection go with it on the same path: the next
// connection, at the gone one's address more often than not (and possibly
// to another server, whose atoms differ), asks the server again. Every
// other round the connection breaks before it is closed.
TEST_F(DisplayTest, AtomsAreAskedAgainOnTheConnectionOpenedAgainAfterOneWasClosed) {
  RequireDisplay();
  const std::string name = "NOTILKA_TEST_REOPENED_" + std::to_string(::getpid());
  xcb_connection_t* last = nullptr;
  int again = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Open());
    xcb_connection_t* c = On([] { return WorkerDisplay(); });
    again += c == last;
    last = c;
    // Requests sent by each of two asks, between no-ops of the connection.
    const std::pair<unsigned, unsigned> asked = On([&] {
      xcb_connection_t* w = WorkerDisplay();
      unsigned before = xcb_no_operation(w).sequence;
      const xcb_atom_t first = InternAtom(w, name);
      const unsigned firstAsked = xcb_no_operation(w).sequence - before - 1;
      before = xcb_no_operation(w).sequence;
      const xcb_atom_t second = InternAtom(w, name);
      const unsigned secondAsked = xcb_no_operation(w).sequence - before - 1;
      return std::pair<unsigned, unsigned>{first && first == second ? firstAsked : 99,
                                           secondAsked};
    });
    EXPECT_EQ(asked.first, 1u) << "asked of this connection's server";
    EXPECT_EQ(asked.second, 0u) << "then kept";
    EndConnection(round % 2 == 1);
  }
  // Not asserted (malloc's choice), but without it the rounds show nothing.
  std::printf("a connection at the address of the one before: %d of 11 rounds\n", again);
}

// ---- The main window on the connection --------------------------------------------------

TEST_F(DisplayTest, TheHostsMainWindowIsFoundAmongItsOtherWindowsAndTakenOffTheTaskPanel) {
  RequireDisplay();
  HostOptions options;
  options.windowsBeforeMain = {OtherWindow::Unmapped, OtherWindow::Transient, OtherWindow::Dialog,
                               OtherWindow::Splash, OtherWindow::Foreign};
  Host host(options);
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged());
  ASSERT_TRUE(Open());
  const TWindowRef found = On([] { return FindHostMainWindow(); });
  EXPECT_EQ(found.Value(), host.MainWindow());
  EXPECT_TRUE(On([&] { return WindowExists(found); }));
  // A value wider than an X id names no window, even when its low half does.
  EXPECT_FALSE(On([&] { return WindowExists(TWindowRef::FromValue(found.Value() | (1ull << 32))); }));

  On([&] {
    TakeOffTaskPanel(found);
    return 0;
  });
  EXPECT_TRUE(Host::PumpUntil([&] { return host.MainWindowNow().skipTaskbar; }, 5000));
  EXPECT_TRUE(host.MainWindowNow().viewable);
  EXPECT_TRUE(host.MainWindowNow().listed);

  host.DestroyMainWindow();
  EXPECT_TRUE(Host::PumpUntil([&] { return !On([&] { return WindowExists(found); }); }, 5000));
}

}  // namespace
