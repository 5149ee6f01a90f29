// notilka-host: plays the 1C client for an add-in.
//
//   notilka-host [--dll PATH]            prints what the add-in registers
//   notilka-host [--dll PATH] SCRIPT     runs a script of calls (see Script.h);
//                                        "-" reads the script from standard input
//   --busy-script                        the script is busy while it runs: the
//                                        host queues events up to the depth the
//                                        add-in asked for and runs their
//                                        handlers only after the last line
//   --sync-events                        handlers run inside ExternalEvent
//   --language CODE                      the user's interface language given to
//                                        the object (SetUserInterfaceLanguageCode;
//                                        "ru" unless told); it decides the
//                                        language of the reasons, and "" gives
//                                        none, so that the locale decides
//   --locale NAME                        the locale given (SetLocale; "ru_RU")
//
// In a script run every external event is printed when its handler runs,
// with the time the add-in raised it, counted from the start; events the full
// queue refused are counted at the end. Bad lines are reported with their
// number and skipped, and a breach of the client's rules is reported as it
// happens; the exit code is then 1.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Desktop.h"
#include "HostEmulator.h"
#include "RunnerOutput.h"
#include "Script.h"

using namespace notilka::host;

namespace {

std::string Describe(const Value& v) {
  return output::Value(v.TagWord(), v.Int(), v.BoolByte(), v.Pointer() != nullptr,
                       ToUtf8(v.Text()));
}

// The DPI a window is laid out for: its own where the system tells it,
// otherwise the system's.
int WindowDpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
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
        if (has && (v.TagWord() & 0x0FFF) == TagPwstr && v.Pointer()) host.memory.Free(v.Pointer());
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

// A screenshot of what the add-in shows: its alerts, its menu, or its icon
// with the hint or balloon shown for it (icon: the icon's rectangle, when it
// was located), with a margin around; the whole screen when none is shown.
bool SaveSubjectScreenshot(const std::wstring& file, std::optional<RECT> icon) {
  const auto subject = ShownSubject(icon, 12);
  return subject ? SaveScreenshot(file, *subject) : SaveScreenshot(file);
}

class ScriptRunner {
 public:
  ScriptRunner(Host& host, Component& c, ShellSpy& spy) : host_(host), c_(c), spy_(spy) {}

  bool Run(std::istream& in) {
    std::string raw;
    int number = 0;
    bool allOk = true;
    while (std::getline(in, raw)) {
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
      auto parsed = ParseScriptLine(FromUtf8(raw), number);
      if (!parsed.error.empty()) {
        Fail(number, parsed.error);
        allOk = false;
        continue;
      }
      if (!parsed.line) continue;
      output::Print(output::ScriptLine(NowMs() - start_, raw));
      std::wstring error = Execute(*parsed.line);
      if (!error.empty()) {
        Fail(number, error);
        allOk = false;
      }
    }
    return allOk;
  }

 private:
  void Fail(int number, const std::wstring& error) {
    std::fprintf(stderr, "line %d: %s\n", number, ToUtf8(error).c_str());
    std::fflush(stderr);
  }

  std::wstring NeedArgs(const ScriptLine& l, std::size_t n) {
    if (l.args.size() != n) {
      return l.verb + L" takes " + std::to_wstring(n) + L" argument" + (n == 1 ? L"" : L"s");
    }
    return L"";
  }

  std::optional<RECT> IconRect() {
    if (iconRect_) return iconRect_;
    auto added = spy_.Last(NIM_ADD);
    if (!added) return std::nullopt;
    TrayLocateOptions options;
    options.callbackMessage = added->uCallbackMessage;
    iconRect_ = TrayIconRect(added->hWnd, added->uID, options);
    return iconRect_;
  }

  std::wstring Execute(const ScriptLine& l) {
    const std::wstring& v = l.verb;
    if (v == L"wait") {
      if (auto e = NeedArgs(l, 1); !e.empty()) return e;
      Host::Pump(l.args[0].i);
      return L"";
    }
    if (v == L"get") {
      if (!l.args.empty()) return L"get takes only a property name";
      auto value = host_.GetProp(c_, l.words[0]);
      if (!value) return L"no readable property " + l.words[0];
      output::Print(output::Property(ToUtf8(l.words[0]), Describe(*value)));
      return L"";
    }
    if (v == L"set") {
      if (l.args.size() != 1) return L"set takes a property name and a value";
      if (c_.FindProp(l.words[0].c_str()) < 0) return L"no property " + l.words[0];
      const std::size_t reported = host_.Errors().size();
      const bool ok = host_.SetProp(c_, l.words[0], l.args[0]);
      output::Print(output::SetResult(ok));
      PrintReasons(reported);
      return L"";
    }
    if (v == L"click-icon" || v == L"doubleclick-icon" || v == L"rightclick-icon" ||
        v == L"hover-icon") {
      auto rect = IconRect();
      if (!rect) return L"the tray icon is not in the notification area";
      const POINT at = CenterOf(*rect);
      if (v == L"click-icon") ClickAt(at.x, at.y);
      if (v == L"doubleclick-icon") DoubleClickAt(at.x, at.y);
      if (v == L"hover-icon") MoveCursorTo(at.x, at.y);
      if (v == L"rightclick-icon") return L"use menu-pick N or menu-screenshot FILE instead";
      return L"";
    }
    if (v == L"menu-pick" || v == L"menu-screenshot") {
      auto rect = IconRect();
      if (!rect) return L"the tray icon is not in the notification area";
      if (v == L"menu-pick" && (l.args.size() != 1 || l.args[0].kind != Arg::Kind::Int)) {
        return L"menu-pick takes the number of an entry, from 0";
      }
      if (v == L"menu-screenshot" && l.args.size() != 1) return L"menu-screenshot takes a file";
      const POINT at = CenterOf(*rect);
      const RECT icon = *rect;
      const int pick = v == L"menu-pick" ? l.args[0].i : -1;
      const std::wstring file = v == L"menu-screenshot" ? l.args[0].text : L"";
      bool opened = false;
      UserActor actor([&] {
        RightClickAt(at.x, at.y);
        HMENU menu = nullptr;
        for (int i = 0; i < 150 && !menu; ++i) {
          Sleep(20);
          menu = FindOpenPopupMenu();
        }
        if (!menu) return;
        opened = true;
        Sleep(300);
        if (!file.empty()) SaveSubjectScreenshot(file, icon);
        if (pick >= 0) {
          ClickMenuItem(menu, pick);
        } else {
          CloseOpenMenus(2000);
        }
      });
      actor.Wait(15000);
      Host::Pump(100);
      return opened ? L"" : L"the menu did not open";
    }
    if (v == L"balloon-timeout" || v == L"balloon-click") {
      auto added = spy_.Last(NIM_ADD);
      if (!added) return L"there is no tray icon";
      PostMessageW(added->hWnd, added->uCallbackMessage, added->uID,
                   v == L"balloon-timeout" ? NIN_BALLOONTIMEOUT : NIN_BALLOONUSERCLICK);
      Host::Pump(50);
      return L"";
    }
    if (v == L"click-alert") {
      if (!l.args.empty()) return L"click-alert takes no argument";
      HWND alert = nullptr;
      for (HWND w : ProcessWindowsOfClass(L"NotilkaDesktopAlert")) {
        if (IsWindowVisible(w)) alert = w;
      }
      if (!alert) return L"no desktop alert is shown";
      // The middle of the message, found where the alert shows the hand
      // cursor over it, whatever the picture's size and the display scale.
      const int dpi = WindowDpiOf(alert);
      POINT at{};
      if (auto link = HandCursorArea(alert, MulDiv(4, dpi, 96))) {
        at = CenterOf(*link);
      } else {
        // A message that is no link: where the message lies in the layout
        // of an alert with the built-in picture, at the alert's scale.
        RECT r{};
        GetWindowRect(alert, &r);
        at = {r.left + MulDiv(110, dpi, 96), r.top + MulDiv(36, dpi, 96)};
      }
      ClickAt(at.x, at.y);
      Host::Pump(300);
      MoveCursorTo(5, 5);
      return L"";
    }
    if (v == L"main-window") {
      if (!l.args.empty()) return L"main-window takes no argument";
      HWND w = host_.MainWindow();
      if (!w || !IsWindow(w)) {
        output::Print(output::MainWindowGone());
        return L"";
      }
      // An owned window has no taskbar button.
      output::Print(output::MainWindowShown(IsWindowVisible(w) != FALSE,
                                            GetWindow(w, GW_OWNER) == nullptr));
      return L"";
    }
    if (v == L"screenshot") {
      if (l.args.size() != 1 || l.args[0].kind != Arg::Kind::Text) return L"screenshot takes a file";
      return SaveSubjectScreenshot(l.args[0].text, iconRect_) ? L""
                                                              : L"cannot write " + l.args[0].text;
    }
    if (v == L"move-cursor" || v == L"click") {
      if (l.args.size() != 2) return v + L" takes X and Y";
      if (v == L"click") {
        ClickAt(l.args[0].i, l.args[1].i);
      } else {
        MoveCursorTo(l.args[0].i, l.args[1].i);
      }
      return L"";
    }
    const long method = c_.FindMethod(v.c_str());
    if (method < 0) {
      return L"unknown method or command " + v +
             L" (see notilka-host without a script)";
    }
    const long params = c_.GetNParams(method);
    if (static_cast<long>(l.args.size()) > params) {
      return v + L" takes at most " + std::to_wstring(params) + L" argument" +
             (params == 1 ? L"" : L"s");
    }
    const std::size_t reported = host_.Errors().size();
    auto r = host_.Call(c_, v, l.args);
    output::Print(output::CallResult(NowMs() - start_, r.ok));
    PrintReasons(reported);
    return L"";
  }

  // The reasons the add-in gave the host (AddError) since the first
  // `reported` of them.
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
  ShellSpy& spy_;
  std::optional<RECT> iconRect_;
  double start_ = NowMs();
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring dll = Host::ExeDir() + L"\\" + kAddinFileName;
  std::wstring script;
  HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--dll" && i + 1 < argc) {
      dll = argv[++i];
    } else if (a == L"--busy-script") {
      options.scriptBusy = true;
    } else if (a == L"--sync-events") {
      options.synchronousEvents = true;
    } else if (a == L"--language" && i + 1 < argc) {
      options.language.interfaceCode = argv[++i];
    } else if (a == L"--locale" && i + 1 < argc) {
      options.language.locale = argv[++i];
    } else if (a == L"--help" || a == L"-h") {
      std::printf("usage: notilka-host [--dll PATH] [--busy-script] [--sync-events]"
                  " [--language CODE] [--locale NAME] [SCRIPT | -]\n");
      return 0;
    } else {
      script = a;
    }
  }
  Host host(options);
  if (!host.Load(dll)) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", ToUtf8(dll).c_str(), GetLastError());
    return 1;
  }
  std::printf("add-in: %s\n", ToUtf8(dll).c_str());
  if (script.empty()) {
    int rc = DescribeAddin(host);
    std::fflush(stdout);
    if (BreachCount()) rc = 1;
    return rc;
  }

  ShellSpy spy(host.Module());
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
  if (script == L"-") {
    ScriptRunner runner(host, *c, spy);
    ok = runner.Run(std::cin);
  } else {
    std::ifstream in(ToUtf8(script).c_str(), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", ToUtf8(script).c_str());
      return 1;
    }
    ScriptRunner runner(host, *c, spy);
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
