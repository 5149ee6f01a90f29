// notilka-child MODE ADDIN on Linux: a short-lived host process for the
// process effects of loading and unloading an add-in. The exit code is the
// result: 0 for a normal end, whatever the add-in forces otherwise, 10 and
// up for a failed expectation of the mode itself, 14 for a breach of the
// client's rules, 15 for a window manager that did not drop the main window,
// 16 and 17 for "hide-from-task-panel" (see there).
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LinuxHost.h"

using namespace notilka::host;

namespace {

// The desktop alert windows of this process on the display, mapped or not.
int AlertWindowsOfOurs() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  int found = 0;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* pidAtom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree && pidAtom) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int k = 0; k < xcb_query_tree_children_length(tree); ++k) {
        xcb_get_property_reply_t* cls = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[k], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 16),
            nullptr);
        xcb_get_property_reply_t* pid = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[k], pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const bool alert = cls && xcb_get_property_value_length(cls) >= 13 &&
                           std::string(static_cast<const char*>(xcb_get_property_value(cls)), 13) ==
                               "notilka-alert";
        const bool ours = pid && xcb_get_property_value_length(pid) == 4 &&
                          *static_cast<const std::uint32_t*>(xcb_get_property_value(pid)) ==
                              static_cast<std::uint32_t>(getpid());
        if (alert && ours) ++found;
        std::free(cls);
        std::free(pid);
      }
    }
    std::free(tree);
    std::free(pidAtom);
  }
  xcb_disconnect(c);
  return found;
}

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
  if (mode == "others-destroyed-unload") {
    // The main window goes, the process's other windows stay: none of them
    // was taken for it at the load.
    HostOptions options;
    options.windowsBeforeMain = {OtherWindow::Unmapped, OtherWindow::Transient,
                                 OtherWindow::Dialog, OtherWindow::Splash, OtherWindow::Foreign};
    Host host(options);
    if (!host.Load(addin)) return 11;
    host.DestroyMainWindow();
    if (!Host::PumpUntil([&] { return !host.MainWindowNow().listed; }, 5000)) return 15;
    host.Unload();
    return BreachCount() ? 14 : 0;
  }
  if (mode == "splash-only-unload") {
    // Loaded while the process shows only its splash screen.
    HostOptions options;
    options.windowsBeforeMain = {OtherWindow::Splash};
    Host host(options);
    host.DestroyMainWindow();
    if (!Host::PumpUntil([&] { return !host.MainWindowNow().listed; }, 5000)) return 15;
    if (!host.Load(addin)) return 11;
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
  if (mode == "hide-from-task-panel") {
    // 16 when the add-in reports the call false (a build that does not
    // drive the main window yet), 17 when the window stays on the panel.
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    Component* c = names.empty() ? nullptr : host.Attach(names[0]);
    if (!c) return 12;
    if (!host.Call(*c, u"HideFromTaskPanel").ok) return 16;
    if (!Host::PumpUntil([&] { return host.MainWindowNow().skipTaskbar; }, 5000)) return 17;
    host.Unload();
    return BreachCount() ? 14 : 0;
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
  if (mode == "alert-exit" || mode == "alert-unload") {
    // An alert fading in, another one replaced under it, then the process's
    // exit, or the unload: no window of the alert's may outlive the unload.
    Host host;
    if (!host.Load(addin)) return 11;
    const auto names = host.ClassNames();
    Component* c = names.empty() ? nullptr : host.Attach(names[0]);
    if (!c) return 12;
    host.Call(*c, u"Оповещение", {Arg::Text(u"Первое"), Arg::Text(u"Текст")});
    host.Call(*c, u"Оповещение", {Arg::Text(u"Второе"), Arg::Text(u"Текст"), Arg::Text(u""),
                                   Arg::Int(1)});
    host.Pump(100);
    if (mode == "alert-exit") std::exit(BreachCount() ? 14 : 0);
    host.Unload();
    host.Pump(100);
    if (AlertWindowsOfOurs() != 0) return 15;
    return BreachCount() ? 14 : 0;
  }
  if (mode == "alert-no-display") {
    // In a client with no X display: the alert call is false, with its
    // reason, in the object's language. Each failure the host was told is
    // written out, one a line: its code, its source and its description.
    for (const bool english : {false, true}) {
      HostOptions options;
      options.createMainWindow = false;
      if (english) options.language = {u"en_US", std::u16string(u"en")};
      Host host(options);
      if (!host.Load(addin)) return 11;
      const auto names = host.ClassNames();
      Component* c = names.empty() ? nullptr : host.Attach(names[0]);
      if (!c) return 12;
      if (host.Call(*c, u"CreateDesktopAlert", {Arg::Text(u"Header"), Arg::Text(u"Message")}).ok) {
        return 16;
      }
      for (const AddErrorCall& e : host.Errors()) {
        std::printf("%u %s %s\n", static_cast<unsigned>(e.code), ToUtf8(e.source).c_str(),
                    ToUtf8(e.description).c_str());
      }
      host.Unload();
      if (BreachCount()) return 14;
    }
    return 0;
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
