// Test classes for the robustness suite: handlers that fail from inside in
// every way a C++ handler can, and a reader that reports what the host value
// readers make of each record it is given (source "HARD").
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProbeSupport.h"
#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;

namespace {

class THardeningProbe : public TV8UserObject {};

bool ThrowRuntime(TV8UserObject*, tVariant*, tVariant*, std::int32_t) {
  throw std::runtime_error("handler fails");
}
bool ThrowInt(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { throw 42; }
bool ThrowAlloc(TV8UserObject*, tVariant*, tVariant*, std::int32_t count) {
  // A real allocation failure: more than any address space holds.
  std::vector<char> huge(static_cast<std::size_t>(-1) / 2 + static_cast<std::size_t>(count));
  return huge.empty();
}
bool ThrowProcedure(TV8UserObject*, tVariant*, std::int32_t) {
  throw std::logic_error("procedure fails");
}
// Leaves a host text in the result record, then fails.
bool TextThenThrow(TV8UserObject* object, tVariant* result, tVariant*, std::int32_t) {
  WCHAR_T* text = MakeHostText(object->MemManager, u"partial");
  SetVariantPointer(result, text);
  SetVariantLength(result, 7);
  SetVariantTypeWord(result, VTYPE_PWSTR);
  throw std::runtime_error("after the result");
}

// Reports, for each parameter, "int|bool|text length|text reference null".
bool Read(TV8UserObject*, tVariant*, tVariant* params, std::int32_t count) {
  std::u16string out;
  for (std::int32_t k = 0; k < count; ++k) {
    const tVariant* v = params + k;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld|%d|%u|%d", static_cast<long>(GetValueInt(v)),
                  GetValueBool(v) ? 1 : 0, static_cast<unsigned>(GetValueText(v).size()),
                  GetValueTextRef(v) ? 1 : 0);
    if (k) out += u';';
    out += notilka::probe::Widened(buf);
  }
  CallExternalEvent(EventConnection(), u"HARD", u"READ", out.c_str());
  return true;
}

bool ThrowingRead(TV8UserObject*, tVariant*, bool reading) {
  if (reading) throw std::runtime_error("read fails");
  throw std::bad_alloc();
}

void Register() {
  TClassReg* cls = AddComponentClass(UserClassOf<THardeningProbe>(), u"HardeningProbe",
                                           u"THardeningProbe");
  cls->AddFunction(u"ThrowRuntime", u"ИсключениеВыполнения", &ThrowRuntime, 0);
  cls->AddFunction(u"ThrowInt", u"ИсключениеЧисло", &ThrowInt, 0);
  cls->AddFunction(u"ThrowAlloc", u"ИсключениеПамяти", &ThrowAlloc, 0);
  cls->AddProcedure(u"ThrowProcedure", u"ИсключениеПроцедуры", &ThrowProcedure, 0);
  cls->AddFunction(u"TextThenThrow", u"ТекстИИсключение", &TextThenThrow, 0);
  cls->AddFunction(u"Read", u"Прочитать", &Read, 5);
  cls->AddProperty(u"Throwing", u"Бросающее", true, true, &ThrowingRead);
}

}  // namespace

namespace notilka::bridge {
const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{&Register, nullptr, nullptr};
  return hooks;
}
}  // namespace notilka::bridge
