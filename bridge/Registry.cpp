// Class registry: filled once by the start-up registration, read afterwards.
#include "BridgeInternals.h"

#include <string>

#include "platform/Collation.h"

namespace notilka::bridge {

TClassRegList* ClassRegistry = nullptr;
std::u16string ClassNames;

namespace {
std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }
}  // namespace

TClassReg* TClassRegList::AddClass(const TV8UserClass* userClass,
                                   const char16_t* extensionName,
                                   const char16_t* objectName) {
  auto reg = std::make_unique<TClassReg>();
  reg->UserClass = userClass;
  reg->ExtensionName = Copy(extensionName);
  reg->ObjectName = Copy(objectName);
  TClassReg* result = reg.get();
  Items.push_back(std::move(reg));
  ++Count;
  if (!ClassNames.empty()) ClassNames += u'|';
  ClassNames += result->ObjectName;
  return result;
}

TClassReg* AddComponentClass(const TV8UserClass* userClass, const char16_t* extensionName,
                             const char16_t* objectName) {
  return ClassRegistry ? ClassRegistry->AddClass(userClass, extensionName, objectName) : nullptr;
}

TClassReg* TClassRegList::FindClass(const char16_t* objectName) const {
  const std::u16string name = Copy(objectName);
  for (const auto& reg : Items) {
    if (reg->ObjectName == name) return reg.get();
  }
  return nullptr;
}

TClassReg::~TClassReg() {
  for (auto& p : Props) p.reset();
  for (auto& m : Meths) m.reset();
  Props.clear();
  Meths.clear();
}

TMethReg* TClassReg::AddMethod(const char16_t* nameEn, const char16_t* nameRu,
                               bool returnsValue, TV8FunctionHandler function,
                               TV8ProcedureHandler procedure, std::int32_t paramCount) {
  auto reg = std::make_unique<TMethReg>();
  reg->NameEn = Copy(nameEn);
  reg->NameRu = Copy(nameRu);
  reg->ReturnsValue = returnsValue;
  reg->ParamCount = paramCount;
  reg->Function = returnsValue ? function : nullptr;
  reg->Procedure = returnsValue ? nullptr : procedure;
  TMethReg* result = reg.get();
  Meths.push_back(std::move(reg));
  MethNames.Add(result->NameRu, result->NameEn, MethCount);
  ++MethCount;
  return result;
}

TMethReg* TClassReg::AddFunction(const char16_t* nameEn, const char16_t* nameRu,
                                 TV8FunctionHandler handler, std::int32_t paramCount) {
  return AddMethod(nameEn, nameRu, true, handler, nullptr, paramCount);
}

TMethReg* TClassReg::AddProcedure(const char16_t* nameEn, const char16_t* nameRu,
                                  TV8ProcedureHandler handler, std::int32_t paramCount) {
  return AddMethod(nameEn, nameRu, false, nullptr, handler, paramCount);
}

void TClassReg::AddProperty(const char16_t* nameEn, const char16_t* nameRu, bool readable,
                            bool writable, TV8PropertyHandler handler,
                            TV8PropertyReader reader) {
  auto reg = std::make_unique<TPropReg>();
  reg->NameEn = Copy(nameEn);
  reg->NameRu = Copy(nameRu);
  reg->Readable = readable;
  reg->Writable = writable;
  reg->Handler = handler;
  reg->Reader = reader;
  const TPropReg* added = reg.get();
  Props.push_back(std::move(reg));
  PropNames.Add(added->NameRu, added->NameEn, PropCount);
  ++PropCount;
}

std::int32_t TClassReg::FindMethod(const char16_t* name) const { return MethNames.Find(name); }
std::int32_t TClassReg::FindProp(const char16_t* name) const { return PropNames.Find(name); }

bool NamesMatch(const std::u16string& a, const char16_t* b, std::size_t bLength) {
  return platform::NamesMatchExactly(a.c_str(), a.size(), b, bLength);
}

tVariant* TDefParamList::AddDefault(std::int32_t position) {
  TDefParamValue entry;
  entry.ParamIndex = position - 1;
  Items.push_back(entry);
  ++Count;
  return &Items.back().Value;
}

void TDefParamList::SetDefInt(std::int32_t value, std::int32_t position) {
  tVariant* v = AddDefault(position);
  SetVariantInt32(v, value);
  SetVariantTypeWord(v, VTYPE_I4);
}

void TDefParamList::SetDefBool(bool value, std::int32_t position) {
  tVariant* v = AddDefault(position);
  v->bytes[0] = value ? 1 : 0;
  SetVariantTypeWord(v, VTYPE_BOOL);
}

void TDefParamList::SetDefString(const char16_t* text, std::int32_t position) {
  const std::size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
  tVariant* v = AddDefault(position);
  SetVariantPointer(v, text);
  SetVariantLength(v, static_cast<std::uint32_t>(length));
  SetVariantTypeWord(v, VTYPE_PWSTR);
}

}  // namespace notilka::bridge
