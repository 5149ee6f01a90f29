// notilka-bench on Linux: the costs that matter for libNotilkaLin64.so, each
// measured side by side with its floor in one run and printed as a ratio.
// Nothing here asserts on time; every verdict is printed, none fails.
//
//   lookup     FindMethod (FindProp for a property name) for several names
//              and a miss, against one case-folded comparison of the same
//              names by the C library (wcscasecmp in a UTF-8 locale)
//   property   a property read through GetPropVal against GetNProps, a slot
//              of the add-in that only answers. The add-in's properties are
//              read on the host's thread from copies its worker keeps; the
//              calls that reach the component go to the worker and back,
//              and a line without a target shows what that costs: GetInfo
//              against a bare round trip to another thread (eventfd)
//   alert      CreateDesktopAlert with its defaults, against an
//              override-redirect window of the same size drawn once with
//              cairo (TBareAlert), in alternating rounds
//   timer      main-timer events at 10 ms over 5 s against a bare timerfd at
//              10 ms on a thread of its own, both running at once
//   idle       wakeups of the add-in's own threads over 10 s with the icon
//              shown (its item taken by the bench's own watcher on the
//              session bus) and nothing else to do (no alert, no timer of the
//              script's): their context switches in /proc/self/task/*/status,
//              against the limit of 0
//   size       the shared object's file size
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <wchar.h>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include "LinuxHost.h"
#include "StatusPanel.h"

using notilka::host::Arg;
using notilka::host::Component;
using notilka::host::Host;
using notilka::host::NowMs;
using notilka::host::Value;

namespace {

double MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The best of several rounds: the least disturbed by the machine's noise.
double BestNsPerOp(int rounds, int ops, const std::function<void()>& op) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const double a = MonotonicNs();
    for (int i = 0; i < ops; ++i) op();
    best = std::min(best, (MonotonicNs() - a) / ops);
  }
  return best;
}

// A row without a target (target null) has no verdict either.
void Line(const char* what, double ours, double floor, const char* unit, const char* target,
          bool met = false) {
  std::printf("%-38s %12.1f %12.1f %-6s ratio %7.2f  ", what, ours, floor, unit, ours / floor);
  if (target) {
    std::printf("target %-7s %s\n", target, met ? "met" : "not met");
  } else {
    std::printf("no target\n");
  }
  std::fflush(stdout);
}

volatile long sink = 0;

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

void Lookup(Component& c) {
  // Each name against one comparison of it with the name it finds (or with
  // itself for the miss), ignoring the letter case as the lookup does.
  struct Name {
    const char* label;
    std::u16string asked;
    std::u16string registered;
    bool property;
  };
  const Name names[] = {
      {"lookup, last Russian name", u"Убить1\u0421", u"Убить1\u0421", false},
      {"lookup, first English name", u"SleepTime", u"SleepTime", false},
      {"lookup, a lower-case name", u"показыватьменю", u"ПоказыватьМеню", true},
      {"lookup, the longest name", u"ОтключитьГлавныйТаймер", u"ОтключитьГлавныйТаймер", false},
      {"lookup, a miss", u"NoSuchMethodAnywhere", u"NoSuchMethodAnywhere", false},
  };
  for (const Name& n : names) {
    const std::wstring asked = Wide(n.asked), registered = Wide(n.registered);
    if (::wcscasecmp(asked.c_str(), registered.c_str()) != 0) {
      std::printf("%-38s the C library's comparison does not fold these letters: no floor\n",
                  n.label);
      continue;
    }
    const double ours = BestNsPerOp(7, 20000, [&] {
      sink = sink + (n.property ? c.FindProp(n.asked) : c.FindMethod(n.asked));
    });
    const double one = BestNsPerOp(7, 20000, [&] {
      sink = sink + ::wcscasecmp(registered.c_str(), asked.c_str());
    });
    Line(n.label, ours, one, "ns", "<= 3", ours <= 3 * one);
  }
}

// A bare round trip to another thread and back, the way a call waits for
// the worker: a write to its eventfd wakes its poll, it answers on another.
double BareHopNs() {
  const int there = eventfd(0, EFD_CLOEXEC), back = eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    pollfd p{there, POLLIN, 0};
    std::uint64_t n = 0;
    while (poll(&p, 1, -1) >= 0) {
      if (read(there, &n, sizeof n) != sizeof n) break;
      if (stop) break;
      n = 1;
      if (write(back, &n, sizeof n) != sizeof n) break;
    }
  });
  const double ns = BestNsPerOp(7, 3000, [&] {
    std::uint64_t n = 1;
    if (write(there, &n, sizeof n) != sizeof n) return;
    pollfd p{back, POLLIN, 0};
    poll(&p, 1, -1);
    if (read(back, &n, sizeof n) == sizeof n) sink = sink + static_cast<long>(n);
  });
  stop = true;
  std::uint64_t n = 1;
  if (write(there, &n, sizeof n) != sizeof n) std::printf("cannot stop the hop's peer\n");
  peer.join();
  close(there);
  close(back);
  return ns;
}

void PropertyRead(Host& host, Component& c) {
  const long number = c.FindProp(u"ПоказыватьМеню");
  Value v{};
  const double read = BestNsPerOp(7, 3000, [&] { sink = sink + c.GetPropVal(number, &v); });
  const double empty = BestNsPerOp(7, 200000, [&] { sink = sink + c.GetNProps(); });
  Line("property read (GetPropVal)", read, empty, "ns", "<= 3", read <= 3 * empty);
  // The way to the worker and back with nothing to do there.
  const double info = BestNsPerOp(7, 3000, [&] { sink = sink + c.GetInfo(); });
  Line("GetInfo against a bare hop (info)", info, BareHopNs(), "ns", nullptr);
  const double byName =
      BestNsPerOp(7, 3000, [&] { sink = sink + host.GetProp(c, u"ПоказыватьМеню").has_value(); });
  Line("property read by name (info)", byName, empty, "ns", nullptr);
}

// The floor of CreateDesktopAlert: an override-redirect window of the
// alert's size, with the 32-bit visual where the screen has one (as the
// add-in's alert), mapped and drawn once with cairo (a gradient background,
// a frame and a picture of the built-in one's size made for it, as the
// Windows floor loads its bitmap), on a connection of the bench's own.
class TBareAlert {
 public:
  TBareAlert() {
    int preferred = 0;
    c_ = xcb_connect(nullptr, &preferred);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < preferred && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    visual_ = FindVisual(32);
    depth_ = 32;
    if (!visual_) {
      visual_ = FindVisual(screen_->root_depth);
      depth_ = screen_->root_depth;
    }
    colormap_ = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, screen_->root,
                        visual_->visual_id);
  }
  ~TBareAlert() {
    if (!Ready()) {
      if (c_) xcb_disconnect(c_);
      return;
    }
    Drop();
    xcb_free_colormap(c_, colormap_);
    xcb_disconnect(c_);
  }
  TBareAlert(const TBareAlert&) = delete;
  TBareAlert& operator=(const TBareAlert&) = delete;

  bool Ready() const { return c_ && screen_ && visual_; }

  // Replaces the window of the op before.
  void Show() {
    Drop();
    const int x = screen_->width_in_pixels - kWidth - 8, y = screen_->height_in_pixels - kHeight - 8;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_EXPOSURE, colormap_};
    xcb_create_window(c_, depth_, window_, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_->visual_id,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    xcb_map_window(c_, window_);
    // As the alert: the contents go to the window once the map is done.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 82, 82);
    {
      cairo_t* p = cairo_create(picture);
      cairo_set_source_rgb(p, 0.0, 0.35, 0.65);
      cairo_arc(p, 41, 41, 38, 0, 6.2832);
      cairo_fill(p);
      cairo_destroy(p);
    }
    cairo_surface_t* surface = cairo_xcb_surface_create(c_, window_, visual_, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.85, 0.9, 0.97);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, 0.5, 0.5, kWidth - 1, kHeight - 1);
    cairo_stroke(cr);
    cairo_set_source_surface(cr, picture, 10, 13);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(picture);
    xcb_flush(c_);
  }

  void Drop() {
    if (!window_) return;
    xcb_destroy_window(c_, window_);
    window_ = 0;
    xcb_flush(c_);
  }

  // What the server sent it (its exposures), read and dropped.
  void Settle() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
  }

 private:
  static constexpr std::uint16_t kWidth = 350, kHeight = 108;

  xcb_visualtype_t* FindVisual(std::uint8_t depth) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != depth) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
      }
    }
    return nullptr;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_visualtype_t* visual_ = nullptr;
  std::uint8_t depth_ = 0;
  xcb_colormap_t colormap_ = 0;
  xcb_window_t window_ = 0;
};

void Alert(Host& host, Component& c) {
  TBareAlert bare;
  if (!bare.Ready()) {
    std::printf("%-38s no X display: no figure\n", "CreateDesktopAlert (defaults)");
    return;
  }
  // Rounds of each alternate, so that the machine's drift reaches both
  // alike; each op replaces the window of the op before it. Ours is done
  // when the worker has run what the call left to it (its deferred paint):
  // a GetInfo after the call waits for that.
  constexpr int kRounds = 15, kOps = 20;
  const auto bareOp = [&] {
    bare.Show();
    bare.Settle();
  };
  const auto oursOp = [&] {
    host.Call(c, u"CreateDesktopAlert");
    sink = sink + c.GetInfo();
  };
  double floor = 1e300, ours = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    floor = std::min(floor, BestNsPerOp(1, kOps, bareOp));
    bare.Drop();
    ours = std::min(ours, BestNsPerOp(1, kOps, oursOp));
    host.Call(c, u"RepaintDesktopAlert");  // keeps the last alert; the next round replaces it
    Host::Pump(20);
  }
  Line("CreateDesktopAlert (defaults)", ours / 1e3, floor / 1e3, "us", "<= 1.5",
       ours <= 1.5 * floor);
  Host::Pump(100);
}

void Timer(Host& host, Component& c) {
  std::atomic<int> ours{0}, bare{0};
  host.onEvent = [&](const notilka::host::ExternalEvent& e) {
    if (e.message == u"MAIN_TIMER_EVENT") ++ours;
  };
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  const itimerspec every10{{0, 10'000'000}, {0, 10'000'000}};
  std::atomic<bool> stop{false};
  const double end = NowMs() + 5000;
  host.Call(c, u"SetMainTimer", {Arg::Int(10)});
  timerfd_settime(fd, 0, &every10, nullptr);
  std::thread floor([&] {
    pollfd p{fd, POLLIN, 0};
    while (!stop) {
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint64_t expirations = 0;
      if (read(fd, &expirations, sizeof expirations) == sizeof expirations && NowMs() < end) {
        ++bare;  // one wakeup, as one WM_TIMER, however many expirations it holds
      }
    }
  });
  Host::PumpUntil([&] { return NowMs() >= end; }, 6000);
  host.Call(c, u"KillMainTimer");
  stop = true;
  floor.join();
  close(fd);
  Host::Pump(50);
  host.onEvent = nullptr;
  // Here the ratio is ours over the floor's ticks: more is better.
  std::printf("%-38s %12d %12d %-6s ratio %7.2f  target %-7s %s\n", "main timer 10 ms over 5 s",
              ours.load(), bare.load(), "ticks", static_cast<double>(ours) / bare, ">= 0.95",
              ours >= 0.95 * bare ? "met" : "not met");
  std::fflush(stdout);
}

std::set<std::string> Tasks() {
  std::set<std::string> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.insert(e->d_name);
    }
    closedir(d);
  }
  return out;
}

// Voluntary and involuntary context switches of one thread of this process.
long Switches(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string key;
  long total = 0, n = 0;
  while (status >> key) {
    if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
      if (status >> n) total += n;
    }
  }
  return total;
}

// With nothing to do, the add-in's threads sleep: none wakes over 10 s.
void Idle(const std::set<std::string>& addinTasks, const char* icon) {
  Host::Pump(300);  // what the attach left to settle
  std::map<std::string, long> before;
  for (const auto& t : addinTasks) before[t] = Switches(t);
  Host::Pump(10000);
  long wakeups = 0;
  for (const auto& [t, n] : before) wakeups += Switches(t) - n;
  std::printf("%-38s %12ld %12d %-6s                target %-7s %s (%zu thread%s of the add-in;"
              " %s)\n",
              "idle: wakeups of its threads, 10 s", wakeups, 0, "wakes", "0",
              wakeups == 0 ? "met" : "not met", addinTasks.size(),
              addinTasks.size() == 1 ? "" : "s", icon);
  std::fflush(stdout);
}

void Size(const std::string& path) {
  struct stat s{};
  if (stat(path.c_str(), &s) != 0) {
    std::printf("size: %s cannot be read\n", path.c_str());
    return;
  }
  std::printf("size of %-30s %12.1f KB   no target\n", notilka::host::kAddinFileName,
              static_cast<double>(s.st_size) / 1024);
}

}  // namespace

// An argument names the one measure to run ("alert"); none runs them all.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // The floor's comparison folds letters by the locale's character classes.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  const std::string addin = Host::ExeDir() + "/" + notilka::host::kAddinFileName;
  std::printf("%-38s %12s %12s\n", "measure", "ours", "floor");
  Host host;
  // The panel that shows the icon, before the object: its item registers
  // as it is made. Its thread is the bench's, not the add-in's.
  std::optional<notilka::host::TStatusWatcher> watcher;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) watcher.emplace();
  const std::set<std::string> hostTasks = Tasks();
  if (!host.Load(addin)) {
    std::printf("cannot load %s: %s\n", addin.c_str(), host.LoadError().c_str());
    return 1;
  }
  Component* c = host.Attach(u"TV8Notilka");
  if (!c) {
    std::printf("cannot create TV8Notilka\n");
    return 1;
  }
  std::set<std::string> addinTasks;
  for (const auto& t : Tasks()) {
    if (!hostTasks.count(t)) addinTasks.insert(t);
  }
  const char* icon = "icon not shown: no session bus";
  if (watcher && !watcher->Owned()) {
    icon = "icon shown by the desktop's own panel";
  } else if (watcher) {
    icon = watcher->WaitForRegistrations(1) ? "icon shown, its item taken by the bench's watcher"
                                             : "icon NOT shown: no item registered";
  }
  const auto runs = [&](const char* name) { return only.empty() || only == name; };
  if (runs("idle")) Idle(addinTasks, icon);
  if (runs("lookup")) Lookup(*c);
  if (runs("property")) PropertyRead(host, *c);
  if (runs("alert")) Alert(host, *c);
  if (runs("timer")) Timer(host, *c);
  host.Detach(c);
  host.Unload();
  Size(addin);
  return 0;
}
