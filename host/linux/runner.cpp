// notilka-host on Linux: plays the 1C client for an add-in, with the same
// options, script language (ScriptParser.h) and output as on Windows.
//
//   notilka-host [--dll PATH]            prints what the add-in registers
//   notilka-host [--dll PATH] SCRIPT     runs a script of calls; "-" reads the
//                                        script from standard input
//   --busy-script                        the script is busy while it runs: the
//                                        host queues events up to the depth the
//                                        add-in asked for and runs their
//                                        handlers only after the last line
//   --sync-events                        handlers run inside ExternalEvent
//   --language CODE                      the user's interface language given to
//                                        the object ("ru" unless told; "" gives
//                                        none, so that the locale decides)
//   --locale NAME                        the locale given (SetLocale; "ru_RU")
//   --no-panel                           the host plays no panel: the icon goes
//                                        to the desktop's watcher, else into
//                                        its XEmbed tray
//
// The host plays the desktop's panel and notification server on the session
// bus (TPlayedDesktop): the user's actions on the tray icon, its menu and the
// balloon (click-icon, menu-pick N, balloon-click, ...) reach the add-in as
// a panel and a server send them. A desktop that has its own keeps them, and
// the actions that need ours say so. While no watcher takes items and the
// icon is docked in an XEmbed tray, the icon's actions are the user's
// pointer and keyboard on the docked window. The lines of the alerts and the
// pointer (click-alert, click X Y, move-cursor X Y, screenshot FILE) act on
// the X screen as a user does (ScreenActions.h); menu-screenshot FILE opens
// the menu from the icon, shoots our popup and closes it with Escape. A
// screenshot is a PNG whatever the file's name. A breach of the client's
// rules is reported as it happens; the exit code is then 1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "LinuxHost.h"
#include "NoticeServer.h"
#include "RunnerOutput.h"
#include "ScreenActions.h"
#include "ScriptParser.h"
#include "StatusPanel.h"

using namespace notilka::host;

namespace {

using ScriptLine = BasicScriptLine<Arg>;

std::string Describe(const Value& v) {
  return output::Value(v.TagWord(), v.Int(), v.BoolByte(), v.Pointer() != nullptr,
                       ToUtf8(v.Text()));
}

int DescribeAddin(Host& host) {
  const auto classes = host.ClassNames();
  std::printf("classes: %zu\n", classes.size());
  for (const auto& name : classes) {
    std::printf("\nclass %s\n", ToUtf8(name).c_str());
    Component* c = host.Attach(name);
    if (!c) {
      std::printf("  (cannot be created)\n");
      continue;
    }
    auto ext = c->ExtensionName();
    std::printf("  extension: %s\n", ext ? ToUtf8(*ext).c_str() : "(none)");
    std::printf("  info: %ld\n", c->GetInfo());
    const long methods = c->GetNMethods();
    std::printf("  methods: %ld\n", methods);
    for (long m = 0; m < methods; ++m) {
      auto en = c->MethodName(m, 0), ru = c->MethodName(m, 1);
      const long n = c->GetNParams(m);
      std::printf("    %2ld %s / %s (%ld)%s", m, en ? ToUtf8(*en).c_str() : "?",
                  ru ? ToUtf8(*ru).c_str() : "?", n, c->HasRetVal(m) ? " -> value" : "");
      for (long p = 0; p < n; ++p) {
        Value v{};
        const bool has = c->GetParamDefValue(m, p, &v);
        std::printf("%s%s", p ? ", " : "  defaults: ", has ? Describe(v).c_str() : "none");
        // A default's text is the host's to free, as any other.
        if (has && (v.TagWord() & 0x0FFF) == TagPwstr && v.Pointer()) {
          c->Memory().Free(v.Pointer());
        }
      }
      std::printf("\n");
    }
    const long props = c->GetNProps();
    std::printf("  properties: %ld\n", props);
    for (long p = 0; p < props; ++p) {
      auto en = c->PropName(p, 0), ru = c->PropName(p, 1);
      std::printf("    %2ld %s / %s%s%s\n", p, en ? ToUtf8(*en).c_str() : "?",
                  ru ? ToUtf8(*ru).c_str() : "?", c->IsPropReadable(p) ? " readable" : "",
                  c->IsPropWritable(p) ? " writable" : "");
    }
    host.Detach(c);
  }
  return 0;
}

// The desktop as the 1C client's session has it, played by the host on the
// session bus: a panel that takes the add-in's StatusNotifierItem
// (org.kde.StatusNotifierWatcher) and a notification server
// (org.freedesktop.Notifications). Each name is taken only while nobody
// else holds it; the actions that need a name another holds say so.
// Without the panel (playPanel false) the icon goes where the desktop
// takes it: to its own watcher, else into its XEmbed tray.
class TPlayedDesktop {
 public:
  explicit TPlayedDesktop(bool playPanel) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus) return;
    panel_.emplace();
    if (!panel_->Get()) {
      panel_.reset();
      return;
    }
    if (playPanel) {
      watcher_.emplace();
      if (!watcher_->Owned()) watcher_.reset();
    }
    notices_.emplace(bus, std::vector<std::string>{"actions", "body"});
    if (!notices_->Running()) notices_.reset();
  }

  bool HasBus() const { return panel_.has_value(); }
  // Whether a watcher, ours or the desktop's, takes items now.
  bool WatcherPresent() { return panel_ && panel_->HasOwner(kWatcherName); }

  // The add-in's item and its menu's path, once it has registered with the
  // watcher there is; false until then.
  bool TryItem(std::string& item, std::string& menu) {
    if (!watcher_) return FindItemByName(item, menu);
    const auto registrations = watcher_->Registrations();
    if (registrations.empty()) return false;
    item = registrations.back().service;
    menu = panel_->Text(item, "Menu");
    return true;
  }
  // The add-in's item by its name on the bus, which it holds on either
  // path; false without one.
  bool FindItemByName(std::string& item, std::string& menu) {
    if (!panel_) return false;
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    item.clear();
    for (const auto& name : panel_->Names()) {
      if (name.rfind(prefix, 0) == 0) item = name;
    }
    if (item.empty()) return false;
    menu = panel_->Text(item, "Menu");
    return true;
  }

  TStatusPanel& Panel() { return *panel_; }

  // The notice the server shows now (the latest one), 0 when none is.
  std::uint32_t ShownNotice() {
    const auto shown = notices_->Shown();
    const auto notifies = notices_->Notifies();
    for (auto it = notifies.rbegin(); it != notifies.rend(); ++it) {
      if (shown.count(it->id)) return it->id;
    }
    return 0;
  }
  std::string NeedNotices(const std::string& verb) const {
    if (!panel_) return "there is no session bus (DBUS_SESSION_BUS_ADDRESS)";
    if (!notices_) {
      return verb + " needs the host's notification server: the desktop has its own"
                    " (org.freedesktop.Notifications)";
    }
    return "";
  }
  TNoticeServer& Notices() { return *notices_; }

 private:
  std::optional<TStatusPanel> panel_;
  std::optional<TStatusWatcher> watcher_;
  std::optional<TNoticeServer> notices_;
};

// Where the played panel says the icon is, as the point of its clicks.
constexpr int kIconX = 12;
constexpr int kIconY = 12;
// A panel's two clicks within the double-click time.
constexpr double kDoubleClickGapMs = 50;

class ScriptRunner {
 public:
  ScriptRunner(Host& host, Component& c, TPlayedDesktop& desktop, double start)
      : host_(host), c_(c), desktop_(desktop), start_(start) {}

  bool Run(std::istream& in) {
    std::string raw;
    int number = 0;
    bool allOk = true;
    while (std::getline(in, raw)) {
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
      auto parsed = ParseScriptLineOf<Arg>(FromUtf8(raw), number);
      if (!parsed.error.empty()) {
        Fail(number, ToUtf8(parsed.error));
        allOk = false;
        continue;
      }
      if (!parsed.line) continue;
      output::Print(output::ScriptLine(NowMs() - start_, raw));
      const bool afterChange = lastChanged_;
      lastChanged_ = false;
      const std::string error = Execute(*parsed.line, afterChange);
      if (!error.empty()) {
        Fail(number, error);
        allOk = false;
      }
    }
    return allOk;
  }

 private:
  void Fail(int number, const std::string& error) {
    std::fprintf(stderr, "line %d: %s\n", number, error.c_str());
    std::fflush(stderr);
  }

  // Every event the add-in has raised so far, delivered, queued or lost.
  std::size_t EventsRaised() const {
    return host_.Events().size() + QueuedEvents() + host_.LostEvents();
  }

  // Where the add-in's icon is: its item while a watcher takes items (the
  // add-in then docks in no tray), else its window docked in an XEmbed
  // tray. Waited for a while: the add-in registers or docks on its own
  // thread.
  struct TIconPlace {
    bool docked = false;      // in an XEmbed tray
    TScreenRect box;          // docked: the icon window on the screen
    std::string item, menu;   // on the item path
  };
  std::string Locate(TIconPlace& place) {
    if (!desktop_.HasBus() && !screen_.Connected()) {
      return "there is no session bus (DBUS_SESSION_BUS_ADDRESS) and no X display (DISPLAY)";
    }
    const auto pid = static_cast<std::uint32_t>(getpid());
    const auto found = [&] {
      if (desktop_.WatcherPresent()) {
        place.docked = false;
        return desktop_.TryItem(place.item, place.menu);
      }
      const auto docked = screen_.DockedIcon(pid);
      if (docked) {
        place.docked = true;
        place.box = *docked;
      }
      return docked.has_value();
    };
    if (!Host::PumpUntil(found, 3000)) return "the tray icon is not in the notification area";
    return "";
  }

  static int MiddleX(const TScreenRect& r) { return r.left + r.width / 2; }
  static int MiddleY(const TScreenRect& r) { return r.top + r.height / 2; }

  // Opens our own popup menu from the icon: a ContextMenu of the item at
  // the played panel's place, or a right click on the docked icon.
  std::string OpenMenu(const TIconPlace& place) {
    if (place.docked) {
      if (!screen_.Click(MiddleX(place.box), MiddleY(place.box), 3, 1, 0)) {
        return "the pointer cannot reach the tray icon";
      }
    } else if (auto error = desktop_.Panel().Activate(place.item, "ContextMenu", kIconX, kIconY);
               !error.empty()) {
      return "the tray icon refused ContextMenu: " + error;
    }
    if (!Host::PumpUntil([&] { return !screen_.Menus().empty(); }, 3000)) {
      return "the menu did not open";
    }
    return "";
  }

  // The open menu grabs the pointer and the keyboard: it is closed with
  // Escape, and nothing is picked.
  std::string CloseMenu() {
    const auto open = [&] { return !screen_.Menus().empty(); };
    for (int i = 0; i < 20 && open(); ++i) {
      screen_.Key("Escape");
      Host::PumpUntil([&] { return !open(); }, 200);
    }
    return open() ? "the menu did not close" : "";
  }

  // The user's actions on the tray icon, its menu and the balloon: on the
  // item path as the played panel sends them, on a docked icon with the
  // pointer and the keyboard; on the balloon as the played notification
  // server sends them.
  std::string Act(const ScriptLine& l) {
    const std::string v = ToUtf8(l.verb);
    if (v == "balloon-timeout" || v == "balloon-click") {
      if (!l.args.empty()) return v + " takes no argument";
      if (auto e = desktop_.NeedNotices(v); !e.empty()) return e;
      TNoticeServer& server = desktop_.Notices();
      // The add-in's Notify may still be on its way.
      std::uint32_t id = 0;
      Host::PumpUntil([&] { return (id = desktop_.ShownNotice()) != 0; }, 2000);
      if (!id) return "no balloon is shown";
      if (v == "balloon-click") {
        const std::size_t before = EventsRaised();
        server.Invoke(id);
        Host::PumpUntil([&] { return EventsRaised() > before; }, 2000);
      } else {
        // The server ends it by expiry; the add-in shows it again while its
        // period lasts.
        const std::size_t before = server.Notifies().size();
        server.Expire(id);
        Host::PumpUntil([&] { return server.Notifies().size() > before; }, 1000);
      }
      Host::Pump(50);
      return "";
    }
    if (v == "menu-screenshot" && (l.args.size() != 1 || l.args[0].kind != Arg::Kind::Text)) {
      return "menu-screenshot takes a file";
    }
    if (v == "menu-pick" && (l.args.size() != 1 || l.args[0].kind != Arg::Kind::Int)) {
      return "menu-pick takes the number of an entry, from 0";
    }
    TIconPlace place;
    if (auto e = Locate(place); !e.empty()) return e;
    if (v == "rightclick-icon" || v == "menu-screenshot") {
      if (auto error = OpenMenu(place); !error.empty()) return error;
      std::string written;
      if (v == "menu-screenshot") {
        // The menu draws itself on the add-in's thread once mapped.
        Host::Pump(300);
        const std::string file = ToUtf8(l.args[0].text);
        const auto menus = screen_.Menus();
        if (menus.empty() || !screen_.SavePng(file, WithMargin(menus))) {
          written = "cannot write " + file;
        }
      }
      const std::string closed = CloseMenu();
      return !written.empty() ? written : closed;
    }
    if (place.docked) return ActOnDocked(l, place);
    TStatusPanel& panel = desktop_.Panel();
    if (v == "hover-icon") return "";  // the panel shows the tooltip itself
    if (v == "click-icon" || v == "doubleclick-icon") {
      std::string error = panel.Activate(place.item, "Activate", kIconX, kIconY);
      if (error.empty() && v == "doubleclick-icon") {
        Host::Pump(kDoubleClickGapMs);
        error = panel.Activate(place.item, "Activate", kIconX, kIconY);
      }
      return error.empty() ? "" : "the tray icon refused Activate: " + error;
    }
    // menu-pick N: the N-th entry of the shown menu, from 0.
    const auto layout = panel.Layout(place.item, place.menu);
    if (!layout) return "the tray icon's menu cannot be read";
    const int pick = l.args[0].i;
    if (pick < 0 || pick >= static_cast<int>(layout->children.size())) {
      return "the menu has no entry " + std::to_string(pick);
    }
    const std::size_t before = EventsRaised();
    if (auto error = panel.Event(place.item, place.menu, layout->children[pick].id);
        !error.empty()) {
      return "the menu refused the pick: " + error;
    }
    // A round trip: the item has carried out the pick by its answer.
    (void)panel.Layout(place.item, place.menu);
    Host::PumpUntil([&] { return EventsRaised() > before; }, 100);
    return "";
  }

  // The actions on the icon docked in an XEmbed tray, as the user's
  // pointer and keyboard: the add-in times the clicks itself.
  std::string ActOnDocked(const ScriptLine& l, const TIconPlace& place) {
    const std::string v = ToUtf8(l.verb);
    const int x = MiddleX(place.box), y = MiddleY(place.box);
    if (v == "hover-icon" || v == "click-icon" || v == "doubleclick-icon") {
      const bool ok = v == "hover-icon"   ? screen_.MoveCursor(x, y)
                      : v == "click-icon" ? screen_.Click(x, y, 1, 1, 0)
                                          : screen_.Click(x, y, 1, 2, kDoubleClickGapMs);
      // The add-in handles the pointer's events on its own thread.
      Host::Pump(50);
      return ok ? "" : "the pointer cannot reach the tray icon";
    }
    // menu-pick N: the menu opened with a right click, the N-th shown entry
    // chosen with the arrow keys and picked with Enter. The arrows pass
    // over the disabled entries: their number before N is read from the
    // item's layout, which the add-in serves on the bus on either path.
    const int pick = l.args[0].i;
    std::optional<std::vector<bool>> enabled;
    std::string item, menu;
    if (desktop_.FindItemByName(item, menu)) {
      if (const auto layout = desktop_.Panel().Layout(item, menu)) {
        enabled.emplace();
        for (const auto& entry : layout->children) enabled->push_back(entry.enabled);
      }
    }
    if (enabled && (pick < 0 || pick >= static_cast<int>(enabled->size()))) {
      return "the menu has no entry " + std::to_string(pick);
    }
    if (pick < 0) return "the menu has no entry " + std::to_string(pick);
    int downs = pick + 1;
    if (enabled) {
      downs = 0;
      for (int i = 0; i <= pick; ++i) downs += (*enabled)[i] ? 1 : 0;
    }
    const std::size_t before = EventsRaised();
    if (auto error = OpenMenu(place); !error.empty()) return error;
    if (enabled && !(*enabled)[pick]) return CloseMenu();  // a disabled entry picks nothing
    for (int i = 0; i < downs; ++i) screen_.Key("Down");
    screen_.Key("Return");
    if (!Host::PumpUntil([&] { return screen_.Menus().empty(); }, 2000)) {
      (void)CloseMenu();
      return "the menu did not take the pick";
    }
    // The menu's window goes first; the pick runs after it on the add-in's thread.
    Host::PumpUntil([&] { return EventsRaised() > before; }, 300);
    return "";
  }

  // The user's pointer and eyes on the screen: the alert lines.
  std::string Point(const ScriptLine& l) {
    const std::string v = ToUtf8(l.verb);
    if (!screen_.Connected()) return v + " needs the X display (DISPLAY)";
    if (v == "click-alert") {
      if (!l.args.empty()) return "click-alert takes no argument";
      // The add-in's alert appears on its own thread.
      std::vector<TScreenRect> alerts;
      Host::PumpUntil([&] { return !(alerts = screen_.Alerts()).empty(); }, 500);
      if (alerts.empty()) return "no desktop alert is shown";
      const TScreenRect alert = alerts.back();
      // The middle of the message, found where the alert shows the hand
      // cursor over it, whatever the picture's size and the display scale.
      const int dpi = screen_.Dpi();
      int x = 0, y = 0;
      if (auto link = screen_.HandArea(alert, std::max(1, 4 * dpi / 96))) {
        x = link->left + link->width / 2;
        y = link->top + link->height / 2;
      } else {
        // A message that is no link: where the message lies in the layout
        // of an alert with the built-in picture, at the alert's scale.
        x = alert.left + (110 * dpi + 48) / 96;
        y = alert.top + (36 * dpi + 48) / 96;
      }
      if (!screen_.Click(x, y)) return "the pointer cannot reach the alert";
      Host::Pump(300);
      screen_.MoveCursor(5, 5);
      return "";
    }
    if (v == "screenshot") {
      if (l.args.size() != 1 || l.args[0].kind != Arg::Kind::Text) return "screenshot takes a file";
      const std::string file = ToUtf8(l.args[0].text);
      return screen_.SavePng(file, ShownSubject()) ? "" : "cannot write " + file;
    }
    if (l.args.size() != 2 || l.args[0].kind != Arg::Kind::Int ||
        l.args[1].kind != Arg::Kind::Int) {
      return v + " takes X and Y";
    }
    const int x = l.args[0].i, y = l.args[1].i;
    const bool ok = v == "click" ? screen_.Click(x, y) : screen_.MoveCursor(x, y);
    // The add-in handles the pointer's events on its own thread.
    Host::Pump(50);
    return ok ? "" : "the pointer cannot reach " + std::to_string(x) + " " + std::to_string(y);
  }

  // What the add-in shows, with a margin around: its alerts, else its open
  // menu; the whole screen when it shows neither.
  std::optional<TScreenRect> ShownSubject() {
    auto shown = screen_.Alerts();
    if (shown.empty()) shown = screen_.Menus();
    if (shown.empty()) return std::nullopt;
    return WithMargin(shown);
  }

  // The box around the windows, with a margin; `shown` is not empty.
  static TScreenRect WithMargin(const std::vector<TScreenRect>& shown) {
    int left = shown[0].left, top = shown[0].top;
    int right = left + shown[0].width, bottom = top + shown[0].height;
    for (const auto& r : shown) {
      left = std::min(left, r.left);
      top = std::min(top, r.top);
      right = std::max(right, r.left + r.width);
      bottom = std::max(bottom, r.top + r.height);
    }
    constexpr int kMargin = 12;
    return TScreenRect{left - kMargin, top - kMargin, right - left + 2 * kMargin,
                       bottom - top + 2 * kMargin};
  }

  std::string Execute(const ScriptLine& l, bool afterChange) {
    const std::string v = ToUtf8(l.verb);
    if (v == "wait") {
      if (l.args.size() != 1) return "wait takes 1 argument";
      host_.Pump(l.args[0].i);
      return "";
    }
    if (v == "get") {
      if (!l.args.empty()) return "get takes only a property name";
      auto value = host_.GetProp(c_, l.words[0]);
      if (!value) return "no readable property " + ToUtf8(l.words[0]);
      output::Print(output::Property(ToUtf8(l.words[0]), Describe(*value)));
      return "";
    }
    if (v == "set") {
      if (l.args.size() != 1) return "set takes a property name and a value";
      if (c_.FindProp(l.words[0]) < 0) return "no property " + ToUtf8(l.words[0]);
      const std::size_t reported = host_.Errors().size();
      const bool ok = host_.SetProp(c_, l.words[0], l.args[0]);
      output::Print(output::SetResult(ok));
      PrintReasons(reported);
      return "";
    }
    if (v == "main-window") {
      if (!l.args.empty()) return "main-window takes no argument";
      // The window manager carries out the requests of the call or action
      // before on its own time: after one, the state is read once it has
      // stayed the same over two rounds of 100 ms.
      MainWindowState s = host_.MainWindowNow();
      int stable = 0;
      for (int round = 0; afterChange && round < 30 && stable < 2; ++round) {
        Host::Pump(100);
        const MainWindowState again = host_.MainWindowNow();
        const bool same = again.exists == s.exists && again.viewable == s.viewable &&
                          again.skipTaskbar == s.skipTaskbar;
        stable = same ? stable + 1 : 0;
        s = again;
      }
      // The window manager drops the states of a window withdrawn (EWMH);
      // the add-in gives them back with the next map. A hidden window is
      // told with the taskbar state it had when last seen shown, unless it
      // carries one itself, as Windows tells a hidden window's owner.
      if (s.viewable) {
        skipWhenShown_ = s.skipTaskbar;
      } else if (!s.skipTaskbar) {
        s.skipTaskbar = skipWhenShown_;
      }
      output::Print(s.exists ? output::MainWindowShown(s.viewable, !s.skipTaskbar)
                             : output::MainWindowGone());
      return "";
    }
    for (const char* action : {"click-icon", "doubleclick-icon", "rightclick-icon", "hover-icon",
                               "menu-pick", "menu-screenshot", "balloon-timeout",
                               "balloon-click"}) {
      if (v == action) {
        lastChanged_ = true;
        return Act(l);
      }
    }
    if (v == "click-alert" || v == "screenshot" || v == "move-cursor" || v == "click") {
      lastChanged_ = v != "screenshot";
      return Point(l);
    }
    const long method = c_.FindMethod(l.verb);
    if (method < 0) return "unknown method or command " + v + " (see notilka-host without a script)";
    const long params = c_.GetNParams(method);
    if (static_cast<long>(l.args.size()) > params) {
      return v + " takes at most " + std::to_string(params) + " argument" + (params == 1 ? "" : "s");
    }
    const std::size_t reported = host_.Errors().size();
    auto r = host_.Call(c_, l.verb, l.args);
    lastChanged_ = true;
    output::Print(output::CallResult(NowMs() - start_, r.ok));
    PrintReasons(reported);
    return "";
  }

  void PrintReasons(std::size_t reported) {
    const auto errors = host_.Errors();
    for (std::size_t i = reported; i < errors.size(); ++i) {
      output::Print(output::Reason(errors[i].code, ToUtf8(errors[i].source),
                                   ToUtf8(errors[i].description)));
    }
    std::fflush(stdout);
  }

  Host& host_;
  Component& c_;
  TPlayedDesktop& desktop_;
  TScreen screen_;
  double start_;
  bool lastChanged_ = false;  // the line before called a method of the add-in or acted
  bool skipWhenShown_ = false;  // the main window's taskbar state when last read shown
};

}  // namespace

int main(int argc, char** argv) {
  std::string dll = Host::ExeDir() + "/" + kAddinFileName;
  std::string script;
  HostOptions options;
  bool playPanel = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dll" && i + 1 < argc) {
      dll = argv[++i];
    } else if (a == "--busy-script") {
      options.scriptBusy = true;
    } else if (a == "--sync-events") {
      options.synchronousEvents = true;
    } else if (a == "--language" && i + 1 < argc) {
      options.language.interfaceCode = FromUtf8(argv[++i]);
    } else if (a == "--locale" && i + 1 < argc) {
      options.language.locale = FromUtf8(argv[++i]);
    } else if (a == "--no-panel") {
      playPanel = false;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: notilka-host [--dll PATH] [--busy-script] [--sync-events]"
                  " [--language CODE] [--locale NAME] [--no-panel] [SCRIPT | -]\n");
      return 0;
    } else {
      script = a;
    }
  }
  Host host(options);
  if (!host.MainWindowError().empty()) {
    std::fprintf(stderr, "no main window: %s\n", host.MainWindowError().c_str());
  }
  if (!host.Load(dll)) {
    std::fprintf(stderr, "cannot load %s (%s)\n", dll.c_str(), host.LoadError().c_str());
    return 1;
  }
  std::printf("add-in: %s\n", dll.c_str());
  if (script.empty()) {
    int rc = DescribeAddin(host);
    host.Unload();
    std::fflush(stdout);
    if (BreachCount()) rc = 1;
    return rc;
  }

  // Before the object: its item registers as it is made.
  TPlayedDesktop desktop(playPanel);
  const double start = NowMs();
  host.onEvent = [start](const ExternalEvent& e) {
    output::Print(output::Event(e.timeMs - start, ToUtf8(e.source), ToUtf8(e.message),
                                ToUtf8(e.data)));
  };
  const auto classes = host.ClassNames();
  if (classes.empty()) {
    std::fprintf(stderr, "the add-in registers no class\n");
    return 1;
  }
  Component* c = host.Attach(classes[0]);
  if (!c) {
    std::fprintf(stderr, "cannot create %s\n", ToUtf8(classes[0]).c_str());
    return 1;
  }
  bool ok;
  if (script == "-") {
    ScriptRunner runner(host, *c, desktop, start);
    ok = runner.Run(std::cin);
  } else {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", script.c_str());
      return 1;
    }
    ScriptRunner runner(host, *c, desktop, start);
    ok = runner.Run(in);
  }
  // A busy script is done now: the queued handlers run.
  host.SetScriptBusy(false);
  host.DeliverEvents();
  if (const std::size_t lost = host.LostEvents()) {
    output::Print(output::LostEvents(lost));
  }
  host.Detach(c);
  host.Unload();
  std::fflush(stdout);
  return ok && BreachCount() == 0 ? 0 : 1;
}
