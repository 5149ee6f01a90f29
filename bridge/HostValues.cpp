// Host value records: reading parameters, writing property values, host texts.
#include "BridgeInternals.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "platform/CodePage.h"

namespace notilka::bridge {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::int32_t AnsiTextToInt(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return 0;  // no digits at all
  std::uint64_t value = 0;
  for (; i < n; ++i) {
    if (hex) {
      const int d = HexDigit(text[i]);
      if (d < 0) return 0;
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return 0;
    } else {
      if (text[i] < '0' || text[i] > '9') return 0;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      if (value > 0x80000000ull) return 0;
    }
  }
  if (hex) {
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (!negative && value > 0x7FFFFFFFull) return 0;
  const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(signedValue);
}

std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  // 2^63 is exact in a double; values at or beyond it do not fit in 64 bits.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return 0;
  const auto wide = static_cast<std::int64_t>(t);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

std::int32_t ConvertToInt(const tVariant* v) {
  if (!v) return 0;
  switch (VariantType(v)) {
    case VTYPE_I2: {
      std::int16_t x;
      std::memcpy(&x, v->bytes, sizeof x);
      return x;
    }
    case VTYPE_I4:
    case VTYPE_ERROR:
      return VariantInt32(v);
    case VTYPE_R4: {
      float x;
      std::memcpy(&x, v->bytes, sizeof x);
      return TruncateToInt32(x);
    }
    case VTYPE_R8:
    case VTYPE_DATE: {
      double x;
      std::memcpy(&x, v->bytes, sizeof x);
      return TruncateToInt32(x);
    }
    case VTYPE_UI1:
      return v->bytes[0];
    case VTYPE_PWSTR:
      return AnsiTextToInt(WideToAnsi(GetValueText(v)));
    default:
      return 0;
  }
}

std::int32_t GetValueInt(const tVariant* v) {
  if (!v) return 0;
  if (VariantType(v) == VTYPE_I4) return VariantInt32(v);
  return ConvertToInt(v);
}

bool GetValueBool(const tVariant* v) {
  if (!v) return false;
  if (VariantType(v) == VTYPE_BOOL) return v->bytes[0] != 0;
  return ConvertToInt(v) != 0;
}

const WCHAR_T* GetValueTextRef(const tVariant* v) {
  if (!v || VariantType(v) != VTYPE_PWSTR) return nullptr;
  return static_cast<const WCHAR_T*>(VariantPointer(v));
}

THostValueKind ValueKind(const tVariant* v) {
  if (!v) return THostValueKind::Empty;
  switch (VariantType(v)) {
    case VTYPE_EMPTY:
    case 1:  // null
      return THostValueKind::Empty;
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_R4:
    case VTYPE_R8:
    case VTYPE_UI1:
    case VTYPE_ERROR:
      return THostValueKind::Number;
    case VTYPE_DATE:
      return THostValueKind::Date;
    case VTYPE_BOOL:
      return THostValueKind::Boolean;
    case VTYPE_PWSTR:
      return THostValueKind::Text;
    case VTYPE_BLOB:
      return THostValueKind::Binary;
    case VTYPE_INTERFACE:
      return THostValueKind::Object;
    default:
      return THostValueKind::Other;
  }
}

std::u16string GetValueText(const tVariant* v) {
  const WCHAR_T* text = GetValueTextRef(v);
  return text ? std::u16string(text) : std::u16string();
}

namespace {
// Plain word stores: for a record this small the start-up of a string
// instruction, which a memset becomes here, costs more than the stores
// themselves, and this lies on every property read.
constexpr std::size_t kVariantWords = sizeof(tVariant) / sizeof(std::uint32_t);
struct __attribute__((may_alias)) VariantWords {
  std::uint32_t w[kVariantWords];
};
static_assert(sizeof(VariantWords) == sizeof(tVariant));

template <std::size_t... I>
void ZeroWords(VariantWords* words, std::index_sequence<I...>) {
  ((words->w[I] = 0), ...);
}

void ZeroValue(tVariant* v) {
  ZeroWords(reinterpret_cast<VariantWords*>(v->bytes), std::make_index_sequence<kVariantWords>{});
}
}  // namespace

void ClearValue(TV8UserObject* object, tVariant* v) {
  if (!v) return;
  switch (VariantType(v)) {
    case VTYPE_PSTR:
    case VTYPE_PWSTR:
    case VTYPE_BLOB: {
      void* p = VariantPointer(v);
      IMemoryManager* memory = object ? object->MemManager : nullptr;
      // Without a memory manager the host's memory cannot be given back; the
      // record is still cleared rather than freed through a guess.
      if (p && memory && memory->table && memory->table->FreeMemory) {
        memory->table->FreeMemory(memory,
                                  reinterpret_cast<void**>(v->bytes + kVariantTextOffset));
      }
      break;
    }
    case VTYPE_INTERFACE: {
      void* p = VariantPointer(v);
      if (p) {
        SetVariantPointer(v, nullptr);
        using ReleaseSlot = unsigned long(ADDIN_API*)(void*);
        auto table = *static_cast<void* const* const*>(p);
        if (table && table[kUnknownReleaseSlot]) {
          reinterpret_cast<ReleaseSlot>(table[kUnknownReleaseSlot])(p);
        }
      }
      break;
    }
    default:
      break;
  }
  ZeroValue(v);
}


WCHAR_T* MakeHostText(IMemoryManager* memory, const std::u16string& text) {
  if (!memory || !memory->table || !memory->table->AllocMemory) return nullptr;
  // The record's length is a 32-bit word on every target, and the size
  // argument, an unsigned long, is at least 32 bits wide: the size of a
  // shorter text fits both.
  if (text.size() >= 0x7FFFFFFF) return nullptr;
  const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR_T);
  void* p = nullptr;
  if (!memory->table->AllocMemory(memory, &p, static_cast<unsigned long>(bytes))) return nullptr;
  if (!p) return nullptr;
  std::memcpy(p, text.c_str(), bytes);
  return static_cast<WCHAR_T*>(p);
}

std::string WideToAnsi(const std::u16string& text) { return platform::ToSystemCodePage(text); }

std::u16string AnsiToWide(const std::string& text) { return platform::FromSystemCodePage(text); }

}  // namespace notilka::bridge

namespace notilka::bridge {

// Every property read ends here: a record that holds nothing of the host's
// is only overwritten.
void SetValueBool(TV8UserObject* object, tVariant* v, bool value) {
  if (!v) return;
  switch (VariantType(v)) {
    case VTYPE_PSTR:
    case VTYPE_PWSTR:
    case VTYPE_BLOB:
    case VTYPE_INTERFACE:
      ClearValue(object, v);
      break;
    default:
      ZeroValue(v);
      break;
  }
  SetVariantTypeWord(v, VTYPE_BOOL);
  v->bytes[0] = value ? 1 : 0;
}

bool SetValueText(TV8UserObject* object, tVariant* v, const std::u16string& text) {
  if (!v || !object) return false;
  WCHAR_T* copy = MakeHostText(object->MemManager, text);
  if (!copy) return false;
  // What the record held before is the host's and goes back first.
  ClearValue(object, v);
  SetVariantPointer(v, copy);
  SetVariantLength(v, static_cast<std::uint32_t>(text.size()));
  SetVariantTypeWord(v, VTYPE_PWSTR);
  return true;
}

}  // namespace notilka::bridge
