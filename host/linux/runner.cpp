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
//
// The lines of the tray, the balloons, the alerts and the pointer (click-icon,
// balloon-click, screenshot, ...) have no Linux counterpart in this host yet:
// they are reported as bad lines. A breach of the client's rules is reported
// as it happens; the exit code is then 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "LinuxHost.h"
#include "RunnerOutput.h"
#include "ScriptParser.h"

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

class ScriptRunner {
 public:
  ScriptRunner(Host& host, Component& c, double start) : host_(host), c_(c), start_(start) {}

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
      const bool afterCall = lastWasCall_;
      lastWasCall_ = false;
      const std::string error = Execute(*parsed.line, afterCall);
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

  std::string Execute(const ScriptLine& l, bool afterCall) {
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
      // The window manager carries out the requests of the call before on
      // its own time: after a call, the state is read once it has stayed the
      // same over two rounds of 100 ms.
      MainWindowState s = host_.MainWindowNow();
      int stable = 0;
      for (int round = 0; afterCall && round < 30 && stable < 2; ++round) {
        Host::Pump(100);
        const MainWindowState again = host_.MainWindowNow();
        const bool same = again.exists == s.exists && again.viewable == s.viewable &&
                          again.skipTaskbar == s.skipTaskbar;
        stable = same ? stable + 1 : 0;
        s = again;
      }
      output::Print(s.exists ? output::MainWindowShown(s.viewable, !s.skipTaskbar)
                             : output::MainWindowGone());
      return "";
    }
    for (const char* desktop :
         {"click-icon", "doubleclick-icon", "rightclick-icon", "hover-icon", "menu-pick",
          "menu-screenshot", "balloon-timeout", "balloon-click", "click-alert", "screenshot",
          "move-cursor", "click"}) {
      if (v == desktop) return v + " is not there in the Linux host yet";
    }
    const long method = c_.FindMethod(l.verb);
    if (method < 0) return "unknown method or command " + v + " (see notilka-host without a script)";
    const long params = c_.GetNParams(method);
    if (static_cast<long>(l.args.size()) > params) {
      return v + " takes at most " + std::to_string(params) + " argument" + (params == 1 ? "" : "s");
    }
    const std::size_t reported = host_.Errors().size();
    auto r = host_.Call(c_, l.verb, l.args);
    lastWasCall_ = true;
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
  double start_;
  bool lastWasCall_ = false;  // the line before called a method of the add-in
};

}  // namespace

int main(int argc, char** argv) {
  std::string dll = Host::ExeDir() + "/" + kAddinFileName;
  std::string script;
  HostOptions options;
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
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: notilka-host [--dll PATH] [--busy-script] [--sync-events]"
                  " [--language CODE] [--locale NAME] [SCRIPT | -]\n");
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
    ScriptRunner runner(host, *c, start);
    ok = runner.Run(std::cin);
  } else {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", script.c_str());
      return 1;
    }
    ScriptRunner runner(host, *c, start);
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
