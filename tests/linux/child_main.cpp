// notilka-child MODE ADDIN on Linux: a short-lived host process for the
// process effects of loading and unloading an add-in. The exit code is the
// result: 0 for a normal end, whatever the add-in forces otherwise, 10 and
// up for a failed expectation of the mode itself, 14 for a breach of the
// client's rules.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LinuxHost.h"

using namespace notilka::host;

namespace {

int Run(const std::string& mode, const std::string& addin) {
  if (mode == "alive-unload" || mode == "alive-exit") {
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    if (!names.empty() && !host.Attach(names[0])) return 12;
    // The library goes at the process's end: its destructors run inside
    // exit, with the host's objects alive.
    if (mode == "alive-exit") std::exit(BreachCount() ? 14 : 0);
    host.Unload();
    return BreachCount() ? 14 : 0;
  }
  if (mode == "destroyed-unload") {
    Host host;
    if (!host.Load(addin)) return 11;
    host.DestroyMainWindow();
    host.Pump(50);
    host.Unload();
    return BreachCount() ? 14 : 0;
  }
  if (mode == "no-window-unload") {
    HostOptions options;
    options.createMainWindow = false;
    Host host(options);
    if (!host.Load(addin)) return 11;
    host.Unload();
    return BreachCount() ? 14 : 0;
  }
  if (mode == "killme") {
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    Component* c = names.empty() ? nullptr : host.Attach(names[0]);
    if (!c) return 12;
    host.Call(*c, u"Убить1\u0421");
    return 13;  // not reached when the call ends the process
  }
  if (mode == "busy-exit") {
    // The process ends with the add-in loaded while its timers tick every
    // millisecond: its static objects end inside exit, after its thread.
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    Component* c = names.empty() ? nullptr : host.Attach(names[0]);
    if (!c) return 12;
    host.Call(*c, u"SetMainTimer", {Arg::Int(1)});
    host.Call(*c, u"SetBackTimer", {Arg::Int(3)});
    host.Pump(100);
    std::exit(BreachCount() ? 14 : 0);
  }
  if (mode == "unload-busy") {
    // Unloads with the main and back timers running, then goes on running
    // its loop: nothing may call into the unmapped library.
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    Component* c = names.empty() ? nullptr : host.Attach(names[0]);
    if (!c) return 12;
    host.Call(*c, u"SetMainTimer", {Arg::Int(10)});
    host.Call(*c, u"SetBackTimer", {Arg::Int(50)});
    host.Pump(100);
    host.Detach(c);
    host.Unload();
    host.Pump(1000);
    return BreachCount() ? 14 : 0;
  }
  return 20;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: notilka-child MODE ADDIN\n");
    return 2;
  }
  return Run(argv[1], argv[2]);
}
