// notilka-bench on Linux: the costs that matter for libNotilkaLin64.so, each
// measured side by side with its floor in one run and printed as a ratio.
// Nothing here asserts on time; every verdict is printed, none fails.
//
//   lookup     FindMethod (FindProp for a property name) for several names
//              and a miss, against one case-folded comparison of the same
//              names by the C library (wcscasecmp in a UTF-8 locale)
//   property   a property read through GetPropVal against GetNProps, a slot
//              of the add-in that only answers. Every host call that reaches
//              the component runs on the add-in's worker thread, and the
//              read is one of them; the lookup and GetNProps are not. Two
//              lines without a target show where the read's time goes: the
//              read against GetInfo, which takes the same way to the worker
//              and back, and a bare round trip to another thread (eventfd)
//   alert      not yet on Linux: the line says so
//   timer      main-timer events at 10 ms over 5 s against a bare timerfd at
//              10 ms on a thread of its own, both running at once
//   idle       wakeups of the add-in's own threads over 10 s with nothing
//              to do (no alert, no timer of the script's): their context
//              switches in /proc/self/task/*/status, against the limit of 0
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LinuxHost.h"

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
  // The same way to the worker and back with nothing to do there.
  const double info = BestNsPerOp(7, 3000, [&] { sink = sink + c.GetInfo(); });
  Line("  the read against GetInfo (info)", read, info, "ns", nullptr);
  Line("  GetInfo against a bare hop (info)", info, BareHopNs(), "ns", nullptr);
  const double byName =
      BestNsPerOp(7, 3000, [&] { sink = sink + host.GetProp(c, u"ПоказыватьМеню").has_value(); });
  Line("property read by name (info)", byName, empty, "ns", nullptr);
}

void Alert() {
  std::printf("%-38s not yet on Linux: the desktop alerts are not carried out on this system,"
              " so no figure (target <= 1.5 against a bare override-redirect window drawn once"
              " with cairo)\n",
              "CreateDesktopAlert (defaults)");
  std::fflush(stdout);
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
void Idle(const std::set<std::string>& addinTasks) {
  Host::Pump(300);  // what the attach left to settle
  std::map<std::string, long> before;
  for (const auto& t : addinTasks) before[t] = Switches(t);
  Host::Pump(10000);
  long wakeups = 0;
  for (const auto& [t, n] : before) wakeups += Switches(t) - n;
  std::printf("%-38s %12ld %12d %-6s                target %-7s %s (%zu thread%s of the add-in)\n",
              "idle: wakeups of its threads, 10 s", wakeups, 0, "wakes", "0",
              wakeups == 0 ? "met" : "not met", addinTasks.size(),
              addinTasks.size() == 1 ? "" : "s");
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

int main() {
  // The floor's comparison folds letters by the locale's character classes.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  const std::string addin = Host::ExeDir() + "/" + notilka::host::kAddinFileName;
  std::printf("%-38s %12s %12s\n", "measure", "ours", "floor");
  Host host;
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
  Idle(addinTasks);
  Lookup(*c);
  PropertyRead(host, *c);
  Alert();
  Timer(host, *c);
  host.Detach(c);
  host.Unload();
  Size(addin);
  return 0;
}
