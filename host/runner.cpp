// notilka-host: loads an add-in the way the 1C client does and prints what it
// registers: its classes, and for each class the extension name, the methods
// with both names, parameter counts and defaults, and the properties.
#include <cstdio>
#include <string>

#include "HostEmulator.h"

using namespace notilka::host;

namespace {

std::string Describe(const Value& v) {
  char buf[64];
  switch (v.TagWord() & 0x0FFF) {
    case TagI4:
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v.Int()));
      return buf;
    case TagBool:
      return v.BoolByte() ? "true" : "false";
    case TagPwstr:
      if (!v.Pointer()) return "empty";
      return "\"" + ToUtf8(v.Text()) + "\"";
    default:
      std::snprintf(buf, sizeof buf, "<tag %u>", static_cast<unsigned>(v.TagWord()));
      return buf;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring dll = argc > 1 ? argv[1] : Host::ExeDir() + L"\\NotilkaWin32.dll";
  Host host;
  if (!host.Load(dll)) {
    std::printf("cannot load %s (error %lu)\n", ToUtf8(dll).c_str(), GetLastError());
    return 1;
  }
  std::printf("add-in: %s\n", ToUtf8(dll).c_str());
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
        std::printf("%s%s", p ? ", " : "  defaults: ",
                    c->GetParamDefValue(m, p, &v) ? Describe(v).c_str() : "none");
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
  std::fflush(stdout);
  return 0;
}
